// The three links a Modbus master reaches a simulator by (a serial line on a
// pty, RTU frames over TCP, Modbus TCP), and our end of each opened as the
// engine opens it. The test links the engine's library (comm/).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "comm/zorv_modbus.h"
#include "rt/rs232.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kv9tm_test {

enum class Framing { Serial, RtuOverTcp, ModbusTcp };
inline constexpr std::array kFramings{Framing::Serial, Framing::RtuOverTcp, Framing::ModbusTcp};

inline const char* framing_name(Framing f) {
    switch (f) {
        case Framing::Serial:
            return "Serial";
        case Framing::RtuOverTcp:
            return "RtuOverTcp";
        case Framing::ModbusTcp:
            break;
    }
    return "ModbusTcp";
}

// The simulator's options that make it serve this link: a pty named "tty" in
// dir, or a server on an ephemeral loopback port.
inline std::vector<std::string> framing_options(Framing f, const TempDir& dir) {
    switch (f) {
        case Framing::Serial:
            return {"--pty", dir.file("tty")};
        case Framing::RtuOverTcp:
            return {"--rtu-over-tcp", "127.0.0.1:0"};
        case Framing::ModbusTcp:
            break;
    }
    return {"--tcp", "127.0.0.1:0"};
}

// Our end of the link to a simulator that serves it: the serial line maps com
// to the simulator's pty; over TCP the port number says the framing (100:
// Modbus TCP) and tcp is the simulator's ephemeral port. A fatal failure
// when it does not open. Closed (and com unmapped) by close().
struct FramedLink {
    int port = 0;
    int tcp = 0;
    int com = 0;
    const char* ip = "127.0.0.1";
    const char* tel = "";

    void open(Framing f, const Child& sim, int serial_com) {
        if (f == Framing::Serial) {
            port = com = serial_com;
            rt::com_set_device(com, sim.endpoint("pty").c_str());
            ASSERT_GE(Zorv_Abrir_Puerto(com, 9600, 8, RS232_PARITY_NONE, 1, 0, ""), 0);
        } else {
            const bool mbap = f == Framing::ModbusTcp;
            port = mbap ? kZorvPuertoModbusTCP : kZorvPuertoTCP;
            tcp = sim.port(mbap ? "tcp" : "rtu-over-tcp");
            ASSERT_EQ(Zorv_Abrir_Puerto(port, 0, 8, 0, 1, static_cast<unsigned short>(tcp), ip), 0);
        }
    }
    void close() {
        if (port != 0) Zorv_Cerrar_Puerto(port);
        if (com != 0) rt::com_set_device(com, nullptr);
        port = com = 0;
    }
};

// A test over each of the three links (INSTANTIATE_TEST_SUITE_P(Links, <Fixture>,
// testing::ValuesIn(kv9tm_test::kFramings), kv9tm_test::framing_param_name)):
// a scratch directory, the simulator's options for the link, and our end
// of it, closed after the test.
class FramingTest : public ::testing::TestWithParam<Framing> {
  protected:
    void TearDown() override { link_.close(); }

    std::vector<std::string> framing_options() const { return kv9tm_test::framing_options(GetParam(), dir_); }
    void open_link(const Child& sim, int serial_com) { link_.open(GetParam(), sim, serial_com); }

    TempDir dir_;
    FramedLink link_;
};

inline std::string framing_param_name(const ::testing::TestParamInfo<Framing>& info) {
    return framing_name(info.param);
}

}  // namespace kv9tm_test
