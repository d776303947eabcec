// Common ground of the language tests: a temporary program directory for
// language.ini, a temporary settings store, and the headless user interface.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace i18n_test {

inline constexpr const char* kFontKey = "SOFTWARE\\National Instruments\\CVI Run-Time Engine\\cvirte";
inline constexpr const char* kLanguageKey = "SOFTWARE\\KV9TM v 1.0.0\\Language";
inline constexpr const char* kFontValues[] = {"MessageBoxFontName", "AppFontName", "DialogFontName", "MenuFontName",
                                              "EditorFontName"};
inline constexpr const char* kRestartText = "You must restart your software\nto apply language configuration";

// What a language dialog showed, and what the test did in it.
struct DialogSeen {
    bool shown = false;
    std::string title;
    std::vector<std::string> items;
    std::vector<int> values;
    std::string accept_label, cancel_label;
    int selected_at_start = -2;  // ring index when the dialog came up
};

class I18nTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes language.ini in the program directory.
    void write_catalogue(const std::string& text) const;
    // A catalogue of the given section names, each with texts 0000 to
    // last, reading "<section> <number>".
    static std::string catalogue(const std::vector<std::string>& sections, int last = 20);

    static std::string reg(const char* key, const char* value);  // "<none>" when missing
    static void set_reg(const char* key, const char* value, const char* text);
    static void set_fonts(const char* name);  // all five font values

    // The next language dialog (start-up or pop-up): records it, then picks
    // ring item `pick` (from 0, -1 for none) and presses accept, or cancel.
    static void answer_dialog(DialogSeen& seen, int pick, bool accept, bool change_ring_first = false);

    kv9tm_test::TempDir temp_;  // the program directory, removed after TearDown
    std::string dir_;
};

}  // namespace i18n_test
