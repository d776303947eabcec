/*
 * Reads the command line shared by the tools and sends it to a subcommand. parse walks the
 * arguments once: it applies shared link options and switches wherever they appear, keeps the
 * other words in order, and records each unknown "--" flag with the number of words before it.
 * find_subcommand then matches the words against the engines' subcommand tables, joins "--name
 * VALUE" flags into "--name=VALUE", and checks flag names and the argument count. run_program does
 * these steps in order, answers help, version and completion first, then runs the subcommand with
 * the remaining words. Usage errors inside the parser are thrown as Refusal and turned into
 * kExitUsage; fail prints them under the program name that g_program holds.
 */
#include "tools/common/front.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "comm/zorv_modbus.h"
#include "zorv/modem.h"
#include "zorv/version.h"

namespace tool {

// The ranges and defaults in this text describe the bounds that set_option and parse enforce, so a
// change to one needs the same change in the other.
const char kLinkOptionsHelp[] = R"(Link options (the same in kv9tm-cli and zorv; anywhere on the line, as
--name VALUE or --name=VALUE; integers decimal or 0x-hex):
  --port N         COM port number 1..98 (default 1), 99 for the TCP link, or
                   100 for the TCP link with Modbus TCP framing on any
                   --tcp-port
  --device PATH    serial device for that COM port in this run, e.g.
                   /dev/ttyUSB0 (otherwise the settings store's mapping, else
                   /dev/ttyS<N-1>)
  --baud N         serial speed 50..4000000 (default 9600)
  --mode 0..3      serial framing: 0 8N1 (default), 1 8O1, 2 8E1, 3 8N2
  --ip ADDRESS     TCP route: address of the instrument or gateway (implies
                   --port 99)
  --tcp-port N     TCP port 1..65535 (default 502). 502 uses Modbus TCP
                   framing, any other port RTU frames over TCP (unless --port
                   100)
  --phone NUMBER   reach the instrument through a modem call to NUMBER
  --relay HOST:PORT
                   through a TCP/IP relay server (zorv relay-server)
  --id N           instrument address 0..255 (default 1); a command may take
                   fewer (the PQX7 1..247)
  --base N|auto    KV9TM register base address 0..65535; auto (default) reads
                   register 0 first, as the program does when the link opens
  --pause MS       pause after each transaction, in milliseconds, 0..10000
                   (default 150, as the program keeps it); less polls faster
                   when the instrument and the link keep up
  --json           print JSON on standard output
  --show-errors    the library's error display on: its messages, and the
                   texts of its other windows, go to standard error
  --log            append communication errors to comm.log in the working
                   directory
  -h, --help       this help
  --version        the program's name and version
  --bash-completion
                   print the program's bash completion script
  --               what follows is an argument even if it starts with "-"
)";

// Status 2's "nothing is opened" holds because run_program returns kExitUsage on every parse or
// lookup error before prepare or the subcommand runs.
const char kExitStatusHelp[] = R"(Exit status:
  0 success
  1 a transaction or library call failed (the message names what was being
    done, the result and what it means, and the link)
  2 usage error (unknown option, command or malformed value); nothing is
    opened, sent or written
  3 the serial port, the TCP connection or the relay server could not be
    opened
  4 refused: the value cannot be written as asked (an energy reference of 0,
    a counter that does not fit 32 bits); nothing is written
)";

