// The language menu, and every panel labelled in another language.
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "i18n/idioma.h"
#include "i18n/text_table.h"
#include "rt/registry.h"
#include "ui/ui_model.h"

// Choosing Spanish shows a single warning pop-up, stores "1" as the Language value under HKLM, and
// changes the catalogue at once, as text 2 shows.
TEST_F(App, LanguageMenuSwitchesTheCatalogue) {
    ASSERT_TRUE(ut::choose_menu(panel_principal, MENUBAR_IDIOMA_ESP));
    ut::run_until_idle();
    ASSERT_EQ(ut::popups().size(), 1u);
    EXPECT_EQ(ut::popups()[0].title, "Advertencia!!!");
    unsigned char stored[16] = {};
    unsigned size = 0;
    // Reads back at most 16 bytes; a result of 0 means the value was found.
    ASSERT_EQ(WT_RegReadString(WT_KEY_HKLM, kIdiomaClave, "Language", stored, sizeof stored, &size), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(stored), "1");
    EXPECT_STREQ(Zorv_Texto(2), "Toma de datos");
    // The language is chosen again before the test ends, so the Spanish table is not left in place
    // for later tests in this process.
    ASSERT_TRUE(ut::choose_menu(panel_principal, MENUBAR_IDIOMA_ENG));
    ut::run_until_idle();
}

// The panels labelled in German: nothing that the panel definition says in
// English may be left on screen, apart from names that read alike in every
// language. Every panel is compared, text by text, with an unlabelled copy of
// itself, so a control added later without a label of its own shows up here.
class GermanPanels : public App {
  protected:
    // The registry value is set to "2" first and the table it yields is kept as english_, then it
    // is set to "3" for the German one. Zorv_AsignarIdioma follows the stored value at each call,
    // so the order of the writes decides which table is current.
    void SetUp() override {
        App::SetUp();
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "2");
        english_ = Zorv_AsignarIdioma();
        ASSERT_NE(english_, nullptr);
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "3");
        ASSERT_NE(Zorv_AsignarIdioma(), nullptr);
        ASSERT_STREQ(Zorv_Texto(2), "Datenerfassung");
    }
    void TearDown() override {
        // Later tests of this process expect the English table.
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "2");
        Zorv_AsignarIdioma();
        App::TearDown();
    }

    struct Shown {
        std::string where;
        std::string text;
    };

    // Title, control labels, ring items, menu names and menu items, in a
    // fixed order.
    static std::vector<Shown> shown_texts(int panel) {
        std::vector<Shown> out;
        char text[256] = {};
        GetPanelAttribute(panel, ATTR_TITLE, text);
        out.push_back({"title", text});
        // Ids and names are copied from the UI model first, so the attribute calls below work
        // through a plain list.
        std::vector<std::pair<int, std::string>> controls;
        for (const auto& c : rt::ui::panel(panel)->controls)
            controls.emplace_back(c.id, c.name);
        for (const auto& [id, name] : controls) {
            // Cleared before each read, so a read that sets nothing yields an empty text, which
            // the comparison skips.
            text[0] = '\0';
            GetCtrlAttribute(panel, id, ATTR_LABEL_TEXT, text);
            out.push_back({name + " label", text});
            int count = 0;
            // A negative result means the control holds no list, so it contributes only its label.
            if (GetNumListItems(panel, id, &count) < 0) continue;
            for (int i = 0; i < count; ++i) {
                text[0] = '\0';
                GetLabelFromIndex(panel, id, i, text);
                out.push_back({name + " item " + std::to_string(i), text});
            }
        }
        const int bar = GetPanelMenuBar(panel);
        // Panels without a menu bar end the list after their controls.
        if (bar <= 0) return out;
        // Menu names and item names are gathered separately, so all menu names come before all
        // item names. Separators carry no text and are left out.
        std::vector<std::pair<int, std::string>> menus, items;
        for (const auto& m : rt::ui::menubar(bar)->menus) {
            menus.emplace_back(m.id, m.name);
            for (const auto& item : m.items)
                if (!item.separator) items.emplace_back(item.id, item.name);
        }
        for (const auto& [id, name] : menus) {
            GetMenuBarAttribute(bar, id, ATTR_MENU_NAME, text);
            out.push_back({name, text});
        }
        for (const auto& [id, name] : items) {
            GetMenuBarAttribute(bar, id, ATTR_ITEM_NAME, text);
            out.push_back({name, text});
        }
        return out;
    }

    // Texts that may stand as the panel definition has them: names and
    // numbers that no language translates, and words that German writes as
    // English does ("Port", "OK", ...).
    bool reads_alike(const std::string& text) const {
        static const std::set<std::string> names = {NOMBRE_PROGRAMA, "TCP/IP",  "Modbus TCP", "kWh+",    "Español",
                                                    "English",       "Deutsch", "Português",  "Italiano"};
        // The pattern accepts a bare number such as "9600" or a port such as "COM 3", and nothing
        // else.
        if (names.count(text) || std::regex_match(text, std::regex(R"((COM )?\d+)"))) return true;
        // A text also passes when the current table and the English table hold that same text at
        // the same index, meaning the translation is the same word. Null entries in either table
        // are passed over.
        for (int n = 0; n < etiqueta_elementos; ++n)
            if (etiqueta[n] && english_[n] && text == etiqueta[n] && text == english_[n]) return true;
        return false;
    }

    // English table captured in SetUp and compared entry by entry in reads_alike.
    char** english_ = nullptr;
};

