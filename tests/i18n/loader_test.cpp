// Loading the text table at start-up: the failure table, the stored choice,
// the catalogue's syntax and the built-in Russian mode.
#include <cstring>
#include <string>

#include "i18n/idioma.h"
#include "support/ui_test.h"
#include "tests/i18n/i18n_fixture.h"
#include "ui/ui.h"

namespace i18n_test {
namespace {

using rt::ui_test::popups;

// "<prefix><n>", built by appending: GCC 12 at -O3 takes `"t" + std::to_string(n)`
// for an overlapping copy (a false -Werror=restrict).
std::string numbered(const char* prefix, int n) {
    std::string s = prefix;
    s += std::to_string(n);
    return s;
}

class LoaderTest : public I18nTest {};

TEST_F(LoaderTest, FailuresShowTheirMessageAndGiveNoTable) {
    struct Case {
        const char* name;
        const char* dialog_font;  // null: value missing
        bool with_file;
        std::string catalogue;
        int pick;  // dialog: -2 none expected, -1 quit, else OK on that item
        const char* title;
        std::string text;
        const char* stored;  // "Language" afterwards
        const char* fonts_after;
    };
    const std::string ini = catalogue({"Uno", "Dos"});
    const std::string path = dir_ + "/language.ini";
    const Case cases[] = {
        {"Cyrillic font left from the Russian mode", "Arial CYR", true, ini, -2, "Restart", kRestartText, "2", ""},
        {"catalogue missing", "", false, "", -2, "Error", "File not found : " + path, "2", ""},
        {"catalogue without sections, OK on the empty ring", "", true, "; nothing here\n", 0, "Error",
         "Language section not found at : " + dir_ + "/language.ini", "0", ""},
        {"user quits the dialog", nullptr, true, ini, -1, nullptr, "", "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((dir_ + "/settings.reg").c_str());
        std::remove(path.c_str());
        rt::ui_test::reset();
        rt::ui_test::set_idle_limit(0);
        if (c.with_file) write_catalogue(c.catalogue);
        if (c.dialog_font != nullptr) set_fonts(c.dialog_font);
        if (c.pick == -2) set_reg(kLanguageKey, "Language", "2");
        DialogSeen seen;
        if (c.pick != -2) answer_dialog(seen, c.pick, c.pick >= 0);
        SetMouseCursor(VAL_HOUR_GLASS_CURSOR);

        EXPECT_EQ(Zorv_AsignarIdioma(), nullptr);
        EXPECT_EQ(seen.shown, c.pick != -2);
        if (c.title == nullptr) {
            EXPECT_TRUE(popups().empty());
        } else {
            ASSERT_EQ(popups().size(), 1u);
            EXPECT_EQ(popups()[0].title, c.title);
            EXPECT_EQ(popups()[0].message, c.text);
            if (std::strcmp(c.title, "Error") == 0) {
                EXPECT_EQ(rt::ui_test::cursor(), VAL_DEFAULT_CURSOR);
            }
        }
        EXPECT_EQ(reg(kLanguageKey, "Language"), c.stored);
        for (const char* v : kFontValues)
            EXPECT_EQ(reg(kFontKey, v), c.fonts_after) << v;
    }
}

// Each stored value that is no valid index brings the dialog once; its choice
// is stored and the next start goes straight to the table.
TEST_F(LoaderTest, InvalidStoredIndexAsksOnceThenLoadsWithoutDialog) {
    write_catalogue(catalogue({"Uno", "Dos", "Tres"}));
    // Only digits at the very start make an index: a blank or a sign first
    // leaves none.
    for (const char* stored : {"<none>", "0", "-1", "abc", "4", "99999999999999", " 2", "\t2", "+2", "-2", "", "00"}) {
        SCOPED_TRACE(stored);
        std::remove((dir_ + "/settings.reg").c_str());
        if (std::strcmp(stored, "<none>") != 0) set_reg(kLanguageKey, "Language", stored);
        DialogSeen seen;
        answer_dialog(seen, 1, true);
        char** table = Zorv_AsignarIdioma();
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.title, "Idioma / Language");
        EXPECT_EQ(seen.items, (std::vector<std::string>{"Uno", "Dos", "Tres"}));
        EXPECT_EQ(seen.values, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(seen.selected_at_start, 0);
        EXPECT_EQ(seen.accept_label, "OK");
        EXPECT_EQ(seen.cancel_label, "Quit");
        EXPECT_EQ(reg(kLanguageKey, "Language"), "2");
        EXPECT_STREQ(table[5], "Dos 5");
        EXPECT_EQ(etiqueta, table);

        // Next start: no dialog (an unanswered one would end at once and
        // give no table).
        ASSERT_EQ(rt::ui_test::idle_steps_left(), 0u);
        char** again = Zorv_AsignarIdioma();
        ASSERT_NE(again, nullptr);
        EXPECT_STREQ(again[5], "Dos 5");
    }
}

// The leading digits are the index, whatever follows them.
TEST_F(LoaderTest, StoredIndexIsItsLeadingDigits) {
    write_catalogue(catalogue({"Uno", "Dos", "Tres"}));
    for (const char* stored : {"3", "03", "3x", "3 ", "3.9"}) {
        SCOPED_TRACE(stored);
        set_reg(kLanguageKey, "Language", stored);
        ASSERT_EQ(rt::ui_test::idle_steps_left(), 0u);  // a dialog would end at once, with no table
        char** table = Zorv_AsignarIdioma();
        ASSERT_NE(table, nullptr);
        EXPECT_STREQ(table[5], "Tres 5");
        EXPECT_EQ(reg(kLanguageKey, "Language"), stored);  // nothing rewritten
    }
}

TEST_F(LoaderTest, StoredIndexFollowsTheSectionOrder) {
    set_reg(kLanguageKey, "Language", "1");
    write_catalogue(catalogue({"Uno", "Dos"}));
    ASSERT_NE(Zorv_AsignarIdioma(), nullptr);
    EXPECT_STREQ(Zorv_Texto(3), "Uno 3");
    write_catalogue(catalogue({"Dos", "Uno"}));
    ASSERT_NE(Zorv_AsignarIdioma(), nullptr);
    EXPECT_STREQ(Zorv_Texto(3), "Dos 3");
}

// The table ends at the first number that the section lacks; tags count only
// written with four digits; blanks around values do not count; escape codes
// are decoded.
TEST_F(LoaderTest, SectionSyntax) {
    set_reg(kLanguageKey, "Language", "1");
    std::string ini = "[Prueba]\n";
    for (int n = 0; n <= 9; ++n)
        ini.append(numbered("000", n)).append(numbered(" = t", n)).append("\n");
    ini += "0011 = eleven\n10 = ten\n010 = also ten\n";
    write_catalogue(ini);
    char** table = Zorv_AsignarIdioma();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(etiqueta_elementos, 13);  // one element per item of the section
    for (int n = 0; n <= 9; ++n)
        EXPECT_EQ(table[n], numbered("t", n));
    for (int n = 10; n < etiqueta_elementos; ++n)
        EXPECT_EQ(table[n], nullptr) << n;
    EXPECT_STREQ(Zorv_Texto(10), "");
    EXPECT_STREQ(Zorv_Texto(11), "");
    EXPECT_STREQ(Zorv_Texto(-1), "");
    EXPECT_STREQ(Zorv_Texto(5000), "");

    write_catalogue(
        "[Escapes]\n"
        "0000 = two\\nlines\n"
        "0001 =      leading and trailing blanks    \n"
        "0002 = tab\\there, cr\\r, \\x41\\x62, back\\\\slash, \\q\n"
        "0003 = \\x20kept\\x20\n");
    table = Zorv_AsignarIdioma();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(etiqueta_elementos, 4);
    EXPECT_STREQ(table[0], "two\nlines");
    EXPECT_STREQ(table[1], "leading and trailing blanks");
    EXPECT_STREQ(table[2], "tab\there, cr\r, Ab, back\\slash, q");
    EXPECT_STREQ(table[3], " kept ");
}

TEST_F(LoaderTest, EmptySectionGivesAnEmptyTable) {
    set_reg(kLanguageKey, "Language", "2");
    write_catalogue("[Uno]\n0000 = x\n[Vacio]\n");
    ASSERT_NE(Zorv_AsignarIdioma(), nullptr);
    EXPECT_EQ(etiqueta_elementos, 0);
    EXPECT_STREQ(Zorv_Texto(0), "");
}

// Past the limits of the language lists nothing overflows the caller's
// 20 slots of 100 bytes: extra sections are left out and long names cut.
TEST_F(LoaderTest, LanguageListsKeepTheirLimits) {
    std::vector<std::string> names;
    for (int k = 1; k <= 25; ++k)
        names.push_back(numbered("Lang", k));
    names[0] = std::string(150, 'x');
    names[1] = std::string(98, 'y') + "\xC3\xA9";  // 100 bytes, the last character two bytes long
    write_catalogue(catalogue(names, 2));

    int count = 0;
    EXPECT_EQ(Zorv_NumeroDeIdiomas(&count), 0);
    EXPECT_EQ(count, ZORV_MAX_IDIOMAS);
    auto* list = new char[ZORV_MAX_IDIOMAS * ZORV_TAM_NOMBRE_IDIOMA];  // exact size: ASan sees any overflow
    EXPECT_EQ(Zorv_ObtenerIdiomas(list), 0);
    EXPECT_EQ(std::string(list), std::string(99, 'x'));
    EXPECT_EQ(std::string(list + 100), std::string(98, 'y'));
    EXPECT_STREQ(list + 19 * 100, "Lang20");
    delete[] list;

    // A stored index past the listed sections is not valid.
    set_reg(kLanguageKey, "Language", "21");
    DialogSeen seen;
    answer_dialog(seen, 19, true);
    ASSERT_NE(Zorv_AsignarIdioma(), nullptr);
    EXPECT_EQ(seen.items.size(), 20u);
    EXPECT_EQ(reg(kLanguageKey, "Language"), "20");
    EXPECT_STREQ(Zorv_Texto(1), "Lang20 1");

    std::remove((dir_ + "/language.ini").c_str());
    EXPECT_EQ(Zorv_NumeroDeIdiomas(&count), 0);
    EXPECT_EQ(count, 0);
}

// Without an override the catalogue lies beside the executable, as the
// run-time's own program directory says; the loader finds it without that
// user-interface call, so the two must agree.
TEST_F(LoaderTest, ProgramDirectoryIsTheExecutablesUnlessOverridden) {
    char expected[4096] = {};
    ASSERT_EQ(GetProjectDir(expected), 0);
    const std::size_t length = std::strlen(expected);
    std::string dir(length + 1, '#');

    i18n::set_program_dir_override(nullptr);
    ASSERT_EQ(Zorv_DirectorioPrograma(dir.data(), dir.size()), 0);
    EXPECT_STREQ(dir.c_str(), expected);
    // No room for the NUL: refused, and the buffer is left an empty text.
    EXPECT_LT(Zorv_DirectorioPrograma(dir.data(), length), 0);
    EXPECT_EQ(dir[0], '\0');

    i18n::set_program_dir_override(dir_.c_str());
    char overridden[4096] = {};
    ASSERT_EQ(Zorv_DirectorioPrograma(overridden, sizeof overridden), 0);
    EXPECT_EQ(overridden, dir_);
}

TEST_F(LoaderTest, RussianModeSetsCyrillicFontsThenUsesTheBuiltInTable) {
    ZORV_Idioma_RUSO = 1;
    // No language.ini at all: the Russian mode does not read it.
    for (const char* before : {"<none>", ""}) {
        SCOPED_TRACE(before);
        std::remove((dir_ + "/settings.reg").c_str());
        rt::ui_test::clear_popups();
        if (std::strcmp(before, "") == 0) set_fonts("");
        EXPECT_EQ(Zorv_AsignarIdioma(), nullptr);
        ASSERT_EQ(popups().size(), 1u);
        EXPECT_EQ(popups()[0].title, "Restart");
        EXPECT_EQ(popups()[0].message, kRestartText);
        for (const char* v : kFontValues)
            EXPECT_EQ(reg(kFontKey, v), "Arial CYR") << v;
    }

    // Any font name lets it go on, and leaves the fonts alone.
    set_fonts("Some Font");
    rt::ui_test::clear_popups();
    char** table = Zorv_AsignarIdioma();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(popups().empty());
    EXPECT_EQ(etiqueta, table);
    EXPECT_EQ(etiqueta_elementos, 500);
    for (const char* v : kFontValues)
        EXPECT_EQ(reg(kFontKey, v), "Some Font");
    // "Конфигурация" and "Язык" in Windows-1251.
    EXPECT_STREQ(table[1], "\xCA\xEE\xED\xF4\xE8\xE3\xF3\xF0\xE0\xF6\xE8\xFF");
    EXPECT_STREQ(table[341], "\xDF\xE7\xFB\xEA");
    EXPECT_STREQ(table[377], "-");
    for (int n : {378, 393, 400, 406, 499})
        EXPECT_STREQ(table[n], "NO DEF") << n;
    EXPECT_EQ(reg(kLanguageKey, "Language"), "<none>");

    // Back in catalogue mode the Cyrillic font is undone first.
    ZORV_Idioma_RUSO = 0;
    write_catalogue(catalogue({"Uno"}));
    set_reg(kLanguageKey, "Language", "1");
    rt::ui_test::clear_popups();
    EXPECT_EQ(Zorv_AsignarIdioma(), nullptr);
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].title, "Restart");
    for (const char* v : kFontValues)
        EXPECT_EQ(reg(kFontKey, v), "") << v;
    EXPECT_EQ(etiqueta, table);
    ASSERT_NE(Zorv_AsignarIdioma(), nullptr);
    EXPECT_STREQ(Zorv_Texto(4), "Uno 4");
}

}  // namespace
}  // namespace i18n_test
