// The free-frame channel over a pty and over loopback TCP.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "support/bytes.h"
#include "support/icon_trigger.h"
#include "support/pty.h"
#include "support/socket.h"
#include "zorv/iconos.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

constexpr int kCom = 5;

// Runs on the real clock because the instrument thread below sleeps for real time; the engine's
// waits must pass in the same time for the late answer to arrive within them.
TEST(FreeFrameSerial, EightByteAnswerWithTrace) {
    rt::clock_use_virtual(false);
    kv9tm_test::Pty pty;
    // Binds COM port kCom to the pty slave path, so opening kCom opens the pty and the test talks
    // to the engine through pty.master.
    rt::com_set_device(kCom, pty.path.c_str());
    ASSERT_GE(Zorv_Abrir_Puerto(kCom, 9600, 8, RS232_PARITY_NONE, 1, 0, ""), 0);
    // Every free-frame call in this file passes 0 as its first argument, so the global Puerto is
    // set to the opened port before each call.
    Puerto = kCom;
    // The channel flushes its input after writing, so the instrument answers
    // a little after the frame came, and sends one byte too many.
    Bytes received;
    // The instrument waits up to 2 s for the frame, keeps everything it read, then answers 100 ms
    // later with nine bytes: eight that count and a surplus 0x99.
    std::thread instrument([&] {
        received = kv9tm_test::drain(pty.master, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kv9tm_test::write_all(pty.master, from_hex("10 00 01 00 01 16 AA BB 99"));
    });
    Bytes frame = from_hex("10 5B 01 5C 16");
    std::array<unsigned char, 16> reply{};
    testing::internal::CaptureStdout();
    const int r =
        Zorv_Transmitir_Datos_Libre(0, frame.data(), static_cast<int>(frame.size()), reply.data(), 0, 1, 0, 0, "");
    const std::string out = testing::internal::GetCapturedStdout();
    instrument.join();
    // Only eight bytes are counted and copied; reply was zero-filled, so byte nine reading 00
    // shows the surplus 0x99 never reached the caller's buffer.
    EXPECT_EQ(r, 8);
    EXPECT_EQ(to_hex(received), "10 5B 01 5C 16");
    EXPECT_EQ(to_hex(Bytes(reply.begin(), reply.begin() + 9)), "10 00 01 00 01 16 AA BB 00");
    // The sent trace prints bytes as uppercase 0X with zero as a bare 0; the received trace uses
    // lowercase 0x.
    EXPECT_NE(out.find("\nMensaje enviado: 0X10 0X5B 0X1 0X5C 0X16 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nMensaje Recibido: 0x10 0 0x1 0 0x1 0x16 0xaa 0xbb \nTotal Recibidos: 8"), std::string::npos)
        << out;
    // The ninth byte waits in the input queue until the next call flushes it.
    EXPECT_EQ(GetInQLen(kCom), 1);
    // Closes the port and unbinds the device so a later test on kCom does not reach this test's
    // destroyed pty.
    Zorv_Cerrar_Puerto(kCom);
    rt::com_set_device(kCom, nullptr);
}

// On the virtual clock the 15.6 s of timeouts pass at once. No thread answers, so every attempt
// meets silence and the call returns 0.
TEST(FreeFrameSerial, SilenceFailsAfterThreeAttempts) {
    rt::clock_use_virtual(true);
    kv9tm_test::Pty pty;
    rt::com_set_device(kCom, pty.path.c_str());
    ASSERT_GE(Zorv_Abrir_Puerto(kCom, 9600, 8, RS232_PARITY_NONE, 1, 0, ""), 0);
    Puerto = kCom;
    Bytes frame = from_hex("10 5B 01 5C 16");
    std::array<unsigned char, 16> reply{};
    const double t0 = Timer();
    EXPECT_EQ(Zorv_Transmitir_Datos_Libre(0, frame.data(), 5, reply.data(), 0, 0, 0, 0, ""), 0);
    // Three 5 s waits for the first byte, a flash each, and the final flash.
    EXPECT_NEAR(Timer() - t0, 3 * 5.15 + 0.15, 0.01);
    Zorv_Cerrar_Puerto(kCom);
}

// Opens the TCP link (kZorvPuertoTCP) to a loopback listener and routes tray icon changes to
// trigger_. The peer can then act at the moment the engine shows trffc_b.ico.
class FreeFrameTcp : public ::testing::Test {
  protected:
    void SetUp() override {
        rt::clock_use_virtual(true);
        // The engine's icon changes go to this handle, and through the backend set next, to
        // trigger_.
        ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
        rt::tray_set_backend(&trigger_);
        Puerto = kZorvPuertoTCP;
        // The listener's ephemeral port is passed as the TCP port and baud is 0; the open must
        // succeed before accept_one can pick up the engine's connection.
        ASSERT_EQ(Zorv_Abrir_Puerto(Puerto, 0, 8, 0, 1, static_cast<unsigned short>(server_.port), "127.0.0.1"), 0);
        ASSERT_TRUE(server_.accept_one());
    }
    // Undoes SetUp in reverse: the backend is detached before the icon is removed, then the link
    // is closed.
    void TearDown() override {
        rt::tray_set_backend(nullptr);
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        icono_comunicaciones_barra_tareas = 0;
        Zorv_Cerrar_Puerto(Puerto);
    }
    kv9tm_test::Listener server_;
    kv9tm_test::IconTrigger trigger_;
};

TEST_F(FreeFrameTcp, ChunkComesBackWhole) {
    Bytes sent;
    trigger_.arm("trffc_b.ico", [&] {
        sent = kv9tm_test::drain(server_.conn, 500);
        kv9tm_test::write_all(server_.conn, from_hex("68 04 07 00 00 00 AB"));
    });
    Bytes frame = from_hex("68 04 43 00 00 00");
    std::array<unsigned char, 300> reply{};
    testing::internal::CaptureStdout();
    // Over TCP success is reported as 1, not as a byte count; the count of seven shows up in
    // TCP_Bytes_Rx instead.
    EXPECT_EQ(Zorv_Transmitir_Datos_Libre(0, frame.data(), 6, reply.data(), 0, 1, 0, 0, "127.0.0.1"), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(to_hex(sent), "68 04 43 00 00 00");
    EXPECT_EQ(TCP_Bytes_Rx, 7);
    EXPECT_EQ(to_hex(Bytes(reply.begin(), reply.begin() + 7)), "68 04 07 00 00 00 AB");
    EXPECT_NE(out.find("Mensaje enviado: 0X68 0X4 0X43 0 0 0 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("Bytes Escritos: 6 Bytes a escribir: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Mensaje Recibido: 0X68 0X4 0X7 0 0 0 0XAB \n"), std::string::npos) << out;
}

// All four failures run on one connection, in order; the closing case comes last because it ends
// the connection.
TEST_F(FreeFrameTcp, FailureCodes) {
    Bytes frame = from_hex("68 04 43 00 00 00");
    std::array<unsigned char, 300> reply{};
    // An empty IP fails with -3 before anything is written, as the empty drain shows.
    EXPECT_EQ(Zorv_Transmitir_Datos_Libre(0, frame.data(), 6, reply.data(), 0, 0, 0, 0, ""), -3);
    EXPECT_TRUE(kv9tm_test::drain(server_.conn, 20).empty());

    const double t0 = Timer();
    // No action is armed, so the listener stays silent and the call returns -4 after its full wait
    // on the virtual clock.
    EXPECT_EQ(Zorv_Transmitir_Datos_Libre(0, frame.data(), 6, reply.data(), 0, 0, 0, 0, "127.0.0.1"), -4);
    EXPECT_NEAR(Timer() - t0, 15.15, 0.05);

    // A frame longer than the local copy is refused before anything is sent.
    std::array<unsigned char, kZorvMaxFreeFrame + 1> big{};
    // Discards the frame the silent attempt left at the server, so the empty check below sees only
    // what the oversized call sent.
    kv9tm_test::drain(server_.conn, 20);
    EXPECT_EQ(
        Zorv_Transmitir_Datos_Libre(0, big.data(), static_cast<int>(big.size()), reply.data(), 0, 0, 0, 0, "127.0.0.1"),
        -1);
    EXPECT_TRUE(kv9tm_test::drain(server_.conn, 20).empty());

    // Closing the server's side as soon as the request is out gives -5.
    trigger_.arm("trffc_b.ico", [&] { server_.close_conn(); });
    EXPECT_EQ(Zorv_Transmitir_Datos_Libre(0, frame.data(), 6, reply.data(), 0, 0, 0, 0, "127.0.0.1"), -5);
}

}  // namespace
