// kv9tm-cli: reads and sets a KV9TM from the command line, through the same
// driver and transaction engine as the desktop program.

#include <signal.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "comm/zorv_modbus.h"
#include "drivers/kv9tm.h"
#include "rt/rs232.h"
#include "rt/tcp.h"
#include "tools/cli/engine_trace.h"

namespace {

enum ExitCode {
    kExitOk = 0,
    kExitTransaction = 1,  // a transaction with the instrument failed
    kExitUsage = 2,        // bad option, command or value
    kExitLink = 3,         // the port or the TCP connection could not be opened
    kExitRefused = 4,      // a value cannot be written as asked
};

constexpr char kHelp[] = R"(Usage: kv9tm-cli [LINK OPTIONS] [--json] COMMAND [ARGS]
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
  1 a transaction failed (the message names the reading or writing, the link,
    the address and the engine's code)
  2 usage error (unknown option, command or malformed value)
  3 the serial port or the TCP connection could not be opened
  4 refused: the value cannot be written as asked (an energy reference of 0,
    a counter that does not fit 32 bits)

Examples:
  kv9tm-cli --ip 192.168.1.20 values
  kv9tm-cli --ip 127.0.0.1 --tcp-port 1503 --json counters
  kv9tm-cli --device /dev/ttyUSB0 --baud 19200 --mode 2 --id 5 config
  kv9tm-cli --ip 127.0.0.1 set alarm-variable current
  kv9tm-cli --ip 127.0.0.1 preset-counters 0 0 0 0
  kv9tm-cli --ip 127.0.0.1 watch --interval 1 --count 10 > log.csv
)";

struct CliError {
    int code;
};

[[noreturn]] void fail(int code, const std::string& message) {
    std::fprintf(stderr, "kv9tm-cli: %s\n", message.c_str());
    if (code == kExitUsage) std::fprintf(stderr, "Try 'kv9tm-cli --help'.\n");
    throw CliError{code};
}

// ---- Parsing values ----------------------------------------------------------------------------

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
        fail(kExitUsage, std::string(what) + " must be an integer from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not '" + std::string(text) + "'");
    return value;
}

double number_arg(std::string_view what, std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value))
        fail(kExitUsage, std::string(what) + " must be a finite number, not '" + copy + "'");
    return value;
}

float float_arg(std::string_view what, std::string_view text) {
    const double value = number_arg(what, text);
    if (std::fabs(value) > FLT_MAX)
        fail(kExitUsage, std::string(what) + " is too large for a float: " + std::string(text));
    return static_cast<float>(value);
}

// ---- Output ------------------------------------------------------------------------------------

using Value = std::variant<double, float, long long, std::string>;
struct Field {
    std::string key;
    Value value;
};

std::string format_number(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string format_number(float v) {
    if (!std::isfinite(v)) return format_number(static_cast<double>(v));
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back as this float
    return std::string(buf, r.ptr);
}

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Instrument texts are bytes, not necessarily UTF-8: escape each.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string json_value(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? format_number(*d) : "null";
    if (const auto* f = std::get_if<float>(&v)) return std::isfinite(*f) ? format_number(*f) : "null";
    if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
    return json_string(std::get<std::string>(v));
}

std::string text_value(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return format_number(*d);
    if (const auto* f = std::get_if<float>(&v)) return format_number(*f);
    if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
    return std::get<std::string>(v);
}

void print_fields(const std::vector<Field>& fields, bool json) {
    if (json) {
        std::string line = "{";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) line += ", ";
            line += json_string(fields[i].key) + ": " + json_value(fields[i].value);
        }
        std::printf("%s}\n", line.c_str());
    } else {
        for (const Field& f : fields)
            std::printf("%s: %s\n", f.key.c_str(), text_value(f.value).c_str());
    }
}

// ---- Link --------------------------------------------------------------------------------------

struct Link {
    int port = -1;
    std::string device;
    int baud = 9600;
    int mode = 0;
    std::string ip;
    int tcp_port = 502;
    int id = 1;
    bool base_auto = true;
    int base = 0;
    bool base_known = false;
    bool open = false;

    bool tcp() const { return zorv_es_tcp(port); }
    // Arguments that every driver function takes after the values.
    const char* ip_arg() const { return tcp() ? ip.c_str() : ""; }
    int tcp_port_arg() const { return tcp() ? tcp_port : 0; }
    unsigned char address() const { return static_cast<unsigned char>(id); }

