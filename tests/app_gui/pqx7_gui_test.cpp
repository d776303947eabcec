// The PQX7 program in a real X server (a private Xvfb): the pqx7 executable,
// started as a shortcut starts it (the link on its command line), comes up
// connected and ends from its exit button; in process with the Qt back end it
// shows live values with their status line and trend, the traffic view, the
// spectrum as bars and its panels, each captured.
//
// Screenshots go to a temporary directory, or to $KV9TM_SCREENSHOT_DIR when set
// (that is how docs/screenshots/ is made).
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "PQX7.h"
#include "app/common/ventana_trafico.h"
#include "app/pqx7/pqx7_app.h"
#include "rt/registry.h"
#include "rt/registry_keys.h"
#include "shell.h"
#include "steps.h"
#include "tests/pqx7/pqx7_sim_process.h"
#include "ui/qt/ui_qt.h"
#include "ui/ui.h"
#include "ui/ui_model.h"
#include "zorv/pqx7_paneles.h"

namespace fs = std::filesystem;

namespace {

using app_gui::click;
using app_gui::run;
using app_gui::shot_dir;
using app_gui::shown;

class Pqx7Gui : public app_gui::Desktop {
  protected:
    void SetUp() override {
        Desktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        WT_RegWriteString(WT_KEY_HKLM, rt::registry_keys::kPqx7LanguageKey, "Language", "2");
        sim_ = std::make_unique<pqx7_test::Pqx7Sim>(
            std::vector<std::string>{"--rtu-over-tcp", "127.0.0.1:0", "--control", "127.0.0.1:0", "--seed", "7"},
            dir_ + "/sim.log");
        ASSERT_TRUE(sim_->ready()) << sim_->ready_line();
        link_ = {"--port", "99", "--ip",     "127.0.0.1", "--tcp-port", std::to_string(sim_->port("rtu-over-tcp")),
                 "--id",   "1",  "--connect"};
    }
    void TearDown() override {
        sim_.reset();
        Desktop::TearDown();
    }
    std::unique_ptr<pqx7_test::Pqx7Sim> sim_;
    std::vector<std::string> link_;
};

}  // namespace

