// KV9TM register map: each function turns one operation into one function 4
// read or function 16 write at the base address B plus the group's offset,
// after looking B up in register 0 when the caller passes -1.
//
// The instrument's 32-bit values (floats and signed counters) travel low-order
// register first, each register high byte first: 1.0f is 00 00 3F 80.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "comm/zorv_modbus.h"
#include "zorv/kv9tm.h"

namespace {

// One register group of the map.
struct Grupo {
    // Offset of the group's first register from B. When absoluto is set, it is the register number
    // itself, so kDirBase always names register 0 whatever B is.
    int desplazamiento;  // offset from B (absolute for the base address itself)
    // Count of 16-bit registers in the group. A read expects twice this many data bytes, and a
    // read of floats yields half this many values.
    int registros;
    bool absoluto;
};

// Register 0 holds B. Being absolute, it is read and written without first looking B up.
constexpr Grupo kDirBase{0, 1, true};
// Six registers from B+1 cover the next three groups, so one read returns three floats in order:
// the voltage scale, the current scale and the energy reference.
constexpr Grupo kEscalas{1, 6, false};
constexpr Grupo kEscalaTension{1, 2, false};
constexpr Grupo kEscalaCorriente{3, 2, false};
constexpr Grupo kRefEnergia{5, 2, false};
// Two registers from B+9: one float.
constexpr Grupo kRefAlarma{9, 2, false};
// Six registers from B+11: three floats in one read.
constexpr Grupo kInstantaneos{11, 6, false};
// Eight registers from B+24 hold four signed 32-bit counters, read and written as one block.
constexpr Grupo kContadores{24, 8, false};
constexpr Grupo kModoOut{32, 1, false};
constexpr Grupo kConfAlarma{33, 1, false};
constexpr Grupo kEstadoOut{50, 1, false};
// A ten-character field in five registers. The caller's text buffer needs eleven bytes, since
// tomar_texto also writes the end mark after the field.
constexpr Grupo kNumSerie{200, 5, false};
constexpr Grupo kIdentidad{205, 1, false};
// A six-character field in three registers, so the caller's buffer needs seven bytes.
constexpr Grupo kVerSoftware{206, 3, false};

// Sizes the function 16 request buffer for the largest group: 8 registers are 16 data bytes.
constexpr int kMaxRegistros = 8;  // the largest group
// Reply length handed to the engine for a function 16 write. Reads hand it the expected data byte
// count instead.
constexpr int kRespuestaEscritura = 8;
constexpr int kDatos = 3;  // reply data start at byte 3
// The B value by which callers ask for register 0 to be read first.
constexpr int kBaseDesconocida = -1;

// The link parameters that every transaction passes unchanged to Zorv_Transmitir_Modbus.
struct Enlace {
    int port;
    unsigned char address;
    const char* telephone;
    int tcpPort;
    const char* ip;
};

using Respuesta = std::array<unsigned char, 512>;

// One function 4 read of the group at B. On success the reply's data are at
// respuesta[3] and on; a reply whose byte count is not what was asked for is
// a failure, so a short answer never decodes as values.
bool leer(const Enlace& e, int base, Grupo g, Respuesta& respuesta) {
    // The request is built here, but the engine is told it is 6 bytes long.
    std::array<unsigned char, 6 + 2> peticion{};
    // With B = 100 and kInstantaneos, the read starts at register 111. An absolute group ignores
    // B.
    const int registro = g.absoluto ? g.desplazamiento : base + g.desplazamiento;
    Zorv_Comando_Lectura(e.address, 4, registro, g.registros, peticion.data());
    if (Zorv_Transmitir_Modbus(e.port, peticion.data(), 6, respuesta.data(), 2 * g.registros, 1, e.telephone, e.tcpPort,
                               e.ip) != 1) {
        return false;
    }
    // A six-register group must come back with 12 in byte 2, or the read fails even though the
    // transaction succeeded.
    return respuesta[2] == 2 * g.registros;
}

// Resolves B: as passed, or read from register 0 when the caller passes -1.
bool resolver_base(const Enlace& e, int& base) {
    // Any B other than -1, 0 included, is taken as given with no transaction.
    if (base != kBaseDesconocida) return true;
    Respuesta respuesta{};
    if (!leer(e, 0, kDirBase, respuesta)) return false;
    // B is the register's big-endian value: data bytes 00 64 give 100.
    base = respuesta[kDatos] * 256 + respuesta[kDatos + 1];
    return true;
}

// B is taken by value, so a caller passing -1 pays one lookup of register 0 on every call, making
// two transactions per operation. A failed lookup fails the operation before the group is read.
bool leer_grupo(const Enlace& e, int base, Grupo g, Respuesta& respuesta) {
    return resolver_base(e, base) && leer(e, base, g, respuesta);
}

bool escribir_grupo(const Enlace& e, int base, Grupo g, std::span<const unsigned char> datos) {
    if (!resolver_base(e, base)) return false;
    // 7 + 2 x 8 + 2 = 25 bytes, enough for the largest group.
    std::array<unsigned char, 7 + 2 * kMaxRegistros + 2> peticion{};
    Respuesta respuesta{};
    const int registro = g.absoluto ? g.desplazamiento : base + g.desplazamiento;
    // Goes in as the data byte count. Whatever Zorv_Comando_16 leaves in it is handed to the
    // engine as the request's length.
    int longitud = static_cast<int>(datos.size());
    Zorv_Comando_16(e.address, registro, g.registros, datos.data(), peticion.data(), &longitud);
    return Zorv_Transmitir_Modbus(e.port, peticion.data(), longitud, respuesta.data(), kRespuestaEscritura, 1,
                                  e.telephone, e.tcpPort, e.ip) == 1;
}

// ---- Encodings ----------------------------------------------------------------------------------

void poner_u16(unsigned char* out, int v) {
    // One register, high byte first: 300 gives 01 2C.
    out[0] = static_cast<unsigned char>((v >> 8) & 0xFF);
    out[1] = static_cast<unsigned char>(v & 0xFF);
}

// Low-order register first, each register high byte first. The float 1.0 has bits 0x3F800000 and
// goes out as 00 00 3F 80.
void poner_u32(unsigned char* out, std::uint32_t v) {
    out[0] = static_cast<unsigned char>(v >> 8);
    out[1] = static_cast<unsigned char>(v);
    out[2] = static_cast<unsigned char>(v >> 24);
    out[3] = static_cast<unsigned char>(v >> 16);
}

// indice is a byte offset from the start of the data: 0 reads reply bytes 3 and 4.
std::uint16_t tomar_u16(const Respuesta& r, int indice) {
    return static_cast<std::uint16_t>(r[kDatos + indice] << 8 | r[kDatos + indice + 1]);
}

// Value i of a series of 32-bit values.
std::uint32_t tomar_u32(const Respuesta& r, int i) {
    // Value i starts at byte 3 + 4i. Bytes 00 00 3F 80 are reassembled into 0x3F800000.
    const int b = kDatos + 4 * i;
    return std::uint32_t{r[b]} << 8 | std::uint32_t{r[b + 1]} | std::uint32_t{r[b + 2]} << 24 |
           std::uint32_t{r[b + 3]} << 16;
}

float tomar_float(const Respuesta& r, int i) {
    // The bits are reinterpreted with no numeric conversion, so the float is the device's bit
    // pattern as sent.
    return std::bit_cast<float>(tomar_u32(r, i));
}

// Copies at most the field's characters, stops at a zero byte, and always
// ends the text after the field's length as well.
void tomar_texto(const Respuesta& r, int campo, char* texto) {
    int i = 0;
    // Stops at the field's length or at the first zero byte. A field reading 41 42 00 ... gives
    // "AB".
    for (; i < campo && r[kDatos + i] != 0; ++i)
        texto[i] = static_cast<char>(r[kDatos + i]);
    texto[i] = '\0';
    // The caller's buffer must therefore hold campo + 1 bytes, even when the text ends earlier.
    texto[campo] = '\0';
}

// Every failure becomes -1, so callers of this driver cannot tell a time-out from a CRC error or
// an exception.
int resultado(bool ok) {
    return ok ? 1 : -1;
}

// valores must hold g.registros / 2 floats. Nothing is written to it when the read fails.
int leer_floats(const Enlace& e, int base, Grupo g, float* valores) {
    Respuesta r{};
    if (!leer_grupo(e, base, g, r)) return -1;
    for (int i = 0; i < g.registros / 2; ++i)
        valores[i] = tomar_float(r, i);
    return 1;
}

// Only the group's first register is returned, as an unsigned value.
int leer_u16(const Enlace& e, int base, Grupo g, unsigned short* valor) {
    Respuesta r{};
    if (!leer_grupo(e, base, g, r)) return -1;
    *valor = tomar_u16(r, 0);
    return 1;
}

// The float's bits are laid out by poner_u32, so 1.0 is written as 00 00 3F 80.
int escribir_float(const Enlace& e, int base, Grupo g, float valor) {
    std::array<unsigned char, 4> datos{};
    poner_u32(datos.data(), std::bit_cast<std::uint32_t>(valor));
    return resultado(escribir_grupo(e, base, g, datos));
}

// Only the low 16 bits of valor are sent: 70000 is written as 4464.
int escribir_u16(const Enlace& e, int base, Grupo g, int valor) {
    std::array<unsigned char, 2> datos{};
    poner_u16(datos.data(), valor);
    return resultado(escribir_grupo(e, base, g, datos));
}

// The field is twice the group's register count in characters.
int leer_texto(const Enlace& e, int base, Grupo g, char* texto) {
    Respuesta r{};
    if (!leer_grupo(e, base, g, r)) return -1;
    tomar_texto(r, 2 * g.registros, texto);
    return 1;
}

}  // namespace

