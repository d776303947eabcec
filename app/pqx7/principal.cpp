// Start-up, the main panel (link settings, switch, live values) and shutdown.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "PQX7.h"
#include "app/common/ajustes_enlace.h"
#include "app/common/dispositivos.h"
#include "app/common/herramientas.h"
#include "app/common/lecturas.h"
#include "app/common/ventana_trafico.h"
#include "app/pqx7/pqx7_app.h"
#include "comm/zorv_modbus.h"
#include "i18n/idioma.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/registry_keys.h"
#include "rt/tray.h"
#include "ui/ui.h"
#include "zorv/iconos.h"
#include "zorv/pqx7.h"
#include "zorv/pqx7_paneles.h"

int pqx7_panel_principal = 0;

const comun::Enlace kPQX7Enlace{.abierto = [] { return PQX7_Enlace()->abierto == 1; },
                                .tcp = [] { return zorv_es_tcp(PQX7_Enlace()->puerto); }};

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

// ---- The tools under the live picture ----

PQX7Herramientas herramientas;
comun::LineaEstado linea_estado{0, kPQX7Enlace};

// The log: one row per tick, the thirty values in the instrument's order (the
// last good ones, marked stale, when the tick failed; empty before any
// reading). The header's names are the instrument's symbols.
const rt::LogColumn kColumnas[ZORV_PQX7_INSTANTANEOS] = {
    {"V1", "V"},  {"V2", "V"},   {"V3", "V"},   {"V12", "V"},     {"V23", "V"},     {"V31", "V"},
    {"IL1", "A"}, {"IL2", "A"},  {"IL3", "A"},  {"IN", "A"},      {"P1", "W"},      {"P2", "W"},
    {"P3", "W"},  {"P123", "W"}, {"Q1", "var"}, {"Q2", "var"},    {"Q3", "var"},    {"Q123", "var"},
    {"S1", "VA"}, {"S2", "VA"},  {"S3", "VA"},  {"S123", "VA"},   {"PF1", ""},      {"PF2", ""},
    {"PF3", ""},  {"PF", ""},    {"FR", "Hz"},  {"VFMEDIA", "V"}, {"VLMEDIA", "V"}, {"IMEDIA", "A"},
};
comun::RegistroLecturas registro{kColumnas, "pqx7.csv", 0, 0};
// The last good values, for the stale rows.
float ultimos[ZORV_PQX7_INSTANTANEOS];
bool hay_ultimos = false;

// The trend: the three phase voltages and currents and the total power, by
// their place in the thirty values.
struct Serie {
    const char* nombre;
    const char* unidad;
    int valor;
};
constexpr Serie kSeries[] = {{"V1", "V", 0},  {"V2", "V", 1},  {"V3", "V", 2},   {"IL1", "A", 6},
                             {"IL2", "A", 7}, {"IL3", "A", 8}, {"P123", "W", 13}};

// The panel grows by the tools' rows under its last one.
constexpr int kFilaEstado = 558;
constexpr int kFilaTendencia = 622;
constexpr int kFilaRegistro = 808;
constexpr int kFilaBotones = 832;
constexpr int kAnchoUtil = 860;

int boton(int panel, const char* rotulo, int arriba, int izquierda, int alto, int ancho, CtrlCallbackPtr accion) {
    const int b = NewCtrl(panel, CTRL_COMMAND_BUTTON, rotulo, arriba, izquierda);
    SetCtrlAttribute(panel, b, ATTR_HEIGHT, alto);
    SetCtrlAttribute(panel, b, ATTR_WIDTH, ancho);
    SetCtrlAttribute(panel, b, ATTR_CALLBACK_FUNCTION_POINTER, accion);
    return b;
}

