// The PQX7's register functions as one table: for each function its
// transactions (function code, start, count), how each reply is decoded into
// the caller's array, and for the families (slots X1 to X4, the thirty single
// readers, the six THD readers) how a member moves the start. drivers/pqx7.cpp
// runs an entry; the exported functions only name theirs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace pqx7 {

// How a reply's data become the caller's values.
enum class Forma : std::uint8_t {
    Single,         // two registers, high word first, into a float element
    Raw32,          // as Single: the 32 bits unchanged, meaning left to the caller
    Energia,        // two registers into a double: a signed integer where the entry's mask says, else a single
    S16,            // one register, signed, into a short element
    S16Real,        // one register, signed, into a float element
    S16Centesimas,  // one register, signed, divided by 100, into a float element
    U16Real,        // one register, unsigned, into a float element
    U16Centesimas,  // one register, unsigned, divided by 100, into a float element
    Bytes,          // the data bytes unchanged into a byte buffer
    Bits,           // bits of one status register into bytes, 1 or 0
    ByteAlto,       // the high byte of one register into one byte
    Datos,          // (writes) data bytes from the caller
    Estado,         // (coils) FF00H when the low byte of the state is not 0, else 0
    Valor,          // (function 14) the value into the command's value field
};

// The element type of the caller's array.
enum class Tipo : std::uint8_t { Float, Double, Short, Byte };

// One transaction.
struct Paso {
    std::uint8_t funcion = 0;      // 3, 4 read; 16 write; 5 coil; 14 command; 20 record
    std::uint16_t inicio = 0;      // first register or coil (member 0); function 14: the command byte
    std::uint8_t registros = 0;    // registers read or written
    std::uint8_t por_miembro = 0;  // the start moves by this much per member of a family
    Forma forma = Forma::Bytes;
    std::uint16_t destino = 0;  // first element (byte for Bytes/Bits/ByteAlto) written; writes: first data byte
    std::uint8_t valores = 0;   // values decoded (Bits: bits)
    std::uint8_t cada = 2;      // Single/Raw32: registers from one value to the next
    std::uint8_t bit = 0;       // Bits: first bit of member 0
    std::uint8_t bit_por_miembro = 0;
    double pausa_antes = 0;  // seconds to wait before this transaction
};

constexpr std::size_t kMaxPasos = 6;

struct Funcion {
    std::string_view nombre;                     // whole name, or a family's prefix
    std::span<const std::string_view> miembros;  // the family's suffixes; empty: a single function
    Tipo tipo = Tipo::Byte;
    std::uint16_t elementos = 0;  // size of the caller's array
    std::uint32_t enteros = 0;    // Energia: elements (bit i = element i) held as integers
    std::uint8_t n_pasos = 0;
    std::array<Paso, kMaxPasos> pasos{};
};

// Names of the thirty instantaneous values, in register order (input 6 + 2k).
inline constexpr std::array<std::string_view, 30> kInstantaneos = {
    "V1", "V2", "V3",   "V12", "V23", "V31", "IL1",  "IL2", "IL3", "IFN", "P1", "P2", "P3",      "P123",    "Q1",
    "Q2", "Q3", "Q123", "S1",  "S2",  "S3",  "S123", "PF1", "PF2", "PF3", "PF", "FR", "VFMEDIA", "VLMEDIA", "IMEDIA"};
inline constexpr std::array<std::string_view, 6> kThd = {"V1", "V2", "V3", "IL1", "IL2", "IL3"};
// Slot n = 1 to 4 is member n - 1.
inline constexpr std::array<std::string_view, 4> kRanuras = {"1", "2", "3", "4"};

// Register of the modules' digital inputs (a nibble per slot) and outputs
// (bits 0, 1 the PQX7's own, then two per slot from bit 2).
constexpr std::uint16_t kEntradasModulos = 1286;
constexpr std::uint16_t kSalidas = 1287;
constexpr int kBloquesFFT = 6;
constexpr int kLineasFFT = 62;
constexpr int kSaltoFFT = 70;  // elements from one block's first line to the next's
// Elements 9, 10, 20 and 21 of the energies and times.
constexpr std::uint32_t kEnterosEnergia = 1u << 9 | 1u << 10 | 1u << 20 | 1u << 21;