    std::string describe() const {
        if (tcp()) {
            const bool modbus_tcp = tcp_port == 502 || port == kZorvPuertoModbusTCP;
            return ip + ":" + std::to_string(tcp_port) + (modbus_tcp ? " (Modbus TCP)" : " (RTU over TCP)");
        }
        char path[256] = {};
        rt::com_device_path(port, path, sizeof path);
        return "COM" + std::to_string(port) + " (" + path + ")";
    }
};

const char* exception_name(int code) {
    switch (code) {
        case 1:
            return "illegal function";
        case 2:
            return "illegal data address";
        case 3:
            return "illegal data value";
        case 4:
            return "server device failure";
        case 5:
            return "acknowledge";
        case 6:
            return "server device busy";
        default:
            return "unknown exception";
    }
}

std::string engine_result_text(const EngineTrace& t, bool tcp) {
    char buf[200];
    switch (t.result) {
        case -1:
            return tcp ? "the request could not be sent"
                       : "no reply (fewer than 3 bytes came, or the request was not sent in full)";
        case -2:
            return "bad reply: wrong CRC or shorter than announced";
        case -3:
            if (t.exception_code >= 0) {
                std::snprintf(buf, sizeof buf, "exception reply %02d (%s)", t.exception_code,
                              exception_name(t.exception_code));
                return buf;
            }
            return "exception reply";
        case -4:
            return "no reply within the TCP wait (about 10 s)";
        case -5:
            return "the server closed the connection";
        default:
            std::snprintf(buf, sizeof buf, "TCP read error (%s)", GetTCPErrorString(t.result));
            return buf;
    }
}

// Reports a failed driver call: what was being done, the engine's code and
// the request that got it, and the link.
[[noreturn]] void transaction_failed(const Link& link, const std::string& what) {
    const EngineTrace& t = engine_trace();
    std::string message = what + " failed";
    if (t.valid && t.result != 1) {
        message += ": " + engine_result_text(t, link.tcp()) + ", engine code " + std::to_string(t.result);
        if (t.request_length >= 4) {
            const int reg = (t.request[2] << 8) | t.request[3];
            message += "; request: function " + std::to_string(t.request[1]) + " at register " + std::to_string(reg);
        }
    }
    message += "; address " + std::to_string(link.id) + " on " + link.describe();
    fail(kExitTransaction, message);
}

template <typename Call>
void run(const Link& link, const std::string& what, Call&& call) {
    engine_trace_reset();
    if (call() != 1) transaction_failed(link, what);
}

void open_link(Link& link) {
    if (link.tcp()) {
        const int r = Zorv_Abrir_Puerto(link.port, link.baud, 8, 0, 1, static_cast<unsigned short>(link.tcp_port),
                                        link.ip.c_str());
        if (r < 0)
            fail(kExitLink, "Connection to server failed: " + link.ip + ":" + std::to_string(link.tcp_port) + " (" +
                                GetTCPErrorString(r) + ")");
    } else {
        // Framing modes as the program's connection control maps them.
        static constexpr struct { int parity, stops; } kModes[] = {{0, 1}, {1, 1}, {2, 1}, {0, 2}};
        if (!link.device.empty()) rt::com_set_device(link.port, link.device.c_str());
        const int r =
            Zorv_Abrir_Puerto(link.port, link.baud, 8, kModes[link.mode].parity, kModes[link.mode].stops, 0, "");
        if (r < 0) fail(kExitLink, "cannot open " + link.describe() + ": " + GetRS232ErrorString(r));
    }
    link.open = true;
}

int base_of(Link& link) {
    if (!link.base_known) {
        run(link, "reading the base address (register 0)", [&] {
            return Zorv_KV9TM_LeerDirBase(link.port, link.address(), &link.base, "", link.tcp_port_arg(),
                                          link.ip_arg());
        });
        link.base_known = true;
    }
    return link.base;
}

// ---- Commands ----------------------------------------------------------------------------------

const char* output_mode_name(int mode) {
    switch (mode) {
        case 0:
            return "kWh+";
        case 1:
            return "digital";
        case 2:
            return "alarm";
        default:
            return "unknown";
    }
}

const char* alarm_variable_name(int variable) {
    switch (variable) {
        case 1:
            return "voltage";
        case 2:
            return "current";
        case 3:
            return "active-power";
        default:
            return "none";
    }
}

