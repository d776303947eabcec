// Link opening and TCP reception: the serial port or TCP client behind every
// transaction, and the client callback that leaves each received chunk in the
// reception state for the engines to pick up.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/enlace.h"
#include "comm/modbus_internal.h"
#include "comm/zorv_modbus.h"
#include "rt/tcp.h"

unsigned int TCP_handle = 0;
int Contador_TCP = 0;
int TCP_Rx_Status = 0;
int TCP_Bytes_Rx = 0;
unsigned char TCP_Buffer_Rx[256] = {};
int Puerto = 0;

namespace {

constexpr int kComQueueSize = 4096;
// One read per data-ready event; the chunk keeps a spare byte for the NUL.
constexpr std::size_t kChunkMax = 255;

// The TCP link as it was opened, so that a connection the other side closed
// can be made again to the same place. Set only by a successful opening and
// cleared by closing: a link the caller never opened, or closed, is never
// opened behind its back.
struct EnlaceTcp {
    bool abierto = false;
    unsigned short puerto = 0;
    std::array<char, 64> ip{};
};
EnlaceTcp tcp_abierto;

int conectar_tcp(unsigned short tcpPort, const char* ip) {
    // Every connection attempt restarts the transaction identifiers, also a
    // failed one.
    Contador_TCP = 1;
    // Time-out 0: the library's own connect bound, so a meter or gateway that
    // is still away holds the caller for a few seconds at most.
    zorv::EnlaceTcp enlace;
    const int resultado = enlace.conectar(tcpPort, ip, Zorv_TCP_Cliente, nullptr, 0);
    if (resultado == 0) TCP_handle = enlace.conexion();
    return resultado;
}

}  // namespace

namespace zorv::detail {

void reabrir_enlace_caido(int port) {
    if (!zorv_es_tcp(port)) {
        // A serial device that went away (a USB adapter pulled) is opened
        // again by its path once it is back; while it is away this fails and
        // so does the transaction.
        zorv::EnlaceSerie(port).reabrir_si_perdido();
        return;
    }
    if (!tcp_abierto.abierto) return;
    // Still connected, or bytes still to read: nothing to do. The engines
    // have drained what an earlier reply left before they ask.
    zorv::EnlaceTcp enlace(TCP_handle);
    if (!enlace.cerrado_por_el_otro()) return;
    // The other side closed the connection (a meter or gateway restarted):
    // connect again, so that polling resumes by itself when it is back.
    enlace.cerrar();
    TCP_Rx_Status = 0;
    TCP_Bytes_Rx = 0;
    conectar_tcp(tcp_abierto.puerto, tcp_abierto.ip.data());
}

}  // namespace zorv::detail

int Zorv_Abrir_Puerto(int port, int baud, int dataBits, int parity, int stopBits, unsigned short tcpPort,
                      const char* ip) {
    if (!zorv_es_tcp(port)) {
        const zorv::AjustesSerie ajustes{.velocidad = baud,
                                         .paridad = parity,
                                         .bits_datos = dataBits,
                                         .bits_parada = stopBits,
                                         .cola = kComQueueSize};
        return zorv::EnlaceSerie(port).abrir_una_vez(ajustes);
    }
    if (ip == nullptr) ip = "";
    const int resultado = conectar_tcp(tcpPort, ip);
    tcp_abierto.abierto = resultado >= 0;
    tcp_abierto.puerto = tcpPort;
    std::snprintf(tcp_abierto.ip.data(), tcp_abierto.ip.size(), "%s", ip);
    return resultado;
}

int Zorv_Cerrar_Puerto(int port) {
    if (zorv_es_tcp(port)) {
        tcp_abierto.abierto = false;
        zorv::EnlaceTcp(TCP_handle).cerrar();
    } else {
        zorv::EnlaceSerie(port).cerrar();
    }
    return 0;
}

int Zorv_TCP_Cliente(unsigned /*handle*/, int event, int /*error*/, void* /*callbackData*/) {
    switch (event) {
        case TCP_DATAREADY: {
            std::array<unsigned char, kChunkMax + 1> chunk{};
            const int count = zorv::EnlaceTcp(TCP_handle).recibir(std::span(chunk).first(kChunkMax));
            if (count < 0) {
                TCP_Rx_Status = count;
                break;
            }
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), kChunkMax);
            chunk[n] = 0;
            std::memcpy(TCP_Buffer_Rx, chunk.data(), n);
            TCP_Bytes_Rx = static_cast<int>(n);
            // The engines wait for this one; everything above is in place first.
            TCP_Rx_Status = 1;
            break;
        }
        case TCP_DISCONNECT:
            TCP_Rx_Status = 2;
            break;
        default:
            break;
    }
    return 0;
}
