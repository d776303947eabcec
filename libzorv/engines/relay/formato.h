// The relay's text messages inside the library: the strict reading of a
// request as the server gathers it from the stream, the reading of an answer
// as the client gathers it, and the trace log.
#pragma once

#include <cstddef>
#include <span>

namespace zorv::relay {

// "ppp-bbbbb-tttttttttttttttttttt-nnn-": the fields before the request bytes.
inline constexpr std::size_t kCabecera = 35;
// What the server receives of one request, and the client of one answer.
inline constexpr std::size_t kRecepcion = 300;
inline constexpr int kPeticionMaxima = 88;
inline constexpr int kRespuestaMaxima = 99;

enum class Estado {
    Incompleta,  // well formed so far; more must come
    Completa,
    Mala,
};

struct Peticion {
    int puerto = 0;
    int velocidad = 0;
    int telefono = 0;
    int n = 0;
    // Characters the request takes from the stream: 35 + 3n, and its zero
    // byte when that came with it.
    std::size_t longitud = 0;
};

// Reads the start of what a client sent. Mala as soon as a character breaks
// the format: a field of other than digits or of another width, n outside
// 1..88, a phone number past 2147483647, a group of digits above 255, or
// after the 3n digits anything but a zero byte.
Estado analizar_peticion(std::span<const char> datos, Peticion& peticion);

// Reads the start of what the server sent: digits only, the third byte's
// group says the length (byte count + 5 bytes, at most 99), groups at most
// 255. Completa gives the answer's length in characters; characters past it
// are not the answer's.
Estado analizar_respuesta(std::span<const char> datos, std::size_t& longitud);

// Appends one trace line to ZorvLog_FP when it is open, and flushes it, so
// that a process stopped by a signal leaves its trace whole.
[[gnu::format(printf, 1, 2)]] void traza(const char* formato, ...);

// Text received from the network as it may go into the trace: control and
// non-ASCII characters become '.', at most kRecepcion characters.
struct TextoTraza {
    char texto[kRecepcion + 1];
};
TextoTraza para_traza(std::span<const char> datos);

}  // namespace zorv::relay
