#include "tools/zorv/command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "rt/rs232.h"
#include "zorv/modem.h"

namespace zorv_tool {

bool Call::has(std::string_view flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

bool Call::value(std::string_view flag, std::string_view& out) const {
    for (const std::string_view f : flags) {
        if (f.size() > flag.size() && f.starts_with(flag) && f[flag.size()] == '=') {
            out = f.substr(flag.size() + 1);
            return true;
        }
    }
    return false;
}

void warn(const std::string& message) {
    std::fprintf(stderr, "zorv: %s\n", message.c_str());
}

int fail(int code, const std::string& message) {
    warn(message);
    if (code == kExitUsage) std::fprintf(stderr, "Try 'zorv --help'.\n");
    return code;
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool parse_int(std::string_view text, long long low, long long high, long long& out) {
    // from_chars takes a minus sign but not a plus sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return false;
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool phone_ok(std::string_view phone) {
    if (phone.empty() || phone.size() > ZORV_MODEM_TELEFONO_MAX) return false;
    return std::none_of(phone.begin(), phone.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

std::string describe_port(int port) {
    char path[256] = {};
    rt::com_device_path(port, path, sizeof path);
    return "COM" + std::to_string(port) + " (" + path + ")";
}

bool parse_hex(std::string_view text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return true;
}

std::string to_hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

}  // namespace zorv_tool
