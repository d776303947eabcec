// PQX7 register functions: one runner walks an entry of the register table
// (drivers/pqx7_tabla.h) transaction by transaction, decoding each reply into
// the caller's array as it comes, and stops at the first transaction that
// fails. The exported functions below only name their entry.
//
// 32-bit values travel high-order register first, each register high byte
// first: 230.0 is 43 66 00 00.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>

#include "comm/zorv_modbus.h"
#include "drivers/pqx7_tabla.h"
#include "rt/clock.h"
#include "zorv/pqx7.h"

namespace {

using pqx7::Forma;
using pqx7::Funcion;
using pqx7::Paso;
using pqx7::Ref;
using pqx7::Tipo;

// The link parameters that every transaction passes unchanged to the engine.
struct Enlace {
    int port;
    unsigned char address;
    const char* telephone;
    int tcpPort;
    const char* ip;
};

using Respuesta = std::array<unsigned char, 512>;
constexpr int kDatos = 3;          // reply data start after address, function and byte count
constexpr int kDatosRegistro = 5;  // function 20: after the byte count, sub-length and reference type
// Reply length handed to the engine for a function 5 step.
constexpr int kRespuestaEscritura = 8;
// Reply length handed to the engine for a function 14 step.
constexpr int kRespuestaComando = 10;
// The value that switches a coil on in a Modbus function 5 request. Off is sent as 0.
constexpr int kBobinaOn = 0xFF00;

// Maps the caller's element type to the table's Tipo. Anything other than float, double or short,
// unsigned char included, maps to Byte.
template <typename E>
constexpr Tipo tipo_de() {
    if constexpr (std::is_same_v<E, float>) return Tipo::Float;
    if constexpr (std::is_same_v<E, double>) return Tipo::Double;
    if constexpr (std::is_same_v<E, short>) return Tipo::Short;
    return Tipo::Byte;
}

// registro counts registers within d: register 1 is bytes 2 and 3.
std::uint16_t u16(std::span<const unsigned char> d, int registro) {
    return static_cast<std::uint16_t>(d[2 * registro] << 8 | d[2 * registro + 1]);
}

// High-order register first: 43 66 00 00 gives 0x43660000, the float 230.0.
std::uint32_t u32(std::span<const unsigned char> d, int registro) {
    return std::uint32_t{u16(d, registro)} << 16 | u16(d, registro + 1);
}

// One function 3 or 4 read. On success the span holds exactly the registers
// asked for: a reply of another function or with another byte count is a
// failure, so a short or stray answer never decodes as values.
bool leer(const Enlace& e, int funcion, int inicio, int registros, Respuesta& r,
          std::span<const unsigned char>& datos) {
    // The request is built here, but the engine is told it is 6 bytes long.
    std::array<unsigned char, 6 + 2> peticion{};
    Zorv_Comando_Lectura(e.address, static_cast<unsigned char>(funcion), inicio, registros, peticion.data());
    if (Zorv_Transmitir_Modbus(e.port, peticion.data(), 6, r.data(), 2 * registros, 1, e.telephone, e.tcpPort, e.ip) !=
        1)
        return false;
    // A ten-register read must come back with the same function code and 20 in byte 2.
    if (r[1] != funcion || r[2] != 2 * registros) return false;
    // The span points into r, so it is valid only while the caller's Respuesta lives.
    datos = std::span<const unsigned char>(r).subspan(kDatos, 2 * registros);
    return true;
}

// Decodes one read step's registers into the caller's array.
template <typename E>
void decodificar(const Funcion& fn, const Paso& p, int miembro, std::span<const unsigned char> d, std::span<E> out) {
    if constexpr (std::is_same_v<E, float>) {
        for (int i = 0; i < p.valores; ++i) {
            // Values fill the caller's array from element p.destino, p.valores of them.
            float& v = out[p.destino + i];
            switch (p.forma) {
                case Forma::Single:
                case Forma::Raw32:
                    // 32-bit values are taken every p.cada registers. With a stride of 2 they are
                    // contiguous; with 4, the two registers after each value are skipped.
                    v = std::bit_cast<float>(u32(d, p.cada * i));
                    break;
                case Forma::S16Real:
                    // The 16-bit forms read one register per value and ignore p.cada.
                    v = static_cast<float>(static_cast<std::int16_t>(u16(d, i)));
                    break;
                case Forma::S16Centesimas:
                    // FF 9C is -100, stored as -1.0.
                    v = static_cast<float>(static_cast<std::int16_t>(u16(d, i)) / 100.0);
                    break;
                case Forma::U16Real:
                    v = static_cast<float>(u16(d, i));
                    break;
                case Forma::U16Centesimas:
                    // 5A 0A is 23050, stored as 230.5.
                    v = static_cast<float>(u16(d, i) / 100.0);
                    break;
                // Other forms leave the element as it was.
                default:
                    break;
            }
        }
    } else if constexpr (std::is_same_v<E, double>) {
        for (int i = 0; i < p.valores; ++i) {
            const int elemento = p.destino + i;
            const std::uint32_t bits = u32(d, p.cada * i);
            // Bit n of fn.enteros picks the decoding of element n. A set bit reads a signed
            // counter, so FF FF FF FE gives -2.0. A clear bit reads a float and widens it.
            out[elemento] = (fn.enteros >> elemento & 1) ? static_cast<double>(static_cast<std::int32_t>(bits))
                                                         : static_cast<double>(std::bit_cast<float>(bits));
        }
    } else if constexpr (std::is_same_v<E, short>) {
        for (int i = 0; i < p.valores; ++i)
            out[p.destino + i] = static_cast<short>(u16(d, i));
    } else {
        switch (p.forma) {
            case Forma::Bytes:
                // Copies all 2 x p.registros bytes as they came, starting at element p.destino.
                std::copy(d.begin(), d.end(), out.begin() + p.destino);
                break;
            case Forma::Bits: {
                // Each member shifts to its own bits. With p.bit 4, p.bit_por_miembro 2 and member
                // 1, the values come from bits 6, 7 and so on.
                const int primero = p.bit + p.bit_por_miembro * miembro;
                for (int j = 0; j < p.valores; ++j)
                    out[p.destino + j] = static_cast<unsigned char>(u16(d, 0) >> (primero + j) & 1);
                break;
            }
            case Forma::ByteAlto:
                // Only the high byte of the first register is kept.
                out[p.destino] = d[0];
                break;
            default:
                break;
        }
    }
}

// Runs entry fn for member `miembro`. E is the caller's element type (const
// unsigned char for writers); argumento is the state of an output switch or
// the value of a clear command.
template <typename E>
int correr(const Funcion& fn, int miembro, const Enlace& e, E* datos, int argumento) {
    // Entries with no elements, the commands, accept a null array. Any other entry needs an array
    // of at least fn.elementos, the length the span takes from the table.
    if (datos == nullptr && fn.elementos > 0) return -1;
    const std::span<E> arreglo(datos, fn.elementos);
    // Steps run in table order and stop at the first failure. Transactions already done stay done,
    // and values already decoded stay in the array.
    for (int i = 0; i < fn.n_pasos; ++i) {
        const Paso& p = fn.pasos[i];
        const int inicio = pqx7::inicio(p, miembro);
        // A pause before the step, in the same unit as Delay(pausa()).
        if (p.pausa_antes > 0) Delay(p.pausa_antes);
        Respuesta r{};
        switch (p.funcion) {
            case 3:
            case 4: {
                std::span<const unsigned char> d;
                if (!leer(e, p.funcion, inicio, p.registros, r, d)) return -1;
                // A writer's array is const: its read steps still run and must succeed, but
                // nothing is stored.
                if constexpr (!std::is_const_v<E>) decodificar<E>(fn, p, miembro, d, arreglo);
                break;
            }
            case 16:
                if constexpr (std::is_same_v<E, const unsigned char>) {
                    // The register contents start at byte p.destino of the caller's data, two
                    // bytes per register in register order.
                    const auto contenido = arreglo.subspan(p.destino, 2 * p.registros);
                    if (Zorv_EscribirRegistrosModbus(e.port, e.address, contenido.data(), 0, p.registros, inicio,
                                                     e.telephone, e.tcpPort, e.ip) != 1)
                        return -1;
                    break;
                } else {
                    // A write step in an entry run through a reader fails without sending
                    // anything.
                    return -1;
                }
            case 5: {
                std::array<unsigned char, 6 + 2> peticion{};
                // Only the low byte of argumento counts: 1 switches the coil on, 0x100 switches it
                // off.
                Zorv_Comando_0x5(e.address, inicio, (argumento & 0xFF) != 0 ? kBobinaOn : 0, peticion.data());
                if (Zorv_Transmitir_Modbus(e.port, peticion.data(), 6, r.data(), kRespuestaEscritura, 1, e.telephone,
                                           e.tcpPort, e.ip) != 1)
                    return -1;
                break;
            }
            case 14: {
                std::array<unsigned char, 8 + 2> peticion{};
                // The step's own p.inicio is sent as a byte, not the start computed for the
                // member.
                Zorv_Comando_0x0E(e.address, argumento, static_cast<unsigned char>(p.inicio), peticion.data());
                if (Zorv_Transmitir_Modbus(e.port, peticion.data(), 8, r.data(), kRespuestaComando, 1, e.telephone,
                                           e.tcpPort, e.ip) != 1)
                    return -1;
                break;
            }
            default:
                // A function code the runner does not know fails the entry at that step.
                return -1;
        }
    }
    return 1;
}

// R is resolved at compile time from the exported function's name.
template <Ref R, typename E>
int ejecutar(const Enlace& e, E* datos, int argumento = 0) {
    // An exported name with no table entry stops the build.
    static_assert(R.entrada >= 0, "no entry of the PQX7 table has this name");
    constexpr const Funcion& fn = pqx7::kTabla[R.entrada];
    // An array type that does not match the entry's Tipo stops the build, except for entries with
    // no elements.
    static_assert(fn.tipo == tipo_de<std::remove_const_t<E>>() || fn.elementos == 0,
                  "the exported function's array type is not its entry's");
    return correr(fn, R.miembro, e, datos, argumento);
}

}  // namespace