// values receives three floats from one six-register read.
int Zorv_KV9TM_LeerDatosInstantaneos(int port, unsigned char address, float values[3], int base, const char* telephone,
                                     int tcpPort, const char* ip) {
    return leer_floats({port, address, telephone, tcpPort, ip}, base, kInstantaneos, values);
}

int Zorv_KV9TM_LeerEnergias_Tiempos(int port, unsigned char address, double counters[4], int base,
                                    const char* telephone, int tcpPort, const char* ip) {
    // One eight-register read gives all four counters.
    Respuesta r{};
    if (!leer_grupo({port, address, telephone, tcpPort, ip}, base, kContadores, r)) return -1;
    for (int i = 0; i < 4; ++i)
        counters[i] = static_cast<double>(static_cast<std::int32_t>(tomar_u32(r, i)));
    return 1;
}

int Zorv_KV9TM_BorrarContadoresEnergia(int port, unsigned char address, const int counters[4], int base,
                                       const char* telephone, int tcpPort, const char* ip) {
    // The four counters fill all eight registers, so all four are written in one function 16
    // request, each with the caller's value.
    std::array<unsigned char, 16> datos{};
    for (int i = 0; i < 4; ++i)
        poner_u32(datos.data() + 4 * i, static_cast<std::uint32_t>(counters[i]));
    return resultado(escribir_grupo({port, address, telephone, tcpPort, ip}, base, kContadores, datos));
}

