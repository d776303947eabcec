// The relay-client route of the generic engine: Zorv_TransmitirDatos hands
// its transaction here when ZORV_CLIENTE is set and no IP address is given.
#pragma once

// Sends the request (longitud bytes, 1 to 88) to the relay server on
// Zorv_handle_tcpip and waits, with the user interface alive, for its answer
// at most ZORV_RELAY_ESPERA_MAXIMA seconds (ZORV_RELAY_ESPERA_MAXIMA_MODEM with
// a phone number); copies the answer's bytes into
// respuesta (at most 99). Returns 0, or 1 after reporting text 24 when
// mostrar_errores is set.
int zorv_relay_transmitir(int puerto, unsigned char* peticion, int longitud, unsigned char* respuesta, int velocidad,
                          const char* telefono, int mostrar_errores);
