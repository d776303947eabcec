/*
 * Runs the KV9TM commands against the instrument through the Zorv_KV9TM driver functions and
 * declares the subcommand table that the parsers use. Each table entry's run_command parses its
 * call into an Invocation, then execute opens the link, runs one reader or writer, prints its
 * fields and closes the link. Every driver call goes through run. A failure is reported by fail,
 * which throws CliError; execute catches it, and watch catches it for each tick. A Link caches the
 * base address from register 0 the first time base_of needs it, so later calls in the same command
 * reuse it.
 */
#include "tools/cli/cli_commands.h"

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

#include "tools/common/link.h"
#include "zorv/kv9tm.h"

namespace cli {

// Reports the message through tool::fail, then throws so that no later driver call runs; the
// status travels in CliError to execute or to the watch loop.
void fail(int code, const std::string& message) {
    tool::fail(code, message);
    throw CliError{code};
}

namespace {

// Arguments that every driver function takes after the values.
const char* ip_arg(const Link& link) {
    // For a serial link, the driver gets an empty address and TCP port 0.
    return link.options.tcp() ? link.options.ip.c_str() : "";
}
int tcp_port_arg(const Link& link) {
    return link.options.tcp() ? link.options.tcp_port : 0;
}
unsigned char address(const Link& link) {
    // Only the low 8 bits of the id are passed to the driver.
    return static_cast<unsigned char>(link.options.id);
}

// Runs one driver call; a failure is reported with what was being done,
// the engine's result, the request and the link.
template <typename Call>
void run(const Link& link, const std::string& what, Call&& call) {
    // The transaction is started before each call; only a return value of exactly 1 counts as
    // success.
    tool::begin_transaction();
    if (call() != 1) fail(kExitTransaction, tool::transaction_failure(link.options, what));
}

// Register 0 is read once per Link. If that read fails, fail throws before base_known is set, so a
// later call (such as the next watch tick) tries again.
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

// Any value outside 0..2 is named "unknown" rather than refused, so a reading is always printed.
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

// Takes the base address first, which may cost one extra read on the first call.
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
    return tool::describe_link(options);
}

void open_link(Link& link) {
    if (const int r = tool::open_link(link.options); r != kExitOk) throw CliError{r};
    link.open = true;
}

void close_link(Link& link) {
    if (link.open) tool::close_link(link.options);
    link.open = false;
}

std::vector<tool::Field> read_values(Link& link) {
    float v[3] = {};
    const int base = base_of(link);
    run(link, "reading the live values", [&] {
        return Zorv_KV9TM_LeerDatosInstantaneos(link.options.port, address(link), v, base, "", tcp_port_arg(link),
                                                ip_arg(link));
    });
    // The driver fills v as voltage, current and active power, in that order.
    return {{"voltage", v[0]}, {"current", v[1]}, {"active_power", v[2]}};
}

std::vector<tool::Field> read_counters(Link& link) {
    // The reference is read before the counters so the energies can be scaled in the same call.
    const float r = read_energy_reference(link);
    double c[4] = {};
    const int base = base_of(link);
    run(link, "reading the counters", [&] {
        return Zorv_KV9TM_LeerEnergias_Tiempos(link.options.port, address(link), c, base, "", tcp_port_arg(link),
                                               ip_arg(link));
    });
    // Energy = count × reference / 1000: a count of 15000 with reference 0.1 gives 1.5. The raw
    // counts are also returned so the scaling can be checked.
    return {{"energy1", c[0] * r / 1000.0},
            {"energy2", c[1] * r / 1000.0},
            {"time1", static_cast<long long>(c[2])},
            {"time2", static_cast<long long>(c[3])},
            {"energy1_count", static_cast<long long>(c[0])},
            {"energy2_count", static_cast<long long>(c[1])},
            {"energy_reference", r}};
}

std::vector<tool::Field> read_config(Link& link) {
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
    // Register 0 is read again here, rather than taken from the cache, so base_address reports the
    // value the instrument holds now.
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

std::vector<tool::Field> read_output(Link& link) {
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
    // Variable in bits 0-2, activation in bit 15. For example, 0x8002 decodes to variable 2
    // ("current") and activation 1 ("max").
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

std::vector<tool::Field> write_setting(Link& link, const Setting& setting) {
    using Kind = Setting::Kind;
    const int port = link.options.port;
    const unsigned char a = address(link);
    const int tp = tcp_port_arg(link);
    const char* ip = ip_arg(link);
    // Dashes become underscores so the returned key matches the names the readers use, e.g.
    // "alarm-reference" becomes "alarm_reference".
    std::string key = setting.name;
    for (char& ch : key)
        if (ch == '-') ch = '_';
    const std::string what = "writing the " + setting.name;

    if (setting.is_float()) {
        using FloatWriter = int (*)(int, unsigned char, float, int, const char*, int, const char*);
        // The four float kinds share one driver signature; anything not matched earlier is
        // AlarmReference.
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
        // A raw alarm-config is written as given. Variable and activation are merged into the
        // current word instead.
        if (setting.kind != Kind::AlarmConfig) {
            // As the program composes it: bit 15 the activation, bits 0-2 the
            // variable, bits 3-14 zero.
            const unsigned short old = read_alarm_config(link);
            // If old is 0x8002, setting the variable to 1 gives 0x8001, and setting the activation
            // to 0 gives 0x0002. Bits 3-14 always end up 0.
            word = setting.kind == Kind::AlarmVariable ? ((old & 0x8000) | setting.integer)
                                                       : ((setting.integer << 15) | (old & 7));
        }
        const int base = base_of(link);
        run(link, "writing the alarm configuration",
            [&] { return Zorv_KV9TM_EscribirConfAlarma(port, a, static_cast<int>(word), base, "", tp, ip); });
        // Returns the word and its two decoded parts, so the output shows the whole configuration
        // that was written.
        return {{"alarm_config", word}, {"alarm_variable", word & 7}, {"alarm_activation", word >> 15}};
    }

    const int value = static_cast<int>(setting.integer);
    // The base-address writer takes no base argument, so the cached base is neither needed nor
    // read.
    if (setting.kind == Kind::BaseAddress) {
        run(link, what, [&] { return Zorv_KV9TM_EscribirDirBase(port, a, value, "", tp, ip); });
        return {{key, setting.integer}};
    }
    using IntWriter = int (*)(int, unsigned char, int, int, const char*, int, const char*);
    // The only kinds left here are OutputMode, OutputState and Identity, which share one
    // signature.
    IntWriter write = setting.kind == Kind::OutputMode    ? Zorv_KV9TM_EscribirConfModoOut
                      : setting.kind == Kind::OutputState ? Zorv_KV9TM_EscribirEstadoOut
                                                          : Zorv_KV9TM_EscribirIden;
    const int base = base_of(link);
    run(link, what, [&] { return write(port, a, value, base, "", tp, ip); });
    return {{key, setting.integer}};
}

// Every conversion is checked before the single write, so a refusal leaves the instrument
// unchanged. Count = E × 1000 / reference: E = 1.5 with reference 0.1 gives 15000.
std::vector<tool::Field> preset_counters(Link& link, const Preset& preset) {
    const float r = read_energy_reference(link);
    // A zero or non-finite reference would make the division meaningless, so the write is refused
    // with kExitRefused.
    if (!std::isfinite(r) || r == 0.0f)
        fail(kExitRefused, "the energy reference is " + tool::format_number(r) +
                               ": energies cannot be converted to counts; nothing was written");
    // The layout is energy 1, energy 2, time 1, time 2. The times were already checked when the
    // arguments were parsed; the energies are filled just below.
    int counts[4] = {0, 0, preset.time1, preset.time2};
    const double energies[2] = {preset.energy1 * 1000.0 / r, preset.energy2 * 1000.0 / r};
    for (int i = 0; i < 2; ++i)
        if (!to_count(energies[i], counts[i]))
            fail(kExitRefused, std::string(i == 0 ? "E1" : "E2") + " gives the count " +
                                   tool::format_number(std::trunc(energies[i])) +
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

// Set only by the signal handler and polled by the watch loop; it is never cleared, so one
// interrupt ends the watch for good.
volatile sig_atomic_t g_interrupted = 0;
extern "C" void on_interrupt(int) {
    g_interrupted = 1;
}

std::string utc_timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    // Milliseconds since the epoch modulo 1000 give the fraction that time_t drops. The result has
    // the form YYYY-MM-DDThh:mm:ss.mmmZ in UTC.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

}  // namespace

// SIGINT and SIGTERM only raise the flag, so the current tick finishes and the link is still
// closed by execute. SIGPIPE is ignored, so a closed reader shows up as a write error instead of
// ending the process.
int watch(Link& link, double interval, long long count, bool json) {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    static constexpr const char* kColumns[] = {"timestamp", "voltage", "current", "active_power",
                                               "energy1",   "energy2", "time1",   "time2"};
    // Only CSV output gets a header; in JSON mode each row carries its own keys.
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
    // With count 0 the loop runs until interrupted; otherwise it makes exactly count attempts,
    // failed ticks included.
    for (long long n = 0; (count == 0 || n < count) && !g_interrupted; ++n) {
        if (n > 0) {
            // The schedule advances from the previous deadline, not from now, so drift does not
            // build up: with interval 1, ticks fall at t0, t0+1, t0+2. Sleeping in 20 ms steps
            // lets an interrupt end the wait within about 20 ms.
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
            while (!g_interrupted && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (g_interrupted) break;
            // If the schedule is more than a second behind, it restarts from now rather than
            // firing the missed ticks back to back.
            if (Clock::now() > next + std::chrono::seconds(1))
                next = Clock::now();  // a slow tick does not bunch the next ones
        }
        // A failed tick is reported and the watch goes on, as the panels do;
        // the exit status says that something failed.
        std::vector<tool::Field> row;
        try {
            std::vector<tool::Field> values = read_values(link);
            std::vector<tool::Field> counters = read_counters(link);
            row.push_back({"timestamp", utc_timestamp()});
            row.insert(row.end(), values.begin(), values.end());
            // The first four counter fields are energy1, energy2, time1 and time2, matching
            // kColumns after the timestamp and the three live values.
            row.insert(row.end(), counters.begin(), counters.begin() + 4);
        } catch (const CliError&) {
            // The failed tick prints no row, its error already reported by fail. The loop keeps
            // going, and the final status still records the failure.
            status = kExitTransaction;
            continue;
        }
        if (json) {
            std::fputs(tool::render_fields(row, true).c_str(), stdout);
        } else {
            std::string line;
            for (const tool::Field& f : row) {
                // Appended piece by piece: `"," + text` is a false -Werror=restrict at -O3 (GCC 12).
                if (!line.empty()) line += ',';
                line += tool::text_value(f.value);
            }
            std::printf("%s\n", line.c_str());
        }
        // Also ends the watch when stdout can no longer be written, for example when a pipe's
        // reader has exited.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) break;  // reader gone
    }
    return status;
}

namespace {

// Opens the link, runs the command, closes the link.
int execute(const Invocation& inv) {
    // close_link runs after the try block, so the link is closed whether or not the command
    // failed, and only if it was opened.
    Link link(inv.link);
    int status = kExitOk;
    try {
        open_link(link);
        std::vector<tool::Field> fields;
        switch (inv.command) {
            case Command::Values:
                fields = read_values(link);
                break;
            case Command::Counters:
                fields = read_counters(link);
                break;
            case Command::Config:
                fields = read_config(link);
                break;
            case Command::Output:
                fields = read_output(link);
                break;
            case Command::Set:
                fields = write_setting(link, inv.setting);
                break;
            case Command::PresetCounters:
                fields = preset_counters(link, inv.preset);
                break;
            case Command::Watch:
                status = watch(link, inv.interval, inv.count, inv.json);
                break;
        }
        // Watch prints its own rows as it goes, so only the single-shot commands print here.
        if (inv.command != Command::Watch) std::fputs(tool::render_fields(fields, inv.json).c_str(), stdout);
    } catch (const CliError& e) {
        status = e.code;
    }
    close_link(link);
    return status;
}

// One instantiation per Command, so each table entry holds a plain function pointer. A parse error
// is reported before execute is reached, so no link is opened.
template <Command command>
int run_command(const tool::Call& call) {
    Invocation inv;
    std::string error;
    if (const int r = parse_invocation(command, call, inv, error); r != kExitOk) return tool::fail(r, error);
    return execute(inv);
}

// The switches that only the watch subcommand accepts, each taking a value after '='.
constexpr std::string_view kWatchFlags[] = {"--interval=", "--count="};

// The numbers in each entry are 0 and 0 for the commands without arguments, 2 and 2 for set and 4
// and 4 for preset-counters, matching the words that parse reads from call.args.
constexpr tool::Subcommand kSubcommands[] = {
    {"values",
     "",
     "voltage, current, active power",
     "kv9tm-cli --ip 192.168.1.20 values",
     {},
     0,
     0,
     run_command<Command::Values>},
    {"counters",
     "",
     "energies (count x energy reference / 1000), times, raw counts",
     "kv9tm-cli --ip 127.0.0.1 --tcp-port 1503 --json counters",
     {},
     0,
     0,
     run_command<Command::Counters>},
    {"config",
     "",
     "serial number, software version, identity, base address, scales and\n"
     "energy reference",
     "kv9tm-cli --device /dev/ttyUSB0 --baud 19200 --mode 2 --id 5 config",
     {},
     0,
     0,
     run_command<Command::Config>},
    {"output",
     "",
     "output mode and state, alarm reference, variable, activation",
     "kv9tm-cli --ip 127.0.0.1 output",
     {},
     0,
     0,
     run_command<Command::Output>},
    {"set",
     "NAME VALUE",
     "write one setting:\n"
     "voltage-scale F | current-scale F | energy-reference F | alarm-reference F\n"
     "alarm-variable voltage|current|active-power|1..3\n"
     "alarm-activation max|min|1|0    (keeps the variable; bits 3-14 become 0)\n"
     "alarm-config N                  (raw 16-bit word, e.g. 0x8001)\n"
     "output-mode kwh|digital|alarm|0..2\n"
     "output-state on|off|1|0         (the instrument uses it in digital mode)\n"
     "identity 1..247                 (the instrument answers the next request\n"
     "                                 at the new address)\n"
     "base-address 0..65535           (the map moves after the reply)",
     "kv9tm-cli --ip 127.0.0.1 set alarm-variable current",
     {},
     2,
     2,
     run_command<Command::Set>},
    {"preset-counters",
     "E1 E2 T1 T2",
     "write the four counters: energies are converted with\n"
     "count = E x 1000 / energy reference, truncated toward zero;\n"
     "times are written as counted",
     "kv9tm-cli --ip 127.0.0.1 preset-counters 0 0 0 0",
     {},
     4,
     4,
     run_command<Command::PresetCounters>},
    {"watch", "[--interval S] [--count N]",
     "CSV lines (a header, then timestamp, voltage, current, active_power,\n"
     "energy1, energy2, time1, time2) every S seconds (default 2), N times\n"
     "(default: until Ctrl-C); --json: one object per line",
     "kv9tm-cli --ip 127.0.0.1 --pause 20 watch --interval 1 --count 10", kWatchFlags, 0, 0,
     run_command<Command::Watch>},
};

// The single table that both kv9tm-cli and "zorv kv9tm" use, through kv9tm_engine.
constexpr tool::Engine kEngine{
    "kv9tm",
    "The KV9TM meter (the desktop program's instrument), through its driver. A\n"
    "route must be named (--ip, --device or --port); --base N skips reading the\n"
    "base address first. kv9tm-cli runs the same commands without the word kv9tm.",
    kSubcommands,
    false,  // no relay
};

}  // namespace

const tool::Engine& kv9tm_engine() {
    return kEngine;
}

}  // namespace cli
