// Link opening: which link a port number opens and frames, the transaction
// counter after every connection attempt, and closing by port number; against
// a real pty pair and a loopback listener.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "support/bytes.h"
#include "support/icon_trigger.h"
#include "support/pty.h"
#include "support/socket.h"
#include "zorv/iconos.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

const char* kRead1 = "01 04 00 00 00 01";
const char* kAnswer1 = "01 04 02 00 28";

class Link : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
        rt::tray_set_backend(&trigger_);
        rt::clock_use_virtual(true);
    }
    void TearDown() override {
        rt::clock_use_virtual(false);
        rt::tray_set_backend(nullptr);
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        icono_comunicaciones_barra_tareas = 0;
    }

    int transact(int port, int tcp_port) {
        Bytes req = from_hex(kRead1);
        req.resize(req.size() + 2);
        reply_.fill(0xEE);
        return Zorv_Transmitir_Modbus(port, req.data(), 6, reply_.data(), 2, 0, "", tcp_port, "127.0.0.1");
    }

    kv9tm_test::IconTrigger trigger_;
    std::array<unsigned char, kZorvReplyBufferSize> reply_{};
};

// Below 99 (compared unsigned) a COM port; 99 and above the TCP link, framed
// as Modbus TCP when the TCP port is 502 or the port number 100.
TEST_F(Link, PortNumberChoosesLinkAndFraming) {
    kv9tm_test::Listener server;
    ASSERT_NE(server.port, 0);
    struct Case {
        int port;
        int engine_tcp_port;  // 0: the listener's
        bool modbus_tcp;
    };
    const Case cases[] = {
        {99, 0, false},         {99, 502, true},  {100, 0, true}, {100, 502, true},
        {101, 0, false},        {101, 502, true}, {-1, 0, false},  // -1 is a huge port number
        {2147483647, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " tcp " << c.engine_tcp_port);
        ASSERT_EQ(Zorv_Abrir_Puerto(c.port, 9600, 8, 0, 1, static_cast<unsigned short>(server.port), "127.0.0.1"), 0);
        ASSERT_TRUE(server.accept_one());
        Bytes sent;
        trigger_.arm("trffc_b.ico", [&] {
            sent = kv9tm_test::drain(server.conn, 500);
            kv9tm_test::write_all(server.conn, from_hex(c.modbus_tcp ? std::string("00 01 00 00 00 05 ") + kAnswer1
                                                                     : std::string(kAnswer1) + " B9 2E"));
        });
        const int tcp_port = c.engine_tcp_port != 0 ? c.engine_tcp_port : server.port;
        EXPECT_EQ(transact(c.port, tcp_port), 1);
        EXPECT_EQ(to_hex(sent), c.modbus_tcp ? "00 01 00 00 00 06 01 04 00 00 00 01" : "01 04 00 00 00 01 31 CA");
        EXPECT_EQ(to_hex(Bytes(reply_.begin(), reply_.begin() + 5)), kAnswer1);
        // Closing by the same number ends the TCP connection.
        EXPECT_EQ(Zorv_Cerrar_Puerto(c.port), 0);
        EXPECT_TRUE(kv9tm_test::drain(server.conn, 500).empty());
        Bytes probe(1);
        EXPECT_EQ(::recv(server.conn, probe.data(), 1, MSG_DONTWAIT), 0) << "connection still open";
        server.close_conn();
    }
}

TEST_F(Link, Port98IsTheSerialComPort) {
    kv9tm_test::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    rt::com_set_device(98, pty.path.c_str());
    const int before = Contador_TCP = 57;
    ASSERT_GE(Zorv_Abrir_Puerto(98, 9600, 8, RS232_PARITY_NONE, 1, 502, "127.0.0.1"), 0);
    EXPECT_EQ(Contador_TCP, before);  // a serial link leaves the counter alone
    trigger_.arm("trffc_c.ico", [&] { kv9tm_test::write_all(pty.master, from_hex(std::string(kAnswer1) + " B9 2E")); });
    // The TCP port does not matter below 99: RTU with its CRC.
    EXPECT_EQ(transact(98, 502), 1);
    EXPECT_EQ(to_hex(kv9tm_test::drain(pty.master, 50)), "01 04 00 00 00 01 31 CA");
    EXPECT_EQ(Zorv_Cerrar_Puerto(98), 0);
    // Closed: nothing goes out any more.
    EXPECT_EQ(transact(98, 0), -1);
    EXPECT_TRUE(kv9tm_test::drain(pty.master, 50).empty());
    rt::com_set_device(98, nullptr);
}

