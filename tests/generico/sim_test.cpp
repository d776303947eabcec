// The generic engine, its requests and its ASCII variant against kv9tm-sim
// on a pty and on loopback TCP (RTU frames), on the real clock: every
// request over each route, faults injected through the control socket, the
// simulator's echo mode, the 300-baud ASCII line, and the TCP route's own
// failures (silence and an unreachable address on the virtual clock).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "generico_fixture.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "support/bytes.h"
#include "support/sim_process.h"
#include "support/socket.h"
#include "support/temp_dir.h"
#include "zorv/generico.h"
#include "zorv/iconos.h"

namespace generico_test {
namespace {

// At most COM 3: a higher port adds 5 s to every serial time-out.
constexpr int kCom = 3;
constexpr unsigned kFloatRegister = 0x1000;

enum class Route { Pty, Tcp };

// kv9tm-sim (with its RTU over TCP server) on a pty mapped to kCom, on the
// real clock: the simulator answers in real time.
class SimOnPty : public GenericTest {
  protected:
    void SetUp() override {
        GenericTest::SetUp();
        rt::clock_use_virtual(false);
    }
    void TearDown() override {
        rt::com_set_device(kCom, nullptr);
        sim_.reset();
        GenericTest::TearDown();
    }
    void start_sim(const std::vector<std::string>& extra) {
        std::vector<std::string> args{"--pty", dir_.file("kv9tm")};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<kv9tm_test::Sim>(dir_.path(), args);
        rt::com_set_device(kCom, sim_->endpoint("pty").c_str());
    }

    std::unique_ptr<kv9tm_test::Sim> sim_;
};

// The route the engine takes to the simulator is route_.
class SimRoute : public SimOnPty {
  protected:
    void start(const std::vector<std::string>& extra = {}) {
        start_sim(extra);
        port_ = sim_->rtu_port();
    }
    bool tcp() const { return route_ == Route::Tcp; }
    const char* ip() const { return tcp() ? "127.0.0.1" : ""; }
    int tcp_port() const { return tcp() ? port_ : 0; }
    std::size_t mark() const { return sim_->log().size(); }
    std::string where(int address) const {
        std::string out = "(";
        if (tcp()) {
            out += std::to_string(address);
            out += " 127.0.0.1:";
            out += std::to_string(port_);
            out += ")";
        } else {
            out += std::to_string(kCom);
            out += std::to_string(address);
            out += "9600)";
        }
        return out;
    }
    int transmit(const std::string& hex, std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90>& reply) {
        Bytes request = from_hex(hex);
        const int n = static_cast<int>(request.size());
        request.resize(request.size() + 2);
        char telefono[1] = "";
        return Zorv_TransmitirDatos(kCom, request.data(), n, reply.data(), 9600, telefono, 1, 0, ip(), tcp_port());
    }

