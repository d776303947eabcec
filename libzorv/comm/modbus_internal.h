// Pieces shared by the Modbus engine and the free-frame channel: the failure
// step and the wait for a TCP reply.
#pragma once

namespace zorv::detail {

// Pause after a transaction, after a Modbus TCP write and inside the failure
// flash: Zorv_Modbus_Pausa(), 0.15 s unless a tool set it otherwise.
double pausa();

// A TCP reply is awaited for a number of cycles of at most kCicloTCP each.
inline constexpr double kCicloTCP = 0.01;
inline constexpr int kCiclosModbus = 1000;      // about 10 s
inline constexpr int kCiclosDatosLibre = 1500;  // about 15 s

// The failure light (base/luz.h) and a pause; the image stays until a
// transaction succeeds.
void secuencia_fallo();

// Before a transaction on a link that was opened: a TCP connection that the
// other side closed is connected again, a serial device that went away is
// opened again (comm/link.cpp). Where that fails, the link stays as it is and
// the transaction fails on it.
void reabrir_enlace_caido(int port);

// Waits, on the rt clock, until the TCP reception state leaves 0 or the time
// fin has come. Returns 1 (a chunk is in TCP_Buffer_Rx), -5 (server closed),
// a negative read error, or -4 once fin has passed, even when a chunk came in
// the very last cycle.
int esperar_estado_tcp(double fin);

}  // namespace zorv::detail
