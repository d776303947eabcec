// The generic requests byte for byte against a pty peer (virtual clock), and
// the byte-order and digit-text helpers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "generico_fixture.h"
#include "rt/rs232.h"
#include "support/bytes.h"
#include "support/pty.h"
#include "zorv/generico.h"

namespace generico_test {
namespace {

constexpr int kCom = 3;

class Requests : public GenericTest {
  protected:
    void SetUp() override {
        GenericTest::SetUp();
        ASSERT_FALSE(pty_.path.empty());
        rt::com_set_device(kCom, pty_.path.c_str());
        // Collects each request at the icon change, before the flush that follows the change can
        // drop it; sent() later adds whatever is left.
        trigger_.before = [this] {
            const Bytes b = kv9tm_test::drain(pty_.master, 0);
            sent_.insert(sent_.end(), b.begin(), b.end());
        };
    }
    void TearDown() override {
        rt::com_set_device(kCom, nullptr);
        GenericTest::TearDown();
    }
    // The instrument answers each attempt with reply (empty: silence).
    void answer(const Bytes& reply) {
        // Each call replaces the actions armed before, so a reply left over from an earlier
        // request is never sent.
        trigger_.clear();
        // The first trffc_c.ico change passes with nothing written. The reply goes out at each of
        // the next two, so a second attempt meets the same answer.
        trigger_.arm("trffc_c.ico", [] {});
        for (int attempt = 0; attempt < 2; ++attempt)
            trigger_.arm("trffc_c.ico", [this, reply] {
                if (!reply.empty()) kv9tm_test::write_all(pty_.master, reply);
            });
    }
    // What went out since the last look.
    std::string sent() {
        const Bytes b = kv9tm_test::drain(pty_.master, 0);
        sent_.insert(sent_.end(), b.begin(), b.end());
        const std::string out = to_hex(sent_);
        // Emptied so the next call returns only the bytes sent after this one.
        sent_.clear();
        return out;
    }

