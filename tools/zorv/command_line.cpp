/*
 * Turns zorv's argument list into a CommandLine and then matches it to an engine's subcommand.
 * parse walks the arguments once: it fills the link options, keeps the other words in order, and
 * keeps unknown "--" switches together with the count of words that came before each one; at the
 * end it cross-checks --ip, --port, --device and --phone. A usage error anywhere in parse throws
 * Refusal, and parse_command_line turns that into an error string and kExitUsage. find_subcommand
 * runs on the parsed line: it folds "--name VALUE" into "--name=VALUE", then checks the switches
 * and the argument count. words and flags are views into args, so args must outlive the
 * CommandLine.
 */
#include "tools/zorv/command_line.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

namespace zorv_tool {

namespace {

const char kUsage[] = R"(Usage: zorv [LINK OPTIONS] COMMAND [ARGS]
Runs the facilities of the maker's instrument library from the command line:
its protocol engines, the modem link, the relay server, the PQX7 driver and
the settings helpers.

Link options (shared by every command; also accepted after COMMAND):
  --port N           COM port number 1..98 (default 1), or 99 for the TCP link
  --device PATH      serial device for that COM port in this run, e.g.
                     /dev/ttyUSB0 (otherwise the settings store's mapping, else
                     /dev/ttyS<N-1>)
  --baud N           serial speed (default 9600)
  --mode 0..3        serial framing: 0 8N1 (default), 1 8O1, 2 8E1, 3 8N2
  --phone NUMBER     reach the instrument through a modem call to NUMBER
  --ip ADDRESS       TCP route: address of the instrument or gateway (implies
                     --port 99)
  --tcp-port N       TCP port (default 502)
  --relay HOST:PORT  through a TCP/IP relay server (zorv relay-server): every
                     command of the generic engine sends its requests there
  --id N             instrument or link address 0..255 (default 1)
  --show-errors      the library's error display on: its messages, and the
                     texts of its other windows (the dialling progress), go to
                     standard error as "zorv: TITLE: TEXT" lines
  --log              append communication errors to comm.log in the working
                     directory
  --json             print one JSON object on standard output
  -h, --help         this help; 'zorv COMMAND --help' for one command
  --                 what follows is an argument even if it starts with "--"

Commands:
)";

const char kExitStatus[] = R"(
Texts the library shows come from language.ini beside the program, in the
language stored by the desktop program, or English when none is stored.

Exit status:
  0 success
  1 the library reported a failure: a negative dial result, a settings
    store status; the message gives it and what it means
  2 usage error (bad option, command or value); nothing was opened or written
  3 the serial port, or the relay server of --relay, could not be opened
)";

// Carries a usage error from any depth of parse up to parse_command_line; only refuse throws it.
struct Refusal {
    std::string message;
};

[[noreturn]] void refuse(std::string message) {
    throw Refusal{std::move(message)};
}

// Checks the range through parse_int, then narrows the value to int; every bound passed in this
// file fits an int, so the cast keeps the value.
int int_option(std::string_view option, std::string_view text, long long low, long long high) {
    long long value = 0;
    if (!parse_int(text, low, high, value))
        refuse(std::string(option) + " must be an integer from " + std::to_string(low) + " to " + std::to_string(high) +
               ", not '" + std::string(text) + "'");
    return static_cast<int>(value);
}

void check_relay(std::string_view value) {
    const std::size_t colon = value.rfind(':');
    long long port = 0;
    // Numeric addresses and localhost only, as the TCP library connects.
    const std::string host(value.substr(0, colon == std::string_view::npos ? 0 : colon));
    in_addr addr{};
    if (colon == std::string_view::npos || colon == 0 || !parse_int(value.substr(colon + 1), 1, 65535, port) ||
        (host != "localhost" && ::inet_pton(AF_INET, host.c_str(), &addr) != 1))
        refuse("--relay needs HOST:PORT with a numeric IPv4 address (or localhost) and a port from 1 to 65535, not '" +
               std::string(value) + "'");
}

