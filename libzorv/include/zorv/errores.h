/** \file
 * Error display of the shared library: the one way its engines report a
 * failed transaction or link operation. A message may be appended to the log
 * "comm.log" and is shown in a small pop-up that closes by itself after 2 s.
 *
 * A communication error is a message holding, exactly as written, text 22,
 * 23, 24 or 25 of the text table (COM port error, error writing to the
 * port, no answer, CRC error); texts the table lacks (empty) do not count. */
#ifndef ZORV_ERRORES_H
#define ZORV_ERRORES_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/** Set by an embedding program; 0 at start. Communication errors are appended
 * to "comm.log" when ZORV_Loggea_errores_comunicacion is exactly 1, and shown
 * when ZORV_Visualiza_errores_comunicacion is not 0. Other messages are
 * always shown and never logged. */
ZORV_API extern int ZORV_Loggea_errores_comunicacion;
ZORV_API extern int ZORV_Visualiza_errores_comunicacion;

/** 1 once the OK button of the pop-up in view was pressed; 0 when a pop-up
 * opens. Shared with the library's self-closing message, whose button also
 * runs valida_error_COM. */
ZORV_API extern int error_COM_validado;

/** Reports a message under a title (null counts as ""): first handles pending
 * events; appends a communication error to "comm.log" in the working
 * directory when logging is on, as one line "dd-mm-yyyy hh:mm:ss message"
 * with the message's first line break replaced by a space (a log that cannot
 * be opened is passed over in silence); then, unless it is a communication
 * error with their display off, shows it in a modal pop-up with an OK button
 * and returns 2 s later, or as soon as OK is pressed, with the pop-up gone.
 * Events are handled while the pop-up waits: callbacks may run (and report
 * through here again). */
ZORV_API void Zorv_Visualiza_mensaje_de_error(const char* titulo, const char* mensaje);

/** Callback of the pop-up's OK button: on a commit, removes the pop-up,
 * discards its panel and sets error_COM_validado. Returns 0. */
ZORV_API int valida_error_COM(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

/** The message for a serial port that did not open, for the programs and the
 * library's own switches alike: the RS-232 library's text for `resultado`,
 * then, when the device was at fault, a line "<device>: <why>" (not found, no
 * permission, busy, not a serial port, or the system's text) from the last
 * opening's failure. Written into texto, at most longitud bytes with the
 * terminator; returns texto. */
ZORV_API char* Zorv_Texto_Apertura_Serie(int resultado, char* texto, int longitud);

/** Writes today's date as "dd-mm-yyyy" (11 bytes with the terminator) into
 * fecha. */
ZORV_API void Zorv_Trae_Fecha_dd_mm_aaaa(char* fecha);

ZORV_END_DECLS

#endif /* ZORV_ERRORES_H */
