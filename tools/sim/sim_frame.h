// Byte-level helpers of the simulator: CRC, RTU request lengths, hex dumps.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

// CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF); sent low byte first.
std::uint16_t crc16(std::span<const std::uint8_t> data);

// Length, CRC included, of the RTU request that starts at head[0].
// 0: more bytes are needed to tell. -1: the function code has no layout we
// know, so the frame ends at the next silence on the line.
int rtu_request_length(std::span<const std::uint8_t> head);

// Largest RTU frame: address, 253 bytes of PDU, CRC.
constexpr std::size_t kMaxRtuFrame = 256;

// Length of the shortest prefix of buf (4 to kMaxRtuFrame bytes) that ends in
// its own CRC, or 0 when none does.
std::size_t rtu_prefix_with_good_crc(std::span<const std::uint8_t> buf);

// "01 04 00 0B" (upper-case, space-separated).
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace sim
