// The PQX7's panels: every label function labels every word of its panel of
// PQX7.uir, in each language of the shipped catalogue and in the built-in
// Russian table; the About pop-up shows and goes.
//
// Which text a control takes is found by labelling once with a marked table
// (text n reads "#n"): every word the panel file shows (a label, title, menu
// name, menu item, switch caption, ring item or text message's text with a
// lower-case letter; the
// symbols V1, THD IL2, X3, the port names and the language names stay) must then carry a
// mark, and so must every panel's title. Each language must then put its own text n where the mark was.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "i18n/catalogo.h"
#include "i18n/text_table.h"
#include "support/ui_test.h"
#include "ui/ui.h"
#include "ui/ui_uir.h"
#include "zorv/pqx7_paneles.h"

namespace {

namespace ut = rt::ui_test;
namespace fs = std::filesystem;

const std::string kUir = (fs::path(KV9TM_SOURCE_DIR) / "resources" / "PQX7.uir").string();
const std::string kCatalogo = (fs::path(KV9TM_SOURCE_DIR) / "resources" / "language.ini").string();

struct Funcion {
    const char* panel;  // its name in PQX7.uir
    void (*poner)(int, char**);
};

const Funcion kFunciones[] = {
    {"PRINCIPAL", PQX7_Poner_Etiquetas_PRINCIPAL},
    {"CALIDAD", PQX7_Poner_Etiquetas_CALIDAD},
    {"CONFIGURACION", PQX7_Poner_Etiquetas_CONFIGURACION},
    {"RELES", PQX7_Poner_Etiquetas_Config_RELES},
    {"DEMANDA", PQX7_Poner_Etiquetas_DEMANDA},
    {"ENERGIAS", PQX7_Poner_Etiquetas_ENERGIAS},
    {"TARIFAS", PQX7_Poner_Etiquetas_Energias_TARIFAS},
    {"COSTES", PQX7_Poner_Etiquetas_Energia_COSTES},
    {"CO2", PQX7_Poner_Etiquetas_Energias_CO2},
    {"HARMONICOS", PQX7_Poner_Etiquetas_HARMONICOS},
    {"HARMGRAPH", PQX7_Poner_Etiquetas_Harmonicos_HARMGRAPH},
    {"MAXMIN", PQX7_Poner_Etiquetas_MAXMIN},
    {"MODULOS", PQX7_Poner_Etiquetas_MODULOS},
    {"TOMADATOS", PQX7_Poner_Etiquetas_TOMADATOS},
    {"VERSION", PQX7_Poner_Etiquetas_VERSION},
    {"DM1", PQX7_Poner_Etiquetas_DM1},
    {"DM5", PQX7_Poner_Etiquetas_DM5},
    {"DM6", PQX7_Poner_Etiquetas_DM6},
    {"DM7", PQX7_Poner_Etiquetas_DM7},
    {"DM9", PQX7_Poner_Etiquetas_DM9},
    {"DM11", PQX7_Poner_Etiquetas_DM11},
    {"DM12", PQX7_Poner_Etiquetas_DM12},
    {"DM13", PQX7_Poner_Etiquetas_DM13},
};

// Language sections of the catalogue, then the built-in Russian table (0).
const int kIdiomas[] = {1, 2, 3, 4, 5, 0};

int no_ctrl(int, int, int, void*, int, int) {
    return 0;
}
int no_panel(int, int, void*, int, int) {
    return 0;
}
void no_menu(int, int, void*, int) {}

rt::uir::File leer_uir() {
    rt::uir::File f;
    std::string error;
    EXPECT_TRUE(rt::uir::parse_file(kUir, &f, &error)) << error;
    return f;
}

// A panel file's callbacks belong to the program; here any will do.
void registrar_callbacks(const rt::uir::File& f) {
    for (const auto& p : f.panels) {
        if (!p.callback.empty()) rt::ui_register_panel_callback(p.callback.c_str(), no_panel);
        for (const auto& c : p.controls)
            if (!c.callback.empty()) rt::ui_register_ctrl_callback(c.callback.c_str(), no_ctrl);
    }
    for (const auto& b : f.menubars)
        for (const auto& m : b.menus)
            for (const auto& it : m.items)
                if (!it.callback.empty()) rt::ui_register_menu_callback(it.callback.c_str(), no_menu);
}

bool es_palabra(const std::string& s) {
    for (unsigned char ch : s)
        if (std::islower(ch)) return true;
    return false;
}

// Every word of a loaded panel as it reads now, keyed by where it stands.
std::map<std::string, std::string> palabras(int panel, const rt::uir::File& f, const rt::uir::PanelDef& p) {
    std::map<std::string, std::string> out;
    char buf[512];
    if (p.name != "PRINCIPAL") {  // the main panel shows the program title
        GetPanelAttribute(panel, ATTR_TITLE, buf);
        out["title"] = buf;
    }
    for (const auto& c : p.controls) {
        if (es_palabra(c.label)) out[c.name] = ut::label(panel, c.id);
        // A text message that shows a word of its own (a row's name).
        if (c.kind == CTRL_TEXT_MSG && c.has_value && es_palabra(c.str)) out[c.name + " text"] = ut::text(panel, c.id);
        if (es_palabra(c.on_label)) {
            GetCtrlAttribute(panel, c.id, ATTR_ON_TEXT, buf);
            out[c.name + " on"] = buf;
        }
        if (es_palabra(c.off_label)) {
            GetCtrlAttribute(panel, c.id, ATTR_OFF_TEXT, buf);
            out[c.name + " off"] = buf;
        }
        // The port names ("Modbus TCP") read alike in every language.
        for (size_t i = 0; c.name != "PRINCIPAL_PUERTO" && i < c.items.size(); ++i) {
            if (!es_palabra(c.items[i].label)) continue;
            GetLabelFromIndex(panel, c.id, static_cast<int>(i), buf);
            out[c.name + " item " + std::to_string(i)] = buf;
        }
    }
    if (const auto* bar = rt::uir::find_menubar(f, p.menubar); bar != nullptr) {
        const int barra = GetPanelMenuBar(panel);
        for (const auto& m : bar->menus) {
            GetMenuBarAttribute(barra, m.id, ATTR_MENU_NAME, buf);
            out[m.name] = buf;
            // The language menu names each language in its own words.
            if (m.name == "MENUBAR_IDIOMA") continue;
            for (const auto& it : m.items) {
                if (it.separator || !es_palabra(it.label)) continue;
                GetMenuBarAttribute(barra, it.id, ATTR_ITEM_NAME, buf);
                out[it.name] = buf;
            }
        }
    }
    return out;
}

class Pqx7Paneles : public ::testing::Test {
  protected:
    void SetUp() override {
        ut::reset();
        uir_ = leer_uir();
        registrar_callbacks(uir_);
    }
    void TearDown() override {
        ut::reset();
        i18n::poner_en_uso(nullptr, 0);
    }