    kv9tm_test::Pty pty_;
    Bytes sent_;
    // The empty telephone text that every request here passes, so no dial comes before the frames.
    char telefono_[1] = "";
};

TEST_F(Requests, FloatsInBothWordOrders) {
    float value = 0;
    // Address 5, function 4, four data bytes. 41 20 00 00 is 10.0f with its high word first, which
    // order 0 takes as it comes.
    answer(with_crc(from_hex("05 04 04 41 20 00 00")));
    ASSERT_EQ(Zorv_Leer_Float(kCom, 5, 9600, telefono_, 0x12, 0x34, &value, 0, "", 0), 0);
    EXPECT_EQ(value, 10.0f);
    // Register 0x1234 is built from the two address bytes, and two registers hold one float.
    EXPECT_EQ(sent(), to_hex(with_crc(from_hex("05 04 12 34 00 02"))));

    // The same value with its words exchanged; order 1 swaps them back.
    answer(with_crc(from_hex("05 04 04 00 00 41 20")));
    ASSERT_EQ(Zorv_Leer_Float(kCom, 5, 9600, telefono_, 0x12, 0x34, &value, 1, "", 0), 0);
    EXPECT_EQ(value, 10.0f);
    // Only empties the record of what went out.
    sent();

    // This three-byte reply, with no CRC, is enough for a write to return 0.
    answer(from_hex("05 10 12"));
    ASSERT_EQ(Zorv_Escribir_Float(kCom, 5, 9600, telefono_, 0x12, 0x34, 10.0f, 0, "", 0), 0);
    // Function 0x10, two registers, four bytes, the float high word first; with order 1 below, the
    // words are exchanged.
    EXPECT_EQ(sent(), to_hex(with_crc(from_hex("05 10 12 34 00 02 04 41 20 00 00"))));
    answer(from_hex("05 10 12"));
    ASSERT_EQ(Zorv_Escribir_Float(kCom, 5, 9600, telefono_, 0x12, 0x34, 10.0f, 1, "", 0), 0);
    EXPECT_EQ(sent(), to_hex(with_crc(from_hex("05 10 12 34 00 02 04 00 00 41 20"))));
}

TEST_F(Requests, TextsAreCutFromTheirPlaceInTheReply) {
    // Seven places hold six characters and the terminator; the '#' fill shows whether the
    // terminator was written.
    std::array<char, 7> text;
    text.fill('#');
    // Ten data bytes: the last six are the serial number.
    answer(with_crc(from_hex("01 04 0A 41 42 43 44 31 32 33 34 35 36")));
    ASSERT_EQ(Zorv_LeerNumeroSerie(kCom, 1, text.data(), 9600, telefono_, 1, "", 0), 0);
    EXPECT_STREQ(text.data(), "123456");
    // Five registers from 0x32DA give the ten data bytes.
    EXPECT_EQ(sent(), to_hex(with_crc(from_hex("01 04 32 DA 00 05"))));

    text.fill('#');
    answer(with_crc(from_hex("01 04 06 50 51 52 53 54 55")));
    // Three registers give six bytes, and all of them are taken as text.
    ASSERT_EQ(Zorv_LeerTipoAparato(kCom, 1, text.data(), 9600, telefono_, 1, "", 0), 0);
    EXPECT_STREQ(text.data(), "PQRSTU");
    EXPECT_EQ(sent(), to_hex(with_crc(from_hex("01 04 32 E5 00 03"))));

    unsigned char identity = 0;
    answer(with_crc(from_hex("01 04 02 00 2A")));
    // The identity is the low byte of the register, 0x2A.
    ASSERT_EQ(Zorv_LeerIdentidad(kCom, 1, &identity, 9600, telefono_, "", 0), 0);
    EXPECT_EQ(identity, 42);

    answer(from_hex("01 10 32"));
    ASSERT_EQ(Zorv_EscribirIdentidad(kCom, 1, 42, 9600, telefono_, "", 0), 0);
    // A read of the same register 0x32E4 goes out before the write, so two frames are sent.
    EXPECT_EQ(sent(), to_hex(with_crc(from_hex("01 04 32 E4 00 01"))) + " " +
                          to_hex(with_crc(from_hex("01 10 32 E4 00 01 02 00 2A"))));
}

TEST_F(Requests, FailuresLeaveResultsAloneAndResetKeepsTheEnginesCode) {
    // Silence at every attempt: each request fails and must leave its output alone.
    answer({});
    float value = 7.0f;
    EXPECT_EQ(Zorv_Leer_Float(kCom, 1, 9600, telefono_, 0, 0, &value, 0, "", 0), -1);
    EXPECT_EQ(value, 7.0f);
    answer({});
    EXPECT_EQ(Zorv_Escribir_Float(kCom, 1, 9600, telefono_, 0, 0, 1.0f, 0, "", 0), -1);
    answer({});
    EXPECT_EQ(Zorv_EscribirIdentidad(kCom, 1, 3, 9600, telefono_, "", 0), -1);
    answer({});
    // Reset reports a failure as 1, where the other requests return -1.
    EXPECT_EQ(Zorv_ResetInstrumento(kCom, 1, 9600, telefono_, "", 0), 1);
    std::array<char, 7> text{'k', 'e', 'e', 'p', '\0'};
    answer({});
    EXPECT_EQ(Zorv_LeerTipoAparato(kCom, 1, text.data(), 9600, telefono_, 0, "", 0), -1);
    EXPECT_STREQ(text.data(), "keep");

    // Drops the frames of the failed attempts so the next check sees only the reset's frame.
    sent();
    answer(from_hex("01 10 39"));
    EXPECT_EQ(Zorv_ResetInstrumento(kCom, 1, 9600, telefono_, "", 0), 0);
    // The reset writes 0 to register 0x3930.
    EXPECT_EQ(sent(), to_hex(with_crc(from_hex("01 10 39 30 00 01 02 00 00"))));
}

// The engine checks only the function code of a counted reply (and takes an
// exception reply on the serial line as a success with its header): a read
// takes only a reply of its own address, function and byte count, whatever
// its CRC says.
TEST_F(Requests, AReplyToAnotherRequestIsNoValue) {
    struct Case {
        const char* name;
        Bytes reply;
    };
    const Case cases[] = {
        {"another address", with_crc(from_hex("02 04 04 41 20 00 00"))},
        {"a late reply to an identity read", with_crc(from_hex("01 04 02 00 01"))},
        {"a longer count", with_crc(from_hex("01 04 06 41 20 00 00 00 00"))},
        {"another function", with_crc(from_hex("01 03 04 41 20 00 00"))},
        {"an exception", with_crc(from_hex("01 84 02"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.reply);
        float value = 7.0f;
        // Each of these replies is refused with -1, and the value stays 7.0f.
        EXPECT_EQ(Zorv_Leer_Float(kCom, 1, 9600, telefono_, 0x10, 0x00, &value, 0, "", 0), -1);
        EXPECT_EQ(value, 7.0f);
        EXPECT_EQ(sent(), to_hex(with_crc(from_hex("01 04 10 00 00 02")))) << "one attempt: the engine took it";
    }
}

TEST(ByteOrder, WordsAreExchangedAndBackAgain) {
    std::array<unsigned char, 4> v{1, 2, 3, 4};
    // The two 16-bit words change places with their bytes kept in order, so a second call restores
    // the value.
    Zorv_CambioModbusJbus(v.data());
    EXPECT_EQ(v, (std::array<unsigned char, 4>{3, 4, 1, 2}));
    Zorv_CambioModbusJbus(v.data());
    EXPECT_EQ(v, (std::array<unsigned char, 4>{1, 2, 3, 4}));
}

TEST(DigitText, TwoDigitsWithoutTerminator) {
    std::array<char, 3> out{'#', '#', '#'};
    EXPECT_EQ(Zorv_CharTo2Ascii(7, out.data()), 0);
    // Two characters are written with no terminator, so the third place keeps its '#'.
    EXPECT_EQ(std::string(out.data(), 3), "07#");
    EXPECT_EQ(Zorv_CharTo2Ascii(99, out.data()), 0);
    EXPECT_EQ(std::string(out.data(), 2), "99");
    // From 100 on the first place goes past '9' ('0' + 12 is '<').
    EXPECT_EQ(Zorv_CharTo2Ascii(123, out.data()), 0);
    EXPECT_EQ(std::string(out.data(), 2), "<3");
}

TEST(DigitText, FloatsHaveTenCharactersAndTruncatedDecimals) {
    struct Case {
        float value;
        const char* text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Ten characters, right-aligned, with three decimals.
    const Case cases[] = {
        {12.5f, "    12.500"},
        {0.1f, "     0.100"},
        {10000.0f, " 10000.000"},
        {0.0f, "     0.000"},
        {99999.99f, " 99999.992"},  // the float nearest 99999.99
        {1.9999f, "     1.999"},    // truncated, not rounded
        {305.0f, "   305.000"},     // zeros after the first digit are written
        // Outside 0 to 99999.999 nothing fits: stars, still ten characters.
        {100000.0f, "**********"},
        {-0.5f, "**********"},
        {1e30f, "**********"},
        {inf, "**********"},
        {-inf, "**********"},
        {std::nanf(""), "**********"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Guards on either side of the 11 bytes catch a write outside them.
        std::array<char, ZORV_FLOAT_ASCII + 2> out;
        out.fill('#');
        // Writes from the second place so that a guard sits before the text.
        EXPECT_EQ(Zorv_FloatToAscii(c.value, out.data() + 1), 0);
        EXPECT_STREQ(out.data() + 1, c.text);
        EXPECT_EQ(out.front(), '#');
        EXPECT_EQ(out.back(), '#');
    }
}

}  // namespace
}  // namespace generico_test
