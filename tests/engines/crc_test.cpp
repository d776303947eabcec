// The library's three names for the Modbus CRC (the Modbus engine's, the
// generic engine's and the Tipo 3 one) are one computation with one
// behaviour at the edges: a table of frames with their CRC written out by
// hand, and of buffers and lengths that must not be written.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "zorv/generico.h"
#include "zorv/modbus.h"
#include "zorv/tipo3.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

struct Name {
    const char* name;
    void (*crc)(unsigned char*, int);
};

const Name kNames[] = {
    {"Zorv_CalculoCRC_2", Zorv_CalculoCRC_2},
    {"Zorv_CalculoCRC", Zorv_CalculoCRC},
    {"Zorv_CalculoCRC_Tipo_3", Zorv_CalculoCRC_Tipo_3},
};

Bytes counting(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(i));
    return b;
}

TEST(Crc16, EveryNameGivesTheSameCrcLowByteFirstAfterTheBytes) {
    const struct {
        Bytes frame;
        const char* crc;
    } cases[] = {
        {from_hex("31 32 33 34 35 36 37 38 39"), "37 4B"},  // the check value 4B37h
        {from_hex("01 04 00 0B 00 06"), "01 CA"},
        {from_hex("01 04 00 00 00 01"), "31 CA"},
        {from_hex("01 10 00 01 00 02 04 00 00 3F 80"), "22 33"},
        {from_hex("FF"), "FF 00"},
        {from_hex("00"), "BF 40"},
        {counting(256), "6C DE"},  // every byte value through the register
    };
    for (const Name& n : kNames) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(n.name) + " over " + to_hex(Bytes(c.frame.begin(), c.frame.begin() + 1)) +
                         "... (" + std::to_string(c.frame.size()) + " bytes)");
            Bytes b = c.frame;
            const std::size_t len = b.size();
            b.resize(len + 4, 0xEE);
            n.crc(b.data(), static_cast<int>(len));
            EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<long>(len)), c.frame) << "the bytes themselves";
            EXPECT_EQ(to_hex(Bytes(b.begin() + static_cast<long>(len), b.begin() + static_cast<long>(len) + 2)), c.crc);
            EXPECT_EQ(to_hex(Bytes(b.end() - 2, b.end())), "EE EE") << "nothing past the CRC";
            // Over a frame that ends in its correct CRC: two zero bytes.
            n.crc(b.data(), static_cast<int>(len + 2));
            EXPECT_EQ(to_hex(Bytes(b.end() - 2, b.end())), "00 00");
        }
    }
}

TEST(Crc16, NoBytesOrNoBufferWritesNothing) {
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.name);
        for (const int length : {0, -1, -2, -1000, INT_MIN}) {
            Bytes b(8, 0xEE);
            n.crc(b.data(), length);
            EXPECT_EQ(to_hex(b), "EE EE EE EE EE EE EE EE") << "length " << length;
        }
        for (const int length : {0, -1, 9, INT_MAX}) {
            n.crc(nullptr, length);  // returns, as the others do
        }
    }
}

}  // namespace