// scales receives the voltage scale, the current scale and the energy reference, in that order.
int Zorv_KV9TM_LeerEscalas(int port, unsigned char address, float scales[3], int base, const char* telephone,
                           int tcpPort, const char* ip) {
    return leer_floats({port, address, telephone, tcpPort, ip}, base, kEscalas, scales);
}

int Zorv_KV9TM_LeerRefEnergia(int port, unsigned char address, float* value, int base, const char* telephone,
                              int tcpPort, const char* ip) {
    return leer_floats({port, address, telephone, tcpPort, ip}, base, kRefEnergia, value);
}

int Zorv_KV9TM_EscribirEscalaTension(int port, unsigned char address, float value, int base, const char* telephone,
                                     int tcpPort, const char* ip) {
    // Writes only the two registers at B+1, leaving the current scale alone.
    return escribir_float({port, address, telephone, tcpPort, ip}, base, kEscalaTension, value);
}

int Zorv_KV9TM_EscribirEscalaCorriente(int port, unsigned char address, float value, int base, const char* telephone,
                                       int tcpPort, const char* ip) {
    return escribir_float({port, address, telephone, tcpPort, ip}, base, kEscalaCorriente, value);
}

int Zorv_KV9TM_EscribirRefEnergia(int port, unsigned char address, float value, int base, const char* telephone,
                                  int tcpPort, const char* ip) {
    return escribir_float({port, address, telephone, tcpPort, ip}, base, kRefEnergia, value);
}

