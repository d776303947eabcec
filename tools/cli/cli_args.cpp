/*
 * Turns kv9tm-cli's words and switches into an Invocation and checks every value before any link
 * is opened. parse_command_line clears the Invocation and runs the shared tool parser. It returns
 * early for --help or --version, otherwise finds the subcommand in the KV9TM engine's table and
 * maps its name to a Command. parse_invocation then reads that command's arguments. Each helper
 * reports a bad value by throwing a Refusal, and parse_invocation alone turns that into an exit
 * code and a message, so a rejected value never reaches the instrument.
 */
#include "tools/cli/cli_args.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tools/common/output.h"

namespace cli {

namespace {

// help_text joins these pieces in this order: head, the shared link options, the command list, the
// tail, the exit-status help, then the examples.
constexpr char kHelpHead[] = R"(Usage: kv9tm-cli [LINK OPTIONS] [--json] COMMAND [ARGS]
Reads and sets a KV9TM instrument over a serial line, RTU over TCP or Modbus TCP.
The same commands run as 'zorv kv9tm COMMAND'.

)";

constexpr char kHelpTail[] = R"(
JSON keys: voltage current active_power energy1 energy2 time1 time2
  energy1_count energy2_count energy_reference serial_number software_version
  identity base_address voltage_scale current_scale output_mode
  output_mode_name output_state alarm_reference alarm_variable
  alarm_variable_name alarm_activation (1 max, 0 min) alarm_activation_name
  alarm_config

)";

constexpr char kExamples[] = R"(
Examples:
  kv9tm-cli --ip 192.168.1.20 values
  kv9tm-cli --ip 127.0.0.1 --tcp-port 1503 --json counters
  kv9tm-cli --port 100 --ip 127.0.0.1 --tcp-port 1502 config
  kv9tm-cli --device /dev/ttyUSB0 --baud 19200 --mode 2 --id 5 config
  kv9tm-cli --ip 127.0.0.1 set alarm-variable current
  kv9tm-cli --ip 127.0.0.1 preset-counters 0 0 0 0
  kv9tm-cli --ip 127.0.0.1 --pause 20 watch --interval 1 --count 10 > log.csv
)";

// The reason a call is refused; thrown inside this file only.
struct Refusal {
    // The status parse_invocation returns: kExitUsage for a malformed value or route, kExitRefused
    // for a count that does not fit.
    int code;
    std::string message;
};

// Never returns, so callers can use the parsed value right after a failed check without an else
// branch.
[[noreturn]] void refuse(int code, std::string message) {
    throw Refusal{code, std::move(message)};
}

// Both bounds are inclusive; a failure names the argument and its range, e.g. "--count must be an
// integer from 0 to 1000000000, not 'x'".
long long int_arg(std::string_view what, std::string_view text, long long low, long long high) {
    long long value = 0;
    if (!tool::parse_integer(text, low, high, value))
        refuse(kExitUsage, std::string(what) + " must be an integer from " + std::to_string(low) + " to " +
                               std::to_string(high) + ", not '" + std::string(text) + "'");
    return value;
}

double number_arg(std::string_view what, std::string_view text) {
    double value = 0;
    if (!tool::parse_number(text, value))
        refuse(kExitUsage, std::string(what) + " must be a finite number, not '" + std::string(text) + "'");
    return value;
}

float float_arg(std::string_view what, std::string_view text) {
    const double value = number_arg(what, text);
    // A double beyond FLT_MAX has no finite float to convert to, so for example 1e39 is refused
    // here rather than cast.
    if (std::fabs(value) > FLT_MAX)
        refuse(kExitUsage, std::string(what) + " is too large for a float: " + std::string(text));
    return static_cast<float>(value);
}

long long keyword_or_int(std::string_view what, std::string_view text,
                         std::initializer_list<std::pair<std::string_view, int>> words, long long low, long long high) {
    // Keywords are tried first, with an exact, case-sensitive match ("kwh" and "kWh+" both give
    // 0). Any other text must be an integer in range: for alarm-variable, "2" gives 2 and "4" is
    // refused.
    for (const auto& [word, value] : words)
        if (text == word) return value;
    return int_arg(what, text, low, high);
}

// Refused with kExitRefused rather than kExitUsage. For example, 3e9 truncates to 3000000000,
// which is above 2147483647.
int count_arg(std::string_view what, double value) {
    int count = 0;
    if (!to_count(value, count))
        refuse(kExitRefused, std::string(what) + " gives the count " + tool::format_number(std::trunc(value)) +
                                 ", which does not fit a signed 32-bit counter; nothing was written");
    return count;
}