extern "C" {

// Readers (port, address, array, telephone, TCP port, IP).
#define PQX7_LECTOR(NOMBRE, E)                                                                                  \
    int NOMBRE(int port, unsigned char address, E* datos, const char* telephone, int tcpPort, const char* ip) { \
        return ejecutar<pqx7::resolver(#NOMBRE)>({port, address, telephone, tcpPort, ip}, datos);               \
    }
// Writers (port, address, register contents, telephone, TCP port, IP); E only
// keeps the shape that PQX7_X passes.
#define PQX7_ESCRITOR(NOMBRE, E) PQX7_LECTOR(NOMBRE, const unsigned char)
// Output switches (state) and clear commands (value); E as for writers.
#define PQX7_ORDEN(NOMBRE, E)                                                                                        \
    int NOMBRE(int port, unsigned char address, int argumento, const char* telephone, int tcpPort, const char* ip) { \
        return ejecutar<pqx7::resolver(#NOMBRE)>({port, address, telephone, tcpPort, ip},                            \
                                                 static_cast<unsigned char*>(nullptr), argumento);                   \
    }
// The four members of a slot family.
#define PQX7_X(M, NOMBRE, E) M(NOMBRE##_X1, E) M(NOMBRE##_X2, E) M(NOMBRE##_X3, E) M(NOMBRE##_X4, E)

// ---- Measurements
PQX7_LECTOR(Zorv_PQX7_LeerDatosInstantaneos, float)
PQX7_LECTOR(Zorv_PQX7_Leer_V1, float)
PQX7_LECTOR(Zorv_PQX7_Leer_V2, float)
PQX7_LECTOR(Zorv_PQX7_Leer_V3, float)
PQX7_LECTOR(Zorv_PQX7_Leer_V12, float)
PQX7_LECTOR(Zorv_PQX7_Leer_V23, float)
PQX7_LECTOR(Zorv_PQX7_Leer_V31, float)
PQX7_LECTOR(Zorv_PQX7_Leer_IL1, float)
PQX7_LECTOR(Zorv_PQX7_Leer_IL2, float)
PQX7_LECTOR(Zorv_PQX7_Leer_IL3, float)
PQX7_LECTOR(Zorv_PQX7_Leer_IFN, float)
PQX7_LECTOR(Zorv_PQX7_Leer_P1, float)
PQX7_LECTOR(Zorv_PQX7_Leer_P2, float)
PQX7_LECTOR(Zorv_PQX7_Leer_P3, float)
PQX7_LECTOR(Zorv_PQX7_Leer_P123, float)
PQX7_LECTOR(Zorv_PQX7_Leer_Q1, float)
PQX7_LECTOR(Zorv_PQX7_Leer_Q2, float)
PQX7_LECTOR(Zorv_PQX7_Leer_Q3, float)
PQX7_LECTOR(Zorv_PQX7_Leer_Q123, float)
PQX7_LECTOR(Zorv_PQX7_Leer_S1, float)
PQX7_LECTOR(Zorv_PQX7_Leer_S2, float)
PQX7_LECTOR(Zorv_PQX7_Leer_S3, float)
PQX7_LECTOR(Zorv_PQX7_Leer_S123, float)
PQX7_LECTOR(Zorv_PQX7_Leer_PF1, float)
PQX7_LECTOR(Zorv_PQX7_Leer_PF2, float)
PQX7_LECTOR(Zorv_PQX7_Leer_PF3, float)
PQX7_LECTOR(Zorv_PQX7_Leer_PF, float)
PQX7_LECTOR(Zorv_PQX7_Leer_FR, float)
PQX7_LECTOR(Zorv_PQX7_Leer_VFMEDIA, float)
PQX7_LECTOR(Zorv_PQX7_Leer_VLMEDIA, float)
PQX7_LECTOR(Zorv_PQX7_Leer_IMEDIA, float)
PQX7_LECTOR(Zorv_PQX7_Leer_THDV1, float)
PQX7_LECTOR(Zorv_PQX7_Leer_THDV2, float)
PQX7_LECTOR(Zorv_PQX7_Leer_THDV3, float)
PQX7_LECTOR(Zorv_PQX7_Leer_THDIL1, float)
PQX7_LECTOR(Zorv_PQX7_Leer_THDIL2, float)
PQX7_LECTOR(Zorv_PQX7_Leer_THDIL3, float)
PQX7_LECTOR(Zorv_PQX7_LeerHarmonicosTHD, float)
PQX7_LECTOR(Zorv_PQX7_Leer_Virtual, float)
PQX7_LECTOR(Zorv_PQX7_LeerEnergias_Tiempos, double)
PQX7_LECTOR(Zorv_PQX7_LeerContadoresTarifas, float)
PQX7_LECTOR(Zorv_PQX7_LeerCostesTarifas, float)
PQX7_LECTOR(Zorv_PQX7_LeerEmisionesCO2Tarifas, float)
PQX7_LECTOR(Zorv_PQX7_LeerConfigCostesTarifas, float)
PQX7_LECTOR(Zorv_PQX7_LeerConfigEmisionesCO2Tarifas, float)
PQX7_LECTOR(Zorv_PQX7_LeerCalidad, float)
PQX7_LECTOR(Zorv_PQX7_LeerMaxMin, float)
PQX7_LECTOR(Zorv_PQX7_LeerMaximaDemanda, float)
PQX7_LECTOR(Zorv_PQX7_LeerConfigMaximaDemanda, short)
PQX7_LECTOR(Zorv_PQX7_LeerFFT, float)
PQX7_LECTOR(Zorv_PQX7_LeerModulosConectados, short)
PQX7_LECTOR(Zorv_PQX7_LeerVersionesFirmware, unsigned char)

// ---- Configuration and commands
PQX7_LECTOR(Zorv_PQX7_LeerConfiguracionBasica, unsigned char)
PQX7_LECTOR(Zorv_PQX7_LeerPasswordUsuario, unsigned char)
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfigPLCBR, )
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfigIdBaudPar, )
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfigWiring, )
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfigEscalas, )
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfigVarAux, )
PQX7_ESCRITOR(Zorv_PQX7_EscribirFechaHora, )
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfiguracionBasica, )
PQX7_LECTOR(Zorv_PQX7_LeerConfigRelesPQX7, unsigned char)
PQX7_ESCRITOR(Zorv_PQX7_EscribirModoDO1, )
PQX7_ESCRITOR(Zorv_PQX7_EscribirModoDO2, )
PQX7_ORDEN(Zorv_PQX7_Cambia_Estado_DO1, )
PQX7_ORDEN(Zorv_PQX7_Cambia_Estado_DO2, )
PQX7_ORDEN(Zorv_PQX7_BorrarContadoresEnergia, )
PQX7_ORDEN(Zorv_PQX7_BorrarMaxDemanda, )
PQX7_ORDEN(Zorv_PQX7_BorrarMaxMin, )
PQX7_ORDEN(Zorv_PQX7_BorrarContadoresPulsos, )
PQX7_ORDEN(Zorv_PQX7_BorrarCuentaHoras, )
PQX7_ORDEN(Zorv_PQX7_DM1BorrarRegistros, )

