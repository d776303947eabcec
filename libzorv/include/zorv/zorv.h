/** \file
 * libzorv: the maker's instrument library. This header declares all of it;
 * each facility also has a header of its own.
 *
 * Link with `pkg-config --cflags --libs zorv`. The database helpers
 * (zorv/basedatos.h), the FTP transfer (zorv/ftp.h) and the password store
 * (zorv/claves.h) are in libraries of their own, which load ODBC, libcurl
 * and libzip, and libsodium: a program that calls them links `zorv-db`,
 * `zorv-transfer` or `zorv-claves` as well. The library runs on the
 * calling thread, which must be the one that runs the user-interface loop:
 * its waits keep that loop alive, so callbacks may run inside a call. */
#ifndef ZORV_ZORV_H
#define ZORV_ZORV_H

#include "zorv/export.h"

/** The library's version. */
#include "zorv/version.h"
/** Texts, languages and the program title. */
#include "zorv/idioma.h"
/** Link opening, the Modbus master, request builders, the free-frame channel. */
#include "zorv/modbus.h"
/** The trace of the Modbus master's traffic. */
#include "zorv/traza.h"
/** The communication and modem tray icons. */
#include "zorv/iconos.h"
/** The error display and "comm.log". */
#include "zorv/errores.h"
/** The modem link. */
#include "zorv/modem.h"
/** Settings of the program in the settings store. */
#include "zorv/registro.h"
/** The generic instrument engine, its requests and the ASCII variant. */
#include "zorv/generico.h"
/** The Tipo 3 (FT1.2) link engines. */
#include "zorv/tipo3.h"
/** The TCP/IP relay: message format, client and server. */
#include "zorv/relay.h"
/** The CZ2000 counter reader. */
#include "zorv/cz2000.h"
/** Dates, texts and disk. */
#include "zorv/fechas.h"
/** The database over ODBC (libzorv-db). */
#include "zorv/basedatos.h"
/** The password store (libzorv-claves). */
#include "zorv/claves.h"
/** The FTP database transfer (libzorv-transfer). */
#include "zorv/ftp.h"
/** The selection dialogs and the self-closing message. */
#include "zorv/dialogos.h"
/** The KV9TM's register functions. */
#include "zorv/kv9tm.h"
/** The PQX7's register functions. */
#include "zorv/pqx7.h"
/** The PQX7's panels: label functions, communications switch, About pop-up. */
#include "zorv/pqx7_paneles.h"

#endif /* ZORV_ZORV_H */
