/*
 * Frames CZ2000 texts and reads counter records back out of answers. A text is first transformed,
 * so upper-case hex letters become the characters after '9'. Its CRC-16/XMODEM is then written as
 * four characters, one nibble each, most significant first, each added to '0'. A record is checked
 * by transforming its first 28 characters and comparing their check characters with its last four.
 * The search and the bus gathering both walk an answer's 32-character records from its end through
 * recorrer_registros.
 */
#include "engines/cz2000/cz2000_registros.h"

#include <algorithm>

namespace zorv::cz2000 {

namespace {

struct Campo {
    std::size_t inicio, ancho;
};
// Inside a record, the reading is characters 0 to 8 and the counter number is characters 10 to 17;
// character 9 is never read.
constexpr Campo kLectura{0, 9};
constexpr Campo kContador{10, 8};

bool es_blanco(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading blanks skipped, digits up to the first other character. The field
// is at most 9 characters wide, so the value fits an int.
int leer_numero(std::span<const char> registro, Campo campo) {
    // A field that is all blanks or starts with a non-digit gives 0; "  1234 56" gives 1234.
    const auto texto = registro.subspan(campo.inicio, campo.ancho);
    auto c = std::find_if_not(texto.begin(), texto.end(), es_blanco);
    int valor = 0;
    for (; c != texto.end() && *c >= '0' && *c <= '9'; ++c)
        valor = valor * 10 + (*c - '0');
    return valor;
}

}  // namespace

void transformar(std::span<char> texto) {
    for (char& c : texto) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // Upper case comes first, so 'c' becomes 'C' (67) and then '<' (60); 'G' to 'Z' stay as
        // upper case.
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 7);
    }
}

std::uint16_t crc_xmodem(std::span<const char> texto) {
    std::uint16_t crc = 0;
    for (const char c : texto) {
        crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::array<char, kControl> caracteres_de_control(std::span<const char> transformado) {
    const std::uint16_t crc = crc_xmodem(transformado);
    std::array<char, kControl> out{};
    for (std::size_t i = 0; i < kControl; ++i)
        out[i] = static_cast<char>('0' + ((crc >> (12 - 4 * i)) & 0xF));
    return out;
}

void calcular_crc(std::span<char> texto, std::size_t largo) {
    transformar(texto.first(largo));
    const auto control = caracteres_de_control(texto.first(largo));
    std::copy(control.begin(), control.end(), texto.begin() + static_cast<std::ptrdiff_t>(largo));
    texto[largo + kControl] = '\0';
}

Clave clave_de_acceso(std::span<const char> respuesta) {
    Clave clave{};
    for (std::size_t i = 0; i < kLargoClave && kInicioClave + i < respuesta.size(); ++i) {
        const char c = respuesta[kInicioClave + i];
        if (c == '\0') break;
        clave[i] = c;
    }
    return clave;
}

Registro leer_registro(std::span<char, kRegistro> registro) {
    std::array<char, kControl> recibidos{};
    std::copy_n(registro.begin() + kCubierto, kControl, recibidos.begin());
    // The fields are parsed after the transformation, so a hex letter in a digit field ends the
    // number there.
    transformar(registro.first<kCubierto>());
    return Registro{.contador = leer_numero(registro, kContador),
                    .lectura = leer_numero(registro, kLectura),
                    .correcto = caracteres_de_control(registro.first<kCubierto>()) == recibidos};
}

Busqueda buscar_contador(std::span<char> respuesta, int contador, int& valor) {
    Busqueda resultado = Busqueda::no_encontrado;
    recorrer_registros(respuesta, [&](const Registro& r) {
        // The first match from the end stops the walk even when damaged, so an earlier good record
        // for the same counter is never used.
        if (r.contador != contador) return true;
        resultado = r.correcto ? Busqueda::encontrado : Busqueda::danado;
        valor = r.correcto ? r.lectura : 0;
        return false;
    });
    return resultado;
}

void recoger_registros(std::span<char> respuesta, Recogida& r) {
    const std::size_t sitio = std::min(r.contadores.size(), r.valores.size());
    recorrer_registros(respuesta, [&](const Registro& registro) {
        // Damaged records are skipped and the walk goes on; once sitio records are stored, further
        // good ones are dropped without being noted.
        if (!registro.correcto) {
            r.danados = true;
        } else if (r.guardados < sitio) {
            r.contadores[r.guardados] = registro.contador;
            r.valores[r.guardados] = registro.lectura;
            ++r.guardados;
        }
        return true;
    });
}

}  // namespace zorv::cz2000
