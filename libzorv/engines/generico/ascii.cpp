// The generic engine's serial route cut down for a fixed 300-baud line that
// echoes everything sent: the echo is always read away and the caller states
// the reply's length, so nothing is derived from the reply's header.
#include <algorithm>

#include "engines/generico/informe.h"
#include "engines/generico/transaccion.h"
#include "i18n/textos.h"
#include "zorv/generico.h"

namespace {

using namespace zorv::generico;

// The fixed line speed, used both to open the port and to word every failure message.
constexpr int kVelocidad = 300;
// Wait given to each read of an attempt. antes_de_escribir sets it again at the start of every
// attempt. It matches the 5.5 s that the generic route's table gives 300 baud.
constexpr double kTiempo = 5.5;

// One attempt. It writes the frame and reads back as many bytes as it sent, which is the echo.
// Then it reads longitud_respuesta bytes from the start of respuesta, over the echo, and checks
// the CRC over all of them. For example, longitud_respuesta 7 is five reply bytes plus the two CRC
// bytes.
Desenlace intento(zorv::Enlace& canal, std::span<const unsigned char> trama, unsigned char* respuesta,
                  int longitud_respuesta) {
    antes_de_escribir(canal, Ritmo{.espera = kTiempo});
    // A short write is an Escritura failure, which con_reintentos retries once before giving up.
    if (canal.escribir(trama) < static_cast<int>(trama.size())) return {Fallo::Escritura};
    // An incomplete echo ends the whole call at once; con_reintentos never retries Eco.
    if (canal.leer({respuesta, trama.size()}) < static_cast<int>(trama.size())) return {Fallo::Eco};
    luz(Luz::Espera);
    // Two bytes or fewer cannot hold a reply and its CRC.
    if (longitud_respuesta <= kCrc) return {Fallo::Resto};
    const auto largo = static_cast<std::size_t>(longitud_respuesta);
    if (canal.leer({respuesta, largo}) < longitud_respuesta) return {Fallo::Resto};
    if (!crc_correcto({respuesta, largo})) return {Fallo::Crc};
    return {};
}

}  // namespace

// Returns 0 on success and 1 on failure. Unlike the generic entry point, it has no TCP, modem or
// relay path. It opens the port at 300 baud on every call and closes it before returning.
int Zorv_TransmitirDatos_ASCII(int puerto, unsigned char* peticion, int longitud, unsigned char* respuesta,
                               int mostrar_errores, int longitud_respuesta) {
    const bool mostrar = mostrar_errores != 0;
    if (peticion == nullptr || respuesta == nullptr || longitud < 1 || longitud > kPeticionMaxima) {
        avisar_error(mostrar, "%s\n(%i)", Zorv_Texto(kTextoErrorEscritura), puerto);
        return 1;
    }
    if (!abrir_puerto_serie(puerto, kVelocidad)) {
        avisar_error(mostrar, "%s\n(%i)", Zorv_Texto(kTextoErrorCom), puerto);
        return 1;
    }
    zorv::EnlaceSerie canal(puerto);
    canal.vaciar();
    // The CRC is written after peticion[longitud - 1], so peticion must hold longitud + 2 bytes.
    Zorv_CalculoCRC(peticion, longitud);
    const auto trama = std::span<const unsigned char>(peticion, static_cast<std::size_t>(longitud + kCrc));
    // Each kind of failure gets at most two attempts, so a call makes at most five.
    const Desenlace d = con_reintentos(canal, [&] { return intento(canal, trama, respuesta, longitud_respuesta); });

    if (d.fallo == Fallo::Ninguno) {
        canal.vaciar();
        canal.cerrar();
        luz(Luz::Exito);
        return 0;
    }
    luz(Luz::Fallo);
    canal.vaciar();
    canal.cerrar();
    // The address byte, used only in the messages. The format runs port, address and speed
    // together with no separator, followed by an empty number.
    const int direccion = peticion[0];
    switch (d.fallo) {
        case Fallo::Escritura:
            avisar_error(mostrar, "%s\n(%i)", Zorv_Texto(kTextoErrorEscritura), puerto);
            break;
        case Fallo::Eco:
            avisar_error(mostrar, "%s (ECHO)\n(%i%i%i%s)", Zorv_Texto(kTextoSinRespuesta), puerto, direccion,
                         kVelocidad, "");
            break;
        case Fallo::Crc:
            avisar_error(mostrar, "%s\n(%i%i%i%s)", Zorv_Texto(kTextoErrorCrc), puerto, direccion, kVelocidad, "");
            break;
        default:
            avisar_error(mostrar, "%s\n(%i%i%i%s)", Zorv_Texto(kTextoSinRespuesta), puerto, direccion, kVelocidad, "");
            break;
    }
    luz(Luz::Reposo);
    return 1;
}
