// The relay's message format: bytes as three-digit groups and back, the time
// text of the trace, and the strict reading of requests and answers.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engines/relay/formato.h"
#include "zorv/relay.h"

// traza writes only while this is non-null, so tracing is off until a file is assigned here.
FILE* ZorvLog_FP = nullptr;

namespace {

// 101 bytes of three digits and the terminator.
std::array<char, 304> g_texto{};
// texto_a_mensaje decodes at most this many bytes. The pointer it returns aims at this shared
// buffer, which the next call overwrites.
std::array<unsigned char, 112> g_mensaje{};
std::array<char, 32> g_hora{};

// (304 - 1) / 3 = 101 bytes fit as three-digit groups with room left for the terminator. Longer
// messages are cut to this count.
constexpr std::size_t kBytesTexto = (g_texto.size() - 1) / 3;

bool es_digito(char c) {
    return c >= '0' && c <= '9';
}

int valor_digito(char c) {
    return c - '0';
}

// Position of each '-' in the request's header, and each field's width.
struct Campo {
    std::size_t inicio, ancho;
};
// Example header "001-09600-00000000000000000000-002-": the port is at 0 (3 digits), the speed at
// 4 (5), the phone at 10 (20) and the byte count at 31 (3), with dashes at 3, 9, 30 and 34.
constexpr std::array<Campo, 4> kCampos = {{{0, 3}, {4, 5}, {10, 20}, {31, 3}}};
constexpr std::array<std::size_t, 4> kGuiones = {3, 9, 30, 34};

// The field's digits as a number; they are checked digits already. Twenty
// digits may exceed 32 bits: anything past INT32_MAX is reported as -1.
long long valor_campo(std::span<const char> datos, Campo campo) {
    long long v = 0;
    for (std::size_t i = campo.inicio; i < campo.inicio + campo.ancho; ++i) {
        // The check after each digit stops v near 2.1e10 at most, so the long long never
        // overflows.
        v = v * 10 + valor_digito(datos[i]);
        if (v > 2147483647LL) return -1;
    }
    return v;
}

// Three digits can reach 999. Callers reject values above 255 themselves.
int grupo(const char* tres) {
    return valor_digito(tres[0]) * 100 + valor_digito(tres[1]) * 10 + valor_digito(tres[2]);
}

}  // namespace

// Each byte becomes three zero-padded digits, so 7 gives "007" and 255 gives "255". The buffer is
// zeroed first, so the text always ends in a terminator. The pointer aims at a shared buffer that
// the next call overwrites.
char* convierte_mensaje_a_texto(const unsigned char* mensaje, int longitud) {
    g_texto.fill('\0');
    if (mensaje == nullptr || longitud <= 0) return g_texto.data();
    const std::size_t n = std::min(static_cast<std::size_t>(longitud), kBytesTexto);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned v = mensaje[i];
        g_texto[3 * i] = static_cast<char>('0' + v / 100);
        g_texto[3 * i + 1] = static_cast<char>('0' + v / 10 % 10);
        g_texto[3 * i + 2] = static_cast<char>('0' + v % 10);
    }
    return g_texto.data();
}

// Reads three characters per byte. A short last group counts as its own digits, so "0122" gives 12
// then 2. A non-digit ends a group early, so "1a3" gives 1.
unsigned char* texto_a_mensaje(const char* texto) {
    g_mensaje.fill(0);
    if (texto == nullptr) return g_mensaje.data();
    const std::size_t largo = std::strlen(texto);
    for (std::size_t i = 0, k = 0; i < largo && k < g_mensaje.size(); i += 3, ++k) {
        // Each group as a decimal number: its leading digits (none: 0), kept
        // as a byte keeps it.
        int v = 0;
        for (std::size_t j = i; j < std::min(i + 3, largo) && es_digito(texto[j]); ++j)
            v = v * 10 + valor_digito(texto[j]);
        g_mensaje[k] = static_cast<unsigned char>(v);
    }
    return g_mensaje.data();
}

// asctime_r needs 26 bytes, which the 32-byte buffer holds. If the local time cannot be formed,
// the epoch text is used instead. Each call overwrites the shared buffer.
char* Dame_la_Hora(void) {
    const std::time_t ahora = std::time(nullptr);
    std::tm t{};
    g_hora.fill('\0');
    if (localtime_r(&ahora, &t) == nullptr || asctime_r(&t, g_hora.data()) == nullptr)
        std::snprintf(g_hora.data(), g_hora.size(), "Thu Jan  1 00:00:00 1970\n");
    return g_hora.data();
}

