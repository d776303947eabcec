/** \file
 * PQX7 three-phase analyser: its panels. The panels come from the panel file
 * "PQX7.uir" that a PQX7 program keeps beside its executable: the label
 * functions relabel a loaded panel from the text table, the communications
 * switch opens and closes the link from the main panel's settings, and the
 * About pop-up is panel 23 of that file.
 *
 * The label functions take their texts from the table in use (etiqueta),
 * bounded by its size: a text the table lacks reads "". The table argument
 * keeps the form of the maker's label routines. */
#ifndef ZORV_PQX7_PANELES_H
#define ZORV_PQX7_PANELES_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/* ---- Label functions, one per panel of PQX7.uir ------------------------------------------------- */

/** The main panel: link settings, the live values, the panel buttons, and
 * its two menus (language, information). */
ZORV_API void PQX7_Poner_Etiquetas_PRINCIPAL(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_CALIDAD(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_CONFIGURACION(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_Config_RELES(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_DEMANDA(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_ENERGIAS(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_Energias_TARIFAS(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_Energia_COSTES(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_Energias_CO2(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_HARMONICOS(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_Harmonicos_HARMGRAPH(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_MAXMIN(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_MODULOS(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_TOMADATOS(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_VERSION(int panel, char** etiqueta);
/** The data logger; its recording period is labelled "<text> (min)". */
ZORV_API void PQX7_Poner_Etiquetas_DM1(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_DM5(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_DM6(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_DM7(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_DM9(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_DM11(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_DM12(int panel, char** etiqueta);
ZORV_API void PQX7_Poner_Etiquetas_DM13(int panel, char** etiqueta);

/* ---- Communications switch --------------------------------------------------------------------- */

/** The link as the PQX7 main panel's switch left it. */
typedef struct ZorvPQX7Enlace {
    int abierto;   /**< 1 while the switch holds the link open */
    int resultado; /**< last use of the switch: 1 opened, -1 serial port not opened, -2 TCP connection not
                        made, otherwise the switch value read when switching off (0) */
    int puerto;    /**< COM port (1 to 98), 99 RTU frames over TCP, 100 Modbus TCP */
    int velocidad, modo, bits, paridad, stops;
    unsigned char identidad;
    char ip[16];
    int tcp_puerto;
    char telefono[20]; /**< always empty: the switch opens no modem link */
} ZorvPQX7Enlace;

/** Reads the identity and the switch from the PQX7 main panel `panel`;
 * switching on takes the port, speed, framing, IP address and TCP port from
 * its controls and opens the serial port or the TCP connection (port 99 and
 * up), dimming the settings of the other kind of link; switching off enables
 * them all and closes what was opened. A failure turns the switch back off
 * and says why: "TCP Client" / "Connection to server failed !", or "Apertura
 * del Puerto" with the serial library's text (and the device and the cause). */
ZORV_API void PQX7_Comunicaciones_On_Off(int panel);
/** The link settings and state that the switch left (never null). */
ZORV_API const ZorvPQX7Enlace* PQX7_Enlace(void);

/* ---- About pop-up ------------------------------------------------------------------------------ */

/** Loads panel 23 of "PQX7.uir" as a child of `panel`, titled with text 18,
 * showing the program title (NOMBRE_PROGRAMA), the maker's name and year, as
 * a modal pop-up; its close box removes it. Returns the result of InstallPopup (negative when the
 * panel could not be loaded). */
ZORV_API int PQX7_Visualiza_Pantalla_AcercaDe(int panel);
/** Removes the active pop-up (the About panel). Returns RemovePopup's result. */
ZORV_API int PQX7_Terminar_Visualizar_AcercaDe(void);

ZORV_END_DECLS

#endif /* ZORV_PQX7_PANELES_H */
