/** \file
 * FTP transfer of a database of the program: the database file travels to
 * the maker's FTP server packed in a ZIP archive, or comes back from there.
 *
 * The server is named by settings under HKEY_LOCAL_MACHINE
 * "SOFTWARE\<program title>\FTP" (read with Zorv_GEN_Leer_char_REG and
 * Zorv_GEN_Leer_int_REG, subkey ZORV_FTP_SUBCLAVE):
 *   "Host"      text, host name or address of the server; no default: without
 *               it nothing is transferred and a message says so;
 *   "Port"      integer, the server's control port; absent or 0 means 21;
 *   "User"      text, the login name; absent means the maker's fixed login;
 *   "Password"  text, the password; absent means the maker's fixed password;
 *   "MaxSizeMiB" integer, the largest database (and archive) a fetch brings,
 *               in mebibytes; absent or 0 means 1024 (1 GiB).
 * The password goes to the server and nowhere else: no file, no log, no
 * command line.
 *
 * In libzorv-transfer.so: link with `pkg-config --cflags --libs zorv-transfer`.
 */
#ifndef ZORV_FTP_H
#define ZORV_FTP_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

#define ZORV_FTP_SUBCLAVE "FTP"
#define ZORV_FTP_SERVIDOR "Host"
#define ZORV_FTP_PUERTO "Port"
#define ZORV_FTP_USUARIO "User"
#define ZORV_FTP_CLAVE "Password"
#define ZORV_FTP_MAXIMO "MaxSizeMiB"

/** Sends (direccion not 0) or fetches (direccion 0) the database file
 * `nombre` of the data directory `directorio`. The data directory is taken
 * from the program's directory when relative ("" is the program's directory
 * itself; backslashes count as separators) and as given when absolute. The
 * archive is named after the database with its three-character extension
 * replaced by "zip" (datos.mdb travels as datos.zip; a name without such an
 * extension gets ".zip" appended) and kept beside the database.
 *
 * First asks "FTP Service" for confirmation; unless the answer is Yes it
 * shows "FTP not used" and touches nothing. While the archive travels a
 * pop-up shows the progress with a Cancel button, and the user interface
 * keeps running (callbacks run inside).
 *
 * Sending packs the database into the archive, stores it on the server under
 * a temporary name and renames it over the server's copy only once the
 * upload has completed: a failed or cancelled upload leaves the server's copy
 * as it was. Fetching brings the archive into the data directory and
 * replaces the database only with the file of that name from a whole, sound
 * archive; anything else leaves the database as it was.
 *
 * A failure (no server configured, the server unreachable or refusing, no
 * archive there, an archive without the database, a cancel) is shown in a
 * message "FTP Service". Returns 0 in every case. */
ZORV_API int Zorv_GEN_Enviar1_Recibir0_archivo_FTP_a_ZORV(int direccion, const char* nombre, const char* directorio);

ZORV_END_DECLS

#endif /* ZORV_FTP_H */