// Options may appear before or after the command's words, and the words keep their order.
void parse(std::span<const std::string_view> args, CommandLine& line) {
    LinkOptions& link = line.options.link;
    bool port_given = false;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view opt = args[i];
        // Everything after "--", a lone "-", and any word not starting with "-" is a word.
        if (options_end || !opt.starts_with("-") || opt == "-") {
            line.words.push_back(opt);
            continue;
        }
        if (opt == "--") {
            options_end = true;
        } else if (opt == "--help" || opt == "-h") {
            line.help = true;
        } else if (opt == "--json") {
            line.options.json = true;
        } else if (opt == "--show-errors") {
            line.options.show_errors = true;
        } else if (opt == "--log") {
            line.options.log = true;
        } else if (opt == "--port" || opt == "--device" || opt == "--baud" || opt == "--mode" || opt == "--phone" ||
                   opt == "--ip" || opt == "--tcp-port" || opt == "--relay" || opt == "--id") {
            // A value-taking option always consumes the next argument, even one starting with "-":
            // "--id -1" reaches int_option and is refused for its range.
            if (i + 1 >= args.size()) refuse("option " + std::string(opt) + " needs a value");
            const std::string_view value = args[++i];
            if (opt == "--port") {
                // The range ends at kPuertoTcp, which is the TCP link.
                link.port = int_option(opt, value, 1, kPuertoTcp);
                port_given = true;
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
                line.relay = true;
            } else {
                link.id = int_option(opt, value, 0, 255);
            }
        } else if (opt.starts_with("--")) {
            // Unknown switches are left for the subcommand. For "ft12 request 11 --extra-time 2",
            // three words precede the switch, so its position is 3, which is the index that "2"
            // will take in words.
            line.flags.push_back(opt);
            line.flag_positions.push_back(line.words.size());
        } else {
            // A negative number is an argument (a setting's value, checked
            // by its command), not an option.
            if (opt.size() < 2 || opt[1] < '0' || opt[1] > '9') refuse("unknown option " + std::string(opt));
            line.words.push_back(opt);
        }
    }
    // With help asked for, the link cross-checks are skipped, so a conflicting link line still
    // gets its help.
    if (line.help) return;
    // --ip without --port selects port 99. Given together with --device and no --port, the two
    // name different links and the line is refused. An explicit COM port with --ip is refused.
    if (!link.ip.empty()) {
        if (!port_given && !link.device.empty()) refuse("--ip and --device name two links; say which with --port");
        if (!port_given) link.port = kPuertoTcp;
        if (!link.tcp()) refuse("--ip goes with --port 99 (the TCP link), not a COM port");
    }
    // The TCP link needs an address and takes neither a device mapping nor a modem call.
    if (link.tcp()) {
        if (link.ip.empty()) refuse("the TCP link (--port 99) needs --ip");
        if (!link.device.empty()) refuse("--device maps a COM port; the TCP link has none");
        if (!link.phone.empty()) refuse("--phone calls through a modem on a COM port, not over the TCP link");
    }
}

// Prefixes every line and ends each one with a newline. "a\nb\n" becomes "PaP\nb\n" with P the
// prefix, with no empty extra line for the trailing newline; empty text gives an empty string.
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

// For cz2000 read this gives "  cz2000 read BLOCK COUNTER", then the summary lines indented six
// spaces, then the example line. An unnamed subcommand prints the engine name alone.
std::string subcommand_help(const Engine& engine, const Subcommand& s) {
    // Appended piece by piece: GCC 12 at -O3 takes "text" + std::string(...)
    // for an overlapping copy (a false -Wrestrict).
    std::string out = "  ";
    out.append(engine.name);
    if (!s.name.empty()) out.append(" ").append(s.name);
    if (!s.usage.empty()) out.append(" ").append(s.usage);
    out.append("\n").append(indent(s.summary, "      "));
    out.append("      e.g. ").append(s.example).append("\n");
    return out;
}

}  // namespace

// line is replaced only on success; after a refusal it stays as it was.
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

