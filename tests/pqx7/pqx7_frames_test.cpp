// The PQX7 driver's requests byte for byte and its decoding, with a scripted
// instrument on a pty (virtual clock, see tests/support/icon_trigger.h): the
// register map's worked cases, one walk over every exported function against
// the map's transactions and where each reply must land in the caller's
// array, and replies that must not decode.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rt/clock.h"
#include "support/bytes.h"
#include "support/serial_peer.h"
#include "zorv/pqx7.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;
using kv9tm_test::with_crc;

// Port number that every driver call here passes and that the fixture hands to SerialPeerTest, so
// the scripted instrument answers on the same port the driver opens.
constexpr int kCom = 7;
// Slave address: the first byte of every request and reply built below, and the id argument of
// every driver call.
constexpr unsigned char kId = 1;

// How a read's reply data land in the caller's array, as the register map
// says: singles (high word first) every `cada` registers, doubles of the
// energies, s16 into shorts, s16 / u16 into singles (whole or hundredths),
// raw bytes at a byte offset, status bits into bytes, a register's high byte.
enum class Dec { None, Single, Energia, S16, S16Single, S16Cent, U16Single, U16Cent, Raw, Bit, HighByte };

// One transaction as the register map gives it, and for a read where its
// reply goes: from element (byte for Raw, Bit, HighByte) `at`, `n` values.
struct Tx {
    // Function code: 3 and 4 are register reads, 16 a multiple-register write, 5 a coil write, 14
    // a command and 20 a file-record read. peticion and respuesta build one frame shape for each.
    int fc;
    int start;      // register, coil, command byte (14), file (20)
    int count;      // registers; record number (20)
    int extra = 0;  // 16: first data byte; 20: record length
    Dec dec = Dec::None;
    int at = 0;
    int n = 0;     // values (Bit: bits)
    int cada = 2;  // Single: registers from one value to the next
    int bit = 0;   // Bit: the first bit
};
// A value of Single or Energia spans two registers, so n is half the register count: rd(4, 6, 60,
// Dec::Single) gives 30 singles. Every other decoding counts one value per register. Raw ignores
// n, since esperado copies every data byte of the reply.
Tx rd(int fc, int start, int count, Dec dec, int at = 0) {
    const bool de32 = dec == Dec::Single || dec == Dec::Energia;
    return {fc, start, count, 0, dec, at, de32 ? count / 2 : count};
}
// n singles every `cada` registers.
Tx cada(int start, int count, int n, int cada, int at) {
    return {4, start, count, 0, Dec::Single, at, n, cada};
}
// n bits of input register reg from `bit`, into bytes from `at`.
Tx bits(int reg, int bit, int n, int at) {
    return {4, reg, 1, 0, Dec::Bit, at, n, 2, bit};
}
// `from` becomes extra, the first byte of datos_escritor that the write carries. wr(2270 + 18 * m,
// 18, 2) sends the caller's bytes 2 to 37.
Tx wr(int start, int count, int from = 0) {
    return {16, start, count, from};
}
// peticion always sends FF00 for a coil, the value the walk's state argument of 1 must produce.
Tx coil(int c) {
    return {5, c, 0};
}
// The command byte goes in start; peticion adds kValor and the fixed bytes around it.
Tx cmd(int command) {
    return {14, command, 0};
}

// Values the walk passes: writers get bytes 0, 1, 2 ...; switches state 1;
// clear commands this value; DM1 records file 3, record 0102H, 4 registers.
constexpr int kValor = 0x1234;
// Byte i holds i, so the data bytes of a write request show which offsets of the caller's array it
// copied.
Bytes datos_escritor(std::size_t n) {
    Bytes d(n);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(i);
    return d;
}

// The request a transaction must send (without CRC), and an answer to it.
Bytes peticion(const Tx& t) {
    const auto hi = [](int v) { return static_cast<std::uint8_t>(v >> 8 & 0xFF); };
    const auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    switch (t.fc) {
        case 3:
        case 4:
            // rd(4, 6, 60, Dec::Single) gives 01 04 00 06 00 3C.
            return {kId, static_cast<std::uint8_t>(t.fc), hi(t.start), lo(t.start), 0, lo(t.count)};
        case 16: {
            // wr(2058, 1) gives 01 10 08 0A 00 01 02 00 01: register 080AH, one register, two
            // bytes, then data bytes 0 and 1.
            Bytes b{kId, 16, hi(t.start), lo(t.start), 0, lo(t.count), lo(2 * t.count)};
            const Bytes d = datos_escritor(256);
            b.insert(b.end(), d.begin() + t.extra, d.begin() + t.extra + 2 * t.count);
            return b;
        }
        case 5:
            // FF00 is the on value of a coil write; the walk passes state 1 to every switch.
            return {kId, 5, hi(t.start), lo(t.start), 0xFF, 0x00};
        case 14:
            // Fixed bytes AA CC, then kValor as 12 34, the command, and FF.
            return {kId, 14, 0xAA, 0xCC, hi(kValor), lo(kValor), static_cast<std::uint8_t>(t.start), 0xFF};
        default:  // 20
            // A read-file-record request: byte count 7, reference type 6, then file, record and
            // record length, each high byte first.
            return {kId, 20, 7, 6, hi(t.start), lo(t.start), hi(t.count), lo(t.count), hi(t.extra), lo(t.extra)};
    }
}
// Byte i of the data that answer read t: every register's bytes differ from
// its neighbours', from those of other reads, and half of them have the top
// bit set, so that a value read with the wrong sign, the wrong word order or
// at the wrong place shows.
std::uint8_t dato(const Tx& t, int i) {
    return static_cast<std::uint8_t>(0x8D + 0x3B * i + 0x17 * t.start + (t.start >> 8));
}
// Reads return address, function, byte count and data. Writes echo the request's first six bytes.
// Coils and commands echo the whole request. Function 20 returns the response length 2 * extra +
// 2, the sub-response length 2 * extra + 1, reference type 6, then 2 * extra bytes from 60H. For
// the walk's DM1 record with extra 4 that is 01 14 0A 09 06 60 ... 67.
Bytes respuesta(const Tx& t) {
    switch (t.fc) {
        case 3:
        case 4: {
            Bytes b{kId, static_cast<std::uint8_t>(t.fc), static_cast<std::uint8_t>(2 * t.count)};
            for (int i = 0; i < 2 * t.count; ++i)
                b.push_back(dato(t, i));
            return with_crc(b);
        }
        case 16: {
            const Bytes p = peticion(t);
            return with_crc(Bytes(p.begin(), p.begin() + 6));
        }
        case 5:
        case 14:
            return with_crc(peticion(t));
        default: {
            Bytes b{kId, 20, static_cast<std::uint8_t>(2 * t.extra + 2), static_cast<std::uint8_t>(2 * t.extra + 1), 6};
            for (int i = 0; i < 2 * t.extra; ++i)
                b.push_back(static_cast<std::uint8_t>(0x60 + i));
            return with_crc(b);
        }
    }
}