    const rt::uir::PanelDef& definicion(const char* nombre) {
        for (const auto& p : uir_.panels)
            if (p.name == nombre) return p;
        ADD_FAILURE() << nombre << " is not in PQX7.uir";
        return uir_.panels.front();
    }
    // Loads the panel, labels it with the table in use and reads its words.
    std::map<std::string, std::string> etiquetar(const Funcion& fn) {
        const auto& p = definicion(fn.panel);
        const int panel = LoadPanel(0, kUir.c_str(), p.id);
        EXPECT_GT(panel, 0) << rt::ui_last_error();
        fn.poner(panel, etiqueta);
        auto out = palabras(panel, uir_, p);
        DiscardPanel(panel);
        return out;
    }

    rt::uir::File uir_;
};

// The marked table: text n reads "#n".
class Marcas {
  public:
    Marcas() {
        for (int n = 0; n < kN; ++n) {
            textos_[n] = '#';  // appended: GCC 12 at -O3 warns falsely on "#" + a string
            textos_[n] += std::to_string(n);
            tabla_[n] = textos_[n].data();
        }
        etiqueta = tabla_;
        etiqueta_elementos = kN;
    }
    ~Marcas() {
        etiqueta = nullptr;
        etiqueta_elementos = 0;
    }

  private:
    static constexpr int kN = 500;
    std::string textos_[kN];
    char* tabla_[kN] = {};
};

char** tabla_del_idioma(int indice, int& elementos) {
    if (indice == 0) {
        elementos = ZORV_TEXTOS_RUSO;
        return i18n::tabla_rusa();
    }
    i18n::Ruta ruta{};
    std::snprintf(ruta.data(), ruta.size(), "%s", kCatalogo.c_str());
    char** tabla = nullptr;
    EXPECT_EQ(i18n::cargar_seccion(indice, ruta, tabla, elementos), i18n::Carga::ok);
    return tabla;
}

void poner_idioma(int indice) {
    int elementos = 0;
    char** tabla = tabla_del_idioma(indice, elementos);
    ASSERT_NE(tabla, nullptr);
    i18n::poner_en_uso(tabla, elementos);
}

TEST_F(Pqx7Paneles, EveryLabelFunctionLabelsEveryWordOfItsPanelInEachLanguage) {
    // Where each word's text is, from the marked table.
    std::map<std::string, std::map<std::string, std::string>> marcado;
    {
        Marcas marcas;
        for (const Funcion& fn : kFunciones) {
            SCOPED_TRACE(fn.panel);
            marcado[fn.panel] = etiquetar(fn);
            EXPECT_FALSE(marcado[fn.panel].empty());
            for (const auto& [donde, texto] : marcado[fn.panel])
                EXPECT_TRUE(std::regex_search(texto, std::regex("#[0-9]+"))) << donde << " stays \"" << texto << "\"";
        }
    }
    // A panel without its own title would show the panel file's English one.
    for (const Funcion& fn : kFunciones)
        if (std::string(fn.panel) != "PRINCIPAL") {
            EXPECT_TRUE(marcado[fn.panel].contains("title")) << fn.panel;
        }
    EXPECT_EQ(marcado["DM1"]["DM1_PERIODO"], "#206 (min)");

    for (int indice : kIdiomas) {
        SCOPED_TRACE("language " + std::to_string(indice));
        poner_idioma(indice);
        for (const Funcion& fn : kFunciones) {
            SCOPED_TRACE(fn.panel);
            const auto leidas = etiquetar(fn);
            for (const auto& [donde, con_marca] : marcado[fn.panel]) {
                std::smatch m;
                ASSERT_TRUE(std::regex_search(con_marca, m, std::regex("#([0-9]+)")));
                const std::string texto = Zorv_Texto(std::stoi(m[1]));
                EXPECT_NE(texto, "") << donde;
                EXPECT_NE(texto, "-") << donde << " has no wording (text " << m[1] << ")";
                // The built-in Russian table ends at 377: the program's own
                // texts beyond it read "NO DEF" there, as the KV9TM's do.
                if (indice != 0 || std::stoi(m[1]) < ZORV_TEXTOS_RUSO_DEFINIDOS) {
                    EXPECT_NE(texto, "NO DEF") << donde << " has no Russian wording (text " << m[1] << ")";
                }
                const std::string esperado = m.prefix().str() + texto + m.suffix().str();
                EXPECT_EQ(leidas.at(donde), esperado) << donde;
            }
        }
    }
}

TEST_F(Pqx7Paneles, TheSameTextTableLabelsTheSameWordsInTheSecondLanguage) {
    // A switch of language relabels a panel already labelled: nothing of
    // the first language stays.
    poner_idioma(1);
    const auto& p = definicion("ENERGIAS");
    const int panel = LoadPanel(0, kUir.c_str(), p.id);
    ASSERT_GT(panel, 0);
    PQX7_Poner_Etiquetas_ENERGIAS(panel, etiqueta);
    EXPECT_EQ(ut::label(panel, p.controls[0].id), "Energía activa");
    poner_idioma(3);
    PQX7_Poner_Etiquetas_ENERGIAS(panel, etiqueta);
    EXPECT_EQ(ut::label(panel, p.controls[0].id), "Wirkenergie");
    char titulo[256];
    GetPanelAttribute(panel, ATTR_TITLE, titulo);
    EXPECT_STREQ(titulo, "Energien");
}

TEST_F(Pqx7Paneles, AboutShowsTheProgramTitleAsAPopUpAndGoesWithItsCloseBox) {
    poner_idioma(2);
    const fs::path antes = fs::current_path();
    fs::current_path(fs::path(KV9TM_SOURCE_DIR) / "resources");
    const int principal = LoadPanel(0, "PQX7.uir", definicion("PRINCIPAL").id);
    ASSERT_GT(principal, 0);
    ASSERT_GE(PQX7_Visualiza_Pantalla_AcercaDe(principal), 0);
    const int acercade = ut::active_popup();
    ASSERT_GT(acercade, 0);
    fs::current_path(antes);
    char texto[256];
    GetPanelAttribute(acercade, ATTR_TITLE, texto);
    EXPECT_STREQ(texto, "Information");
    EXPECT_EQ(ut::text(acercade, ut::find_control(acercade, "ACERCADE_PROGRAMA")), NOMBRE_PROGRAMA);
    EXPECT_NE(ut::text(acercade, ut::find_control(acercade, "ACERCADE_FABRICANTE")), "");
    EXPECT_NE(ut::text(acercade, ut::find_control(acercade, "ACERCADE_FABRICANTE_ANIO")), "");
    // While it is shown the main panel takes no input.
    EXPECT_FALSE(ut::press(principal, ut::find_control(principal, "PRINCIPAL_SALIR")));

    ASSERT_TRUE(ut::close(acercade));
    ut::run_until_idle();
    EXPECT_EQ(ut::active_popup(), 0);
    EXPECT_TRUE(ut::press(principal, ut::find_control(principal, "PRINCIPAL_SALIR")));
    ut::run_until_idle();
}

TEST_F(Pqx7Paneles, AboutIsPanel23) {
    ASSERT_GE(uir_.panels.size(), 23u);
    EXPECT_EQ(uir_.panels[22].name, "ACERCADE");
    EXPECT_EQ(uir_.panels[22].id, 23);
}

}  // namespace
