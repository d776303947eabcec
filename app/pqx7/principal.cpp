// Start-up, the main panel (link settings, switch, live values) and shutdown.
#include <cstdio>
#include <cstring>
#include <string>

#include "PQX7.h"
#include "app/common/ajustes_enlace.h"
#include "app/common/lecturas.h"
#include "app/pqx7/pqx7_app.h"
#include "i18n/idioma.h"
#include "i18n/text_table.h"
#include "rt/registry_keys.h"
#include "rt/tray.h"
#include "ui/ui.h"
#include "zorv/iconos.h"
#include "zorv/pqx7.h"
#include "zorv/pqx7_paneles.h"

int pqx7_panel_principal = 0;

namespace {

constexpr enlace::Controles kControlesEnlace{.puerto = PRINCIPAL_PUERTO,
                                             .velocidad = PRINCIPAL_VELOCIDAD,
                                             .modo = PRINCIPAL_MODO,
                                             .identidad = PRINCIPAL_IDENTIDAD,
                                             .ip = PRINCIPAL_IP,
                                             .tcp_puerto = PRINCIPAL_TCP_PUERTO};

// The link settings came from the command line: they are not kept.
bool ajustes_de_esta_ejecucion = false;

// The live picture: the instrument's thirty values in its order, and the
// control of each shown here (0: shown on the data acquisition panel).
constexpr int kVivos[ZORV_PQX7_INSTANTANEOS] = {PRINCIPAL_V1,
                                                PRINCIPAL_V2,
                                                PRINCIPAL_V3,
                                                PRINCIPAL_V12,
                                                PRINCIPAL_V23,
                                                PRINCIPAL_V31,
                                                PRINCIPAL_IL1,
                                                PRINCIPAL_IL2,
                                                PRINCIPAL_IL3,
                                                PRINCIPAL_IN,
                                                PRINCIPAL_P1,
                                                PRINCIPAL_P2,
                                                PRINCIPAL_P3,
                                                PRINCIPAL_P123,
                                                PRINCIPAL_Q1,
                                                PRINCIPAL_Q2,
                                                PRINCIPAL_Q3,
                                                PRINCIPAL_Q123,
                                                PRINCIPAL_S1,
                                                PRINCIPAL_S2,
                                                PRINCIPAL_S3,
                                                PRINCIPAL_S123,
                                                0,
                                                0,
                                                0,
                                                PRINCIPAL_PF,
                                                PRINCIPAL_FR,
                                                0,
                                                0,
                                                0};
constexpr int kControlesVivos[] = {PRINCIPAL_V1,  PRINCIPAL_V2,   PRINCIPAL_V3,   PRINCIPAL_V12,  PRINCIPAL_V23,
                                   PRINCIPAL_V31, PRINCIPAL_IL1,  PRINCIPAL_IL2,  PRINCIPAL_IL3,  PRINCIPAL_IN,
                                   PRINCIPAL_P1,  PRINCIPAL_P2,   PRINCIPAL_P3,   PRINCIPAL_P123, PRINCIPAL_Q1,
                                   PRINCIPAL_Q2,  PRINCIPAL_Q3,   PRINCIPAL_Q123, PRINCIPAL_S1,   PRINCIPAL_S2,
                                   PRINCIPAL_S3,  PRINCIPAL_S123, PRINCIPAL_PF,   PRINCIPAL_FR};
paneles::Lectura lectura_viva{kControlesVivos};
const paneles::Lectura* const kLecturaViva[] = {&lectura_viva};

void guardar_ajustes(int panel) {
    if (!ajustes_de_esta_ejecucion) enlace::guardar(panel, kControlesEnlace, rt::registry_keys::kPqx7LinkKey);
}

// Until the first good read the fields show "—", greyed, and the line says
// that nothing was read yet.
void sin_lectura(int panel) {
    lectura_viva.leida_en = paneles::kNuncaLeida;
    paneles::anotar_lectura(panel, lectura_viva, false);
    paneles::poner_linea_lectura(panel, PRINCIPAL_LECTURA, kLecturaViva);
}

}  // namespace

void PQX7_Registrar_Callbacks(void) {
    PQX7_register_callbacks();
}

