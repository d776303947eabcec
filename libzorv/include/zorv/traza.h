/** \file
 * Trace of the Modbus master's traffic: a function of the caller's that the
 * transaction engine (Zorv_Transmitir_Modbus) calls with every request it
 * writes and every reply or failure that ends a transaction, the bytes as
 * they went over the wire. A program shows them (a traffic view) or keeps
 * them in a log. */
#ifndef ZORV_TRAZA_H
#define ZORV_TRAZA_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/** The link a traced frame went over, which says how its bytes are laid
 * out. */
enum { ZORV_TRAZA_SERIE = 0, ZORV_TRAZA_RTU_SOBRE_TCP = 1, ZORV_TRAZA_MODBUS_TCP = 2 };

/** Direction of a traced frame. */
enum { ZORV_TRAZA_PETICION = 0, ZORV_TRAZA_RESPUESTA = 1 };

/** Result of a traced request: written in full, or not (the transaction then
 * ends with -1 and no reply is traced). */
enum { ZORV_TRAZA_ENVIADA = 0, ZORV_TRAZA_NO_ENVIADA = -1 };

/**
 * Called on the thread that runs the transaction, while it runs.
 *
 * - usuario: the pointer given to Zorv_Modbus_FijarTraza.
 * - hora: wall-clock time in seconds since 1970.
 * - enlace: ZORV_TRAZA_SERIE, ZORV_TRAZA_RTU_SOBRE_TCP or ZORV_TRAZA_MODBUS_TCP.
 * - sentido: ZORV_TRAZA_PETICION or ZORV_TRAZA_RESPUESTA.
 * - bytes, longitud: the frame as it went over the wire: serial and RTU over
 *   TCP with its CRC, Modbus TCP with its 6-byte header. A failed reply
 *   carries what came before the engine gave up (longitud 0 when nothing
 *   did). Valid only during the call.
 * - resultado: for a request ZORV_TRAZA_ENVIADA or ZORV_TRAZA_NO_ENVIADA; for
 *   a reply the result that Zorv_Transmitir_Modbus returns (1, or -1 to -5,
 *   or a TCP read error; see Zorv_Modbus_NombreResultado). An exception reply
 *   (-3) carries its exception code in bytes[2] on a serial or RTU-over-TCP
 *   link, bytes[8] on Modbus TCP (Zorv_Modbus_NombreExcepcion names it).
 *
 * The function must not start another transaction.
 */
typedef void (*ZorvFuncionTraza)(void* usuario, double hora, int enlace, int sentido, const unsigned char* bytes,
                                 int longitud, int resultado);

/** Sets the trace function (NULL: none, the default). Without one the engine
 * does nothing more than it did. */
ZORV_API void Zorv_Modbus_FijarTraza(ZorvFuncionTraza funcion, void* usuario);

/** The name of a Modbus exception code, as the Modbus application protocol
 * names it ("Illegal data address" for 2); "Unknown exception" for a code it
 * does not define. Never NULL. */
ZORV_API const char* Zorv_Modbus_NombreExcepcion(int codigo);

/** A short name for a result of Zorv_Transmitir_Modbus as a traced reply
 * carries it: "OK" (1), "No reply" (-1), "CRC error" (-2), "Exception" (-3),
 * "Time-out" (-4), "Connection closed" (-5), "Read error" (any other). Never
 * NULL. */
ZORV_API const char* Zorv_Modbus_NombreResultado(int resultado);

ZORV_END_DECLS

#endif /* ZORV_TRAZA_H */
