/** \file
 * Modem link of the shared library: one Hayes-command modem call per
 * process, dialled on a serial port that the caller has opened, kept up
 * between transactions and hung up on request or after 180 s without a
 * transaction. The progress of a dial shows in a small pop-up with a Cancel
 * button; the modem tray icon shows "phone_b.ico" while a call is being set
 * up or is up, "phone_c.ico" otherwise.
 *
 * Everything here runs on the user-interface thread; the waits keep the user
 * interface alive, so callbacks (the pop-up's button, timers) run inside. */
#ifndef ZORV_MODEM_H
#define ZORV_MODEM_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/* ---- The call ---------------------------------------------------------- */

/** 1 while a call is up or being set up; set by Zorv_Conectar_con_modem,
 * cleared by Zorv_Colgar_Modem. */
ZORV_API extern int modem_conectado;
/** Number of the current call, "" when none is up (at most 43 characters). */
ZORV_API extern char telefono_del_modem[44];
/** COM port number and baud rate of the current call; the port is the one
 * that Zorv_Colgar_Modem closes. */
ZORV_API extern int puerto_del_modem;
ZORV_API extern int velocidad_del_modem;
/** Set when the dialling pop-up's button is pressed and at the end of the
 * exit delay; cleared when a dialling pop-up is shown. */
ZORV_API extern int modem_cancelado;

/** Hangs up: when modem_conectado is set, discards both queues of
 * puerto_del_modem and closes it (closing drops the line; no command goes to
 * the modem). Then, in any case, waits 0.1 s, shows "phone_c.ico", empties
 * telefono_del_modem and clears modem_conectado. */
ZORV_API void Zorv_Colgar_Modem(void);
/** The value of modem_conectado. */
ZORV_API int Zorv_Estado_del_Modem(void);

/* ---- Dialling ---------------------------------------------------------- */

/** Longest phone number that Zorv_Conectar_con_modem dials. */
enum { ZORV_MODEM_TELEFONO_MAX = 43 };
/** Size of the buffer that keeps the modem's answers during a dial. */
enum { ZORV_MODEM_RESPUESTA = 208 };

/** Results of Zorv_Conectar_con_modem below 0. */
enum {
    ZORV_MODEM_CANCELADO = -1,     /**< the user pressed Cancel */
    ZORV_MODEM_NO_ENCONTRADO = -2, /**< no "OK" within 5 s of the last "AT" */
    ZORV_MODEM_SIN_RESULTADO = -3, /**< no result word within 300 s of dialling */
    ZORV_MODEM_OCUPADO = -4,       /**< "BUSY" */
    ZORV_MODEM_NO_CONTESTA = -5,   /**< "NO ANSWER" */
    ZORV_MODEM_SIN_TONO = -6,      /**< "NO DIALTONE" or "NO DIAL TONE" */
    ZORV_MODEM_SIN_PORTADORA = -7, /**< "NO CARRIER" */
    ZORV_MODEM_ERROR = -8          /* "ERROR", or a number that cannot be dialled */
};

/** Initialises the modem on port puerto (already opened by the caller with
 * the line's baud rate and framing; its time-out is set to 5 s, and it
 * becomes puerto_del_modem, the port a hang-up closes), dials
 * telefono ("ATD" when it begins with '6', "ATDT" otherwise) and waits for
 * the result, blocking while the user interface stays alive.
 *
 * Returns the speed that follows "CONNECT" (0 when no number follows; of a
 * longer run of digits only those within the 8 characters after the word),
 * with the call up (modem_conectado = 1) and the pop-up gone; or one of the
 * negative codes above. A failure word wins over "CONNECT" when the answer
 * holds both. On every negative result but ZORV_MODEM_CANCELADO the reason
 * stays in the pop-up, whose button then reads "exit", for 5 s or until the
 * button is pressed; on every negative result the line is hung up and the
 * pop-up gone when the function returns.
 *
 * A null or empty number, one longer than ZORV_MODEM_TELEFONO_MAX or one
 * holding a control character is not dialled: nothing is sent, the pop-up
 * gives text 149 and the result is ZORV_MODEM_ERROR. The answers are kept in a
 * buffer of ZORV_MODEM_RESPUESTA characters that keeps the latest ones when
 * the modem sends more. */
