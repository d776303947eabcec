// What the generic engine and its ASCII variant share besides the exchange:
// opening a serial line and reporting a failure (engines/aviso.h).
#pragma once

#include "engines/aviso.h"
#include "i18n/text_table.h"

namespace zorv::generico {

using zorv::avisar_error;

// Opens the port at velocidad 8N1 with 512-byte queues: up to 60 attempts
// 0.02 s apart. False when none succeeded.
bool abrir_puerto_serie(int puerto, int velocidad);

}  // namespace zorv::generico