namespace {

// A switch that takes a value is listed as "--name=" and given as
// "--name=VALUE" or as "--name VALUE" after the subcommand's name; the second
// form becomes the first here, its value word leaving the words.
bool join_values(const Subcommand& sub, std::size_t first_argument, CommandLine& line, std::string& error) {
    // taken holds the indices of words already claimed as values, so two switches cannot share one
    // word. A switch written before the subcommand's first argument, or with no word after it, has
    // no value and is refused.
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < line.flags.size(); ++i) {
        const std::string_view flag = line.flags[i];
        if (flag.find('=') != std::string_view::npos) continue;
        const std::string with_value = std::string(flag) + "=";
        if (std::find(sub.flags.begin(), sub.flags.end(), with_value) == sub.flags.end()) continue;
        const std::size_t at = line.flag_positions[i];
        if (at < first_argument || at >= line.words.size() ||
            std::find(taken.begin(), taken.end(), at) != taken.end()) {
            error = "option " + std::string(flag) + " needs a value after the command";
            return false;
        }
        taken.push_back(at);
        // joined is a deque, so earlier strings keep their addresses when more are pushed, and the
        // views in flags stay valid.
        line.joined.push_back(with_value + std::string(line.words[at]));
        line.flags[i] = line.joined.back();
    }
    // Erasing from the highest index down keeps the lower indices valid: taken {3, 5} erases 5
    // first, then 3.
    std::sort(taken.rbegin(), taken.rend());
    for (const std::size_t at : taken)
        line.words.erase(line.words.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// "--parity=even" is looked up as "--parity="; a switch without "=" is looked up as written.
bool flag_listed(const Subcommand& sub, std::string_view flag) {
    const std::size_t eq = flag.find('=');
    const std::string_view listed = eq == std::string_view::npos ? flag : flag.substr(0, eq + 1);
    return std::find(sub.flags.begin(), sub.flags.end(), listed) != sub.flags.end();
}

}  // namespace

// The first word names the engine and the second names its subcommand, unless the engine has a
// single unnamed subcommand. found stays null on every failure.
int find_subcommand(std::span<const Engine* const> engines, CommandLine& line, const Subcommand*& found,
                    std::string& error) {
    found = nullptr;
    if (line.words.empty()) {
        // When there are no words but there are switches, the first switch is reported as unknown.
        error = line.flags.empty() ? "no command given" : "unknown option " + std::string(line.flags.front());
        return kExitUsage;
    }
    const auto engine =
        std::find_if(engines.begin(), engines.end(), [&](const Engine* e) { return e->name == line.words[0]; });
    if (engine == engines.end()) {
        error = "unknown command '" + std::string(line.words[0]) + "'";
        return kExitUsage;
    }
    const Engine& e = **engine;
    // An engine of one unnamed subcommand (relay-server) has no second word.
    const bool single = e.subcommands.size() == 1 && e.subcommands[0].name.empty();
    if (!single && line.words.size() < 2) {
        error = "'" + std::string(e.name) + "' needs a subcommand (see 'zorv " + std::string(e.name) + " --help')";
        return kExitUsage;
    }
    const auto sub = single ? e.subcommands.begin()
                            : std::find_if(e.subcommands.begin(), e.subcommands.end(),
                                           [&](const Subcommand& s) { return s.name == line.words[1]; });
    if (sub == e.subcommands.end()) {
        error = "unknown subcommand '" + std::string(e.name) + " " + std::string(line.words[1]) + "'";
        return kExitUsage;
    }
    const std::string name = std::string(e.name) + (single ? "" : " " + std::string(sub->name));
    // Arguments start after the engine word (index 1) for a single-subcommand engine, otherwise
    // after the subcommand word (index 2).
    if (!join_values(*sub, single ? 1 : 2, line, error)) return kExitUsage;
    for (const std::string_view flag : line.flags) {
        if (!flag_listed(*sub, flag)) {
            error = "unknown option " + std::string(flag) + " for '" + name + "'";
            return kExitUsage;
        }
    }
    // "cz2000 read 3 12345678" has 4 words, minus 2, giving 2 arguments, which lies within read's
    // range of 2 to 2.
    const auto count = static_cast<int>(line.words.size() - (single ? 1 : 2));
    if (count < sub->min_args || count > sub->max_args) {
        error = "usage: zorv " + name + (sub->usage.empty() ? "" : " ") + std::string(sub->usage);
        return kExitUsage;
    }
    found = &*sub;
    return kExitOk;
}

// Built in this order: the fixed usage head, each engine's subcommands in the order given followed
// by its notes, then the exit-status text.
std::string general_help(std::span<const Engine* const> engines) {
    std::string out = kUsage;
    for (const Engine* e : engines) {
        for (const Subcommand& s : e->subcommands)
            out += subcommand_help(*e, s);
        if (!e->notes.empty()) out += indent(e->notes, "    ");
    }
    return out + kExitStatus;
}

// Lists one engine's subcommands and notes, and points back to the general help for the link
// options.
std::string engine_help(const Engine& engine) {
    std::string out = "Usage: zorv [LINK OPTIONS] " + std::string(engine.name) + " SUBCOMMAND [ARGS]\n\n";
    for (const Subcommand& s : engine.subcommands)
        out += subcommand_help(engine, s);
    if (!engine.notes.empty()) out += indent(engine.notes, "    ");
    return out + "\nLink options and exit status: zorv --help\n";
}

}  // namespace zorv_tool
