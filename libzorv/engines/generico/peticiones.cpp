// Requests that every instrument of the maker answers alike, each one call
// of the generic engine, and the digit-text helpers that go with them.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engines/generico/transaccion.h"
#include "zorv/generico.h"

namespace {

constexpr int kSi = 1;
constexpr int kFallo = -1;

// The common registers, as sent on the wire.
constexpr std::uint16_t kRegistroNumeroSerie = 0x32DA;
constexpr std::uint16_t kRegistroIdentidad = 0x32E4;
constexpr std::uint16_t kRegistroTipo = 0x32E5;
constexpr std::uint16_t kRegistroReset = 0x3930;

// Request buffer: the longest request (11 bytes) and its CRC; the reply
// buffer: the largest reply the engine reads, and an echo fits in it too.
using Peticion = std::array<unsigned char, 16>;
using Respuesta = std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90>;

int g_tiempo_extra = 0;

struct Enlace {
    int puerto;
    int velocidad;
    char* telefono;
    int mostrar;
    const char* ip;
    int tcp_puerto;
};

int transmitir(const Enlace& e, Peticion& peticion, int longitud, Respuesta& respuesta) {
    return Zorv_TransmitirDatos(e.puerto, peticion.data(), longitud, respuesta.data(), e.velocidad, e.telefono,
                                e.mostrar, g_tiempo_extra, e.ip, e.tcp_puerto);
}

// A read takes only the answer to its own request: the engine checks the
// function code of counted replies alone, takes an exception reply on the
// serial line as a success with its header, and a late reply to an earlier
// request (another register count, or another instrument) passes its CRC.
// The bytes after such a header would be taken for a value that never came.
int leer(const Enlace& e, Peticion& peticion, int longitud, Respuesta& respuesta) {
    if (transmitir(e, peticion, longitud, respuesta) != 0) return kFallo;
    const int registros = (peticion[4] << 8) | peticion[5];
    if (respuesta[0] != peticion[0] || respuesta[1] != peticion[1] || respuesta[2] != 2 * registros) return kFallo;
    return 0;
}

// A write the instrument refused: the engine takes its exception reply (the
// function code with bit 7 set) as a success with the header alone.
int escribir(const Enlace& e, Peticion& peticion, int longitud, Respuesta& respuesta) {
    if (transmitir(e, peticion, longitud, respuesta) != 0 || (respuesta[1] & 0x80) != 0) return 1;
    return 0;
}

int lectura(Peticion& p, unsigned char direccion, std::uint16_t registro, std::uint16_t cuantos) {
    p[0] = direccion;
    p[1] = 4;
    p[2] = static_cast<unsigned char>(registro >> 8);
    p[3] = static_cast<unsigned char>(registro & 0xFF);
    p[4] = static_cast<unsigned char>(cuantos >> 8);
    p[5] = static_cast<unsigned char>(cuantos & 0xFF);
    return 6;
}

// Function 16 for the registers that hold datos (two bytes each).
int escritura(Peticion& p, unsigned char direccion, std::uint16_t registro, std::span<const unsigned char> datos) {
    const auto cuantos = static_cast<std::uint16_t>(datos.size() / 2);
    p[0] = direccion;
    p[1] = 16;
    p[2] = static_cast<unsigned char>(registro >> 8);
    p[3] = static_cast<unsigned char>(registro & 0xFF);
    p[4] = static_cast<unsigned char>(cuantos >> 8);
    p[5] = static_cast<unsigned char>(cuantos & 0xFF);
    p[6] = static_cast<unsigned char>(datos.size());
    std::copy(datos.begin(), datos.end(), p.begin() + 7);
    return 7 + static_cast<int>(datos.size());
}

// Text of at most 6 characters from the reply, ended where the reply says.
void copiar_texto(Respuesta& r, int desde, int fin, char* destino) {
    r[static_cast<std::size_t>(fin)] = 0;
    const unsigned char* inicio = r.data() + desde;
    const unsigned char* final = r.data() + fin;
    const auto largo = static_cast<std::size_t>(std::find(inicio, final, 0) - inicio);
    std::memcpy(destino, inicio, largo);
    destino[largo] = '\0';
}

std::array<unsigned char, 4> bytes_de(float valor) {
    const auto bits = std::bit_cast<std::uint32_t>(valor);
    return {static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
            static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
}

float float_de(std::array<unsigned char, 4> b) {
    return std::bit_cast<float>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
                                std::uint32_t{b[3]});
}

}  // namespace

void Zorv_Peticiones_Tiempo_Extra(int si) {
    g_tiempo_extra = si != 0 ? 1 : 0;
}

int Zorv_LeerIdentidad(int puerto, unsigned char direccion, unsigned char* identidad, int velocidad, char* telefono,
                       const char* ip, int tcp_puerto) {
    Peticion p{};
    Respuesta r{};
    const int n = lectura(p, direccion, kRegistroIdentidad, 1);
    if (leer({puerto, velocidad, telefono, kSi, ip, tcp_puerto}, p, n, r) != 0) return kFallo;
    if (identidad != nullptr) *identidad = r[4];
    return 0;
}

int Zorv_LeerNumeroSerie(int puerto, unsigned char direccion, char* numero_serie, int velocidad, char* telefono,
                         int mostrar_errores, const char* ip, int tcp_puerto) {
    Peticion p{};
    Respuesta r{};
    const int n = lectura(p, direccion, kRegistroNumeroSerie, 5);
    if (leer({puerto, velocidad, telefono, mostrar_errores, ip, tcp_puerto}, p, n, r) != 0) return kFallo;
    // Of the ten data bytes (reply bytes 3 to 12) the last six are the text.
    if (numero_serie != nullptr) copiar_texto(r, 7, 13, numero_serie);
    return 0;
}