namespace tabla_detalle {

constexpr Paso leer(std::uint8_t fc, std::uint16_t inicio, std::uint8_t n, Forma forma, std::uint16_t destino = 0,
                    std::uint8_t por_miembro = 0) {
    const bool de16 = forma != Forma::Single && forma != Forma::Raw32 && forma != Forma::Energia;
    Paso p{};
    p.funcion = fc;
    p.inicio = inicio;
    p.registros = n;
    p.por_miembro = por_miembro;
    p.forma = forma;
    p.destino = destino;
    p.valores = static_cast<std::uint8_t>(forma == Forma::Bytes ? 0 : de16 ? n : n / 2);
    return p;
}
constexpr Paso entrada(std::uint16_t inicio, std::uint8_t n, Forma forma, std::uint16_t destino = 0,
                       std::uint8_t por_miembro = 0) {
    return leer(4, inicio, n, forma, destino, por_miembro);
}
constexpr Paso retencion(std::uint16_t inicio, std::uint8_t n, Forma forma, std::uint16_t destino = 0,
                         std::uint8_t por_miembro = 0) {
    return leer(3, inicio, n, forma, destino, por_miembro);
}
// Singles at every `cada` registers.
constexpr Paso singles(std::uint16_t inicio, std::uint8_t n, std::uint8_t valores, std::uint8_t cada,
                       std::uint16_t destino) {
    Paso p = entrada(inicio, n, Forma::Single, destino);
    p.valores = valores;
    p.cada = cada;
    return p;
}
// `bits` bits of a status register from `bit` (+ bit_por_miembro per slot).
constexpr Paso bits(std::uint16_t registro, std::uint8_t bit, std::uint8_t bit_por_miembro, std::uint8_t n,
                    std::uint16_t destino) {
    Paso p = entrada(registro, 1, Forma::Bits, destino);
    p.valores = n;
    p.bit = bit;
    p.bit_por_miembro = bit_por_miembro;
    return p;
}
constexpr Paso escribir(std::uint16_t inicio, std::uint8_t n, std::uint8_t por_miembro = 0, std::uint16_t desde = 0,
                        double pausa_antes = 0) {
    Paso p{};
    p.funcion = 16;
    p.inicio = inicio;
    p.registros = n;
    p.por_miembro = por_miembro;
    p.forma = Forma::Datos;
    p.destino = desde;
    p.pausa_antes = pausa_antes;
    return p;
}
constexpr Paso bobina(std::uint16_t coil, std::uint8_t por_miembro = 0) {
    Paso p{};
    p.funcion = 5;
    p.inicio = coil;
    p.por_miembro = por_miembro;
    p.forma = Forma::Estado;
    return p;
}
constexpr Paso borrar(std::uint8_t comando) {
    Paso p{};
    p.funcion = 14;
    p.inicio = comando;
    p.forma = Forma::Valor;
    return p;
}
constexpr Paso registro_dm1() {
    Paso p{};
    p.funcion = 20;
    p.forma = Forma::Bytes;
    return p;
}

template <typename... P>
constexpr Funcion f(std::string_view nombre, Tipo tipo, std::uint16_t elementos, P... pasos) {
    Funcion r{};
    r.nombre = nombre;
    r.tipo = tipo;
    r.elementos = elementos;
    r.n_pasos = sizeof...(P);
    r.pasos = {pasos...};
    return r;
}
template <typename... P>
constexpr Funcion familia(std::string_view prefijo, std::span<const std::string_view> miembros, Tipo tipo,
                          std::uint16_t elementos, P... pasos) {
    Funcion r = f(prefijo, tipo, elementos, pasos...);
    r.miembros = miembros;
    return r;
}
constexpr Funcion energias() {
    Funcion r = f("Zorv_PQX7_LeerEnergias_Tiempos", Tipo::Double, 22, retencion(66, 44, Forma::Energia));
    r.enteros = kEnterosEnergia;
    return r;
}
constexpr Funcion fft() {
    Funcion r = f("Zorv_PQX7_LeerFFT", Tipo::Float, 412);
    r.n_pasos = kBloquesFFT;
    for (int b = 0; b < kBloquesFFT; ++b)
        r.pasos[b] = retencion(static_cast<std::uint16_t>(546 + kLineasFFT * b), kLineasFFT, Forma::U16Real,
                               static_cast<std::uint16_t>(kSaltoFFT * b));
    return r;
}

using F = Forma;
using T = Tipo;
constexpr std::span<const std::string_view> X{kRanuras};

// clang-format off
inline constexpr Funcion kTabla[] = {
    // ---- Measurements
    f("Zorv_PQX7_LeerDatosInstantaneos", T::Float, 30, entrada(6, 60, F::Single)),
    familia("Zorv_PQX7_Leer_", kInstantaneos, T::Float, 1, entrada(6, 2, F::Single, 0, 2)),
    familia("Zorv_PQX7_Leer_THD", kThd, T::Float, 1, entrada(528, 1, F::S16Centesimas, 0, 1)),
    f("Zorv_PQX7_LeerHarmonicosTHD", T::Float, 18, entrada(528, 18, F::U16Real)),
    f("Zorv_PQX7_Leer_Virtual", T::Float, 8, singles(26, 32, 4, 8, 0), singles(66, 8, 4, 2, 4)),
    energias(),
    f("Zorv_PQX7_LeerContadoresTarifas", T::Float, 34, retencion(110, 68, F::Raw32)),
    f("Zorv_PQX7_LeerCostesTarifas", T::Float, 34, retencion(336, 68, F::Raw32)),
    f("Zorv_PQX7_LeerEmisionesCO2Tarifas", T::Float, 34, retencion(404, 68, F::Raw32)),
    f("Zorv_PQX7_LeerConfigCostesTarifas", T::Float, 32, retencion(2080, 32, F::U16Centesimas)),
    f("Zorv_PQX7_LeerConfigEmisionesCO2Tarifas", T::Float, 32, retencion(2112, 32, F::U16Centesimas)),
    f("Zorv_PQX7_LeerCalidad", T::Float, 15, retencion(512, 15, F::S16Real)),
    f("Zorv_PQX7_LeerMaxMin", T::Float, 54, retencion(178, 108, F::Raw32)),
    f("Zorv_PQX7_LeerMaximaDemanda", T::Float, 22, retencion(286, 44, F::Raw32)),
    f("Zorv_PQX7_LeerConfigMaximaDemanda", T::Short, 4, retencion(2224, 4, F::S16)),
    fft(),
    f("Zorv_PQX7_LeerModulosConectados", T::Short, 2, entrada(2048, 2, F::S16)),
    f("Zorv_PQX7_LeerVersionesFirmware", T::Byte, 80, entrada(1888, 40, F::Bytes)),

    // ---- Configuration and commands
    f("Zorv_PQX7_LeerConfiguracionBasica", T::Byte, 44, entrada(2050, 22, F::Bytes)),
    f("Zorv_PQX7_LeerPasswordUsuario", T::Byte, 2, entrada(2050, 1, F::Bytes)),
    f("Zorv_PQX7_EscribirConfigPLCBR", T::Byte, 6, escribir(2051, 3)),
    f("Zorv_PQX7_EscribirConfigIdBaudPar", T::Byte, 4, escribir(2054, 2)),
    f("Zorv_PQX7_EscribirConfigWiring", T::Byte, 2, escribir(2058, 1)),
    f("Zorv_PQX7_EscribirConfigEscalas", T::Byte, 12, escribir(2060, 6)),
    f("Zorv_PQX7_EscribirConfigVarAux", T::Byte, 12, escribir(2066, 6)),
    f("Zorv_PQX7_EscribirFechaHora", T::Byte, 6, escribir(496, 3)),
    f("Zorv_PQX7_EscribirConfiguracionBasica", T::Byte, 0),
    f("Zorv_PQX7_LeerConfigRelesPQX7", T::Byte, 38, entrada(2252, 18, F::Bytes), entrada(kSalidas, 1, F::Bytes, 36)),
    f("Zorv_PQX7_EscribirModoDO1", T::Byte, 2, escribir(2252, 1)),
    f("Zorv_PQX7_EscribirModoDO2", T::Byte, 2, escribir(2261, 1)),
    f("Zorv_PQX7_Cambia_Estado_DO1", T::Byte, 0, bobina(0)),
    f("Zorv_PQX7_Cambia_Estado_DO2", T::Byte, 0, bobina(1)),
    f("Zorv_PQX7_BorrarContadoresEnergia", T::Byte, 0, borrar(1)),
    f("Zorv_PQX7_BorrarMaxDemanda", T::Byte, 0, borrar(2)),
    f("Zorv_PQX7_BorrarMaxMin", T::Byte, 0, borrar(3)),
    f("Zorv_PQX7_BorrarContadoresPulsos", T::Byte, 0, borrar(5)),
    f("Zorv_PQX7_BorrarCuentaHoras", T::Byte, 0, borrar(6)),
    f("Zorv_PQX7_DM1BorrarRegistros", T::Byte, 0, borrar(7)),

    // ---- Modules in slots: member n - 1 is slot n; the status register comes first
    familia("Zorv_PQX7_LeerModuloDM2_X", X, T::Byte, 4, entrada(1296, 2, F::Bytes, 0, 2)),
    familia("Zorv_PQX7_LeerConfigModuloDM3_X", X, T::Byte, 4, entrada(1304, 2, F::Bytes, 0, 2)),
    familia("Zorv_PQX7_LeerConfigModuloDM4_X", X, T::Byte, 6,
            entrada(2248, 1, F::Bytes, 0, 1), entrada(1312, 2, F::Bytes, 2, 2)),
    familia("Zorv_PQX7_EscribirConfigModuloDM4_X", X, T::Byte, 2, escribir(2248, 1, 1)),
    familia("Zorv_PQX7_LeerConfigModuloDM5_X", X, T::Byte, 36,
            entrada(2144, 16, F::Bytes, 0, 16), entrada(1288, 2, F::Bytes, 32, 2)),
    familia("Zorv_PQX7_EscribirConfigModuloDM5_X", X, T::Byte, 32, escribir(2144, 16, 16)),
    familia("Zorv_PQX7_LeerConfigModuloDM6_DI_X", X, T::Byte, 12, bits(kEntradasModulos, 0, 4, 2, 0),
            entrada(1320, 4, F::Bytes, 2, 8), retencion(2236, 1, F::Bytes, 10, 2)),
    familia("Zorv_PQX7_LeerConfigModuloDM6_DO_X", X, T::Byte, 38, bits(kSalidas, 2, 2, 2, 36),
            entrada(2270, 18, F::Bytes, 0, 18)),
    familia("Zorv_PQX7_EscribirConfigModuloDM6_X", X, T::Byte, 38,
            escribir(2236, 1, 2, 0), escribir(2270, 18, 18, 2, 1.0)),
    familia("Zorv_PQX7_LeerConfigModuloDM7_X", X, T::Byte, 24, bits(kEntradasModulos, 0, 4, 4, 0),
            entrada(1320, 8, F::Bytes, 4, 8), retencion(2236, 2, F::Bytes, 20, 2)),
    familia("Zorv_PQX7_EscribirConfigModuloDM7_X", X, T::Byte, 4, escribir(2236, 2, 2)),
    familia("Zorv_PQX7_EscribirConfigModuloDM8_X", X, T::Byte, 36, escribir(2270, 18, 18)),
    familia("Zorv_PQX7_LeerConfigModuloDM9_X", X, T::Byte, 2, bits(kEntradasModulos, 0, 4, 1, 0),
            retencion(2236, 1, F::ByteAlto, 1, 2)),
    familia("Zorv_PQX7_EscribirConfigModuloDM9_X", X, T::Byte, 2, escribir(2236, 1, 2)),
    familia("Zorv_PQX7_Cambia_Estado_DO1_X", X, T::Byte, 0, bobina(2, 2)),
    familia("Zorv_PQX7_Cambia_Estado_DO2_X", X, T::Byte, 0, bobina(3, 2)),

    // ---- Modules without slots
    f("Zorv_PQX7_LeerConfigModuloDM1", T::Byte, 10, entrada(496, 4, F::Bytes), entrada(2053, 1, F::Bytes, 8)),
    f("Zorv_PQX7_LecturaHistoricosDM1", T::Byte, 0, registro_dm1()),
    f("Zorv_PQX7_LeerConfigModuloDM10", T::Byte, 2, entrada(2355, 1, F::Bytes)),
    f("Zorv_PQX7_LeerConfigModuloDM11", T::Byte, 26, entrada(2342, 13, F::Bytes)),
    f("Zorv_PQX7_EscribirConfigModuloDM11", T::Byte, 20, escribir(2342, 10)),
    f("Zorv_PQX7_LeerConfigModuloDM12", T::Byte, 170, entrada(2355, 85, F::Bytes)),
    f("Zorv_PQX7_EscribirConfigModuloDM12_1", T::Byte, 68, escribir(2355, 34)),
    f("Zorv_PQX7_EscribirConfigModuloDM12_2", T::Byte, 96, escribir(2392, 48)),
    f("Zorv_PQX7_LeerConfigModuloDM13", T::Byte, 260, entrada(2440, 20, F::Bytes), entrada(2460, 110, F::Bytes, 40)),
    f("Zorv_PQX7_EscribirConfigModuloDM13_1", T::Byte, 144, escribir(2440, 72)),
    f("Zorv_PQX7_EscribirConfigModuloDM13_2", T::Byte, 116, escribir(2512, 58)),
};
// clang-format on

}  // namespace tabla_detalle

