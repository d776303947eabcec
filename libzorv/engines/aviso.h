// How the engines report a failure when their caller asks for it: the
// message through the error display (zorv/errores.h), under the title every
// engine uses (text 21 and the program title).
#pragma once

namespace zorv {

// With mostrar, shows the message (printf formato) titled "%s - %s" of text
// 21 and the program title; without, nothing.
void avisar_error(bool mostrar, const char* formato, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zorv
