// The process's one modem call: hang-up and status.
#include "base/modem_call.h"

#include "base/enlace.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"

int modem_conectado = 0;
char telefono_del_modem[44] = "";
int puerto_del_modem = 0;
int velocidad_del_modem = 0;
// Handle of the modem tray icon (declared for the tray code in
// zorv/iconos.h). It lives here, below comm/, because hanging up
// changes its image; 0 until the icon is installed, and then changes do nothing.
int icono_modem_barra_tareas = 0;

void Zorv_Colgar_Modem(void) {
    // Closing the port is what drops the line; no command goes to the modem.
    if (modem_conectado) {
        zorv::EnlaceSerie linea(puerto_del_modem);
        linea.vaciar();
        linea.cerrar();
    }
    Delay(0.1);
    WT_SetTrayIconAttr(icono_modem_barra_tareas, WT_ATTR_TRAY_ICOFILE, "phone_c.ico");
    telefono_del_modem[0] = '\0';
    modem_conectado = 0;
}

int Zorv_Estado_del_Modem(void) {
    return modem_conectado;
}