std::vector<Field> read_values(Link& link) {
    float v[3] = {};
    const int base = base_of(link);
    run(link, "reading the live values", [&] {
        return Zorv_KV9TM_LeerDatosInstantaneos(link.port, link.address(), v, base, "", link.tcp_port_arg(),
                                                link.ip_arg());
    });
    return {{"voltage", v[0]}, {"current", v[1]}, {"active_power", v[2]}};
}

float read_energy_reference(Link& link) {
    float r = 0;
    const int base = base_of(link);
    run(link, "reading the energy reference", [&] {
        return Zorv_KV9TM_LeerRefEnergia(link.port, link.address(), &r, base, "", link.tcp_port_arg(), link.ip_arg());
    });
    return r;
}

std::vector<Field> read_counters(Link& link) {
    const float r = read_energy_reference(link);
    double c[4] = {};
    const int base = base_of(link);
    run(link, "reading the counters", [&] {
        return Zorv_KV9TM_LeerEnergias_Tiempos(link.port, link.address(), c, base, "", link.tcp_port_arg(),
                                               link.ip_arg());
    });
    return {{"energy1", c[0] * r / 1000.0},
            {"energy2", c[1] * r / 1000.0},
            {"time1", static_cast<long long>(c[2])},
            {"time2", static_cast<long long>(c[3])},
            {"energy1_count", static_cast<long long>(c[0])},
            {"energy2_count", static_cast<long long>(c[1])},
            {"energy_reference", r}};
}

std::vector<Field> read_config(Link& link) {
    char serial[11] = {};
    char version[7] = {};
    unsigned short identity = 0;
    float scales[3] = {};
    int reg0 = 0;
    const int base = base_of(link);
    const unsigned char a = link.address();
    const int tp = link.tcp_port_arg();
    const char* ip = link.ip_arg();
    run(link, "reading the serial number",
        [&] { return Zorv_KV9TM_LeerNumSerie(link.port, a, serial, base, "", tp, ip); });
    run(link, "reading the software version",
        [&] { return Zorv_KV9TM_LeerVerSoftware(link.port, a, version, base, "", tp, ip); });
    run(link, "reading the identity",
        [&] { return Zorv_KV9TM_LeerIdentidad(link.port, a, &identity, base, "", tp, ip); });
    run(link, "reading the base address (register 0)",
        [&] { return Zorv_KV9TM_LeerDirBase(link.port, a, &reg0, "", tp, ip); });
    run(link, "reading the scales", [&] { return Zorv_KV9TM_LeerEscalas(link.port, a, scales, base, "", tp, ip); });
    return {{"serial_number", std::string(serial)},
            {"software_version", std::string(version)},
            {"identity", static_cast<long long>(identity)},
            {"base_address", static_cast<long long>(reg0)},
            {"voltage_scale", scales[0]},
            {"current_scale", scales[1]},
            {"energy_reference", scales[2]}};
}

unsigned short read_alarm_config(Link& link) {
    unsigned short c = 0;
    const int base = base_of(link);
    run(link, "reading the alarm configuration", [&] {
        return Zorv_KV9TM_LeerConfAlarma(link.port, link.address(), &c, base, "", link.tcp_port_arg(), link.ip_arg());
    });
    return c;
}

std::vector<Field> read_output(Link& link) {
    unsigned short mode = 0, state = 0;
    float reference = 0;
    const int base = base_of(link);
    const unsigned char a = link.address();
    const int tp = link.tcp_port_arg();
    const char* ip = link.ip_arg();
    run(link, "reading the output mode",
        [&] { return Zorv_KV9TM_LeerConfModoOut(link.port, a, &mode, base, "", tp, ip); });
    run(link, "reading the output state",
        [&] { return Zorv_KV9TM_LeerEstadoOut(link.port, a, &state, base, "", tp, ip); });
    const unsigned short config = read_alarm_config(link);
    run(link, "reading the alarm reference",
        [&] { return Zorv_KV9TM_LeerRefAlarma(link.port, a, &reference, base, "", tp, ip); });
    const int variable = config & 7;
    const int activation = config >> 15;
    return {{"output_mode", static_cast<long long>(mode)},
            {"output_mode_name", std::string(output_mode_name(mode))},
            {"output_state", static_cast<long long>(state & 1)},
            {"alarm_reference", reference},
            {"alarm_variable", static_cast<long long>(variable)},
            {"alarm_variable_name", std::string(alarm_variable_name(variable))},
            {"alarm_activation", static_cast<long long>(activation)},
            {"alarm_activation_name", std::string(activation ? "max" : "min")},
            {"alarm_config", static_cast<long long>(config)}};
}

