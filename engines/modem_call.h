// The process's one modem call: its state, hang-up and status (declared for
// C and C++ in engines/zorv_modem.h), and the modem tray icon's handle.
#pragma once

#include "engines/zorv_modem.h"

// Handle of the modem tray icon (comm/status_icons.h installs it); 0 until
// then, and image changes on 0 do nothing.
extern int icono_modem_barra_tareas;