namespace zorv::relay {

// Characters are checked as they arrive, so "12x" is Mala at once, before the header is complete.
// peticion is written only on Completa.
Estado analizar_peticion(std::span<const char> datos, Peticion& peticion) {
    const std::size_t cabecera = std::min(datos.size(), kCabecera);
    for (std::size_t i = 0; i < cabecera; ++i) {
        const bool guion = std::find(kGuiones.begin(), kGuiones.end(), i) != kGuiones.end();
        if (guion ? datos[i] != '-' : !es_digito(datos[i])) return Estado::Mala;
    }
    if (datos.size() < kCabecera) return Estado::Incompleta;

    Peticion leida;
    // The phone field is read first because its 20 digits may exceed 32 bits. The port (3 digits)
    // and speed (5 digits) always fit an int.
    const long long telefono = valor_campo(datos, kCampos[2]);
    if (telefono < 0) return Estado::Mala;
    leida.puerto = static_cast<int>(valor_campo(datos, kCampos[0]));
    leida.velocidad = static_cast<int>(valor_campo(datos, kCampos[1]));
    leida.telefono = static_cast<int>(telefono);
    leida.n = static_cast<int>(valor_campo(datos, kCampos[3]));
    if (leida.n < 1 || leida.n > kPeticionMaxima) return Estado::Mala;

    const std::size_t fin = kCabecera + 3 * static_cast<std::size_t>(leida.n);
    const std::size_t hasta = std::min(datos.size(), fin);
    for (std::size_t i = kCabecera; i < hasta; ++i)
        if (!es_digito(datos[i])) return Estado::Mala;
    // Only complete triples are checked. A partial last group waits for more data.
    for (std::size_t i = kCabecera; i + 3 <= hasta; i += 3)
        if (grupo(&datos[i]) > 255) return Estado::Mala;
    if (datos.size() < fin) return Estado::Incompleta;
    // The zero byte is optional when the data ends exactly at fin. Example: for n = 2, fin = 35 +
    // 6 = 41, and 42 characters ending in '\0' give a longitud of 42.
    if (datos.size() > fin && datos[fin] != '\0') return Estado::Mala;
    leida.longitud = datos.size() > fin ? fin + 1 : fin;
    peticion = leida;
    return Estado::Completa;
}

// The first 9 characters are three groups, and the third one (characters 6 to 8) gives the byte
// count. Example: a count of 4 gives 3 × (4 + 5) = 27 characters. The cap of 99 groups keeps the
// answer at 297 characters, inside kRecepcion.
Estado analizar_respuesta(std::span<const char> datos, std::size_t& longitud) {
    const auto digitos = [&](std::size_t desde, std::size_t hasta) {
        return std::all_of(datos.begin() + static_cast<std::ptrdiff_t>(desde),
                           datos.begin() + static_cast<std::ptrdiff_t>(hasta), es_digito);
    };
    if (!digitos(0, std::min<std::size_t>(datos.size(), 9))) return Estado::Mala;
    if (datos.size() < 9) return Estado::Incompleta;
    const int cuenta = grupo(&datos[6]);
    if (cuenta > 255 || cuenta + 5 > kRespuestaMaxima) return Estado::Mala;
    const std::size_t largo = 3 * static_cast<std::size_t>(cuenta + 5);
    if (!digitos(9, std::min(datos.size(), largo))) return Estado::Mala;
    if (datos.size() < largo) return Estado::Incompleta;
    // Groups are range-checked only once the whole answer has arrived. longitud is set only on
    // Completa.
    for (std::size_t i = 0; i < largo; i += 3)
        if (grupo(&datos[i]) > 255) return Estado::Mala;
    longitud = largo;
    return Estado::Completa;
}

void traza(const char* formato, ...) {
    if (ZorvLog_FP == nullptr) return;
    va_list args;
    va_start(args, formato);
    std::vfprintf(ZorvLog_FP, formato, args);
    va_end(args);
    std::fflush(ZorvLog_FP);
}

// The buffer is kRecepcion + 1 long, so the terminator at n always fits. Bytes outside the
// printable ASCII range become '.', so "00\r" gives "00.".
TextoTraza para_traza(std::span<const char> datos) {
    TextoTraza t{};
    // Up to the first zero byte, as the text would print.
    const std::size_t n = std::min(datos.size(), kRecepcion);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(datos[i]);
        if (c == 0) {
            t.texto[i] = '\0';
            return t;
        }
        t.texto[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    t.texto[n] = '\0';
    return t;
}

}  // namespace zorv::relay
