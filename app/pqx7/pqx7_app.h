// The PQX7 desktop program: the main panel with the link settings, the
// communications switch and the live three-phase picture, and one panel per
// label function of the library, opened from the main panel's buttons (and
// from each other). The panels are the library's PQX7.uir; every callback
// here is bound by name from it, and PQX7_Registrar_Callbacks must run
// before the first LoadPanel.
#pragma once

#include "app/common/herramientas.h"

extern int pqx7_panel_principal;

// The program's main: the link options (--port N --ip ADDR --tcp-port P
// --id N --connect) and the run-time's arguments. Returns 0, -1 when no text
// table could be loaded, 1 without its panel file, 2 for a bad option.
int PQX7_Principal(int argc, char* argv[]);
void PQX7_Registrar_Callbacks(void);
// What PQX7_Principal does before and after its event loop, for tests that
// drive the program themselves: 0 with the main panel shown (and the link
// switched on when --connect asked), 3 when the run-time or the panel could
// not start, otherwise PQX7_Principal's result. PQX7_Terminar ends the run
// (saving the link settings when `guardar`).
int PQX7_Iniciar(int argc, char* argv[]);
void PQX7_Terminar(bool guardar);

// ---- Main panel ----
int PQX7_panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
int PQX7_Terminar_Programa(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PQX7_Seleccionar_Puerto(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PQX7_Principal_Timer(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void PQX7_Pantalla_HELP(int menuBar, int menuItem, void* callbackData, int panel);
void PQX7_Cambia_Idioma_ESP(int menuBar, int menuItem, void* callbackData, int panel);
void PQX7_Cambia_Idioma_ENG(int menuBar, int menuItem, void* callbackData, int panel);
void PQX7_Cambia_Idioma_ALE(int menuBar, int menuItem, void* callbackData, int panel);
void PQX7_Cambia_Idioma_POR(int menuBar, int menuItem, void* callbackData, int panel);
void PQX7_Cambia_Idioma_ITA(int menuBar, int menuItem, void* callbackData, int panel);

// The main panel's tools, built at run time under and beside what PQX7.uir
// defines: the serial device chooser beside the port list, the traffic
// view, the status line, the trend of the phase voltages and currents and
// the total power, the CSV log of the live values and printing.
struct PQX7Herramientas {
    int dispositivo = 0, trafico = 0;
    int estado = 0, tendencia = 0;
    int registro = 0, registrar = 0, imprimir = 0;
};
const PQX7Herramientas& PQX7_Herramientas(void);
// The link every status line of the program reports on.
extern const comun::Enlace kPQX7Enlace;
int PQX7_Elegir_Dispositivo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PQX7_Trafico(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PQX7_Registrar(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PQX7_Imprimir(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The log of the live values (tests watch it finish its rows).
const rt::ReadingLog& PQX7_Registro(void);

// ---- The other panels (app/pqx7/paneles.cpp) ----
// A button that leads to another panel: opens it in its caller's place.
int PQX7_Abrir_Panel(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The exit button (and close box) of any panel: back to the caller.
int PQX7_Cerrar_Panel(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The refresh timer of any panel.
int PQX7_Timer_Panel(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// A write, clear or read button (or switch, or ring) of any panel; every
// write and clear asks the operator first.
int PQX7_Accion(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// The panel (handle) of a resource of PQX7.uir now open, 0 when none.
int PQX7_Panel_Abierto(int recurso);
// The status line of an open polling panel (0: the panel has none).
int PQX7_Linea_Estado(int panel);
// Closes every panel but the main one (the link went off, the program ends).
void PQX7_Cerrar_Paneles(void);