// The caller's array as the map says the replies leave it: `bytes` bytes that
// start as `fondo`, each read's data placed as its Dec says.
Bytes esperado(const std::vector<Tx>& txs, std::size_t bytes, std::uint8_t fondo) {
    // Bytes no read reaches keep `fondo`, so comparing whole arrays also checks the gaps between
    // blocks and the guard after the array.
    Bytes out(bytes, fondo);
    const auto put = [&](std::size_t byte, const auto value) {
        // A table entry that reaches past the array is reported rather than written, so an error
        // in the map cannot overrun out.
        if (byte + sizeof value > out.size()) {
            ADD_FAILURE() << "the map's value at byte " << byte << " lies past the array";
            return;
        }
        std::memcpy(out.data() + byte, &value, sizeof value);
    };
    for (const Tx& t : txs) {
        // Writes, coils and commands leave the caller's array as it was.
        if (t.fc != 3 && t.fc != 4 && t.fc != 20) continue;
        const Bytes reply = respuesta(t);
        // Data starts after address, function and byte count for reads, and after the two lengths
        // and the reference type for function 20; the last two bytes are the CRC.
        const std::size_t first = t.fc == 20 ? 5 : 3;
        const Bytes d(reply.begin() + static_cast<long>(first), reply.end() - 2);
        // Registers are big-endian, and a 32-bit value takes its high word from the first
        // register.
        const auto u16 = [&](int reg) { return static_cast<std::uint16_t>(d[2 * reg] << 8 | d[2 * reg + 1]); };
        const auto u32 = [&](int reg) { return static_cast<std::uint32_t>(u16(reg)) << 16 | u16(reg + 1); };
        for (int k = 0; k < t.n; ++k) {
            const int e = t.at + k;
            switch (t.dec) {
                case Dec::Single:
                    // Element e lies at byte 4e and reads register cada * k. For cada(66, 8, 4, 2,
                    // 4), registers 0, 2, 4 and 6 go to elements 4 to 7, bytes 16 to 31.
                    put(4 * e, std::bit_cast<float>(u32(t.cada * k)));
                    break;
                case Dec::Energia: {
                    // Elements 9, 10, 20 and 21 count (signed), the others are singles.
                    const bool entero = e == 9 || e == 10 || e == 20 || e == 21;
                    // Going through int32_t makes FFFFFFFEH give -2.0, not 4294967294.0.
                    put(8 * e, entero ? static_cast<double>(static_cast<std::int32_t>(u32(2 * k)))
                                      : static_cast<double>(std::bit_cast<float>(u32(2 * k))));
                    break;
                }
                case Dec::S16:
                    // Two bytes per element, kept signed: FFF6H stays -10.
                    put(2 * e, static_cast<std::int16_t>(u16(k)));
                    break;
                case Dec::S16Single:
                    put(4 * e, static_cast<float>(static_cast<std::int16_t>(u16(k))));
                    break;
                case Dec::S16Cent:
                    // FFF6H gives -10 / 100.0, narrowed to -0.1f. The division is in double, then
                    // cast to float, and the driver's result must match these bytes exactly.
                    put(4 * e, static_cast<float>(static_cast<std::int16_t>(u16(k)) / 100.0));
                    break;
                case Dec::U16Single:
                    put(4 * e, static_cast<float>(u16(k)));
                    break;
                case Dec::U16Cent:
                    // Unsigned: FFFFH gives 655.35, not -0.01.
                    put(4 * e, static_cast<float>(u16(k) / 100.0));
                    break;
                case Dec::Bit:
                    // One byte, 0 or 1, per bit, from bit + k of the single register. With 0A5CH,
                    // bits 8 to 11 give 0, 1, 0, 1.
                    put(e, static_cast<std::uint8_t>(u16(0) >> (t.bit + k) & 1));
                    break;
                default:
                    break;
            }
        }
        // Raw copies the data bytes in wire order from byte `at`, ignoring n.
        if (t.dec == Dec::Raw)
            for (std::size_t i = 0; i < d.size(); ++i)
                put(t.at + i, d[i]);
        // The first data byte is the register's high byte.
        if (t.dec == Dec::HighByte) put(t.at, d[0]);
        // A read with no decoding would check nothing, so the table must give one.
        if (t.dec == Dec::None) ADD_FAILURE() << "a read without its decoding";
    }
    return out;
}

// One exported function, how the walk calls it, and what it must send.
struct Caso {
    std::string nombre;
    // Calls the exported function on the walk's array and returns its result; the walk expects 1.
    std::function<int(std::vector<unsigned char>& out)> llamar;
    std::size_t bytes;  // size of the caller's array in bytes
    // Transactions in the order they must go out. An empty list means the function must not touch
    // the link.
    std::vector<Tx> txs;
};

// The array size is elementos * sizeof(E), so the guard after it starts exactly where the
// function's output must end.
template <typename E>
Caso lector(const char* nombre, int (*fn)(int, unsigned char, E*, const char*, int, const char*), int elementos,
            std::vector<Tx> txs) {
    return {
        nombre,
        [fn](std::vector<unsigned char>& out) { return fn(kCom, kId, reinterpret_cast<E*>(out.data()), "", 0, ""); },
        static_cast<std::size_t>(elementos) * sizeof(E), std::move(txs)};
}
// Each call builds datos_escritor of the map's size, so a write reaching past it or from the wrong
// offset shows in the request bytes. The array size is 0, so the whole walk array is guard and
// must stay unchanged.
Caso escritor(const char* nombre, int (*fn)(int, unsigned char, const unsigned char*, const char*, int, const char*),
              int bytes, std::vector<Tx> txs) {
    return {nombre,
            [fn, bytes](std::vector<unsigned char>&) {
                const Bytes d = datos_escritor(static_cast<std::size_t>(bytes));
                return fn(kCom, kId, d.data(), "", 0, "");
            },
            0, std::move(txs)};
}
// argumento is 1 for the switches and kValor for the clear commands, matching what peticion puts
// in their frames.
Caso orden(const char* nombre, int (*fn)(int, unsigned char, int, const char*, int, const char*), int argumento,
           std::vector<Tx> txs) {
    return {nombre, [fn, argumento](std::vector<unsigned char>&) { return fn(kCom, kId, argumento, "", 0, ""); }, 0,
            std::move(txs)};
}