    int port_ = 0;
    char telefono_[1] = "";
    Route route_ = Route::Pty;
};

// The same test over each route.
class AgainstSim : public SimRoute, public ::testing::WithParamInterface<Route> {
  protected:
    void SetUp() override {
        SimRoute::SetUp();
        route_ = GetParam();
    }
};

INSTANTIATE_TEST_SUITE_P(Routes, AgainstSim, ::testing::Values(Route::Pty, Route::Tcp),
                         [](const auto& info) { return info.param == Route::Tcp ? "Tcp" : "Pty"; });

TEST_P(AgainstSim, EveryGenericRequestIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(start({"--id", "7"}));
    ASSERT_EQ(sim_->control("float 4096 10.0"), "ok");
    ASSERT_EQ(sim_->control("float 4098 -2.5 swap"), "ok");

    unsigned char identity = 0;
    EXPECT_EQ(Zorv_LeerIdentidad(kCom, 7, &identity, 9600, telefono_, ip(), tcp_port()), 0);
    EXPECT_EQ(identity, 7);
    std::array<char, 7> text{};
    EXPECT_EQ(Zorv_LeerNumeroSerie(kCom, 7, text.data(), 9600, telefono_, 1, ip(), tcp_port()), 0);
    EXPECT_STREQ(text.data(), "000123");
    EXPECT_EQ(Zorv_LeerTipoAparato(kCom, 7, text.data(), 9600, telefono_, 1, ip(), tcp_port()), 0);
    EXPECT_STREQ(text.data(), "KV9TM");

    float value = 0;
    EXPECT_EQ(Zorv_Leer_Float(kCom, 7, 9600, telefono_, 0x10, 0x00, &value, 0, ip(), tcp_port()), 0);
    EXPECT_EQ(value, 10.0f);
    EXPECT_EQ(Zorv_Leer_Float(kCom, 7, 9600, telefono_, 0x10, 0x02, &value, 1, ip(), tcp_port()), 0);
    EXPECT_EQ(value, -2.5f);
    EXPECT_EQ(Zorv_Escribir_Float(kCom, 7, 9600, telefono_, 0x10, 0x00, 12.25f, 0, ip(), tcp_port()), 0);
    EXPECT_EQ(sim_->control("getf 4096"), "ok 12.25");
    EXPECT_EQ(Zorv_Escribir_Float(kCom, 7, 9600, telefono_, 0x10, 0x02, 0.5f, 1, ip(), tcp_port()), 0);
    EXPECT_EQ(sim_->control("getf 4098 swap"), "ok 0.5");

    EXPECT_EQ(Zorv_ResetInstrumento(kCom, 7, 9600, telefono_, ip(), tcp_port()), 0);
    EXPECT_EQ(sim_->control("resets"), "ok 1");
    EXPECT_EQ(Zorv_EscribirIdentidad(kCom, 7, 9, 9600, telefono_, ip(), tcp_port()), 0);
    EXPECT_EQ(Zorv_LeerIdentidad(kCom, 9, &identity, 9600, telefono_, ip(), tcp_port()), 0);
    EXPECT_EQ(identity, 9);
    EXPECT_TRUE(recorder_->shown().empty());

    // What went out, byte for byte (the log holds address and PDU).
    const auto log = sim_->log();
    const std::string t = tcp() ? "rtu-over-tcp " : "pty ";
    EXPECT_EQ(log, (std::vector<std::string>{t + "07 04 32 E4 00 01", t + "07 04 32 DA 00 05", t + "07 04 32 E5 00 03",
                                             t + "07 04 10 00 00 02", t + "07 04 10 02 00 02",
                                             t + "07 10 10 00 00 02 04 41 44 00 00",
                                             t + "07 10 10 02 00 02 04 00 00 3F 00", t + "07 10 39 30 00 01 02 00 00",
                                             t + "07 10 32 E4 00 01 02 00 09", t + "09 04 32 E4 00 01"}));
}

TEST_P(AgainstSim, BadCrcIsAskedAgainOnceThenGivenUp) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90> reply{};
    ASSERT_EQ(sim_->control("fault bad-crc"), "ok");
    auto before = mark();
    EXPECT_EQ(transmit("01 04 32 E4 00 01", reply), 0);
    EXPECT_EQ(sim_->since(before).size(), 2u);
    EXPECT_EQ(to_hex(Bytes(reply.begin(), reply.begin() + 7)), to_hex(with_crc(from_hex("01 04 02 00 01"))));

    ASSERT_EQ(sim_->control("fault bad-crc,when=always"), "ok");
    before = mark();
    EXPECT_EQ(transmit("01 04 32 E4 00 01", reply), 1);
    EXPECT_EQ(sim_->since(before).size(), 2u);
    EXPECT_EQ(recorder_->shown(), (std::vector<Shown>{{title(), "CRC error\n" + where(1)}}));
    // The requests report the engine's failure as -1, the reset as 1.
    unsigned char identity = 0xAA;
    EXPECT_EQ(Zorv_LeerIdentidad(kCom, 1, &identity, 9600, telefono_, ip(), tcp_port()), -1);
    EXPECT_EQ(identity, 0xAA);
    ASSERT_EQ(sim_->control("clear"), "ok");
    ASSERT_EQ(sim_->control("fault silence,when=always,fc=16"), "ok");
    if (!tcp()) {
        EXPECT_EQ(Zorv_ResetInstrumento(kCom, 1, 9600, telefono_, ip(), tcp_port()), 1);
    }
}

// The engine takes an exception reply as a success with its header (and on
// TCP its CRC); the read requests must not take the bytes after it for a
// value. On TCP the exception code is no byte count: the reply ends after
// its CRC, where waiting for the count's bytes took 10 s a byte; and a write
// the instrument refused is no success. (On the serial line the exception
// to function 16, 90h, is read by that code's own longer layout and comes
// short.)
TEST_P(AgainstSim, ExceptionRepliesAreNoValueAndNoSuccess) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(sim_->control("float 4096 12.5"), "ok");
    ASSERT_EQ(sim_->control("fault exception:2,when=always"), "ok");
    const auto t0 = std::chrono::steady_clock::now();
    float value = 1.5f;
    EXPECT_EQ(Zorv_Leer_Float(kCom, 1, 9600, telefono_, 0x10, 0x00, &value, 0, ip(), tcp_port()), -1);
    EXPECT_EQ(value, 1.5f);
    if (tcp()) {
        EXPECT_EQ(Zorv_Escribir_Float(kCom, 1, 9600, telefono_, 0x10, 0x00, 3.0f, 0, ip(), tcp_port()), -1);
        EXPECT_EQ(Zorv_EscribirIdentidad(kCom, 1, 9, 9600, telefono_, ip(), tcp_port()), -1);
        EXPECT_EQ(Zorv_ResetInstrumento(kCom, 1, 9600, telefono_, ip(), tcp_port()), 1);
    }
    // At most four exchanges of one attempt each; a single 10 s byte wait
    // would pass this bound by far.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 8.0);
    EXPECT_EQ(sim_->control("getf 4096"), "ok 12.5") << "nothing was written";
    EXPECT_EQ(sim_->control("resets"), "ok 0");
    EXPECT_TRUE(recorder_->shown().empty()) << "the engine itself succeeded";
}

