// The Tipo 3 engines over a modem call: modem-sim on one pty carries the call
// to ft12-sim on another. Real clock throughout (a dial takes a few seconds
// of the modem link's own one-second steps).
#include <cstring>

#include "rt/rs232.h"
#include "support/process.h"
#include "tipo3_fixture.h"
#include "ui/ui.h"
#include "ui/ui_model.h"

namespace tipo3_test {
namespace {

// The COM number every engine call here uses; start_modem maps it to the modem-sim pty, and
// TearDown closes it and clears that mapping.
constexpr int kCom = 3;

// Each test has an ft12-sim station on one pty and a modem-sim started by start_modem on another,
// with the station's pty as its instrument. An idle hook collects pop-up texts in shown_, because
// refusals during call set-up only show up there.
class OverTheModem : public Tipo3Test {
  protected:
    void SetUp() override {
        Tipo3Test::SetUp();
        // The modem tray icon is installed into the shared global before any call, and TearDown
        // removes it and zeroes the handle.
        ASSERT_EQ(WT_InstallSysTrayIcon("phone_c.ico", "KV9TM", nullptr, &icono_modem_barra_tareas), 0);
        station_ = std::make_unique<kv9tm_test::Child>(
            FT12_SIM_PATH,
            std::vector<std::string>{"--pty", dir_.file("ft12"), "--log", dir_.file("ft12.log"), "--class2", "C0FFEE"});
        // The ready line must name the exact pty path, so the station's pty exists before
        // start_modem passes that path to modem-sim with --instrument-pty.
        ASSERT_EQ(station_->ready_line(), "ft12-sim ready pty=" + dir_.file("ft12"));
        // Every text a pop-up shows while a call is set up or refused.
        previous_hook_ = rt::ui::driver_hooks().idle_step;
        rt::ui::driver_hooks().idle_step = [this] {
            const rt::ui_test::PopupView v = rt::ui_test::look();
            // A message is recorded only when the pop-up has a text id and differs from the last
            // one recorded. A pop-up seen on many idle steps is therefore kept once, while the
            // same text shown again after a different one is recorded again.
            if (v.text.id != 0 && (shown_.empty() || shown_.back() != v.message)) shown_.push_back(v.message);
            return false;
        };
    }
    void TearDown() override {
        // The base TearDown hangs up the call while the COM port still maps to modem-sim and both
        // children are still running. The children are destroyed last, the modem first.
        rt::ui::driver_hooks().idle_step = previous_hook_;
        Tipo3Test::TearDown();
        CloseCom(kCom);
        rt::com_set_device(kCom, nullptr);
        WT_RemoveSysTrayIcon(icono_modem_barra_tareas);
        icono_modem_barra_tareas = 0;
        modem_.reset();
        station_.reset();
    }

    // Arguments passed in extra go after the defaults. For example, --default-result makes the
    // modem answer each dial with the given result line.
    void start_modem(std::vector<std::string> extra) {
        std::vector<std::string> args{
            "--pty", dir_.file("modem"), "--log",          dir_.file("modem.log"), "--dial-delay",
            "0",     "--instrument-pty", dir_.file("ft12")};
        args.insert(args.end(), extra.begin(), extra.end());
        modem_ = std::make_unique<kv9tm_test::Child>(KV9TM_MODEM_SIM_PATH, args);
        ASSERT_TRUE(modem_->ready_line().starts_with("modem-sim ready pty=")) << modem_->ready_line();
        // From here on, the engines open kCom on modem-sim's pty, and modem-sim carries the call
        // on to the station.
        rt::com_set_device(kCom, modem_->endpoint("pty").c_str());
    }
    // Every dial command modem-sim logged, in order, in either form (ATDT or ATD), so tests can
    // count dials and see the number dialled.
    std::vector<std::string> dials() const {
        std::vector<std::string> out;
        for (const std::string& l : kv9tm_test::read_lines(dir_.file("modem.log")))
            if (l.starts_with("ATD")) out.push_back(l);
        return out;
    }
    std::vector<std::string> station_log() const { return kv9tm_test::read_lines(dir_.file("ft12.log")); }