// ---- Modules in slots X1 to X4
PQX7_X(PQX7_LECTOR, Zorv_PQX7_LeerModuloDM2, unsigned char)
PQX7_X(PQX7_LECTOR, Zorv_PQX7_LeerConfigModuloDM3, unsigned char)
PQX7_X(PQX7_LECTOR, Zorv_PQX7_LeerConfigModuloDM4, unsigned char)
PQX7_X(PQX7_ESCRITOR, Zorv_PQX7_EscribirConfigModuloDM4, )
PQX7_X(PQX7_LECTOR, Zorv_PQX7_LeerConfigModuloDM5, unsigned char)
PQX7_X(PQX7_ESCRITOR, Zorv_PQX7_EscribirConfigModuloDM5, )
PQX7_X(PQX7_LECTOR, Zorv_PQX7_LeerConfigModuloDM6_DI, unsigned char)
PQX7_X(PQX7_LECTOR, Zorv_PQX7_LeerConfigModuloDM6_DO, unsigned char)
PQX7_X(PQX7_ESCRITOR, Zorv_PQX7_EscribirConfigModuloDM6, )
PQX7_X(PQX7_LECTOR, Zorv_PQX7_LeerConfigModuloDM7, unsigned char)
PQX7_X(PQX7_ESCRITOR, Zorv_PQX7_EscribirConfigModuloDM7, )
PQX7_X(PQX7_ESCRITOR, Zorv_PQX7_EscribirConfigModuloDM8, )
PQX7_X(PQX7_LECTOR, Zorv_PQX7_LeerConfigModuloDM9, unsigned char)
PQX7_X(PQX7_ESCRITOR, Zorv_PQX7_EscribirConfigModuloDM9, )
PQX7_X(PQX7_ORDEN, Zorv_PQX7_Cambia_Estado_DO1, )
PQX7_X(PQX7_ORDEN, Zorv_PQX7_Cambia_Estado_DO2, )

