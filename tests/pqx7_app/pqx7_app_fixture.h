// The PQX7 program's test fixture: pqx7-sim started on the link a test
// asks for and the program started linked to it, as main leaves it, with its
// settings store in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PQX7.h"
#include "app/pqx7/pqx7_app.h"
#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "rt/registry.h"
#include "rt/registry_keys.h"
#include "rt/rs232.h"
#include "support/framing.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "tests/pqx7/pqx7_sim_process.h"
#include "ui/ui.h"
#include "zorv/pqx7_paneles.h"

namespace pqx7_app_test {

namespace ut = rt::ui_test;
using kv9tm_test::Framing;

// COM port number used for the serial link; start_over maps it to the simulator's pty, and
// TearDown unmaps it.
constexpr int kCom = 8;

// v starts as NaN, so if the call leaves it unset, the result is NaN and matches no EXPECT_NEAR.
inline double value(int panel, int control) {
    double v = NAN;
    GetCtrlVal(panel, control, &v);
    return v;
}
inline std::string cell(int panel, int control, int row, int column) {
    // The buffer is zeroed, so a cell the call does not fill reads as the empty string.
    char t[256] = {};
    GetTableCellVal(panel, control, row, column, t);
    return t;
}
inline int attribute(int panel, int control, int attr) {
    // -1 is returned if the call leaves v untouched, which no attribute test here expects.
    int v = -1;
    GetCtrlAttribute(panel, control, attr, &v);
    return v;
}

// Each test gets a fresh temporary directory that holds the settings store, the simulator log and
// the pty, with the program's global state reset around it.
class Pqx7App : public ::testing::Test {
  protected:
    void SetUp() override {
        // If the temporary directory could not be made, stop here rather than point the settings
        // variable at a bare file name.
        ASSERT_FALSE(dir_.path().empty());
        // The variable is set before the registry write below, and the last argument replaces any
        // value an earlier test left.
        setenv("KV9TM_SETTINGS", dir_.file("settings.reg").c_str(), 1);
        WT_RegWriteString(WT_KEY_HKLM, rt::registry_keys::kPqx7LanguageKey, "Language", "2");
        rt::clock_use_virtual(false);
        ut::reset();
        // The pause is zero for the test and set back to 0.15 in TearDown.
        Zorv_Modbus_FijarPausa(0);
    }
    void TearDown() override {
        // An open link is switched off the way the operator does it, by setting the control and
        // then running its callback, before the program is ended.
        if (PQX7_Enlace()->abierto) {
            SetCtrlVal(pqx7_panel_principal, PRINCIPAL_COMUNICACIONES, 0);
            PQX7_Comunicaciones_On_Off(pqx7_panel_principal);
        }
        PQX7_Terminar(false);
        rt::com_set_device(kCom, nullptr);
        rt::clock_use_virtual(false);
        Zorv_Modbus_FijarPausa(0.15);
        ut::reset();
        // The simulator goes last, after the program has stopped using its link.
        sim_.reset();
    }

