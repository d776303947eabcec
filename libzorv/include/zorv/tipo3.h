/** \file
 * Tipo 3 link engines of the shared library: one link transaction each with
 * an instrument that speaks the unbalanced link layer of IEC 60870-5-2 over
 * FT1.2 frames (IEC 60870-5-1), link address of two octets. The line is a
 * serial port, or a modem call when a phone number is given (see
 * zorv/modem.h).
 *
 * Frames as they go out (every one followed by an extra carriage return 0DH):
 *   fixed:    10H C A-low A-high CS 16H                      (7 bytes with 0DH)
 *   variable: 68H L L 68H C A-low A-high data... CS 16H      (L + 7 bytes)
 * where L = user-data bytes + 3 and CS is the sum modulo 256 of the bytes
 * from C to the last data byte. C always carries the primary bit 40H.
 *
 * One frame-count bit (FCB) serves the three engines, 0 at start: each call
 * builds its frame with the bit as it stands (the request and send engines
 * mark it valid, FCV 10H, and set 20H when it is 1) and then inverts it,
 * whatever the outcome. A repeat inside one call resends the same frame.
 *
 * Each call: answer time-out from the baud rate (see each engine), plus, over
 * a modem, 2.0 s (number beginning with '6', plus the setting "GSM" /
 * "Extra_timeout" read once per process) or 1.0 s, plus 5.0 s when puerto > 3.
 * A direct line is closed first, opened (60 attempts 0.02 s apart) with RTS
 * cleared and DTR set, and closed again at the end; over the modem the call
 * reuse rule applies and the port stays open. Two failed writes, or two short
 * reads of the same read, end the call with 1. Failures show through
 * Zorv_Visualiza_mensaje_de_error when mostrar_errores is not 0, titled
 * text 21 and NOMBRE_PROGRAMA: text 22 and the port (port not opened), text
 * 23 and the port (frame not written), text 24 (no answer), text 226 and the
 * baud rate (modem connected at another speed).
 *
 * telefono is cut in place at its first blank (every blank becomes a
 * terminator). The call counts as a modem call when telefono is not empty as
 * passed; a number beginning with a blank so counts as one but dials nothing.
 * A null telefono is a direct line.
 *
 * Everything runs on the user-interface thread and blocks for up to the sum
 * of the time-outs; events are processed only while a modem dials. */
#ifndef ZORV_TIPO3_H
#define ZORV_TIPO3_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/** Sizes of the answers the engines put in the caller's buffer. */
enum {
    ZORV_TIPO3_RESPUESTA_ENLACE = 6,   /**< link engine: one fixed frame */
    ZORV_TIPO3_RESPUESTA_MAXIMA = 261, /**< request engine: 68H L L then L + 3 bytes, L up to 255 */
    ZORV_TIPO3_DATOS_MAXIMOS = 252     /* send engine: user-data bytes that fit L */
};

/** Answer time-outs (s) by baud rate, the same for the three engines but at
 * 9600, where the send engine waits 1.2 s:
 *   300: 5.5   600: 4.5   1200: 3.5   2400: 2.5   4800: 1.5   9600: 1.0
 *   14400, 19200: 0.5   28800, 38400, 56000, 57600, 115200: 0.3   other: 5.5 */

/** Link engine: sends the fixed frame with control field 40H + funcion (FCV
 * and FCB clear: reset of remote link, request status of link) and reads a
 * fixed answer of 6 bytes into respuesta (ZORV_TIPO3_RESPUESTA_ENLACE bytes),
 * which must be a fixed frame (10H, checksum, 16H); six octets that are not
 * count as a failed read. Returns 0 or 1. */
ZORV_API int Zorv_TransmitirDatos_Tipo_3_Fijo_rta_enlace(int puerto, int funcion, int direccion,
                                                         unsigned char* respuesta, int velocidad, char* telefono,
                                                         int mostrar_errores, int paridad, int bits_datos,
                                                         int bits_parada);

/** Request engine: sends the fixed frame with control field 40H + 10H (+ 20H
 * when the FCB is 1) + funcion (requests for class 1/2 data) and reads a
 * variable answer into respuesta: 3 bytes (68H L L), then L + 3 more, L being
 * the third byte; respuesta must hold ZORV_TIPO3_RESPUESTA_MAXIMA bytes.
 * The answer must be a variable frame (68H L L 68H, L >= 3, checksum, 16H);
 * octets that are not count as a failed read. tiempo_extra seconds are added
 * to the answer
 * time-out (a negative or non-finite value adds nothing). Returns 0 or 1. */
ZORV_API int Zorv_TransmitirDatos_Tipo_3_Fijo(int puerto, int funcion, int direccion, unsigned char* respuesta,
                                              int velocidad, char* telefono, int mostrar_errores, int paridad,
                                              int bits_datos, int bits_parada, double tiempo_extra);

/** Send engine: sends the longitud bytes of datos (0 to
 * ZORV_TIPO3_DATOS_MAXIMOS) in a variable frame with control field 40H + 10H
 * (+ 20H when the FCB is 1) + 3 (send/confirm), reads the 6-byte
 * confirmation and checks it byte by byte against the positive
 * acknowledgement 10H 00H A-low A-high (A-low + A-high) 16H. Returns 0 when
 * it matches, -1 when it does not (text 24 shown when asked), 1 on any other
 * failure. A longitud outside 0..252, or null datos with longitud > 0, gives
 * 1 at once: nothing is sent and the FCB is left as it is. */
ZORV_API int Zorv_TransmitirDatos_Tipo_3_Variable(int puerto, int direccion, const unsigned char* datos, int longitud,
                                                  int velocidad, char* telefono, int mostrar_errores, int paridad,
                                                  int bits_datos, int bits_parada);

/** CRC-16 of Modbus (reflected polynomial A001H, initial value FFFFH, no final
 * XOR) over the first longitud bytes of buffer, stored low byte at
 * buffer[longitud] and high byte at buffer[longitud + 1]; buffer must hold
 * longitud + 2 bytes. A null buffer or a longitud of 0 or less writes
 * nothing. The same computation as Zorv_CalculoCRC_2 and Zorv_CalculoCRC.
 * None of the engines above uses it. */
ZORV_API void Zorv_CalculoCRC_Tipo_3(unsigned char* buffer, int longitud);

/** The frame-count bit the next request or send will carry (0 or 1), and
 * setting it: a program that reset the station's link elsewhere puts the bit
 * where the station expects it. Not in the engines' original interface. */
ZORV_API int Zorv_Tipo3_FCB(void);
ZORV_API void Zorv_Tipo3_Fijar_FCB(int fcb);

ZORV_END_DECLS

#endif /* ZORV_TIPO3_H */
