#include "tools/cli/cli_args.h"

#include "tools/cli/cli_output.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace cli {

const char kHelp[] = R"(Usage: kv9tm-cli [LINK OPTIONS] [--json] COMMAND [ARGS]
Reads and sets a KV9TM instrument over a serial line, RTU over TCP or Modbus TCP.

Link options:
  --ip ADDRESS     TCP link to the instrument (implies --port 99)
  --tcp-port N     TCP port (default 502). 502 uses Modbus TCP framing, any
                   other port RTU frames over TCP
  --port N         COM port number 1..98, or 99 for the TCP link, or 100 for
                   the TCP link with Modbus TCP framing on any --tcp-port
  --device PATH    serial device to use for the COM port (implies --port 1
                   when --port is not given), e.g. /dev/ttyUSB0
  --baud N         serial speed (default 9600)
  --mode 0..3      serial framing: 0 8N1 (default), 1 8O1, 2 8E1, 3 8N2
  --id N           instrument address 1..255 (default 1)
  --base N|auto    register base address; auto (default) reads register 0
                   first, as the program does when the link opens
  --pause MS       pause after each transaction, in milliseconds, 0..10000
                   (default 150, as the program keeps it); less polls faster
                   when the instrument and the link keep up
  --json           print one JSON object per command (watch: one per line)

Commands:
  values           voltage, current, active power
  counters         energies (count x energy reference / 1000), times, raw counts
  config           serial number, software version, identity, base address,
                   scales and energy reference
  output           output mode and state, alarm reference, variable, activation
  set NAME VALUE   write one setting:
      voltage-scale F | current-scale F | energy-reference F | alarm-reference F
      alarm-variable voltage|current|active-power|1..3
      alarm-activation max|min|1|0    (keeps the variable; bits 3-14 become 0)
      alarm-config N                  (raw 16-bit word, e.g. 0x8001)
      output-mode kwh|digital|alarm|0..2
      output-state on|off|1|0         (the instrument uses it in digital mode)
      identity 1..247                 (the instrument answers the next request
                                       at the new address)
      base-address 0..65535           (the map moves after the reply)
  preset-counters E1 E2 T1 T2
                   write the four counters: energies are converted with
                   count = E x 1000 / energy reference, truncated toward zero;
                   times are written as counted
  watch [--interval S] [--count N]
                   CSV lines (a header, then timestamp, voltage, current,
                   active_power, energy1, energy2, time1, time2) every S
                   seconds (default 2), N times (default: until Ctrl-C)

JSON keys: voltage current active_power energy1 energy2 time1 time2
  energy1_count energy2_count energy_reference serial_number software_version
  identity base_address voltage_scale current_scale output_mode
  output_mode_name output_state alarm_reference alarm_variable
  alarm_variable_name alarm_activation (1 max, 0 min) alarm_activation_name
  alarm_config

Exit status:
  0 success
  1 a transaction failed (the message names the reading or writing, the
    reason, the request, the address and the link)
  2 usage error (unknown option, command or malformed value); nothing is sent
  3 the serial port or the TCP connection could not be opened
  4 refused: the value cannot be written as asked (an energy reference of 0,
    a counter that does not fit 32 bits); nothing is written

Examples:
  kv9tm-cli --ip 192.168.1.20 values
  kv9tm-cli --ip 127.0.0.1 --tcp-port 1503 --json counters
  kv9tm-cli --device /dev/ttyUSB0 --baud 19200 --mode 2 --id 5 config
  kv9tm-cli --ip 127.0.0.1 set alarm-variable current
  kv9tm-cli --ip 127.0.0.1 preset-counters 0 0 0 0
  kv9tm-cli --ip 127.0.0.1 --pause 20 watch --interval 1 --count 10 > log.csv
)";

namespace {

// The reason a command line is refused; thrown inside this file only.
struct Refusal {
    int code;
    std::string message;
};

[[noreturn]] void refuse(int code, std::string message) {
    throw Refusal{code, std::move(message)};
}

bool parse_long(std::string_view text, long long low, long long high, long long& out) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

long long int_arg(std::string_view what, std::string_view text, long long low, long long high) {
    long long value = 0;
    if (!parse_long(text, low, high, value))
        refuse(kExitUsage, std::string(what) + " must be an integer from " + std::to_string(low) + " to " +
                               std::to_string(high) + ", not '" + std::string(text) + "'");
    return value;
}

double number_arg(std::string_view what, std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value))
        refuse(kExitUsage, std::string(what) + " must be a finite number, not '" + copy + "'");
    return value;
}

float float_arg(std::string_view what, std::string_view text) {
    const double value = number_arg(what, text);
    if (std::fabs(value) > FLT_MAX)
        refuse(kExitUsage, std::string(what) + " is too large for a float: " + std::string(text));
    return static_cast<float>(value);
}

long long keyword_or_int(std::string_view what, std::string_view text,
                         std::initializer_list<std::pair<std::string_view, int>> words, long long low, long long high) {
    for (const auto& [word, value] : words)
        if (text == word) return value;
    return int_arg(what, text, low, high);
}

int count_arg(std::string_view what, double value) {
    int count = 0;
    if (!to_count(value, count))
        refuse(kExitRefused, std::string(what) + " gives the count " + format_number(std::trunc(value)) +
                                 ", which does not fit a signed 32-bit counter; nothing was written");
    return count;
}