inline constexpr std::span<const Funcion> kTabla{tabla_detalle::kTabla};

// The entry, and the member of its family, that an exported name stands for;
// entrada -1 when the table has no such name.
struct Ref {
    int entrada = -1;
    int miembro = 0;
};
consteval Ref resolver(std::string_view nombre) {
    for (std::size_t i = 0; i < kTabla.size(); ++i) {
        const Funcion& fn = kTabla[i];
        if (fn.miembros.empty()) {
            if (fn.nombre == nombre) return {static_cast<int>(i), 0};
            continue;
        }
        if (!nombre.starts_with(fn.nombre)) continue;
        for (std::size_t m = 0; m < fn.miembros.size(); ++m)
            if (nombre.substr(fn.nombre.size()) == fn.miembros[m]) return {static_cast<int>(i), static_cast<int>(m)};
    }
    return {};
}

// First register (or coil) of a step for member m of a family.
constexpr int inicio(const Paso& p, int miembro) {
    return p.inicio + p.por_miembro * miembro;
}

// Bytes of the caller's array that a step writes (reads) or reads (writes):
// [primero, primero + cuantos) in elements. Used to prove at compile time that
// no entry reaches past its array.
struct Alcance {
    int primero, cuantos;
};
constexpr Alcance alcance(const Paso& p) {
    switch (p.forma) {
        case Forma::Bytes:
            return {p.destino, p.funcion == 20 ? 0 : 2 * p.registros};
        case Forma::Datos:
            return {p.destino, 2 * p.registros};
        case Forma::ByteAlto:
            return {p.destino, 1};
        case Forma::Estado:
        case Forma::Valor:
            return {0, 0};
        default:
            return {p.destino, p.valores};
    }
}
// Registers of the reply that a step's decoding reads.
constexpr int registros_leidos(const Paso& p) {
    switch (p.forma) {
        case Forma::Single:
        case Forma::Raw32:
        case Forma::Energia:
            return p.valores == 0 ? 0 : p.cada * (p.valores - 1) + 2;
        case Forma::S16:
        case Forma::S16Real:
        case Forma::S16Centesimas:
        case Forma::U16Real:
        case Forma::U16Centesimas:
            return p.valores;
        case Forma::Bits:
        case Forma::ByteAlto:
            return 1;
        default:
            return p.registros;
    }
}

