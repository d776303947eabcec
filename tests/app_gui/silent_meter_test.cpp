// The program in a private Xvfb against a simulator that stops answering while
// a panel polls it: every tick's transaction then runs to its time-out, and
// the operator's click on the exit button or the close box must still be
// handled as soon as the transaction in progress ends (plus 0.5 s), on each
// link: serial line (a pty), RTU frames over TCP and Modbus TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "app/ajustes_enlace.h"
#include "rt/registry.h"
#include "rt/registry_keys.h"
#include "shell.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/timing.h"

namespace {

using kv9tm_test::now;

constexpr const char* kIdiomaClave = "SOFTWARE\\KV9TM v 1.0.0\\Language";

enum class Link { serial, rtu_over_tcp, modbus_tcp };

// The longest a failed transaction takes: the engine's reply time-out on the
// link and its pause.
double transaction_bound(Link link) {
    return link == Link::serial ? 4.15 : 10.15;
}

std::string sh(const std::string& command, double timeout = 20) {
    const auto r = kv9tm_test::run({"/bin/sh", "-c", command}, timeout);
    return r.status == 0 ? r.out : std::string();
}

void sleep_s(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

class SilentMeter : public app_gui::Desktop {
  protected:
    SilentMeter() : Desktop({"/usr/bin/xdotool"}) {}
    void SetUp() override {
        Desktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        unsetenv("QT_QPA_PLATFORM");
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "2");  // English
    }
    void TearDown() override {
        if (program_ > 0) kv9tm_test::terminate(program_, 2.0);
        sim_.reset();
        Desktop::TearDown();
    }

    // Starts the simulator for the link and points the program's settings at
    // it; false (with the reason) when this machine cannot serve the link.
    bool start_sim(Link link, std::string* why) {
        const std::string log = dir_ + "/sim.log";
        if (link == Link::modbus_tcp) {
            // The program speaks Modbus TCP to port 502 only; a loopback
            // address of its own keeps clear of anything else on that port.
            const std::string ip = "127.42." + std::to_string(getpid() % 250) + ".9";
            sim_ = std::make_unique<simproc::Sim>(
                std::vector<std::string>{"--frozen", "--log", log, "--tcp", ip + ":502", "--control", "127.0.0.1:0"});
            if (!sim_->ready()) {
                *why = "cannot serve Modbus TCP on " + ip + ":502: " + sim_->ready_line();
                return false;
            }
            link_settings("99", ip, "502");
        } else if (link == Link::serial) {
            const std::string pty = dir_ + "/meter";
            sim_ = std::make_unique<simproc::Sim>(dir_, std::vector<std::string>{"--pty", pty});
            WT_RegWriteString(WT_KEY_HKLM, rt::registry_keys::kPortsKey, "COM1", pty.c_str());
            link_settings("1", "127.0.0.1", "1502");
        } else {
            sim_ = std::make_unique<simproc::Sim>(dir_);
            link_settings("99", "127.0.0.1", std::to_string(sim_->rtu_port()));
        }
        return true;
    }
    static void link_settings(const std::string& port, const std::string& ip, const std::string& tcp_port) {
        WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "Port", port.c_str());
        WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "Baud", "9600");
        WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "Mode", "0");
        WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "IP", ip.c_str());
        WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "TCPPort", tcp_port.c_str());
    }

    // The visible window whose title matches, waiting up to limit seconds; 0
    // when none.
    static unsigned long window(const std::string& title, double limit = 10) {
        const double end = now() + limit;
        do {
            const std::string out = sh("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
            if (!out.empty()) return std::stoul(out);
            sleep_s(0.02);
        } while (now() < end);
        return 0;
    }
    // A click at a point of a panel of the given height (below any menu bar).
    static void click(unsigned long win, int panel_height, int x, int y) {
        std::smatch m;
        const std::string geometry = sh("xdotool getwindowgeometry --shell " + std::to_string(win));
        const int height = std::regex_search(geometry, m, std::regex("HEIGHT=(\\d+)")) ? std::stoi(m[1]) : 0;
        const int menubar = std::max(0, height - panel_height);
        sh("xdotool mousemove --window " + std::to_string(win) + " " + std::to_string(x) + " " +
           std::to_string(menubar + y) + " click 1");
    }
    size_t requests() const { return sim_->log().size(); }
    bool wait_requests(size_t n, double limit) {
        return kv9tm_test::eventually([&] { return requests() >= n; }, limit);
    }

    // Starts the program, switches the link on and waits for the base read.
    void start_program() {
        program_ = kv9tm_test::spawn({KV9TM_PROGRAM_PATH});
        ASSERT_GT(program_, 0);
        main_ = window("KV9TM v 1.0.0", 20);
        ASSERT_NE(main_, 0u) << "no main window";
        const size_t before = requests();
        click(main_, 300, 190 + 75, 195 + 12);  // the communications switch
        ASSERT_TRUE(wait_requests(before + 1, 5)) << "the link did not open";
        sleep_s(0.3);
    }

    // Makes the meter silent and waits for the next request, which then
    // waits in vain; returns when it came.
    double silence_and_wait_for_request() {
        EXPECT_EQ(sim_->control("fault silence,when=always"), "ok");
        const size_t mark = requests();
        EXPECT_TRUE(wait_requests(mark + 1, 5)) << "no poll";
        mark_ = mark + 1;
        return now();
    }

    void data_acquisition(Link link, bool close_box_first) {
        std::string why;
        if (!start_sim(link, &why)) GTEST_SKIP() << why;
        start_program();
        click(main_, 300, 370 + 85, 30 + 15);  // "Data acquisition"
        const unsigned long panel = window("Data acquisition");
        ASSERT_NE(panel, 0u);

        const double asked = silence_and_wait_for_request();
        sleep_s(0.3);  // the operator acts while the reply is awaited
        if (close_box_first) {
            ASSERT_TRUE(send_close_box(xvfb_->display(), panel));
            // Closing stops the polling: after the transaction in progress
            // no tick asks again, although the panel stays.
            sleep_s(asked + transaction_bound(link) + 0.5 + 2.5 - now());
            EXPECT_EQ(requests(), mark_) << "the panel still polls after its close box";
            EXPECT_NE(window("Data acquisition", 0), 0u);
        }
        click(panel, 612, 400 + 70, 574 + 15);  // "Exit"
        const double clicked = now();
        // Handled when the transaction in progress ends, plus 0.5 s.
        const double limit = std::max(asked + transaction_bound(link), clicked) + 0.5;
        const bool gone =
            kv9tm_test::eventually([&] { return window("Data acquisition", 0) == 0; }, limit - now() + 0.1);
        const double handled = now();
        EXPECT_TRUE(gone) << "the exit click was not handled";
        EXPECT_LE(handled, limit) << "handled " << handled - clicked << " s after the click";
        EXPECT_EQ(requests(), mark_) << "a tick ran before the exit click";
        EXPECT_NE(window("KV9TM v 1.0.0", 2), 0u);
    }

    std::unique_ptr<simproc::Sim> sim_;
    pid_t program_ = -1;
    unsigned long main_ = 0;
    size_t mark_ = 0;
};

