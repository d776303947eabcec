// What the generic engine and its ASCII variant share besides the exchange:
// opening a serial line and wording a failure for the error display.
#pragma once

#include "i18n/text_table.h"
#include "zorv/errores.h"

namespace zorv::generico {

// Opens the port at velocidad 8N1 with 512-byte queues: up to 60 attempts
// 0.02 s apart. False when none succeeded.
bool abrir_puerto_serie(int puerto, int velocidad);

// With mostrar, shows the message (printf formato) through the error display,
// titled text 21 and the program title.
void informar(bool mostrar, const char* formato, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zorv::generico
