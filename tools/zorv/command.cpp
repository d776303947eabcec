/*
 * Converts between bytes and runs of two hex digits per byte: parse_hex reads either letter case
 * and refuses an odd length or a non-digit, and to_hex writes upper case.
 */
#include "tools/zorv/command.h"

namespace zorv_tool {

bool parse_hex(std::string_view text, std::vector<unsigned char>& out) {
    // An odd length is refused before out is cleared, so out keeps its old contents in that case.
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
        // The high digit comes first, so "1a" gives 1 << 4 | 10 = 26; on a bad digit the bytes
        // already pushed stay in out.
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
