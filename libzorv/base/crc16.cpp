/*
 * Computes CRC-16/MODBUS one byte at a time through a 256-entry table built at compile time. Each
 * step indexes the table with the low byte of the running CRC XOR the input byte, then XORs that
 * entry with the CRC shifted right by eight.
 */
#include "base/crc16.h"

#include <array>
#include <cstddef>

namespace zorv {

namespace {

// One entry per value of the register's low byte: what eight shifts make of it.
constexpr std::array<std::uint16_t, 256> kTabla = [] {
    std::array<std::uint16_t, 256> tabla{};
    for (unsigned i = 0; i < tabla.size(); ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xA001u : crc >> 1;
        tabla[i] = static_cast<std::uint16_t>(crc);
    }
    return tabla;
}();

// Checks the table while building: entry 1 becomes A001H after its first shift and C0C1H after the
// eighth.
static_assert(kTabla[1] == 0xC0C1 && kTabla[255] == 0x4040);

}  // namespace

std::uint16_t crc16_modbus(std::span<const unsigned char> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const unsigned char byte : bytes)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kTabla[(crc ^ byte) & 0xFFu]);
    return crc;
}

void crc16_modbus_anexar(unsigned char* buffer, int longitud) {
    if (buffer == nullptr || longitud <= 0) return;
    const auto n = static_cast<std::size_t>(longitud);
    const std::uint16_t crc = crc16_modbus({buffer, n});
    // Low byte first, at buffer[longitud] and buffer[longitud+1], so the buffer needs longitud+2
    // bytes.
    buffer[n] = static_cast<unsigned char>(crc & 0xFF);
    buffer[n + 1] = static_cast<unsigned char>(crc >> 8);
}

}  // namespace zorv
