/*
 * Maps each Luz state to one tray icon file and keeps a standing failure as the handle of the icon
 * it was set on. Reposo keeps the failure image only while that handle matches the current icon.
 */
#include "base/luz.h"

#include "rt/tray.h"

int icono_comunicaciones_barra_tareas = 0;

namespace {

// The icon (by handle) on which a failure stands: a transaction failed and
// none has succeeded since.
int fallo_en_icono = 0;

void poner_imagen(const char* fichero) {
    WT_SetTrayIconAttr(icono_comunicaciones_barra_tareas, WT_ATTR_TRAY_ICOFILE, fichero);
}

}  // namespace

void zorv::luz(Luz estado) {
    switch (estado) {
        case Luz::Reposo:
            // The != 0 test matters because, while no icon is installed, a Fallo stores handle 0,
            // and 0 must read as no failure.
            if (fallo_en_icono != 0 && fallo_en_icono == icono_comunicaciones_barra_tareas) return;
            poner_imagen("trffc_a.ico");
            return;
        case Luz::Envio:
            poner_imagen("trffc_c.ico");
            return;
        case Luz::Espera:
            poner_imagen("trffc_b.ico");
            return;
        case Luz::Fallo:
            fallo_en_icono = icono_comunicaciones_barra_tareas;
            poner_imagen("trffc_d.ico");
            return;
        case Luz::Exito:
            fallo_en_icono = 0;
            poner_imagen("trffc_a.ico");
            return;
    }
}
