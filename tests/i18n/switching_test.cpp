// Switching languages from the menu while the program runs, and the language
// choice pop-up.
#include <cstdio>
#include <string>

#include "i18n/idioma.h"
#include "i18n/pqx7_idioma.h"
#include "support/ui_test.h"
#include "tests/i18n/i18n_fixture.h"
#include "ui/ui.h"

namespace i18n_test {
namespace {

using rt::ui_test::popups;

// Section names in catalogue order: stored index k selects kFive[k-1].
const std::vector<std::string> kFive = {"Español", "English", "Deutsch", "Português", "Italiano"};

class SwitchingTest : public I18nTest {
  protected:
    // Starts as the program does, in section `index` of `sections`.
    char** start(const std::vector<std::string>& sections, const char* index) {
        // Texts 0000 to 0406, each reading "<section> <n>", cover the numbers the pop-up uses,
        // such as 341 for its title.
        write_catalogue(catalogue(sections, 406));
        set_reg(kLanguageKey, "Language", index);
        char** table = Zorv_AsignarIdioma();
        // Clears start-up messages so that tests count only the pop-ups of what follows.
        rt::ui_test::clear_popups();
        return table;
    }
};

TEST_F(SwitchingTest, EachMenuOperationStoresLoadsAndConfirmsInItsLanguage) {
    struct Case {
        void (*operation)();
        const char* index;
        const char* title;
        const char* text;
    };
    // The confirmations are fixed wordings per language; no catalogue text reads like them, since
    // each catalogue text is "<section> <n>".
    const Case cases[] = {
        {PQX7_Selecciona_Idioma_ESP, "1", "Advertencia!!!", "Reiniciar el programa para aplicar los cambios"},
        {PQX7_Selecciona_Idioma_ENG, "2", "Warning!!!", "Please, Restart the software to apply the changes"},
        {PQX7_Selecciona_Idioma_ALE, "3", "Warning!!!",
         "Bitte, Starten Sie die Software, um die \xC3\x84nderungen zu \xC3\xBC"
         "bernehmen"},
        {PQX7_Selecciona_Idioma_POR, "4", "Aten\xC3\xA7\xC3\xA3o!!!",
         "Por favor, Reinicie o software para aplicar as altera\xC3\xA7\xC3\xB5"
         "es"},
        {PQX7_Selecciona_Idioma_ITA, "5", "Avvertenza!!!",
         "Per favore, Riavviare il software per applicare le modifiche"},
    };
    // Starting in Spanish makes the first case a switch to the language already in use.
    ASSERT_NE(start(kFive, "1"), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        rt::ui_test::clear_popups();
        char** before = etiqueta;
        c.operation();
        EXPECT_EQ(reg(kLanguageKey, "Language"), c.index);
        // A different table pointer shows that each operation loaded a new table.
        EXPECT_NE(etiqueta, before);
        // Index "3" gives kFive[2], so text 7 reads "Deutsch 7".
        EXPECT_EQ(Zorv_Texto(7), kFive[std::stoul(c.index) - 1] + " 7");
        ASSERT_EQ(popups().size(), 1u);
        EXPECT_EQ(popups()[0].title, c.title);
        EXPECT_EQ(popups()[0].message, c.text);
    }
}

TEST_F(SwitchingTest, SameLanguageAgainReloadsAndConfirms) {
    char** first = start(kFive, "2");
    ASSERT_NE(first, nullptr);
    PQX7_Selecciona_Idioma_ENG();
    EXPECT_EQ(reg(kLanguageKey, "Language"), "2");
    // Reloaded even though the stored index did not change.
    EXPECT_NE(etiqueta, first);
    EXPECT_STREQ(Zorv_Texto(3), "English 3");
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].title, "Warning!!!");
}