long long keyword_or_int(std::string_view what, std::string_view text,
                         std::initializer_list<std::pair<std::string_view, int>> words, long long low, long long high) {
    for (const auto& [word, value] : words)
        if (text == word) return value;
    return int_arg(what, text, low, high);
}

std::vector<Field> set_setting(Link& link, std::string_view name, std::string_view text) {
    const unsigned char a = link.address();
    const int tp = link.tcp_port_arg();
    const char* ip = link.ip_arg();
    std::string key(name);
    for (char& ch : key)
        if (ch == '-') ch = '_';
    const std::string what = "writing the " + std::string(name);

    using FloatWriter = int (*)(int, unsigned char, float, int, const char*, int, const char*);
    static constexpr struct {
        std::string_view name;
        FloatWriter write;
    } kFloats[] = {{"voltage-scale", Zorv_KV9TM_EscribirEscalaTension},
                   {"current-scale", Zorv_KV9TM_EscribirEscalaCorriente},
                   {"energy-reference", Zorv_KV9TM_EscribirRefEnergia},
                   {"alarm-reference", Zorv_KV9TM_EscribirRefAlarma}};
    for (const auto& f : kFloats) {
        if (name != f.name) continue;
        const float value = float_arg(name, text);
        const int base = base_of(link);
        run(link, what, [&] { return f.write(link.port, a, value, base, "", tp, ip); });
        return {{key, value}};
    }

    if (name == "alarm-variable" || name == "alarm-activation" || name == "alarm-config") {
        long long word = 0;
        if (name == "alarm-config") {
            word = int_arg(name, text, 0, 0xFFFF);
        } else {
            const bool variable = name == "alarm-variable";
            const long long v =
                variable ? keyword_or_int(name, text, {{"voltage", 1}, {"current", 2}, {"active-power", 3}}, 1, 3)
                         : keyword_or_int(name, text, {{"max", 1}, {"min", 0}}, 0, 1);
            // As the program composes it: bit 15 the activation, bits 0-2 the
            // variable, bits 3-14 zero.
            const unsigned short old = read_alarm_config(link);
            word = variable ? ((old & 0x8000) | v) : ((v << 15) | (old & 7));
        }
        const int base = base_of(link);
        run(link, "writing the alarm configuration",
            [&] { return Zorv_KV9TM_EscribirConfAlarma(link.port, a, static_cast<int>(word), base, "", tp, ip); });
        return {{"alarm_config", word}, {"alarm_variable", word & 7}, {"alarm_activation", word >> 15}};
    }

    using IntWriter = int (*)(int, unsigned char, int, int, const char*, int, const char*);
    struct IntSetting {
        std::string_view name;
        IntWriter write;
        long long value;
    };
    IntSetting setting{};
    if (name == "output-mode") {
        setting = {name, Zorv_KV9TM_EscribirConfModoOut,
                   keyword_or_int(name, text, {{"kwh", 0}, {"kWh+", 0}, {"digital", 1}, {"alarm", 2}}, 0, 2)};
    } else if (name == "output-state") {
        setting = {name, Zorv_KV9TM_EscribirEstadoOut, keyword_or_int(name, text, {{"on", 1}, {"off", 0}}, 0, 1)};
    } else if (name == "identity") {
        setting = {name, Zorv_KV9TM_EscribirIden, int_arg(name, text, 1, 247)};
    } else if (name == "base-address") {
        const int value = static_cast<int>(int_arg(name, text, 0, 0xFFFF));
        run(link, what, [&] { return Zorv_KV9TM_EscribirDirBase(link.port, a, value, "", tp, ip); });
        return {{key, static_cast<long long>(value)}};
    } else {
        fail(kExitUsage, "unknown setting '" + std::string(name) + "'");
    }
    const int base = base_of(link);
    run(link, what, [&] { return setting.write(link.port, a, static_cast<int>(setting.value), base, "", tp, ip); });
    return {{key, setting.value}};
}

// Count for the 32-bit counter register, truncated toward zero; refuses what
// would wrap instead of writing it.
int to_count(std::string_view what, double value) {
    const double t = std::trunc(value);
    if (!std::isfinite(t) || t < -2147483648.0 || t > 2147483647.0)
        fail(kExitRefused, std::string(what) + " gives the count " + format_number(t) +
                               ", which does not fit a signed 32-bit counter; nothing was written");
    return static_cast<int>(t);
}

