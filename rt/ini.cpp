// INI-file reader for the language catalogue and similar files.
//
// What it accepts, and what it does with irregular lines (docs/platform.md
// has the full table): a UTF-8 byte-order mark is skipped; CR before LF is
// dropped; blank lines, lines starting with ";" (after blanks), lines without
// "=", lines with an empty tag and lines before the first section are
// ignored; a repeated tag within a section keeps its first value; values are
// taken literally (no quoting) with escape codes decoded on lookup. Section
// and tag lookups ignore case; sections stay in file order.
#include "rt/ini.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rt/io.h"
#include "rt/text_util.h"

struct IniStruct {
    struct Item {
        std::string tag, value;  // value raw, escape codes still in it
    };
    struct Section {
        std::string name;
        std::vector<Item> items;
        // Where the last lookup stopped: a catalogue is read tag after tag in
        // file order, so the next tag is found at once instead of by a scan
        // of the whole section each time.
        mutable size_t next = 0;
    };
    std::vector<Section> sections;
};

namespace {

// A catalogue is a few hundred kilobytes; anything past this is not one.
constexpr size_t kMaxFileSize = 64u << 20;

using rt::hex_digit;
using rt::iequal;
using rt::is_blank;
using rt::trim;
using rt::trim_left;

// Trailing blanks do not count, unless the last one is escaped ("\ "): that
// is how a value ends in a blank on purpose.
std::string_view trim_right_value(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) {
        size_t slashes = 0;
        for (size_t i = s.size() - 1; i > 0 && s[i - 1] == '\\'; --i)
            ++slashes;
        if (slashes % 2 == 1) break;
        s.remove_suffix(1);
    }
    return s;
}

std::string decode(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '\\' || i + 1 == raw.size()) {
            out.push_back(c);  // a lone backslash at the end stays as it is
            continue;
        }
        const char e = raw[++i];
        switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'x': {
                const int hi = i + 1 < raw.size() ? hex_digit(raw[i + 1]) : -1;
                const int lo = i + 2 < raw.size() ? hex_digit(raw[i + 2]) : -1;
                if (hi >= 0 && lo >= 0) {
                    out.push_back(static_cast<char>(hi * 16 + lo));
                    i += 2;
                } else {
                    out.push_back('x');  // not followed by two hex digits
                }
                break;
            }
            default:
                out.push_back(e);
        }
    }
    return out;
}

const IniStruct::Section* find_section(const IniStruct* ini, const char* name) {
    if (ini == nullptr || name == nullptr) return nullptr;
    for (const auto& s : ini->sections)
        if (iequal(s.name, name)) return &s;
    return nullptr;
}

}  // namespace

IniText Ini_New(int /*automaticSorting*/) {
    // Sorting is not offered: sections and items always keep file order,
    // which is what callers numbering sections rely on.
    return new (std::nothrow) IniStruct;
}

void Ini_Dispose(IniText ini) {
    delete ini;
}

int Ini_ReadFromFile(IniText ini, const char* path) {
    if (ini == nullptr || path == nullptr) return -1;
    ini->sections.clear();
    std::string text;
    if (rt::read_regular_file(path, kMaxFileSize, &text) != rt::FileRead::kOk) return -1;

    std::string_view rest = text;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    IniStruct::Section* current = nullptr;
    std::unordered_set<std::string> seen;  // lower-cased tags of the current section
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_left(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) continue;  // not a section line
            ini->sections.push_back({std::string(trim(line.substr(1, close - 1))), {}});
            current = &ini->sections.back();
            seen.clear();
            continue;
        }
        const size_t eq = line.find('=');
        if (current == nullptr || eq == std::string_view::npos) continue;
        const std::string_view tag = trim(line.substr(0, eq));
        if (tag.empty()) continue;
        // First one wins; the set keeps a long section linear to read.
        std::string key(tag);
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!seen.insert(std::move(key)).second) continue;
        current->items.push_back({std::string(tag), std::string(trim_right_value(trim_left(line.substr(eq + 1))))});
    }
    return 0;
}

int Ini_NumberOfSections(IniText ini) {
    return ini == nullptr ? 0 : static_cast<int>(ini->sections.size());
}

int Ini_NthSectionName(IniText ini, int n, char** sectionName) {
    if (ini == nullptr || sectionName == nullptr) return -1;
    if (n < 1 || n > static_cast<int>(ini->sections.size())) {
        *sectionName = nullptr;
        return 0;
    }
    *sectionName = ini->sections[static_cast<size_t>(n - 1)].name.data();
    return 1;
}

int Ini_NumberOfItems(IniText ini, const char* section) {
    const IniStruct::Section* s = find_section(ini, section);
    return s == nullptr ? 0 : static_cast<int>(s->items.size());
}

int Ini_GetStringCopy(IniText ini, const char* section, const char* tag, char** copy) {
    if (copy == nullptr) return -1;
    *copy = nullptr;
    const IniStruct::Section* s = find_section(ini, section);
    if (s == nullptr || tag == nullptr) return 0;
    const size_t n = s->items.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t at = (s->next + k) % n;
        const auto& item = s->items[at];
        if (!iequal(item.tag, tag)) continue;
        s->next = at + 1;
        const std::string value = decode(item.value);
        // A "\x00" in the value ends the C text there.
        char* out = static_cast<char*>(std::malloc(value.size() + 1));
        if (out == nullptr) return -1;
        std::memcpy(out, value.c_str(), value.size() + 1);
        *copy = out;
        return 1;
    }
    return 0;
}
