// The exchange at the heart of the generic engine and its ASCII variant: the
// attempts, the retry rule and the reading of a reply by its function code,
// over the library's link (base/enlace.h: a serial line, a modem call on one,
// or a TCP connection). The fuzz target drives it over a link in memory.
#pragma once

#include <cstdint>
#include <span>

#include "base/enlace.h"
#include "base/luz.h"

namespace zorv::generico {

inline constexpr int kCrc = 2;
inline constexpr int kCabecera = 3;  // address, function code, byte count
// Longest request the engine sends: an RTU frame holds 256 bytes with its CRC.
inline constexpr int kPeticionMaxima = 254;

using zorv::Luz;
using zorv::luz;

// Whether the last two bytes of frame (low byte first) are the CRC of the rest.
bool crc_correcto(std::span<const unsigned char> trama);

// What a route adds around each attempt's write: the pauses before and after
// it (TCP) and the wait each read of the attempt gets (set again every
// attempt).
struct Ritmo {
    double espera = 0.0;
    double pausa_antes = 0.0;
    double pausa_despues = 0.0;
};

enum class Fallo { Ninguno, Escritura, Eco, Cabecera, Resto, Crc };

// How the rest of a reply is read after its first three bytes.
enum class Lectura {
    Serie,  // by function code: 3 and 4 counted and checked, 0x90 its own layout, others nothing
    Tcp,    // every function but 16, 5 and 6 counted and checked
};

struct Desenlace {
    Fallo fallo = Fallo::Ninguno;
    // The reply was to a write (16, 5, 6) and was taken after its header.
    bool escritura = false;
};

// The retry rule: runs intento() until it succeeds, gives an incomplete echo
// (final at once) or gives the same kind of failure a second time. The four
// counters are independent, so a call makes up to five attempts.
template <typename Intento>
Desenlace con_reintentos(Enlace& enlace, Intento intento) {
    int cuenta[6] = {};
    for (;;) {
        const Desenlace d = intento();
        if (d.fallo == Fallo::Ninguno || d.fallo == Fallo::Eco) return d;
        if (++cuenta[static_cast<int>(d.fallo)] >= 2) return d;
        luz(Luz::Fallo);
        enlace.vaciar();
    }
}

// Sends trama (the request with its CRC) and collects the reply into
// respuesta, which must hold ZORV_GENERICO_RESPUESTA_90 bytes and, with
// quitar_eco, the echo of trama. Each kind of failure starts one new attempt
// (trffc_d.ico, pending bytes dropped); the second of a kind is final, and so
// is the first incomplete echo. On success with escritura the first 8 bytes
// of respuesta are 1.
Desenlace transaccion(Enlace& enlace, const Ritmo& ritmo, Lectura lectura, std::span<const unsigned char> trama,
                      unsigned char* respuesta, bool quitar_eco);

// The start of every attempt: the sending light, the pause before the write
// and the wait of the attempt's reads.
void antes_de_escribir(Enlace& enlace, const Ritmo& ritmo);

}  // namespace zorv::generico
