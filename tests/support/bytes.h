// Frames as bytes: hex text both ways, an RTU CRC written here so that
// expectations never come from the code under test, and bounded reads and
// writes on a descriptor.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/timing.h"

namespace kv9tm_test {

using Bytes = std::vector<std::uint8_t>;

// "01 04 0A" -> {0x01, 0x04, 0x0A}.
inline Bytes from_hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

// Upper case, one space between bytes.
inline std::string to_hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

// The frame with its CRC-16/MODBUS appended, low byte first (table-free).
inline Bytes with_crc(Bytes frame) {
    unsigned crc = 0xFFFF;
    for (std::uint8_t b : frame) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

inline void write_all(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Everything readable now (waits up to wait_ms for the first byte, then
// takes what follows within 20 ms of the last).
inline Bytes drain(int fd, int wait_ms = 200) {
    Bytes out;
    std::uint8_t buf[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, out.empty() ? wait_ms : 20) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// Reads until count bytes came or timeout seconds passed; *closed (when
// given) is set when the far end closed.
inline Bytes read_bytes(int fd, std::size_t count, double timeout, bool* closed = nullptr) {
    Bytes out;
    const double deadline = now() + timeout;
    while (out.size() < count) {
        const double left = deadline - now();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        std::uint8_t buf[512];
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0) {
            if (n == 0 && closed) *closed = true;
            if (n == 0 || errno != EINTR) break;
            continue;
        }
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

}  // namespace kv9tm_test
