// The KV9TM driver against the simulator, over a pty, RTU over TCP and
// Modbus TCP: every register group read and written, the base lookup, the
// value encodings, and failures that leave the outputs alone.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "comm/zorv_modbus.h"
#include "rt/rs232.h"
#include "support/framing.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "zorv/kv9tm.h"

namespace {

constexpr int kCom = 3;
// The base address the simulator is started with; register addresses in requests are offsets from
// it, so register B + 11 is 40 + 11 = 51, sent as 00 33.
constexpr int kBase = 40;

// Parameterized over the link kinds; link_ supplies the port, phone, TCP flag and IP that every
// driver call below takes, so one test body runs unchanged over each transport.
class Kv9tm : public kv9tm_test::FramingTest {
  protected:
    // Starts the simulator with the extra options and opens our link to it.
    void start(std::vector<std::string> extra = {}) {
        // Port 0 for the control socket leaves the choice to the simulator, whose ready line
        // reports it; the log file is what requests() reads back.
        std::vector<std::string> args{"--frozen",    "--base", std::to_string(kBase), "--control",
                                      "127.0.0.1:0", "--log",  dir_.file("log")};
        const auto link = framing_options();
        // The transport options come before the test's own, so a test's extra options follow them
        // on the command line.
        args.insert(args.end(), link.begin(), link.end());
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<kv9tm_test::Sim>(args);
        ASSERT_TRUE(sim_->ready()) << sim_->ready_line();
        // Opened only after the ready line was seen, so the simulator is listening when the link
        // connects.
        open_link(*sim_, kCom);
    }
    void TearDown() override {
        FramingTest::TearDown();
        sim_.reset();
    }

    // The requests the simulator logged, as "<hex>" without the transport.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& l : kv9tm_test::read_lines(dir_.file("log")))
            out.push_back(l.substr(l.find(' ') + 1));
        return out;
    }

    std::unique_ptr<kv9tm_test::Sim> sim_;
};