std::vector<Field> preset_counters(Link& link, const std::vector<std::string>& args) {
    const double e1 = number_arg("E1", args[0]);
    const double e2 = number_arg("E2", args[1]);
    const int t1 = to_count("T1", number_arg("T1", args[2]));
    const int t2 = to_count("T2", number_arg("T2", args[3]));
    const float r = read_energy_reference(link);
    if (!std::isfinite(r) || r == 0.0f)
        fail(kExitRefused, "the energy reference is " + format_number(r) +
                               ": energies cannot be converted to counts; nothing was written");
    const int counts[4] = {to_count("E1", e1 * 1000.0 / r), to_count("E2", e2 * 1000.0 / r), t1, t2};
    const int base = base_of(link);
    run(link, "writing the counters", [&] {
        return Zorv_KV9TM_BorrarContadoresEnergia(link.port, link.address(), counts, base, "", link.tcp_port_arg(),
                                                  link.ip_arg());
    });
    return {{"energy1_count", static_cast<long long>(counts[0])},
            {"energy2_count", static_cast<long long>(counts[1])},
            {"time1", static_cast<long long>(counts[2])},
            {"time2", static_cast<long long>(counts[3])},
            {"energy_reference", r}};
}

volatile sig_atomic_t g_interrupted = 0;
extern "C" void on_interrupt(int) {
    g_interrupted = 1;
}

std::string utc_timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

int watch(Link& link, double interval, long long count, bool json) {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    static constexpr const char* kColumns[] = {"timestamp", "voltage", "current", "active_power",
                                               "energy1",   "energy2", "time1",   "time2"};
    if (!json) {
        std::string header;
        for (const char* c : kColumns)
            header += std::string(header.empty() ? "" : ",") + c;
        std::printf("%s\n", header.c_str());
        std::fflush(stdout);
    }
    int status = kExitOk;
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    for (long long n = 0; (count == 0 || n < count) && !g_interrupted; ++n) {
        if (n > 0) {
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
            while (!g_interrupted && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (g_interrupted) break;
            if (Clock::now() > next + std::chrono::seconds(1))
                next = Clock::now();  // a slow tick does not bunch the next ones
        }
        // A failed tick is reported and the watch goes on, as the panels do;
        // the exit status says that something failed.
        std::vector<Field> row;
        try {
            std::vector<Field> values = read_values(link);
            std::vector<Field> counters = read_counters(link);
            row.push_back({"timestamp", utc_timestamp()});
            row.insert(row.end(), values.begin(), values.end());
            row.insert(row.end(), counters.begin(), counters.begin() + 4);
        } catch (const CliError&) {
            status = kExitTransaction;
            continue;
        }
        if (json) {
            print_fields(row, true);
        } else {
            std::string line;
            for (const Field& f : row)
                line += (line.empty() ? "" : ",") + text_value(f.value);
            std::printf("%s\n", line.c_str());
        }
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) break;  // reader gone
    }
    return status;
}

// ---- Command line ------------------------------------------------------------------------------

struct Command {
    Link link;
    bool json = false;
    double interval = 2.0;
    long long count = 0;
    bool watch_options = false;
    std::vector<std::string> words;
};