namespace {

// Read by warn, fail, version_line and the usage messages. run_program sets it first, so only
// messages printed before that call say "zorv".
std::string g_program = "zorv";

// Carries a usage message out of the recursive-free parser. parse_command_line is the only place
// that catches it.
struct Refusal {
    std::string message;
};

[[noreturn]] void refuse(std::string message) {
    throw Refusal{std::move(message)};
}

// Bounds are inclusive and the text goes through parse_integer, so a sign and 0x-hex are accepted:
// "--baud 0x2580" gives 9600. Every caller's bounds fit an int, so the cast keeps the value.
int int_option(std::string_view option, std::string_view text, long long low, long long high) {
    long long value = 0;
    if (!parse_integer(text, low, high, value))
        refuse(std::string(option) + " must be an integer from " + std::to_string(low) + " to " + std::to_string(high) +
               ", not '" + std::string(text) + "'");
    return static_cast<int>(value);
}

void check_relay(std::string_view value) {
    // rfind takes the last colon as the port separator. With no colon the host is empty and the
    // line is refused below.
    const std::size_t colon = value.rfind(':');
    long long port = 0;
    // Numeric addresses and localhost only, as the TCP library connects.
    const std::string host(value.substr(0, colon == std::string_view::npos ? 0 : colon));
    in_addr addr{};
    if (colon == std::string_view::npos || colon == 0 || !parse_integer(value.substr(colon + 1), 1, 65535, port) ||
        (host != "localhost" && ::inet_pton(AF_INET, host.c_str(), &addr) != 1))
        refuse("--relay needs HOST:PORT with a numeric IPv4 address (or localhost) and a port from 1 to 65535, not '" +
               std::string(value) + "'");
}

// The shared options that take a value.
constexpr std::string_view kValueOptions[] = {"--port",     "--device", "--baud", "--mode", "--phone", "--ip",
                                              "--tcp-port", "--relay",  "--id",   "--base", "--pause"};
// And those that take none.
constexpr std::string_view kSwitches[] = {"--json", "--show-errors", "--log",
                                          "--help", "--version",     "--bash-completion"};

// Called only with a name found in kValueOptions. The final else is therefore --pause, the one
// entry that no earlier branch tests.
void set_option(std::string_view opt, std::string_view value, CommandLine& line) {
    LinkOptions& link = line.options.link;
    if (opt == "--port") {
        link.port = int_option(opt, value, 1, kPortModbusTcp);
        // Lets parse tell an explicit --port from the default when --ip is given.
        link.port_given = true;
    } else if (opt == "--device") {
        if (value.empty()) refuse("--device needs a path");
        link.device = value;
    } else if (opt == "--baud") {
        link.baud = int_option(opt, value, 50, 4000000);
    } else if (opt == "--mode") {
        link.mode = int_option(opt, value, 0, 3);
    } else if (opt == "--phone") {
        if (!phone_ok(value)) refuse("--phone needs a number of 1 to 43 characters without control characters");
        link.phone = value;
    } else if (opt == "--ip") {
        if (value.empty() || value.size() > 15) refuse("--ip needs an address of up to 15 characters");
        link.ip = value;
    } else if (opt == "--tcp-port") {
        link.tcp_port = int_option(opt, value, 1, 65535);
    } else if (opt == "--relay") {
        check_relay(value);
        link.relay = value;
    } else if (opt == "--id") {
        link.id = int_option(opt, value, kMinId, kMaxId);
    } else if (opt == "--base") {
        // "auto" sets base to 0 and base_auto. Link's constructor in cli_commands.h turns
        // base_auto into base_known = false.
        link.base_auto = value == "auto";
        link.base = link.base_auto ? 0 : int_option(opt, value, 0, 65535);
    } else {
        double ms = 0;
        // Parsed as a double, so fractions such as "12.5" pass. Negative values and values above
        // kMaxPauseMs are refused.
        if (!parse_number(value, ms) || ms < 0 || ms > kMaxPauseMs)
            refuse("--pause must be from 0 to 10000 milliseconds, not '" + std::string(value) + "'");
        // Assigning marks the pause as given. run_program passes it to the engine only in that
        // case, so the engine's own pause stays otherwise.
        link.pause_ms = ms;
    }
}

// Called only with a name found in kSwitches. The final else is --bash-completion.
void set_switch(std::string_view opt, CommandLine& line) {
    if (opt == "--json") {
        line.options.json = true;
    } else if (opt == "--show-errors") {
        line.options.show_errors = true;
    } else if (opt == "--log") {
        line.options.log = true;
    } else if (opt == "--help") {
        line.help = true;
    } else if (opt == "--version") {
        line.version = true;
    } else {
        line.completion = true;
    }
}

// Plain linear search. The tables are a dozen entries at most.
bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A word that starts with '-' but is a number (a setting's value, checked by
// its command), not an option.
bool negative_number(std::string_view word) {
    // "-5" and "-.5" stay words for a setting's value, while "-x" and "--5" do not. "-1abc" also
    // counts as a word and is left for its command to refuse.
    return word.size() >= 2 && ((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

// flag_positions[i] is the number of words seen before flags[i]. join_values uses it to find the
// word that follows a flag.
void parse(std::span<const std::string_view> args, CommandLine& line) {
    LinkOptions& link = line.options.link;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // After "--" every argument is a word. A bare "-" is also a word.
        if (options_end || !arg.starts_with("-") || arg == "-" || negative_number(arg)) {
            line.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == "-h") {
            line.help = true;
            continue;
        }
        // Single-dash options other than -h are refused, for example "-v".
        if (!arg.starts_with("--")) refuse("unknown option " + std::string(arg));
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        // "--baud=9600" and "--baud 9600" give the same value. The next argument is taken as the
        // value even when it starts with '-', so "--pause -5" reaches set_option and is refused
        // there.
        if (listed(kValueOptions, name)) {
            std::string_view value;
            if (eq != std::string_view::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                refuse("option " + std::string(name) + " needs a value");
            }
            set_option(name, value, line);
        } else if (listed(kSwitches, name)) {
            // "--json=1" is refused rather than treated as --json.
            if (eq != std::string_view::npos) refuse("option " + std::string(name) + " takes no value");
            set_switch(name, line);
        } else {
            // The subcommand's own switch, or an unknown option: the
            // subcommand's table decides.
            line.flags.push_back(arg);
            // The position is taken before the next word arrives. For "values --raw 3" it is 1,
            // pointing at "3".
            line.flag_positions.push_back(line.words.size());
        }
    }
    // A line with --bash-completion is checked as any other: a reader that
    // does not know the switch (kv9tm-cli's own, the fuzz targets') goes on
    // to the command.
    if (line.help || line.version) return;
    // --ip without --port implies the TCP link. It is ambiguous only when --device also names a
    // COM port.
    if (!link.ip.empty()) {
        if (!link.port_given && !link.device.empty()) refuse("--ip and --device name two links; say which with --port");
        if (!link.port_given) link.port = kPortTcp;
        if (!link.tcp()) refuse("--ip goes with --port 99 or 100 (the TCP link), not a COM port");
    }
    // These run after the --ip defaulting, so "--port 99" with no --ip and "--ip" with a COM port
    // are both caught.
    if (link.tcp()) {
        if (link.ip.empty()) refuse("the TCP link (--port 99 or 100) needs --ip");
        if (!link.device.empty()) refuse("--device maps a COM port; the TCP link has none");
        if (!link.phone.empty()) refuse("--phone calls through a modem on a COM port, not over the TCP link");
    }
}

// Prefixes every line and ends each with a newline. A trailing newline in text adds no empty line:
// "a\nb\n" gives "    a\n    b\n".
std::string indent(std::string_view text, std::string_view prefix) {
    std::string out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view row = text.substr(0, nl);
        out.append(prefix).append(row).append("\n");
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// A switch that takes a value is listed as "--name=" and given as
// "--name=VALUE" or as "--name VALUE" after the subcommand's name; the second
// form becomes the first here, its value word leaving the words.
bool join_values(const Subcommand& sub, std::size_t first_argument, CommandLine& line, std::string& error) {
    // Holds the word indices already used as values, so two flags cannot claim the same word.
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < line.flags.size(); ++i) {
        const std::string_view flag = line.flags[i];
        if (flag.find('=') != std::string_view::npos) continue;
        const std::string with_value = std::string(flag) + "=";
        if (!listed(sub.flags, with_value)) continue;
        // A flag recorded with at words before it is followed by words[at]. A position before
        // first_argument means the flag came before the command ended ("--interval 1 watch"). A
        // position at the end means nothing follows it.
        const std::size_t at = line.flag_positions[i];
        if (at < first_argument || at >= line.words.size() ||
            std::find(taken.begin(), taken.end(), at) != taken.end()) {
            error = "option " + std::string(flag) + " needs a value after the command";
            return false;
        }
        taken.push_back(at);
        line.joined.push_back(with_value + std::string(line.words[at]));
        // The flag now reads "--name=VALUE" from the joined text, which is why flag_listed later
        // sees the value form.
        line.flags[i] = line.joined.back();
    }
    // Erasing from the highest index down keeps the indices still to be erased valid.
    std::sort(taken.rbegin(), taken.rend());
    for (const std::size_t at : taken)
        line.words.erase(line.words.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// "--x" passes if the table lists "--x" or "--x=". "--x=5" passes only if "--x=" is listed. So a
// value-taking flag that join_values could not join is still accepted here.
bool flag_listed(const Subcommand& sub, std::string_view flag) {
    const std::size_t eq = flag.find('=');
    return listed(sub.flags, eq == std::string_view::npos ? flag : flag.substr(0, eq + 1)) ||
           (eq == std::string_view::npos && listed(sub.flags, std::string(flag) + "="));
}

// A flag that no subcommand of any engine lists: named as unknown before
// anything else is said about the line.
bool unknown_everywhere(std::span<const Engine* const> engines, std::string_view flag) {
    for (const Engine* e : engines)
        for (const Subcommand& s : e->subcommands)
            if (flag_listed(s, flag)) return false;
    return true;
}

// Whether some subcommand lists flag as a switch that takes a value.
bool takes_value_somewhere(std::span<const Engine* const> engines, std::string_view flag) {
    const std::string with_value = std::string(flag) + "=";
    for (const Engine* e : engines)
        for (const Subcommand& s : e->subcommands)
            if (listed(s.flags, with_value)) return true;
    return false;
}

// The words did not name a command (word is where that went wrong). A
// command's switch given with its value before the command ("--interval 1
// watch") or one that nothing takes is named rather than the word.
int unknown_command(std::span<const Engine* const> engines, const CommandLine& line, std::size_t word,
                    std::string message, std::string& error) {
    // A value-taking flag placed right at the failing word means its value was read as the
    // command. The message then names the flag.
    for (std::size_t i = 0; i < line.flags.size(); ++i) {
        const std::string_view flag = line.flags[i];
        if (line.flag_positions[i] == word && flag.find('=') == std::string_view::npos &&
            takes_value_somewhere(engines, flag)) {
            message =
                "option " + std::string(flag) + " needs a value after the command (or " + std::string(flag) + "=VALUE)";
            break;
        }
    }
    // This runs after the first loop and overrides it, so an option that no table lists is
    // reported ahead of everything else.
    for (const std::string_view flag : line.flags) {
        if (unknown_everywhere(engines, flag)) {
            const std::size_t eq = flag.find('=');
            message = "unknown option " + std::string(flag.substr(0, eq));
            break;
        }
    }
    error = std::move(message);
    return kExitUsage;
}

}  // namespace

void set_program_name(std::string_view name) {
    g_program = name;
}

std::string_view program_name() {
    return g_program;
}

// Exact match only: has("--raw") does not match "--raw=1".
bool Call::has(std::string_view flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Returns the first match. The '=' must follow the name directly, so "--count" does not match
// "--counter=3". out is untouched when nothing matches.
bool Call::value(std::string_view flag, std::string_view& out) const {
    for (const std::string_view f : flags) {
        if (f.size() > flag.size() && f.starts_with(flag) && f[flag.size()] == '=') {
            out = f.substr(flag.size() + 1);
            return true;
        }
    }
    return false;
}

bool parse_integer(std::string_view text, long long low, long long high, long long& out) {
    bool negative = false;
    // One sign, then an optional 0x prefix: "-0x10" gives -16. A bare "0x" is too short for the
    // prefix, so it is read as decimal and fails at 'x'.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // from_chars takes neither a sign of its own here nor a second prefix.
    if (text.empty() || text[0] == '+' || text[0] == '-') return false;
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    // Capping the magnitude at 2^62 keeps the negation and the signed cast in range before the
    // bounds check.
    constexpr unsigned long long kLimit = 1ULL << 62;  // far beyond any bound the tools use
    if (magnitude > kLimit) return false;
    const long long value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    // out is written only on success, so callers keep their previous value on failure.
    if (value < low || value > high) return false;
    out = value;
    return true;
}

bool parse_number(std::string_view text, double& out) {
    // strtod needs a NUL-terminated string, hence the copy. Text with anything after the number,
    // as in "5ms", is refused. "1e3" and "0x10" are accepted. isfinite rejects "inf", "nan" and
    // overflow.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value)) return false;
    out = value;
    return true;
}

bool phone_ok(std::string_view phone) {
    // The length limit is the modem layer's constant. Bytes 0x00–0x1F and 0x7F are refused, while
    // bytes from 0x80 up pass.
    if (phone.empty() || phone.size() > ZORV_MODEM_TELEFONO_MAX) return false;
    return std::none_of(phone.begin(), phone.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// On error line keeps its old contents and error holds the message.
int parse_command_line(std::span<const std::string_view> args, CommandLine& line, std::string& error) {
    // Parsed into a fresh object and moved over (assigning a braced temporary
    // trips GCC 12's -Wmaybe-uninitialized at -O3).
    CommandLine parsed;
    try {
        parse(args, parsed);
    } catch (const Refusal& r) {
        error = r.message;
        return kExitUsage;
    }
    line = std::move(parsed);
    return kExitOk;
}

int find_subcommand(std::span<const Engine* const> engines, const Engine* implied, CommandLine& line,
                    const Subcommand*& found, std::string& error) {
    found = nullptr;
    // With an implied engine, only that engine's tables are searched and no word names it. The
    // one-element span points at the parameter, which lives for the whole call.
    const std::span<const Engine* const> all =
        implied != nullptr ? std::span<const Engine* const>(&implied, 1) : engines;
    if (line.words.empty()) return unknown_command(all, line, 0, "no command given", error);
    const Engine* engine = implied;
    if (engine == nullptr) {
        const auto e = std::find_if(engines.begin(), engines.end(),
                                    [&](const Engine* candidate) { return candidate->name == line.words[0]; });
        if (e == engines.end())
            return unknown_command(all, line, 0, "unknown command '" + std::string(line.words[0]) + "'", error);
        engine = *e;
    }
    // skip counts the engine-name word: 1 when engines are named, 0 under an implied engine.
    const std::size_t skip = implied != nullptr ? 0 : 1;  // the engine's name
    // An engine of one unnamed subcommand (relay-server) has no second word.
    const bool single = engine->subcommands.size() == 1 && engine->subcommands[0].name.empty();
    if (!single && line.words.size() < skip + 1)
        return unknown_command(all, line, skip,
                               "'" + std::string(engine->name) + "' needs a subcommand (see '" +
                                   std::string(g_program) + " " + std::string(engine->name) + " --help')",
                               error);
    const auto sub = single ? engine->subcommands.begin()
                            : std::find_if(engine->subcommands.begin(), engine->subcommands.end(),
                                           [&](const Subcommand& s) { return s.name == line.words[skip]; });
    if (sub == engine->subcommands.end()) {
        const std::string word(line.words[skip]);
        return unknown_command(all, line, skip,
                               implied != nullptr
                                   ? "unknown command '" + word + "'"
                                   : "unknown subcommand '" + std::string(engine->name) + " " + word + "'",
                               error);
    }
    std::string name = implied != nullptr ? std::string() : std::string(engine->name);
    // The name used in messages: "engine sub" when engines are named, only "sub" under an implied
    // engine, and only the engine name for a single unnamed subcommand.
    if (!single) name.append(name.empty() ? "" : " ").append(sub->name);
    const std::size_t first_argument = skip + (single ? 0 : 1);
    // Joining must come before the flag check, because a value-taking flag given as "--name VALUE"
    // is still bare until it is joined.
    if (!join_values(*sub, first_argument, line, error)) return kExitUsage;
    for (const std::string_view flag : line.flags) {
        if (!flag_listed(*sub, flag)) {
            const std::size_t eq = flag.find('=');
            const std::string bare(flag.substr(0, eq));
            // A bare name that the table lists means the flag was given "=VALUE" but takes none.
            error = listed(sub->flags, bare) ? "option " + bare + " takes no value"
                                             : "unknown option " + bare + " for '" + name + "'";
            return kExitUsage;
        }
    }
    // Counts the words after the command words. With values joined, these are the positional
    // arguments alone, checked against inclusive bounds.
    const auto count = static_cast<int>(line.words.size() - first_argument);
    if (count < sub->min_args || count > sub->max_args) {
        error = "usage: " + g_program + " " + name + (sub->usage.empty() ? "" : " ") + std::string(sub->usage);
        return kExitUsage;
    }
    found = &*sub;
    return kExitOk;
}

// Each entry is printed as a line of command words and usage, then the summary indented by six
// spaces, then an "e.g." example line. The engine's notes follow, indented by four.
std::string subcommands_help(const Engine& engine, bool with_engine_name) {
    std::string out;
    for (const Subcommand& s : engine.subcommands) {
        // Appended piece by piece: GCC 12 at -O3 takes "text" + std::string(...)
        // for an overlapping copy (a false -Wrestrict).
        out.append("  ");
        if (with_engine_name) out.append(engine.name);
        if (!s.name.empty()) out.append(with_engine_name ? " " : "").append(s.name);
        if (!s.usage.empty()) out.append(" ").append(s.usage);
        out.append("\n").append(indent(s.summary, "      "));
        out.append("      e.g. ").append(s.example).append("\n");
    }
    if (!engine.notes.empty()) out += indent(engine.notes, "    ");
    return out;
}

std::string bash_completion(const Program& program) {
    // Bash names: "kv9tm-cli" completes through _kv9tm_cli.
    std::string function = "_";
    for (const char c : program.name)
        function.push_back(c == '-' ? '_' : c);
    auto words = [](auto&& names) {
        std::string out;
        for (std::string_view n : names)
            out.append(out.empty() ? "" : " ").append(n);
        return out;
    };
    auto bare = [](std::string_view flag) { return flag.ends_with('=') ? flag.substr(0, flag.size() - 1) : flag; };
    // The words that name a command: the engine (zorv), then its subcommand.
    std::vector<std::string_view> first, taking_value(std::begin(kValueOptions), std::end(kValueOptions));
    // A switch of one subcommand may take a value in another (--extra-time):
    // only those that always take one make the scan skip the word after them.
    std::vector<std::string_view> switches;
    // Every switch of every subcommand is gathered first, so a flag that is a switch anywhere
    // never makes the scan skip a word.
    for (const Engine* engine : program.engines)
        for (const Subcommand& sub : engine->subcommands)
            for (std::string_view f : sub.flags)
                if (!f.ends_with('=')) switches.push_back(f);
    auto listed_in = [](const std::vector<std::string_view>& names, std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::string second, flags;
    for (const Engine* engine : program.engines) {
        // Under an implied engine, the first command word is a subcommand name, set at the end of
        // this engine's loop.
        if (program.implied == nullptr) first.push_back(engine->name);
        std::vector<std::string_view> names;
        for (const Subcommand& sub : engine->subcommands) {
            if (!sub.name.empty()) names.push_back(sub.name);
            std::vector<std::string_view> own;
            for (std::string_view f : sub.flags) {
                own.push_back(bare(f));
                if (f.ends_with('=') && !listed_in(taking_value, bare(f)) && !listed_in(switches, bare(f)))
                    taking_value.push_back(bare(f));
            }
            if (own.empty()) continue;
            // The command words joined by blanks, and a blank after them.
            std::string key;
            if (program.implied == nullptr) key.append(engine->name).append(" ");
            if (!sub.name.empty()) key.append(sub.name).append(" ");
            // The pattern is the command words followed by a blank, which matches the command
            // string that the script builds with a blank after each word.
            flags.append("        \"").append(key).append("\"*) flags=\"").append(words(own)).append("\" ;;\n");
        }
        if (program.implied != nullptr) {
            first = names;
        } else if (!names.empty()) {
            second.append("            \"")
                .append(engine->name)
                .append(" \") next=\"")
                .append(words(names))
                .append("\" ;;\n");
        }
    }
    std::string out = "# bash completion for " + std::string(program.name) + " " + ZORV_VERSION_STRING +
                      ", written by '" + std::string(program.name) + " --bash-completion' from its own tables.\n";
    out += function + "() {\n";
    out += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    out += "    local options=\"" + words(kValueOptions) + " " + words(kSwitches) + " -h --\"\n";
    out += "    local takes_value=\" " + words(taking_value) + " \"\n";
    out += "    COMPREPLY=()\n";
    out += "    case $prev in\n";
    out += "        --device) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    out += "        --mode) COMPREPLY=($(compgen -W \"0 1 2 3\" -- \"$cur\")); return ;;\n";
    out += "        --base) COMPREPLY=($(compgen -W \"auto\" -- \"$cur\")); return ;;\n";
    out += "    esac\n";
    // The word being typed is a value of an option, so no command words are offered.
    out += "    [[ $takes_value == *\" $prev \"* ]] && return\n";
    // The command so far: the words that are no option and no option's value.
    out += "    local i word command=\"\" count=0 skip=0\n";
    // Options are skipped, along with the word after any option in takes_value. The remaining
    // words make up command, and count is how many there are.
    out += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    out += "        word=${COMP_WORDS[i]}\n";
    out += "        if ((skip)); then skip=0; continue; fi\n";
    out += "        if [[ $takes_value == *\" $word \"* ]]; then skip=1; continue; fi\n";
    out += "        [[ $word == -* ]] && continue\n";
    out += "        command+=\"$word \"; count=$((count + 1))\n";
    out += "    done\n";
    out += "    if [[ $cur == -* ]]; then\n";
    out += "        local flags=\"\"\n";
    out += "        case $command in\n" + flags + "        esac\n";
    out += "        COMPREPLY=($(compgen -W \"$options $flags\" -- \"$cur\"))\n";
    out += "        return\n";
    out += "    fi\n";
    out += "    local next=\"\"\n";
    out += "    if ((count == 0)); then\n";
    out += "        next=\"" + words(first) + "\"\n";
    // When engines are unnamed there is no second level, so the elif is left out.
    if (!second.empty()) {
        out += "    elif ((count == 1)); then\n";
        out += "        case $command in\n" + second + "        esac\n";
    }
    out += "    fi\n";
    out += "    COMPREPLY=($(compgen -W \"$next\" -- \"$cur\"))\n";
    out += "}\n";
    out += "complete -F " + function + " " + std::string(program.name) + "\n";
    return out;
}

std::string version_line() {
    return g_program + " " + ZORV_VERSION_STRING + "\n";
}

void warn(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", g_program.c_str(), message.c_str());
}

// Unlike cli::fail, this returns the code instead of throwing. The --help hint follows only usage
// errors.
int fail(int code, const std::string& message) {
    warn(message);
    if (code == kExitUsage) std::fprintf(stderr, "Try '%s --help'.\n", g_program.c_str());
    return code;
}

// Writes the text exactly, with no newline added.
void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int run_program(const Program& program, std::span<const std::string_view> args) {
    set_program_name(program.name);
    CommandLine line;
    std::string error;
    // Parsing comes first, so help, version and completion also exit with status 2 if the line
    // itself is malformed.
    if (parse_command_line(args, line, error) != kExitOk) return fail(kExitUsage, error);
    if (line.help) {
        print(program.help(line));
        return kExitOk;
    }
    if (line.version) {
        print(version_line());
        return kExitOk;
    }
    // Completion runs only after the link checks pass, unlike help and version.
    if (line.completion) {
        print(bash_completion(program));
        return kExitOk;
    }
    const Subcommand* sub = nullptr;
    if (find_subcommand(program.engines, program.implied, line, sub, error) != kExitOk) return fail(kExitUsage, error);
    // prepare may stop the run with its own status, after lookup and before the pause is set or
    // the subcommand runs.
    if (program.prepare != nullptr) {
        if (const int r = program.prepare(line); r != kExitOk) return r;
    }
    // The pause is given in milliseconds and divided by 1000 for the engine, so 150 passes 0.15.
    if (line.options.link.pause_ms) Zorv_Modbus_FijarPausa(*line.options.link.pause_ms / 1000.0);
    // An engine of one unnamed subcommand takes its arguments right after its name.
    const std::size_t skip = (program.implied != nullptr ? 0 : 1) + (sub->name.empty() ? 0 : 1);
    const std::vector<std::string_view> rest(line.words.begin() + static_cast<std::ptrdiff_t>(skip), line.words.end());
    // The subcommand receives the options, its positional words and its flags, with joined flags
    // in "--name=VALUE" form for Call::value.
    return sub->run(Call{line.options, rest, line.flags});
}

}  // namespace tool
