// The PQX7 driver against pqx7-sim over a pty, RTU over TCP and Modbus TCP:
// the live values and their consistency, the FFT's blocks, a call that fails
// on its second transaction, the module write's pause, outputs, status bits,
// clear commands and DM1 records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "support/framing.h"
#include "support/icon_trigger.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tests/pqx7/pqx7_sim_process.h"
#include "zorv/iconos.h"
#include "zorv/pqx7.h"

namespace {

// COM number the serial framing maps to the simulator's pty; every driver call below passes
// link_.port rather than this constant.
constexpr int kCom = 8;

class Pqx7Sim : public kv9tm_test::FramingTest {
  protected:
    // Builds the simulator's argument list: fixed options, then the framing fixture's link options
    // for this parameter, then the test's own extras (faults, for instance), so extras can add to
    // what the link options set.
    void start(std::vector<std::string> extra = {}) {
        // Port 0 on the control address leaves the choice of port to the system; Pqx7Sim::control
        // finds it again through port("control").
        std::vector<std::string> args{"--frozen", "--control", "127.0.0.1:0"};
        const auto link = framing_options();
        args.insert(args.end(), link.begin(), link.end());
        args.insert(args.end(), extra.begin(), extra.end());
        // Dozens of transactions per test: the engine's pause after each
        // reply is left out here (the scripted tests keep it).
        Zorv_Modbus_FijarPausa(0);
        // The request log lives in the fixture's temporary directory, and requests() reads it
        // back, so every test starts with an empty log.
        sim_ = std::make_unique<pqx7_test::Pqx7Sim>(args, dir_.file("log"));
        ASSERT_TRUE(sim_->ready()) << sim_->ready_line();
        // The link is opened only after the ready line has been seen; with a failed ASSERT above,
        // start() returns early and no link is opened.
        open_link(*sim_, kCom);
    }
    // Puts the real clock back in case a test failed while the virtual one was in use, and
    // restores the 0.15 s engine pause for the tests that keep it. The framing fixture's teardown
    // runs before the simulator is stopped.
    void TearDown() override {
        rt::clock_use_virtual(false);
        Zorv_Modbus_FijarPausa(0.15);
        FramingTest::TearDown();
        sim_.reset();
    }
    // Reads one register through the control socket. An answer without a value fails the EXPECT
    // and yields -1, so a comparison against it fails too instead of throwing from stoi.
    int get(const std::string& bank, int reg) {
        const std::string answer = sim_->control("get " + bank + " " + std::to_string(reg));
        EXPECT_EQ(answer.substr(0, 3), "ok ") << answer;
        return answer.size() > 3 ? std::stoi(answer.substr(3)) : -1;
    }
    // The ASSERT inside this void helper ends only the helper, not the test that called it.
    void control(const std::string& command) { ASSERT_EQ(sim_->control(command), "ok") << command; }

