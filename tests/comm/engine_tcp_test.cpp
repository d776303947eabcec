// The transaction engine on the TCP link, Modbus TCP and RTU over TCP, with a
// loopback listener of the test playing the instrument.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "rt/tcp.h"
#include "support/bytes.h"
#include "support/icon_trigger.h"
#include "support/socket.h"
#include "zorv/iconos.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

enum class Act { Reply, Close, Silence };

class TcpEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        rt::clock_use_virtual(false);
        ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
        rt::tray_set_backend(&trigger_);
    }
    void TearDown() override {
        Zorv_Modbus_FijarPausa(0.15);
        rt::tray_set_backend(nullptr);
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        icono_comunicaciones_barra_tareas = 0;
        if (port_ != 0) Zorv_Cerrar_Puerto(port_);
    }

    // Port number 100 forces Modbus TCP on our ephemeral TCP port; 99 carries
    // RTU frames.
    void connect(int port) {
        port_ = port;
        ASSERT_EQ(Zorv_Abrir_Puerto(port, 0, 8, 0, 1, static_cast<unsigned short>(server_.port), "127.0.0.1"), 0);
        ASSERT_TRUE(server_.accept_one());
        rt::tray_clear_history();
    }

    void behave(Act act, Bytes reply = {}) {
        trigger_.arm("trffc_b.ico", [this, act, reply] {
            sent_ = kv9tm_test::drain(server_.conn, 500);
            if (act == Act::Reply) kv9tm_test::write_all(server_.conn, reply);
            if (act == Act::Close) server_.close_conn();
        });
    }

    int transact(const char* request_hex, int expected = 12, const char* ip = "127.0.0.1") {
        Bytes req = from_hex(request_hex);
        const int len = static_cast<int>(req.size());
        req.resize(req.size() + 2);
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
const char* kPdu6 = "01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F";

struct Case {
    const char* name;
    Act act;
    const char* answer;
    int result;
    double seconds;  // virtual time: pauses, and the whole 10 s wait where it runs out
};

TEST_F(TcpEngine, ModbusTcpResultCodes) {
    rt::clock_use_virtual(true);
    connect(kZorvPuertoModbusTCP);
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

TEST_F(TcpEngine, ModbusTcpFramesCarryHeaderAndIdentifiers) {
    rt::clock_use_virtual(true);
    connect(kZorvPuertoModbusTCP);
    for (const char* expected : {"00 01 00 00 00 06 01 04 00 0B 00 06", "00 02 00 00 00 06 01 04 00 0B 00 06"}) {
        // The reply carries the request's identifier, as an instrument's does.
        behave(Act::Reply, from_hex(std::string(expected, 5) + " 00 00 00 0F " + kPdu6));
        ASSERT_EQ(transact(kRead6), 1);
        EXPECT_EQ(to_hex(sent_), expected);
    }
    EXPECT_EQ(kv9tm_test::icon_history(),
              (std::vector<std::string>{"trffc_a.ico", "trffc_c.ico", "trffc_b.ico", "trffc_a.ico", "trffc_a.ico",
                                        "trffc_c.ico", "trffc_b.ico", "trffc_a.ico"}));
    // Reconnecting starts the identifiers again.
    Zorv_Cerrar_Puerto(port_);
    server_.close_conn();
    connect(kZorvPuertoModbusTCP);
    behave(Act::Reply, from_hex(std::string("00 01 00 00 00 0F ") + kPdu6));
    ASSERT_EQ(transact(kRead6), 1);
    EXPECT_EQ(to_hex(sent_), "00 01 00 00 00 06 01 04 00 0B 00 06");
}

TEST_F(TcpEngine, RtuOverTcpResultCodes) {
    rt::clock_use_virtual(true);
    connect(kZorvPuertoTCP);
    const Case cases[] = {
        {"reply", Act::Reply, "01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F 18 B3", 1, 0.15},
        // A gateway passes on what the serial line damaged: checked as there.
        {"wrong CRC", Act::Reply, "01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F 00 00", -2, 0.15},
        {"one bit flipped", Act::Reply, "01 04 0C 00 00 43 67 00 00 40 A0 00 00 44 8F 18 B3", -2, 0.15},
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
    EXPECT_EQ(Contador_TCP, 1);  // only Modbus TCP advances it
}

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
    // A 255-byte count needs 260 bytes with its CRC: that is what is taken,
    // and what follows is not.
    Bytes flood = from_hex("01 04 FF");
    flood.resize(3 + 255, 0x5A);
    flood.resize(flood.size() + 2);
    Zorv_CalculoCRC_2(flood.data(), 3 + 255);
    flood.resize(700, 0x5A);
    behave(Act::Reply, flood);
    EXPECT_EQ(transact(kRead6), 1);
    EXPECT_EQ(reply_[kZorvMaxReply - 3], 0x5A);
    EXPECT_EQ(reply_[kZorvMaxReply - 2], flood[kZorvMaxReply - 2]);
    EXPECT_EQ(reply_[kZorvMaxReply], 0xEE);
}

TEST_F(TcpEngine, PauseSettingTimesEveryPause) {
    rt::clock_use_virtual(true);
    EXPECT_EQ(Zorv_Modbus_Pausa(), 0.15);
    // Refused values keep the pause as it was.
    for (const double refused : {-0.01, -1e300, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        Zorv_Modbus_FijarPausa(refused);
        EXPECT_EQ(Zorv_Modbus_Pausa(), 0.15) << refused;
    }
    connect(kZorvPuertoModbusTCP);
    struct PauseCase {
        double pause;
        const char* answer;  // after the identifier
        int result;
        double seconds;  // write pause, then the end pause or the failure flash
    };
    const PauseCase cases[] = {
        {0.05, "00 00 00 0F 01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F", 1, 0.10},
        {0.05, "00 00 00 03 01 84 02", -3, 0.10},
        {0.0, "00 00 00 0F 01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F", 1, 0.0},
        {0.5, "00 00 00 03 01 84 02", -3, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause);
        Zorv_Modbus_FijarPausa(c.pause);
        EXPECT_EQ(Zorv_Modbus_Pausa(), c.pause);
        char id[8];
        std::snprintf(id, sizeof id, "00 %02X ", Contador_TCP & 0xFF);
        behave(Act::Reply, from_hex(std::string(id) + c.answer));
        EXPECT_EQ(transact(kRead6), c.result);
        EXPECT_NEAR(elapsed_, c.seconds, 1e-6);
    }
    // Silence: the 10 s wait is not the pause's to shorten.
    Zorv_Modbus_FijarPausa(0.0);
    behave(Act::Silence);
    EXPECT_EQ(transact(kRead6), -4);
    EXPECT_NEAR(elapsed_, 10.0, 0.02);
}

// Modbus TCP frames that carry another transaction's identifier are late
// replies to earlier requests: dropped, and the wait goes on to its deadline.
TEST_F(TcpEngine, ModbusTcpDropsFramesOfOtherTransactions) {
    rt::clock_use_virtual(true);
    connect(kZorvPuertoModbusTCP);
    const std::string mine = std::string("00 00 00 0F ") + kPdu6;
    struct StrayCase {
        const char* name;
        const char* before;  // frames ahead of the reply, same write
        bool reply_follows;
        int result;
        double seconds;
    };
    const StrayCase cases[] = {
        {"one stale reply first", "00 7F 00 00 00 05 01 04 02 00 28", true, 1, 0.30},
        {"two stale replies first", "00 7E 00 00 00 03 01 84 02 00 7F 00 00 00 05 01 04 02 00 28", true, 1, 0.30},
        // An earlier exception is not this request's failure.
        {"stale exception first", "FF FF 00 00 00 03 01 84 04", true, 1, 0.30},
        {"only a stale reply", "00 7F 00 00 00 0F 01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F", false, -4, 10.30},
        // No frame is that long: nothing to skip by, so what came is dropped.
        {"stale header with a bad length", "00 7F 00 00 FF FF 01 04", false, -4, 10.30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char id[8];
        std::snprintf(id, sizeof id, "00 %02X ", Contador_TCP & 0xFF);
        const std::string answer = std::string(c.before) + (c.reply_follows ? std::string(" ") + id + mine : "");
        behave(Act::Reply, from_hex(answer));
        EXPECT_EQ(transact(kRead6), c.result);
        EXPECT_NEAR(elapsed_, c.seconds, 0.05);
        if (c.result == 1) {
            EXPECT_EQ(to_hex(reply_bytes(15)), kPdu6);
        }
    }
}

// A stale frame split across chunks is skipped by its length, and the reply
// behind it is still found (real clock: the pieces come from another thread).
TEST_F(TcpEngine, StaleFrameSplitAcrossChunksIsSkipped) {
    connect(kZorvPuertoModbusTCP);
    const Bytes stale = from_hex(std::string("00 09 00 00 00 0F ") + kPdu6);
    const Bytes reply = from_hex("00 01 00 00 00 05 01 04 02 00 28");
    std::thread rest;
    trigger_.arm("trffc_b.ico", [&] {
        sent_ = kv9tm_test::drain(server_.conn, 500);
        kv9tm_test::write_all(server_.conn, Bytes(stale.begin(), stale.begin() + 9));
        rest = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            Bytes tail(stale.begin() + 9, stale.end());
            tail.insert(tail.end(), reply.begin(), reply.end());
            kv9tm_test::write_all(server_.conn, tail);
        });
    });
    EXPECT_EQ(transact(kRead6), 1);
    rest.join();
    EXPECT_EQ(to_hex(reply_bytes(5)), "01 04 02 00 28");
}

// Bytes that came in before the request went out are not its reply: the late
// answer to an earlier request is dropped before writing.
TEST_F(TcpEngine, BytesWaitingBeforeTheWriteAreDropped) {
    rt::clock_use_virtual(true);
    for (const int port : {kZorvPuertoTCP, kZorvPuertoModbusTCP}) {
        SCOPED_TRACE(port);
        connect(port);
        const bool mbap = port == kZorvPuertoModbusTCP;
        // A stale reply of the same transaction identifier, and one long
        // enough to take several reads.
        Bytes stale = from_hex(mbap ? "00 01 00 00 00 05 01 04 02 00 28" : "01 04 02 00 28 B9 2E");
        stale.resize(1000, 0x11);
        kv9tm_test::write_all(server_.conn, stale);
        ASSERT_TRUE(kv9tm_test::eventually([] { return rt::tcp_pending(TCP_handle) >= 1000; }));
        const std::string own = mbap ? std::string("00 01 00 00 00 0F ") + kPdu6 : std::string(kPdu6) + " 18 B3";
        behave(Act::Reply, from_hex(own));
        EXPECT_EQ(transact(kRead6), 1);
        EXPECT_EQ(to_hex(reply_bytes(15)), kPdu6);
        EXPECT_EQ(rt::tcp_pending(TCP_handle), 0);
        Zorv_Cerrar_Puerto(port_);
        server_.close_conn();
    }
    port_ = 0;
}

// A reply the network hands over in pieces is joined (real clock: the second
// piece comes from another thread after a while).
TEST_F(TcpEngine, ReplyInTwoPiecesIsJoined) {
    connect(kZorvPuertoModbusTCP);
    const Bytes whole = from_hex(std::string("00 01 00 00 00 0F ") + kPdu6);
    std::thread late;
    trigger_.arm("trffc_b.ico", [&] {
        sent_ = kv9tm_test::drain(server_.conn, 500);
        kv9tm_test::write_all(server_.conn, Bytes(whole.begin(), whole.begin() + 8));
        late = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            kv9tm_test::write_all(server_.conn, Bytes(whole.begin() + 8, whole.end()));
        });
    });
    EXPECT_EQ(transact(kRead6), 1);
    late.join();
    EXPECT_EQ(to_hex(reply_bytes(15)), kPdu6);
}

}  // namespace