TEST_F(Pqx7Gui, ProgramStartsConnectedFromItsCommandLineAndExitsFromItsPanel) {
    std::vector<std::string> args{PQX7_PROGRAM_PATH};
    args.insert(args.end(), link_.begin(), link_.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    std::string window;
    ASSERT_EQ(run("timeout 20 xdotool search --sync --onlyvisible --name '^PQX7 v 1.0.0$' | head -1", &window), 0);
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << "no main window";
    // Connected at once: the simulator is asked for the live values.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim_->requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(sim_->requests().empty()) << "the program did not connect";
    EXPECT_EQ(sim_->requests().front().substr(0, 17), "01 04 00 06 00 3C");

    std::string geometry;
    ASSERT_EQ(run("xdotool getwindowgeometry --shell " + window, &geometry), 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(geometry, m, std::regex("HEIGHT=(\\d+)")));
    // The panel's 570 pixels and the operator's tools the program adds under
    // them (the panel grows to 877).
    const int menubar = std::stoi(m[1]) - 877;
    ASSERT_GE(menubar, 0);
    // The exit button: pos 520 700, size 30 180.
    ASSERT_EQ(run("xdotool mousemove --window " + window + " " + std::to_string(700 + 90) + " " +
                  std::to_string(menubar + 520 + 15) + " click 1"),
              0);
    int status = -1;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid, &status, WNOHANG) == 0 && !WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the exit button did not end the program";
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Pqx7Gui, ShowsLiveValuesTheSpectrumAndItsPanels) {
    ASSERT_TRUE(rt::ui_use_qt_backend());
    // The application object keeps the arguments for the rest of the process.
    static std::vector<std::string> args;
    static std::vector<char*> argv;
    args = {"pqx7"};
    args.insert(args.end(), link_.begin(), link_.end());
    argv.clear();
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The application object first: the driving timer below needs it.
    ASSERT_EQ(InitCVIRTE(nullptr, argv.data(), nullptr), 1);
    const std::string shots = shot_dir(dir_);

    auto widget = [](int panel, int control) { return rt::qt::control_widget(panel, control); };
    auto grab = [&](int panel, const char* file) { app_gui::grab(panel, shots + "/" + file); };
    auto number = [](int panel, int control) {
        double v = 0;
        GetCtrlVal(panel, control, &v);
        return v;
    };
    auto open = [](int resource) { return PQX7_Panel_Abierto(resource); };

    std::string voltage_text;
    int bars = 0;
    const std::vector<app_gui::Step> steps = {
        // A few ticks, so that the trend under the live picture has lines.
        {"live values and their trend",
         [&] {
             int points = 0;
             return shown(pqx7_panel_principal) && number(pqx7_panel_principal, PRINCIPAL_V1) > 100 &&
                    GetNumGraphPoints(pqx7_panel_principal, PQX7_Herramientas().tendencia, 0, &points) >= 0 &&
                    points >= 4;
         },
         [&] {
             voltage_text =
                 static_cast<QAbstractSpinBox*>(widget(pqx7_panel_principal, PRINCIPAL_V1))->text().toStdString();
             grab(pqx7_panel_principal, "pqx7-main.png");
             click(pqx7_panel_principal, PQX7_Herramientas().trafico);
         }},
        {"traffic",
         [&] {
             int items = 0;
             return shown(trafico::ventana()) &&
                    GetNumListItems(trafico::ventana(), trafico::controles().lista, &items) >= 0 && items >= 4;
         },
         [&] {
             grab(trafico::ventana(), "pqx7-traffic.png");
             trafico::cerrar_ventana();
             click(pqx7_panel_principal, PRINCIPAL_HARMONICOS);
         }},
        {"harmonics", [&] { return shown(open(HARMONICOS)); }, [&] { click(open(HARMONICOS), HARMONICOS_ESPECTRO); }},
        {"spectrum",
         [&] {
             return shown(open(HARMGRAPH)) && GetNumGraphPoints(open(HARMGRAPH), HARMGRAPH_GRAFICO, 0, &bars) >= 0 &&
                    bars == 61;
         },
         [&] {
             grab(open(HARMGRAPH), "pqx7-spectrum.png");
             click(open(HARMGRAPH), HARMGRAPH_SALIR);
         }},
        {"harmonics again", [&] { return shown(open(HARMONICOS)); },
         [&] { click(open(HARMONICOS), HARMONICOS_SALIR); }},
        {"main panel", [&] { return shown(pqx7_panel_principal); },
         [&] { click(pqx7_panel_principal, PRINCIPAL_ENERGIAS); }},
        {"energies", [&] { return shown(open(ENERGIAS)) && number(open(ENERGIAS), ENERGIAS_ACTIVA) > 0; },
         [&] {
             grab(open(ENERGIAS), "pqx7-energies.png");
             click(open(ENERGIAS), ENERGIAS_SALIR);
         }},
        {"main panel for the configuration", [&] { return shown(pqx7_panel_principal); },
         [&] { click(pqx7_panel_principal, PRINCIPAL_CONFIGURACION); }},
        {"configuration",
         [&] { return shown(open(CONFIGURACION)) && number(open(CONFIGURACION), CONFIGURACION_PRIMARIO_I) > 0; },
         [&] {
             grab(open(CONFIGURACION), "pqx7-configuration.png");
             click(open(CONFIGURACION), CONFIGURACION_SALIR);
         }},
        {"main panel to end", [&] { return shown(pqx7_panel_principal); },
         [&] { click(pqx7_panel_principal, PRINCIPAL_SALIR); }},
    };

    int status = -1;
    EXPECT_EQ(app_gui::drive(
                  steps, [&] { return PQX7_Principal(static_cast<int>(args.size()), argv.data()); }, &status),
              steps.size());
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::regex_match(voltage_text, std::regex("\\d+\\.\\d V"))) << voltage_text;
    for (const char* file :
         {"pqx7-main.png", "pqx7-traffic.png", "pqx7-spectrum.png", "pqx7-energies.png", "pqx7-configuration.png"})
        EXPECT_TRUE(fs::exists(shots + "/" + file)) << file;
    // The window back end goes while its X server is still there.
    rt::ui::set_backend(nullptr);
}
