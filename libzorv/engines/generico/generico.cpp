// The generic engine's routes: a direct serial line or a modem call on a
// serial port, and a TCP connection to the instrument carrying the same RTU
// frame. The exchange itself is shared (transaccion.cpp) and runs over the
// library's link (base/enlace.h); here each route opens and releases its
// link, picks its time-outs and pauses and words its failures.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/crc16.h"
#include "base/enlace.h"
#include "base/modem_call.h"
#include "base/tiempos_extra.h"
#include "engines/generico/informe.h"
#include "engines/generico/transaccion.h"
#include "engines/relay/relay_cliente.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "zorv/generico.h"
#include "zorv/iconos.h"

// When nonzero, both the serial and the TCP routes read the echo of the request before the reply.
// It is read afresh on each call.
int Quitar_ECO_232 = 0;

namespace zorv::generico {

namespace {

// Attempts to open a serial port, kEsperaReintento seconds apart; the same gap separates TCP
// connection attempts.
constexpr int kIntentosApertura = 60;
constexpr int kIntentosConexion = 3;
constexpr double kEsperaReintento = 0.02;
// Pause before and after each TCP write.
constexpr double kPausaTcp = 0.15;
// Pause after a successful write reply on both routes, and after a read reply on TCP.
constexpr double kPausaFinal = 0.2;
// Extra seconds added to the serial wait when tiempo_extra is set.
constexpr double kTiempoExtraSerie = 2.0;
// TCP connect and read time-out in milliseconds. With tiempo_extra it becomes 12000.
constexpr unsigned kTiempoTcpMs = 10000;
constexpr unsigned kTiempoExtraTcpMs = 2000;
constexpr double kVaciadoTcp = 0.2;
constexpr std::size_t kVaciadoTcpMaximo = 100;

struct TiempoDeVelocidad {
    int baudios;
    double segundos;
};
constexpr TiempoDeVelocidad kTiempos[] = {
    {300, 5.5}, {600, 4.5}, {1200, 3.5}, {2400, 2.5}, {4800, 1.5}, {9600, 1.0}, {19200, 0.5},
};
constexpr double kTiempoOtraVelocidad = 5.5;

// Only an exact speed matches. For example, 9600 gives 1.0 s, while 38400 is not in the table and
// gets kTiempoOtraVelocidad, 5.5 s.
double tiempo_de_velocidad(int velocidad) {
    for (const auto& t : kTiempos)
        if (t.baudios == velocidad) return t.segundos;
    return kTiempoOtraVelocidad;
}

// ---- Serial line ----------------------------------------------------------------------------

struct Linea {
    // Carries the speed through the void pointer to abrir_linea.
    int velocidad;
};

// This is the callback of Zorv_Modem_Preparar_Llamada. It returns 0 when the port opened and -1
// when every attempt failed.
int abrir_linea(int puerto, void* datos) {
    return abrir_puerto_serie(puerto, static_cast<Linea*>(datos)->velocidad) ? 0 : -1;
}

int ruta_serie(int puerto, unsigned char* peticion, int longitud, unsigned char* respuesta, int velocidad,
               char* telefono, bool mostrar, bool tiempo_extra) {
    // Judged before the number is cut at its first blank, so the extra time sees the caller's
    // whole text.
    const bool modem_pedido = telefono != nullptr && telefono[0] != '\0';
    double tiempo = tiempo_de_velocidad(velocidad);
    if (tiempo_extra) tiempo += kTiempoExtraSerie;
    tiempo += zorv_tiempo_extra_ruta(puerto, modem_pedido, telefono);

    // Cuts the caller's string in place. For example, "0123 x" becomes "0123". A text that starts
    // with a blank becomes empty, and the line is then used as a direct one.
    if (telefono != nullptr) {
        char* blanco = std::strchr(telefono, ' ');
        if (blanco != nullptr) *blanco = '\0';
    }
    const bool modem = telefono != nullptr && telefono[0] != '\0';
    const char* numero = modem ? telefono : "";

    // The direct path closes this link after the exchange; the modem path leaves it open, so the
    // call stays up.
    zorv::EnlaceSerie enlace(puerto);
    if (!modem) {
        enlace.cerrar_para_linea_directa();
        if (!abrir_puerto_serie(puerto, velocidad)) {
            avisar_error(mostrar, "%s\n(%i)", Zorv_Texto(kTextoErrorCom), puerto);
            return 1;
        }
    } else {
        Linea linea{velocidad};
        // Any outcome not listed here goes on to the exchange.
        switch (Zorv_Modem_Preparar_Llamada(puerto, telefono, velocidad, abrir_linea, &linea)) {
            case ZORV_LLAMADA_FALLIDA:
                return 1;  // the dialling pop-up said why
            case ZORV_LLAMADA_OTRA_VELOCIDAD:
                avisar_error(mostrar, "%s\n(%i)", Zorv_Texto(kTextoVelocidadNoSoportada), velocidad);
                return 1;
            case ZORV_LLAMADA_SIN_PUERTO:
                avisar_error(mostrar, "%s\n(%i)", Zorv_Texto(kTextoErrorCom), puerto);
                return 1;
            default:
                break;
        }
    }

    luz(Luz::Envio);
    enlace.vaciar();
    Zorv_CalculoCRC(peticion, longitud);
    const auto trama = std::span<const unsigned char>(peticion, static_cast<std::size_t>(longitud + kCrc));
    const Desenlace d =
        transaccion(enlace, Ritmo{.espera = tiempo}, Lectura::Serie, trama, respuesta, Quitar_ECO_232 != 0);

    if (d.fallo == Fallo::Ninguno) {
        enlace.vaciar();
        if (!modem) enlace.cerrar();
        // A write reply ends with a pause. Only a read reply over a modem restarts the modem's
        // inactivity count.
        if (d.escritura) {
            luz(Luz::Exito);
            Delay(kPausaFinal);
            return 0;
        }
        if (modem) Resetea_inactividad_modem();
        luz(Luz::Exito);
        return 0;
    }

    luz(Luz::Fallo);
    enlace.vaciar();
    if (!modem) enlace.cerrar();
    // The address byte, used only in the messages. The number shows only for modem calls;
    // otherwise it is empty.
    const int direccion = peticion[0];
    switch (d.fallo) {
        case Fallo::Escritura:
            avisar_error(mostrar, "%s\n(%i)", Zorv_Texto(kTextoErrorEscritura), puerto);
            break;
        case Fallo::Eco:
            avisar_error(mostrar, "%s (ECHO)\n(%i%i%i%s)", Zorv_Texto(kTextoSinRespuesta), puerto, direccion, velocidad,
                         numero);
            break;
        case Fallo::Crc:
            avisar_error(mostrar, "%s\n(%i%i%i%s)", Zorv_Texto(kTextoErrorCrc), puerto, direccion, velocidad, numero);
            break;
        default:
            avisar_error(mostrar, "%s\n(%i%i%i%s)", Zorv_Texto(kTextoSinRespuesta), puerto, direccion, velocidad,
                         numero);
            break;
    }
    luz(Luz::Reposo);
    return 1;
}

// ---- TCP ------------------------------------------------------------------------------------

// The engine reads synchronously; the events of its connection are of no use.
int ignorar_eventos_tcp(unsigned /*conexion*/, int /*evento*/, int /*error*/, void* /*datos*/) {
    return 0;
}

int ruta_tcp(unsigned char* peticion, int longitud, unsigned char* respuesta, bool mostrar, bool tiempo_extra,
             const char* ip, int tcp_puerto) {
    const unsigned tiempo_ms = kTiempoTcpMs + (tiempo_extra ? kTiempoExtraTcpMs : 0);
    zorv::EnlaceTcp enlace;
    // Checks that the port fits 1 to 65535 before the unsigned cast; otherwise no connection is
    // tried.
    const bool puerto_valido = tcp_puerto > 0 && tcp_puerto <= 0xFFFF;
    // A nonzero result from conectar is a failure. It is reported with the address and port, and
    // nothing is sent.
    if (!puerto_valido || enlace.conectar(static_cast<unsigned>(tcp_puerto), ip, ignorar_eventos_tcp, nullptr,
                                          tiempo_ms, kIntentosConexion, kEsperaReintento) != 0) {
        avisar_error(mostrar, "%s\n(%s:%i)", Zorv_Texto(kTextoErrorCom), ip, tcp_puerto);
        return 1;
    }

    // Sets how vaciar drains this connection; Flush_TCP_Conn uses the same values.
    enlace.fijar_vaciado(kVaciadoTcp, kVaciadoTcpMaximo);
    Zorv_CalculoCRC(peticion, longitud);
    const auto trama = std::span<const unsigned char>(peticion, static_cast<std::size_t>(longitud + kCrc));
    // The wait in seconds: 10000 ms gives 10.0, or 12.0 with extra time.
    const Ritmo ritmo{.espera = tiempo_ms / 1000.0, .pausa_antes = kPausaTcp, .pausa_despues = kPausaTcp};
    // Lectura::Tcp counts every reply but a write's, and reads an exception reply's CRC after its
    // header.
    const Desenlace d = transaccion(enlace, ritmo, Lectura::Tcp, trama, respuesta, Quitar_ECO_232 != 0);

    if (d.fallo == Fallo::Ninguno) {
        // After a write reply the light goes first, then the pause and a drain. After a read reply
        // the pause comes before the light. Both paths close the connection.
        if (d.escritura) {
            luz(Luz::Exito);
            Delay(kPausaFinal);
            enlace.vaciar();
        } else {
            Delay(kPausaFinal);
            luz(Luz::Exito);
        }
        enlace.cerrar();
        return 0;
    }

    luz(Luz::Fallo);
    // Drains before the message; the connection closes only after the light returns to rest.
    enlace.vaciar();
    const int direccion = peticion[0];
    switch (d.fallo) {
        case Fallo::Escritura:
            avisar_error(mostrar, "%s\n(%s:%i)", Zorv_Texto(kTextoErrorEscritura), ip, tcp_puerto);
            break;
        case Fallo::Eco:
            avisar_error(mostrar, "%s (ECHO)\n(%i %s:%i)", Zorv_Texto(kTextoSinRespuesta), direccion, ip, tcp_puerto);
            break;
        case Fallo::Crc:
            avisar_error(mostrar, "%s\n(%i %s:%i)", Zorv_Texto(kTextoErrorCrc), direccion, ip, tcp_puerto);
            break;
        default:
            avisar_error(mostrar, "%s\n(%i %s:%i)", Zorv_Texto(kTextoSinRespuesta), direccion, ip, tcp_puerto);
            break;
    }
    luz(Luz::Reposo);
    enlace.cerrar();
    return 1;
}

}  // namespace

// Only abrir's result is kept from this temporary link. The routes then build their own
// EnlaceSerie on the same port.
bool abrir_puerto_serie(int puerto, int velocidad) {
    return zorv::EnlaceSerie(puerto).abrir({.velocidad = velocidad}, kIntentosApertura, kEsperaReintento);
}

}  // namespace zorv::generico

