// The one link under every engine's transactions: a serial port or a TCP
// connection, opened, written, read with a bounded wait, emptied and closed
// the same way for the Modbus core, the generic engine, the Tipo 3 engines and
// the CZ2000 reader. Attempts, pauses, time-outs and texts are each engine's
// own and stay with it; a modem call is a serial link that its engine opens
// and releases through the call reuse rule (engines/, above this).
//
// Nothing here allocates: reads and writes go straight between the caller's
// spans and the platform layer (rt/rs232.h, rt/tcp.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rt/rs232.h"
#include "rt/tcp.h"

namespace zorv {

class Enlace {
  public:
    virtual ~Enlace() = default;
    // How long each read that follows may wait: on a serial port the whole
    // read, on a TCP connection each byte.
    virtual void fijar_espera(double segundos) = 0;
    // Bytes written; fewer than asked means the write failed.
    virtual int escribir(std::span<const std::uint8_t> bytes) = 0;
    // Bytes stored from the start of destino; fewer than its size means the
    // wait ran out first or the link broke.
    virtual int leer(std::span<std::uint8_t> destino) = 0;
    // Drops what is pending on the link.
    virtual void vaciar() = 0;
    virtual void cerrar() = 0;

    int leer(std::span<std::uint8_t> destino, double espera) {
        fijar_espera(espera);
        return leer(destino);
    }
    // The same over characters (the text protocols).
    int escribir(std::span<const char> texto) {
        return escribir({reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()});
    }
    int leer(std::span<char> destino) {
        return leer(std::span<std::uint8_t>{reinterpret_cast<std::uint8_t*>(destino.data()), destino.size()});
    }
    int leer(std::span<char> destino, double espera) {
        fijar_espera(espera);
        return leer(destino);
    }
};

// How a serial port is opened: the engine's speed and framing.
struct AjustesSerie {
    int velocidad = 9600;
    int paridad = RS232_PARITY_NONE;
    int bits_datos = 8;
    int bits_parada = 1;
    int cola = 512;  // each queue, in bytes
};

// A COM port by its number. The object holds no state of its own: any number
// of them may name the same port (the port is the platform layer's).
class EnlaceSerie final : public Enlace {
  public:
    explicit EnlaceSerie(int puerto) : puerto_(puerto) {}

    // Up to intentos openings, pausa seconds apart (a port just closed by
    // another user may not be free yet). True when one succeeded.
    bool abrir(const AjustesSerie& ajustes, int intentos, double pausa);
    // The result of one opening: 0, or the negative code of the platform.
    int abrir_una_vez(const AjustesSerie& ajustes);
    // A device that went away (a USB adapter pulled) opened again by its path
    // once it is back; never opens a port that was not open.
    void reabrir_si_perdido();
    // The modem control lines: RTS and DTR set or cleared, RTS first.
    void fijar_lineas(bool rts, bool dtr);

    void fijar_espera(double segundos) override;
    int escribir(std::span<const std::uint8_t> bytes) override;
    int leer(std::span<std::uint8_t> destino) override;
    // Before a direct line: the port closed (an earlier user may have left
    // it open), and a modem call up on it hung up first, since closing the
    // port under the call would leave it recorded as up. A call up on
    // another port stays as it is.
    void cerrar_para_linea_directa();
    // Both queues, input first.
    void vaciar() override;
    // The input queue alone, so that what was just written still goes out.
    void vaciar_entrada();
    // Bytes waiting in the input queue, read by nobody yet (negative: the
    // port is not open).
    int en_espera() const;
    void cerrar() override;

    using Enlace::escribir;
    using Enlace::leer;
    int puerto() const { return puerto_; }

  private:
    int puerto_;
};

// A TCP client connection by its handle. Like a port, the connection is the
// platform layer's: the object only names it, and one made for a handle
// someone else keeps (the Modbus link) never closes it unasked.
class EnlaceTcp final : public Enlace {
  public:
    EnlaceTcp() = default;
    explicit EnlaceTcp(unsigned conexion, unsigned espera_ms = 0) : conexion_(conexion), espera_ms_(espera_ms) {}

    // Up to intentos connections, pausa seconds apart, each bounded by
    // espera_ms (0: the platform's bound); events go to avisos. The result of
    // the last one: 0, or the negative code of the platform.
    int conectar(unsigned puerto, const char* ip, tcpFuncPtr avisos, void* datos, unsigned espera_ms, int intentos = 1,
                 double pausa = 0.0);
    // True when the other side closed and nothing it sent is left to read.
    bool cerrado_por_el_otro() const;
    // How vaciar() drops: with 0 s (the default) what has come, without
    // waiting; otherwise what comes within segundos, at most maximo bytes.
    void fijar_vaciado(double segundos, std::size_t maximo);

    // The wait of each byte read and of a write, in whole milliseconds.
    void fijar_espera(double segundos) override;
    int escribir(std::span<const std::uint8_t> bytes) override;
    // One byte at a time, each waiting at most the wait set.
    int leer(std::span<std::uint8_t> destino) override;
    // One read of what has come, at most destino's size, waiting at most
    // espera_ms when nothing has (0: not at all). The count, or the
    // platform's negative code (the other side closed, a failed read), for a
    // caller that passes it on.
    int recibir(std::span<std::uint8_t> destino, unsigned espera_ms = 0);
    int recibir(std::span<char> destino, unsigned espera_ms = 0) {
        return recibir({reinterpret_cast<std::uint8_t*>(destino.data()), destino.size()}, espera_ms);
    }
    void vaciar() override;
    void cerrar() override;

    using Enlace::escribir;
    using Enlace::leer;
    unsigned conexion() const { return conexion_; }

  private:
    unsigned conexion_ = 0;
    unsigned espera_ms_ = 0;
    double vaciado_ = 0.0;
    std::size_t vaciado_maximo_ = 0;
};

}  // namespace zorv