TEST_F(GermanPanels, NoPanelKeepsAnEnglishTextOfItsDefinition) {
    // inside_configuration marks the counters panel, which is loaded as a child of a configuration
    // panel.
    struct Case {
        const char* what;
        int resource;
        void (*label)(int, char**);
        bool inside_configuration;
    };
    const Case cases[] = {
        {"main", PRINCIPAL, KV9TM_Poner_Etiquetas_PRINCIPAL, false},
        {"data acquisition", TOMADATOS, KV9TM_Poner_Etiquetas_TOMADATOS, false},
        {"configuration", CONFIG, KV9TM_Poner_Etiquetas_CONFIGURACION, false},
        {"counters", CONTADORES, KV9TM_Poner_Etiquetas_CONFIG_CONT, true},
        {"digital output", DIGITAL, KV9TM_Poner_Etiquetas_DIGITAL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int parent = c.inside_configuration ? LoadPanel(0, "KV9TM.uir", CONFIG) : 0;
        // Two copies of the same resource are loaded and only german gets labels, so any text
        // equal in both was left untouched by the label function.
        const int as_defined = LoadPanel(parent, "KV9TM.uir", c.resource);
        const int german = LoadPanel(parent, "KV9TM.uir", c.resource);
        ASSERT_GT(as_defined, 0);
        ASSERT_GT(german, 0);
        c.label(german, etiqueta);
        const std::vector<Shown> before = shown_texts(as_defined), after = shown_texts(german);
        // Both lists come from the same resource, so they must line up entry by entry.
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Empty texts and texts that the labelling changed are accepted; only an unchanged,
            // non-empty text must read alike.
            if (before[i].text.empty() || after[i].text != before[i].text) continue;
            EXPECT_TRUE(reads_alike(after[i].text)) << after[i].where << " still reads \"" << after[i].text << "\"";
        }
        // Children are discarded before the parent panel they were loaded into.
        DiscardPanel(german);
        DiscardPanel(as_defined);
        if (parent > 0) DiscardPanel(parent);
    }
}

TEST_F(GermanPanels, ComposedLabelsAndRelabelledItemsKeepTheirMeaning) {
    const int main_panel = LoadPanel(0, "KV9TM.uir", PRINCIPAL);
    // Mode 2 is selected before labelling, so the check below shows that relabelling keeps the
    // current selection.
    SetCtrlVal(main_panel, PRINCIPAL_MODO, 2);
    KV9TM_Poner_Etiquetas_PRINCIPAL(main_panel, etiqueta);
    // The framing items keep their modes, and the selection stays put.
    EXPECT_EQ(ut::text(main_panel, PRINCIPAL_MODO), "8 Datenbits, gerade Parität, 1 Stoppbit");
    // Each value from 0 to 3 must sit at the index of the same number, so the relabelled items
    // keep their values in order.
    for (int mode = 0; mode < 4; ++mode) {
        ASSERT_GE(SetCtrlVal(main_panel, PRINCIPAL_MODO, mode), 0);
        int index = -1;
        GetCtrlIndex(main_panel, PRINCIPAL_MODO, &index);
        EXPECT_EQ(index, mode);
    }
    char item[256] = {};
    GetMenuBarAttribute(GetPanelMenuBar(main_panel), MENUBAR_AYUDA_ACERCADE, ATTR_ITEM_NAME, item);
    EXPECT_STREQ(item, "Über KV9TM");
    EXPECT_EQ(ut::label(main_panel, PRINCIPAL_SALIR), "Beenden");
    char caption[256] = {};
    // The on and off captions of the connection switch are relabelled too.
    GetCtrlAttribute(main_panel, PRINCIPAL_COMUNICACIONES, ATTR_OFF_TEXT, caption);
    EXPECT_STREQ(caption, "Aus");
    GetCtrlAttribute(main_panel, PRINCIPAL_COMUNICACIONES, ATTR_ON_TEXT, caption);
    EXPECT_STREQ(caption, "Ein");

    // A second panel checks composed labels, such as a word followed by a number.
    const int readings = LoadPanel(0, "KV9TM.uir", TOMADATOS);
    KV9TM_Poner_Etiquetas_TOMADATOS(readings, etiqueta);
    EXPECT_EQ(ut::label(readings, TOMADATOS_TENSION), "Spannung");
    EXPECT_EQ(ut::label(readings, TOMADATOS_ENERGIA2), "Energie 2");
    EXPECT_EQ(ut::label(readings, TOMADATOS_TIEMPO1), "Zeit 1");
}
