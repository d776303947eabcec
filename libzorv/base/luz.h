// The communication light: the tray icon that every transaction engine of
// the library switches ("trffc_a.ico" at rest, "trffc_c.ico" sending,
// "trffc_b.ico" awaiting or reading the reply, "trffc_d.ico" failure). One
// setter with one behaviour for every engine: after a failure the failure
// image stays where the one at rest would show, until a transaction
// succeeds, so a dead link stays visible instead of flashing for a moment.
#pragma once

#include "zorv/iconos.h"  // icono_comunicaciones_barra_tareas: 0 until installed

namespace zorv {

enum class Luz {
    Reposo,  // at rest; the failure image while a failure stands
    Envio,   // a request goes out
    Espera,  // the reply is awaited or read
    Fallo,   // an attempt or a transaction failed: stands until Exito
    Exito,   // a transaction succeeded: at rest, the failure cleared
};

// Sets the light (no effect while the icon is not installed). A failure is
// kept by icon handle, so an icon installed afresh starts at rest.
void luz(Luz estado);

}  // namespace zorv
