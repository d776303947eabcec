/** \file
 * Generic transaction engine for the maker's instruments, the requests that
 * every instrument answers alike, and the fixed 300-baud ASCII line variant.
 *
 * A request is a Modbus RTU style frame (address, function code, data) that
 * the engine completes with its CRC-16 in the two spare bytes the caller
 * leaves after it. The reply goes to the caller's buffer from its start.
 *
 * Everything here runs on the user-interface thread, one call at a time: the
 * waits keep the user interface alive and callbacks may run inside. */
#ifndef ZORV_GENERICO_H
#define ZORV_GENERICO_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/* ---- The engine -------------------------------------------------------- */

/** 0 at start. When not 0 every request is expected back as an echo before
 * the reply (serial line and TCP alike), and read away. */
ZORV_API extern int Quitar_ECO_232;

/** Space a reply buffer needs without echo removal: 3 + 255 + 2 bytes, and
 * 7 + 255 + 2 for function 0x90. With echo removal it must also hold the
 * echo (request length + 2 bytes). */
enum { ZORV_GENERICO_RESPUESTA = 3 + 255 + 2, ZORV_GENERICO_RESPUESTA_90 = 7 + 255 + 2 };

/** Computes the CRC-16/MODBUS of the first longitud bytes of buffer and
 * stores it, low byte first, in the two bytes that follow them. A null
 * buffer or a longitud of 0 or less writes nothing. */
ZORV_API void Zorv_CalculoCRC(unsigned char* buffer, int longitud);

/** Sends the request (longitud bytes without the CRC, two spare bytes after
 * them) and collects the reply in respuesta. The route:
 *   - ip not empty: TCP to ip:tcp_puerto (1 at once in relay-client mode);
 *   - ip empty in relay-client mode (ZORV_CLIENTE): the relay server;
 *   - otherwise the serial line puerto at velocidad baud, over the modem when
 *     telefono (cut in place at its first blank) is not empty.
 * mostrar_errores not 0 reports every failure through the error display;
 * tiempo_extra not 0 lengthens the time-outs (2 s serial, 2000 ms TCP).
 * Returns 0 on success, 1 on failure. A write reply (function 16, 5 or 6) is
 * taken after its first 3 bytes and leaves eight bytes of 1 in respuesta. */
ZORV_API int Zorv_TransmitirDatos(int puerto, unsigned char* peticion, int longitud, unsigned char* respuesta,
                                  int velocidad, char* telefono, int mostrar_errores, int tiempo_extra, const char* ip,
                                  int tcp_puerto);

/** Reads and drops whatever arrives on the connection within 200 ms, at most
 * 100 bytes. */
ZORV_API void Flush_TCP_Conn(unsigned int conexion);

/** Reads exactly cuantos bytes one at a time, each read waiting at most
 * tiempo_ms; stops at the first read that delivers nothing. Returns the
 * number of bytes stored. Not re-entrant. */
ZORV_API int Zorv_ClientTCPRead(unsigned int conexion, unsigned char* buffer, int cuantos, int tiempo_ms);

/* ---- Requests every instrument answers ---------------------------------
 *
 * 0 on success, -1 when the engine failed (Zorv_ResetInstrumento: 1). A read
 * also fails unless the reply has the request's address, function code and
 * a byte count of two per register; a write fails on an exception reply. On
 * failure the result is left untouched. Result texts need 7 bytes. */

ZORV_API int Zorv_LeerIdentidad(int puerto, unsigned char direccion, unsigned char* identidad, int velocidad,
                                char* telefono, const char* ip, int tcp_puerto);
ZORV_API int Zorv_LeerNumeroSerie(int puerto, unsigned char direccion, char* numero_serie, int velocidad,
                                  char* telefono, int mostrar_errores, const char* ip, int tcp_puerto);
ZORV_API int Zorv_LeerTipoAparato(int puerto, unsigned char direccion, char* tipo, int velocidad, char* telefono,
                                  int mostrar_errores, const char* ip, int tcp_puerto);
ZORV_API int Zorv_EscribirIdentidad(int puerto, unsigned char direccion, unsigned char identidad, int velocidad,
                                    char* telefono, const char* ip, int tcp_puerto);
ZORV_API int Zorv_ResetInstrumento(int puerto, unsigned char direccion, int velocidad, char* telefono, const char* ip,
                                   int tcp_puerto);

/** A 32-bit float in two registers: big-endian bytes, or with intercambiar
 * not 0 the low word first (each word still high byte first). */
ZORV_API int Zorv_Leer_Float(int puerto, unsigned char direccion, int velocidad, char* telefono,
                             unsigned char registro_alto, unsigned char registro_bajo, float* valor, int intercambiar,
                             const char* ip, int tcp_puerto);
ZORV_API int Zorv_Escribir_Float(int puerto, unsigned char direccion, int velocidad, char* telefono,
                                 unsigned char registro_alto, unsigned char registro_bajo, float valor,
                                 int intercambiar, const char* ip, int tcp_puerto);

/* ---- Byte order and digit text ----------------------------------------- */

/** Exchanges the two 16-bit words of a 4-byte value (bytes 0<->2, 1<->3). */
ZORV_API void Zorv_CambioModbusJbus(unsigned char* valor);

/** Two characters '0'+tens and '0'+units of valor, no terminator. Returns 0. */
ZORV_API int Zorv_CharTo2Ascii(unsigned char valor, char* salida);

/** Size of the text Zorv_FloatToAscii writes, terminator included. */
enum { ZORV_FLOAT_ASCII = 11 };

/** Ten characters and a terminator: blank, four digits of the integer part
 * without leading zeros, the units, '.', three truncated decimals. Values
 * from 0 up to 99999.999 are represented. Returns 0. */
ZORV_API int Zorv_FloatToAscii(float valor, char* salida);

/* ---- The 300-baud ASCII line -------------------------------------------- */

/** The serial route fixed at 300 baud 8N1 with a 5.5 s time-out, for a line
 * that echoes everything sent: the echo (longitud + 2 bytes) is read away,
 * then exactly longitud_respuesta bytes (CRC included) into respuesta from
 * its start. Returns 0 on success, 1 on failure. */
ZORV_API int Zorv_TransmitirDatos_ASCII(int puerto, unsigned char* peticion, int longitud, unsigned char* respuesta,
                                        int mostrar_errores, int longitud_respuesta);

/** The extra-time flag the generic requests pass the engine: 0, as they
 * always did, unless a program asks for the longer waits (slow modems,
 * gateways) with 1. */
ZORV_API void Zorv_Peticiones_Tiempo_Extra(int si);

ZORV_END_DECLS

#endif /* ZORV_GENERICO_H */
