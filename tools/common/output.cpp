/*
 * Formats values for output: numbers in the shortest text that reads back as the same value,
 * strings as JSON strings with byte-level escapes. json_value and text_value dispatch on the Value
 * variant's alternatives. render_fields builds either one JSON object line or "key: value" lines
 * from them.
 */
#include "tools/common/output.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tool {

std::string format_number(double v) {
    // Non-finite values are spelled out explicitly before to_chars, so the sign of a NaN never
    // shows.
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string format_number(float v) {
    // A non-finite float goes through the double overload so that both types share the same
    // spellings.
    if (!std::isfinite(v)) return format_number(static_cast<double>(v));
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back as this float
    return std::string(buf, r.ptr);
}

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string json_value(const Value& v) {
    // JSON has no nan or inf, so a non-finite number becomes null here, while text_value prints
    // "nan", "inf" or "-inf".
    if (const auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? format_number(*d) : "null";
    if (const auto* f = std::get_if<float>(&v)) return std::isfinite(*f) ? format_number(*f) : "null";
    if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
    return json_string(std::get<std::string>(v));
}

std::string text_value(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return format_number(*d);
    if (const auto* f = std::get_if<float>(&v)) return format_number(*f);
    if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
    return std::get<std::string>(v);
}

// Fields {a, 1} and {b, "x"} give {"a": 1, "b": "x"} in JSON and "a: 1\nb: x\n" as text. Keys are
// escaped only in JSON.
std::string render_fields(const std::vector<Field>& fields, bool json) {
    std::string out;
    if (json) {
        out = "{";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) out += ", ";
            out += json_string(fields[i].key) + ": " + json_value(fields[i].value);
        }
        return out + "}\n";
    }
    for (const Field& f : fields)
        out += f.key + ": " + text_value(f.value) + "\n";
    return out;
}

}  // namespace tool