// A reply that comes after its request gave up arrives during the next
// transaction and passes its CRC; the next read must not take it for its
// own answer. The identity's reply (two data bytes) is held back past both
// of its attempts (1.0 s each at 9600 baud) and comes while the float is
// read; on TCP every transaction has a connection of its own.
TEST_F(SimRoute, ALateReplyIsNotTakenForTheNextRequestsAnswer) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(sim_->control("float 4096 12.5"), "ok");
    ASSERT_EQ(sim_->control("fault late:2.5,fc=4,reg=13028"), "ok");
    unsigned char identity = 0xAA;
    EXPECT_EQ(Zorv_LeerIdentidad(kCom, 1, &identity, 9600, telefono_, ip(), tcp_port()), -1);
    EXPECT_EQ(identity, 0xAA);
    float value = 1.5f;
    EXPECT_EQ(Zorv_Leer_Float(kCom, 1, 9600, telefono_, 0x10, 0x00, &value, 0, ip(), tcp_port()), -1);
    EXPECT_EQ(value, 1.5f) << "the identity's two bytes are no float";
    // Once the line is quiet again (the identity's second reply and the
    // float's own follow 20 ms apart) the float is read as it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Zorv_Leer_Float(kCom, 1, 9600, telefono_, 0x10, 0x00, &value, 0, ip(), tcp_port()), 0);
    EXPECT_EQ(value, 12.5f);
}

TEST_P(AgainstSim, EchoOfTheLineIsRemoved) {
    ASSERT_NO_FATAL_FAILURE(start({"--echo"}));
    ASSERT_EQ(sim_->control("float 4096 10.0"), "ok");
    Quitar_ECO_232 = 1;
    float value = 0;
    EXPECT_EQ(Zorv_Leer_Float(kCom, 1, 9600, telefono_, 0x10, 0x00, &value, 0, ip(), tcp_port()), 0);
    EXPECT_EQ(value, 10.0f);
    EXPECT_EQ(Zorv_Escribir_Float(kCom, 1, 9600, telefono_, 0x10, 0x00, 3.0f, 0, ip(), tcp_port()), 0);
    EXPECT_EQ(sim_->control("getf 4096"), "ok 3");
    EXPECT_TRUE(recorder_->shown().empty());
    // Without echo removal the echo is taken for the reply: its third byte
    // (the register's high byte, 10h) is read as a count of 16 that never
    // comes. (On the serial line only: on TCP every byte waits 10 s.)
    if (tcp()) return;
    Quitar_ECO_232 = 0;
    EXPECT_EQ(Zorv_Leer_Float(kCom, 1, 9600, telefono_, 0x10, 0x00, &value, 0, ip(), tcp_port()), -1);
    EXPECT_EQ(recorder_->messages(), (std::vector<std::string>{"No answer\n" + where(1)}));
}

// With an IP address, relay-client mode ends the call before any traffic.
TEST_F(SimRoute, RelayClientModeRefusesTheTcpRoute) {
    route_ = Route::Tcp;
    ASSERT_NO_FATAL_FAILURE(start());
    ZORV_CLIENTE = 1;
    std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90> reply{};
    const auto before = mark();
    EXPECT_EQ(transmit("01 04 32 E4 00 01", reply), 1);
    EXPECT_EQ(sim_->since(before).size(), 0u);
    EXPECT_TRUE(recorder_->shown().empty());
    EXPECT_TRUE(icons().empty());
}

