// Trace of the Modbus engine's traffic (zorv/traza.h). The engine notes what
// it sends and receives here; the trace function sees each request when it
// is written and the reply, or the failure, once the result is known.
#include "comm/traza.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "zorv/traza.h"

namespace {

ZorvFuncionTraza g_funcion = nullptr;
void* g_usuario = nullptr;

// The transaction in progress: whether its request went out in full, and
// what of the reply has come. A copy, since the engine's TCP stream buffer
// is gone by the time the result is known.
int g_enlace = ZORV_TRAZA_SERIE;
bool g_enviada = false;
std::array<unsigned char, 6 + kZorvMaxReply> g_recibido{};
std::size_t g_recibidos = 0;
double g_hora_recibido = 0;  // when the last of it came: the reply's time, not that of the pause after it

}  // namespace

namespace zorv::detail {

void traza_inicio(int enlace) {
    g_enlace = enlace;
    g_enviada = false;
    g_recibidos = 0;
}

void traza_peticion(std::span<const unsigned char> trama, bool entera) {
    g_enviada = entera;
    if (g_funcion == nullptr) return;
    g_funcion(g_usuario, rt::wall_time(), g_enlace, ZORV_TRAZA_PETICION, trama.data(), static_cast<int>(trama.size()),
              entera ? ZORV_TRAZA_ENVIADA : ZORV_TRAZA_NO_ENVIADA);
}

void traza_recibido(std::span<const unsigned char> recibido) {
    if (g_funcion == nullptr) return;
    g_recibidos = std::min(recibido.size(), g_recibido.size());
    g_hora_recibido = rt::wall_time();
    if (g_recibidos > 0) std::memcpy(g_recibido.data(), recibido.data(), g_recibidos);
}

void traza_fin(int resultado) {
    if (g_funcion == nullptr || !g_enviada) return;
    // A reply, also one that failed its checks, is stamped when its last
    // bytes came; a failure with nothing received when the engine gave up.
    const double hora = g_recibidos > 0 ? g_hora_recibido : rt::wall_time();
    g_funcion(g_usuario, hora, g_enlace, ZORV_TRAZA_RESPUESTA, g_recibido.data(), static_cast<int>(g_recibidos),
              resultado);
}

}  // namespace zorv::detail

void Zorv_Modbus_FijarTraza(ZorvFuncionTraza funcion, void* usuario) {
    g_funcion = funcion;
    g_usuario = funcion != nullptr ? usuario : nullptr;
}

const char* Zorv_Modbus_NombreExcepcion(int codigo) {
    switch (codigo) {
        case 1:
            return "Illegal function";
        case 2:
            return "Illegal data address";
        case 3:
            return "Illegal data value";
        case 4:
            return "Server device failure";
        case 5:
            return "Acknowledge";
        case 6:
            return "Server device busy";
        case 8:
            return "Memory parity error";
        case 10:
            return "Gateway path unavailable";
        case 11:
            return "Gateway target device failed to respond";
        default:
            return "Unknown exception";
    }
}

const char* Zorv_Modbus_NombreResultado(int resultado) {
    switch (resultado) {
        case 1:
            return "OK";
        case -1:
            return "No reply";
        case -2:
            return "CRC error";
        case -3:
            return "Exception";
        case -4:
            return "Time-out";
        case -5:
            return "Connection closed";
        default:
            return "Read error";
    }
}
