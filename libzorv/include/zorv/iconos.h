/** \file
 * Communication and modem tray icons. */
#ifndef ZORV_ICONOS_H
#define ZORV_ICONOS_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

ZORV_API extern int icono_comunicaciones_barra_tareas;
ZORV_API extern int icono_modem_barra_tareas;
/* When not 0, Zorv_TransmitirDatos runs in relay-client mode: a request with an empty ip goes to
   the relay server, and one with an ip uses TCP port 1. */
ZORV_API extern int ZORV_CLIENTE;

ZORV_API int Zorv_GEN_Presenta_iconos_comunicaciones(void);
ZORV_API int Zorv_GEN_Presenta_iconos_comunicaciones_solo_semaforo(void);
ZORV_API int Hace_nada_con_el_icono_de_tareas(int iconHandle, int event, int eventData);

ZORV_END_DECLS

#endif /* ZORV_ICONOS_H */
