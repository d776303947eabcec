// The KV9TM desktop program: start-up and shutdown, the main panel with its
// connection control, the About panel and the four instrument panels. Every
// callback here is bound by name from KV9TM.uir; KV9TM_Registrar_Callbacks
// must run before the first LoadPanel.
#pragma once

// ---- Link globals (the connection control writes them; every instrument call passes them) ----
// Puerto lives in comm/ (comm/zorv_modbus.h), since the free-frame channel uses it too.
extern int Velocidad;
extern int Modo;
extern int Bits;
extern int Paridad;
extern int Stops;
extern unsigned char Identidad;
extern char IP[16];
extern int TCP_Puerto;
extern char Telefono[20];
extern int Dirbase;

// ---- Panel handles ----
extern int panel_principal;
extern int panel_principal_temp;
extern int panel_toma_datos;
extern int panel_configuracion;
extern int panel_contadores;
extern int panel_salida_digital;

// Values the configuration panel read when it opened; validation compares with them.
extern unsigned short Iden;
extern unsigned short DirB;
extern float EscV;
extern float EscI;
extern float RefE;

// ---- Start-up and shutdown ----
// The program's main: initialises the run-time with argv, runs the event loop
// and returns -1 when no text table could be loaded, 0 otherwise.
int KV9TM_Principal(int argc, char* argv[]);
// Binds every callback name that KV9TM.uir uses. Safe to call more than once.
void KV9TM_Registrar_Callbacks(void);

void KV9TM_Poner_Etiquetas_PRINCIPAL(int panel, char** etiqueta);
int KV9TM_panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
int panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_Terminar_Programa(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// ---- Link settings of the last run (app/ajustes_enlace.h) ----
// Loading puts each valid stored value into the main panel's control; invalid
// or missing values leave the panel definition's default. Saving stores what
// the main panel shows.
void KV9TM_Cargar_Ajustes_Enlace(int panel);
void KV9TM_Guardar_Ajustes_Enlace(int panel);

// ---- Connection control ----
int KV9TM_Seleccionar_Puerto(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_Comunicaciones_On_Off(int panel);
// 1 while the switch holds the link open (program state; the globals keep the
// last settings after switching off).
int KV9TM_Enlace_Abierto(void);

// ---- Serial device chooser (app/dispositivos.cpp, over app/common/dispositivos.h) ----
// The "Device…" button: lists the serial devices there are; the one chosen
// is mapped to a COM port in the settings store and selected in the port list.
int KV9TM_Elegir_Dispositivo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Labels the port list's COM items with the device mapped to each ("COM 3
// (ttyUSB0)"); items without a mapping read "COM n".
void KV9TM_Rotular_Puertos(int panel);

// ---- Traffic view (app/common/ventana_trafico.h) ----
// The main panel's "Traffic" button: opens the traffic window.
int KV9TM_Trafico(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// ---- About panel ----
void KV9TM_Pantalla_HELP(int menuBar, int menuItem, void* callbackData, int panel);
int KV9TM_Visualiza_Pantalla_AcercaDe(int menuBar, int panel);
int KV9TM_Terminar_Help(int panel, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_Terminar_Visualizar_AcercaDe(void);

// ---- Language menu ----
void KV9TM_Cambia_Idioma_ESP(int menuBar, int menuItem, void* callbackData, int panel);
void KV9TM_Cambia_Idioma_ENG(int menuBar, int menuItem, void* callbackData, int panel);
void KV9TM_Cambia_Idioma_ALE(int menuBar, int menuItem, void* callbackData, int panel);
void KV9TM_Cambia_Idioma_POR(int menuBar, int menuItem, void* callbackData, int panel);
void KV9TM_Cambia_Idioma_ITA(int menuBar, int menuItem, void* callbackData, int panel);

// ---- Connection status lines, shared by the instrument panels ----
// Writes the identity, port, speed and telephone lines of a panel.
void KV9TM_Poner_Lineas_Estado(int panel, int identityLine, int portLine, int speedLine, int phoneLine);
// Labels a control "<text> <number>" (the two energy and the two time counters).
void KV9TM_Poner_Etiqueta_Numerada(int panel, int control, const char* text, int number);

// ---- Data acquisition panel ----
int KV9TM_Toma_Datos(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_TOMA_DE_DATOS_TIMER(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_Terminar_Toma_Datos(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_desactivar_timer_toma_de_datos(int panel, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_imprimir_pantalla_de_toma_de_datos(int panel, int control, int event, void* callbackData, int eventData1,
                                             int eventData2);
void KV9TM_Poner_Etiquetas_TOMADATOS(int panel, char** etiqueta);
// Starts (asking for the file) or stops the CSV log of the readings.
int KV9TM_Registrar_Toma_Datos(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// ---- Configuration panel ----
int KV9TM_Configuracion(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Zorv_KV9TM_CONFIG_validar(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Zorv_KV9TM_CONFIG_salir(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void KV9TM_Poner_Etiquetas_CONFIGURACION(int panel, char** etiqueta);

// ---- Energy counters panel ----
int Zorv_KV9TM_CONFIG_visualiza_pantalla_de_contadores(int panel, int control, int event, void* callbackData,
                                                       int eventData1, int eventData2);
int Zorv_KV9TM_CONT_timer(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Zorv_KV9TM_CONT_cambia_valor_del_contador_de_energia(int panel, int control, int event, void* callbackData,
                                                         int eventData1, int eventData2);
int Zorv_KV9TM_CONT_salir(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void KV9TM_Poner_Etiquetas_CONFIG_CONT(int panel, char** etiqueta);

// Counter to write for an entered value: energy (reference > 0 or < 0) as
// value x 1000 / reference, time as entered, truncated toward zero. Returns
// false, with *counter untouched, when the result is not a number or does not
// fit in 32 bits, or when an energy is converted with a reference of 0.
bool KV9TM_Contador_Desde_Energia(double energy, double reference, int* counter);
bool KV9TM_Contador_Desde_Valor(double value, int* counter);

// ---- Digital output and alarm panel ----
int KV9TM_Salida_Digital(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_Digital_Selec_Modo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_Digital_On_Off(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_Digital_Validar_Alarma(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KV9TM_Digital_SalidaDePopup(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void KV9TM_Poner_Etiquetas_DIGITAL(int panel, char** etiqueta);
// Alarm configuration word: activation in bit 15, variable in bits 0 to 2;
// every other bit 0.
int KV9TM_Palabra_Alarma(int variable, int activation);
