// Command line of the modem simulator: its options, their checks and its help.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/sim_args.h"

namespace modem {

// What the modem sends after a dial: result words in order ("CONNECT 9600",
// "BUSY", ...), none at all for a dial that never ends.
struct DialResult {
    std::vector<std::string> words;
};

struct NumberRule {
    std::string number;  // as dialled, without the T or P after the D
    DialResult result;
};

enum class InstrumentKind { None, Pty, Tcp };

struct Config {
    std::string pty_link;
    InstrumentKind instrument = InstrumentKind::None;
    std::string instrument_target;  // the pty's path or HOST:PORT
    double dial_delay = 1.0;        // seconds from the dial command to its result
    std::vector<NumberRule> numbers;
    DialResult default_result{{"CONNECT 9600"}};
    bool silent = false;
    bool echo = false;  // the echo setting that ATZ restores
    std::vector<std::uint8_t> before_result;
    std::size_t flood = 0;  // bytes of junk after before_result
    std::string log;        // "-": standard error
};

// Bounds of the junk sent before a dial result: a slip of the fingers must
// not ask for gigabytes.
constexpr std::size_t kMaxFlood = 1000000;
constexpr std::size_t kMaxBeforeResult = 4096;

extern const char kHelp[];

// Reads the options (without the program name) into config (sim::read_options);
// --pty is needed.
sim::ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error);

// "CONNECT 9600", "BUSY+CONNECT", "none": the words of one dial result.
bool parse_result(std::string_view text, DialResult& out, std::string& error);

// The result for a dialled number: its --number rule, else the default.
const DialResult& result_for(const Config& config, std::string_view number);

}  // namespace modem
