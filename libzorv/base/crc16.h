// CRC-16/MODBUS (reflected polynomial A001H, initial value FFFFH, no final
// XOR), the one copy behind every name the library gives it: the Modbus
// engine's, the generic engine's and the Tipo 3 one. It lives at the bottom
// of the engines so that the communication core and every engine reach it.
#pragma once

#include <cstdint>
#include <span>

namespace zorv {

// The CRC of bytes.
std::uint16_t crc16_modbus(std::span<const unsigned char> bytes);

// Stores the CRC of the first longitud bytes of buffer in the two bytes that
// follow them, low byte first. A null buffer or a longitud of 0 or less has
// no bytes to protect and no place named for the CRC: nothing is written.
void crc16_modbus_anexar(unsigned char* buffer, int longitud);

}  // namespace zorv
