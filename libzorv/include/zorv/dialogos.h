/** \file
 * Small dialogs of the shared library, built at run time: a whole number
 * between two bounds, an instrument identity (0 to 255), a port (COM 1 to
 * COM 16 or TCP/IP), and a message that closes by itself.
 *
 * The three selection dialogs run a nested event loop (RunUserInterface)
 * inside the caller, which resumes when the dialog's accept callback ends
 * that loop with QuitUserInterface. Everything runs on the user-interface
 * thread. */
#ifndef ZORV_DIALOGOS_H
#define ZORV_DIALOGOS_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/** What the number dialog's cancel callback hands to QuitUserInterface. */
#define ZORV_NUMERO_CANCELADO (-252222222)

/** Value of the "TCP/IP" item of the port dialog. */
#define ZORV_PUERTO_TCP_IP 99

/** Asks for a whole number in a modal pop-up titled `titulo`, a child of the
 * panel `padre` (0: top-level), its field set to `inicial`. A value below
 * `minimo` or above `maximo`, compared as unsigned 32-bit numbers (so -1
 * counts as 4294967295), is refused and the focus goes back to the field.
 * Returns 0 with the accepted value in *resultado, or -1 with 0 in
 * *resultado when the window was closed (an accepted value equal to
 * ZORV_NUMERO_CANCELADO counts as a cancellation too, and so does a loop
 * ended by anything but the dialog). */
ZORV_API int Zorv_Seleccionar_Numero_Int_Generico(int inicial, int* resultado, const char* titulo, int minimo,
                                                  int maximo, int padre);
/** Its callbacks: accept (bound to the button and the field) and cancel
 * (the hidden button that the window's close box operates). Commit only;
 * return 0. */
ZORV_API int Aceptar_Numero_Int_Generico(int panel, int control, int event, void* callbackData, int eventData1,
                                         int eventData2);
ZORV_API int Cancelar_Numero_Int_Generico(int panel, int control, int event, void* callbackData, int eventData1,
                                          int eventData2);

/** Asks for an instrument identity in a panel that is not modal and has no
 * close box, its field set to the low 8 bits of `inicial`. Values outside 0
 * to 255 are refused. Returns what ended the nested loop (the accepted
 * identity) and stores its low byte in *resultado. */
ZORV_API int Zorv_Seleccionar_Identidad(int inicial, unsigned char* resultado);
ZORV_API int Aceptar_Identidad(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

/** Asks for a port in a panel that is not modal and has no close box: a ring
 * of "COM 1" to "COM 16" (values 1 to 16) and "TCP/IP" (ZORV_PUERTO_TCP_IP).
 * Returns the chosen value and stores it in *resultado. */
ZORV_API int Zorv_Seleccionar_Puerto(int* resultado);
ZORV_API int Aceptar_Puerto(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

/** Shows `mensaje` in a modal pop-up titled `titulo` whose one button carries
 * `boton`, and waits, with the user interface running, until `segundos` have
 * passed or the button was pressed. With `cuenta_atras` not 0 the button
 * shows the whole seconds left, "<boton> (05 s)", renewed once a second.
 * Returns 0 when the time ran out (the pop-up is then removed), -1 when the
 * button was pressed first (its callback, valida_error_COM, removed it and
 * set error_COM_validado). */
ZORV_API int Zorv_GEN_Visualiza_mensaje_de_AUTODESTRUCCION(const char* titulo, const char* mensaje, const char* boton,
                                                           double segundos, int cuenta_atras);

ZORV_END_DECLS

#endif /* ZORV_DIALOGOS_H */
