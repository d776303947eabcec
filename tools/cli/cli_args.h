// The KV9TM's commands on the command line (kv9tm-cli COMMAND, zorv kv9tm
// COMMAND): their words and switches read into an Invocation and checked
// before any link opens, so that a typo sends nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tools/common/front.h"

namespace cli {

// The shared exit codes, as plain ints (so that cli::fail is not ambiguous
// with tool::fail).
constexpr int kExitOk = tool::kExitOk;
constexpr int kExitTransaction = tool::kExitFailed;
constexpr int kExitUsage = tool::kExitUsage;
constexpr int kExitLink = tool::kExitLink;
constexpr int kExitRefused = tool::kExitRefused;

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
    bool help = false;     // --help: print the help, do nothing else
    bool version = false;  // --version
    tool::LinkOptions link;
    bool json = false;
    Command command = Command::Values;
    Setting setting;        // set
    Preset preset;          // preset-counters
    double interval = 2.0;  // watch
    long long count = 0;    // watch: 0 until interrupted
};

// The KV9TM's subcommands (values, counters, config, output, set,
// preset-counters, watch).
const tool::Engine& kv9tm_engine();

// Reads one subcommand's call into inv. Returns kExitOk, or kExitUsage (bad
// value, or no route to the instrument) or kExitRefused (a time that does
// not fit a counter) with the reason in error. Touches no link.
int parse_invocation(Command command, const tool::Call& call, Invocation& inv, std::string& error);

// kv9tm-cli's whole command line (without the program name) into inv, as
// kv9tm-cli reads it: the shared front, the command's table, its values.
int parse_command_line(std::span<const std::string_view> args, Invocation& inv, std::string& error);

// kv9tm-cli --help.
std::string help_text();

// Truncated toward zero into a signed 32-bit count; false when it does not
// fit or is not a number.
bool to_count(double value, int& count);

}  // namespace cli
