// The command line of kv9tm-cli: link options, the command and its values,
// all checked before any link opens, so that a typo sends nothing.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comm/zorv_modbus.h"

namespace cli {

enum ExitCode {
    kExitOk = 0,
    kExitTransaction = 1,  // a transaction with the instrument failed
    kExitUsage = 2,        // bad option, command or value
    kExitLink = 3,         // the port or the TCP connection could not be opened
    kExitRefused = 4,      // a value cannot be written as asked
};

extern const char kHelp[];

// Bounds of the options, as the help gives them.
constexpr int kMinId = 1, kMaxId = 255;
constexpr double kMaxPauseMs = 10000;

struct LinkOptions {
    int port = -1;  // COM 1..98, or kZorvPuertoTCP / kZorvPuertoModbusTCP
    std::string device;
    int baud = 9600;
    int mode = 0;
    std::string ip;
    int tcp_port = 502;
    int id = 1;
    bool base_auto = true;  // read register 0 first
    int base = 0;           // when not auto

    bool tcp() const { return zorv_es_tcp(port); }
};

enum class Command { Values, Counters, Config, Output, Set, PresetCounters, Watch };

// The setting of a `set`, its value checked.
struct Setting {
    enum class Kind {
        VoltageScale,
        CurrentScale,
        EnergyReference,
        AlarmReference,
        AlarmVariable,    // integer: 1..3
        AlarmActivation,  // integer: 0 min, 1 max
        AlarmConfig,      // integer: the raw word
        OutputMode,       // integer: 0..2
        OutputState,      // integer: 0..1
        Identity,         // integer: 1..247
        BaseAddress,      // integer: 0..65535
    };
    Kind kind = Kind::VoltageScale;
    std::string name;  // as given: "voltage-scale"
    float real = 0;    // the four float settings
    long long integer = 0;

    bool is_float() const { return kind <= Kind::AlarmReference; }
};

// The values of `preset-counters`: energies as given (they are converted with
// the instrument's energy reference), times as counts.
struct Preset {
    double energy1 = 0, energy2 = 0;
    int time1 = 0, time2 = 0;
};

struct Invocation {
    bool help = false;  // --help: print kHelp, do nothing else
    LinkOptions link;
    bool json = false;
    std::optional<double> pause_ms;  // --pause: the engine's pause after each transaction
    Command command = Command::Values;
    Setting setting;        // set
    Preset preset;          // preset-counters
    double interval = 2.0;  // watch
    long long count = 0;    // watch: 0 until interrupted
};

// Reads the arguments (without the program name) into inv. Returns kExitOk,
// or kExitUsage (bad option, command or value) or kExitRefused (a time that
// does not fit a counter) with the reason in error. Touches no link.
int parse_command_line(std::span<const std::string_view> args, Invocation& inv, std::string& error);

// Truncated toward zero into a signed 32-bit count; false when it does not
// fit or is not a number.
bool to_count(double value, int& count);

}  // namespace cli