TEST_P(Kv9tm, EveryRegisterGroupReadsAndWrites) {
    start();
    // A sentinel unlike 40, so a read that wrote nothing would show.
    int base = -7;
    ASSERT_EQ(Zorv_KV9TM_LeerDirBase(link_.port, 1, &base, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(base, kBase);

    std::array<float, 3> live{};
    // Passing kBase, not -1, skips the lookup: this call sends one request, log[1].
    ASSERT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(link_.port, 1, live.data(), kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(live, (std::array<float, 3>{230.0f, 5.0f, 1092.5f}));

    ASSERT_EQ(Zorv_KV9TM_EscribirEscalaTension(link_.port, 1, 2.5f, kBase, link_.tel, link_.tcp, link_.ip), 1);
    // -1 makes this call look the base up first, adding a register-0 request to the log.
    ASSERT_EQ(Zorv_KV9TM_EscribirEscalaCorriente(link_.port, 1, 3.5f, -1, link_.tel, link_.tcp, link_.ip), 1);
    ASSERT_EQ(Zorv_KV9TM_EscribirRefEnergia(link_.port, 1, 0.5f, kBase, link_.tel, link_.tcp, link_.ip), 1);
    std::array<float, 3> scales{};
    ASSERT_EQ(Zorv_KV9TM_LeerEscalas(link_.port, 1, scales.data(), kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(scales, (std::array<float, 3>{2.5f, 3.5f, 0.5f}));
    float value = 0;
    ASSERT_EQ(Zorv_KV9TM_LeerRefEnergia(link_.port, 1, &value, -1, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(value, 0.5f);

    ASSERT_EQ(Zorv_KV9TM_LeerRefAlarma(link_.port, 1, &value, kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(value, 250.0f);
    ASSERT_EQ(Zorv_KV9TM_EscribirRefAlarma(link_.port, 1, -12.25f, kBase, link_.tel, link_.tcp, link_.ip), 1);
    ASSERT_EQ(Zorv_KV9TM_LeerRefAlarma(link_.port, 1, &value, kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(value, -12.25f);

    unsigned short u16 = 0;
    ASSERT_EQ(Zorv_KV9TM_LeerConfAlarma(link_.port, 1, &u16, kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(u16, 0x8001);
    // Only the low 16 bits of 0x10003 are written, so 0x0003 reads back.
    ASSERT_EQ(Zorv_KV9TM_EscribirConfAlarma(link_.port, 1, 0x10003, kBase, link_.tel, link_.tcp, link_.ip),
              1);  // low 16 bits
    ASSERT_EQ(Zorv_KV9TM_LeerConfAlarma(link_.port, 1, &u16, kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(u16, 0x0003);

    ASSERT_EQ(Zorv_KV9TM_EscribirConfModoOut(link_.port, 1, 1, kBase, link_.tel, link_.tcp, link_.ip), 1);
    ASSERT_EQ(Zorv_KV9TM_LeerConfModoOut(link_.port, 1, &u16, kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(u16, 1);
    ASSERT_EQ(Zorv_KV9TM_EscribirEstadoOut(link_.port, 1, 1, kBase, link_.tel, link_.tcp, link_.ip), 1);
    ASSERT_EQ(Zorv_KV9TM_LeerEstadoOut(link_.port, 1, &u16, kBase, link_.tel, link_.tcp, link_.ip), 1);
    // Only bit 0 is checked; the other bits are not set by this test.
    EXPECT_EQ(u16 & 1, 1);

    std::array<double, 4> counters{};
    ASSERT_EQ(Zorv_KV9TM_LeerEnergias_Tiempos(link_.port, 1, counters.data(), kBase, link_.tel, link_.tcp, link_.ip),
              1);
    EXPECT_EQ(counters, (std::array<double, 4>{100000, 2500, 3600, 7200}));
    // Negative values and INT_MAX must read back unchanged as doubles.
    const std::array<int, 4> preset{-5, 0, 2147483647, 12};
    ASSERT_EQ(Zorv_KV9TM_BorrarContadoresEnergia(link_.port, 1, preset.data(), kBase, link_.tel, link_.tcp, link_.ip),
              1);
    ASSERT_EQ(Zorv_KV9TM_LeerEnergias_Tiempos(link_.port, 1, counters.data(), kBase, link_.tel, link_.tcp, link_.ip),
              1);
    EXPECT_EQ(counters, (std::array<double, 4>{-5, 0, 2147483647, 12}));

    std::array<char, 16> text{};
    // Filled with '#' so that where the driver puts the terminator is visible.
    text.fill('#');
    ASSERT_EQ(Zorv_KV9TM_LeerNumSerie(link_.port, 1, text.data(), kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_STREQ(text.data(), "KV9T000123");
    text.fill('#');
    ASSERT_EQ(Zorv_KV9TM_LeerVerSoftware(link_.port, 1, text.data(), kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_STREQ(text.data(), "1.0.00");

    ASSERT_EQ(Zorv_KV9TM_LeerIdentidad(link_.port, 1, &u16, kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(u16, 1);
    // The identity and the base move after their replies were sent.
    ASSERT_EQ(Zorv_KV9TM_EscribirIden(link_.port, 1, 9, kBase, link_.tel, link_.tcp, link_.ip), 1);
    // After the identity write the unit answers at address 9, so every later call uses 9 and the
    // last logged request starts with 09.
    ASSERT_EQ(Zorv_KV9TM_LeerIdentidad(link_.port, 9, &u16, kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(u16, 9);
    // 0x10064 keeps its low 16 bits, 0x0064, which is 100.
    ASSERT_EQ(Zorv_KV9TM_EscribirDirBase(link_.port, 9, 0x10064, link_.tel, link_.tcp, link_.ip),
              1);  // low 16 bits: 100
    ASSERT_EQ(Zorv_KV9TM_LeerDirBase(link_.port, 9, &base, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(base, 100);
    // With -1 the lookup finds the new base 100, so the live values are read at 100 + 11 = 111, 00
    // 6F.
    ASSERT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(link_.port, 9, live.data(), -1, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(live[0], 230.0f);

    // Byte-exact requests, as the simulator received them.
    const auto log = requests();
    // Only the first three and the last request are pinned; those between depend on each call's
    // lookups.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "01 04 00 00 00 01");
    EXPECT_EQ(log[1], "01 04 00 33 00 06");                 // B + 11
    // 2.5f is 0x40200000; the low word 00 00 is sent before the high word 40 20.
    EXPECT_EQ(log[2], "01 10 00 29 00 02 04 00 00 40 20");  // 2.5 at B + 1
    EXPECT_EQ(log.back(), "09 04 00 6F 00 06");             // looked-up B = 100, + 11
}

// The base is not remembered between calls: each -1 call sends the register-0 lookup again before
// its read, giving four requests for two calls.
TEST_P(Kv9tm, BaseLookupRunsOnEveryCallWithMinusOne) {
    start();
    std::array<float, 3> live{};
    ASSERT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(link_.port, 1, live.data(), -1, link_.tel, link_.tcp, link_.ip), 1);
    ASSERT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(link_.port, 1, live.data(), -1, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(requests(), (std::vector<std::string>{"01 04 00 00 00 01", "01 04 00 33 00 06", "01 04 00 00 00 01",
                                                    "01 04 00 33 00 06"}));
}

TEST_P(Kv9tm, CounterAndTextEncodings) {
    start();
    // Raw registers: FF FF FF FF is -1; 86 A0 00 01 is 100000.
    for (const auto& cmd : {"set 64 34464", "set 65 1", "set 66 65535", "set 67 65535"}) {
        // Counters are two registers, low word first: 34464 (0x86A0) then 1 give 0x000186A0 =
        // 100000; 65535 twice gives 0xFFFFFFFF, read as signed -1.
        ASSERT_EQ(sim_->control(cmd).substr(0, 2), "ok") << cmd;
    }
    std::array<double, 4> counters{};
    ASSERT_EQ(Zorv_KV9TM_LeerEnergias_Tiempos(link_.port, 1, counters.data(), kBase, link_.tel, link_.tcp, link_.ip),
              1);
    EXPECT_EQ(counters[0], 100000.0);
    EXPECT_EQ(counters[1], -1.0);

    // A zero third byte ends the serial number after two characters.
    ASSERT_EQ(sim_->control("set 240 19286").substr(0, 2), "ok");  // "KV"
    // Each register holds two characters, high byte first, so register 241 gives a zero and then
    // '9'.
    ASSERT_EQ(sim_->control("set 241 57").substr(0, 2), "ok");     // 00 '9'
    std::array<char, 16> text{};
    text.fill('#');
    ASSERT_EQ(Zorv_KV9TM_LeerNumSerie(link_.port, 1, text.data(), kBase, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_STREQ(text.data(), "KV");
    // Index 10 is a terminator as well, although the text already ended at index 2.
    EXPECT_EQ(text[10], '\0');
    EXPECT_EQ(text[11], '#');  // nothing written past the field's terminator
}

TEST_P(Kv9tm, FailedLookupRunsNoSecondTransaction) {
    // The lookup of register 0 answers with exception 2, so the call fails before its read
    // request.
    start({"--fault", "exception:2,fc=4,reg=0"});
    std::array<float, 3> live{-1.0f, -2.0f, -3.0f};
    EXPECT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(link_.port, 1, live.data(), -1, link_.tel, link_.tcp, link_.ip), -1);
    EXPECT_EQ(live, (std::array<float, 3>{-1.0f, -2.0f, -3.0f}));
    EXPECT_EQ(requests(), (std::vector<std::string>{"01 04 00 00 00 01"}));
}

TEST_P(Kv9tm, FailedReadLeavesOutputsUntouched) {
    // Register 0 still answers, so the lookup succeeds and the read of register 64 fails; the
    // second fault fails every function-16 write.
    start({"--fault", "exception:4,fc=4,reg=64,when=always", "--fault", "exception:2,fc=16,when=always"});
    std::array<double, 4> counters{1, 2, 3, 4};
    EXPECT_EQ(Zorv_KV9TM_LeerEnergias_Tiempos(link_.port, 1, counters.data(), -1, link_.tel, link_.tcp, link_.ip), -1);
    EXPECT_EQ(counters, (std::array<double, 4>{1, 2, 3, 4}));
    EXPECT_EQ(Zorv_KV9TM_EscribirRefAlarma(link_.port, 1, 1.0f, kBase, link_.tel, link_.tcp, link_.ip), -1);
    // Both transactions of the first call ran; the lookup succeeded.
    EXPECT_EQ(requests().size(), 3u);
}

// One instance of each test per framing in kFramings, named by framing_param_name.
INSTANTIATE_TEST_SUITE_P(Links, Kv9tm, testing::ValuesIn(kv9tm_test::kFramings), kv9tm_test::framing_param_name);

// A lookup that times out (serial: no reply to register 0) also ends the call.
TEST(Kv9tmSerial, LookupTimeoutRunsNoSecondTransaction) {
    kv9tm_test::TempDir dir;
    // Serial only: the unit stays silent to register 0, so the lookup runs into its timeout.
    kv9tm_test::Sim sim({"--pty", dir.file("tty"), "--log", dir.file("log"), "--fault", "silence,reg=0"});
    ASSERT_TRUE(sim.ready()) << sim.ready_line();
    // Points port kCom at the simulator's pty before it is opened.
    rt::com_set_device(kCom, sim.endpoint("pty").c_str());
    ASSERT_GE(Zorv_Abrir_Puerto(kCom, 9600, 8, RS232_PARITY_NONE, 1, 0, ""), 0);
    // A sentinel that a failed call must leave in place.
    unsigned short id = 77;
    EXPECT_EQ(Zorv_KV9TM_LeerIdentidad(kCom, 1, &id, -1, "", 0, ""), -1);
    EXPECT_EQ(id, 77);
    // A single logged request: the lookup, with no read after it.
    EXPECT_EQ(kv9tm_test::read_lines(dir.file("log")).size(), 1u);
    Zorv_Cerrar_Puerto(kCom);
}

}  // namespace
