// Pieces shared by the Modbus engine and the free-frame channel: the tray
// icon steps, the failure flash and the wait for a TCP reply.
#pragma once

namespace zorv::detail {

inline constexpr const char* kIconoReposo = "trffc_a.ico";
inline constexpr const char* kIconoEspera = "trffc_b.ico";
inline constexpr const char* kIconoEnvio = "trffc_c.ico";
inline constexpr const char* kIconoFallo = "trffc_d.ico";

// Pause after a transaction, after a Modbus TCP write and inside the failure
// flash: Zorv_Modbus_Pausa(), 0.15 s unless a tool set it otherwise.
double pausa();

// A TCP reply is awaited for a number of cycles of at most kCicloTCP each.
inline constexpr double kCicloTCP = 0.01;
inline constexpr int kCiclosModbus = 1000;      // about 10 s
inline constexpr int kCiclosDatosLibre = 1500;  // about 15 s

// Replaces the communication tray icon's image (no effect while the icon is
// not installed). After a failure the failure image stays where the idle one
// would show, until a transaction succeeds: a flash is easily missed.
void icono(const char* fichero);
// "trffc_d.ico" and a pause; the image stays until icono_exito.
void secuencia_fallo();
// The end of a successful transaction: "trffc_a.ico" again.
void icono_exito();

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