// #F makes each case's name the exported name, which the coverage test compares with the header.
#define LECTOR(F, N, ...) lector(#F, F, N, {__VA_ARGS__})
// An empty list after the size, as for EscribirConfiguracionBasica, gives a case that must send
// nothing.
#define ESCRITOR(F, N, ...) escritor(#F, F, N, {__VA_ARGS__})
#define SALIDA(F, ...) orden(#F, F, 1, {__VA_ARGS__})
#define BORRAR(F, ...) orden(#F, F, kValor, {__VA_ARGS__})
// A slot family as an array of its four members, named as exported.
#define X4(F)                                                                                                    \
    std::array {                                                                                                 \
        std::make_pair(#F "_X1", &F##_X1), std::make_pair(#F "_X2", &F##_X2), std::make_pair(#F "_X3", &F##_X3), \
            std::make_pair(#F "_X4", &F##_X4)                                                                    \
    }

// Builds one case for each of the 147 exported functions. The static table holds 46, the DM1
// record 1, the single and THD readers 36, and each of the four slots 16.
std::vector<Caso> casos() {
    // LeerFFT's six blocks of 62 registers land 70 elements apart, so elements 62 to 69 of each
    // block and everything after element 411 stay at the background value.
    std::vector<Caso> c = {
        LECTOR(Zorv_PQX7_LeerDatosInstantaneos, 30, rd(4, 6, 60, Dec::Single)),
        LECTOR(Zorv_PQX7_LeerHarmonicosTHD, 18, rd(4, 528, 18, Dec::U16Single)),
        LECTOR(Zorv_PQX7_Leer_Virtual, 8, cada(26, 32, 4, 8, 0), cada(66, 8, 4, 2, 4)),
        LECTOR(Zorv_PQX7_LeerEnergias_Tiempos, 22, rd(3, 66, 44, Dec::Energia)),
        LECTOR(Zorv_PQX7_LeerContadoresTarifas, 34, rd(3, 110, 68, Dec::Single)),
        LECTOR(Zorv_PQX7_LeerCostesTarifas, 34, rd(3, 336, 68, Dec::Single)),
        LECTOR(Zorv_PQX7_LeerEmisionesCO2Tarifas, 34, rd(3, 404, 68, Dec::Single)),
        LECTOR(Zorv_PQX7_LeerConfigCostesTarifas, 32, rd(3, 2080, 32, Dec::U16Cent)),
        LECTOR(Zorv_PQX7_LeerConfigEmisionesCO2Tarifas, 32, rd(3, 2112, 32, Dec::U16Cent)),
        LECTOR(Zorv_PQX7_LeerCalidad, 15, rd(3, 512, 15, Dec::S16Single)),
        LECTOR(Zorv_PQX7_LeerMaxMin, 54, rd(3, 178, 108, Dec::Single)),
        LECTOR(Zorv_PQX7_LeerMaximaDemanda, 22, rd(3, 286, 44, Dec::Single)),
        LECTOR(Zorv_PQX7_LeerConfigMaximaDemanda, 4, rd(3, 2224, 4, Dec::S16)),
        LECTOR(Zorv_PQX7_LeerFFT, 412, rd(3, 546, 62, Dec::U16Single, 0), rd(3, 608, 62, Dec::U16Single, 70),
               rd(3, 670, 62, Dec::U16Single, 140), rd(3, 732, 62, Dec::U16Single, 210),
               rd(3, 794, 62, Dec::U16Single, 280), rd(3, 856, 62, Dec::U16Single, 350)),
        LECTOR(Zorv_PQX7_LeerModulosConectados, 2, rd(4, 2048, 2, Dec::S16)),
        LECTOR(Zorv_PQX7_LeerVersionesFirmware, 80, rd(4, 1888, 40, Dec::Raw)),
        LECTOR(Zorv_PQX7_LeerConfiguracionBasica, 44, rd(4, 2050, 22, Dec::Raw)),
        LECTOR(Zorv_PQX7_LeerPasswordUsuario, 2, rd(4, 2050, 1, Dec::Raw)),
        ESCRITOR(Zorv_PQX7_EscribirConfigPLCBR, 6, wr(2051, 3)),
        ESCRITOR(Zorv_PQX7_EscribirConfigIdBaudPar, 4, wr(2054, 2)),
        ESCRITOR(Zorv_PQX7_EscribirConfigWiring, 2, wr(2058, 1)),
        ESCRITOR(Zorv_PQX7_EscribirConfigEscalas, 12, wr(2060, 6)),
        ESCRITOR(Zorv_PQX7_EscribirConfigVarAux, 12, wr(2066, 6)),
        ESCRITOR(Zorv_PQX7_EscribirFechaHora, 6, wr(496, 3)),
        ESCRITOR(Zorv_PQX7_EscribirConfiguracionBasica, 44, ),
        LECTOR(Zorv_PQX7_LeerConfigRelesPQX7, 38, rd(4, 2252, 18, Dec::Raw, 0), rd(4, 1287, 1, Dec::Raw, 36)),
        ESCRITOR(Zorv_PQX7_EscribirModoDO1, 2, wr(2252, 1)),
        ESCRITOR(Zorv_PQX7_EscribirModoDO2, 2, wr(2261, 1)),
        SALIDA(Zorv_PQX7_Cambia_Estado_DO1, coil(0)),
        SALIDA(Zorv_PQX7_Cambia_Estado_DO2, coil(1)),
        BORRAR(Zorv_PQX7_BorrarContadoresEnergia, cmd(1)),
        BORRAR(Zorv_PQX7_BorrarMaxDemanda, cmd(2)),
        BORRAR(Zorv_PQX7_BorrarMaxMin, cmd(3)),
        BORRAR(Zorv_PQX7_BorrarContadoresPulsos, cmd(5)),
        BORRAR(Zorv_PQX7_BorrarCuentaHoras, cmd(6)),
        BORRAR(Zorv_PQX7_DM1BorrarRegistros, cmd(7)),
        LECTOR(Zorv_PQX7_LeerConfigModuloDM1, 10, rd(4, 496, 4, Dec::Raw, 0), rd(4, 2053, 1, Dec::Raw, 8)),
        LECTOR(Zorv_PQX7_LeerConfigModuloDM10, 2, rd(4, 2355, 1, Dec::Raw)),
        LECTOR(Zorv_PQX7_LeerConfigModuloDM11, 26, rd(4, 2342, 13, Dec::Raw)),
        ESCRITOR(Zorv_PQX7_EscribirConfigModuloDM11, 20, wr(2342, 10)),
        LECTOR(Zorv_PQX7_LeerConfigModuloDM12, 170, rd(4, 2355, 85, Dec::Raw)),
        ESCRITOR(Zorv_PQX7_EscribirConfigModuloDM12_1, 68, wr(2355, 34)),
        ESCRITOR(Zorv_PQX7_EscribirConfigModuloDM12_2, 96, wr(2392, 48)),
        LECTOR(Zorv_PQX7_LeerConfigModuloDM13, 260, rd(4, 2440, 20, Dec::Raw, 0), rd(4, 2460, 110, Dec::Raw, 40)),
        ESCRITOR(Zorv_PQX7_EscribirConfigModuloDM13_1, 144, wr(2440, 72)),
        ESCRITOR(Zorv_PQX7_EscribirConfigModuloDM13_2, 116, wr(2512, 58)),
    };
    // Built by hand because its request carries file, record and length: file 3, record 0102H, 4
    // registers, whose reply gives 8 raw bytes.
    c.push_back({"Zorv_PQX7_LecturaHistoricosDM1",
                 [](std::vector<unsigned char>& out) {
                     return Zorv_PQX7_LecturaHistoricosDM1(kCom, kId, out.data(), 3, 0x0102, 4, "", 0, "");
                 },
                 8,
                 {{20, 3, 0x0102, 4, Dec::Raw, 0, 8}}});

    // The thirty single readers: input 6 + 2k; the six THD readers: 528 + j.
    const std::pair<const char*, int (*)(int, unsigned char, float*, const char*, int, const char*)> singles[] = {
        {"Zorv_PQX7_Leer_V1", Zorv_PQX7_Leer_V1},           {"Zorv_PQX7_Leer_V2", Zorv_PQX7_Leer_V2},
        {"Zorv_PQX7_Leer_V3", Zorv_PQX7_Leer_V3},           {"Zorv_PQX7_Leer_V12", Zorv_PQX7_Leer_V12},
        {"Zorv_PQX7_Leer_V23", Zorv_PQX7_Leer_V23},         {"Zorv_PQX7_Leer_V31", Zorv_PQX7_Leer_V31},
        {"Zorv_PQX7_Leer_IL1", Zorv_PQX7_Leer_IL1},         {"Zorv_PQX7_Leer_IL2", Zorv_PQX7_Leer_IL2},
        {"Zorv_PQX7_Leer_IL3", Zorv_PQX7_Leer_IL3},         {"Zorv_PQX7_Leer_IFN", Zorv_PQX7_Leer_IFN},
        {"Zorv_PQX7_Leer_P1", Zorv_PQX7_Leer_P1},           {"Zorv_PQX7_Leer_P2", Zorv_PQX7_Leer_P2},
        {"Zorv_PQX7_Leer_P3", Zorv_PQX7_Leer_P3},           {"Zorv_PQX7_Leer_P123", Zorv_PQX7_Leer_P123},
        {"Zorv_PQX7_Leer_Q1", Zorv_PQX7_Leer_Q1},           {"Zorv_PQX7_Leer_Q2", Zorv_PQX7_Leer_Q2},
        {"Zorv_PQX7_Leer_Q3", Zorv_PQX7_Leer_Q3},           {"Zorv_PQX7_Leer_Q123", Zorv_PQX7_Leer_Q123},
        {"Zorv_PQX7_Leer_S1", Zorv_PQX7_Leer_S1},           {"Zorv_PQX7_Leer_S2", Zorv_PQX7_Leer_S2},
        {"Zorv_PQX7_Leer_S3", Zorv_PQX7_Leer_S3},           {"Zorv_PQX7_Leer_S123", Zorv_PQX7_Leer_S123},
        {"Zorv_PQX7_Leer_PF1", Zorv_PQX7_Leer_PF1},         {"Zorv_PQX7_Leer_PF2", Zorv_PQX7_Leer_PF2},
        {"Zorv_PQX7_Leer_PF3", Zorv_PQX7_Leer_PF3},         {"Zorv_PQX7_Leer_PF", Zorv_PQX7_Leer_PF},
        {"Zorv_PQX7_Leer_FR", Zorv_PQX7_Leer_FR},           {"Zorv_PQX7_Leer_VFMEDIA", Zorv_PQX7_Leer_VFMEDIA},
        {"Zorv_PQX7_Leer_VLMEDIA", Zorv_PQX7_Leer_VLMEDIA}, {"Zorv_PQX7_Leer_IMEDIA", Zorv_PQX7_Leer_IMEDIA},
    };
    // Reader k reads two input registers at 6 + 2k; Leer_IMEDIA, k = 29, reads 64 and 65.
    for (int k = 0; k < 30; ++k)
        c.push_back(lector(singles[k].first, singles[k].second, 1, {rd(4, 6 + 2 * k, 2, Dec::Single)}));
    const std::pair<const char*, int (*)(int, unsigned char, float*, const char*, int, const char*)> thd[] = {
        {"Zorv_PQX7_Leer_THDV1", Zorv_PQX7_Leer_THDV1},   {"Zorv_PQX7_Leer_THDV2", Zorv_PQX7_Leer_THDV2},
        {"Zorv_PQX7_Leer_THDV3", Zorv_PQX7_Leer_THDV3},   {"Zorv_PQX7_Leer_THDIL1", Zorv_PQX7_Leer_THDIL1},
        {"Zorv_PQX7_Leer_THDIL2", Zorv_PQX7_Leer_THDIL2}, {"Zorv_PQX7_Leer_THDIL3", Zorv_PQX7_Leer_THDIL3},
    };
    // THD reader j reads the single register 528 + j as signed hundredths.
    for (int j = 0; j < 6; ++j)
        c.push_back(lector(thd[j].first, thd[j].second, 1, {rd(4, 528 + j, 1, Dec::S16Cent)}));

    // Slot n: member m = n - 1.
    for (int m = 0; m < 4; ++m) {
        // Slot n uses coils 2n and 2n + 1; coils 0 and 1 belong to the main DO1 and DO2. Slot 3's
        // DO2 is coil 7, as in SlotOutputWritesItsCoil.
        const int n = m + 1;
        // Picks member m of a family built by X4 and records it under its exported name.
        auto add_lector = [&](const auto& fam, int elementos, std::vector<Tx> txs) {
            c.push_back(lector(fam[m].first, fam[m].second, elementos, std::move(txs)));
        };
        auto add_escritor = [&](const auto& fam, int bytes, std::vector<Tx> txs) {
            c.push_back(escritor(fam[m].first, fam[m].second, bytes, std::move(txs)));
        };
        // DM2 and DM3 step two registers per slot, DM5 sixteen, DM8 and the DM6 outputs eighteen.
        add_lector(X4(Zorv_PQX7_LeerModuloDM2), 4, {rd(4, 1296 + 2 * m, 2, Dec::Raw)});
        add_lector(X4(Zorv_PQX7_LeerConfigModuloDM3), 4, {rd(4, 1304 + 2 * m, 2, Dec::Raw)});
        add_lector(X4(Zorv_PQX7_LeerConfigModuloDM4), 6,
                   {rd(4, 2248 + m, 1, Dec::Raw, 0), rd(4, 1312 + 2 * m, 2, Dec::Raw, 2)});
        add_escritor(X4(Zorv_PQX7_EscribirConfigModuloDM4), 2, {wr(2248 + m, 1)});
        add_lector(X4(Zorv_PQX7_LeerConfigModuloDM5), 36,
                   {rd(4, 2144 + 16 * m, 16, Dec::Raw, 0), rd(4, 1288 + 2 * m, 2, Dec::Raw, 32)});
        add_escritor(X4(Zorv_PQX7_EscribirConfigModuloDM5), 32, {wr(2144 + 16 * m, 16)});
        // Two status bits from the slot's nibble into bytes 0 and 1, four registers into bytes 2
        // to 9, and one holding register into bytes 10 and 11: 12 bytes.
        add_lector(
            X4(Zorv_PQX7_LeerConfigModuloDM6_DI), 12,
            {bits(1286, 4 * m, 2, 0), rd(4, 1320 + 8 * m, 4, Dec::Raw, 2), rd(3, 2236 + 2 * m, 1, Dec::Raw, 10)});
        // The 36 configuration bytes come first, then two bits from bit 2 + 2m of register 1287
        // into bytes 36 and 37.
        add_lector(X4(Zorv_PQX7_LeerConfigModuloDM6_DO), 38,
                   {bits(1287, 2 + 2 * m, 2, 36), rd(4, 2270 + 18 * m, 18, Dec::Raw, 0)});
        // The first write takes bytes 0 and 1, the second bytes 2 to 37;
        // Dm6WritePausesOneSecondBetweenItsWrites times the gap between them.
        add_escritor(X4(Zorv_PQX7_EscribirConfigModuloDM6), 38, {wr(2236 + 2 * m, 1, 0), wr(2270 + 18 * m, 18, 2)});
        add_lector(
            X4(Zorv_PQX7_LeerConfigModuloDM7), 24,
            {bits(1286, 4 * m, 4, 0), rd(4, 1320 + 8 * m, 8, Dec::Raw, 4), rd(3, 2236 + 2 * m, 2, Dec::Raw, 20)});
        add_escritor(X4(Zorv_PQX7_EscribirConfigModuloDM7), 4, {wr(2236 + 2 * m, 2)});
        add_escritor(X4(Zorv_PQX7_EscribirConfigModuloDM8), 36, {wr(2270 + 18 * m, 18)});
        // Byte 0 is the slot's first status bit; byte 1 is the high byte of the slot's holding
        // register.
        add_lector(X4(Zorv_PQX7_LeerConfigModuloDM9), 2,
                   {bits(1286, 4 * m, 1, 0), rd(3, 2236 + 2 * m, 1, Dec::HighByte, 1)});
        add_escritor(X4(Zorv_PQX7_EscribirConfigModuloDM9), 2, {wr(2236 + 2 * m, 1)});
        const auto do1 = X4(Zorv_PQX7_Cambia_Estado_DO1);
        const auto do2 = X4(Zorv_PQX7_Cambia_Estado_DO2);
        // The walk switches every slot output on with state 1, so each request carries FF00.
        c.push_back(orden(do1[m].first, do1[m].second, 1, {coil(2 * n)}));
        c.push_back(orden(do2[m].first, do2[m].second, 1, {coil(2 * n + 1)}));
    }
    return c;
}

class Pqx7Frames : public kv9tm_test::SerialPeerTest {
  protected:
    // The fixture binds the scripted instrument to the port the driver is called with.
    Pqx7Frames() : SerialPeerTest(kCom) {}

    // The instrument answers each transaction with the next reply; each
    // request is collected while its reply is read, and the virtual time at
    // which it was sent is noted.
    void answers(const std::vector<Bytes>& replies) {
        // Cleared here so that each call's requests and times start empty.
        sent_.clear();
        sent_at_.clear();
        for (const Bytes& r : replies) {
            // r is captured by copy, so the reply outlives the caller's vector. Each reply arms
            // one handler that notes the time and writes it and one that collects what the driver
            // sent.
            trigger_.arm("trffc_c.ico", [this, r] {
                sent_at_.push_back(Timer());
                kv9tm_test::write_all(pty_.master, r);
            });
            trigger_.arm("trffc_b.ico", [this] {
                const auto got = kv9tm_test::drain(pty_.master, 200);
                sent_.insert(sent_.end(), got.begin(), got.end());
            });
        }
    }
    // Same as above, with replies given as hex strings.
    void answers(std::initializer_list<const char*> replies) {
        std::vector<Bytes> r;
        for (const char* h : replies)
            r.push_back(from_hex(h));
        answers(r);
    }
    // Hex with single spaces between bytes, the form the tests compare against.
    std::string sent() const { return to_hex(sent_); }
    // Drops replies armed but not asked for; bytes sent after the last
    // collected request are a fault.
    void expect_all_used() {
        // A fresh trigger drops handlers still armed, so leftover replies cannot answer the next
        // call.
        trigger_ = kv9tm_test::IconTrigger{};
        const auto rest = kv9tm_test::drain(pty_.master, 0);
        EXPECT_TRUE(rest.empty()) << to_hex(rest);
    }

    // Accumulates every request of one call, in order.
    Bytes sent_;
    // Virtual send times, one per answered transaction.
    std::vector<double> sent_at_;
};

// Every function of the header is in the walk: a function added to the map
// without its transactions here fails this test.
TEST(Pqx7Table, WalkCoversEveryExportedFunction) {
    // PQX7_HEADER names the header file whose declarations are compared.
    std::ifstream header(PQX7_HEADER);
    ASSERT_TRUE(header) << PQX7_HEADER;
    std::stringstream text;
    text << header.rdbuf();
    const std::string s = text.str();
    std::set<std::string> declared;
    // Captures the name of each function declared as ZORV_API int Zorv_PQX7_...(.
    const std::regex name(R"(ZORV_API int (Zorv_PQX7_\w+)\()");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), name); it != std::sregex_iterator(); ++it)
        declared.insert((*it)[1]);
    std::set<std::string> walked;
    for (const Caso& c : casos())
        EXPECT_TRUE(walked.insert(c.nombre).second) << "twice: " << c.nombre;
    EXPECT_EQ(declared, walked);
    // Pins the count, so the header and the walk cannot shrink together unnoticed.
    EXPECT_EQ(declared.size(), 147u);
}