// Every TCP connection attempt restarts the transaction identifiers, also one
// that fails.
TEST_F(Link, EveryConnectionAttemptResetsTheCounter) {
    rt::clock_use_virtual(false);
    int refused_port = 0;
    {
        kv9tm_test::Listener gone;
        refused_port = gone.port;
    }
    kv9tm_test::Listener server;
    struct Case {
        const char* name;
        int port;
        const char* ip;
        bool connects;
    };
    const Case cases[] = {
        {"refused", refused_port, "127.0.0.1", false},
        {"not an address", server.port, "999.1.2.3", false},
        {"empty address", server.port, "", false},
        {"connects", server.port, "127.0.0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Contador_TCP = 57;
        const int r = Zorv_Abrir_Puerto(kZorvPuertoModbusTCP, 0, 8, 0, 1, static_cast<unsigned short>(c.port), c.ip);
        EXPECT_EQ(r == 0, c.connects) << r;
        EXPECT_EQ(Contador_TCP, 1);
        if (c.connects) Zorv_Cerrar_Puerto(kZorvPuertoModbusTCP);
    }
}

// A connection that the other side closed (a meter or gateway restarted) is
// made again by the next transaction, to the place it was opened to, with
// the transaction identifiers started again; a link closed by its owner, or
// never opened, is not.
TEST_F(Link, TheNextTransactionConnectsAgainAfterTheOtherSideClosed) {
    kv9tm_test::Listener server;
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(
        Zorv_Abrir_Puerto(kZorvPuertoModbusTCP, 0, 8, 0, 1, static_cast<unsigned short>(server.port), "127.0.0.1"), 0);
    ASSERT_TRUE(server.accept_one());
    ++Contador_TCP;  // as after a transaction
    server.close_conn();

    Bytes sent;
    trigger_.arm("trffc_b.ico", [&] {
        ASSERT_TRUE(server.accept_one());
        sent = kv9tm_test::drain(server.conn, 500);
        kv9tm_test::write_all(server.conn, from_hex(std::string("00 01 00 00 00 05 ") + kAnswer1));
    });
    EXPECT_EQ(transact(kZorvPuertoModbusTCP, server.port), 1);
    EXPECT_EQ(to_hex(sent), "00 01 00 00 00 06 01 04 00 00 00 01");
    EXPECT_EQ(to_hex(Bytes(reply_.begin(), reply_.begin() + 5)), kAnswer1);

    // Closed by its owner: no connection is made behind its back.
    EXPECT_EQ(Zorv_Cerrar_Puerto(kZorvPuertoModbusTCP), 0);
    server.close_conn();
    EXPECT_LT(transact(kZorvPuertoModbusTCP, server.port), 0);
    EXPECT_FALSE(server.accept_one(100));
}

// While the other side stays away every transaction tries once more, within
// the connection's time bound, and fails.
TEST_F(Link, AnInstrumentStillAwayFailsEachTransaction) {
    rt::clock_use_virtual(false);
    auto server = std::make_unique<kv9tm_test::Listener>();
    const int port = server->port;
    ASSERT_EQ(Zorv_Abrir_Puerto(99, 0, 8, 0, 1, static_cast<unsigned short>(port), "127.0.0.1"), 0);
    server.reset();  // listener and connection gone: refused from now on
    for (int i = 0; i < 2; ++i) {
        const double t0 = Timer();
        EXPECT_LT(transact(99, port), 0);
        EXPECT_LT(Timer() - t0, 2.0);
    }
    Zorv_Cerrar_Puerto(99);
}

}  // namespace
