// Texts reach the window as bytes: the catalogue and the panels are UTF-8,
// but the library's texts may be bytes of a single-byte Windows code page.
#pragma once

#include <string>
#include <string_view>

namespace rt::qt {

enum class CodePage { western1252, cyrillic1251 };

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_utf8(std::string_view bytes);
// UTF-8 as UTF-8; any other byte string as the given code page.
std::u16string decode_text(std::string_view bytes, CodePage page);
// The code page that the run-time's font setting implies: Cyrillic when the
// dialog font named in the settings store is a "CYR" font, Western otherwise.
CodePage code_page_from_settings();

}  // namespace rt::qt