TEST_F(Pqx7Frames, EveryFunctionSendsItsTransactions) {
    for (const Caso& c : casos()) {
        SCOPED_TRACE(c.nombre);
        std::vector<Bytes> replies;
        std::string expected;
        for (const Tx& t : c.txs) {
            replies.push_back(respuesta(t));
            if (!expected.empty()) expected += " ";
            // Requests with their CRCs, joined by spaces the way sent() prints them.
            expected += to_hex(with_crc(peticion(t)));
        }
        answers(replies);
        // Clears the history so that the emptiness check for cases without transactions sees only
        // this call.
        rt::tray_clear_history();
        // The caller's array of the map's size, then a guard that must stay.
        std::vector<unsigned char> out(c.bytes + 64, 0xA5);
        EXPECT_EQ(c.llamar(out), 1);
        EXPECT_EQ(sent(), expected);
        // Where and how every reply landed: the whole array, element by element.
        const Bytes want = esperado(c.txs, c.bytes + 64, 0xA5);
        // Reports only the first differing byte, one failure per case.
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i] != want[i]) {
                ADD_FAILURE() << "byte " << i << " of the array is " << static_cast<int>(out[i]) << ", not "
                              << static_cast<int>(want[i]) << (i >= c.bytes ? " (written past the array)" : "");
                break;
            }
        // Clears leftover handlers and checks that no stray bytes follow before the next case.
        expect_all_used();
        if (c.txs.empty()) {
            EXPECT_TRUE(kv9tm_test::icon_history().empty()) << "a function without transactions touched the link";
        }
    }
}

