// Modbus request builders, the register helpers built on them, and CRC-32.
//
// Builders lay a request out from index 0 of the caller's buffer: address,
// function code, data, 16-bit fields high byte first, without CRC. They check
// nothing: every value travels truncated to its field's width.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "comm/zorv_modbus.h"

namespace {

// High byte of the low 16 bits of v; anything above bit 15 is dropped, so 0x12345 gives 0x23.
constexpr unsigned char alto(int v) {
    return static_cast<unsigned char>((v >> 8) & 0xFF);
}
constexpr unsigned char bajo(int v) {
    return static_cast<unsigned char>(v & 0xFF);
}

// Writes v high byte first into out[0] and out[1]: 0x1234 becomes 0x12 then 0x34.
void poner16(unsigned char* out, int v) {
    out[0] = alto(v);
    out[1] = bajo(v);
}

// Reply length handed to the engine as expectedLength for writes by function 6 and function 16.
constexpr int kLongitudRespuesta6y16 = 8;
// Function 16 takes at most 123 registers in one request.
constexpr int kMaxRegistros16 = 123;

}  // namespace

// Fills out[0..5]; the engine later appends the CRC at out[6], so the buffer needs 8 bytes. The
// count's high byte is forced to 0, so a count of 300 (0x12C) goes out as 0x2C, that is 44.
void Zorv_Comando_Lectura(unsigned char address, unsigned char function, int startRegister, int count,
                          unsigned char* out) {
    out[0] = address;
    out[1] = function;
    poner16(out + 2, startRegister);
    out[4] = 0;  // counts above 255 are not representable
    out[5] = bajo(count);
}

// *length is both input and output: on entry the number of data bytes copied after the 7-byte
// header (negative taken as 0), on return the frame length without CRC. For example, 2 registers
// with *length 4 give 11. The byte count in out[6] comes from count, not from *length.
void Zorv_Comando_16(unsigned char address, int startRegister, int count, const unsigned char* data, unsigned char* out,
                     int* length) {
    const int datos = std::max(*length, 0);
    out[0] = address;
    out[1] = 16;
    poner16(out + 2, startRegister);
    out[4] = 0;
    out[5] = bajo(count);
    out[6] = bajo(count * 2);  // one byte: wraps from 128 registers on
    if (datos > 0) std::memcpy(out + 7, data, static_cast<std::size_t>(datos));
    *length = datos + 7;
}

// Always 10 bytes: one sub-request naming file, record and record length, each 16 bits.
void Zorv_Comando_0x14(unsigned char address, int fileNumber, int recordNumber, int recordLength, unsigned char* out) {
    out[0] = address;
    out[1] = 20;
    out[2] = 7;  // sub-request length
    out[3] = 6;  // reference type
    poner16(out + 4, fileNumber);
    poner16(out + 6, recordNumber);
    poner16(out + 8, recordLength);
}

// Copies 2*count bytes from data after a 10-byte header, so out needs 10 + 2*count bytes. out[2]
// is 2*count + 7 truncated to a byte; count 3 gives 13.
void Zorv_Comando_21(unsigned char address, int fileNumber, int recordNumber, int count, const unsigned char* data,
                     unsigned char* out) {
    out[0] = address;
    out[1] = 21;
    out[2] = bajo(count * 2 + 7);
    out[3] = 6;
    poner16(out + 4, fileNumber);
    poner16(out + 6, recordNumber);
    poner16(out + 8, count);
    if (count > 0) std::memcpy(out + 10, data, static_cast<std::size_t>(count) * 2);
}

// Six bytes. value is written as given, with no mapping to particular on or off codes.
void Zorv_Comando_0x5(unsigned char address, int coil, int value, unsigned char* out) {
    out[0] = address;
    out[1] = 5;
    poner16(out + 2, coil);
    poner16(out + 4, value);
}

// Six bytes. Unlike Zorv_Comando_Lectura, both bytes of the count are kept.
void Zorv_Comando_0x1(unsigned char address, int startCoil, int count, unsigned char* out) {
    out[0] = address;
    out[1] = 1;
    poner16(out + 2, startCoil);
    poner16(out + 4, count);
}

// Eight bytes: the 16-bit value and the command byte sit between fixed bytes at positions 2, 3 and
// 7.
void Zorv_Comando_0x0E(unsigned char address, int value, unsigned char command, unsigned char* out) {
    out[0] = address;
    out[1] = 14;
    out[2] = 0xAA;
    out[3] = 0xCC;
    poner16(out + 4, value);
    out[6] = command;
    out[7] = 0xFF;
}

