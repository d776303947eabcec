// Decoding of the bytes shown in the window: UTF-8 when they are UTF-8, else
// Windows-1251 or Windows-1252 by table (0x00-0x7F are ASCII in both).
#include "ui/qt/text_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "rt/registry.h"
#include "rt/registry_keys.h"

namespace rt::qt {
namespace {

// Characters of bytes 0x80-0xFF. Bytes that the code page leaves undefined
// map to the C1 control of the same number, as Windows does.
constexpr std::array<char16_t, 128> kCp1251 = {
    0x0402,
    0x0403,
    0x201A,
    0x0453,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x20AC,
    0x2030,
    0x0409,
    0x2039,
    0x040A,
    0x040C,
    0x040B,
    0x040F,
    0x0452,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x0098,
    0x2122,
    0x0459,
    0x203A,
    0x045A,
    0x045C,
    0x045B,
    0x045F,
    0x00A0,
    0x040E,
    0x045E,
    0x0408,
    0x00A4,
    0x0490,
    0x00A6,
    0x00A7,
    0x0401,
    0x00A9,
    0x0404,
    0x00AB,
    0x00AC,
    0x00AD,
    0x00AE,
    0x0407,
    0x00B0,
    0x00B1,
    0x0406,
    0x0456,
    0x0491,
    0x00B5,
    0x00B6,
    0x00B7,
    0x0451,
    0x2116,
    0x0454,
    0x00BB,
    0x0458,
    0x0405,
    0x0455,
    0x0457,
    // 0xC0-0xFF: А..я in order
    0x0410,
    0x0411,
    0x0412,
    0x0413,
    0x0414,
    0x0415,
    0x0416,
    0x0417,
    0x0418,
    0x0419,
    0x041A,
    0x041B,
    0x041C,
    0x041D,
    0x041E,
    0x041F,
    0x0420,
    0x0421,
    0x0422,
    0x0423,
    0x0424,
    0x0425,
    0x0426,
    0x0427,
    0x0428,
    0x0429,
    0x042A,
    0x042B,
    0x042C,
    0x042D,
    0x042E,
    0x042F,
    0x0430,
    0x0431,
    0x0432,
    0x0433,
    0x0434,
    0x0435,
    0x0436,
    0x0437,
    0x0438,
    0x0439,
    0x043A,
    0x043B,
    0x043C,
    0x043D,
    0x043E,
    0x043F,
    0x0440,
    0x0441,
    0x0442,
    0x0443,
    0x0444,
    0x0445,
    0x0446,
    0x0447,
    0x0448,
    0x0449,
    0x044A,
    0x044B,
    0x044C,
    0x044D,
    0x044E,
    0x044F,
};

// 0x80-0x9F differ from Latin-1; 0xA0-0xFF are Latin-1.
constexpr std::array<char16_t, 32> kCp1252Low = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Maps one byte to one UTF-16 unit. Bytes below 0x80 pass through in both pages. The Cyrillic page
// looks up every high byte at b - 0x80, so 0xC0 reads entry 64. The Western page looks up only
// 0x80-0x9F (0x85 reads entry 5); from 0xA0 up, the byte value is the character itself.
char16_t from_page(unsigned char b, CodePage page) {
    if (b < 0x80) return b;
    if (page == CodePage::cyrillic1251) return kCp1251[b - 0x80];
    return b < 0xA0 ? kCp1252Low[b - 0x80] : static_cast<char16_t>(b);
}

}  // namespace

// Accepts the whole string only if every sequence is well formed. That means a valid lead byte,
// the right count of 10xxxxxx continuation bytes, no overlong form, nothing above 0x10FFFF and no
// surrogate. An empty string counts as UTF-8.
bool is_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int n = 0;
        std::uint32_t cp = 0;
        // The lead byte gives n, the number of continuation bytes, and its own payload bits. Stray
        // continuation bytes (10xxxxxx) and 0xF8-0xFF fall to the else branch and fail.
        if ((b & 0xE0) == 0xC0) {
            n = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= n; ++k) {
            // A sequence cut short by the end of the string fails rather than reading past it.
            if (i + k >= s.size()) return false;
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point each length may encode. C0 80 builds cp 0, which is below kMin[1] =
        // 0x80, so it is rejected as overlong.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// Decodes the whole string one way: one invalid sequence anywhere sends every byte through the
// code page. That path gives one unit per byte, which is why size() is reserved.
std::u16string decode_text(std::string_view s, CodePage page) {
    std::u16string out;
    out.reserve(s.size());
    if (!is_utf8(s)) {
        for (char c : s)
            out.push_back(from_page(static_cast<unsigned char>(c), page));
        return out;
    }
    // Runs only after is_utf8 accepted the string. Any lead byte that is not ASCII, 110xxxxx or
    // 1110xxxx must be 11110xxx, and s[i + k] stays in range.
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
        std::uint32_t cp = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
        // C3 A9: cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        for (int k = 1; k <= n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        // Code points past the BMP become a surrogate pair. For U+1F600, cp - 0x10000 = 0xF600,
        // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n + 1;
    }
    return out;
}

CodePage code_page_from_settings() {
    unsigned char font[300] = {};
    unsigned size = 0;
    // Any read failure falls back to the Western page.
    if (WT_RegReadString(WT_KEY_HKLM, registry_keys::kRunTimeFontKey, registry_keys::kDialogFontValue, font,
                         sizeof font, &size) != 0) {
        return CodePage::western1252;
    }
    // Forces a terminator so strstr stays inside the buffer even when the value fills it.
    font[sizeof font - 1] = 0;
    // "CYR" anywhere in the stored font name selects the Cyrillic page.
    return std::strstr(reinterpret_cast<const char*>(font), "CYR") ? CodePage::cyrillic1251 : CodePage::western1252;
}

}  // namespace rt::qt
