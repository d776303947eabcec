// The transaction engine on a serial line: a real pty pair whose master end
// plays the instrument, on the virtual clock so that time-outs cost nothing
// and the pauses can be measured exactly.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "support/bytes.h"
#include "support/serial_peer.h"
#include "zorv/iconos.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

constexpr int kCom = 7;

class SerialEngine : public kv9tm_test::SerialPeerTest {
  protected:
    SerialEngine() : SerialPeerTest(kCom) {}

    // The instrument answers with these bytes (none: silence).
    void answer(Bytes reply) {
        trigger_.arm("trffc_c.ico", [this, reply] { kv9tm_test::write_all(pty_.master, reply); });
    }

    // Runs one transaction; returns its result, leaves the bytes sent in
    // sent_ and the virtual time it took in elapsed_.
    int transact(const char* request_hex, int expected, int report = 0) {
        Bytes req = from_hex(request_hex);
        const int len = static_cast<int>(req.size());
        req.resize(req.size() + 2);
        reply_.fill(0xEE);
        const double t0 = Timer();
        const int r =
            Zorv_Transmitir_Modbus(kCom, req.data(), len, reply_.data(), expected, report, "", 0, "127.0.0.1");
        elapsed_ = Timer() - t0;
        sent_ = kv9tm_test::drain(pty_.master, 50);
        return r;
    }

    std::array<unsigned char, kZorvReplyBufferSize> reply_{};
    Bytes sent_;
    double elapsed_ = 0;
};

const char* kRead6 = "01 04 00 0B 00 06";
const char* kReply6 = "01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F 18 B3";

struct Case {
    const char* name;
    const char* request;
    int expected;
    const char* answer;  // "" is silence
    int result;
    double seconds;  // virtual time the call takes: time-outs and pauses
};

