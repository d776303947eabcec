// Start-up, the main panel and shutdown.
#include <cstdio>
#include <string>

#include "KV9TM.h"
#include "app/ajustes_enlace.h"
#include "app/common/ajustes_enlace.h"
#include "app/common/ventana_trafico.h"
#include "app/kv9tm_app.h"
#include "app/paneles.h"
#include "i18n/idioma.h"
#include "i18n/textos.h"
#include "rt/registry.h"
#include "rt/tray.h"
#include "ui/ui.h"
#include "zorv/iconos.h"

int panel_principal = 0;
int panel_principal_temp = 0;

namespace {

using namespace paneles;

// The link settings came from the command line: they are not kept.
bool ajustes_de_esta_ejecucion = false;

constexpr enlace::Controles kControlesEnlace{.puerto = PRINCIPAL_PUERTO,
                                             .velocidad = PRINCIPAL_VELOCIDAD,
                                             .modo = PRINCIPAL_MODO,
                                             .identidad = PRINCIPAL_IDENTIDAD,
                                             .ip = PRINCIPAL_IP,
                                             .tcp_puerto = PRINCIPAL_TCP_PUERTO};

constexpr Rotulo kRotulos[] = {
    etiqueta_control(PRINCIPAL_PUERTO, kTextoPuerto),
    etiqueta_control(PRINCIPAL_IDENTIDAD, kTextoIdentidad),
    etiqueta_control(PRINCIPAL_IP, kTextoIpServidor),
    etiqueta_control(PRINCIPAL_TCP_PUERTO, kTextoPuertoTcp),
    etiqueta_control(PRINCIPAL_CONFIGURACION, kTextoConfiguracion),
    etiqueta_control(PRINCIPAL_TOMA_DATOS, kTextoTomaDatos),
    etiqueta_control(PRINCIPAL_VELOCIDAD, kTextoBaudios),
    etiqueta_control(PRINCIPAL_MODO, kTextoModoSerie),
    etiqueta_control(PRINCIPAL_COMUNICACIONES, kTextoEstado),
    etiqueta_control(PRINCIPAL_SALIDA_DIGITAL, kTextoSalidasDigitales),
    menu(MENUBAR_IDIOMA, kTextoIdioma),
    menu(MENUBAR_AYUDA, kTextoInformacion),
    // What the panel definition would otherwise show in English: the exit
    // button, the switch's captions, the framing items (carrying the modes
    // the link control takes) and the help menu's item. The port names
    // ("COM 1", "TCP/IP", "Modbus TCP"), speeds and language names read alike in every
    // language.
    etiqueta_control(PRINCIPAL_SALIR, kTextoSalir),
    etiqueta_control(PRINCIPAL_TRAFICO, kTextoTrafico),
    etiqueta_control(PRINCIPAL_DISPOSITIVO, kTextoDispositivo),
    texto_apagado(PRINCIPAL_COMUNICACIONES, kTextoApagado),
    texto_encendido(PRINCIPAL_COMUNICACIONES, kTextoEncendido),
    item_lista(PRINCIPAL_MODO, 0, kTextoModo8N1, 0),
    item_lista(PRINCIPAL_MODO, 1, kTextoModo8O1, 1),
    item_lista(PRINCIPAL_MODO, 2, kTextoModo8E1, 2),
    item_lista(PRINCIPAL_MODO, 3, kTextoModo8N2, 3),
    item_menu(MENUBAR_AYUDA_ACERCADE, kTextoAcercaDe, "KV9TM"),
};

}  // namespace

void KV9TM_Registrar_Callbacks(void) {
    // Every callback that KV9TM.uir names (the generated header lists them),
    // and the two that no panel of ours binds but the program defines.
    KV9TM_register_callbacks();
    KV9TM_UI_CALLBACK_PANEL(panelCB);
    KV9TM_UI_CALLBACK_CTRL(KV9TM_imprimir_pantalla_de_toma_de_datos);
}

int KV9TM_Principal(int argc, char* argv[]) {
    // The link options are the program's; every other argument belongs to
    // the run-time (the window back end takes its own options from them).
    enlace::Opciones opciones;
    std::string error;
    if (!enlace::leer_opciones(argc, argv, opciones, error)) {
        std::fprintf(stderr, "kv9tm: %s\n", error.c_str());
        return 2;
    }
    if (InitCVIRTE(nullptr, argv, nullptr) == 0) return 0;
    KV9TM_Registrar_Callbacks();

    panel_principal = LoadPanel(0, "KV9TM.uir", PRINCIPAL);
    if (panel_principal < 0) {
        // Without its panels the program can show nothing, not even a
        // pop-up: say on the terminal which file and line are at fault.
        std::fprintf(stderr, "kv9tm: %s\n", rt::ui_last_error());
        return 1;
    }

    // The program always starts with the link closed, whatever the panel
    // definition holds.
    SetCtrlAttribute(panel_principal, PRINCIPAL_COMUNICACIONES, ATTR_CTRL_VAL, 0);

    if (Zorv_AsignarIdioma() == nullptr) return -1;

    KV9TM_Poner_Etiquetas_PRINCIPAL(panel_principal, etiqueta);
    KV9TM_Rotular_Puertos(panel_principal);
    KV9TM_Cargar_Ajustes_Enlace(panel_principal);
    ajustes_de_esta_ejecucion = opciones.alguna();
    if (!enlace::aplicar(panel_principal, kControlesEnlace, opciones, error)) {
        std::fprintf(stderr, "kv9tm: %s\n", error.c_str());
        DiscardPanel(panel_principal);
        return 2;
    }
    Zorv_GEN_Presenta_iconos_comunicaciones();

    const bool mostrado = DisplayPanel(panel_principal) >= 0;
    if (mostrado && opciones.conectar) {
        // As if the operator had switched the link on.
        SetCtrlVal(panel_principal, PRINCIPAL_COMUNICACIONES, 1);
        KV9TM_Seleccionar_Puerto(panel_principal, PRINCIPAL_COMUNICACIONES, EVENT_COMMIT, nullptr, 0, 0);
    }
    if (mostrado && RunUserInterface() >= 0) {
        trafico::cerrar_ventana();
        KV9TM_Guardar_Ajustes_Enlace(panel_principal);
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        WT_RemoveSysTrayIcon(icono_modem_barra_tareas);
    }
    if (panel_principal > 0) DiscardPanel(panel_principal);
    return 0;
}

void KV9TM_Poner_Etiquetas_PRINCIPAL(int panel, char** tabla) {
    // The texts come through Zorv_Texto, which bounds the number against the
    // loaded table; tabla is always the table in etiqueta.
    (void)tabla;
    paneles::poner_rotulos(panel, kRotulos);
}

int KV9TM_panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    (void)panel, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_CLOSE) QuitUserInterface(0);
    return 0;
}

int panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    (void)panel, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_CLOSE) QuitUserInterface(0);
    return 0;
}

int KV9TM_Trafico(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT) trafico::abrir_ventana();
    return 0;
}

int KV9TM_Terminar_Programa(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT) QuitUserInterface(0);
    return 0;
}

// ---- Link settings of the last run ----

void KV9TM_Cargar_Ajustes_Enlace(int panel) {
    enlace::cargar(panel, kControlesEnlace, kKV9TMClaveEnlace);
}

void KV9TM_Guardar_Ajustes_Enlace(int panel) {
    // Settings given on the command line are for that run only.
    if (ajustes_de_esta_ejecucion) return;
    enlace::guardar(panel, kControlesEnlace, kKV9TMClaveEnlace);
}
