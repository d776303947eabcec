/** \file
 * CZ2000 counter reader of the shared library: reads the counters of a
 * CONTAZARA CZ2000 bus unit on a serial port at 2400 baud, 8N1.
 *
 * A dialogue of two-letter commands logs in to the unit ("FB" with the access
 * code; the answer carries a five-character key at its characters 7 to 11),
 * asks for a block of counter records ("FD<block><key>") and ends ("FE").
 * Each frame on the line is STX, the text, four check characters, EOT. The
 * text is "transformed" first: upper case, then 'A'..'F' become ':'..'?', so
 * that hexadecimal letters follow the digits. The check characters are the
 * CRC-16/XMODEM of the transformed text, four nibbles most significant first,
 * each written as '0' + nibble.
 *
 * An answer to "FD" is a run of 32-character records read from its end
 * backwards (whatever precedes them is ignored):
 *   0..8 reading, 9 ignored, 10..17 counter number, 18..27 ignored,
 *   28..31 check characters over 0..27.
 *
 * Everything runs on the calling thread and blocks for the whole dialogue
 * (about 5 s of fixed pauses for one counter). Messages go through
 * Zorv_Visualiza_mensaje_de_error (zorv/errores.h); they are communication
 * errors, so they show only when the embedding program switches them on. */
#ifndef ZORV_CZ2000_H
#define ZORV_CZ2000_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

enum {
    ZORV_CZ2000_BAUDIOS = 2400,
    /** Longest text CZ_TransmitirDatos sends, before framing. */
    ZORV_CZ2000_TEXTO_MAX = 200,
    /** Characters framing adds: STX, four check characters, EOT, terminator. */
    ZORV_CZ2000_EXTRA_TRAMA = 7,
    /** Longest answer CZ_TransmitirDatos reads; its respuesta must hold this
     * many characters. */
    ZORV_CZ2000_RESPUESTA_MAX = 1800,
    ZORV_CZ2000_REGISTRO = 32,
    /** Entries of the two arrays of CZ_CZ2000_LeerBUS. */
    ZORV_CZ2000_MAX_REGISTROS = 400,
    /** Blocks CZ_CZ2000_LeerBUS reads: 0 to ZORV_CZ2000_BLOQUES - 1. */
    ZORV_CZ2000_BLOQUES = 8
};

/** Sends one command over the already open port puerto and, when
 * esperar_respuesta is not 0, reads the answer into respuesta: up to
 * ZORV_CZ2000_RESPUESTA_MAX characters, up to the end character EOT, which is
 * not stored; no terminator is added, and respuesta[0] is set to 0 first.
 * The answer's own check characters are not verified here.
 *
 * mensaje (at most ZORV_CZ2000_TEXTO_MAX characters) is transformed and
 * framed in place, so its buffer must hold ZORV_CZ2000_EXTRA_TRAMA more
 * characters than its text. A longer text is not sent (result 1).
 *
 * First hangs up a remembered modem call unless it is one without phone
 * number on puerto at 2400 baud, and then remembers that one (zorv/modem.h);
 * sets the port's time-out to 3 s. A command not fully written, or an
 * awaited answer shorter than 5 characters, is sent once more; when the
 * second attempt fails too, the result is 1 and, with mostrar_errores, a
 * message says so ("%s\n(%i)" with text 23, or "%s\n(CONTAZARA %i)" with
 * text 24, and the port number). An answer whose characters keep coming
 * ends 3 s after the last one, or once the longest answer would have taken
 * at 2400 baud plus those 3 s.
 *
 * Returns 0 on success, 1 on failure. */
ZORV_API int CZ_TransmitirDatos(int puerto, char* mensaje, char* respuesta, int esperar_respuesta, int mostrar_errores);

/** Transforms texto in place and appends its four check characters and a
 * terminator: texto must hold 5 more characters than its text. "FC" becomes
 * "?<>274". Returns 0. */
ZORV_API int CZ_CalculoCRC(char* texto);

/** Opens port puerto (2400 8N1, after a 2 s pause; up to 60 attempts 0.02 s
 * apart), logs in, asks for block bloque, ends the dialogue, closes the port
 * and pauses 2 s; then looks for counter contador among the records, from the
 * last one backwards: the first record of that counter decides.
 *
 * Returns 0 with its reading in *valor; -1 when no answer, no record of the
 * counter or a damaged one (bad check characters) came, with *valor 0 and a
 * message (text 24, or text 25 for the damaged record); 1 when the port
 * cannot be opened (message text 22). Messages of the sends as in
 * CZ_TransmitirDatos. A failed log-in does not end the dialogue; only the
 * records are then missing. */
ZORV_API int CZ_CZ2000_LeerContador(int puerto, int bloque, int contador, int* valor);

/** CZ_CZ2000_LeerContador without any message, for unattended reading. */
ZORV_API int CZ_CZ2000_LeerContadorCont(int puerto, int bloque, int contador, int* valor);

/** Reads blocks 0 to 7 in one dialogue and stores every good record's counter
 * number and reading at the same index of contadores and valores (each of
 * ZORV_CZ2000_MAX_REGISTROS entries, all set to 0 first), from index 0 with
 * the last record received, backwards through each answer and from the last
 * answer to the first; at most ZORV_CZ2000_MAX_REGISTROS records. Damaged
 * records are left out and reported once (text 25); the sends show nothing.
 *
 * Returns 0; -1 when no answer held a whole record (no message); 1 when the
 * port cannot be opened (message text 22). */
ZORV_API int CZ_CZ2000_LeerBUS(int puerto, int* contadores, int* valores);

ZORV_END_DECLS

#endif /* ZORV_CZ2000_H */
