// The simulators' command line: one reader over a table of options, so that
// every simulator takes, refuses and explains its words the same way. Each
// simulator keeps only its table (and the checks that span options).
#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sim {

enum class ParseOutcome { Run, Help, Version, Error };

// One option: its name ("--tcp"), whether a value follows it, and what takes
// the value ("" for a switch). take returns false with the reason in error;
// the reader puts "NAME: " before it.
struct Option {
    std::string_view name;
    bool takes_value = false;
    std::function<bool(std::string_view value, std::string& error)> take;
};

// Reads args (without the program's name) left to right through table:
// "--help" or "-h" asks for the help and "--version" for the version as soon
// as they are read; any other word must be an option of the table ("unknown
// option WORD"), and one that takes a value must have one ("option NAME
// needs a value"): the next word, whatever it looks like. Error leaves the
// message in error.
ParseOutcome read_options(std::span<const std::string_view> args, std::span<const Option> table, std::string& error);

// What main does with the outcome: the help or "PROGRAM VERSION" on standard
// output (exit status 0), or the usage error on standard error (exit status
// 2); nothing for Run.
std::optional<int> finish_options(ParseOutcome outcome, const char* program, const char* help,
                                  const std::string& error);

// The whole command line of a simulator's main: parse (args, config, error)
// reads the words after the program's name, then finish_options answers.
// Nothing means run with config.
template <typename Config, typename Parse>
std::optional<int> read_command_line(int argc, char** argv, const char* program, const char* help, Parse parse,
                                     Config& config) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string error;
    const ParseOutcome outcome = parse(args, config, error);
    return finish_options(outcome, program, help, error);
}

// The bounded number reader: a whole word in T's decimal form (floating
// point for a floating T), from low to high. Written so that a NaN is out of
// range too.
template <typename T>
bool parse_number(std::string_view text, T low, T high, T& out) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= low && value <= high)) return false;
    out = value;
    return true;
}

// A number as the messages write it: decimal, never in exponent form.
template <typename T>
std::string number_text(T value) {
    char buf[64];
    std::to_chars_result r{};
    if constexpr (std::is_floating_point_v<T>) {
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    } else {
        r = std::to_chars(buf, buf + sizeof buf, value);
    }
    return std::string(buf, r.ptr);
}

// "must be LOW to HIGH[ UNIT], not 'TEXT'": the one message of a number out
// of its bounds.
std::string out_of_bounds(const std::string& low, const std::string& high, std::string_view unit,
                          std::string_view text);

// Options of the usual kinds, for the tables.
Option flag_option(std::string_view name, bool& out);
// A word kept as it stands; may_be_empty false refuses "" ("needs a value").
Option text_option(std::string_view name, std::string& out, bool may_be_empty = true);
// Hex digits, two a byte, at most max_bytes (parse_hex of sim_frame.h).
Option hex_option(std::string_view name, std::vector<std::uint8_t>& out, std::size_t max_bytes, bool blanks);

template <typename T>
Option number_option(std::string_view name, T low, T high, T& out, std::string_view unit = {}) {
    return {name, true, [low, high, &out, unit](std::string_view value, std::string& error) {
                if (parse_number(value, low, high, out)) return true;
                error = out_of_bounds(number_text(low), number_text(high), unit, value);
                return false;
            }};
}

}  // namespace sim