Setting parse_setting(std::string_view name, std::string_view text) {
    using Kind = Setting::Kind;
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

void parse(std::span<const std::string_view> args, Invocation& inv) {
    bool port_given = false;
    bool watch_options = false;
    std::vector<std::string_view> words;
    LinkOptions& link = inv.link;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view opt = args[i];
        if (opt == "--help" || opt == "-h") {
            inv.help = true;
            return;
        }
        if (opt == "--json") {
            inv.json = true;
            continue;
        }
        if (!opt.starts_with("--")) {
            words.push_back(opt);
            continue;
        }
        if (i + 1 >= args.size()) refuse(kExitUsage, "option " + std::string(opt) + " needs a value");
        const std::string_view value = args[++i];
        if (opt == "--port") {
            link.port = static_cast<int>(int_arg(opt, value, 1, kZorvPuertoModbusTCP));
            port_given = true;
        } else if (opt == "--device") {
            if (value.empty()) refuse(kExitUsage, "--device needs a path");
            link.device = value;
        } else if (opt == "--baud") {
            link.baud = static_cast<int>(int_arg(opt, value, 50, 4000000));
        } else if (opt == "--mode") {
            link.mode = static_cast<int>(int_arg(opt, value, 0, 3));
        } else if (opt == "--ip") {
            if (value.empty() || value.size() > 15) refuse(kExitUsage, "--ip needs an address of up to 15 characters");
            link.ip = value;
        } else if (opt == "--tcp-port") {
            link.tcp_port = static_cast<int>(int_arg(opt, value, 1, 65535));
        } else if (opt == "--id") {
            link.id = static_cast<int>(int_arg(opt, value, kMinId, kMaxId));
        } else if (opt == "--base") {
            link.base_auto = value == "auto";
            link.base = link.base_auto ? 0 : static_cast<int>(int_arg(opt, value, 0, 65535));
        } else if (opt == "--pause") {
            const double ms = number_arg(opt, value);
            if (ms < 0 || ms > kMaxPauseMs)
                refuse(kExitUsage, "--pause must be from 0 to 10000 milliseconds, not '" + std::string(value) + "'");
            inv.pause_ms = ms;
        } else if (opt == "--interval") {
            inv.interval = number_arg(opt, value);
            if (inv.interval <= 0 || inv.interval > 86400)
                refuse(kExitUsage, "--interval must be above 0 and at most 86400");
            watch_options = true;
        } else if (opt == "--count") {
            inv.count = int_arg(opt, value, 0, 1000000000);
            watch_options = true;
        } else {
            refuse(kExitUsage, "unknown option " + std::string(opt));
        }
    }
    if (!port_given && !link.ip.empty() && !link.device.empty())
        refuse(kExitUsage, "--ip and --device name two links; say which with --port");
    if (!port_given) {
        if (!link.ip.empty()) {
            link.port = kZorvPuertoTCP;
        } else if (!link.device.empty()) {
            link.port = 1;
        } else {
            refuse(kExitUsage, "say where the instrument is: --ip ADDRESS, or --device PATH / --port N");
        }
    }
    if (link.tcp() && link.ip.empty()) refuse(kExitUsage, "the TCP link needs --ip");
    if (!link.tcp() && !link.ip.empty()) refuse(kExitUsage, "--ip goes with --port 99 or 100, not a COM port");
    if (words.empty()) refuse(kExitUsage, "no command given");

    static constexpr std::pair<std::string_view, Command> kCommands[] = {
        {"values", Command::Values}, {"counters", Command::Counters}, {"config", Command::Config},
        {"output", Command::Output}, {"set", Command::Set},           {"preset-counters", Command::PresetCounters},
        {"watch", Command::Watch},
    };
    const std::string name(words[0]);
    const auto* found =
        std::find_if(std::begin(kCommands), std::end(kCommands), [&](const auto& c) { return c.first == name; });
    if (found == std::end(kCommands)) refuse(kExitUsage, "unknown command '" + name + "'");
    inv.command = found->second;
    const std::size_t arity = inv.command == Command::Set ? 2 : (inv.command == Command::PresetCounters ? 4 : 0);
    if (words.size() != arity + 1) refuse(kExitUsage, "'" + name + "' takes " + std::to_string(arity) + " argument(s)");
    if (watch_options && inv.command != Command::Watch) refuse(kExitUsage, "--interval and --count belong to 'watch'");

    if (inv.command == Command::Set) inv.setting = parse_setting(words[1], words[2]);
    if (inv.command == Command::PresetCounters) {
        inv.preset.energy1 = number_arg("E1", words[1]);
        inv.preset.energy2 = number_arg("E2", words[2]);
        inv.preset.time1 = count_arg("T1", number_arg("T1", words[3]));
        inv.preset.time2 = count_arg("T2", number_arg("T2", words[4]));
    }
}

}  // namespace

bool to_count(double value, int& count) {
    const double t = std::trunc(value);
    if (!std::isfinite(t) || t < -2147483648.0 || t > 2147483647.0) return false;
    count = static_cast<int>(t);
    return true;
}

int parse_command_line(std::span<const std::string_view> args, Invocation& inv, std::string& error) {
    inv = Invocation{};
    try {
        parse(args, inv);
    } catch (const Refusal& r) {
        error = r.message;
        return r.code;
    }
    return kExitOk;
}

}  // namespace cli