ZORV_API int Zorv_Conectar_con_modem(int puerto, const char* telefono);

/** (Re)starts the inactivity timer: 180 s after the latest call the line is
 * hung up. The engines call it after every transaction over the modem. */
ZORV_API void Resetea_inactividad_modem(void);
/** Callback of the inactivity timer: on a tick, hangs up and stops the timer.
 * Returns 0. */
ZORV_API int deshabilita_timer_inactividad_modem(int panel, int control, int event, void* callbackData, int eventData1,
                                                 int eventData2);
/** Callback of the dialling pop-up's button: on a commit, hangs up, removes the
 * pop-up and sets modem_cancelado. Returns 0. */
ZORV_API int cancelar_modem_conectado(int panel, int control, int event, void* callbackData, int eventData1,
                                      int eventData2);
/** The exit delay after a failed dial: keeps the pop-up with its reason for
 * 5 s, or until its button is pressed; then hangs up, removes the pop-up and
 * sets modem_cancelado. */
ZORV_API void retardo_de_salida(void);

/* ---- The call reuse rule of the engines ---------------------------------
 *
 * An engine that takes a phone number works over the modem exactly when the
 * number (as the engine cuts it) is not empty. Around each transaction:
 *
 *   r = Zorv_Modem_Preparar_Llamada(puerto, telefono, velocidad, abrir, datos);
 *   if (r < 0) { r == ZORV_LLAMADA_OTRA_VELOCIDAD: report text 226;
 *                r == ZORV_LLAMADA_SIN_PUERTO: report text 22; give up }
 *   ... the transaction on puerto ...
 *   Zorv_Modem_Terminar_Transaccion(puerto, telefono);
 */

/** Results of Zorv_Modem_Preparar_Llamada. */
enum {
    ZORV_LLAMADA_DIRECTA = 0,         /**< no phone number: a direct line, port opened */
    ZORV_LLAMADA_MODEM = 1,           /**< the call is up on the port */
    ZORV_LLAMADA_FALLIDA = -1,        /**< the dial failed (its pop-up said why); hung up */
    ZORV_LLAMADA_OTRA_VELOCIDAD = -2, /**< connected at another speed; hung up */
    ZORV_LLAMADA_SIN_PUERTO = -3      /* abrir_puerto failed; nothing dialled */
};

/** Opens the engine's port with the engine's own settings: 0 on success. */
typedef int (*ZorvAbrirPuerto)(int puerto, void* datos);

/** Remembers the call wanted: when telefono, puerto or velocidad differ from
 * those of the current call, hangs up and stores the new ones. A null
 * telefono counts as "". An engine that never dials passes "" to hang up any
 * call that is up. A number longer than 43 characters is stored cut. */
ZORV_API void Zorv_Modem_Cambiar_Llamada(int puerto, const char* telefono, int velocidad);

/** Before a transaction. A null or empty telefono means a direct line: the
 * port is opened through abrir_puerto and ZORV_LLAMADA_DIRECTA returned.
 * Otherwise the call wanted is remembered (Zorv_Modem_Cambiar_Llamada); when
 * no call is up, the port is opened through abrir_puerto and the number
 * dialled (Zorv_Conectar_con_modem); a failed dial, or a connection at a
 * speed other than velocidad, hangs up. ZORV_LLAMADA_MODEM means the port is
 * open with the call up. abrir_puerto may be null when the caller opened the
 * port itself. */
ZORV_API int Zorv_Modem_Preparar_Llamada(int puerto, const char* telefono, int velocidad, ZorvAbrirPuerto abrir_puerto,
                                         void* datos);

/** After a transaction: over the modem (telefono not empty) restarts the
 * inactivity timer and leaves the port open; on a direct line closes the
 * port. */
ZORV_API void Zorv_Modem_Terminar_Transaccion(int puerto, const char* telefono);

ZORV_END_DECLS

#endif /* ZORV_MODEM_H */