int Zorv_LeerTipoAparato(int puerto, unsigned char direccion, char* tipo, int velocidad, char* telefono,
                         int mostrar_errores, const char* ip, int tcp_puerto) {
    Peticion p{};
    Respuesta r{};
    const int n = lectura(p, direccion, kRegistroTipo, 3);
    if (leer({puerto, velocidad, telefono, mostrar_errores, ip, tcp_puerto}, p, n, r) != 0) return kFallo;
    if (tipo != nullptr) copiar_texto(r, 3, 9, tipo);
    return 0;
}

int Zorv_EscribirIdentidad(int puerto, unsigned char direccion, unsigned char identidad, int velocidad, char* telefono,
                           const char* ip, int tcp_puerto) {
    Peticion p{};
    Respuesta r{};
    const std::array<unsigned char, 2> valor{0, identidad};
    const int n = escritura(p, direccion, kRegistroIdentidad, valor);
    return escribir({puerto, velocidad, telefono, kSi, ip, tcp_puerto}, p, n, r) == 0 ? 0 : kFallo;
}

int Zorv_ResetInstrumento(int puerto, unsigned char direccion, int velocidad, char* telefono, const char* ip,
                          int tcp_puerto) {
    Peticion p{};
    Respuesta r{};
    const std::array<unsigned char, 2> cero{0, 0};
    const int n = escritura(p, direccion, kRegistroReset, cero);
    return escribir({puerto, velocidad, telefono, kSi, ip, tcp_puerto}, p, n, r);
}

int Zorv_Leer_Float(int puerto, unsigned char direccion, int velocidad, char* telefono, unsigned char registro_alto,
                    unsigned char registro_bajo, float* valor, int intercambiar, const char* ip, int tcp_puerto) {
    Peticion p{};
    Respuesta r{};
    const auto registro = static_cast<std::uint16_t>((registro_alto << 8) | registro_bajo);
    const int n = lectura(p, direccion, registro, 2);
    if (leer({puerto, velocidad, telefono, kSi, ip, tcp_puerto}, p, n, r) != 0) return kFallo;
    std::array<unsigned char, 4> b{r[3], r[4], r[5], r[6]};
    if (intercambiar) Zorv_CambioModbusJbus(b.data());
    if (valor != nullptr) *valor = float_de(b);
    return 0;
}

int Zorv_Escribir_Float(int puerto, unsigned char direccion, int velocidad, char* telefono, unsigned char registro_alto,
                        unsigned char registro_bajo, float valor, int intercambiar, const char* ip, int tcp_puerto) {
    Peticion p{};
    Respuesta r{};
    auto b = bytes_de(valor);
    if (intercambiar) Zorv_CambioModbusJbus(b.data());
    const auto registro = static_cast<std::uint16_t>((registro_alto << 8) | registro_bajo);
    const int n = escritura(p, direccion, registro, b);
    return escribir({puerto, velocidad, telefono, kSi, ip, tcp_puerto}, p, n, r) == 0 ? 0 : kFallo;
}

void Zorv_CambioModbusJbus(unsigned char* valor) {
    if (valor == nullptr) return;
    std::swap(valor[0], valor[2]);
    std::swap(valor[1], valor[3]);
}

int Zorv_CharTo2Ascii(unsigned char valor, char* salida) {
    if (salida == nullptr) return 0;
    salida[0] = static_cast<char>('0' + valor / 10);
    salida[1] = static_cast<char>('0' + valor % 10);
    return 0;
}

int Zorv_FloatToAscii(float valor, char* salida) {
    if (salida == nullptr) return 0;
    constexpr int kAncho = ZORV_FLOAT_ASCII - 1;
    // Outside 0 to 99999.999 the digits would not fit their places (and a
    // conversion of a huge value to an integer is undefined): the text says
    // so instead of showing wrong digits.
    if (!(valor >= 0.0f && valor < 100000.0f)) {
        std::fill_n(salida, kAncho, '*');
        salida[kAncho] = '\0';
        return 0;
    }
    std::fill_n(salida, 5, ' ');
    // Float arithmetic, as the digits have always been cut: a decimal that
    // the float cannot hold exactly comes out truncated, never rounded up.
    float resto = valor;
    bool empezado = false;
    int posicion = 1;
    for (const float peso : {10000.0f, 1000.0f, 100.0f, 10.0f}) {
        const int digito = std::clamp(static_cast<int>(resto / peso), 0, 9);
        resto -= static_cast<float>(digito) * peso;
        empezado = empezado || digito != 0;
        if (empezado) salida[posicion] = static_cast<char>('0' + digito);
        ++posicion;
    }
    const int unidades = std::clamp(static_cast<int>(resto), 0, 9);
    resto -= static_cast<float>(unidades);
    salida[5] = static_cast<char>('0' + unidades);
    salida[6] = '.';
    for (int k = 7; k < kAncho; ++k) {
        resto *= 10.0f;
        const int digito = std::clamp(static_cast<int>(resto), 0, 9);
        resto -= static_cast<float>(digito);
        salida[k] = static_cast<char>('0' + digito);
    }
    salida[kAncho] = '\0';
    return 0;
}