// Eight bytes: two 16-bit values follow two fixed bytes.
void Zorv_Comando_0x0E_QTW(unsigned char address, int firstValue, int secondValue, unsigned char* out) {
    out[0] = address;
    out[1] = 14;
    out[2] = 0xE0;
    out[3] = 0xE0;
    poner16(out + 4, firstValue);
    poner16(out + 6, secondValue);
}

// Six bytes: the single value byte sits between fixed bytes.
void Zorv_Comando_0x0E_2(unsigned char address, unsigned char value, unsigned char* out) {
    out[0] = address;
    out[1] = 14;
    out[2] = 0xA9;
    out[3] = value;
    out[4] = 0xFF;
    out[5] = 0xFF;
}

int Zorv_Escribir_Comando_6(int port, unsigned char address, int reg, unsigned short value, int report,
                            const char* telephone, int tcpPort, const char* ip) {
    // Six request bytes plus two for the CRC, which the engine appends in place behind them.
    std::array<unsigned char, 6 + 2> peticion{};
    std::array<unsigned char, kZorvReplyBufferSize> respuesta{};
    peticion[0] = address;
    peticion[1] = 6;
    poner16(peticion.data() + 2, reg);
    poner16(peticion.data() + 4, value);
    // Only an engine result of 1 counts as success; every other engine code collapses to -1.
    return Zorv_Transmitir_Modbus(port, peticion.data(), 6, respuesta.data(), kLongitudRespuesta6y16, report, telephone,
                                  tcpPort, ip) == 1
               ? 1
               : -1;
}

int Zorv_EscribirRegistrosModbus(int port, unsigned char address, const unsigned char* data, unsigned char /*unused*/,
                                 int count, int startRegister, const char* telephone, int tcpPort, const char* ip) {
    // The request is built in a fixed buffer: a count it cannot hold is
    // refused rather than written past its end.
    if (count < 0 || count > kMaxRegistros16) return -1;
    // Sized for the largest count: 7 + 246 = 253 request bytes plus 2 for the CRC.
    std::array<unsigned char, 7 + kMaxRegistros16 * 2 + 2> peticion{};
    std::array<unsigned char, kZorvReplyBufferSize> respuesta{};
    // Goes in as the number of data bytes and comes back as the request length.
    int longitud = count * 2;
    Zorv_Comando_16(address, startRegister, count, data, peticion.data(), &longitud);
    return Zorv_Transmitir_Modbus(port, peticion.data(), longitud, respuesta.data(), kLongitudRespuesta6y16, 1,
                                  telephone, tcpPort, ip) == 1
               ? 1
               : -1;
}

int Zorv_Leer_Dato_Flotante(int port, unsigned char address, unsigned short reg, float* result, const char* telephone,
                            int tcpPort, const char* ip) {
    std::array<unsigned char, 6 + 2> peticion{};
    std::array<unsigned char, kZorvReplyBufferSize> respuesta{};
    // Function 4, two registers from reg: the float's four bytes follow address, function and byte
    // count, at reply[3..6].
    Zorv_Comando_Lectura(address, 4, reg, 2, peticion.data());
    if (Zorv_Transmitir_Modbus(port, peticion.data(), 6, respuesta.data(), 4, 1, telephone, tcpPort, ip) != 1) {
        return -1;
    }
    // Unlike the KV9TM's own encoding, this value travels high word first.
    const std::uint32_t bits = (std::uint32_t{respuesta[3]} << 24) | (std::uint32_t{respuesta[4]} << 16) |
                               (std::uint32_t{respuesta[5]} << 8) | std::uint32_t{respuesta[6]};
    *result = std::bit_cast<float>(bits);
    return 1;
}

// Reflected CRC-32 (polynomial 0xEDB88320, register starting at all ones) over buffer[0..length).
// No final inversion is applied, so the return value is the raw register. The buffer needs 4 spare
// bytes after length; a negative length is taken as 0.
int Zorv_CalculoCRC32(unsigned char* buffer, int length) {
    const int n = std::max(length, 0);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i) {
        crc ^= buffer[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    // Stored low byte first: a register of 0x12345678 is written as 0x78 0x56 0x34 0x12.
    for (int i = 0; i < 4; ++i)
        buffer[n + i] = static_cast<unsigned char>(crc >> (8 * i));
    return static_cast<int>(crc);
}