// ---- Worked cases of the register map -----------------------------------------------------------

TEST_F(Pqx7Frames, SingleReaderRequestAndValue) {
    // 43660000H as a high-word-first single is 230.0: exponent 86H gives 2^7, and 1.796875 * 128 =
    // 230.
    answers({to_hex(with_crc(from_hex("01 04 04 43 66 00 00"))).c_str()});
    float v = 0;
    ASSERT_EQ(Zorv_PQX7_Leer_V1(kCom, 1, &v, "", 0, ""), 1);
    // Input registers from 6, count 2.
    EXPECT_EQ(sent(), to_hex(with_crc(from_hex("01 04 00 06 00 02"))));
    EXPECT_EQ(v, 230.0f);
}

TEST_F(Pqx7Frames, ThdIsSignedHundredths) {
    // FFF6H is -10 signed, and -10 / 100 gives -0.1.
    answers({to_hex(with_crc(from_hex("01 04 02 FF F6"))).c_str()});
    float v = 0;
    ASSERT_EQ(Zorv_PQX7_Leer_THDV1(kCom, 1, &v, "", 0, ""), 1);
    EXPECT_EQ(v, -0.1f);
}

TEST_F(Pqx7Frames, CostConfigurationIsUnsignedHundredths) {
    // 64 data bytes for 32 registers: 04D2H is 1234, or 12.34, and FFFFH is 65535, or 655.35.
    Bytes r{1, 3, 64, 0x04, 0xD2, 0xFF, 0xFF};  // 1234, 65535, then zeros
    r.resize(3 + 64);
    answers({with_crc(r)});
    std::array<float, 32> v{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigCostesTarifas(kCom, 1, v.data(), "", 0, ""), 1);
    EXPECT_EQ(v[0], 12.34f);
    EXPECT_EQ(v[1], 655.35f);
    EXPECT_EQ(v[2], 0.0f);
}

