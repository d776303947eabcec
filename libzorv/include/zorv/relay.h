/** \file
 * TCP/IP relay of the shared library: a program on one computer uses an
 * instrument line attached to another. The computer with the line runs the
 * relay server; a program elsewhere sets ZORV_CLIENTE (zorv/iconos.h), and
 * Zorv_TransmitirDatos then hands every transaction to that server as a line
 * of decimal text over TCP.
 *
 * Request, client to server (3n + 36 bytes for n request bytes):
 *   "ppp-bbbbb-tttttttttttttttttttt-nnn-" then each byte as three digits,
 *   then a zero byte: port, baud rate, phone number as an integer (0: none),
 *   n. At most ZORV_RELAY_PETICION_MAX request bytes pass. A phone text
 *   other than blanks followed by digits (up to 2147483647) is not sent: the
 *   transaction fails (result 1, text 24).
 * Answer, server to client: answer[2] + 5 bytes, each as three digits, no
 *   terminator; a failed transaction answers "000000000000000". At most
 *   ZORV_RELAY_RESPUESTA_MAX answer bytes pass.
 *
 * Both ends append trace lines to ZorvLog_FP, each ending with the time of
 * Dame_la_Hora. Everything runs on the thread that processes the
 * user-interface events; the waits keep the user interface alive. */
#ifndef ZORV_RELAY_H
#define ZORV_RELAY_H

#include <pthread.h>
#include <stdio.h>

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/** Largest request and answer, in bytes, that pass the relay. */
enum { ZORV_RELAY_PETICION_MAX = 88, ZORV_RELAY_RESPUESTA_MAX = 99 };

/** The client's wait for an answer, in seconds, when no phone number is
 * given: the server's longest transaction on its direct line (five attempts
 * of two reads at 300 baud on a high port) with one queued before it. Past
 * it the transaction fails (result 1, text 24) and the client connects
 * again, so that a late answer is never taken for the answer to a later
 * request. */
#define ZORV_RELAY_ESPERA_MAXIMA 120.0
/** The same wait when a phone number is given: the server first dials, which
 * takes up to 320 s (the modem's initialisation, 5 s for its "OK", 300 s for
 * the result word, the exit delay), then carries the transaction out as
 * above. */
#define ZORV_RELAY_ESPERA_MAXIMA_MODEM (ZORV_RELAY_ESPERA_MAXIMA + 320.0)

/* ---- Shared by client and server ----------------------------------------- */

/** Open text file of the relay trace; opened by the embedding program. While
 * it is null the trace lines are dropped. */
ZORV_API extern FILE* ZorvLog_FP;

/** Each of the longitud bytes (at most 101) as three zero-padded decimal
 * digits, in a module buffer that the next call overwrites. */
ZORV_API char* convierte_mensaje_a_texto(const unsigned char* mensaje, int longitud);
/** The text read in groups of three characters from its start to its end,
 * each group a decimal number stored as one byte (at most 112 groups), in a
 * module buffer that the next call overwrites. */
ZORV_API unsigned char* texto_a_mensaje(const char* texto);
/** The local time as asctime text: "Mon Dec 14 09:03:07 2026\n". */
ZORV_API char* Dame_la_Hora(void);

/* ---- Client --------------------------------------------------------------- */

/** Connection to the relay server; the embedding program stores here what
 * Zorv_Cliente_TCPIP_conectar returned. */
ZORV_API extern int Zorv_handle_tcpip;
/** -1 waiting for an answer, 0 no valid answer, 1 answer received. */
ZORV_API extern int recibida_respuesta_de_servidor;
/** The server's answer text as read; zero-filled after each use. */
ZORV_API extern char rta_del_servidor[300];

/** Connects to the relay server at servidor (numeric IPv4 address or
 * "localhost"), TCP port puerto, within 5 s. Returns the connection handle,
 * or -1 after showing why. */
ZORV_API int Zorv_Cliente_TCPIP_conectar(int puerto, const char* servidor);
/** Disconnects. Returns 0, or the TCP library's negative code. */
ZORV_API int Zorv_Cliente_TCPIP_desconectar(int handle);
/** The client connection's TCP callback: gathers the answer. A disconnection
 * by the server ends the user-interface loop. Returns 0. */
ZORV_API int Zorv_Cliente_TCPIP_recibir_de_servidor(unsigned handle, int event, int error, void* callbackData);
/** Does nothing and returns 0: the callback of the engine's own connections
 * to instruments, which it reads synchronously. */
ZORV_API int Zorv_Cliente_TCPIP_recibir_de_servidor2(unsigned handle, int event, int error, void* callbackData);
/** Do nothing; return 0. */
ZORV_API int Zorv_Abrir_Puerto_TCPIP(void);
ZORV_API int Zorv_Cerrar_Puerto_TCPIP(void);

/* ---- Server --------------------------------------------------------------- */

/** Created by the embedding program (null: no lock); the server holds it
 * around each forwarded transaction, so that other threads that use the
 * line through the same lock do not interleave with it. */
ZORV_API extern pthread_mutex_t* Zorv_Lock;
/** Result of the server's last read, and of its last write. */
ZORV_API extern int datos_read;
ZORV_API extern int datos_write;
/** The server's answer text for the last request. */
ZORV_API extern char* p;

/** The address the relay server listens on from the next
 * Zorv_Servidor_TCPIP_conectar: a numeric IPv4 address ("0.0.0.0": every
 * interface of the computer); null or empty: "127.0.0.1", this computer
 * alone, which is also where it listens until told otherwise. Returns 0, or
 * -1 for any other text (the address then stays as it was). */
ZORV_API int Zorv_Servidor_TCPIP_direccion(const char* direccion);
/** Serves relay clients on TCP port puerto (0: a free port, which
 * Zorv_Servidor_TCPIP_puerto then tells) at the address set by
 * Zorv_Servidor_TCPIP_direccion. Returns 0, or -1 after showing text 272. */
ZORV_API int Zorv_Servidor_TCPIP_conectar(int puerto);
/** The TCP port the relay server listens on, as Zorv_Servidor_TCPIP_conectar
 * took it (the free one it found when asked for port 0); 0 while it serves
 * none. */
ZORV_API int Zorv_Servidor_TCPIP_puerto(void);
/** Stops serving port puerto (the one Zorv_Servidor_TCPIP_puerto tells) and
 * closes its clients. Returns 0, or the TCP library's negative code. */
ZORV_API int Zorv_Servidor_TCPIP_desconectar(int puerto);
/** The server's TCP callback: gathers each request, carries it out on the
 * server's own line with Zorv_TransmitirDatos and sends the answer. Returns
 * 0. */
ZORV_API int Zorv_Servidor_TCPIP_recibir_de_cliente(unsigned handle, int event, int error, void* callbackData);

/** The relay server's choice of peers, for the program that runs it: called
 * with a connecting client's dotted IPv4 address; 0 disconnects the client at
 * once, before it can send anything. Null (the default) serves every client.
 * The relay's messages carry no authentication of their own. */
typedef int (*ZorvPermitirCliente)(const char* direccion);
ZORV_API void Zorv_Servidor_TCPIP_permitir_clientes(ZorvPermitirCliente permitir);

ZORV_END_DECLS

#endif /* ZORV_RELAY_H */