int PQX7_Iniciar(int argc, char* argv[]) {
    enlace::Opciones opciones;
    std::string error;
    if (!enlace::leer_opciones(argc, argv, opciones, error)) {
        std::fprintf(stderr, "pqx7: %s\n", error.c_str());
        return 2;
    }
    // The program's own title: caption of the library's pop-ups and tray
    // icons, and the name of its keys in the settings store (its language).
    std::snprintf(NOMBRE_PROGRAMA, sizeof NOMBRE_PROGRAMA, "%s", PQX7_PROGRAM_TITLE);
    if (InitCVIRTE(nullptr, argv, nullptr) == 0) return 3;
    PQX7_Registrar_Callbacks();

    pqx7_panel_principal = LoadPanel(0, "PQX7.uir", PRINCIPAL);
    if (pqx7_panel_principal < 0) {
        // Without its panels the program can show nothing, not even a
        // pop-up: say on the terminal which file and line are at fault.
        std::fprintf(stderr, "pqx7: %s\n", rt::ui_last_error());
        pqx7_panel_principal = 0;
        return 1;
    }
    const int panel = pqx7_panel_principal;
    // The program always starts with the link closed.
    SetCtrlAttribute(panel, PRINCIPAL_COMUNICACIONES, ATTR_CTRL_VAL, 0);
    if (Zorv_AsignarIdioma() == nullptr) {
        DiscardPanel(panel);
        pqx7_panel_principal = 0;
        return -1;
    }

    PQX7_Poner_Etiquetas_PRINCIPAL(panel, etiqueta);
    enlace::cargar(panel, kControlesEnlace, rt::registry_keys::kPqx7LinkKey);
    ajustes_de_esta_ejecucion = opciones.alguna();
    if (!enlace::aplicar(panel, kControlesEnlace, opciones, error)) {
        std::fprintf(stderr, "pqx7: %s\n", error.c_str());
        DiscardPanel(panel);
        pqx7_panel_principal = 0;
        return 2;
    }
    sin_lectura(panel);
    Zorv_GEN_Presenta_iconos_comunicaciones();
    if (DisplayPanel(panel) < 0) return 3;
    if (opciones.conectar) {
        // As if the operator had switched the link on.
        SetCtrlVal(panel, PRINCIPAL_COMUNICACIONES, 1);
        PQX7_Seleccionar_Puerto(panel, PRINCIPAL_COMUNICACIONES, EVENT_COMMIT, nullptr, 0, 0);
    }
    return 0;
}

void PQX7_Terminar(bool guardar) {
    if (pqx7_panel_principal <= 0) return;
    if (guardar) {
        guardar_ajustes(pqx7_panel_principal);
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        WT_RemoveSysTrayIcon(icono_modem_barra_tareas);
    }
    PQX7_Cerrar_Paneles();
    DiscardPanel(pqx7_panel_principal);
    pqx7_panel_principal = 0;
}

int PQX7_Principal(int argc, char* argv[]) {
    const int r = PQX7_Iniciar(argc, argv);
    if (r == 3) {
        PQX7_Terminar(false);
        return 0;
    }
    if (r != 0) return r;
    // Quitting never closes the link nor sends anything.
    PQX7_Terminar(RunUserInterface() >= 0);
    return 0;
}

int PQX7_panelCB(int, int event, void*, int, int) {
    if (event == EVENT_CLOSE) QuitUserInterface(0);
    return 0;
}

int PQX7_Terminar_Programa(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(0);
    return 0;
}

int PQX7_Seleccionar_Puerto(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    PQX7_Comunicaciones_On_Off(panel);
    const bool abierto = PQX7_Enlace()->abierto == 1;
    // The live values are read while the link is open, and only then.
    SetCtrlAttribute(panel, PRINCIPAL_TIMER, ATTR_ENABLED, abierto ? 1 : 0);
    if (abierto) {
        // Settings that reached the link are the ones worth starting with.
        guardar_ajustes(panel);
        PQX7_Principal_Timer(panel, PRINCIPAL_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    } else {
        paneles::anotar_lectura(panel, lectura_viva, false);
        paneles::poner_linea_lectura(panel, PRINCIPAL_LECTURA, kLecturaViva);
    }
    return 0;
}

int PQX7_Principal_Timer(int panel, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    const ZorvPQX7Enlace* e = PQX7_Enlace();
    float v[ZORV_PQX7_INSTANTANEOS];
    const bool leidos = e->abierto == 1 && Zorv_PQX7_LeerDatosInstantaneos(e->puerto, e->identidad, v, e->telefono,
                                                                           e->tcp_puerto, e->ip) == 1;
    if (leidos) {
        for (int k = 0; k < ZORV_PQX7_INSTANTANEOS; ++k)
            if (kVivos[k] != 0) SetCtrlVal(panel, kVivos[k], static_cast<double>(v[k]));
    }
    paneles::anotar_lectura(panel, lectura_viva, leidos);
    paneles::poner_linea_lectura(panel, PRINCIPAL_LECTURA, kLecturaViva);
    return 0;
}

void PQX7_Pantalla_HELP(int, int, void*, int panel) {
    PQX7_Visualiza_Pantalla_AcercaDe(panel);
}

void PQX7_Cambia_Idioma_ESP(int, int, void*, int) {
    PQX7_Selecciona_Idioma_ESP();
}
void PQX7_Cambia_Idioma_ENG(int, int, void*, int) {
    PQX7_Selecciona_Idioma_ENG();
}
void PQX7_Cambia_Idioma_ALE(int, int, void*, int) {
    PQX7_Selecciona_Idioma_ALE();
}
void PQX7_Cambia_Idioma_POR(int, int, void*, int) {
    PQX7_Selecciona_Idioma_POR();
}
void PQX7_Cambia_Idioma_ITA(int, int, void*, int) {
    PQX7_Selecciona_Idioma_ITA();
}