// ---- Modules without slots
PQX7_LECTOR(Zorv_PQX7_LeerConfigModuloDM1, unsigned char)
PQX7_LECTOR(Zorv_PQX7_LeerConfigModuloDM10, unsigned char)
PQX7_LECTOR(Zorv_PQX7_LeerConfigModuloDM11, unsigned char)
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfigModuloDM11, )
PQX7_LECTOR(Zorv_PQX7_LeerConfigModuloDM12, unsigned char)
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfigModuloDM12_1, )
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfigModuloDM12_2, )
PQX7_LECTOR(Zorv_PQX7_LeerConfigModuloDM13, unsigned char)
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfigModuloDM13_1, )
PQX7_ESCRITOR(Zorv_PQX7_EscribirConfigModuloDM13_2, )

// A record of the DM1 through function 20: 2 x recordLength bytes from reply
// byte 5. The engine's own code on failure; a length whose record would not
// fit one reply is refused before anything is sent.
int Zorv_PQX7_LecturaHistoricosDM1(int port, unsigned char address, unsigned char* buffer, int fileNumber,
                                   int recordNumber, int recordLength, const char* telephone, int tcpPort,
                                   const char* ip) {
    // The name must still be in the table, although this function builds its own request rather
    // than running the entry.
    static_assert(pqx7::resolver("Zorv_PQX7_LecturaHistoricosDM1").entrada >= 0);
    // A missing buffer or an out-of-range length returns -1 with no traffic.
    if (recordLength < 1 || recordLength > ZORV_PQX7_REGISTRO_DM1_MAX || buffer == nullptr) return -1;
    const int bytes = 2 * recordLength;
    std::array<unsigned char, 10 + 2> peticion{};
    Respuesta r{};
    Zorv_Comando_0x14(address, fileNumber, recordNumber, recordLength, peticion.data());
    // The engine's own code is returned as is, unlike the -1 of the checks before and after.
    const int resultado = Zorv_Transmitir_Modbus(port, peticion.data(), 10, r.data(), bytes, 1, telephone, tcpPort, ip);
    if (resultado != 1) return resultado;
    // Byte count: the sub-response's length byte, its reference type and the data.
    if (r[1] != 20 || r[2] != bytes + 2) return -1;
    // With a recordLength of 4, byte 2 must be 10 and bytes 5 to 12 are copied. The buffer needs 2
    // x recordLength bytes.
    std::copy_n(r.begin() + kDatosRegistro, bytes, buffer);
    return 1;
}

}  // extern "C"