    std::unique_ptr<pqx7_test::Pqx7Sim> sim_;
};

TEST_P(Pqx7Sim, InstantaneousValuesAreConsistentAndMatchTheSingleReaders) {
    start();
    // Index layout, taken from the singles table below: 0–2 V1–V3, 3–5 line voltages, 6–8 IL1–IL3,
    // 9 IFN, 10–13 P1–P3 and P123, 14–17 Q, 18–21 S, 22–25 PF1–PF3 and PF, 26 FR, 27–29 the means.
    std::array<float, ZORV_PQX7_INSTANTANEOS> v{};
    ASSERT_EQ(Zorv_PQX7_LeerDatosInstantaneos(link_.port, 1, v.data(), link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(v[0], 230.0f);
    EXPECT_EQ(v[1], 231.0f);
    EXPECT_EQ(v[2], 229.0f);
    EXPECT_EQ(v[6], 5.0f);
    EXPECT_EQ(v[8], 6.0f);
    EXPECT_EQ(v[26], 50.0f);  // FR
    // Line voltages near 400 V, powers consistent with V, I and PF.
    for (int k = 3; k < 6; ++k)
        EXPECT_NEAR(v[k], 398.4, 2.0) << k;
    for (int ph = 0; ph < 3; ++ph) {
        // Per phase, S = V·I, P = S·PF and P² + Q² = S². The last check gets a margin of 1.0
        // because the squares of values near a thousand magnify the float rounding.
        EXPECT_NEAR(v[18 + ph], v[ph] * v[6 + ph], 0.01) << "S" << ph + 1;
        EXPECT_NEAR(v[10 + ph], v[18 + ph] * v[22 + ph], 0.01) << "P" << ph + 1;
        EXPECT_NEAR(v[14 + ph] * v[14 + ph] + v[10 + ph] * v[10 + ph], v[18 + ph] * v[18 + ph], 1.0) << "Q" << ph + 1;
    }
    // Worked case: 230 V · 5 A = 1150 VA, times PF1 0.95 gives 1092.5 W, which a float holds
    // exactly.
    EXPECT_EQ(v[10], 1092.5f);
    EXPECT_NEAR(v[13], v[10] + v[11] + v[12], 0.01);
    // The total power factor is the ratio P123 / S123 of the totals, not a mean of the three phase
    // factors.
    EXPECT_NEAR(v[25], v[13] / v[21], 1e-6);
    EXPECT_NEAR(v[27], 230.0, 1e-4);  // VFMEDIA
    EXPECT_NEAR(v[29], 5.0, 1e-4);    // IMEDIA

    // Each single reader takes its own value of the block.
    using Lector = int (*)(int, unsigned char, float*, const char*, int, const char*);
    const Lector singles[ZORV_PQX7_INSTANTANEOS] = {
        Zorv_PQX7_Leer_V1,  Zorv_PQX7_Leer_V2,   Zorv_PQX7_Leer_V3,      Zorv_PQX7_Leer_V12,     Zorv_PQX7_Leer_V23,
        Zorv_PQX7_Leer_V31, Zorv_PQX7_Leer_IL1,  Zorv_PQX7_Leer_IL2,     Zorv_PQX7_Leer_IL3,     Zorv_PQX7_Leer_IFN,
        Zorv_PQX7_Leer_P1,  Zorv_PQX7_Leer_P2,   Zorv_PQX7_Leer_P3,      Zorv_PQX7_Leer_P123,    Zorv_PQX7_Leer_Q1,
        Zorv_PQX7_Leer_Q2,  Zorv_PQX7_Leer_Q3,   Zorv_PQX7_Leer_Q123,    Zorv_PQX7_Leer_S1,      Zorv_PQX7_Leer_S2,
        Zorv_PQX7_Leer_S3,  Zorv_PQX7_Leer_S123, Zorv_PQX7_Leer_PF1,     Zorv_PQX7_Leer_PF2,     Zorv_PQX7_Leer_PF3,
        Zorv_PQX7_Leer_PF,  Zorv_PQX7_Leer_FR,   Zorv_PQX7_Leer_VFMEDIA, Zorv_PQX7_Leer_VLMEDIA, Zorv_PQX7_Leer_IMEDIA,
    };
    for (int k = 0; k < ZORV_PQX7_INSTANTANEOS; ++k) {
        float one = -1;
        ASSERT_EQ(singles[k](link_.port, 1, &one, link_.tel, link_.tcp, link_.ip), 1) << k;
        EXPECT_EQ(one, v[k]) << k;
    }
    // The block read is the first request in the log: function 4 from register 6 for 0x3C = 60
    // registers, two per float for the 30 values.
    EXPECT_EQ(sim_->requests().front(), "01 04 00 06 00 3C");

    // THD, negative THD as the instrument would never send it but may.
    float thd = 0;
    ASSERT_EQ(Zorv_PQX7_Leer_THDIL2(link_.port, 1, &thd, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(thd, 7.9f);
    // 0xFFF6 read as a signed 16-bit value is -10, which in tenths gives the -0.1 checked below.
    control("set input 528 65526");  // FFF6H
    ASSERT_EQ(Zorv_PQX7_Leer_THDV1(link_.port, 1, &thd, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(thd, -0.1f);
}

TEST_P(Pqx7Sim, FftBlocksFillTheirElementsOnly) {
    start();
    std::array<float, ZORV_PQX7_FFT> fft;
    // The -1 fill marks every slot the driver leaves untouched, so the check below can tell
    // written slots from skipped ones.
    fft.fill(-1.0f);
    ASSERT_EQ(Zorv_PQX7_LeerFFT(link_.port, 1, fft.data(), link_.tel, link_.tcp, link_.ip), 1);
    // Each block owns 70 slots of the array but only its first 62 are filled, from holding
    // registers 546 + 62·b onwards; block 1, for example, starts at register 608.
    for (int b = 0; b < 6; ++b) {
        for (int line = 0; line < 70; ++line) {
            const int i = 70 * b + line;
            // The last block can be cut short by the array's size.
            if (i >= ZORV_PQX7_FFT) break;
            const float want = line < 62 ? static_cast<float>(get("holding", 546 + 62 * b + line)) : -1.0f;
            ASSERT_EQ(fft[i], want) << "block " << b << " line " << line;
        }
        EXPECT_EQ(fft[70 * b], 1000.0f);  // the fundamental
    }
}

TEST_P(Pqx7Sim, ReadStopsAtAFailedSecondTransaction) {
    // The first fault answers the second function-3 request with exception 4, so the FFT's second
    // block fails. The second fault hits the first function-4 request at register 66, which this
    // test expects to be the second transaction of Leer_Virtual.
    start({"--fault", "exception:4,fc=3,nth=2", "--fault", "exception:4,fc=4,reg=66,nth=1"});
    std::array<float, ZORV_PQX7_FFT> fft;
    fft.fill(-1.0f);
    EXPECT_EQ(Zorv_PQX7_LeerFFT(link_.port, 1, fft.data(), link_.tel, link_.tcp, link_.ip), -1);
    EXPECT_EQ(fft[0], 1000.0f);  // block 0 came
    // Slots 62–69 are never written, and block 1 onwards failed or was never asked for, so
    // everything from 62 on keeps its fill.
    for (int i = 62; i < ZORV_PQX7_FFT; ++i)
        ASSERT_EQ(fft[i], -1.0f) << i;
    // Registers 0x222 = 546 and 0x260 = 608, 0x3E = 62 each. The failed request is logged, and no
    // third block is requested after it.
    EXPECT_EQ(sim_->requests(), (std::vector<std::string>{"01 03 02 22 00 3E", "01 03 02 60 00 3E"}));

    std::array<float, 8> virt;
    virt.fill(-1.0f);
    EXPECT_EQ(Zorv_PQX7_Leer_Virtual(link_.port, 1, virt.data(), link_.tel, link_.tcp, link_.ip), -1);
    // Values 0–3 came from the first transaction and keep their contents after the failure; from 4
    // on the array keeps its fill.
    EXPECT_EQ(virt[0], 1092.5f);  // P1
    EXPECT_EQ(virt[3], 0.95f);    // PF1
    EXPECT_EQ(virt[4], -1.0f);
    EXPECT_EQ(virt[7], -1.0f);

    // The fault is spent: the next call reads it all.
    ASSERT_EQ(Zorv_PQX7_Leer_Virtual(link_.port, 1, virt.data(), link_.tel, link_.tcp, link_.ip), 1);
    // P123 is the sum of the three phase powers, so this value came from the second transaction,
    // which now succeeds.
    EXPECT_NEAR(virt[4], 1092.5 + 831.6 + 1167.9, 0.01);  // P123

    // On the serial line a corrupted CRC fails the call as well (RTU over TCP
    // replies are taken without their CRC checked).
    if (GetParam() == kv9tm_test::Framing::Serial) {
        // The CRC of the second function-4 reply is corrupted: reles[1] is filled by the first
        // transaction, and the last two bytes keep their 0xEE fill.
        control("fault bad-crc,fc=4,nth=2");
        std::array<unsigned char, 38> reles;
        reles.fill(0xEE);
        EXPECT_EQ(Zorv_PQX7_LeerConfigRelesPQX7(link_.port, 1, reles.data(), link_.tel, link_.tcp, link_.ip), -1);
        EXPECT_EQ(reles[1], 1);  // DO1 mode came
        EXPECT_EQ(reles[36], 0xEE);
        EXPECT_EQ(reles[37], 0xEE);
    }
}

// The simulator against an independent master, mbpoll (libmodbus): its map
// as another implementation reads it.
TEST(Pqx7SimAlone, MbpollReadsTheMap) {
    // The test is skipped, not failed, where mbpoll is not installed.
    if (::access("/usr/bin/mbpoll", X_OK) != 0) GTEST_SKIP() << "no mbpoll";
    kv9tm_test::TempDir dir;
    // No framing fixture here: only Modbus TCP and the control socket are opened, and mbpoll alone
    // speaks to the simulator.
    pqx7_test::Pqx7Sim sim({"--frozen", "--tcp", "127.0.0.1:0", "--control", "127.0.0.1:0"}, dir.file("log"));
    ASSERT_TRUE(sim.ready()) << sim.ready_line();
    const std::string port = std::to_string(sim.port("tcp"));
    // mbpoll counts registers from 1; -B: high word first.
    auto r = kv9tm_test::run({"/usr/bin/mbpoll", "-m", "tcp", "-p", port, "-a", "1", "-t", "3:float", "-B", "-r", "7",
                              "-c", "3", "-1", "127.0.0.1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // One-based registers 7, 9 and 11 are zero-based 6, 8 and 10, the first three floats of the
    // block the driver reads at register 6.
    EXPECT_NE(r.out.find("[7]: \t230\n[9]: \t231\n[11]: \t229"), std::string::npos) << r.out;
    r = kv9tm_test::run(
        {"/usr/bin/mbpoll", "-m", "tcp", "-p", port, "-a", "1", "-t", "0", "-r", "8", "-1", "127.0.0.1", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(sim.control("get input 1287"), "ok 128");  // coil 7
}

TEST_P(Pqx7Sim, ModuleWritePausesOneSecondOnTheVirtualClock) {
    start();
    // The icon changes made during communication are what the trigger hooks into, so the icon has
    // to be installed first.
    ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "PQX7", nullptr, &icono_comunicaciones_barra_tareas), 0);
    kv9tm_test::IconTrigger trigger;
    rt::tray_set_backend(&trigger);
    // The clock runs virtual from the end of the first write to the start of
    // the second, where only the module's pause lies.
    double from = 0, to = 0;
    trigger.arm("trffc_b.ico", [] {});
    trigger.arm("trffc_a.ico", [&] {
        // With the engine pause set to 0 in start(), only the module's own pause is left to move
        // the virtual clock between these two callbacks.
        rt::clock_use_virtual(true);
        from = Timer();
    });
    trigger.arm("trffc_c.ico", [&] {
        to = Timer();
        rt::clock_use_virtual(false);
    });
    std::array<unsigned char, 38> data{};
    // Bytes 0x30 to 0x55 make each byte's place visible in the frames and in the read-back.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(0x30 + i);
    const int result = Zorv_PQX7_EscribirConfigModuloDM6_X2(link_.port, 1, data.data(), link_.tel, link_.tcp, link_.ip);
    rt::tray_set_backend(nullptr);
    WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
    icono_comunicaciones_barra_tareas = 0;
    // The tray backend and the icon are removed before this ASSERT, so a failed write leaves no
    // hook behind.
    ASSERT_EQ(result, 1);
    EXPECT_DOUBLE_EQ(to - from, 1.0);

    // Both writes reached the module: read back through DM6's readers.
    std::array<unsigned char, 12> di{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM6_DI_X2(link_.port, 1, di.data(), link_.tel, link_.tcp, link_.ip), 1);
    // The first write's two bytes land at the end of the 12-byte DI configuration.
    EXPECT_EQ(di[10], 0x30);
    EXPECT_EQ(di[11], 0x31);
    std::array<unsigned char, 38> out{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM6_DO_X2(link_.port, 1, out.data(), link_.tel, link_.tcp, link_.ip), 1);
    // Bytes 2–37 of the data, 0x32 onwards, come back as the first 36 bytes of the DO
    // configuration.
    for (int i = 0; i < 36; ++i)
        ASSERT_EQ(out[i], 0x32 + i) << i;
    const auto log = sim_->requests();
    ASSERT_GE(log.size(), 2u);
    // The first 26 characters cover nine bytes. The first write goes to register 0x08BE with one
    // register and two bytes; the second goes to 0x08F0 with 0x12 = 18 registers and 0x24 = 36
    // bytes.
    EXPECT_EQ(log[0].substr(0, 26), "01 10 08 BE 00 01 02 30 31");
    EXPECT_EQ(log[1].substr(0, 26), "01 10 08 F0 00 12 24 32 33");
}

TEST_P(Pqx7Sim, OutputsAndModuleInputs) {
    start();
    ASSERT_EQ(Zorv_PQX7_Cambia_Estado_DO2(link_.port, 1, 1, link_.tel, link_.tcp, link_.ip), 1);
    ASSERT_EQ(Zorv_PQX7_Cambia_Estado_DO1_X2(link_.port, 1, 1, link_.tel, link_.tcp, link_.ip), 1);
    ASSERT_EQ(Zorv_PQX7_Cambia_Estado_DO2_X3(link_.port, 1, 1, link_.tel, link_.tcp, link_.ip), 1);
    // DO2 sets bit 1, DO1 on X2 bit 4 and DO2 on X3 bit 7 of input register 1287.
    EXPECT_EQ(get("input", 1287), 1 << 1 | 1 << 4 | 1 << 7);
    // The state argument is judged by its low byte alone: 0x100 switches the output off and clears
    // bit 7.
    ASSERT_EQ(Zorv_PQX7_Cambia_Estado_DO2_X3(link_.port, 1, 0x100, link_.tel, link_.tcp, link_.ip),
              1);  // low byte 0: off
    EXPECT_EQ(get("input", 1287), 1 << 1 | 1 << 4);

    std::array<unsigned char, 38> reles{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigRelesPQX7(link_.port, 1, reles.data(), link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(reles[1], 1);  // DO1 mode
    // reles[37] mirrors the output bits of register 1287.
    EXPECT_EQ(reles[37], 1 << 1 | 1 << 4);

    // X1 takes bits 0–3 (0xC → 0,0,1,1) and X3 bits 8–11 (0xA → 0,1,0,1) of this value.
    control("set input 1286 0x0A5C");
    std::array<unsigned char, 24> dm7{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM7_X3(link_.port, 1, dm7.data(), link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ((std::array<unsigned char, 4>{dm7[0], dm7[1], dm7[2], dm7[3]}),
              (std::array<unsigned char, 4>{0, 1, 0, 1}));
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM7_X1(link_.port, 1, dm7.data(), link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ((std::array<unsigned char, 4>{dm7[0], dm7[1], dm7[2], dm7[3]}),
              (std::array<unsigned char, 4>{0, 0, 1, 1}));
    std::array<unsigned char, 2> dm9{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigModuloDM9_X2(link_.port, 1, dm9.data(), link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(dm9[0], 1);
    EXPECT_EQ(dm9[1], 0x0A);
}

TEST_P(Pqx7Sim, CountersCommandsAndRecords) {
    start();
    std::array<double, 22> e{};
    ASSERT_EQ(Zorv_PQX7_LeerEnergias_Tiempos(link_.port, 1, e.data(), link_.tel, link_.tcp, link_.ip), 1);
    // Traced elements: e[9] 3600, e[8] 12.5, e[0] 15234.5; the two clears below each zero only
    // their own counters.
    EXPECT_EQ(e[9], 3600.0);
    EXPECT_EQ(e[8], 12.5);
    EXPECT_EQ(e[0], 15234.5);
    std::array<float, 32> costs{};
    ASSERT_EQ(Zorv_PQX7_LeerConfigCostesTarifas(link_.port, 1, costs.data(), link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(costs[0], 12.34f);

    ASSERT_EQ(Zorv_PQX7_BorrarCuentaHoras(link_.port, 1, 0, link_.tel, link_.tcp, link_.ip), 1);
    ASSERT_EQ(Zorv_PQX7_LeerEnergias_Tiempos(link_.port, 1, e.data(), link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(e[9], 0.0);
    EXPECT_EQ(e[0], 15234.5);
    EXPECT_EQ(Zorv_PQX7_BorrarContadoresEnergia(link_.port, 1, 0, link_.tel, link_.tcp, link_.ip), 1);
    ASSERT_EQ(Zorv_PQX7_LeerEnergias_Tiempos(link_.port, 1, e.data(), link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(e[0], 0.0);

    std::array<unsigned char, 6> rec{};
    // File 2, record 5, three registers, returned two bytes each, high byte first: 0x2005 to
    // 0x2007.
    ASSERT_EQ(Zorv_PQX7_LecturaHistoricosDM1(link_.port, 1, rec.data(), 2, 5, 3, link_.tel, link_.tcp, link_.ip), 1);
    EXPECT_EQ(rec, (std::array<unsigned char, 6>{0x20, 0x05, 0x20, 0x06, 0x20, 0x07}));
    ASSERT_EQ(Zorv_PQX7_DM1BorrarRegistros(link_.port, 1, 0, link_.tel, link_.tcp, link_.ip), 1);
    ASSERT_EQ(Zorv_PQX7_LecturaHistoricosDM1(link_.port, 1, rec.data(), 2, 5, 3, link_.tel, link_.tcp, link_.ip), 1);
    // After the clear, every byte of the records reads as 0xFF.
    EXPECT_EQ(rec, (std::array<unsigned char, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // A file the module does not keep: the engine's exception code.
    EXPECT_EQ(Zorv_PQX7_LecturaHistoricosDM1(link_.port, 1, rec.data(), 99, 5, 3, link_.tel, link_.tcp, link_.ip), -3);
}

// Every test in the suite runs once for each framing in kFramings: pty, RTU over TCP and Modbus
// TCP.
INSTANTIATE_TEST_SUITE_P(Links, Pqx7Sim, testing::ValuesIn(kv9tm_test::kFramings), kv9tm_test::framing_param_name);

}  // namespace