TEST_F(SerialEngine, ResultCodesByPeerBehaviour) {
    const Case cases[] = {
        {"six input registers", kRead6, 12, kReply6, 1, 0.15},
        // The exception is complete after 5 bytes: no time-out is waited.
        {"exception", kRead6, 12, "01 84 02 C2 C1", -3, 0.15},
        {"last byte corrupted", kRead6, 12, "01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F 18 B4", -2, 0.15},
        // The rest never comes: one 2 s time-out, then the CRC check fails.
        {"header only", kRead6, 12, "01 04 0C", -2, 2.15},
        {"shorter than announced", kRead6, 12, "01 04 0C 00 00 43 66 18 B3", -2, 2.15},
        // Fewer than 3 bytes: a header failure, flashed twice.
        {"two bytes", kRead6, 12, "01 04", -1, 2.3},
        {"silence", kRead6, 12, "", -1, 2.3},
        // Function 16 answers 8 bytes whatever the request length.
        {"write reply", "01 10 00 01 00 02 04 00 00 3F 80", 8, "01 10 00 01 00 02 10 08", 1, 0.15},
        // Function 1 counts from its byte count, with 5 s time-outs.
        {"read coils", "01 01 00 00 00 08", 1, "01 01 01 05 91 8B", 1, 0.15},
        {"read coils silence", "01 01 00 00 00 08", 1, "", -1, 5.3},
        // Its exception is not recognised early: the rest read times out.
        {"read coils exception", "01 01 00 00 00 08", 1, "01 81 02 C1 91", -3, 5.15},
        // Function 14 takes its whole length from the caller.
        {"fn14 length 10", "05 0E AA CC 00 00 01 FF", 10, "05 0E AA CC 00 00 01 FF 26 3E", 1, 0.15},
        // Lengths from the caller are clamped, never sizing a read past the buffer.
        {"fn14 absurd length", "05 0E AA CC 00 00 01 FF", 1 << 30, "05 0E AA CC 00 00 01 FF 26 3E", 1, 2.15},
        {"fn14 negative length", "05 0E AA CC 00 00 01 FF", -50, "05 0E AA CC 00 00 01 FF 26 3E", -2, 0.15},
        {"fn20 absurd length", "01 14 07 06 00 04 00 01 00 02", 1 << 30, "01 14 06 05 06 DE AD BE EF", -2, 2.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(from_hex(c.answer));
        EXPECT_EQ(transact(c.request, c.expected), c.result);
        EXPECT_NEAR(elapsed_, c.seconds, 0.01);
        Bytes framed = from_hex(c.request);
        framed.resize(framed.size() + 2);
        Zorv_CalculoCRC_2(framed.data(), static_cast<int>(framed.size() - 2));
        // A header failure flushes the output queue, which on a pty also drops
        // the request the master has not read yet.
        if (c.result != -1) {
            EXPECT_EQ(to_hex(sent_), to_hex(framed));
        }
        if (c.result == 1) {
            EXPECT_EQ(to_hex(Bytes(reply_.begin(), reply_.begin() + from_hex(c.answer).size())), c.answer);
        }
        kv9tm_test::drain(pty_.master, 0);
    }
}

// The pause setting times the end pause and each failure flash; the
// time-outs stay as they are.
TEST_F(SerialEngine, PauseSettingTimesThePauses) {
    struct PauseCase {
        double pause;
        const char* answer;
        int result;
        double seconds;
    };
    const PauseCase cases[] = {
        {0.05, kReply6, 1, 0.05}, {0.05, "01 84 02 C2 C1", -3, 0.05},
        {0.05, "", -1, 2.1},  // header failure: two flashes
        {0.0, "", -1, 2.0},       {0.4, "01 04 0C", -2, 2.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause);
        Zorv_Modbus_FijarPausa(c.pause);
        answer(from_hex(c.answer));
        EXPECT_EQ(transact(kRead6, 12), c.result);
        EXPECT_NEAR(elapsed_, c.seconds, 0.01);
        kv9tm_test::drain(pty_.master, 0);
    }
    Zorv_Modbus_FijarPausa(0.15);
}

TEST_F(SerialEngine, SendsTheSpecifiedFramesByteExact) {
    answer(from_hex(kReply6));
    ASSERT_EQ(transact(kRead6, 12), 1);
    EXPECT_EQ(to_hex(sent_), "01 04 00 0B 00 06 01 CA");
    answer(from_hex("01 10 00 01 00 02 10 08"));
    ASSERT_EQ(transact("01 10 00 01 00 02 04 00 00 3F 80", 8), 1);
    EXPECT_EQ(to_hex(sent_), "01 10 00 01 00 02 04 00 00 3F 80 22 33");
}

TEST_F(SerialEngine, IconSequences) {
    answer(from_hex(kReply6));
    ASSERT_EQ(transact(kRead6, 12), 1);
    EXPECT_EQ(kv9tm_test::icon_history(),
              (std::vector<std::string>{"trffc_a.ico", "trffc_c.ico", "trffc_b.ico", "trffc_a.ico"}));

    // A failure leaves "trffc_d.ico" up, not a flash of one pause.
    rt::tray_clear_history();
    answer(from_hex("01 84 02 C2 C1"));
    ASSERT_EQ(transact(kRead6, 12), -3);
    EXPECT_EQ(kv9tm_test::icon_history(),
              (std::vector<std::string>{"trffc_a.ico", "trffc_c.ico", "trffc_b.ico", "trffc_d.ico"}));

    // A header failure shows "trffc_d.ico" for two pauses; the idle image
    // does not come back in between, nor at the start of the call.
    rt::tray_clear_history();
    answer(from_hex("01"));
    ASSERT_EQ(transact(kRead6, 12), -1);
    EXPECT_EQ(kv9tm_test::icon_history(), (std::vector<std::string>{"trffc_c.ico", "trffc_d.ico", "trffc_d.ico"}));

    // The next success puts the idle image back.
    rt::tray_clear_history();
    answer(from_hex(kReply6));
    ASSERT_EQ(transact(kRead6, 12), 1);
    EXPECT_EQ(kv9tm_test::icon_history(), (std::vector<std::string>{"trffc_c.ico", "trffc_b.ico", "trffc_a.ico"}));
}

TEST_F(SerialEngine, ReportFlagComposesMessageAndTitle) {
    std::array<char*, 30> table{};
    char error[] = "Error", noAnswer[] = "No answer", crc[] = "CRC error";
    table[21] = error;
    table[24] = noAnswer;
    table[25] = crc;
    etiqueta = table.data();
    etiqueta_elementos = static_cast<int>(table.size());

    answer(from_hex("01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F 18 B4"));
    ASSERT_EQ(transact(kRead6, 12, 1), -2);
    EXPECT_STREQ(Zorv_Modbus_UltimoMensaje(), "CRC error\n(:7)");
    EXPECT_STREQ(Zorv_Modbus_UltimoTitulo(), "Error - KV9TM v 1.0.0");

    answer({});
    ASSERT_EQ(transact(kRead6, 12, 1), -1);
    EXPECT_STREQ(Zorv_Modbus_UltimoMensaje(), "No answer\n(:7)");

    // Without the flag the last message stays as it was.
    answer(from_hex("01 84 02 C2 C1"));
    ASSERT_EQ(transact(kRead6, 12, 0), -3);
    EXPECT_STREQ(Zorv_Modbus_UltimoMensaje(), "No answer\n(:7)");
    answer(from_hex("01 84 02 C2 C1"));
    ASSERT_EQ(transact(kRead6, 12, 1), -3);
    EXPECT_STREQ(Zorv_Modbus_UltimoMensaje(), "Error\n(:7)");
    etiqueta = nullptr;
    etiqueta_elementos = 0;
}

TEST_F(SerialEngine, RefusesRequestLengthsItCannotFrame) {
    std::array<unsigned char, 300> req{};
    EXPECT_EQ(Zorv_Transmitir_Modbus(kCom, req.data(), 1, reply_.data(), 0, 0, "", 0, ""), -1);
    EXPECT_EQ(Zorv_Transmitir_Modbus(kCom, req.data(), kZorvMaxRequest + 1, reply_.data(), 0, 0, "", 0, ""), -1);
    EXPECT_TRUE(kv9tm_test::drain(pty_.master, 20).empty());
}

TEST_F(SerialEngine, FloatHelperReadsHighWordFirst) {
    answer(from_hex("01 04 04 3F 80 00 00 F6 78"));
    float value = -7.0f;
    ASSERT_EQ(Zorv_Leer_Dato_Flotante(kCom, 1, 0x20, &value, "", 0, ""), 1);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(to_hex(kv9tm_test::drain(pty_.master, 50)), "01 04 00 20 00 02 70 01");
    // On failure the result is left alone.
    answer(from_hex("01 84 02 C2 C1"));
    value = -7.0f;
    EXPECT_EQ(Zorv_Leer_Dato_Flotante(kCom, 1, 0x20, &value, "", 0, ""), -1);
    EXPECT_EQ(value, -7.0f);
}

TEST_F(SerialEngine, RegisterWriteHelpers) {
    answer(from_hex("01 06 00 05 12 34 94 BC"));
    EXPECT_EQ(Zorv_Escribir_Comando_6(kCom, 1, 5, 0x1234, 0, "", 0, ""), 1);
    EXPECT_EQ(to_hex(kv9tm_test::drain(pty_.master, 50)), "01 06 00 05 12 34 94 BC");

    const std::array<unsigned char, 4> data{0x00, 0x00, 0x3F, 0x80};
    answer(from_hex("01 10 00 01 00 02 10 08"));
    EXPECT_EQ(Zorv_EscribirRegistrosModbus(kCom, 1, data.data(), 0, 2, 1, "", 0, ""), 1);
    EXPECT_EQ(to_hex(kv9tm_test::drain(pty_.master, 50)), "01 10 00 01 00 02 04 00 00 3F 80 22 33");
    // A count the request buffer cannot hold sends nothing.
    EXPECT_EQ(Zorv_EscribirRegistrosModbus(kCom, 1, data.data(), 0, 124, 1, "", 0, ""), -1);
    EXPECT_TRUE(kv9tm_test::drain(pty_.master, 20).empty());
    EXPECT_EQ(Zorv_EscribirRegistrosModbus(kCom, 1, data.data(), 0, -1, 1, "", 0, ""), -1);
    EXPECT_TRUE(kv9tm_test::drain(pty_.master, 20).empty());
    // 123 registers, the most one request carries, go out whole.
    const std::array<unsigned char, 246> most{};
    answer(kv9tm_test::with_crc(from_hex("01 10 00 01 00 7B")));
    EXPECT_EQ(Zorv_EscribirRegistrosModbus(kCom, 1, most.data(), 0, 123, 1, "", 0, ""), 1);
    const Bytes sent = kv9tm_test::drain(pty_.master, 50);
    ASSERT_EQ(sent.size(), 7u + 246u + 2u);
    EXPECT_EQ(to_hex(Bytes(sent.begin(), sent.begin() + 7)), "01 10 00 01 00 7B F6");
}

}  // namespace