TEST_F(Pqx7Frames, EnergiesHoldIntegersAtNineTenTwentyAndTwentyOne) {
    // 88 bytes: 22 values of two registers each.
    Bytes r{1, 3, 88};
    for (int i = 0; i < 22; ++i) {
        // Every element carries 0000 0E10H but element 8 (12.5) and 20 (-2).
        const std::uint32_t bits = i == 8 ? 0x41480000u : i == 20 ? 0xFFFFFFFEu : 0x00000E10u;
        for (int s : {24, 16, 8, 0})
            r.push_back(static_cast<std::uint8_t>(bits >> s));
    }
    answers({with_crc(r)});
    std::array<double, 22> v{};
    ASSERT_EQ(Zorv_PQX7_LeerEnergias_Tiempos(kCom, 1, v.data(), "", 0, ""), 1);
    EXPECT_EQ(v[9], 3600.0);
    EXPECT_EQ(v[10], 3600.0);
    EXPECT_EQ(v[21], 3600.0);
    EXPECT_EQ(v[20], -2.0);
    EXPECT_EQ(v[8], 12.5);
    // The same bits as a single are a denormal, far from 3600.
    EXPECT_EQ(v[0], static_cast<double>(std::bit_cast<float>(0x00000E10u)));
}

TEST_F(Pqx7Frames, SlotOutputWritesItsCoil) {
    // The expected values show that only the low byte of the state decides: 100H switches off and
    // 1FFH switches on.
    struct {
        int state;
        const char* value;
    } cases[] = {{1, "FF 00"}, {0, "00 00"}, {0x100, "00 00"}, {0x1FF, "FF 00"}};
    for (const auto& k : cases) {
        const Bytes req = from_hex(std::string("01 05 00 07 ") + k.value);
        answers({with_crc(req)});
        // X3's DO2 is coil 2 * 3 + 1 = 7, as in the request above.
        ASSERT_EQ(Zorv_PQX7_Cambia_Estado_DO2_X3(kCom, 1, k.state, "", 0, ""), 1) << k.state;
        EXPECT_EQ(sent(), to_hex(with_crc(req))) << k.state;
    }
}

