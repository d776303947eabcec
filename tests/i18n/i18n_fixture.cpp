/*
 * Gives each language test a fresh temporary directory that holds both language.ini and the
 * settings store, and TearDown undoes the shared process state. Helpers build and write catalogues
 * and read or write settings strings. answer_dialog must be called before the code that opens a
 * dialog: its queued callback later records what the dialog shows and presses one of its two
 * buttons.
 */
#include "tests/i18n/i18n_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "i18n/idioma.h"
#include "rt/registry.h"
#include "support/ui_test.h"
#include "ui/ui.h"

namespace i18n_test {

void I18nTest::SetUp() {
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    // Points the settings store at a file in this test's directory, so stored languages and fonts
    // never carry over between tests.
    setenv("KV9TM_SETTINGS", (dir_ + "/settings.reg").c_str(), 1);
    i18n::set_program_dir_override(dir_.c_str());
    rt::ui_test::reset();
    // A dialog that nobody answers ends at once instead of waiting.
    rt::ui_test::set_idle_limit(0);
    // Catalogue mode unless a test sets it; TearDown clears it again so a Russian-mode test cannot
    // affect the next one.
    ZORV_Idioma_RUSO = 0;
}

void I18nTest::TearDown() {
    rt::ui_test::reset();
    i18n::set_program_dir_override(nullptr);
    ZORV_Idioma_RUSO = 0;
    unsetenv("KV9TM_SETTINGS");
}

void I18nTest::write_catalogue(const std::string& text) const {
    // Binary mode writes the text byte for byte and replaces any earlier file.
    std::ofstream out(dir_ + "/language.ini", std::ios::binary);
    out << text;
}

// Example: sections {"Uno"} with last 1 give "[Uno]\n0000 = Uno 0\n0001 = Uno 1\n".
std::string I18nTest::catalogue(const std::vector<std::string>& sections, int last) {
    std::string text;
    for (const auto& s : sections) {
        text += "[" + s + "]\n";
        for (int n = 0; n <= last; ++n) {
            char tag[16];
            std::snprintf(tag, sizeof tag, "%04d", n);
            text += std::string(tag) + " = " + s + " " + std::to_string(n) + "\n";
        }
    }
    return text;
}

std::string I18nTest::reg(const char* key, const char* value) {
    unsigned char buffer[300] = {};
    unsigned size = 0;
    if (WT_RegReadString(WT_KEY_HKLM, key, value, buffer, sizeof buffer, &size) != 0) return "<none>";
    return reinterpret_cast<const char*>(buffer);
}

void I18nTest::set_reg(const char* key, const char* value, const char* text) {
    // A failed ASSERT here returns only from this helper; the calling test goes on but is marked
    // failed.
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, key, value, text), 0);
}

void I18nTest::set_fonts(const char* name) {
    for (const char* v : kFontValues)
        set_reg(kFontKey, v, name);
}

void I18nTest::answer_dialog(DialogSeen& seen, int pick, bool accept, bool change_ring_first) {
    rt::ui_test::when_idle([&seen, pick, accept, change_ring_first] {
        const int panel = GetActivePanel();
        // No active panel means no dialog came up, so nothing else is recorded and shown stays
        // false.
        seen.shown = panel > 0;
        if (!seen.shown) return;
        char title[256] = {};
        GetPanelAttribute(panel, ATTR_TITLE, title);
        seen.title = title;
        // Controls in creation order: the ring, then accept, then cancel.
        int ring = 0;
        std::vector<int> buttons;
        for (int id = 1; id < 16; ++id) {
            int style = 0;
            if (GetCtrlAttribute(panel, id, ATTR_CTRL_STYLE, &style) < 0) continue;
            if (style == CTRL_RING) ring = id;
            if (style == CTRL_COMMAND_BUTTON) buttons.push_back(id);
        }
        // A panel without a ring and exactly two buttons is left unanswered.
        if (ring == 0 || buttons.size() != 2) return;
        seen.accept_label = rt::ui_test::label(panel, buttons[0]);
        seen.cancel_label = rt::ui_test::label(panel, buttons[1]);
        GetCtrlIndex(panel, ring, &seen.selected_at_start);
        int count = 0;
        GetNumListItems(panel, ring, &count);
        for (int i = 0; i < count; ++i) {
            char label[256] = {};
            GetLabelFromIndex(panel, ring, i, label);
            seen.items.emplace_back(label);
            int value = 0;
            SetCtrlIndex(panel, ring, i);
            GetCtrlVal(panel, ring, &value);
            seen.values.push_back(value);
        }
        // The value loop left the last item selected; going back to item 0 makes an accept with
        // pick -1 take the first item.
        if (count > 0) SetCtrlIndex(panel, ring, 0);
        if (change_ring_first && pick >= 0) {
            // Picking an item is input of its own; the dialog must stay up.
            rt::ui_test::select(panel, ring, pick);
            // The press waits for the next idle point, after the selection has been handled.
            rt::ui_test::when_idle(
                [panel, buttons, accept] { rt::ui_test::press(panel, accept ? buttons[0] : buttons[1]); });
            return;
        }
        // Set directly rather than as input, so only the button press reaches the dialog.
        if (pick >= 0) SetCtrlIndex(panel, ring, pick);
        rt::ui_test::press(panel, accept ? buttons[0] : buttons[1]);
    });
}

}  // namespace i18n_test
