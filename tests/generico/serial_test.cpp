// The generic engine's serial route on a pty pair whose master end plays the
// instrument, on the virtual clock: what goes out, the retry rule with its
// four counters, echo removal, the function-code table, the time-out table,
// the telephone text cut in place, the messages and the icon sequence.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "generico_fixture.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "support/bytes.h"
#include "support/pty.h"
#include "support/ui_test.h"
#include "zorv/generico.h"
#include "zorv/modem.h"

namespace generico_test {
namespace {

namespace ut = rt::ui_test;

constexpr int kCom = 2;

const char* kIdentityRead = "01 04 32 E4 00 01";
const char* kFloatRead = "01 04 10 00 00 02";
const std::string kFloatReply = "01 04 04 41 20 00 00";

class SerialRoute : public GenericTest {
  protected:
    void SetUp() override {
        GenericTest::SetUp();
        ASSERT_FALSE(pty_.path.empty());
        for (int com : {kCom, 5})
            rt::com_set_device(com, pty_.path.c_str());
        trigger_.before = [this] { take_sent(); };
    }
    void take_sent() {
        const Bytes b = kv9tm_test::drain(pty_.master, 0);
        sent_.insert(sent_.end(), b.begin(), b.end());
    }
    void TearDown() override {
        for (int com : {kCom, 5})
            rt::com_set_device(com, nullptr);
        GenericTest::TearDown();
    }

    // The instrument's answers, one per attempt (an empty one is silence).
    // The engine shows "trffc_c.ico" once before it flushes the queues
    // (flush_first; not the ASCII variant) and then at the start of every
    // attempt; a reply written then waits in the port's input queue for the
    // engine's reads.
    void answers(const std::vector<Bytes>& replies, bool flush_first = true) {
        trigger_.clear();
        if (flush_first) trigger_.arm("trffc_c.ico", [] {});
        for (const Bytes& r : replies)
            trigger_.arm("trffc_c.ico", [this, r] {
                if (!r.empty()) kv9tm_test::write_all(pty_.master, r);
            });
    }

    int transact(const std::string& request_hex, int com = kCom, int baud = 9600, char* telefono = nullptr,
                 int extra = 0) {
        request_ = from_hex(request_hex);
        const int len = static_cast<int>(request_.size());
        request_.resize(request_.size() + 2);
        reply_.fill(0xEE);
        char empty[1] = "";
        rt::tray_clear_history();
        sent_.clear();
        const double t0 = Timer();
        const int r = Zorv_TransmitirDatos(com, request_.data(), len, reply_.data(), baud,
                                           telefono != nullptr ? telefono : empty, 1, extra, "", 0);
        elapsed_ = Timer() - t0;
        take_sent();
        return r;
    }
    // The requests that went out, each with its CRC.
    std::string requests(const std::string& request_hex, int times) const {
        std::string out;
        const std::string one = to_hex(with_crc(from_hex(request_hex)));
        for (int i = 0; i < times; ++i)
            out += (out.empty() ? "" : " ") + one;
        return out;
    }
    Bytes reply(std::size_t n) const { return Bytes(reply_.begin(), reply_.begin() + static_cast<long>(n)); }

