// Command line and configuration file of the CZ2000 simulator.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tools/cz2000_sim/cz2000_unit.h"
#include "tools/sim/sim_args.h"

namespace cz2000sim {

struct Config {
    std::string pty_link;
    std::string log;  // "-": standard error
    UnitConfig unit;
};

extern const char kHelp[];

// Reads the options (without the program name, sim::read_options); a
// --config file is read where it stands, so later options add to it.
sim::ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error);

// One line of a configuration file ("record 0 12345678 4711", ...); blank
// lines and lines starting with '#' are fine.
bool parse_config_line(std::string_view line, UnitConfig& unit, std::string& error);

// Bounds, so that a slip of the fingers does not ask for megabytes.
constexpr std::size_t kMaxRecordsPerBlock = 1000;
constexpr std::size_t kMaxJunk = 4096;
constexpr std::size_t kMaxLoginPadding = 4096;

}  // namespace cz2000sim