TEST_F(GenericTest, UnreachableTcpAddressIsTriedThreeTimes) {
    int closed_port = 0;
    {
        kv9tm_test::Listener closed;  // a port nobody listens on any more
        closed_port = closed.port;
    }
    struct Case {
        int port;
        double seconds;
    };
    const Case cases[] = {
        // Two pauses of 0.02 s between the three attempts.
        {closed_port, 0.04},
        // A port no connection can have: no attempt at all.
        {0, 0.0},
        {65536, 0.0},
        {-1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        recorder_->clear();
        rt::tray_clear_history();
        std::array<unsigned char, 16> request{1, 4, 0x32, 0xE4, 0, 1};
        std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90> reply{};
        char telefono[1] = "";
        const double t0 = Timer();
        EXPECT_EQ(Zorv_TransmitirDatos(3, request.data(), 6, reply.data(), 9600, telefono, 1, 0, "127.0.0.1", c.port),
                  1);
        EXPECT_NEAR(Timer() - t0, c.seconds, 1e-6);
        EXPECT_EQ(recorder_->shown(),
                  (std::vector<Shown>{{title(), "COM port error\n(127.0.0.1:" + std::to_string(c.port) + ")"}}));
        // The icon is not touched when no connection was made.
        EXPECT_TRUE(icons().empty());
    }
}

// Silence on TCP: each byte waits 10 s (12 s with the extra time). The
// connection is made on the real clock; the waits run on the virtual one
// from the first "trffc_c.ico" on.
TEST_F(GenericTest, TcpSilenceWaitsPerByteAndGivesUpAfterTwoAttempts) {
    struct Case {
        int extra;
        bool echo;  // an echo expected and none comes: final at once
        int attempts;
        const char* message;
    };
    const Case cases[] = {
        {0, false, 2, "No answer\n(1 127.0.0.1:"},
        {1, false, 2, "No answer\n(1 127.0.0.1:"},
        {0, true, 1, "No answer (ECHO)\n(1 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "extra " << c.extra << (c.echo ? " echo" : ""));
        rt::clock_use_virtual(false);
        Quitar_ECO_232 = c.echo ? 1 : 0;
        kv9tm_test::Listener peer;
        double t0 = 0;
        trigger_.clear();
        trigger_.arm("trffc_c.ico", [&] {
            rt::clock_use_virtual(true);
            t0 = Timer();
        });
        std::array<unsigned char, 16> request{1, 4, 0x32, 0xE4, 0, 1};
        std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90> reply{};
        char telefono[1] = "";
        recorder_->clear();
        EXPECT_EQ(Zorv_TransmitirDatos(3, request.data(), 6, reply.data(), 9600, telefono, 1, c.extra, "127.0.0.1",
                                       peer.port),
                  1);
        const double wait = c.extra ? 12.0 : 10.0;
        // Per attempt two pauses of 0.15 s and one byte's wait; a drain of
        // 0.2 s after each failure; the error display's own 2 s are cut
        // short by its OK button.
        EXPECT_NEAR(Timer() - t0, c.attempts * (0.3 + wait + 0.2), 1e-6);
        EXPECT_EQ(recorder_->messages(), (std::vector<std::string>{c.message + std::to_string(peer.port) + ")"}));
        ASSERT_TRUE(peer.accept_one(0));
        std::string sent;
        for (int i = 0; i < c.attempts; ++i) {
            if (!sent.empty()) sent += ' ';
            sent += to_hex(with_crc(from_hex("01 04 32 E4 00 01")));
        }
        EXPECT_EQ(to_hex(kv9tm_test::drain(peer.conn, 100)), sent);
    }
}

// The ASCII variant on a 300-baud line that echoes everything (its failures
// on a pty the test plays: serial_test.cpp).
class AsciiLine : public SimOnPty {
  protected:
    void start(std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--baud", "300"});
        start_sim(extra);
    }
    int transmit(const std::string& hex, int reply_length) {
        Bytes request = from_hex(hex);
        const int n = static_cast<int>(request.size());
        request.resize(request.size() + 2);
        reply_.fill(0xEE);
        return Zorv_TransmitirDatos_ASCII(kCom, request.data(), n, reply_.data(), 1, reply_length);
    }

    std::array<unsigned char, 64> reply_{};
};

TEST_F(AsciiLine, EchoIsReadAwayAndTheStatedReplyTaken) {
    ASSERT_NO_FATAL_FAILURE(start({"--echo"}));
    ASSERT_EQ(transmit("01 04 32 E5 00 03", 11), 0);
    EXPECT_EQ(to_hex(Bytes(reply_.begin(), reply_.begin() + 11)),
              to_hex(with_crc(from_hex("01 04 06 4B 56 39 54 4D 00"))));
    EXPECT_LT(GetInQLen(kCom), 0) << "the port is closed after every call";
    EXPECT_TRUE(recorder_->shown().empty());
    EXPECT_EQ(kv9tm_test::icon_history().back(), "trffc_a.ico");
}

}  // namespace
}  // namespace generico_test