// What a failed switch leaves behind: the stored index and the table in use.
TEST_F(SwitchingTest, FailuresKeepTheTable) {
    struct Case {
        const char* name;
        bool cyrillic_font;
        bool remove_file;
        const char* title;
        std::string text;
        const char* stored;
    };
    // Portuguese is index 4 but the catalogue has three sections: 4 is stored all the same, while
    // in the other two cases "1" stays.
    const Case cases[] = {
        {"section 4 missing from three", false, false, "Error",
         "Language section not found at : " + dir_ + "/language.ini", "4"},
        {"Cyrillic font set", true, false, "Restart", kRestartText, "1"},
        {"catalogue missing", false, true, "Error", "File not found : " + dir_ + "/language.ini", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh settings store for each case, so fonts set by the previous case are gone.
        std::remove((dir_ + "/settings.reg").c_str());
        char** table = start({"Español", "English", "Deutsch"}, "1");
        ASSERT_NE(table, nullptr);
        if (c.cyrillic_font) set_fonts("Arial CYR");
        if (c.remove_file) std::remove((dir_ + "/language.ini").c_str());
        // Set busy so that a default cursor after an Error shows it was restored.
        SetMouseCursor(VAL_HOUR_GLASS_CURSOR);

        PQX7_Selecciona_Idioma_POR();
        // The failed switch keeps the table from start, with its Spanish texts.
        EXPECT_EQ(etiqueta, table);
        EXPECT_STREQ(Zorv_Texto(2), "Español 2");
        ASSERT_EQ(popups().size(), 1u);
        EXPECT_EQ(popups()[0].title, c.title);
        EXPECT_EQ(popups()[0].message, c.text);
        EXPECT_EQ(reg(kLanguageKey, "Language"), c.stored);
        // The Restart path empties all five font values.
        if (c.cyrillic_font) {
            for (const char* v : kFontValues)
                EXPECT_EQ(reg(kFontKey, v), "") << v;
        } else {
            EXPECT_EQ(rt::ui_test::cursor(), VAL_DEFAULT_CURSOR);
        }
    }

    // The index stored for the missing section brings the dialog at the
    // next start.
    write_catalogue(catalogue({"Español", "English", "Deutsch"}));
    // A stored 4 is no valid index for three sections, so start-up asks; item 2 is then stored as
    // "3".
    set_reg(kLanguageKey, "Language", "4");
    DialogSeen seen;
    answer_dialog(seen, 2, true);
    ASSERT_NE(Zorv_AsignarIdioma(), nullptr);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(reg(kLanguageKey, "Language"), "3");
}

TEST_F(SwitchingTest, ChoicePopUpReturnsThePickOrMinusOneAndStoresNothing) {
    ASSERT_NE(start(kFive, "2"), nullptr);
    struct Case {
        int pick;
        bool accept;
        int expected;
    };
    // Ring item k has value k+1: item 3 returns 4, item 0 returns 1, and cancel returns -1
    // whatever was picked.
    for (const Case c : {Case{3, true, 4}, Case{0, true, 1}, Case{4, false, -1}}) {
        SCOPED_TRACE(c.pick);
        char** before = etiqueta;
        DialogSeen seen;
        // The ring is changed first: that alone must not end the pop-up.
        answer_dialog(seen, c.pick, c.accept, true);
        EXPECT_EQ(Zorv_Modificar_Idioma_Seleccionado(), c.expected);
        // Both queued steps, the selection and the later press, were used.
        EXPECT_EQ(rt::ui_test::idle_steps_left(), 0u);
        // Labels come from the table in use, English since start: texts 341, 10 and 86.
        EXPECT_EQ(seen.title, "English 341");
        EXPECT_EQ(seen.accept_label, "English 10");
        EXPECT_EQ(seen.cancel_label, "English 86");
        EXPECT_EQ(seen.items, kFive);
        EXPECT_EQ(seen.values, (std::vector<int>{1, 2, 3, 4, 5}));
        // active_popup reads 0 once the call has returned.
        EXPECT_EQ(rt::ui_test::active_popup(), 0);
        // The pick is only returned: no index is stored, no table is loaded and no confirmation is
        // shown.
        EXPECT_EQ(reg(kLanguageKey, "Language"), "2");
        EXPECT_EQ(etiqueta, before);
        EXPECT_TRUE(popups().empty());
    }
}

}  // namespace
}  // namespace i18n_test
