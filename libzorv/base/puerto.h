// Opening a serial port the way the library's engines do (a few attempts,
// since a port just closed by another user may not be free yet) and
// dropping what is pending on it. How many attempts and how far apart is
// each engine's own choice.
#pragma once

namespace zorv {

// OpenComConfig with 512-byte queues, up to intentos attempts pausa seconds
// apart. True when one succeeded.
bool abrir_puerto(int puerto, int velocidad, int paridad, int bits_datos, int bits_parada, int intentos, double pausa);

// Drops what is pending in both queues of puerto.
void vaciar_colas(int puerto);

}  // namespace zorv