void anadir_herramientas(int panel) {
    PQX7Herramientas& h = herramientas;
    hay_ultimos = false;  // nothing read on this panel yet
    SetPanelAttribute(panel, ATTR_PANEL_HEIGHT, kFilaBotones + 45);
    // Beside the port list, and under the panel buttons.
    h.dispositivo = boton(panel, Zorv_Texto(kTextoDispositivo), 30, 360, 24, 150, PQX7_Elegir_Dispositivo);
    h.trafico = boton(panel, Zorv_Texto(kTextoTrafico), 390, 700, 30, 180, PQX7_Trafico);
    h.estado = NewCtrl(panel, CTRL_TEXT_MSG, "", kFilaEstado, 20);
    SetCtrlAttribute(panel, h.estado, ATTR_HEIGHT, 40);
    SetCtrlAttribute(panel, h.estado, ATTR_WIDTH, kAnchoUtil);
    h.tendencia = NewCtrl(panel, CTRL_GRAPH, Zorv_Texto(kTextoUltimosMinutos), kFilaTendencia, 20);
    SetCtrlAttribute(panel, h.tendencia, ATTR_HEIGHT, 176);
    SetCtrlAttribute(panel, h.tendencia, ATTR_WIDTH, kAnchoUtil);
    SetCtrlAttribute(panel, h.tendencia, ATTR_GRAPH_X_AXIS, VAL_GRAPH_X_TIME);
    // Five minutes of ticks a second, and some to spare.
    SetCtrlAttribute(panel, h.tendencia, ATTR_GRAPH_X_SPAN, 300.0);
    SetCtrlAttribute(panel, h.tendencia, ATTR_GRAPH_MAX_POINTS, 400);
    for (const Serie& s : kSeries)
        AddGraphSeries(panel, h.tendencia, s.nombre, s.unidad);
    h.registro = NewCtrl(panel, CTRL_TEXT_MSG, "", kFilaRegistro, 20);
    SetCtrlAttribute(panel, h.registro, ATTR_HEIGHT, 18);
    SetCtrlAttribute(panel, h.registro, ATTR_WIDTH, kAnchoUtil);
    h.registrar = boton(panel, Zorv_Texto(kTextoIniciarRegistro), kFilaBotones, 20, 30, 170, PQX7_Registrar);
    h.imprimir = boton(panel, Zorv_Texto(kTextoImprimir), kFilaBotones, 210, 30, 140, PQX7_Imprimir);
    registro.poner_controles(h.registrar, h.registro);
    comun::rotular_puertos(panel, PRINCIPAL_PUERTO);
}

// The tools' words, in the language in use (the library's label function
// knows only what PQX7.uir defines).
void rotular_herramientas(int panel) {
    const PQX7Herramientas& h = herramientas;
    SetCtrlAttribute(panel, h.dispositivo, ATTR_LABEL_TEXT, Zorv_Texto(kTextoDispositivo));
    SetCtrlAttribute(panel, h.trafico, ATTR_LABEL_TEXT, Zorv_Texto(kTextoTrafico));
    SetCtrlAttribute(panel, h.tendencia, ATTR_LABEL_TEXT, Zorv_Texto(kTextoUltimosMinutos));
    SetCtrlAttribute(panel, h.imprimir, ATTR_LABEL_TEXT, Zorv_Texto(kTextoImprimir));
    registro.poner_boton(panel);
    linea_estado.mostrar(panel);
}

