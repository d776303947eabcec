/*
 * Implements the simulators' shared command-line reader. read_options walks the words against a
 * table of Option, handing each value to that option's take callback. finish_options turns the
 * outcome into an exit status or nothing. The factory functions build Options whose lambdas
 * capture the caller's variable by reference, so that variable must outlive every use of the
 * table.
 */
#include "tools/sim/sim_args.h"

#include <algorithm>
#include <cstdio>

#include "tools/sim/sim_frame.h"
#include "tools/sim/sim_process.h"
// The macros only: the simulators link nothing of the library.
#include "zorv/version.h"

namespace sim {

ParseOutcome read_options(std::span<const std::string_view> args, std::span<const Option> table, std::string& error) {
    // i also steps over an option's value inside the loop, so values are never looked up as
    // options.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        // Help and version win only if read before a bad word: "--help --bad" gives Help, "--bad
        // --help" gives Error.
        if (word == "--help" || word == "-h") return ParseOutcome::Help;
        if (word == "--version") return ParseOutcome::Version;
        // find_if takes the first entry whose name matches, so a duplicated name in a table
        // reaches only its first entry.
        const auto option = std::find_if(table.begin(), table.end(), [&](const Option& o) { return o.name == word; });
        if (option == table.end()) {
            error = "unknown option " + std::string(word);
            return ParseOutcome::Error;
        }
        // A switch gets an empty value.
        std::string_view value;
        if (option->takes_value) {
            if (i + 1 >= args.size()) {
                error = "option " + std::string(word) + " needs a value";
                return ParseOutcome::Error;
            }
            // The next word is taken even if it looks like an option: "--log --tcp" stores
            // "--tcp".
            value = args[++i];
        }
        std::string reason;
        // A repeated option calls take again, so with these factories the last accepted value
        // wins.
        if (!option->take(value, reason)) {
            error = std::string(word) + ": " + reason;
            return ParseOutcome::Error;
        }
    }
    return ParseOutcome::Run;
}

std::optional<int> finish_options(ParseOutcome outcome, const char* program, const char* help,
                                  const std::string& error) {
    switch (outcome) {
        case ParseOutcome::Run:
            return std::nullopt;
        case ParseOutcome::Help:
            std::fputs(help, stdout);
            return 0;
        case ParseOutcome::Version:
            std::printf("%s %s\n", program, ZORV_VERSION_STRING);
            return 0;
        case ParseOutcome::Error:
            break;
    }
    // Error falls out of the switch to the usage message with the reader's text.
    return usage_error(program, error);
}

std::string out_of_bounds(const std::string& low, const std::string& high, std::string_view unit,
                          std::string_view text) {
    // For example, low "1", high "65535", no unit, text "0" gives "must be 1 to 65535, not '0'".
    std::string message = "must be " + low + " to " + high;
    if (!unit.empty()) message.append(" ").append(unit);
    return message.append(", not '").append(text).append("'");
}

Option flag_option(std::string_view name, bool& out) {
    // The assignment's value is true, so a switch never fails.
    return {name, false, [&out](std::string_view, std::string&) { return out = true; }};
}

Option text_option(std::string_view name, std::string& out, bool may_be_empty) {
    return {name, true, [&out, may_be_empty](std::string_view value, std::string& error) {
                // The comma expression sets the reason, then returns false.
                if (value.empty() && !may_be_empty) return error = "needs a value", false;
                out = value;
                return true;
            }};
}

Option hex_option(std::string_view name, std::vector<std::uint8_t>& out, std::size_t max_bytes, bool blanks) {
    return {name, true, [&out, max_bytes, blanks](std::string_view value, std::string& error) {
                return parse_hex(value, out, max_bytes, blanks, error);
            }};
}

}  // namespace sim
