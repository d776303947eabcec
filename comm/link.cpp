// Link opening and TCP reception: the serial port or TCP client behind every
// transaction, and the client callback that leaves each received chunk in the
// reception state for the engines to pick up.
#include <algorithm>
#include <array>
#include <cstring>

#include "comm/zorv_modbus.h"
#include "rt/rs232.h"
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

}  // namespace

int Zorv_Abrir_Puerto(int port, int baud, int dataBits, int parity, int stopBits, unsigned short tcpPort,
                      const char* ip) {
    if (!zorv_es_tcp(port)) {
        return OpenComConfig(port, "", baud, parity, dataBits, stopBits, kComQueueSize, kComQueueSize);
    }
    // Every connection attempt restarts the transaction identifiers, also a
    // failed one.
    Contador_TCP = 1;
    return ConnectToTCPServer(&TCP_handle, tcpPort, ip != nullptr ? ip : "", Zorv_TCP_Cliente, nullptr, 0);
}

int Zorv_Cerrar_Puerto(int port) {
    if (zorv_es_tcp(port)) {
        DisconnectFromTCPServer(TCP_handle);
    } else {
        CloseCom(port);
    }
    return 0;
}

int Zorv_TCP_Cliente(unsigned /*handle*/, int event, int /*error*/, void* /*callbackData*/) {
    switch (event) {
        case TCP_DATAREADY: {
            std::array<unsigned char, kChunkMax + 1> chunk{};
            const int count = ClientTCPRead(TCP_handle, chunk.data(), kChunkMax, 0);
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