TEST_F(Pqx7Frames, ModuleInputsAreTheSlotsNibble) {
    // 1286 = 0A5CH: X3's nibble (bits 8 to 11) is A = 1010b.
    Bytes status = with_crc(from_hex("01 04 02 0A 5C"));
    Bytes counters{1, 4, 16};
    for (int i = 0; i < 16; ++i)
        counters.push_back(static_cast<std::uint8_t>(i));
    // Replies in the DM7 order: the status register, eight counter registers holding bytes 0 to
    // 15, then two holding registers.
    answers({status, with_crc(counters), with_crc(from_hex("01 03 04 AA BB CC DD"))});
    std::array<unsigned char, 24> d{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM7_X3(kCom, 1, d.data(), "", 0, ""), 1);
    // Bits 8 to 11 of 0A5CH: 0AH is 1010b, read from bit 8 upwards as 0, 1, 0, 1.
    EXPECT_EQ((std::array<unsigned char, 4>{d[0], d[1], d[2], d[3]}), (std::array<unsigned char, 4>{0, 1, 0, 1}));
    EXPECT_EQ(d[4], 0);
    // The counter bytes fill d[4] to d[19] in wire order.
    EXPECT_EQ(d[19], 15);
    EXPECT_EQ((std::array<unsigned char, 4>{d[20], d[21], d[22], d[23]}),
              (std::array<unsigned char, 4>{0xAA, 0xBB, 0xCC, 0xDD}));
    // 1286 is 0506H, 1320 + 8 * 2 = 1336 is 0538H, and holding 2236 + 4 = 2240 is 08C0H.
    EXPECT_EQ(sent(), to_hex(with_crc(from_hex("01 04 05 06 00 01"))) + " " +
                          to_hex(with_crc(from_hex("01 04 05 38 00 08"))) + " " +
                          to_hex(with_crc(from_hex("01 03 08 C0 00 02"))));

    // DM9 of slot 2: bit 4 of 1286 and the high byte of holding 2238.
    answers({with_crc(from_hex("01 04 02 00 10")), with_crc(from_hex("01 03 02 7E 01"))});
    std::array<unsigned char, 2> dm9{9, 9};
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM9_X2(kCom, 1, dm9.data(), "", 0, ""), 1);
    EXPECT_EQ(dm9, (std::array<unsigned char, 2>{1, 0x7E}));

    // DM6 outputs of slot 4: bits 8 and 9 of 1287 into bytes 36 and 37.
    Bytes config{1, 4, 36};
    config.resize(3 + 36, 0x11);
    // 0200H sets only bit 9, so slot 4's bits 8 and 9 give 0 and 1.
    answers({with_crc(from_hex("01 04 02 02 00")), with_crc(config)});
    std::array<unsigned char, 38> dm6{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM6_DO_X4(kCom, 1, dm6.data(), "", 0, ""), 1);
    EXPECT_EQ(dm6[36], 0);
    EXPECT_EQ(dm6[37], 1);
    EXPECT_EQ(dm6[0], 0x11);
}

TEST_F(Pqx7Frames, BasicConfigurationWriteSendsNothing) {
    const std::array<unsigned char, 44> d{};
    // Returns 1 and sends nothing, whatever the array, even a null one.
    EXPECT_EQ(Zorv_PQX7_EscribirConfiguracionBasica(kCom, 1, d.data(), "", 0, ""), 1);
    EXPECT_EQ(Zorv_PQX7_EscribirConfiguracionBasica(kCom, 1, nullptr, "", 0, ""), 1);
    EXPECT_TRUE(kv9tm_test::drain(pty_.master, 0).empty());
    EXPECT_TRUE(kv9tm_test::icon_history().empty());
}

TEST_F(Pqx7Frames, Dm6WritePausesOneSecondBetweenItsWrites) {
    // Write echoes for holding 2238 (08BEH, one register) and 2288 (08F0H, eighteen).
    answers({with_crc(from_hex("01 10 08 BE 00 01")), with_crc(from_hex("01 10 08 F0 00 12"))});
    std::array<unsigned char, 38> d{};
    // C0H + i marks each byte, so the frames show bytes 0 and 1 going first and bytes 2 to 37
    // second.
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<unsigned char>(0xC0 + i);
    ASSERT_EQ(Zorv_PQX7_EscribirConfigModuloDM6_X2(kCom, 1, d.data(), "", 0, ""), 1);
    ASSERT_EQ(sent_at_.size(), 2u);
    // The engine's 0.15 s after the first reply, then the module's 1.0 s.
    EXPECT_NEAR(sent_at_[1] - sent_at_[0], 0.15 + 1.0, 1e-9);
    // The first nine bytes in hex take 3 * 9 - 1 characters.
    EXPECT_EQ(sent().substr(0, 3 * 9 - 1), "01 10 08 BE 00 01 02 C0 C1");
    EXPECT_NE(sent().find("01 10 08 F0 00 12 24 C2 C3"), std::string::npos);

    // A read of two transactions has no such pause.
    answers({with_crc(from_hex("01 04 08 00 00 00 00 00 00 00 00")), with_crc(from_hex("01 04 02 00 01"))});
    std::array<unsigned char, 10> dm1{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM1(kCom, 1, dm1.data(), "", 0, ""), 1);
    ASSERT_EQ(sent_at_.size(), 2u);
    EXPECT_NEAR(sent_at_[1] - sent_at_[0], 0.15, 1e-9);
}

