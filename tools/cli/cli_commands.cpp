#include "tools/cli/cli_commands.h"

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

#include "comm/zorv_modbus.h"
#include "rt/rs232.h"
#include "rt/tcp.h"
#include "tools/cli/engine_trace.h"
#include "zorv/kv9tm.h"

namespace cli {

void fail(int code, const std::string& message) {
    std::fprintf(stderr, "kv9tm-cli: %s\n", message.c_str());
    if (code == kExitUsage) std::fprintf(stderr, "Try 'kv9tm-cli --help'.\n");
    throw CliError{code};
}

namespace {

bool modbus_tcp(const LinkOptions& o) {
    return o.tcp_port == 502 || o.port == kZorvPuertoModbusTCP;
}

// Arguments that every driver function takes after the values.
const char* ip_arg(const Link& link) {
    return link.options.tcp() ? link.options.ip.c_str() : "";
}
int tcp_port_arg(const Link& link) {
    return link.options.tcp() ? link.options.tcp_port : 0;
}
unsigned char address(const Link& link) {
    return static_cast<unsigned char>(link.options.id);
}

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

std::string engine_result_text(const EngineTrace& t, const LinkOptions& link) {
    char buf[200];
    switch (t.result) {
        case -1:
            if (!link.tcp()) return "no reply (fewer than 3 bytes came, or the request was not sent in full)";
            // The request went out: the reply broke off before it said what it is.
            if (t.awaited_reply)
                return modbus_tcp(link) ? "short reply: fewer than 3 bytes came after the Modbus TCP header"
                                        : "short reply: fewer than 3 bytes came";
            return "the request could not be sent";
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

std::string request_text(const EngineTrace& t) {
    if (t.request_length < 4) return {};
    const int function = t.request[1];
    const int reg = (t.request[2] << 8) | t.request[3];
    std::string text = "request: function " + std::to_string(function) + " at register " + std::to_string(reg);
    if ((function == 4 || function == 16) && t.request_length >= 6)
        text += ", " + std::to_string((t.request[4] << 8) | t.request[5]) + " registers";
    return text;
}

// Reports a failed driver call: what was being done, why (the engine's code,
// or the driver's reason when the engine took the reply), the request, and
// the link.
[[noreturn]] void transaction_failed(const Link& link, const std::string& what) {
    const EngineTrace& t = engine_trace();
    std::string message = what + " failed";
    if (t.valid && t.result != 1) {
        message += ": " + engine_result_text(t, link.options) + ", engine code " + std::to_string(t.result);
    } else if (t.valid && t.request_length >= 2 && t.request[1] == 4) {
        // The driver's one check of a read: the byte count of the reply.
        message +=
            ": the reply's byte count is not two per register asked for, so it was refused although the engine "
            "took it (engine code 1); a late reply to an earlier request looks like this";
    } else if (t.valid) {
        message += ": the driver refused the reply that the engine took (engine code 1)";
    }
    const std::string request = t.valid ? request_text(t) : std::string();
    if (!request.empty()) message += "; " + request;
    message += "; address " + std::to_string(link.options.id) + " on " + link.describe();
    fail(kExitTransaction, message);
}

template <typename Call>
void run(const Link& link, const std::string& what, Call&& call) {
    engine_trace_reset();
    if (call() != 1) transaction_failed(link, what);
}

int base_of(Link& link) {
    if (!link.base_known) {
        run(link, "reading the base address (register 0)", [&] {
            return Zorv_KV9TM_LeerDirBase(link.options.port, address(link), &link.base, "", tcp_port_arg(link),
                                          ip_arg(link));
        });
        link.base_known = true;
    }
    return link.base;
}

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

float read_energy_reference(Link& link) {
    float r = 0;
    const int base = base_of(link);
    run(link, "reading the energy reference", [&] {
        return Zorv_KV9TM_LeerRefEnergia(link.options.port, address(link), &r, base, "", tcp_port_arg(link),
                                         ip_arg(link));
    });
    return r;
}

unsigned short read_alarm_config(Link& link) {
    unsigned short c = 0;
    const int base = base_of(link);
    run(link, "reading the alarm configuration", [&] {
        return Zorv_KV9TM_LeerConfAlarma(link.options.port, address(link), &c, base, "", tcp_port_arg(link),
                                         ip_arg(link));
    });
    return c;
}

}  // namespace

std::string Link::describe() const {
    if (options.tcp())
        return options.ip + ":" + std::to_string(options.tcp_port) +
               (modbus_tcp(options) ? " (Modbus TCP)" : " (RTU over TCP)");
    char path[256] = {};
    rt::com_device_path(options.port, path, sizeof path);
    return "COM" + std::to_string(options.port) + " (" + path + ")";
}

void open_link(Link& link) {
    const LinkOptions& o = link.options;
    if (o.tcp()) {
        const int r = Zorv_Abrir_Puerto(o.port, o.baud, 8, 0, 1, static_cast<unsigned short>(o.tcp_port), o.ip.c_str());
        if (r < 0)
            fail(kExitLink, "Connection to server failed: " + o.ip + ":" + std::to_string(o.tcp_port) + " (" +
                                GetTCPErrorString(r) + ")");
    } else {
        // Framing modes as the program's connection control maps them.
        static constexpr struct { int parity, stops; } kModes[] = {{0, 1}, {1, 1}, {2, 1}, {0, 2}};
        if (!o.device.empty()) rt::com_set_device(o.port, o.device.c_str());
        const int r = Zorv_Abrir_Puerto(o.port, o.baud, 8, kModes[o.mode].parity, kModes[o.mode].stops, 0, "");
        if (r < 0) fail(kExitLink, "cannot open " + link.describe() + ": " + GetRS232ErrorString(r));
    }
    link.open = true;
}

void close_link(Link& link) {
    if (link.open) Zorv_Cerrar_Puerto(link.options.port);
    link.open = false;
}

std::vector<Field> read_values(Link& link) {
    float v[3] = {};
    const int base = base_of(link);
    run(link, "reading the live values", [&] {
        return Zorv_KV9TM_LeerDatosInstantaneos(link.options.port, address(link), v, base, "", tcp_port_arg(link),
                                                ip_arg(link));
    });
    return {{"voltage", v[0]}, {"current", v[1]}, {"active_power", v[2]}};
}

std::vector<Field> read_counters(Link& link) {
    const float r = read_energy_reference(link);
    double c[4] = {};
    const int base = base_of(link);
    run(link, "reading the counters", [&] {
        return Zorv_KV9TM_LeerEnergias_Tiempos(link.options.port, address(link), c, base, "", tcp_port_arg(link),
                                               ip_arg(link));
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
    const int port = link.options.port;
    const unsigned char a = address(link);
    const int tp = tcp_port_arg(link);
    const char* ip = ip_arg(link);
    run(link, "reading the serial number", [&] { return Zorv_KV9TM_LeerNumSerie(port, a, serial, base, "", tp, ip); });
    run(link, "reading the software version",
        [&] { return Zorv_KV9TM_LeerVerSoftware(port, a, version, base, "", tp, ip); });
    run(link, "reading the identity", [&] { return Zorv_KV9TM_LeerIdentidad(port, a, &identity, base, "", tp, ip); });
    run(link, "reading the base address (register 0)",
        [&] { return Zorv_KV9TM_LeerDirBase(port, a, &reg0, "", tp, ip); });
    run(link, "reading the scales", [&] { return Zorv_KV9TM_LeerEscalas(port, a, scales, base, "", tp, ip); });
    return {{"serial_number", std::string(serial)},
            {"software_version", std::string(version)},
            {"identity", static_cast<long long>(identity)},
            {"base_address", static_cast<long long>(reg0)},
            {"voltage_scale", scales[0]},
            {"current_scale", scales[1]},
            {"energy_reference", scales[2]}};
}

std::vector<Field> read_output(Link& link) {
    unsigned short mode = 0, state = 0;
    float reference = 0;
    const int base = base_of(link);
    const int port = link.options.port;
    const unsigned char a = address(link);
    const int tp = tcp_port_arg(link);
    const char* ip = ip_arg(link);
    run(link, "reading the output mode", [&] { return Zorv_KV9TM_LeerConfModoOut(port, a, &mode, base, "", tp, ip); });
    run(link, "reading the output state", [&] { return Zorv_KV9TM_LeerEstadoOut(port, a, &state, base, "", tp, ip); });
    const unsigned short config = read_alarm_config(link);
    run(link, "reading the alarm reference",
        [&] { return Zorv_KV9TM_LeerRefAlarma(port, a, &reference, base, "", tp, ip); });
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

std::vector<Field> write_setting(Link& link, const Setting& setting) {
    using Kind = Setting::Kind;
    const int port = link.options.port;
    const unsigned char a = address(link);
    const int tp = tcp_port_arg(link);
    const char* ip = ip_arg(link);
    std::string key = setting.name;
    for (char& ch : key)
        if (ch == '-') ch = '_';
    const std::string what = "writing the " + setting.name;

    if (setting.is_float()) {
        using FloatWriter = int (*)(int, unsigned char, float, int, const char*, int, const char*);
        FloatWriter write = setting.kind == Kind::VoltageScale      ? Zorv_KV9TM_EscribirEscalaTension
                            : setting.kind == Kind::CurrentScale    ? Zorv_KV9TM_EscribirEscalaCorriente
                            : setting.kind == Kind::EnergyReference ? Zorv_KV9TM_EscribirRefEnergia
                                                                    : Zorv_KV9TM_EscribirRefAlarma;
        const int base = base_of(link);
        run(link, what, [&] { return write(port, a, setting.real, base, "", tp, ip); });
        return {{key, setting.real}};
    }

    if (setting.kind == Kind::AlarmVariable || setting.kind == Kind::AlarmActivation ||
        setting.kind == Kind::AlarmConfig) {
        long long word = setting.integer;
        if (setting.kind != Kind::AlarmConfig) {
            // As the program composes it: bit 15 the activation, bits 0-2 the
            // variable, bits 3-14 zero.
            const unsigned short old = read_alarm_config(link);
            word = setting.kind == Kind::AlarmVariable ? ((old & 0x8000) | setting.integer)
                                                       : ((setting.integer << 15) | (old & 7));
        }
        const int base = base_of(link);
        run(link, "writing the alarm configuration",
            [&] { return Zorv_KV9TM_EscribirConfAlarma(port, a, static_cast<int>(word), base, "", tp, ip); });
        return {{"alarm_config", word}, {"alarm_variable", word & 7}, {"alarm_activation", word >> 15}};
    }

    const int value = static_cast<int>(setting.integer);
    if (setting.kind == Kind::BaseAddress) {
        run(link, what, [&] { return Zorv_KV9TM_EscribirDirBase(port, a, value, "", tp, ip); });
        return {{key, setting.integer}};
    }
    using IntWriter = int (*)(int, unsigned char, int, int, const char*, int, const char*);
    IntWriter write = setting.kind == Kind::OutputMode    ? Zorv_KV9TM_EscribirConfModoOut
                      : setting.kind == Kind::OutputState ? Zorv_KV9TM_EscribirEstadoOut
                                                          : Zorv_KV9TM_EscribirIden;
    const int base = base_of(link);
    run(link, what, [&] { return write(port, a, value, base, "", tp, ip); });
    return {{key, setting.integer}};
}

std::vector<Field> preset_counters(Link& link, const Preset& preset) {
    const float r = read_energy_reference(link);
    if (!std::isfinite(r) || r == 0.0f)
        fail(kExitRefused, "the energy reference is " + format_number(r) +
                               ": energies cannot be converted to counts; nothing was written");
    int counts[4] = {0, 0, preset.time1, preset.time2};
    const double energies[2] = {preset.energy1 * 1000.0 / r, preset.energy2 * 1000.0 / r};
    for (int i = 0; i < 2; ++i)
        if (!to_count(energies[i], counts[i]))
            fail(kExitRefused, std::string(i == 0 ? "E1" : "E2") + " gives the count " +
                                   format_number(std::trunc(energies[i])) +
                                   ", which does not fit a signed 32-bit counter; nothing was written");
    const int base = base_of(link);
    run(link, "writing the counters", [&] {
        return Zorv_KV9TM_BorrarContadoresEnergia(link.options.port, address(link), counts, base, "",
                                                  tcp_port_arg(link), ip_arg(link));
    });
    return {{"energy1_count", static_cast<long long>(counts[0])},
            {"energy2_count", static_cast<long long>(counts[1])},
            {"time1", static_cast<long long>(counts[2])},
            {"time2", static_cast<long long>(counts[3])},
            {"energy_reference", r}};
}

namespace {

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

}  // namespace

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
            std::fputs(render_fields(row, true).c_str(), stdout);
        } else {
            std::string line;
            for (const Field& f : row) {
                // Appended piece by piece: `"," + text` is a false -Werror=restrict at -O3 (GCC 12).
                if (!line.empty()) line += ',';
                line += text_value(f.value);
            }
            std::printf("%s\n", line.c_str());
        }
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) break;  // reader gone
    }
    return status;
}

}  // namespace cli