    kv9tm_test::Pty pty_;
    Bytes request_;
    std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90> reply_{};
    Bytes sent_;
    double elapsed_ = 0;
};

TEST_F(SerialRoute, ReadReplyIsTakenWithItsCrcAndThePortClosed) {
    answers({with_crc(from_hex(kFloatReply))});
    ASSERT_EQ(transact(kFloatRead), 0);
    EXPECT_EQ(to_hex(sent_), requests(kFloatRead, 1));
    // The CRC is appended in place in the caller's buffer.
    EXPECT_EQ(to_hex(request_), requests(kFloatRead, 1));
    EXPECT_EQ(reply(9), with_crc(from_hex(kFloatReply)));
    EXPECT_EQ(icons(), (std::vector<std::string>{"trffc_c.ico", "trffc_c.ico", "trffc_b.ico", "trffc_a.ico"}));
    EXPECT_TRUE(recorder_->shown().empty());
    EXPECT_NEAR(elapsed_, 0.0, 1e-6);
    EXPECT_LT(GetInQLen(kCom), 0) << "a direct line is closed after the call";
}

TEST_F(SerialRoute, RetryRuleCountsEachKindOfFailureApart) {
    const Bytes good = with_crc(from_hex(kFloatReply));
    Bytes bad_crc = good;
    bad_crc.back() ^= 0xFF;
    const Bytes header_only = from_hex("01 04 04");
    const Bytes silence;
    struct Case {
        const char* name;
        std::vector<Bytes> answers;
        int result;
        int attempts;
        std::vector<std::string> messages;
        double seconds;  // header and rest failures wait out the 1.0 s time-out
    };
    const Case cases[] = {
        {"bad CRC once", {bad_crc, good}, 0, 2, {}, 0.0},
        {"bad CRC twice", {bad_crc, bad_crc}, 1, 2, {"CRC error\n(219600)"}, 0.0},
        {"silence twice", {silence, silence}, 1, 2, {"No answer\n(219600)"}, 2.0},
        {"rest missing twice", {header_only, header_only}, 1, 2, {"No answer\n(219600)"}, 2.0},
        // One of each kind, then a good reply: four attempts.
        {"one failure of each kind", {bad_crc, header_only, silence, good}, 0, 4, {}, 2.0},
        // The counters do not add up: the second CRC failure ends it.
        {"second CRC failure after others",
         {bad_crc, header_only, silence, bad_crc},
         1,
         4,
         {"CRC error\n(219600)"},
         2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->clear();
        answers(c.answers);
        EXPECT_EQ(transact(kFloatRead), c.result);
        EXPECT_EQ(to_hex(sent_), requests(kFloatRead, c.attempts));
        EXPECT_EQ(recorder_->messages(), c.messages);
        for (const auto& s : recorder_->shown())
            EXPECT_EQ(s.title, title());
        EXPECT_NEAR(elapsed_, c.seconds, 1e-6);
        if (c.result == 0) {
            EXPECT_EQ(reply(9), good);
        }
        if (c.result == 1) {
            // The failure image stays up until a transaction succeeds.
            ASSERT_FALSE(icons().empty());
            EXPECT_EQ(icons().back(), "trffc_d.ico");
        }
    }
}

TEST_F(SerialRoute, WriteReplyEndsAfterItsHeaderWithEightOnes) {
    for (const char* function : {"10", "05", "06"}) {
        SCOPED_TRACE(function);
        answers({from_hex(std::string("01 ") + function + " 32")});
        ASSERT_EQ(transact(std::string("01 ") + function + " 39 30 00 01 02 00 00"), 0);
        EXPECT_EQ(reply(9), from_hex("01 01 01 01 01 01 01 01 EE"));
        EXPECT_NEAR(elapsed_, 0.2, 1e-6);
        EXPECT_EQ(icons().back(), "trffc_a.ico");
    }
}

TEST_F(SerialRoute, RepliesAreReadAsTheirFunctionCodeSays) {
    struct Case {
        const char* name;
        const char* request;
        Bytes answer;
        int result;
        std::size_t taken;           // bytes of the answer that end up in the reply buffer
        const char* call = nullptr;  // over a call to this number, up on the port
    };
    const Case cases[] = {
        // An exception reply is a success with its three header bytes.
        {"exception", kFloatRead, with_crc(from_hex("01 84 02")), 0, 3},
        // Function 3 is counted and checked like 4.
        {"function 3", "01 03 00 00 00 01", with_crc(from_hex("01 03 02 12 34")), 0, 7},
        // A byte count of 0 is a rest failure, twice.
        {"count 0", kFloatRead, with_crc(from_hex("01 04 00")), 1, 0},
        // 0x90: four more header bytes, then byte 6 + 2 more, unchecked.
        {"function 0x90", "01 90 00 00", from_hex("01 90 00 00 00 00 03 AA BB CC 00 00"), 0, 12},
        // Other function codes read nothing after the header.
        {"function 17", "01 11", from_hex("01 11 05 01 02 03 04 05"), 0, 3},
        // Over a call a read restarts the 180 s inactivity timer, a write
        // does not.
        {"function 4 over a call", kFloatRead, with_crc(from_hex(kFloatReply)), 0, 9, "5550123"},
        {"function 16 over a call", "01 10 39 30 00 01 02 00 00", from_hex("01 10 39"), 0, 0, "5550123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<char, 16> number{};
        if (c.call != nullptr) {
            ASSERT_EQ(OpenComConfig(kCom, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
            modem_conectado = 1;
            std::snprintf(telefono_del_modem, sizeof telefono_del_modem, "%s", c.call);
            puerto_del_modem = kCom;
            velocidad_del_modem = 9600;
            std::snprintf(number.data(), number.size(), "%s", c.call);
            Resetea_inactividad_modem();
            ut::advance(100);
        }
        answers({c.answer, c.answer});
        EXPECT_EQ(transact(c.request, kCom, 9600, number.data()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(reply(c.taken), Bytes(c.answer.begin(), c.answer.begin() + long(c.taken)));
        }
        if (c.call != nullptr) {
            ut::advance(100);
            const bool restarted = from_hex(c.request)[1] != 16;
            EXPECT_EQ(modem_conectado, restarted ? 1 : 0) << "200 s after the last restart but for this transaction";
            Zorv_Colgar_Modem();
        }
    }
}

// A 0x90 reply to a request of another function announces more than the
// buffer sized for that request holds: the engine keeps within it.
TEST_F(SerialRoute, StrayLongReplyStaysWithinTheCommonBuffer) {
    Bytes answer = from_hex("01 90 00 00 00 00 FF");
    answer.resize(7 + 255 + 2, 0x55);
    answers({answer});
    std::vector<unsigned char> exact(ZORV_GENERICO_RESPUESTA, 0);
    Bytes request = from_hex(kFloatRead);
    request.resize(8);
    char telefono[1] = "";
    EXPECT_EQ(Zorv_TransmitirDatos(kCom, request.data(), 6, exact.data(), 9600, telefono, 0, 0, "", 0), 0);
    EXPECT_EQ(exact.back(), 0x55);
}

TEST_F(SerialRoute, EchoIsReadAwayWhenAsked) {
    Quitar_ECO_232 = 1;
    const Bytes echo = with_crc(from_hex(kFloatRead));
    const Bytes good = with_crc(from_hex(kFloatReply));
    Bytes both = echo;
    both.insert(both.end(), good.begin(), good.end());

    answers({both});
    ASSERT_EQ(transact(kFloatRead), 0);
    EXPECT_EQ(reply(9), good);
    EXPECT_EQ(icons(),
              (std::vector<std::string>{"trffc_c.ico", "trffc_c.ico", "trffc_b.ico", "trffc_b.ico", "trffc_a.ico"}));

    // Whatever comes first is taken for the echo: on a line without one the
    // start of the reply is lost, and the nine bytes leave one for a header.
    answers({good, good});
    EXPECT_EQ(transact(kFloatRead), 1);
    EXPECT_EQ(recorder_->messages(), (std::vector<std::string>{"No answer\n(219600)"}));

    // Fewer bytes than the echo: final at once, no second attempt.
    recorder_->clear();
    const Bytes identity = with_crc(from_hex("01 04 02 00 01"));
    answers({identity, identity});
    EXPECT_EQ(transact(kIdentityRead), 1);
    EXPECT_EQ(to_hex(sent_), requests(kIdentityRead, 1));
    EXPECT_EQ(recorder_->messages(), (std::vector<std::string>{"No answer (ECHO)\n(219600)"}));
    EXPECT_NEAR(elapsed_, 1.0, 1e-6);
}

TEST_F(SerialRoute, TimeOutFollowsSpeedExtraTimeRouteAndPort) {
    struct Case {
        int com, baud, extra;
        double seconds;
        const char* call = nullptr;  // over a call to this number, up on the port
        bool request = false;        // through a request, with the requests' own extra-time flag
    };
    const Case cases[] = {
        {2, 9600, 0, 1.0},
        {5, 9600, 0, 6.0},
        {2, 9600, 1, 3.0},
        {2, 14400, 0, 5.5},
        {2, 300, 0, 5.5},
        {2, 600, 0, 4.5},
        {2, 1200, 0, 3.5},
        {2, 2400, 0, 2.5},
        {2, 4800, 0, 1.5},
        {2, 19200, 0, 0.5},
        {5, 19200, 1, 7.5},
        // Over the modem: 1.0 s more, 2.0 s (and the GSM setting, unset
        // here) for a number beginning with '6'.
        {2, 9600, 0, 2.0, "5550123"},
        {2, 9600, 0, 3.0, "600111"},
        {5, 9600, 1, 9.0, "5550123"},
        // The requests ask for no extra time unless told to.
        {2, 9600, 0, 1.0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "COM " << c.com << " at " << c.baud << " extra " << c.extra << " call "
                                          << (c.call ? c.call : "none") << (c.request ? " request" : ""));
        answers({});
        std::array<char, 16> number{};
        if (c.call != nullptr) {
            ASSERT_EQ(OpenComConfig(c.com, "", c.baud, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
            modem_conectado = 1;
            std::snprintf(telefono_del_modem, sizeof telefono_del_modem, "%s", c.call);
            puerto_del_modem = c.com;
            velocidad_del_modem = c.baud;
            std::snprintf(number.data(), number.size(), "%s", c.call);
        }
        if (c.request) {
            const double t0 = Timer();
            unsigned char identity = 0;
            EXPECT_EQ(Zorv_LeerIdentidad(c.com, 1, &identity, c.baud, number.data(), "", 0), -1);
            elapsed_ = Timer() - t0;
        } else {
            EXPECT_EQ(transact(kIdentityRead, c.com, c.baud, number.data(), c.extra), 1);
        }
        // Two header failures, each after one whole time-out.
        EXPECT_NEAR(elapsed_ / 2, c.seconds, 1e-6);
        if (c.call != nullptr) {
            EXPECT_EQ(modem_conectado, 1) << "a failed transaction keeps the call";
            Zorv_Colgar_Modem();
        }
    }
}

TEST_F(SerialRoute, TelephoneBeginningWithABlankIsADirectLineCutInPlace) {
    char telefono[] = " 5550123";
    answers({with_crc(from_hex("01 04 02 00 01"))});
    EXPECT_EQ(transact(kIdentityRead, kCom, 9600, telefono), 0);
    EXPECT_STREQ(telefono, "");
    EXPECT_EQ(to_hex(sent_), requests(kIdentityRead, 1));
}

// A direct transaction leaves a call that is up on another port as it is;
// on the call's own port it hangs the call up first, rather than close the
// port under it and leave it recorded as up.
TEST_F(SerialRoute, ADirectLineIsOpenedWhileAModemCallIsUpElsewhereAndHangsUpOneOnItsOwnPort) {
    constexpr int kComModem = 7;
    kv9tm_test::Pty modem_line;
    ASSERT_FALSE(modem_line.path.empty());
    rt::com_set_device(kComModem, modem_line.path.c_str());
    const auto call_up = [](int com) {
        ASSERT_EQ(OpenComConfig(com, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
        modem_conectado = 1;
        std::snprintf(telefono_del_modem, sizeof telefono_del_modem, "%s", "5550123");
        puerto_del_modem = com;
        velocidad_del_modem = 9600;
    };
    ASSERT_NO_FATAL_FAILURE(call_up(kComModem));
    answers({with_crc(from_hex("01 04 02 00 01"))});
    EXPECT_EQ(transact(kIdentityRead), 0);
    EXPECT_EQ(modem_conectado, 1) << "the call on the other port stays";
    EXPECT_STREQ(telefono_del_modem, "5550123");
    EXPECT_GE(GetInQLen(kComModem), 0) << "and keeps its port";
    Zorv_Colgar_Modem();
    rt::com_set_device(kComModem, nullptr);

    ASSERT_NO_FATAL_FAILURE(call_up(kCom));
    answers({with_crc(from_hex("01 04 02 00 01"))});
    EXPECT_EQ(transact(kIdentityRead), 0);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_STREQ(telefono_del_modem, "");
    EXPECT_LT(GetInQLen(kCom), 0) << "a direct line is closed after the call";
}

TEST_F(SerialRoute, PortThatDoesNotOpenIsTriedSixtyTimes) {
    rt::com_set_device(kCom, "/nonexistent/tty");
    EXPECT_EQ(transact(kIdentityRead), 1);
    EXPECT_NEAR(elapsed_, 59 * 0.02, 1e-9);
    EXPECT_EQ(recorder_->shown(), (std::vector<Shown>{{title(), "COM port error\n(2)"}}));
}

TEST_F(SerialRoute, BadArgumentsSendNothing) {
    std::array<unsigned char, 8> request{1, 4, 0, 0, 0, 1, 0, 0};
    char telefono[1] = "";
    for (int length : {0, -1, 255}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Zorv_TransmitirDatos(kCom, request.data(), length, reply_.data(), 9600, telefono, 1, 0, "", 0), 1);
    }
    EXPECT_EQ(Zorv_TransmitirDatos(kCom, nullptr, 6, reply_.data(), 9600, telefono, 0, 0, "", 0), 1);
    EXPECT_EQ(Zorv_TransmitirDatos(kCom, request.data(), 6, nullptr, 9600, telefono, 0, 0, "", 0), 1);
    take_sent();
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(recorder_->messages().size(), 3u);
}

TEST_F(SerialRoute, CrcIsStoredLowByteFirst) {
    std::array<unsigned char, 8> frame{0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0, 0};
    Zorv_CalculoCRC(frame.data(), 6);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), with_crc(from_hex("01 04 00 00 00 01")));
    EXPECT_EQ(to_hex(Bytes(frame.begin() + 6, frame.end())), "31 CA");
}

// The ASCII variant: fixed 300 baud and 5.5 s, the echo always read away,
// the reply as long as the caller says.
TEST_F(SerialRoute, AsciiTakesTheStatedLengthAfterTheEcho) {
    const char* request = "01 04 32 E5 00 03";
    const Bytes echo = with_crc(from_hex(request));
    const Bytes good = with_crc(from_hex("01 04 06 4B 56 39 54 4D 00"));
    auto joined = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Bytes bad_crc = good;
    bad_crc.back() ^= 1;
    const std::string where = "(" + std::to_string(kCom) + "1300)";
    struct Case {
        const char* name;
        std::vector<Bytes> answers;
        int length;  // stated
        int result;
        int attempts;
        std::vector<std::string> messages;
        double seconds;
    };
    const Case cases[] = {
        {"with echo", {joined(echo, good)}, 11, 0, 1, {}, 0.0},
        // One byte short, twice: two whole time-outs.
        {"one byte short", {joined(echo, good), joined(echo, good)}, 12, 1, 2, {"No answer\n" + where}, 11.0},
        {"short then whole",
         {joined(echo, Bytes(good.begin(), good.end() - 1)), joined(echo, good)},
         11,
         0,
         2,
         {},
         5.5},
        {"bad CRC twice", {joined(echo, bad_crc), joined(echo, bad_crc)}, 11, 1, 2, {"CRC error\n" + where}, 0.0},
        {"length 2", {echo, echo}, 2, 1, 2, {"No answer\n" + where}, 0.0},
        // No echo on the line: the 11 bytes fill the echo's 8 and the rest
        // is short; a reply shorter than the echo ends it at once.
        {"no echo", {good, good}, 11, 1, 2, {"No answer\n" + where}, 11.0},
        {"no echo, short reply",
         {Bytes(good.begin(), good.begin() + 7)},
         11,
         1,
         1,
         {"No answer (ECHO)\n" + where},
         5.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->clear();
        answers(c.answers, false);
        request_ = from_hex(request);
        request_.resize(request_.size() + 2);
        reply_.fill(0xEE);
        sent_.clear();
        const double t0 = Timer();
        EXPECT_EQ(Zorv_TransmitirDatos_ASCII(kCom, request_.data(), 6, reply_.data(), 1, c.length), c.result);
        EXPECT_NEAR(Timer() - t0, c.seconds, 1e-6);
        take_sent();
        EXPECT_EQ(to_hex(sent_), requests(request, c.attempts));
        EXPECT_EQ(recorder_->messages(), c.messages);
        if (c.result == 0) {
            EXPECT_EQ(reply(11), good);
        }
        EXPECT_LT(GetInQLen(kCom), 0) << "the port is closed after every call";
    }
}

}  // namespace
}  // namespace generico_test