constexpr bool tipo_de(Forma forma, Tipo tipo) {
    switch (forma) {
        case Forma::Single:
        case Forma::Raw32:
        case Forma::S16Real:
        case Forma::S16Centesimas:
        case Forma::U16Real:
        case Forma::U16Centesimas:
            return tipo == Tipo::Float;
        case Forma::Energia:
            return tipo == Tipo::Double;
        case Forma::S16:
            return tipo == Tipo::Short;
        case Forma::Estado:
        case Forma::Valor:
            return true;
        default:
            return tipo == Tipo::Byte;
    }
}

consteval bool tabla_coherente() {
    for (const Funcion& fn : kTabla) {
        if (fn.n_pasos > kMaxPasos) return false;
        for (std::size_t i = 0; i < fn.n_pasos; ++i) {
            const Paso& p = fn.pasos[i];
            if (!tipo_de(p.forma, fn.tipo)) return false;
            const Alcance a = alcance(p);
            if (a.primero < 0 || a.primero + a.cuantos > fn.elementos) return false;
            if (registros_leidos(p) > p.registros) return false;
            // One request carries at most 125 registers read, 123 written.
            if (p.registros > (p.funcion == 16 ? 123 : 125)) return false;
            const int miembros = fn.miembros.empty() ? 1 : static_cast<int>(fn.miembros.size());
            if (p.forma == Forma::Bits && p.bit + p.bit_por_miembro * (miembros - 1) + p.valores > 16) return false;
            if (inicio(p, miembros - 1) + p.registros > 65536) return false;
        }
    }
    return true;
}
static_assert(tabla_coherente(), "an entry of the PQX7 table reaches past its array or its reply");

}  // namespace pqx7
