// The transaction engine on the TCP link, Modbus TCP and RTU over TCP, with a
// loopback listener of the test playing the instrument.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "comm/status_icons.h"
#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "rt/tcp.h"
#include "support/bytes.h"
#include "support/icon_trigger.h"
#include "support/socket.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

// What the peer does once the engine's request is out: answer with given bytes, close its
// connection, or stay silent so the engine waits out its timeout.
enum class Act { Reply, Close, Silence };

// Drives Zorv_Transmitir_Modbus over loopback TCP. connect opens the link and accepts it, behave
// queues the peer's action for the next trffc_b.ico, and transact sends one request and records
// the result, the bytes sent and the elapsed clock time. SetUp starts on the real clock; each test
// switches to the virtual clock where it needs to.
class TcpEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        rt::clock_use_virtual(false);
        ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
        rt::tray_set_backend(&trigger_);
    }
    void TearDown() override {
        rt::tray_set_backend(nullptr);
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        icono_comunicaciones_barra_tareas = 0;
        // port_ stays 0 unless connect ran, so a test that never opened a link closes nothing.
        if (port_ != 0) Zorv_Cerrar_Puerto(port_);
    }

    // Port number 100 forces Modbus TCP on our ephemeral TCP port; 99 carries
    // RTU frames.
    void connect(int port) {
        // Set before the open assertion, so TearDown closes the port even if the open fails.
        port_ = port;
        ASSERT_EQ(Zorv_Abrir_Puerto(port, 0, 8, 0, 1, static_cast<unsigned short>(server_.port), "127.0.0.1"), 0);
        ASSERT_TRUE(server_.accept_one());
        // Clears the tray history so icon_history checks see only the transactions that follow.
        rt::tray_clear_history();
    }

    void behave(Act act, Bytes reply = {}) {
        // reply is captured by value because the action runs later, inside transact, after the
        // caller's temporary is gone.
        trigger_.arm("trffc_b.ico", [this, act, reply] {
            sent_ = kv9tm_test::drain(server_.conn, 500);
            if (act == Act::Reply) kv9tm_test::write_all(server_.conn, reply);
            if (act == Act::Close) server_.close_conn();
        });
    }

    // The default of 12 matches kRead6, which reads six 16-bit registers: 6 × 2 = 12 data bytes.
    int transact(const char* request_hex, int expected = 12, const char* ip = "127.0.0.1") {
        Bytes req = from_hex(request_hex);
        const int len = static_cast<int>(req.size());
        // Appends two spare bytes after the request, the size of an RTU CRC: the six-byte kRead6
        // goes out over RTU as the eight bytes 01 04 00 0B 00 06 01 CA.
        req.resize(req.size() + 2);
        // The 0xEE fill makes untouched reply bytes visible; the overlong test relies on it.
        reply_.fill(0xEE);
        sent_.clear();
        const double t0 = Timer();
        const int r = Zorv_Transmitir_Modbus(port_, req.data(), len, reply_.data(), expected, 0, "", server_.port, ip);
        elapsed_ = Timer() - t0;
        return r;
    }

    Bytes reply_bytes(std::size_t n) const { return Bytes(reply_.begin(), reply_.begin() + static_cast<long>(n)); }

    kv9tm_test::Listener server_;
    kv9tm_test::IconTrigger trigger_;
    int port_ = 0;
    std::array<unsigned char, kZorvReplyBufferSize> reply_{};
    Bytes sent_;
    double elapsed_ = 0;
};

const char* kRead6 = "01 04 00 0B 00 06";
// Slave 1, function 04, byte count 0x0C, and 12 data bytes: 15 bytes in all.
const char* kPdu6 = "01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F";

struct Case {
    const char* name;
    Act act;
    const char* answer;
    int result;
    double seconds;  // virtual time: pauses, and the whole 10 s wait where it runs out
};

