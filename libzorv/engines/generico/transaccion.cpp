#include "engines/generico/transaccion.h"

#include <algorithm>

#include "base/crc16.h"
#include "rt/clock.h"
#include "zorv/generico.h"
#include "zorv/iconos.h"

namespace zorv::generico {

namespace {

constexpr unsigned char kFuncionEspecial = 0x90;
constexpr unsigned char kExcepcion = 0x80;
constexpr int kCabeceraEspecial = 7;  // 0x90: its count is reply byte 6
constexpr int kUnosEscritura = 8;

bool es_escritura(unsigned char funcion) {
    return funcion == 16 || funcion == 5 || funcion == 6;
}

Desenlace intento(Enlace& enlace, const Ritmo& ritmo, Lectura lectura, std::span<const unsigned char> trama,
                  unsigned char* respuesta, bool quitar_eco) {
    antes_de_escribir(enlace, ritmo);
    if (enlace.escribir(trama) < static_cast<int>(trama.size())) return {Fallo::Escritura};
    if (ritmo.pausa_despues > 0.0) Delay(ritmo.pausa_despues);
    if (quitar_eco) {
        // Whatever arrives first is taken for the echo: the line gives no way
        // to tell it from the reply.
        if (enlace.leer({respuesta, trama.size()}) < static_cast<int>(trama.size())) return {Fallo::Eco};
        luz(Luz::Espera);
    }
    if (enlace.leer({respuesta, kCabecera}) < kCabecera) return {Fallo::Cabecera};
    luz(Luz::Espera);

    const unsigned char funcion = respuesta[1];
    if (es_escritura(funcion)) {
        std::fill_n(respuesta, kUnosEscritura, 1);
        return {Fallo::Ninguno, true};
    }
    // An exception reply's third byte is its code, not a count: what follows
    // is the CRC alone. Read as a count, the bytes it asked for would never
    // come. (The serial line reads nothing after it; a 0x90 request's own
    // reply carries that bit too and keeps its counted layout.)
    if (lectura == Lectura::Tcp && (funcion & kExcepcion) != 0 && trama[1] != kFuncionEspecial) {
        if (enlace.leer({respuesta + kCabecera, kCrc}) < kCrc) return {Fallo::Resto};
        if (!crc_correcto({respuesta, kCabecera + kCrc})) return {Fallo::Crc};
        return {};
    }
    const bool contada = lectura == Lectura::Tcp || funcion == 3 || funcion == 4;
    if (contada) {
        // At most 255 + 2 bytes after the header: the count is one byte.
        const int resto = respuesta[2] + kCrc;
        if (enlace.leer({respuesta + kCabecera, static_cast<std::size_t>(resto)}) < resto || respuesta[2] == 0)
            return {Fallo::Resto};
        if (!crc_correcto({respuesta, static_cast<std::size_t>(kCabecera + resto)})) return {Fallo::Crc};
        return {};
    }
    if (funcion == kFuncionEspecial) {
        constexpr int kMas = kCabeceraEspecial - kCabecera;
        if (enlace.leer({respuesta + kCabecera, kMas}) < kMas) return {Fallo::Cabecera};
        // A buffer is sized for this longer layout only when the request was
        // a 0x90 one; otherwise what the reply announces is cut to the common
        // size, so a stray 0x90 reply cannot run past the caller's buffer.
        const int tope = trama[1] == kFuncionEspecial ? ZORV_GENERICO_RESPUESTA_90 : ZORV_GENERICO_RESPUESTA;
        const int resto = std::min(respuesta[6] + kCrc, tope - kCabeceraEspecial);
        enlace.leer({respuesta + kCabeceraEspecial, static_cast<std::size_t>(resto)});
    }
    return {};
}

}  // namespace

bool crc_correcto(std::span<const unsigned char> trama) {
    if (trama.size() < kCrc) return false;
    const std::uint16_t crc = zorv::crc16_modbus(trama.first(trama.size() - kCrc));
    return trama[trama.size() - 2] == (crc & 0xFF) && trama[trama.size() - 1] == (crc >> 8);
}

Desenlace transaccion(Enlace& enlace, const Ritmo& ritmo, Lectura lectura, std::span<const unsigned char> trama,
                      unsigned char* respuesta, bool quitar_eco) {
    return con_reintentos(enlace, [&] { return intento(enlace, ritmo, lectura, trama, respuesta, quitar_eco); });
}

void antes_de_escribir(Enlace& enlace, const Ritmo& ritmo) {
    luz(Luz::Envio);
    if (ritmo.pausa_antes > 0.0) Delay(ritmo.pausa_antes);
    enlace.fijar_espera(ritmo.espera);
}

}  // namespace zorv::generico