void escribir_fila(int panel, bool fresca) {
    double valores[ZORV_PQX7_INSTANTANEOS];
    for (int k = 0; k < ZORV_PQX7_INSTANTANEOS; ++k)
        valores[k] = hay_ultimos ? static_cast<double>(ultimos[k]) : NAN;
    registro.fila(panel, rt::wall_time(), valores, fresca);
}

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

    anadir_herramientas(panel);
    PQX7_Poner_Etiquetas_PRINCIPAL(panel, etiqueta);
    rotular_herramientas(panel);
    enlace::cargar(panel, kControlesEnlace, rt::registry_keys::kPqx7LinkKey);
    ajustes_de_esta_ejecucion = opciones.alguna();
    if (!enlace::aplicar(panel, kControlesEnlace, opciones, error)) {
        std::fprintf(stderr, "pqx7: %s\n", error.c_str());
        DiscardPanel(panel);
        pqx7_panel_principal = 0;
        return 2;
    }
    sin_lectura(panel);
    linea_estado.abrir(panel, herramientas.estado);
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
    trafico::cerrar_ventana();
    registro.detener(pqx7_panel_principal);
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
    // The device chooser goes with the port list.
    int dimmed = 0;
    GetCtrlAttribute(panel, PRINCIPAL_PUERTO, ATTR_DIMMED, &dimmed);
    SetCtrlAttribute(panel, herramientas.dispositivo, ATTR_DIMMED, dimmed);
    // The live values are read while the link is open, and only then.
    SetCtrlAttribute(panel, PRINCIPAL_TIMER, ATTR_ENABLED, abierto ? 1 : 0);
    if (abierto) {
        // Settings that reached the link are the ones worth starting with.
        guardar_ajustes(panel);
        linea_estado.abrir(panel);
        PQX7_Principal_Timer(panel, PRINCIPAL_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    } else {
        paneles::anotar_lectura(panel, lectura_viva, false);
        paneles::poner_linea_lectura(panel, PRINCIPAL_LECTURA, kLecturaViva);
        linea_estado.mostrar(panel);
    }
    return 0;
}

int PQX7_Principal_Timer(int panel, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    const ZorvPQX7Enlace* e = PQX7_Enlace();
    float v[ZORV_PQX7_INSTANTANEOS];
    const bool leidos = e->abierto == 1 && linea_estado.anotar(Zorv_PQX7_LeerDatosInstantaneos(
                                               e->puerto, e->identidad, v, e->telefono, e->tcp_puerto, e->ip));
    if (leidos) {
        for (int k = 0; k < ZORV_PQX7_INSTANTANEOS; ++k) {
            if (kVivos[k] != 0) SetCtrlVal(panel, kVivos[k], static_cast<double>(v[k]));
            ultimos[k] = v[k];
        }
        hay_ultimos = true;
        linea_estado.leido();
    }
    paneles::anotar_lectura(panel, lectura_viva, leidos);
    paneles::poner_linea_lectura(panel, PRINCIPAL_LECTURA, kLecturaViva);
    linea_estado.mostrar(panel);
    // The trend: a failed read is a gap in its lines.
    const double ahora = rt::wall_time();
    for (int i = 0; i < static_cast<int>(std::size(kSeries)); ++i)
        AddGraphPoint(panel, herramientas.tendencia, i, ahora, leidos ? static_cast<double>(v[kSeries[i].valor]) : NAN);
    escribir_fila(panel, leidos);
    return 0;
}

const PQX7Herramientas& PQX7_Herramientas(void) {
    return herramientas;
}

const rt::ReadingLog& PQX7_Registro(void) {
    return registro.log();
}

int PQX7_Elegir_Dispositivo(int panel, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) comun::elegir_para_lista(panel, PRINCIPAL_PUERTO);
    return 0;
}

int PQX7_Trafico(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) trafico::abrir_ventana();
    return 0;
}

int PQX7_Registrar(int panel, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) registro.alternar(panel, &pqx7_panel_principal);
    return 0;
}

int PQX7_Imprimir(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // What the live picture shows, under the meter's identity and the time.
    const ZorvPQX7Enlace* e = PQX7_Enlace();
    int identidad = 0, puerto = 0, tcp_puerto = 0;
    char ip[64] = {};
    GetCtrlVal(panel, PRINCIPAL_IDENTIDAD, &identidad);
    GetCtrlVal(panel, PRINCIPAL_PUERTO, &puerto);
    GetCtrlVal(panel, PRINCIPAL_TCP_PUERTO, &tcp_puerto);
    GetCtrlVal(panel, PRINCIPAL_IP, ip);
    if (e->abierto == 1) {
        // The link in use, rather than what the settings may say since.
        identidad = e->identidad;
        puerto = e->puerto;
        tcp_puerto = e->tcp_puerto;
        std::snprintf(ip, sizeof ip, "%s", e->ip);
    }
    comun::imprimir(panel, PQX7_PROGRAM_TITLE, identidad, puerto, ip, tcp_puerto);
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
