// Communication status icons in the desktop's notification area: the traffic
// light that every transaction engine switches, and the telephone with its
// hang-up menu.
#include "zorv/iconos.h"

#include <cstring>

#include "comm/modbus_internal.h"
#include "base/modem_call.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/tray.h"

int icono_comunicaciones_barra_tareas = 0;
int ZORV_CLIENTE = 0;

namespace {
// Items of the modem icon's menu, numbered from 1 in insertion order.
constexpr int kModemMenuHangUp = 3;

// The icon (by handle) on which a failure shows: a transaction failed and
// none has succeeded since. The failure image then stays up between
// transactions instead of flashing for one pause, so a dead link stays
// visible until it answers again. Kept by handle, so that an icon installed
// afresh starts at rest.
int fallo_en_icono = 0;

bool fallo_vigente() {
    return fallo_en_icono != 0 && fallo_en_icono == icono_comunicaciones_barra_tareas;
}

void poner_imagen(const char* fichero) {
    WT_SetTrayIconAttr(icono_comunicaciones_barra_tareas, WT_ATTR_TRAY_ICOFILE, fichero);
}
}  // namespace

namespace zorv::detail {

void icono(const char* fichero) {
    // At rest after a failure, the failure image stays.
    if (fallo_vigente() && std::strcmp(fichero, kIconoReposo) == 0) return;
    poner_imagen(fichero);
}

void secuencia_fallo() {
    fallo_en_icono = icono_comunicaciones_barra_tareas;
    poner_imagen(kIconoFallo);
    Delay(pausa());
}

void icono_exito() {
    fallo_en_icono = 0;
    poner_imagen(kIconoReposo);
}

}  // namespace zorv::detail

int Zorv_GEN_Presenta_iconos_comunicaciones(void) {
    WT_InstallSysTrayIcon("trffc_a.ico", NOMBRE_PROGRAMA, Hace_nada_con_el_icono_de_tareas,
                          &icono_comunicaciones_barra_tareas);
    if (ZORV_CLIENTE != 0) return ZORV_CLIENTE;
    WT_InstallSysTrayIcon("phone_c.ico", NOMBRE_PROGRAMA, Hace_nada_con_el_icono_de_tareas, &icono_modem_barra_tareas);
    WT_AttachTrayIconMenu(icono_modem_barra_tareas);
    int item = 0;
    WT_InsertTrayIconMenuItem(icono_modem_barra_tareas, Zorv_Texto(kTextoSalir), &item);
    WT_InsertTrayIconMenuItem(icono_modem_barra_tareas, nullptr, &item);
    WT_InsertTrayIconMenuItem(icono_modem_barra_tareas, Zorv_Texto(kTextoColgar), &item);
    return WT_SetTrayIconMenuAttr(icono_modem_barra_tareas, WT_ATTR_POPUP_DEFAULT_ITEM, 1);
}

int Zorv_GEN_Presenta_iconos_comunicaciones_solo_semaforo(void) {
    return WT_InstallSysTrayIcon("trffc_a.ico", NOMBRE_PROGRAMA, Hace_nada_con_el_icono_de_tareas,
                                 &icono_comunicaciones_barra_tareas);
}

int Hace_nada_con_el_icono_de_tareas(int, int event, int eventData) {
    if (event == WT_EVENT_MENU_ITEM && eventData == kModemMenuHangUp) {
        // Setting the flag first makes the hang-up close the remembered port
        // even when no call was recorded as up.
        modem_conectado = 1;
        Zorv_Colgar_Modem();
    }
    // 0 lets a right click open the icon's menu.
    return 0;
}
