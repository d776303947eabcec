// A modem link set up against modem-sim on a pty, with the headless user
// interface on the virtual clock, and the text table of the error display and
// the modem link: what the engines' and the generic engine's tests share.
// kv9tm_modem_test_support; it starts the modem-sim of this build.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <span>

#include "support/process.h"
#include "support/text_table.h"
#include "support/toolkit_test.h"

namespace kv9tm_test {

// The texts of the modem link, in English; with kCommErrorTexts, those of
// the error display too.
std::span<const Texto> modem_link_texts();

// modem-sim as a child process; the caller checks ready().
class ModemSim : public Child {
  public:
    explicit ModemSim(const std::vector<std::string>& args);
    bool ready() const { return ready_line().starts_with("modem-sim ready pty="); }
};

// What the dialling pop-up showed when the dial waited, on the virtual clock.
struct Stage {
    double time;
    std::string message, button;
};

// The dial runs on the virtual clock while modem-sim answers in real time.
// Before the first wait of each stage that awaits the modem (looking for it,
// dialling) the line is let settle in real time: until the port's input
// queue holds something and has not grown for 100 ms, or 2 s pass with
// nothing. Every wait of the pop-up is recorded as a Stage.
class ModemLink : public ToolkitTest {
  protected:
    ModemLink() : ToolkitTest(kCommErrorTexts, modem_link_texts()) {}

    static constexpr int kCom = 23;

    void SetUp() override;
    void TearDown() override;

    // Starts modem-sim with --pty, --log and --dial-delay 0 plus extra, and
    // maps kCom to its port.
    void start_modem(const std::vector<std::string>& extra);
    // Opens kCom as an engine opens a modem line: 9600 8N1, 512-byte queues;
    // 0 or the RS-232 error. From the second time on it first gives modem-sim
    // the moment a modem takes after a hang-up, which the virtual clock
    // takes out of the hang-up's own pause.
    int open_line();
    void open_port() { ASSERT_EQ(open_line(), 0); }
    // The same as the opener an engine hands the call reuse rule (datos: the
    // fixture).
    static int open_for_engine(int port, void* fixture);
    int opens() const { return opens_; }
    bool port_open() const;
    // Command lines modem-sim received.
    std::vector<std::string> modem_log() const;

    // Zorv_Conectar_con_modem and Zorv_Modem_Preparar_Llamada (with
    // open_for_engine) on kCom, on the real clock up to the first wait for
    // the modem and on the virtual clock from there: the pauses between the
    // initialisation commands are the modem's time to take each one before
    // the queues are flushed.
    int dial(const char* number);
    int prepare(const char* number, int speed);

    // Settle before every wait of the dialling stage while data keeps
    // coming (a modem that floods the line), not only before the first.
    void settle_every_wait() { settle_every_wait_ = true; }
    // Presses the pop-up's button when it shows this message with the
    // button relabelled "exit".
    void press_exit_at(const std::string& message) { press_exit_at_ = message; }

    const std::vector<Stage>& stages() const { return stages_; }
    // Virtual time of the first wait that showed message; -1 when none did.
    double first_shown(const std::string& message) const;
    const std::vector<std::string>& tray_images() const;

    std::unique_ptr<ModemSim> modem_;

  private:
    bool on_idle();
    void settle();

    std::function<bool()> previous_hook_;
    std::vector<Stage> stages_;
    std::string settled_stage_;
    double settled_at_ = -1;
    int empty_settles_left_ = 1;
    int opens_ = 0;
    bool settle_every_wait_ = false;
    bool virtual_from_first_wait_ = false;
    std::string press_exit_at_;
    mutable std::vector<std::string> images_;
};

}  // namespace kv9tm_test