// All seven cases share one connection. Every wait that runs out takes the full 10 s, and the
// close case must stay last because the connection is gone afterwards.
TEST_F(TcpEngine, ModbusTcpResultCodes) {
    rt::clock_use_virtual(true);
    connect(kZorvPuertoModbusTCP);
    // The length field 0x0F counts the 15 bytes of kPdu6 that follow the six-byte header.
    const std::string ok = std::string("00 01 00 00 00 0F ") + kPdu6;
    const Case cases[] = {
        {"reply", Act::Reply, ok.c_str(), 1, 0.30},
        {"exception", Act::Reply, "00 02 00 00 00 03 01 84 02", -3, 0.30},
        // A chunk too short for the header copies nothing.
        {"four bytes", Act::Reply, "00 03 00 00", -1, 10.30},
        {"header and two bytes", Act::Reply, "00 04 00 00 00 02 01 04", -1, 10.30},
        {"shorter than announced", Act::Reply, "00 05 00 00 00 0F 01 04 0C 00 00 43 66", -2, 10.30},
        {"silence", Act::Silence, "", -4, 10.30},
        {"server closes", Act::Close, "", -5, 0.30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        behave(c.act, from_hex(c.answer));
        EXPECT_EQ(transact(kRead6), c.result);
        EXPECT_NEAR(elapsed_, c.seconds, 0.05);
        if (c.result == 1) {
            EXPECT_EQ(to_hex(reply_bytes(15)), kPdu6);
        }
        if (c.act == Act::Close) break;
    }
    // Every transaction took the next identifier, whatever its outcome.
    EXPECT_EQ(Contador_TCP, 8);
}

// Each transaction is sent with the next transaction identifier and a length field of 6, the
// request's own size. Each one shows the icons a, c, b, a, in that order.
TEST_F(TcpEngine, ModbusTcpFramesCarryHeaderAndIdentifiers) {
    rt::clock_use_virtual(true);
    connect(kZorvPuertoModbusTCP);
    for (const char* expected : {"00 01 00 00 00 06 01 04 00 0B 00 06", "00 02 00 00 00 06 01 04 00 0B 00 06"}) {
        behave(Act::Reply, from_hex(std::string("00 01 00 00 00 0F ") + kPdu6));
        ASSERT_EQ(transact(kRead6), 1);
        EXPECT_EQ(to_hex(sent_), expected);
    }
    EXPECT_EQ(kv9tm_test::icon_history(),
              (std::vector<std::string>{"trffc_a.ico", "trffc_c.ico", "trffc_b.ico", "trffc_a.ico", "trffc_a.ico",
                                        "trffc_c.ico", "trffc_b.ico", "trffc_a.ico"}));
    // Reconnecting starts the identifiers again.
    Zorv_Cerrar_Puerto(port_);
    // Drops the old far end so that accept_one inside connect takes the new connection into
    // server_.conn.
    server_.close_conn();
    connect(kZorvPuertoModbusTCP);
    behave(Act::Reply, from_hex(std::string("00 01 00 00 00 0F ") + kPdu6));
    ASSERT_EQ(transact(kRead6), 1);
    EXPECT_EQ(to_hex(sent_), "00 01 00 00 00 06 01 04 00 0B 00 06");
}

// Over RTU framing the request goes out with its CRC and no header. The case list ends with the
// close, so the loop needs no break.
TEST_F(TcpEngine, RtuOverTcpResultCodes) {
    rt::clock_use_virtual(true);
    connect(kZorvPuertoTCP);
    const Case cases[] = {
        {"reply", Act::Reply, "01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F 18 B3", 1, 0.15},
        // The CRC of a reply over TCP is not checked.
        {"wrong CRC accepted", Act::Reply, "01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F 00 00", 1, 0.15},
        {"exception", Act::Reply, "01 84 02 C2 C1", -3, 0.15},
        {"two bytes", Act::Reply, "01 04", -1, 10.15},
        {"silence", Act::Silence, "", -4, 10.15},
        {"server closes", Act::Close, "", -5, 0.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        behave(c.act, from_hex(c.answer));
        EXPECT_EQ(transact(kRead6), c.result);
        EXPECT_EQ(to_hex(sent_), "01 04 00 0B 00 06 01 CA");
        EXPECT_NEAR(elapsed_, c.seconds, 0.05);
        if (c.result == 1) {
            EXPECT_EQ(to_hex(reply_bytes(17)), c.answer);
        }
    }
    // Still the 1 that connect set, after six RTU transactions.
    EXPECT_EQ(Contador_TCP, 1);  // only Modbus TCP advances it
}

// An empty IP fails before any clock time passes, any byte is sent, any icon changes or any
// identifier is taken.
TEST_F(TcpEngine, EmptyIpFailsAtOnceWithoutSending) {
    rt::clock_use_virtual(true);
    connect(kZorvPuertoModbusTCP);
    EXPECT_EQ(transact(kRead6, 12, ""), -3);
    EXPECT_EQ(elapsed_, 0.0);
    EXPECT_TRUE(kv9tm_test::drain(server_.conn, 50).empty());
    EXPECT_EQ(kv9tm_test::icon_history(), (std::vector<std::string>{"trffc_a.ico"}));
    EXPECT_EQ(Contador_TCP, 1);
}

TEST_F(TcpEngine, OverlongReplyIsCutToTheBuffer) {
    rt::clock_use_virtual(true);
    connect(kZorvPuertoTCP);
    // Byte count 0xFF followed by far more data than any reply can hold.
    Bytes flood = from_hex("01 04 FF");
    flood.resize(700, 0x5A);
    behave(Act::Reply, flood);
    // A 255-byte count would need 260 bytes with its CRC: that is what is taken.
    EXPECT_EQ(transact(kRead6), 1);
    // The last buffer slot got flood data and the next one kept its 0xEE, so the copy stops
    // exactly at kZorvMaxReply bytes.
    EXPECT_EQ(reply_[kZorvMaxReply - 1], 0x5A);
    EXPECT_EQ(reply_[kZorvMaxReply], 0xEE);
}

// A reply the network hands over in pieces is joined (real clock: the second
// piece comes from another thread after a while).
TEST_F(TcpEngine, ReplyInTwoPiecesIsJoined) {
    // Stays on the fixture's real clock, because the second piece comes from a thread that sleeps
    // 60 ms.
    connect(kZorvPuertoModbusTCP);
    const Bytes whole = from_hex(std::string("00 01 00 00 00 0F ") + kPdu6);
    std::thread late;
    trigger_.arm("trffc_b.ico", [&] {
        sent_ = kv9tm_test::drain(server_.conn, 500);
        // The first piece is the six-byte header plus two PDU bytes; the other 13 come later.
        kv9tm_test::write_all(server_.conn, Bytes(whole.begin(), whole.begin() + 8));
        late = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            kv9tm_test::write_all(server_.conn, Bytes(whole.begin() + 8, whole.end()));
        });
    });
    EXPECT_EQ(transact(kRead6), 1);
    // The thread must be joined before it is destroyed, or std::terminate runs.
    late.join();
    EXPECT_EQ(to_hex(reply_bytes(15)), kPdu6);
}

}  // namespace
