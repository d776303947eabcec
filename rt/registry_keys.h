// Registry keys and value names that the program, its library and its tools
// share: a writer and its reader name them from here, so they cannot drift
// apart. Keys of the program lie under "SOFTWARE\<program title>".
#pragma once

#include <array>

// The program title as a literal, so that the keys below are joined from it
// when compiling; NOMBRE_PROGRAMA starts out as this text.
#define KV9TM_PROGRAM_TITLE "KV9TM v 1.0.0"

// The PQX7 program's title: its own keys (language, link) lie under it.
#define PQX7_PROGRAM_TITLE "PQX7 v 1.0.0"

namespace rt::registry_keys {

// HKLM: the chosen language, value kLanguageValue, an index from 1 in
// decimal. The library forms the key from the title in NOMBRE_PROGRAMA with
// kLanguageKeyFormat; kLanguageKey is that key for this program's title.
inline constexpr const char* kLanguageKeyFormat = "SOFTWARE\\%s\\Language";
inline constexpr const char* kLanguageKey = "SOFTWARE\\" KV9TM_PROGRAM_TITLE "\\Language";
inline constexpr const char* kLanguageValue = "Language";

// HKCU: the link settings of the last run, string values Port, Baud, Mode,
// Identity, IP and TCPPort.
inline constexpr const char* kLinkKey = "SOFTWARE\\" KV9TM_PROGRAM_TITLE "\\Link";
// The same for the PQX7 program.
inline constexpr const char* kPqx7LinkKey = "SOFTWARE\\" PQX7_PROGRAM_TITLE "\\Link";
inline constexpr const char* kPqx7LanguageKey = "SOFTWARE\\" PQX7_PROGRAM_TITLE "\\Language";

// HKLM: the device behind a COM port, value "COM<n>"; shared by every version
// of the program, so the key carries no title.
inline constexpr const char* kPortsKey = "SOFTWARE\\KV9TM\\Ports";

// HKLM: the fonts that the run-time takes when it starts. Only the dialog
// font is read back; the five are written in this order.
inline constexpr const char* kRunTimeFontKey = "SOFTWARE\\National Instruments\\CVI Run-Time Engine\\cvirte";
inline constexpr const char* kDialogFontValue = "DialogFontName";
inline constexpr std::array<const char*, 5> kFontValues = {"MessageBoxFontName", "AppFontName", kDialogFontValue,
                                                           "MenuFontName", "EditorFontName"};

}  // namespace rt::registry_keys