    // Function 11 to address 1 at 9600 baud, no parity, 8 data bits, 1 stop bit, with a phone
    // number, so the engine goes through the modem. The engine may rewrite phone: in the first
    // test, "912 345" comes back as "912".
    int request(char* phone, unsigned char* answer) {
        return Zorv_TransmitirDatos_Tipo_3_Fijo(kCom, 11, 1, answer, 9600, phone, 1, RS232_PARITY_NONE, 8, 1, 0.0);
    }

    std::unique_ptr<kv9tm_test::Child> station_, modem_;
    std::function<bool()> previous_hook_;
    std::vector<std::string> shown_;
};

// The first call dials; a second call to the same number reuses the open call; a different number
// hangs up and dials again. The station sees one frame per request throughout.
TEST_F(OverTheModem, DialsTheCutNumberOnceAndReusesTheCallUntilTheNumberChanges) {
    start_modem({});
    std::array<unsigned char, ZORV_TIPO3_RESPUESTA_MAXIMA> a{};
    std::array<char, 16> phone{};
    std::strcpy(phone.data(), "912 345");
    ASSERT_EQ(request(phone.data(), a.data()), 0);
    // Twelve octets, because a variable frame carrying the three data octets C0 FF EE is 3 + 9
    // octets long.
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 12), variable(0x08, 1, from_hex("C0 FF EE")));
    // The number is cut at the space, and only "912" is dialled.
    EXPECT_EQ(std::string(phone.data()), "912");
    EXPECT_EQ(dials(), std::vector<std::string>{"ATDT912"});
    EXPECT_EQ(modem_conectado, 1);
    EXPECT_GE(GetInQLen(kCom), 0) << "the line stays up";

    std::strcpy(phone.data(), "912");
    ASSERT_EQ(request(phone.data(), a.data()), 0);
    EXPECT_EQ(dials(), std::vector<std::string>{"ATDT912"}) << "the call is reused";

    std::strcpy(phone.data(), "600");
    ASSERT_EQ(request(phone.data(), a.data()), 0);
    EXPECT_EQ(dials(), (std::vector<std::string>{"ATDT912", "ATD600"})) << "another number: hang up, dial again";

    // The three requests arrive with control octets 5B, 7B and 5B. The frame-count bit alternates
    // on every request, including across the hang-up and re-dial.
    EXPECT_EQ(station_log(),
              (std::vector<std::string>{"rx 10 5B 01 00 5C 16", "rx 10 7B 01 00 7C 16", "rx 10 5B 01 00 5C 16"}));
    EXPECT_TRUE(messages().empty());
}

// The modem connects at 2400 while 9600 was asked for. The engine returns 1 and drops the call
// before any frame goes out, and it shows a pop-up instead of writing to comm.log.
TEST_F(OverTheModem, ACallAtAnotherSpeedIsHungUpWithItsMessage) {
    start_modem({"--default-result", "CONNECT 2400"});
    std::array<unsigned char, ZORV_TIPO3_RESPUESTA_MAXIMA> a{};
    std::array<char, 16> phone{};
    std::strcpy(phone.data(), "0123");
    EXPECT_EQ(request(phone.data(), a.data()), 1);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_TRUE(station_log().empty()) << "no frame went out";
    // The text is kTexts' English entry for kTextoVelocidadNoSoportada, followed by the requested
    // speed on a second line.
    EXPECT_NE(std::find(shown_.begin(), shown_.end(), "Cannot work at the requested speed\n(9600)"), shown_.end());
}

// A BUSY result makes the engine return 1 with the call down. Unlike the speed refusal, nothing is
// logged to comm.log.
TEST_F(OverTheModem, AFailedDialEndsTheCallWithoutAMessageOfItsOwn) {
    start_modem({"--default-result", "BUSY"});
    std::array<unsigned char, ZORV_TIPO3_RESPUESTA_MAXIMA> a{};
    std::array<char, 16> phone{};
    std::strcpy(phone.data(), "0123");
    EXPECT_EQ(request(phone.data(), a.data()), 1);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(station_log().empty());
}

}  // namespace
}  // namespace tipo3_test