    void start_sim(const std::vector<std::string>& link) {
        // The simulator starts frozen, with its control channel on port 0, so the system picks a
        // free port; the link arguments follow.
        std::vector<std::string> args{"--frozen", "--control", "127.0.0.1:0"};
        args.insert(args.end(), link.begin(), link.end());
        sim_ = std::make_unique<pqx7_test::Pqx7Sim>(args, dir_.file("sim.log"));
        ASSERT_TRUE(sim_->ready()) << sim_->ready_line();
    }
    // The program started as a shortcut starts it: the link given on its
    // command line and switched on at once.
    int start_program(std::vector<std::string> options) {
        // argv[0] is the program name, as main receives it.
        options.insert(options.begin(), "pqx7");
        std::vector<char*> argv;
        // The pointers point into the options strings, which live until this function returns, so
        // they stay valid for the whole PQX7_Iniciar call.
        for (auto& o : options)
            argv.push_back(o.data());
        // argv ends with a null pointer, as main's does.
        argv.push_back(nullptr);
        return PQX7_Iniciar(static_cast<int>(options.size()), argv.data());
    }
    // The simulator on the given link and the program started linked to it,
    // the link switched on.
    void start_over(Framing f) {
        // --connect makes the program switch the link on at start, which the assertion on abierto
        // below checks.
        std::vector<std::string> options{"--id", "1", "--connect"};
        switch (f) {
            case Framing::Serial:
                start_sim({"--pty", dir_.file("tty")});
                // COM kCom is mapped to the simulator's pty, so opening --port 8 reaches the
                // simulator.
                rt::com_set_device(kCom, sim_->endpoint("pty").c_str());
                options.insert(options.end(), {"--port", std::to_string(kCom)});
                break;
            case Framing::RtuOverTcp:
                start_sim({"--rtu-over-tcp", "127.0.0.1:0"});
                // The simulator bound port 0, so its real listening port is asked for and passed
                // as --tcp-port.
                options.insert(options.end(), {"--port", "99", "--ip", "127.0.0.1", "--tcp-port",
                                               std::to_string(sim_->port("rtu-over-tcp"))});
                break;
            case Framing::ModbusTcp:
                // Modbus TCP on a port other than 502.
                start_sim({"--tcp", "127.0.0.1:0"});
                // Here the options use the --name=value form, unlike the separate-argument form of
                // the other cases.
                options.insert(options.end(),
                               {"--port=100", "--ip=127.0.0.1", "--tcp-port=" + std::to_string(sim_->port("tcp"))});
                break;
        }
        ASSERT_EQ(start_program(options), 0);
        ASSERT_EQ(PQX7_Enlace()->abierto, 1);
    }
    // This is the RtuOverTcp case of start_over, for tests that are not parameterised.
    void start_over_tcp() {
        start_sim({"--rtu-over-tcp", "127.0.0.1:0"});
        ASSERT_EQ(start_program({"--port", "99", "--ip", "127.0.0.1", "--tcp-port",
                                 std::to_string(sim_->port("rtu-over-tcp")), "--id", "1", "--connect"}),
                  0);
        ASSERT_EQ(PQX7_Enlace()->abierto, 1);
    }
    // Pressing the button opens a child panel; the handle PQX7_Panel_Abierto gives for the
    // resource is returned even when the checks fail, so later steps may receive 0.
    int open_from(int panel, int button, int resource) {
        EXPECT_TRUE(ut::press(panel, button));
        ut::run_until_idle();
        const int opened = PQX7_Panel_Abierto(resource);
        EXPECT_GT(opened, 0) << "panel " << resource;
        EXPECT_TRUE(ut::visible(opened));
        EXPECT_FALSE(ut::visible(panel));
        return opened;
    }
    int open(int button, int resource) { return open_from(pqx7_panel_principal, button, resource); }
    void close(int panel, int exit_button, int caller) {
        ASSERT_TRUE(ut::press(panel, exit_button));
        ut::run_until_idle();
        // Closing the panel must bring back the panel it was opened from.
        EXPECT_TRUE(ut::visible(caller));
    }
    int get(const std::string& bank, int reg) {
        // The control answer looks like "ok 200", and the number after "ok " is returned; with no
        // number, -1 is returned.
        const std::string answer = sim_->control("get " + bank + " " + std::to_string(reg));
        EXPECT_EQ(answer.substr(0, 3), "ok ") << answer;
        return answer.size() > 3 ? std::stoi(answer.substr(3)) : -1;
    }
    // Requests with function code `fc` that the simulator received since `from`.
    int requests_with(int fc, size_t from = 0) {
        // Only entries from index from onward are counted, so a mark taken before an action counts
        // just that action's requests.
        const auto r = sim_->requests();
        char code[8];
        // For fc 0x10 the pattern is " 10 ". It must start at index 2, right after the two leading
        // characters, as in "01 10 ...".
        std::snprintf(code, sizeof code, " %02X ", fc);
        int n = 0;
        for (size_t i = from; i < r.size(); ++i)
            if (r[i].find(code) == 2) ++n;
        return n;
    }

    // dir_ is declared before sim_, so at destruction sim_ ends while the directory still exists.
    kv9tm_test::TempDir dir_;
    std::unique_ptr<pqx7_test::Pqx7Sim> sim_;
};

}  // namespace pqx7_app_test