TEST_F(SilentMeter, DataAcquisitionExitsOnTheSerialLine) {
    data_acquisition(Link::serial, false);
}
TEST_F(SilentMeter, DataAcquisitionExitsOnRtuOverTcp) {
    data_acquisition(Link::rtu_over_tcp, false);
}
TEST_F(SilentMeter, DataAcquisitionExitsOnModbusTcp) {
    data_acquisition(Link::modbus_tcp, false);
}
TEST_F(SilentMeter, DataAcquisitionCloseBoxStopsPollingOnTheSerialLine) {
    data_acquisition(Link::serial, true);
}
TEST_F(SilentMeter, DataAcquisitionCloseBoxStopsPollingOnRtuOverTcp) {
    data_acquisition(Link::rtu_over_tcp, true);
}

// The counters panel (a child of the configuration panel) polls every second
// with two reads: its close button, clicked while a read waits in vain, ends
// the polling once that read has failed, and the configuration panel answers
// at once afterwards.
TEST_F(SilentMeter, CountersPanelClosesOnRtuOverTcp) {
    const Link link = Link::rtu_over_tcp;
    std::string why;
    ASSERT_TRUE(start_sim(link, &why)) << why;
    start_program();
    click(main_, 300, 370 + 85, 80 + 15);  // "Configuration"
    const unsigned long config = window("Configuration");
    ASSERT_NE(config, 0u);
    sleep_s(0.5);
    const size_t before = requests();
    click(config, 400, 190 + 75, 195 + 15);  // "Counters"
    ASSERT_TRUE(wait_requests(before + 2, 5)) << "the counters panel does not poll";

    const double asked = silence_and_wait_for_request();
    sleep_s(0.3);
    // The counters panel sits at 10, 380 in the configuration panel, below
    // its title strip (18 pixels); its close button at 300, 200, 30 x 150.
    click(config, 400, 380 + 200 + 75, 10 + 18 + 300 + 15);
    // No tick after the transaction in progress: the click came first. (A
    // tick would come a second after that transaction.)
    sleep_s(asked + transaction_bound(link) + 0.5 + 1.5 - now());
    EXPECT_EQ(requests(), mark_) << "the counters panel still polls after its close button";

    click(config, 400, 190 + 75, 350 + 15);  // the configuration panel's "Exit"
    EXPECT_TRUE(kv9tm_test::eventually([&] { return window("Configuration", 0) == 0; }, 1.0));
}

// A wheel notch over a counter field, as a mouse passing over the panel
// gives it, writes nothing to the meter: the field has no focus, and even a
// field with the focus commits only on Enter or when left changed.
using RealWindow = SilentMeter;
TEST_F(RealWindow, AWheelOverACounterFieldWritesNothing) {
    std::string why;
    ASSERT_TRUE(start_sim(Link::rtu_over_tcp, &why)) << why;
    start_program();
    click(main_, 300, 370 + 85, 80 + 15);  // "Configuration"
    const unsigned long config = window("Configuration");
    ASSERT_NE(config, 0u);
    sleep_s(0.5);
    const size_t before = requests();
    click(config, 400, 190 + 75, 195 + 15);  // "Counters"
    ASSERT_TRUE(wait_requests(before + 2, 5)) << "the counters panel does not poll";

    // Energy 1 at 30, 20 (24 x 150) in the counters panel.
    const size_t mark = requests();
    std::smatch m;
    const std::string geometry = sh("xdotool getwindowgeometry --shell " + std::to_string(config));
    const int menubar = std::regex_search(geometry, m, std::regex("HEIGHT=(\\d+)")) ? std::stoi(m[1]) - 400 : 0;
    const std::string at = std::to_string(380 + 20 + 75) + " " + std::to_string(menubar + 10 + 18 + 30 + 12);
    sh("xdotool mousemove --window " + std::to_string(config) + " " + at + " click 4 click 4 click 5");
    sleep_s(2.5);  // two ticks
    const auto requests_since = sim_->since(mark);
    ASSERT_GE(requests_since.size(), 2u) << "the panel stopped polling";
    for (const std::string& r : requests_since) {
        // "rtu-over-tcp 01 04 ...": the function code after the address.
        std::istringstream words(r);
        std::string transport, address, function;
        words >> transport >> address >> function;
        EXPECT_EQ(function, "04") << "not a read: " << r;
    }
}

}  // namespace
