// What the command-line tool prints: fields as "key: value" lines or as one
// JSON object, numbers in the shortest form that reads back the same.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tool {

using Value = std::variant<double, float, long long, std::string>;

struct Field {
    std::string key;
    Value value;
};

// Shortest text that reads back as the same value; "nan", "inf", "-inf".
std::string format_number(double v);
std::string format_number(float v);

// A JSON string; every byte outside printable ASCII is escaped on its own
// (instrument texts are bytes, not necessarily UTF-8).
std::string json_string(std::string_view s);

// A value as JSON (a number that is not finite becomes null) or as text.
std::string json_value(const Value& v);
std::string text_value(const Value& v);

// One JSON object on one line, or one "key: value" line per field; each line
// ends in a newline.
std::string render_fields(const std::vector<Field>& fields, bool json);

}  // namespace tool
