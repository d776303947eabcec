// The start-up language dialog, the language choice pop-up, and the loading
// and switching steps that tell the user what failed. Every message here is a
// fixed English text: while these run there may be no text table yet, or the
// table is the one being replaced.
#include <algorithm>
#include <array>
#include <cstdio>

#include "i18n/idioma.h"
#include "i18n/textos.h"
#include "ui/ui.h"

namespace {

constexpr const char* kFuenteCirilica = "Arial CYR";

constexpr const char* kTituloReinicio = "Restart";
constexpr const char* kTextoReinicio = "You must restart your software\nto apply language configuration";
constexpr const char* kTituloError = "Error";

using Mensaje = std::array<char, i18n::kTamRuta + 64>;
using ListaIdiomas = std::array<char, ZORV_MAX_IDIOMAS * ZORV_TAM_NOMBRE_IDIOMA>;

// Start-up dialog: the ring that AceptarIdioma reads, and the panel that
// holds it.
int g_panel_dialogo = 0;
int g_ring_dialogo = 0;

void mostrar_error(const char* texto) {
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    MessagePopup(kTituloError, texto);
}

void pedir_reinicio() {
    MessagePopup(kTituloReinicio, kTextoReinicio);
}

// Loads section `indice` into a new table and puts it in use; shows the
// failure and returns null when there is none.
char** cargar_y_usar(int indice, const i18n::Directorio& dir, const i18n::Catalogo& catalogo) {
    char** tabla = nullptr;
    int elementos = 0;
    switch (i18n::cargar_seccion(indice, catalogo, tabla, elementos)) {
        case i18n::Carga::ok:
            i18n::poner_en_uso(tabla, elementos);
            return tabla;
        case i18n::Carga::sin_seccion: {
            Mensaje texto{};
            std::snprintf(texto.data(), texto.size(), "Language section not found at : %s/%s", dir.data(),
                          i18n::kNombreCatalogo);
            mostrar_error(texto.data());
            return nullptr;
        }
        case i18n::Carga::sin_memoria:
            break;
    }
    mostrar_error("Not enough memory");
    return nullptr;
}

char** cargar_ruso() {
    if (i18n::fuente_dialogo_vacia()) {
        i18n::escribir_fuentes(kFuenteCirilica);
        pedir_reinicio();
        return nullptr;
    }
    char** tabla = i18n::tabla_rusa();
    if (tabla == nullptr) {
        mostrar_error("Not enough memory");
        return nullptr;
    }
    i18n::poner_en_uso(tabla, ZORV_TEXTOS_RUSO);
    return tabla;
}

// The two checks that come before any catalogue is read, at start-up and at a
// switch: the fonts must be the catalogue's (the engine takes them only at its
// start, so a change asks for a restart), and the file must be there. False
// when either failed, with its message shown.
bool catalogo_utilizable(i18n::Directorio& dir, i18n::Ruta& ruta) {
    if (!i18n::fuente_dialogo_vacia()) {
        i18n::escribir_fuentes("");
        pedir_reinicio();
        return false;
    }
    i18n::ruta_catalogo(dir, ruta);
    if (!i18n::existe_catalogo(ruta)) {
        Mensaje texto{};
        std::snprintf(texto.data(), texto.size(), "File not found : %s", ruta.data());
        mostrar_error(texto.data());
        return false;
    }
    return true;
}

// The language ring and its two buttons, as both language dialogs lay them
// out. Returns the panel (negative on failure).
struct Dialogo {
    int panel = -1;
    int ring = 0;
    int aceptar = 0;
    int cancelar = 0;
};

Dialogo crear_dialogo(const char* titulo, const char* texto_aceptar, const char* texto_cancelar) {
    Dialogo d;
    d.panel = NewPanel(0, titulo, VAL_AUTO_CENTER, VAL_AUTO_CENTER, 120, 220);
    if (d.panel < 0) return d;
    d.ring = NewCtrl(d.panel, CTRL_MENU_RING, "", 25, 35);
    SetCtrlAttribute(d.panel, d.ring, ATTR_WIDTH, 150);
    d.aceptar = NewCtrl(d.panel, CTRL_COMMAND_BUTTON, texto_aceptar, 80, 25);
    SetCtrlAttribute(d.panel, d.aceptar, ATTR_WIDTH, 75);
    d.cancelar = NewCtrl(d.panel, CTRL_COMMAND_BUTTON, texto_cancelar, 80, 120);
    SetCtrlAttribute(d.panel, d.cancelar, ATTR_WIDTH, 75);
    return d;
}

// Fills the ring with the catalogue's sections; the item value is the
// section's index.
void llenar_lista(const Dialogo& d) {
    ListaIdiomas nombres{};
    int cuantos = 0;
    Zorv_ObtenerIdiomas(nombres.data());
    Zorv_NumeroDeIdiomas(&cuantos);
    cuantos = std::clamp(cuantos, 0, static_cast<int>(ZORV_MAX_IDIOMAS));
    for (int k = 1; k <= cuantos; ++k)
        InsertListItem(d.panel, d.ring, -1, &nombres[static_cast<std::size_t>(k - 1) * ZORV_TAM_NOMBRE_IDIOMA], k);
}

}  // namespace

