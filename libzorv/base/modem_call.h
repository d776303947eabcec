// The process's one modem call: its state, hang-up and status (declared for
// C and C++ in zorv/modem.h), and the modem tray icon's handle.
#pragma once

#include "zorv/iconos.h"  // icono_modem_barra_tareas: 0 until installed; changes on 0 do nothing
#include "zorv/modem.h"
