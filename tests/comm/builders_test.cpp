// Request builders and the two CRCs: byte layouts as hex tables.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "comm/zorv_modbus.h"
#include "support/bytes.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

// One request builder under test: build writes into the buffer and returns how many bytes the
// request should fill, and that prefix, as spaced upper-case hex, must equal expected.
struct BuilderCase {
    const char* name;
    std::function<int(unsigned char*)> build;  // returns the request length
    const char* expected;
};

TEST(Builders, LayOutTheRequestBytes) {
    const std::array<unsigned char, 16> data16{0x00, 0x00, 0x3F, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::array<unsigned char, 4> data21{0xDE, 0xAD, 0xBE, 0xEF};
    const BuilderCase cases[] = {
        {"read fn4",
         [](unsigned char* o) {
             Zorv_Comando_Lectura(1, 4, 11, 6, o);
             return 6;
         },
         "01 04 00 0B 00 06"},
        // Only the count's low byte travels; the register its low 16 bits.
        {"read count 300 register 0x1FFFF",
         [](unsigned char* o) {
             // 300 is 0x12C, so only 2C is sent as the count; 0x1FFFF is cut to FF FF.
             Zorv_Comando_Lectura(0x22, 3, 0x1FFFF, 300, o);
             return 6;
         },
         "22 03 FF FF 00 2C"},
        {"fn16 8 regs",
         [&](unsigned char* o) {
             // Whatever the builder leaves in len after the call is the length that gets checked.
             int len = 16;
             Zorv_Comando_16(1, 24, 8, data16.data(), o, &len);
             return len;
         },
         "01 10 00 18 00 08 10 00 00 3F 80 01 02 03 04 05 06 07 08 09 0A 0B 0C"},
        // The byte count is one byte and wraps from 128 registers on.
        {"fn16 byte count wraps",
         [&](unsigned char* o) {
             // 130 registers make 260 data bytes, and 260 mod 256 is 4, which gives the 04 after
             // 00 82.
             int len = 0;
             Zorv_Comando_16(1, 0, 130, data16.data(), o, &len);
             return len;
         },
         "01 10 00 00 00 82 04"},
        {"fn20",
         [](unsigned char* o) {
             Zorv_Comando_0x14(9, 0x0102, 0x0304, 0x0506, o);
             return 10;
         },
         "09 14 07 06 01 02 03 04 05 06"},
        {"fn21",
         [&](unsigned char* o) {
             Zorv_Comando_21(9, 4, 1, 2, data21.data(), o);
             return 14;
         },
         "09 15 0B 06 00 04 00 01 00 02 DE AD BE EF"},
        {"fn5",
         [](unsigned char* o) {
             Zorv_Comando_0x5(1, 0xAC, 0xFF00, o);
             return 6;
         },
         "01 05 00 AC FF 00"},
        {"fn1",
         [](unsigned char* o) {
             Zorv_Comando_0x1(1, 19, 300, o);
             return 6;
         },
         "01 01 00 13 01 2C"},
        {"fn14 AA CC",
         [](unsigned char* o) {
             Zorv_Comando_0x0E(5, 0, 1, o);
             return 8;
         },
         "05 0E AA CC 00 00 01 FF"},
        {"fn14 QTW",
         [](unsigned char* o) {
             Zorv_Comando_0x0E_QTW(5, 0x1234, 0xABCD, o);
             return 8;
         },
         "05 0E E0 E0 12 34 AB CD"},
        {"fn14 A9",
         [](unsigned char* o) {
             Zorv_Comando_0x0E_2(5, 0x42, o);
             return 6;
         },
         "05 0E A9 42 FF FF"},
    };
    for (const auto& c : cases) {
        // Every byte starts as 0xEE, so a builder that writes one byte past its request changes
        // out[len] and fails the second check. The 300-byte buffer keeps such an overrun inside
        // the array.
        std::array<unsigned char, 300> out{};
        out.fill(0xEE);
        const int len = c.build(out.data());
        EXPECT_EQ(to_hex(Bytes(out.begin(), out.begin() + len)), c.expected) << c.name;
        EXPECT_EQ(out[static_cast<std::size_t>(len)], 0xEE) << c.name << ": wrote past the request";
    }
}

TEST(Crc16, CheckValueAndFrames) {
    // Nine digits plus two spare bytes, where the CRC is stored after the data with its low byte
    // first, as the comparison reads it.
    std::array<unsigned char, 11> digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Zorv_CalculoCRC_2(digits.data(), 9);
    EXPECT_EQ(digits[9] | digits[10] << 8, 0x4B37);

    const struct {
        const char* frame;
        const char* crc;
    } frames[] = {
        {"01 04 00 0B 00 06", "01 CA"},
        {"01 04 00 00 00 01", "31 CA"},
        {"01 10 00 01 00 02 04 00 00 3F 80", "22 33"},
    };
    for (const auto& f : frames) {
        Bytes b = from_hex(f.frame);
        const std::size_t n = b.size();
        // Two extra bytes give the CRC a place to be stored right after the frame.
        b.resize(n + 2);
        Zorv_CalculoCRC_2(b.data(), static_cast<int>(n));
        EXPECT_EQ(to_hex(Bytes(b.begin() + static_cast<long>(n), b.end())), f.crc) << f.frame;
        // Over a frame that ends in its correct CRC it stores two zeros.
        b.resize(n + 4);
        Zorv_CalculoCRC_2(b.data(), static_cast<int>(n + 2));
        EXPECT_EQ(b[n + 2], 0);
        EXPECT_EQ(b[n + 3], 0);
    }
}

TEST(Crc32, JamcrcCheckValueAndEmptyBuffer) {
    // Nine digits plus four bytes, into which the call also writes the returned CRC, least
    // significant byte first: 0x340BC6D9 is stored as D9 C6 0B 34.
    std::array<unsigned char, 13> digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(static_cast<unsigned>(Zorv_CalculoCRC32(digits.data(), 9)), 0x340BC6D9u);
    EXPECT_EQ(to_hex(Bytes(digits.begin() + 9, digits.end())), "D9 C6 0B 34");

    // With no data the result is -1, all ones, and the same four FF bytes are written into the
    // buffer.
    std::array<unsigned char, 4> empty{};
    EXPECT_EQ(Zorv_CalculoCRC32(empty.data(), 0), -1);
    EXPECT_EQ(to_hex(Bytes(empty.begin(), empty.end())), "FF FF FF FF");
}

}  // namespace
