// The CZ2000 texts inside the library: the character transformation, the
// check characters, the log-in key and the counter records. No port here;
// the fuzz target and the tests reach the answer handling through these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zorv::cz2000 {

inline constexpr std::size_t kRegistro = 32;
inline constexpr std::size_t kCubierto = 28;  // characters the check characters cover
inline constexpr std::size_t kControl = 4;
// Characters 7 to 11 of the log-in answer.
inline constexpr std::size_t kInicioClave = 7;
inline constexpr std::size_t kLargoClave = 5;

// Upper case, then 'A'..'F' to ':'..'?'; every other byte stays.
void transformar(std::span<char> texto);
// CRC-16/XMODEM: polynomial 1021H, initial value 0, most significant bit
// first, no final inversion.
std::uint16_t crc_xmodem(std::span<const char> texto);
// The four check characters of an already transformed text.
std::array<char, kControl> caracteres_de_control(std::span<const char> transformado);

// Transforms text[0, largo) in place and writes its check characters and a
// terminator after it. texto must hold largo + kControl + 1 characters.
void calcular_crc(std::span<char> texto, std::size_t largo);

// The key for "FD": characters 7 to 11 of the log-in answer as received (the
// first received character is number 0), up to the first NUL or the end of
// what came, terminated.
using Clave = std::array<char, kLargoClave + 1>;
Clave clave_de_acceso(std::span<const char> respuesta);

struct Registro {
    int contador = 0;
    int lectura = 0;
    bool correcto = false;  // its check characters are right
};
// Transforms the record's first 28 characters in place, checks them against
// its last four and reads its counter number and reading.
Registro leer_registro(std::span<char, kRegistro> registro);

// Calls f(Registro) for each whole record of respuesta, from its end
// backwards (what precedes them is skipped), until f returns false.
template <typename F>
void recorrer_registros(std::span<char> respuesta, F&& f) {
    for (std::size_t fin = respuesta.size(); fin >= kRegistro; fin -= kRegistro) {
        if (!f(leer_registro(respuesta.subspan(fin - kRegistro).first<kRegistro>()))) return;
    }
}

enum class Busqueda { encontrado, no_encontrado, danado };
// The first record of contador from the end of respuesta decides: its reading
// in valor when its check characters are right.
Busqueda buscar_contador(std::span<char> respuesta, int contador, int& valor);

// Records gathered by the bus reader.
struct Recogida {
    std::span<int> contadores, valores;  // same size
    std::size_t guardados = 0;
    bool danados = false;  // some record was left out for its check characters
};
// Adds respuesta's good records to r, from its end backwards, while room
// remains; damaged ones are only noted.
void recoger_registros(std::span<char> respuesta, Recogida& r);

}  // namespace zorv::cz2000
