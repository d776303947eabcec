// Communication and modem tray icons.
#pragma once

// Shares the tray icons' handles, set when each icon is installed, and the relay-client switch
// between files.
extern int icono_comunicaciones_barra_tareas;
extern int icono_modem_barra_tareas;
// 1 sends each transaction through the relay server; 0 sends it directly on the link.
extern int ZORV_CLIENTE;

int Zorv_GEN_Presenta_iconos_comunicaciones(void);
int Zorv_GEN_Presenta_iconos_comunicaciones_solo_semaforo(void);
int Hace_nada_con_el_icono_de_tareas(int iconHandle, int event, int eventData);