using namespace zorv::generico;

// Callers then send longitud + 2 bytes, so the buffer needs two bytes beyond the data.
void Zorv_CalculoCRC(unsigned char* buffer, int longitud) {
    zorv::crc16_modbus_anexar(buffer, longitud);
}

void Flush_TCP_Conn(unsigned int conexion) {
    zorv::EnlaceTcp enlace(conexion);
    enlace.fijar_vaciado(kVaciadoTcp, kVaciadoTcpMaximo);
    enlace.vaciar();
}

// A null buffer or a count of zero or less reads nothing and returns 0. A negative time-out
// becomes 0.
int Zorv_ClientTCPRead(unsigned int conexion, unsigned char* buffer, int cuantos, int tiempo_ms) {
    if (buffer == nullptr || cuantos <= 0) return 0;
    zorv::EnlaceTcp enlace(conexion, static_cast<unsigned>(std::max(tiempo_ms, 0)));
    return enlace.leer(std::span<std::uint8_t>(buffer, static_cast<std::size_t>(cuantos)));
}

// An IP that is not empty chooses TCP. Otherwise a relay client hands the request to the relay,
// and anything else uses the serial or modem route. Returns 0 on success and 1 on failure.
int Zorv_TransmitirDatos(int puerto, unsigned char* peticion, int longitud, unsigned char* respuesta, int velocidad,
                         char* telefono, int mostrar_errores, int tiempo_extra, const char* ip, int tcp_puerto) {
    const bool mostrar = mostrar_errores != 0;
    const bool por_tcp = ip != nullptr && ip[0] != '\0';
    // A relay client refuses TCP outright, with no message.
    if (por_tcp && ZORV_CLIENTE != 0) return 1;
    // The limit of 254 keeps the frame with its CRC within 256 bytes.
    if (peticion == nullptr || respuesta == nullptr || longitud < 1 || longitud > kPeticionMaxima) {
        if (por_tcp) {
            avisar_error(mostrar, "%s\n(%s:%i)", Zorv_Texto(kTextoErrorEscritura), ip, tcp_puerto);
        } else {
            avisar_error(mostrar, "%s\n(%i)", Zorv_Texto(kTextoErrorEscritura), puerto);
        }
        return 1;
    }
    if (por_tcp) return ruta_tcp(peticion, longitud, respuesta, mostrar, tiempo_extra != 0, ip, tcp_puerto);
    if (ZORV_CLIENTE != 0) {
        return zorv_relay_transmitir(puerto, peticion, longitud, respuesta, velocidad, telefono, mostrar_errores);
    }
    return ruta_serie(puerto, peticion, longitud, respuesta, velocidad, telefono, mostrar, tiempo_extra != 0);
}
