// Fuzz target for the INI reader and its lookups: arbitrary bytes as the
// file. Every section it lists must be found by its name, in any case of
// letters; the tags the file spells must look up the same in any case and
// give a NUL-ended copy; reading the same file again must give the same
// answers. (Lookups are capped at the first tags and sections, so that a
// long input stays quick.)
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "rt/ini.h"

namespace {

std::string swap_case(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return std::string(s);
}

// Every answer the reader gives for the names the file spells, as one text.
std::string answers(IniText ini, const std::vector<std::string>& tags) {
    std::string out;
    const int sections = Ini_NumberOfSections(ini);
    if (sections < 0) fuzz::fault("negative section count");
    char* none = reinterpret_cast<char*>(1);
    if (Ini_NthSectionName(ini, 0, &none) != 0 || Ini_NthSectionName(ini, sections + 1, &none) != 0)
        fuzz::fault("section out of range found");
    for (int n = 1; n <= sections; ++n) {
        char* name = nullptr;
        if (Ini_NthSectionName(ini, n, &name) <= 0 || name == nullptr) fuzz::fault("listed section missing");
        const std::string section = name;
        const int items = Ini_NumberOfItems(ini, section.c_str());
        if (items < 0) fuzz::fault("negative item count");
        if (Ini_NumberOfItems(ini, swap_case(section).c_str()) != items) fuzz::fault("section lookup minds case");
        out += "[" + section + "]" + std::to_string(items) + "\n";
        if (n > 16) continue;
        int found = 0;
        for (const auto& tag : tags) {
            char* copy = nullptr;
            const int r = Ini_GetStringCopy(ini, section.c_str(), tag.c_str(), &copy);
            char* other = nullptr;
            const int r2 = Ini_GetStringCopy(ini, swap_case(section).c_str(), swap_case(tag).c_str(), &other);
            if (r < 0 || r2 < 0) fuzz::fault("lookup failed");
            if ((r > 0) != (copy != nullptr) || (r2 > 0) != (other != nullptr)) fuzz::fault("copy and result disagree");
            if ((r > 0) != (r2 > 0) || (copy && std::strcmp(copy, other) != 0)) fuzz::fault("tag lookup minds case");
            if (copy) {
                ++found;
                out += tag + "=" + copy + "\n";
            }
            std::free(copy);
            std::free(other);
        }
        if (found > items) fuzz::fault("more tags found than the section has");
    }
    char* copy = reinterpret_cast<char*>(1);
    if (Ini_GetStringCopy(ini, nullptr, "x", &copy) != 0 || copy != nullptr) fuzz::fault("lookup without section");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::put_file("language.ini", text);

    // The names to look up: what stands before "=" on each line (each name
    // once, whatever the case of its letters), and one that is nowhere.
    std::vector<std::string> tags{"no such tag"};
    for (size_t at = 0; at < text.size() && tags.size() < 24;) {
        const size_t nl = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, nl - at);
        if (const size_t eq = line.find('='); eq != line.npos) {
            std::string tag = trimmed(line.substr(0, eq));
            if (tag.find('\0') == tag.npos) {
                bool known = false;
                for (const auto& t : tags)
                    known = known || lower(t) == lower(tag);
                if (!known) tags.push_back(std::move(tag));
            }
        }
        at = nl + 1;
    }

    IniText ini = Ini_New(0);
    if (ini == nullptr) fuzz::fault("Ini_New failed");
    if (Ini_ReadFromFile(ini, path.c_str()) != 0) fuzz::fault("a regular file did not read");
    const std::string first = answers(ini, tags);
    // Reading again into the same object replaces what it held.
    if (Ini_ReadFromFile(ini, path.c_str()) != 0 || answers(ini, tags) != first) fuzz::fault("second read differs");
    Ini_Dispose(ini);
    return 0;
}
