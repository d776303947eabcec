// Communication status icons in the desktop's notification area: the traffic
// light that every transaction engine switches, and the telephone with its
// hang-up menu.
#include "zorv/iconos.h"

#include "base/luz.h"
#include "base/modem_call.h"
#include "comm/modbus_internal.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/tray.h"

int ZORV_CLIENTE = 0;

namespace {
// Items of the modem icon's menu, numbered from 1 in insertion order.
constexpr int kModemMenuHangUp = 3;
}  // namespace

void zorv::detail::secuencia_fallo() {
    zorv::luz(zorv::Luz::Fallo);
    Delay(pausa());
}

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
