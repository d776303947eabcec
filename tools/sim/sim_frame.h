// Byte-level side of the simulator: CRC, RTU request lengths, hex dumps, the
// fixed receive buffer of an endpoint, and the scanners that cut requests out
// of it for Modbus TCP and for RTU (serial lines and RTU over TCP alike).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Reads hex digits, two a byte (either case), at most max_bytes of them;
// with blanks, spaces between the digits are skipped. False with the reason
// in error (no digit, an odd number of digits, too many bytes).
bool parse_hex(std::string_view text, std::vector<std::uint8_t>& out, std::size_t max_bytes, bool blanks,
               std::string& error);

// What an endpoint has received and not yet consumed, oldest byte first. Its
// size is fixed: a peer can never make it grow.
class RxBuffer {
  public:
    static constexpr std::size_t kSize = 1024;

    std::span<const std::uint8_t> view() const { return {bytes_.data(), len_}; }
    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    bool full() const { return len_ == kSize; }
    // Where the next read goes; commit(n) then takes n of those bytes in.
    std::span<std::uint8_t> space() { return {bytes_.data() + len_, kSize - len_}; }
    void commit(std::size_t n);
    // Appends what fits of data; returns how many bytes were taken.
    std::size_t append(std::span<const std::uint8_t> data);
    void consume(std::size_t n);
    void clear() { len_ = 0; }

  private:
    std::array<std::uint8_t, kSize> bytes_{};
    std::size_t len_ = 0;
};

// Receives the requests the scanners cut out: address + PDU (at least one
// byte), and on Modbus TCP the transaction identifier to echo (0 on RTU).
// The span points into the receive buffer and is valid during the call only;
// the sink must not touch the buffer.
class FrameSink {
  public:
    virtual void frame(std::span<const std::uint8_t> adu, std::uint16_t tid) = 0;

  protected:
    ~FrameSink() = default;
};

// Hands over every complete Modbus TCP frame with protocol identifier 0 and
// skips the others. A length field below 2 or above 254 belongs to no
// Modbus TCP frame and leaves nothing to resynchronise on: the buffer is
// emptied and false returned, and the caller closes the connection.
bool scan_mbap(RxBuffer& rx, FrameSink& sink);

// Cuts RTU requests by the length their function code implies, so requests
// sent back to back are all served; a candidate whose CRC is wrong loses its
// first byte and the scan goes on, as does one whose byte count would make it
// longer than kMaxRtuFrame. With gap_elapsed (the line has been silent
// for 3.5 character times) what is still incomplete is garbage: a function
// code without a known layout ends at its first good CRC, anything else is
// dropped byte by byte. Without it, incomplete bytes wait for more.
void scan_rtu(RxBuffer& rx, bool gap_elapsed, FrameSink& sink);

}  // namespace sim
