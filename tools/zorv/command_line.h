// Reading zorv's arguments into the link options, the command's words and
// the switches left for the subcommand, and the help built from the engines'
// subcommand tables.
#pragma once

#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/zorv/command.h"

namespace zorv_tool {

struct CommandLine {
    Options options;
    bool help = false;
    bool relay = false;                   // --relay was given (and well formed)
    std::vector<std::string_view> words;  // engine, subcommand, its arguments
    std::vector<std::string_view> flags;  // "--..." that are no link option: the subcommand's
    // For each flag, how many words came before it: a switch that takes a
    // value (listed as "--name=" by its subcommand) takes the word that
    // followed it, and becomes "--name=VALUE" in flags.
    std::vector<std::size_t> flag_positions;
    std::deque<std::string> joined;  // storage of the "--name=VALUE" flags
};

// Reads and checks the link options anywhere on the line; "--" ends the
// options. Returns kExitOk, or kExitUsage with the reason in error. Touches
// no port and no file.
int parse_command_line(std::span<const std::string_view> args, CommandLine& line, std::string& error);

// Finds the engine and subcommand that words name, joins the switches that
// take a value with their words, and checks the count of the arguments and
// the switches given. Returns kExitOk or kExitUsage.
int find_subcommand(std::span<const Engine* const> engines, CommandLine& line, const Subcommand*& found,
                    std::string& error);

std::string general_help(std::span<const Engine* const> engines);
std::string engine_help(const Engine& engine);

}  // namespace zorv_tool