int AceptarIdioma(int panel, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
                  int /*eventData2*/) {
    if (event != EVENT_COMMIT) return 0;
    int indice = 0;
    if (GetCtrlVal(panel, g_ring_dialogo, &indice) < 0) indice = 0;
    DiscardPanel(panel);
    g_panel_dialogo = 0;
    QuitUserInterface(indice);
    return 0;
}

int Salir_de_Instalacion(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
                         int /*eventData2*/) {
    if (event == EVENT_COMMIT) QuitUserInterface(-1);
    return 0;
}

int Zorv_SeleccionarIdioma(int* index) {
    Dialogo d = crear_dialogo("Idioma / Language", "OK", "Quit");
    int resultado = -1;
    if (d.panel >= 0) {
        g_panel_dialogo = d.panel;
        g_ring_dialogo = d.ring;
        SetCtrlAttribute(d.panel, d.aceptar, ATTR_CALLBACK_FUNCTION_POINTER, AceptarIdioma);
        SetCtrlAttribute(d.panel, d.cancelar, ATTR_CALLBACK_FUNCTION_POINTER, Salir_de_Instalacion);
        DisplayPanel(d.panel);
        llenar_lista(d);
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        resultado = RunUserInterface();
        // A loop that failed (rather than being ended by a button) is taken
        // as quitting: nothing is stored and the caller gives up.
        if (resultado < 0) resultado = -1;
        // Quit leaves the dialog up; take it down so that a caller that goes
        // on (rather than ending the program) is not left with it.
        if (g_panel_dialogo > 0) {
            DiscardPanel(g_panel_dialogo);
            g_panel_dialogo = 0;
        }
    }
    if (index != nullptr) *index = resultado;
    return resultado;
}

int Zorv_Modificar_Idioma_Seleccionado(void) {
    Dialogo d = crear_dialogo(Zorv_Texto(kTextoIdioma), Zorv_Texto(kTextoAceptar), Zorv_Texto(kTextoCancelar));
    if (d.panel < 0) return -1;
    DisplayPanel(d.panel);
    llenar_lista(d);
    InstallPopup(d.panel);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    int resultado = -1;
    for (;;) {
        int panel = 0;
        int control = 0;
        // A waiting call that brings no event means the event source is
        // gone; taking that as a cancel keeps us from spinning here.
        const int evento = GetUserEvent(GET_USER_EVENT_WAIT, &panel, &control);
        if (evento <= 0) break;
        if (evento != EVENT_COMMIT || panel != d.panel) continue;
        if (control == d.cancelar) break;
        if (control == d.aceptar) {
            if (GetCtrlVal(d.panel, d.ring, &resultado) < 0) resultado = -1;
            break;
        }
    }
    RemovePopup(0);
    DiscardPanel(d.panel);
    return resultado;
}

char** Zorv_AsignarIdioma(void) {
    if (ZORV_Idioma_RUSO == 1) return cargar_ruso();

    i18n::Directorio dir{};
    i18n::Ruta ruta{};
    if (!catalogo_utilizable(dir, ruta)) return nullptr;

    // Read once: the stored choice is checked against its sections, and the
    // chosen one is loaded from the same reading.
    const i18n::Catalogo catalogo(ruta);
    const int secciones = catalogo.secciones();
    int indice = 0;
    if (!i18n::leer_indice_guardado(indice) || indice < 1 || indice > secciones) {
        if (Zorv_SeleccionarIdioma(&indice) == -1) return nullptr;
        // Stored before loading: a failure below leaves the choice, and the
        // next start checks it against the catalogue again.
        i18n::guardar_indice(indice);
    }
    return cargar_y_usar(indice, dir, catalogo);
}

int Zorv_CambiarIdioma(int index) {
    i18n::Directorio dir{};
    i18n::Ruta ruta{};
    if (!catalogo_utilizable(dir, ruta)) return 0;

    // Stored whatever the catalogue holds: an index it lacks is caught by
    // the start-up check, which then asks for a language.
    i18n::guardar_indice(index);
    return cargar_y_usar(index, dir, i18n::Catalogo(ruta)) != nullptr ? 1 : 0;
}
