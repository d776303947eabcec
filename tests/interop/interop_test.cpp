// Our engine and driver against an independent Modbus implementation:
// pymodbus serving a KV9TM's register contents over Modbus TCP, and as RTU
// on one end of a socat pty pair.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "comm/zorv_modbus.h"
#include "rt/rs232.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/timing.h"
#include "zorv/kv9tm.h"

namespace {

constexpr int kBase = 7;
constexpr int kCom = 4;

// Reads and writes every kind of value through the driver, and checks that an
// exception from the other implementation comes back as -3.
void exercise(int port, int tcpPort, const char* ip) {
    std::array<float, 3> live{};
    ASSERT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(port, 1, live.data(), -1, "", tcpPort, ip), 1);
    EXPECT_EQ(live, (std::array<float, 3>{230.0f, 5.0f, 1092.5f}));

    std::array<double, 4> counters{};
    ASSERT_EQ(Zorv_KV9TM_LeerEnergias_Tiempos(port, 1, counters.data(), kBase, "", tcpPort, ip), 1);
    EXPECT_EQ(counters, (std::array<double, 4>{100000, -1, 3600, 7200}));

    std::array<char, 12> text{};
    ASSERT_EQ(Zorv_KV9TM_LeerNumSerie(port, 1, text.data(), kBase, "", tcpPort, ip), 1);
    EXPECT_STREQ(text.data(), "KV9T000123");
    ASSERT_EQ(Zorv_KV9TM_LeerVerSoftware(port, 1, text.data(), kBase, "", tcpPort, ip), 1);
    EXPECT_STREQ(text.data(), "1.0.00");

    // Function 16 writes land where function 4 reads them.
    ASSERT_EQ(Zorv_KV9TM_EscribirEscalaTension(port, 1, 2.5f, kBase, "", tcpPort, ip), 1);
    ASSERT_EQ(Zorv_KV9TM_EscribirConfAlarma(port, 1, 0x0003, kBase, "", tcpPort, ip), 1);
    const std::array<int, 4> preset{-5, 0, 2147483647, 12};
    ASSERT_EQ(Zorv_KV9TM_BorrarContadoresEnergia(port, 1, preset.data(), kBase, "", tcpPort, ip), 1);
    std::array<float, 3> scales{};
    ASSERT_EQ(Zorv_KV9TM_LeerEscalas(port, 1, scales.data(), kBase, "", tcpPort, ip), 1);
    EXPECT_EQ(scales, (std::array<float, 3>{2.5f, 1.0f, 1.0f}));
    unsigned short conf = 0;
    ASSERT_EQ(Zorv_KV9TM_LeerConfAlarma(port, 1, &conf, kBase, "", tcpPort, ip), 1);
    EXPECT_EQ(conf, 3);
    ASSERT_EQ(Zorv_KV9TM_LeerEnergias_Tiempos(port, 1, counters.data(), kBase, "", tcpPort, ip), 1);
    EXPECT_EQ(counters, (std::array<double, 4>{-5, 0, 2147483647, 12}));

    // A read past the server's registers: exception 02.
    std::array<unsigned char, 8> request{};
    std::array<unsigned char, kZorvReplyBufferSize> reply{};
    Zorv_Comando_Lectura(1, 4, 4000, 2, request.data());
    EXPECT_EQ(Zorv_Transmitir_Modbus(port, request.data(), 6, reply.data(), 4, 0, "", tcpPort, ip), -3);
    EXPECT_EQ(reply[1], 0x84);
    EXPECT_EQ(reply[2], 0x02);
}

TEST(Interop, PymodbusModbusTcp) {
    kv9tm_test::Child server(KV9TM_SYSTEM_PYTHON, {KV9TM_INTEROP_SCRIPT, "--tcp", "--base", std::to_string(kBase)});
    ASSERT_EQ(server.ready_line().rfind("ready ", 0), 0u) << server.ready_line();
    const int tcpPort = std::stoi(server.ready_line().substr(6));
    // Port number 100 forces Modbus TCP framing on the ephemeral port.
    ASSERT_EQ(Zorv_Abrir_Puerto(kZorvPuertoModbusTCP, 0, 8, 0, 1, static_cast<unsigned short>(tcpPort), "127.0.0.1"),
              0);
    exercise(kZorvPuertoModbusTCP, tcpPort, "127.0.0.1");
    Zorv_Cerrar_Puerto(kZorvPuertoModbusTCP);
}

TEST(Interop, PymodbusRtuOverSocatPty) {
    kv9tm_test::TempDir dir;
    const std::string ours = dir.file("ours");
    const std::string theirs = dir.file("theirs");
    kv9tm_test::Child socat("/usr/bin/socat", {"pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs}, false);
    kv9tm_test::eventually([&] { return std::filesystem::exists(ours) && std::filesystem::exists(theirs); }, 5.0);
    ASSERT_TRUE(std::filesystem::exists(ours));
    kv9tm_test::Child server(KV9TM_SYSTEM_PYTHON,
                             {KV9TM_INTEROP_SCRIPT, "--serial", theirs, "--base", std::to_string(kBase)});
    ASSERT_EQ(server.ready_line(), "ready");
    rt::com_set_device(kCom, ours.c_str());
    ASSERT_GE(Zorv_Abrir_Puerto(kCom, 9600, 8, RS232_PARITY_NONE, 1, 0, ""), 0);
    exercise(kCom, 0, "");
    Zorv_Cerrar_Puerto(kCom);
}

}  // namespace