TEST_F(Pqx7Frames, Dm1RecordCopiesFromByteFive) {
    // Byte count 8, sub-length 7, reference 6, then six data bytes for three registers.
    answers({with_crc(from_hex("01 14 08 07 06 10 20 30 40 50 60"))});
    std::array<unsigned char, 8> buf;
    buf.fill(0xEE);
    ASSERT_EQ(Zorv_PQX7_LecturaHistoricosDM1(kCom, 1, buf.data(), 2, 9, 3, "", 0, ""), 1);
    // File 2, record 9, three registers.
    EXPECT_EQ(sent(), to_hex(with_crc(from_hex("01 14 07 06 00 02 00 09 00 03"))));
    // Six bytes land, and the last two bytes of buf keep EEH.
    EXPECT_EQ(buf, (std::array<unsigned char, 8>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0xEE, 0xEE}));
}

// ---- Replies that must not decode ---------------------------------------------------------------

TEST_F(Pqx7Frames, BadRepliesLeaveOutputsAndReturnMinusOne) {
    // Each reply is a bad answer to Leer_V1's two-register read. The byte count is 2 or 6 instead
    // of 4, the function is 84H or 3 instead of 4, the frame lacks its CRC, or the CRC is zero.
    const struct {
        const char* what;
        Bytes reply;
    } cases[] = {
        {"byte count of one register", with_crc(from_hex("01 04 02 43 66"))},
        {"byte count too large", with_crc(from_hex("01 04 06 43 66 00 00 00 00"))},
        {"exception", with_crc(from_hex("01 84 02"))},
        {"short", from_hex("01 04 04 43")},
        {"other function", with_crc(from_hex("01 03 04 43 66 00 00"))},
        {"bad CRC", from_hex("01 04 04 43 66 00 00 00 00")},
    };
    for (const auto& k : cases) {
        answers({k.reply});
        float v = -7.0f;
        EXPECT_EQ(Zorv_PQX7_Leer_V1(kCom, 1, &v, "", 0, ""), -1) << k.what;
        EXPECT_EQ(v, -7.0f) << k.what;
        // Every bad reply must be consumed and followed by no other request.
        expect_all_used();
    }
}

TEST_F(Pqx7Frames, FftStopsAtTheFirstFailedBlock) {
    std::vector<Bytes> replies;
    // Two good blocks whose register i of block b holds b * 100 + i.
    for (int b = 0; b < 2; ++b) {
        Bytes r{1, 3, 124};
        for (int i = 0; i < 62; ++i) {
            r.push_back(0);
            r.push_back(static_cast<std::uint8_t>(b * 100 + i));
        }
        replies.push_back(with_crc(r));
    }
    // The third block gets exception 83H with code 4.
    replies.push_back(with_crc(from_hex("01 83 04")));
    answers(replies);
    std::array<float, 412> fft;
    fft.fill(-1.0f);
    EXPECT_EQ(Zorv_PQX7_LeerFFT(kCom, 1, fft.data(), "", 0, ""), -1);
    for (int i = 0; i < 412; ++i) {
        const int b = i / 70, line = i % 70;
        // Blocks 0 and 1 fill elements 0 to 61 and 70 to 131. The gaps and the blocks that follow
        // keep -1.
        const float want = b < 2 && line < 62 ? static_cast<float>(b * 100 + line) : -1.0f;
        ASSERT_EQ(fft[i], want) << "element " << i;
    }
    // Three requests, no fourth.
    EXPECT_EQ(sent_.size(), 3u * 8u);
}

TEST_F(Pqx7Frames, Dm1RecordFailures) {
    std::array<unsigned char, 8> buf;
    buf.fill(0xEE);
    // The engine's own code passes through.
    answers({with_crc(from_hex("01 94 02"))});
    // 94H is the exception form of function 20.
    EXPECT_EQ(Zorv_PQX7_LecturaHistoricosDM1(kCom, 1, buf.data(), 2, 9, 3, "", 0, ""), -3);
    // Valid up to its zero CRC, which gives -2.
    answers({from_hex("01 14 08 07 06 10 20 30 40 50 60 00 00")});
    EXPECT_EQ(Zorv_PQX7_LecturaHistoricosDM1(kCom, 1, buf.data(), 2, 9, 3, "", 0, ""), -2);
    // A byte count that is not the record's.
    answers({with_crc(from_hex("01 14 06 05 06 10 20 30 40 50 60"))});
    EXPECT_EQ(Zorv_PQX7_LecturaHistoricosDM1(kCom, 1, buf.data(), 2, 9, 3, "", 0, ""), -1);
    EXPECT_EQ(buf, (std::array<unsigned char, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    expect_all_used();

    // Lengths no reply can carry are refused before anything is sent.
    rt::tray_clear_history();
    // 400 bytes hold 200 registers, so the array's size cannot be what refuses a length of 200.
    std::vector<unsigned char> big(2 * 200, 0);
    for (int length : {0, -1, ZORV_PQX7_REGISTRO_DM1_MAX + 1, 200})
        EXPECT_EQ(Zorv_PQX7_LecturaHistoricosDM1(kCom, 1, big.data(), 2, 9, length, "", 0, ""), -1) << length;
    EXPECT_TRUE(kv9tm_test::icon_history().empty());
    EXPECT_TRUE(kv9tm_test::drain(pty_.master, 0).empty());
}

// Each null array gives -1 before the link is used.
TEST_F(Pqx7Frames, NullArraysAreRefused) {
    EXPECT_EQ(Zorv_PQX7_LeerDatosInstantaneos(kCom, 1, nullptr, "", 0, ""), -1);
    EXPECT_EQ(Zorv_PQX7_EscribirConfigModuloDM8_X1(kCom, 1, nullptr, "", 0, ""), -1);
    EXPECT_EQ(Zorv_PQX7_LecturaHistoricosDM1(kCom, 1, nullptr, 1, 1, 1, "", 0, ""), -1);
    EXPECT_TRUE(kv9tm_test::icon_history().empty());
}

}  // namespace
