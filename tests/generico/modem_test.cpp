// The generic engine over the modem: dialled through modem-sim to kv9tm-sim,
// the call kept for the next request to the same number, hung up and
// dialled anew for another number; a telephone text cut at its blank; a
// call that connects at another speed. The engine waits on the port's own
// time-outs for answers that come in real time, so this runs on the real
// clock.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/modem_call.h"
#include "generico_fixture.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "support/modem_link.h"
#include "support/sim_process.h"
#include "zorv/generico.h"

namespace generico_test {
namespace {

// After a hang-up modem-sim takes a moment to see the line drop; the engine
// redials at once. The pause goes where the hang-up shows "phone_c.ico".
class ModemSettles : public rt::TrayBackend {
  public:
    void installed(int) override {}
    void removed(int) override {}
    void changed(int handle) override {
        rt::TrayIconState st{};
        if (handle == icono_modem_barra_tareas && rt::tray_state(handle, &st) && st.iconFile == "phone_c.ico")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
};

class OverTheModem : public kv9tm_test::ModemLink {
  protected:
    void SetUp() override {
        ModemLink::SetUp();
        rt::clock_use_virtual(false);
        rt::tray_set_backend(&settles_);
        recorder_ = std::make_unique<MessageRecorder>();
    }
    void TearDown() override {
        recorder_.reset();
        rt::tray_set_backend(nullptr);
        ModemLink::TearDown();
    }
    std::vector<std::string> dials() const {
        std::vector<std::string> out;
        for (const auto& l : modem_log())
            if (l.starts_with("ATD")) out.push_back(l);
        return out;
    }

    ModemSettles settles_;
    std::unique_ptr<MessageRecorder> recorder_;
};

TEST_F(OverTheModem, CallIsKeptForTheSameNumberAndRedialledForAnother) {
    kv9tm_test::Sim kv9tm({"--pty", dir_.file("kv9tm"), "--frozen", "--log", dir_.file("kv9tm.log")});
    ASSERT_TRUE(kv9tm.ready()) << kv9tm.ready_line();
    ASSERT_NO_FATAL_FAILURE(start_modem({"--instrument-pty", kv9tm.endpoint("pty")}));

    // The text is cut at its blank in the caller's buffer; what is left is
    // dialled.
    char first[] = "5550123 ext 12";
    unsigned char identity = 0;
    ASSERT_EQ(Zorv_LeerIdentidad(kCom, 1, &identity, 9600, first, "", 0), 0);
    EXPECT_STREQ(first, "5550123");
    EXPECT_EQ(identity, 1);
    EXPECT_EQ(modem_conectado, 1);
    EXPECT_TRUE(port_open()) << "the call keeps the port";

    char again[] = "5550123";
    char serial[7] = "";
    ASSERT_EQ(Zorv_LeerNumeroSerie(kCom, 1, serial, 9600, again, 1, "", 0), 0);
    EXPECT_STREQ(serial, "000123");
    EXPECT_EQ(dials(), (std::vector<std::string>{"ATDT5550123"}));

    char other[] = "5550124";
    ASSERT_EQ(Zorv_LeerIdentidad(kCom, 1, &identity, 9600, other, "", 0), 0);
    EXPECT_EQ(dials(), (std::vector<std::string>{"ATDT5550123", "ATDT5550124"}));
    EXPECT_STREQ(telefono_del_modem, "5550124");
    EXPECT_EQ(kv9tm.log(),
              (std::vector<std::string>{"pty 01 04 32 E4 00 01", "pty 01 04 32 DA 00 05", "pty 01 04 32 E4 00 01"}));
    EXPECT_TRUE(recorder_->shown().empty());
}

TEST_F(OverTheModem, CallAtAnotherSpeedIsHungUpAndReported) {
    ASSERT_NO_FATAL_FAILURE(start_modem({"--number", "5550199=CONNECT 2400"}));
    char number[] = "5550199";
    unsigned char identity = 0xAA;
    EXPECT_EQ(Zorv_LeerIdentidad(kCom, 1, &identity, 9600, number, "", 0), -1);
    EXPECT_EQ(identity, 0xAA);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_FALSE(port_open());
    EXPECT_EQ(recorder_->shown(), (std::vector<Shown>{{title(), "Cannot work at the requested speed\n(9600)"}}));
}

}  // namespace
}  // namespace generico_test
