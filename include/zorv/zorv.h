/** \file
 * libzorv: the maker's instrument library. This header declares all of it;
 * each facility also has a header of its own.
 *
 * Link with `pkg-config --cflags --libs zorv`. The library runs on the
 * calling thread, which must be the one that runs the user-interface loop:
 * its waits keep that loop alive, so callbacks may run inside a call. */
#ifndef ZORV_ZORV_H
#define ZORV_ZORV_H

#include "zorv/export.h"

/** Texts, languages and the program title. */
#include "zorv/idioma.h"
/** Link opening, the Modbus master, request builders, the free-frame channel. */
#include "zorv/modbus.h"
/** The communication and modem tray icons. */
#include "zorv/iconos.h"
/** The error display and "comm.log". */
#include "zorv/errores.h"
/** The modem link. */
#include "zorv/modem.h"
/** Settings of the program in the settings store. */
#include "zorv/registro.h"
/** The KV9TM's register functions. */
#include "zorv/kv9tm.h"

#endif /* ZORV_ZORV_H */
