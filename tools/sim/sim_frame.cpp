/*
 * Byte-level Modbus helpers: CRC, RTU request lengths, hex text, a fixed receive buffer, and the
 * two scanners. scan_mbap and scan_rtu read an RxBuffer, pass each request to a FrameSink, and
 * only then consume it, so the span the sink got is stale once the sink has returned.
 */
#include "tools/sim/sim_frame.h"

#include <algorithm>
#include <cstring>

namespace sim {

// A bitwise reflected CRC. Run over a frame that includes its own CRC (low byte first), it yields
// 0, and the scanners test frames that way.
std::uint16_t crc16(std::span<const std::uint8_t> data) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// head[0] is the address and head[1] the function code. Example: for fc 16 with head[6] = 4, 7
// header bytes, 4 data bytes and 2 CRC bytes make 13, which is 9 + 4. For fc 23 the byte count
// sits at head[10], after the read and write ranges.
int rtu_request_length(std::span<const std::uint8_t> head) {
    if (head.size() < 2) return 0;
    switch (head[1]) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
            return 8;
        case 7:
        case 11:
        case 12:
        case 17:
            return 4;
        case 15:
        case 16:  // address, fc, start, count, byte count, data, CRC
            return head.size() < 7 ? 0 : 9 + head[6];
        case 20:
        case 21:  // address, fc, byte count, data, CRC
            return head.size() < 3 ? 0 : 5 + head[2];
        case 22:
            return 10;
        case 23:
            return head.size() < 11 ? 0 : 13 + head[10];
        case 24:
            return 6;
        default:
            return -1;
    }
}

// Checking after each byte is linear in the buffer, where calling crc16 on every prefix would be
// quadratic. Prefixes under 4 bytes (address, fc, two CRC bytes) are never accepted.
std::size_t rtu_prefix_with_good_crc(std::span<const std::uint8_t> buf) {
    // One running CRC over the growing prefix: a frame that ends in its own
    // CRC leaves the register at zero.
    std::uint16_t crc = 0xFFFF;
    const std::size_t limit = std::min(buf.size(), kMaxRtuFrame);
    for (std::size_t len = 1; len <= limit; ++len) {
        crc ^= buf[len - 1];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        if (len >= 4 && crc == 0) return len;
    }
    return 0;
}

// high holds a pending first digit, or -1. With blanks a space is skipped anywhere, even inside a
// byte: "A B" reads as 0xAB. The size check comes before the push, so exactly max_bytes bytes are
// allowed. On failure out keeps the bytes parsed so far.
bool parse_hex(std::string_view text, std::vector<std::uint8_t>& out, std::size_t max_bytes, bool blanks,
               std::string& error) {
    out.clear();
    int high = -1;
    for (const char c : text) {
        if (blanks && c == ' ') continue;
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) {
            // Built by appends: GCC 12 at -O3 sees a false overlap in "..." + string.
            error.assign(1, '\'');
            error.append(1, c).append("' is not a hex digit");
            return false;
        }
        if (high < 0) {
            high = d;
            continue;
        }
        if (out.size() == max_bytes) {
            error.assign("more than ").append(std::to_string(max_bytes)).append(" bytes");
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(high << 4 | d));
        high = -1;
    }
    if (high >= 0) return error = "odd number of hex digits", false;
    return true;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// The clamp keeps len_ from passing kSize even when n is larger than space().
void RxBuffer::commit(std::size_t n) {
    len_ += std::min(n, kSize - len_);
}

std::size_t RxBuffer::append(std::span<const std::uint8_t> data) {
    const std::size_t n = std::min(data.size(), kSize - len_);
    if (n > 0) std::memcpy(bytes_.data() + len_, data.data(), n);
    len_ += n;
    return n;
}

void RxBuffer::consume(std::size_t n) {
    n = std::min(n, len_);
    // memmove, because the kept tail and the buffer front overlap.
    std::memmove(bytes_.data(), bytes_.data() + n, len_ - n);
    len_ -= n;
}

// The length field counts the unit identifier plus the PDU, so 2 is the least (unit and function
// code). true with bytes left means a frame is still incomplete. Frames with a nonzero protocol
// identifier are still consumed.
bool scan_mbap(RxBuffer& rx, FrameSink& sink) {
    while (rx.size() >= 6) {
        const auto buf = rx.view();
        const unsigned length = (buf[4] << 8) | buf[5];
        if (length < 2 || length > 254) {
            rx.clear();
            return false;
        }
        if (buf.size() < 6 + length) return true;
        const unsigned protocol = (buf[2] << 8) | buf[3];
        const auto tid = static_cast<std::uint16_t>((buf[0] << 8) | buf[1]);
        if (protocol == 0) sink.frame(buf.subspan(6, length), tid);
        rx.consume(6 + length);
    }
    return true;
}

void scan_rtu(RxBuffer& rx, bool gap_elapsed, FrameSink& sink) {
    while (!rx.empty()) {
        const auto buf = rx.view();
        const int need = rtu_request_length(buf);
        if (need == -1) {
            // Without a gap an unknown function code may still be arriving, so the bytes wait.
            if (!gap_elapsed) return;
            const std::size_t len = rtu_prefix_with_good_crc(buf);
            if (len == 0) {
                rx.consume(1);
                continue;
            }
            // The sink gets the address and PDU without the two CRC bytes, and the bytes are
            // consumed only after it returns, because the span points into rx.
            sink.frame(buf.first(len - 2), 0);
            rx.consume(len);
            continue;
        }
        const auto want = static_cast<std::size_t>(need);
        if (want > kMaxRtuFrame) {  // a byte count no RTU frame can carry
            rx.consume(1);
            continue;
        }
        if (need == 0 || buf.size() < want) {
            if (!gap_elapsed) return;
            rx.consume(1);
            continue;
        }
        if (crc16(buf.first(want)) == 0) {
            sink.frame(buf.first(want - 2), 0);
            rx.consume(want);
        } else {
            rx.consume(1);
        }
    }
}

}  // namespace sim
