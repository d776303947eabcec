// Case-insensitive comparison of names, as the registry and INI files treat
// keys, values, sections and tags (ASCII letters only).
#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

namespace rt {

inline bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace rt