int Zorv_KV9TM_LeerRefAlarma(int port, unsigned char address, float* value, int base, const char* telephone,
                             int tcpPort, const char* ip) {
    return leer_floats({port, address, telephone, tcpPort, ip}, base, kRefAlarma, value);
}

int Zorv_KV9TM_EscribirRefAlarma(int port, unsigned char address, float value, int base, const char* telephone,
                                 int tcpPort, const char* ip) {
    return escribir_float({port, address, telephone, tcpPort, ip}, base, kRefAlarma, value);
}

int Zorv_KV9TM_LeerConfAlarma(int port, unsigned char address, unsigned short* value, int base, const char* telephone,
                              int tcpPort, const char* ip) {
    return leer_u16({port, address, telephone, tcpPort, ip}, base, kConfAlarma, value);
}

int Zorv_KV9TM_EscribirConfAlarma(int port, unsigned char address, int value, int base, const char* telephone,
                                  int tcpPort, const char* ip) {
    return escribir_u16({port, address, telephone, tcpPort, ip}, base, kConfAlarma, value);
}

int Zorv_KV9TM_LeerConfModoOut(int port, unsigned char address, unsigned short* value, int base, const char* telephone,
                               int tcpPort, const char* ip) {
    return leer_u16({port, address, telephone, tcpPort, ip}, base, kModoOut, value);
}

int Zorv_KV9TM_EscribirConfModoOut(int port, unsigned char address, int value, int base, const char* telephone,
                                   int tcpPort, const char* ip) {
    return escribir_u16({port, address, telephone, tcpPort, ip}, base, kModoOut, value);
}

int Zorv_KV9TM_LeerEstadoOut(int port, unsigned char address, unsigned short* value, int base, const char* telephone,
                             int tcpPort, const char* ip) {
    return leer_u16({port, address, telephone, tcpPort, ip}, base, kEstadoOut, value);
}

int Zorv_KV9TM_EscribirEstadoOut(int port, unsigned char address, int value, int base, const char* telephone,
                                 int tcpPort, const char* ip) {
    return escribir_u16({port, address, telephone, tcpPort, ip}, base, kEstadoOut, value);
}

int Zorv_KV9TM_LeerNumSerie(int port, unsigned char address, char* text, int base, const char* telephone, int tcpPort,
                            const char* ip) {
    return leer_texto({port, address, telephone, tcpPort, ip}, base, kNumSerie, text);
}

int Zorv_KV9TM_LeerVerSoftware(int port, unsigned char address, char* text, int base, const char* telephone,
                               int tcpPort, const char* ip) {
    return leer_texto({port, address, telephone, tcpPort, ip}, base, kVerSoftware, text);
}

int Zorv_KV9TM_LeerIdentidad(int port, unsigned char address, unsigned short* value, int base, const char* telephone,
                             int tcpPort, const char* ip) {
    return leer_u16({port, address, telephone, tcpPort, ip}, base, kIdentidad, value);
}

int Zorv_KV9TM_EscribirIden(int port, unsigned char address, int value, int base, const char* telephone, int tcpPort,
                            const char* ip) {
    return escribir_u16({port, address, telephone, tcpPort, ip}, base, kIdentidad, value);
}

int Zorv_KV9TM_LeerDirBase(int port, unsigned char address, int* base, const char* telephone, int tcpPort,
                           const char* ip) {
    // The value is 0 to 65535. A base of 0 is passed so that resolver_base makes no lookup.
    unsigned short valor = 0;
    // Register 0 is absolute: no lookup, whatever B is.
    if (leer_u16({port, address, telephone, tcpPort, ip}, 0, kDirBase, &valor) != 1) return -1;
    *base = valor;
    return 1;
}

// Here base is the new value to store, not a location. The group is absolute and is given 0 as B,
// so no lookup runs before the write.
int Zorv_KV9TM_EscribirDirBase(int port, unsigned char address, int base, const char* telephone, int tcpPort,
                               const char* ip) {
    return escribir_u16({port, address, telephone, tcpPort, ip}, 0, kDirBase, base);
}