Command parse(int argc, char** argv) {
    Command cmd;
    bool port_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(kHelp, stdout);
            throw CliError{kExitOk};
        }
        if (opt == "--json") {
            cmd.json = true;
            continue;
        }
        if (!opt.starts_with("--")) {
            cmd.words.emplace_back(opt);
            continue;
        }
        if (i + 1 >= argc) fail(kExitUsage, "option " + std::string(opt) + " needs a value");
        const std::string_view value = argv[++i];
        if (opt == "--port") {
            cmd.link.port = static_cast<int>(int_arg(opt, value, 1, 100));
            port_given = true;
        } else if (opt == "--device") {
            if (value.empty()) fail(kExitUsage, "--device needs a path");
            cmd.link.device = value;
        } else if (opt == "--baud") {
            cmd.link.baud = static_cast<int>(int_arg(opt, value, 50, 4000000));
        } else if (opt == "--mode") {
            cmd.link.mode = static_cast<int>(int_arg(opt, value, 0, 3));
        } else if (opt == "--ip") {
            if (value.empty() || value.size() > 15) fail(kExitUsage, "--ip needs an address of up to 15 characters");
            cmd.link.ip = value;
        } else if (opt == "--tcp-port") {
            cmd.link.tcp_port = static_cast<int>(int_arg(opt, value, 1, 65535));
        } else if (opt == "--id") {
            cmd.link.id = static_cast<int>(int_arg(opt, value, 1, 255));
        } else if (opt == "--base") {
            if (value == "auto") {
                cmd.link.base_auto = true;
                cmd.link.base_known = false;
            } else {
                cmd.link.base_auto = false;
                cmd.link.base = static_cast<int>(int_arg(opt, value, 0, 65535));
                cmd.link.base_known = true;
            }
        } else if (opt == "--interval") {
            cmd.interval = number_arg(opt, value);
            if (cmd.interval <= 0 || cmd.interval > 86400)
                fail(kExitUsage, "--interval must be above 0 and at most 86400");
            cmd.watch_options = true;
        } else if (opt == "--count") {
            cmd.count = int_arg(opt, value, 0, 1000000000);
            cmd.watch_options = true;
        } else {
            fail(kExitUsage, "unknown option " + std::string(opt));
        }
    }
    if (!port_given && !cmd.link.ip.empty() && !cmd.link.device.empty())
        fail(kExitUsage, "--ip and --device name two links; say which with --port");
    if (!port_given) {
        if (!cmd.link.ip.empty()) {
            cmd.link.port = kZorvPuertoTCP;
        } else if (!cmd.link.device.empty()) {
            cmd.link.port = 1;
        } else {
            fail(kExitUsage, "say where the instrument is: --ip ADDRESS, or --device PATH / --port N");
        }
    }
    if (cmd.link.tcp() && cmd.link.ip.empty()) fail(kExitUsage, "the TCP link needs --ip");
    if (!cmd.link.tcp() && !cmd.link.ip.empty()) fail(kExitUsage, "--ip goes with --port 99 or 100, not a COM port");
    if (cmd.words.empty()) fail(kExitUsage, "no command given");
    return cmd;
}

void check_arity(const Command& cmd, std::size_t args) {
    if (cmd.words.size() != args + 1)
        fail(kExitUsage, "'" + cmd.words[0] + "' takes " + std::to_string(args) + " argument(s)");
    if (cmd.watch_options && cmd.words[0] != "watch") fail(kExitUsage, "--interval and --count belong to 'watch'");
}

int execute(Command& cmd) {
    static constexpr std::string_view kCommands[] = {"values", "counters",        "config", "output",
                                                     "set",    "preset-counters", "watch"};
    const std::string& name = cmd.words[0];
    if (std::find(std::begin(kCommands), std::end(kCommands), std::string_view(name)) == std::end(kCommands))
        fail(kExitUsage, "unknown command '" + name + "'");
    const std::size_t arity = name == "set" ? 2 : (name == "preset-counters" ? 4 : 0);
    check_arity(cmd, arity);
    // Settings are checked before the link opens, so a typo sends nothing.
    if (name == "set") {
        static constexpr std::string_view kSettings[] = {"voltage-scale",   "current-scale",  "energy-reference",
                                                         "alarm-reference", "alarm-variable", "alarm-activation",
                                                         "alarm-config",    "output-mode",    "output-state",
                                                         "identity",        "base-address"};
        if (std::find(std::begin(kSettings), std::end(kSettings), std::string_view(cmd.words[1])) ==
            std::end(kSettings))
            fail(kExitUsage, "unknown setting '" + cmd.words[1] + "'");
    }

    open_link(cmd.link);
    if (name == "watch") return watch(cmd.link, cmd.interval, cmd.count, cmd.json);
    std::vector<Field> fields;
    if (name == "values") fields = read_values(cmd.link);
    if (name == "counters") fields = read_counters(cmd.link);
    if (name == "config") fields = read_config(cmd.link);
    if (name == "output") fields = read_output(cmd.link);
    if (name == "set") fields = set_setting(cmd.link, cmd.words[1], cmd.words[2]);
    if (name == "preset-counters")
        fields = preset_counters(cmd.link, std::vector<std::string>(cmd.words.begin() + 1, cmd.words.end()));
    print_fields(fields, cmd.json);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Command cmd;
    try {
        cmd = parse(argc, argv);
    } catch (const CliError& e) {
        return e.code;
    }
    int status = kExitOk;
    try {
        status = execute(cmd);
    } catch (const CliError& e) {
        status = e.code;
    }
    if (cmd.link.open) Zorv_Cerrar_Puerto(cmd.link.port);
    std::fflush(stdout);
    return status;
}
