// The KV9TM program end to end, headless: the panels as the operator uses them,
// against the simulator over loopback TCP and a pty, with the simulator's
// request log as the record of what went over the wire. This is what the
// tests of every panel share.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "ui/ui.h"

namespace ut = rt::ui_test;

inline constexpr const char* kIdiomaClave = "SOFTWARE\\KV9TM v 1.0.0\\Language";
inline constexpr int kIndiceTCP = 16;  // "TCP/IP" in the port selector

// A control's value as a double (NAN when it has none).
double value(int panel, int control);
int dimmed(int panel, int control);
// A polling panel as it opens: its timer runs every `interval` seconds and
// its title is text number `title_text`.
void expect_polling_panel(int panel, int timer, double interval, int title_text);
void reset_link_globals();

// The library's error display as the operator meets it: the next pop-up it
// shows is recorded (title and message) and confirmed with OK at once, so a
// test does not wait out its 2 s.
struct ShownError {
    std::string title, message;
};
void confirm_next_error(std::vector<ShownError>& shown);

// The program set up as main leaves it before the event loop, in English,
// with its settings store in a temporary file.
class App : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    simproc::Sim& start_sim(const std::vector<std::string>& extra = {});
    void switch_link(int on);
    // Main panel set to the simulator's RTU-over-TCP listener, then switched on.
    void connect_tcp(int port = 0);
    // The simulator started and frozen at known live values (230.5 V,
    // 5.25 A, 1000 W, ...), the link on, the data acquisition panel open.
    void open_data_acquisition_at_known_values();

    size_t mark() const { return sim_->log().size(); }
    std::vector<std::string> sent_since(size_t m) const { return sim_->since(m); }

    kv9tm_test::TempDir dir_;
    std::unique_ptr<simproc::Sim> sim_;
};

// The link open to the simulator, ready to open the configuration panel (on
// which the energy counters panel opens too).
class Configuration : public App {
  protected:
    void SetUp() override {
        App::SetUp();
        start_sim();
        connect_tcp();
        ASSERT_EQ(KV9TM_Enlace_Abierto(), 1);
    }
    void open() {
        ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_CONFIGURACION));
        ut::run_until_idle();
        ASSERT_GT(panel_configuracion, 0);
    }
    void validate() {
        ASSERT_TRUE(ut::press(panel_configuracion, CONFIG_VALIDAR));
        ut::run_until_idle();
    }
};
