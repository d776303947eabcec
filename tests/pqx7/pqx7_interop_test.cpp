// The PQX7 driver against an independent Modbus server: pymodbus serving a
// few PQX7 registers over Modbus TCP, so that the driver and pqx7-sim cannot
// share a misreading of the map.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "comm/zorv_modbus.h"
#include "support/process.h"
#include "zorv/pqx7.h"

namespace {

class Pqx7Pymodbus : public testing::Test {
  protected:
    void SetUp() override {
        // The child's first line must start with "ready "; rfind with position 0 tests only that
        // prefix.
        ASSERT_EQ(server_.ready_line().rfind("ready ", 0), 0u) << server_.ready_line();
        // Skipping the six characters of "ready " leaves the port number, so "ready 5020" gives
        // 5020.
        tcp_ = std::stoi(server_.ready_line().substr(6));
        // Port number 100 forces Modbus TCP framing on the ephemeral port.
        ASSERT_EQ(Zorv_Abrir_Puerto(kZorvPuertoModbusTCP, 0, 8, 0, 1, static_cast<unsigned short>(tcp_), ip_), 0);
    }
    void TearDown() override { Zorv_Cerrar_Puerto(kZorvPuertoModbusTCP); }

    // This member is constructed with the fixture, so the child exists before SetUp reads its
    // line.
    kv9tm_test::Child server_{KV9TM_SYSTEM_PYTHON, {PQX7_INTEROP_SCRIPT}};
    const int port_ = kZorvPuertoModbusTCP;
    // Holds the server's port parsed in SetUp; every driver call passes it with ip_.
    int tcp_ = 0;
    const char* ip_ = "127.0.0.1";
};

TEST_F(Pqx7Pymodbus, ValuesDecodeAsTheOtherImplementationEncodesThem) {
    float v1 = 0;
    // The driver calls return 1 on success.
    ASSERT_EQ(Zorv_PQX7_Leer_V1(port_, 1, &v1, "", tcp_, ip_), 1);
    EXPECT_EQ(v1, 230.0f);
    std::array<float, ZORV_PQX7_INSTANTANEOS> v{};
    ASSERT_EQ(Zorv_PQX7_LeerDatosInstantaneos(port_, 1, v.data(), "", tcp_, ip_), 1);
    EXPECT_EQ(v[1], 231.5f);
    EXPECT_EQ(v[8], 6.25f);
    EXPECT_EQ(v[25], 0.896f);
    // This is the same value that Leer_IMEDIA returns below, so the block read and the single read
    // must agree.
    EXPECT_EQ(v[29], 5.25f);
    float imedia = 0;
    ASSERT_EQ(Zorv_PQX7_Leer_IMEDIA(port_, 1, &imedia, "", tcp_, ip_), 1);
    EXPECT_EQ(imedia, 5.25f);

    float thd = 0;
    ASSERT_EQ(Zorv_PQX7_Leer_THDV1(port_, 1, &thd, "", tcp_, ip_), 1);
    // A negative value checks that the float decodes with its sign.
    EXPECT_EQ(thd, -0.1f);
    ASSERT_EQ(Zorv_PQX7_Leer_THDV2(port_, 1, &thd, "", tcp_, ip_), 1);
    EXPECT_EQ(thd, 2.35f);

    std::array<double, 22> e{};
    ASSERT_EQ(Zorv_PQX7_LeerEnergias_Tiempos(port_, 1, e.data(), "", tcp_, ip_), 1);
    EXPECT_EQ(e[9], 3600.0);
    EXPECT_EQ(e[21], 3600.0);
    EXPECT_EQ(e[8], 4.0);
    EXPECT_EQ(e[11], 5.5);

    std::array<float, 32> costs{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigCostesTarifas(port_, 1, costs.data(), "", tcp_, ip_), 1);
    EXPECT_EQ(costs[0], 12.34f);
}

TEST_F(Pqx7Pymodbus, ModuleReadWriteAndCoil) {
    std::array<unsigned char, 24> dm7{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM7_X3(port_, 1, dm7.data(), "", tcp_, ip_), 1);
    EXPECT_EQ((std::array<unsigned char, 4>{dm7[0], dm7[1], dm7[2], dm7[3]}),
              (std::array<unsigned char, 4>{0, 1, 0, 1}));
    EXPECT_EQ(dm7[4], 0x01);
    EXPECT_EQ(dm7[5], 0x00);
    EXPECT_EQ(dm7[19], 0x07);
    EXPECT_EQ((std::array<unsigned char, 4>{dm7[20], dm7[21], dm7[22], dm7[23]}),
              (std::array<unsigned char, 4>{0xAA, 0xBB, 0xCC, 0xDD}));

    const std::array<unsigned char, 4> written{0x12, 0x34, 0x56, 0x78};
    // The write has to land in the last four bytes of the module block, where the first read saw
    // AA BB CC DD.
    ASSERT_EQ(Zorv_PQX7_EscribirConfigModuloDM7_X3(port_, 1, written.data(), "", tcp_, ip_), 1);
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM7_X3(port_, 1, dm7.data(), "", tcp_, ip_), 1);
    EXPECT_EQ((std::array<unsigned char, 4>{dm7[20], dm7[21], dm7[22], dm7[23]}), written);

    // DO2 of slot 3 is coil 7: read back with function 1.
    ASSERT_EQ(Zorv_PQX7_Cambia_Estado_DO2_X3(port_, 1, 1, "", tcp_, ip_), 1);
    std::array<unsigned char, 8> request{};
    std::array<unsigned char, kZorvReplyBufferSize> reply{};
    Zorv_Comando_0x1(1, 0, 10, request.data());
    ASSERT_EQ(Zorv_Transmitir_Modbus(port_, request.data(), 6, reply.data(), 2, 1, "", tcp_, ip_), 1);
    // In a function 1 reply, byte 2 counts the data bytes and coil bits start at byte 3 with the
    // lowest coil in bit 0, so coil 7 alone reads 0x80 and then 0x00.
    EXPECT_EQ(reply[3], 0x80);
    EXPECT_EQ(reply[4], 0x00);

    // pymodbus knows no function 14: its exception is a failure.
    EXPECT_EQ(Zorv_PQX7_BorrarMaxMin(port_, 1, 0, "", tcp_, ip_), -1);
}

}  // namespace