Setting parse_setting(std::string_view name, std::string_view text) {
    using Kind = Setting::Kind;
    // A linear search by exact name; the order only affects which kind is found first, and every
    // name is distinct.
    static constexpr std::pair<std::string_view, Kind> kNames[] = {
        {"voltage-scale", Kind::VoltageScale},       {"current-scale", Kind::CurrentScale},
        {"energy-reference", Kind::EnergyReference}, {"alarm-reference", Kind::AlarmReference},
        {"alarm-variable", Kind::AlarmVariable},     {"alarm-activation", Kind::AlarmActivation},
        {"alarm-config", Kind::AlarmConfig},         {"output-mode", Kind::OutputMode},
        {"output-state", Kind::OutputState},         {"identity", Kind::Identity},
        {"base-address", Kind::BaseAddress},
    };
    const auto* found =
        std::find_if(std::begin(kNames), std::end(kNames), [&](const auto& n) { return n.first == name; });
    if (found == std::end(kNames)) refuse(kExitUsage, "unknown setting '" + std::string(name) + "'");
    Setting s;
    s.kind = found->second;
    s.name = name;
    // The four float kinds fill real through float_arg; each other kind fills integer with its own
    // keywords and range.
    switch (s.kind) {
        case Kind::VoltageScale:
        case Kind::CurrentScale:
        case Kind::EnergyReference:
        case Kind::AlarmReference:
            s.real = float_arg(name, text);
            break;
        case Kind::AlarmVariable:
            s.integer = keyword_or_int(name, text, {{"voltage", 1}, {"current", 2}, {"active-power", 3}}, 1, 3);
            break;
        case Kind::AlarmActivation:
            s.integer = keyword_or_int(name, text, {{"max", 1}, {"min", 0}}, 0, 1);
            break;
        case Kind::AlarmConfig:
            s.integer = int_arg(name, text, 0, 0xFFFF);
            break;
        case Kind::OutputMode:
            s.integer = keyword_or_int(name, text, {{"kwh", 0}, {"kWh+", 0}, {"digital", 1}, {"alarm", 2}}, 0, 2);
            break;
        case Kind::OutputState:
            s.integer = keyword_or_int(name, text, {{"on", 1}, {"off", 0}}, 0, 1);
            break;
        case Kind::Identity:
            s.integer = int_arg(name, text, 1, 247);
            break;
        case Kind::BaseAddress:
            s.integer = int_arg(name, text, 0, 0xFFFF);
            break;
    }
    return s;
}

// The route is checked before any argument, so a missing or unsupported route is reported even
// when the values are also bad. For Set, call.args must hold two words; for PresetCounters, four.
void parse(Command command, const tool::Call& call, Invocation& inv) {
    const tool::LinkOptions& link = call.options.link;
    if (!link.named()) refuse(kExitUsage, "say where the instrument is: --ip ADDRESS, or --device PATH / --port N");
    if (!link.phone.empty() || !link.relay.empty())
        refuse(kExitUsage,
               "the KV9TM commands reach the instrument on a COM port or over TCP; drop --phone and --relay");
    inv.link = link;
    inv.json = call.options.json;
    inv.command = command;
    if (command == Command::Set) inv.setting = parse_setting(call.args[0], call.args[1]);
    if (command == Command::PresetCounters) {
        // Energies are only checked for being numbers here; turning them into counts needs the
        // instrument's energy reference and happens when the counters are written.
        inv.preset.energy1 = number_arg("E1", call.args[0]);
        inv.preset.energy2 = number_arg("E2", call.args[1]);
        // Times are read as numbers and truncated toward zero, so "12.7" becomes 12 and "-0.5"
        // becomes 0.
        inv.preset.time1 = count_arg("T1", number_arg("T1", call.args[2]));
        inv.preset.time2 = count_arg("T2", number_arg("T2", call.args[3]));
    }
    std::string_view value;
    if (call.value("--interval", value)) {
        inv.interval = number_arg("--interval", value);
        // Accepts the interval 0 < S <= 86400, so 0.5 is accepted and 0 or 86401 is refused.
        if (inv.interval <= 0 || inv.interval > 86400)
            refuse(kExitUsage, "--interval must be above 0 and at most 86400");
    }
    // 0 is allowed and means the watch runs until it is interrupted.
    if (call.value("--count", value)) inv.count = int_arg("--count", value, 0, 1000000000);
}

Command command_of(const tool::Subcommand& sub) {
    static constexpr std::pair<std::string_view, Command> kCommands[] = {
        {"values", Command::Values}, {"counters", Command::Counters}, {"config", Command::Config},
        {"output", Command::Output}, {"set", Command::Set},           {"preset-counters", Command::PresetCounters},
        {"watch", Command::Watch},
    };
    for (const auto& [name, command] : kCommands)
        if (name == sub.name) return command;
    // A name not in the table falls back to Values.
    return Command::Values;
}

}  // namespace

bool to_count(double value, int& count) {
    const double t = std::trunc(value);
    if (!std::isfinite(t) || t < -2147483648.0 || t > 2147483647.0) return false;
    count = static_cast<int>(t);
    return true;
}

// The only place a Refusal is caught. On a refusal, inv may already be partly filled, and the
// caller is expected to ignore it.
int parse_invocation(Command command, const tool::Call& call, Invocation& inv, std::string& error) {
    try {
        parse(command, call, inv);
    } catch (const Refusal& r) {
        error = r.message;
        return r.code;
    }
    return kExitOk;
}

int parse_command_line(std::span<const std::string_view> args, Invocation& inv, std::string& error) {
    // Cleared first, so nothing from an earlier call survives into this one.
    inv = Invocation{};
    tool::CommandLine line;
    if (const int r = tool::parse_command_line(args, line, error); r != kExitOk) return r;
    inv.help = line.help;
    inv.version = line.version;
    // Help and version stop before the subcommand lookup, so they need no route and no command.
    if (inv.help || inv.version) return kExitOk;
    const tool::Subcommand* sub = nullptr;
    if (const int r = tool::find_subcommand({}, &kv9tm_engine(), line, sub, error); r != kExitOk) return r;
    // The first word is the subcommand's name; only the words after it are passed on as its
    // arguments.
    const std::vector<std::string_view> rest(line.words.begin() + 1, line.words.end());
    return parse_invocation(command_of(*sub), tool::Call{line.options, rest, line.flags}, inv, error);
}

std::string help_text() {
    std::string out = kHelpHead;
    out.append(tool::kLinkOptionsHelp).append("\nCommands:\n").append(tool::subcommands_help(kv9tm_engine(), false));
    return out.append(kHelpTail).append(tool::kExitStatusHelp).append(kExamples);
}

}  // namespace cli
