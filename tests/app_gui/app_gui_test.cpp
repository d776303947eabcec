// The program in a real X server (a private Xvfb): the kv9tm executable starts
// and ends from its main panel; in process, with the Qt back end, the program
// reaches the simulator and shows live values, and each panel is captured.
//
// Screenshots go to a temporary directory, or to $KV9TM_SCREENSHOT_DIR when set
// (that is how docs/screenshots/ is made).
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "KV9TM.h"
#include "app/ajustes_enlace.h"
#include "app/kv9tm_app.h"
#include "i18n/text_table.h"
#include "rt/registry.h"
#include "shell.h"
#include "steps.h"
#include "support/sim_process.h"
#include "ui/qt/ui_qt.h"
#include "ui/ui.h"
#include "ui/ui_model.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdiomaClave = "SOFTWARE\\KV9TM v 1.0.0\\Language";

using app_gui::click;
using app_gui::run;
using app_gui::shot_dir;
using app_gui::shown;

class Gui : public app_gui::Desktop {
  protected:
    void SetUp() override {
        Desktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sim_ = std::make_unique<simproc::Sim>(dir_);
        // English, and the link set to the simulator, as scripts/run.sh leaves it.
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "2");
        WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "Port", "99");
        WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "IP", "127.0.0.1");
        WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "TCPPort", std::to_string(sim_->rtu_port()).c_str());
    }
    void TearDown() override {
        sim_.reset();
        Desktop::TearDown();
    }
    std::unique_ptr<simproc::Sim> sim_;
};

}  // namespace

// The executable itself: its main panel comes up titled and labelled, and its
// exit button ends it with status 0.
TEST_F(Gui, ProgramStartsWithItsMainPanelAndExitsFromIt) {
    char program[] = KV9TM_PROGRAM_PATH;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);

    std::string window;
    ASSERT_EQ(run("timeout 20 xdotool search --sync --onlyvisible --name '^KV9TM v 1.0.0$' | head -1", &window), 0);
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << "no main window";
    const std::string shot = dir_ + "/main-window.png";
    EXPECT_EQ(run("import -window " + window + " '" + shot + "'"), 0);
    EXPECT_GT(fs::file_size(shot), 1000u);

    // The panel sits below the menu bar: whatever the window has above the
    // panel's own height is the menu bar.
    std::string geometry;
    ASSERT_EQ(run("xdotool getwindowgeometry --shell " + window, &geometry), 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(geometry, m, std::regex("HEIGHT=(\\d+)")));
    const int menubar = std::stoi(m[1]) - 300;
    ASSERT_GE(menubar, 0);
    // The exit button: pos 250 370, size 30 170.
    const std::string click = "xdotool mousemove --window " + window + " " + std::to_string(370 + 85) + " " +
                              std::to_string(menubar + 250 + 15) + " click 1";
    ASSERT_EQ(run(click), 0);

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

// The tray icons, installed while the main panel is put up, are made once its
// first frame is out: both still reach a tray that runs before the program
// (trayer, Debian package trayer, as the tray host), as windows of the
// program inside the tray's panel.
TEST_F(Gui, ProgramPutsItsTrayIconsInTheTrayAfterItsWindow) {
    if (access("/usr/bin/trayer", X_OK) != 0 || access("/usr/bin/xwininfo", X_OK) != 0)
        GTEST_SKIP() << "trayer or xwininfo is not installed";
    char tray_program[] = "/usr/bin/trayer";
    char* tray_argv[] = {tray_program,
                         const_cast<char*>("--edge"),
                         const_cast<char*>("top"),
                         const_cast<char*>("--SetDockType"),
                         const_cast<char*>("true"),
                         nullptr};
    pid_t tray = -1;
    ASSERT_EQ(posix_spawn(&tray, tray_program, nullptr, nullptr, tray_argv, environ), 0);
    std::string out;
    ASSERT_EQ(run("timeout 20 xdotool search --sync --name '^panel$' | head -1", &out), 0);
    const std::string panel = out.substr(0, out.find('\n'));

    char program[] = KV9TM_PROGRAM_PATH;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    ASSERT_EQ(run("timeout 20 xdotool search --sync --onlyvisible --name '^KV9TM v 1.0.0$' | head -1", &out), 0);
    EXPECT_FALSE(out.empty()) << "no main window";
    // The traffic light and the modem: two windows of the program's class.
    int icons = 0;
    for (int i = 0; i < 100 && icons < 2; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        run("xwininfo -tree -id " + panel + " | grep -c '(\"kv9tm\" \"kv9tm\")'", &out);
        icons = std::atoi(out.c_str());
    }
    EXPECT_EQ(icons, 2);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    kill(tray, SIGTERM);
    waitpid(tray, nullptr, 0);
}

// Without its panel definitions the program cannot show even a pop-up: it
// names the file (and the line at fault) on the terminal and fails.
TEST_F(Gui, AMissingOrBrokenPanelFileIsReportedWithItsLine) {
    const std::string alone = dir_ + "/alone";
    fs::create_directory(alone);
    fs::copy_file(KV9TM_PROGRAM_PATH, alone + "/kv9tm");
    auto start = [&] { return kv9tm_test::run({"/bin/sh", "-c", "cd '" + alone + "' && exec ./kv9tm"}, 20); };

    kv9tm_test::RunResult r = start();
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("KV9TM.uir: file not found"), std::string::npos) << r.err;

    std::ofstream(alone + "/KV9TM.uir") << "# broken\npanel PRINCIPAL\n  nonsense here\n";
    r = start();
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("KV9TM.uir:3:"), std::string::npos) << r.err;
}

// In process with the Qt back end: switch on, watch live values, visit every
// panel. Steps run from a Qt timer and act as a user would (clicks, window
// close); the program's own event loop does the rest.
TEST_F(Gui, ConnectsShowsLiveValuesAndEveryPanel) {
    ASSERT_TRUE(rt::ui_use_qt_backend());
    static char name[] = "kv9tm";
    static char* argv[] = {name, nullptr};
    ASSERT_EQ(InitCVIRTE(nullptr, argv, nullptr), 1);
    const std::string shots = shot_dir(dir_);

    auto widget = [](int panel, int control) { return rt::qt::control_widget(panel, control); };
    auto grab = [&](int panel, const char* file) { app_gui::grab(panel, shots + "/" + file); };
    auto number = [](int panel, int control) {
        double v = 0;
        GetCtrlVal(panel, control, &v);
        return v;
    };

    std::string voltage_text, switch_text, status_text;
    int print_result = -1;
    int about = 0;
    const std::vector<app_gui::Step> steps = {
        {"main panel shown", [&] { return shown(panel_principal); },
         [&] {
             grab(panel_principal, "app-main.png");
             click(panel_principal, PRINCIPAL_COMUNICACIONES);
         }},
        {"link open", [&] { return KV9TM_Enlace_Abierto() == 1; },
         [&] {
             // The switch says what the link is.
             switch_text = qobject_cast<QAbstractButton*>(widget(panel_principal, PRINCIPAL_COMUNICACIONES))
                               ->text()
                               .toStdString();
             click(panel_principal, PRINCIPAL_TOMA_DATOS);
         }},
        {"live values",
         [&] {
             // The times are the last values a tick writes (this step may run
             // while the tick waits for a reply).
             // A few ticks, so that the trend shows lines.
             int points = 0;
             if (shown(panel_toma_datos)) GetNumGraphPoints(panel_toma_datos, TOMADATOS_TENDENCIA, 0, &points);
             return shown(panel_toma_datos) && number(panel_toma_datos, TOMADATOS_TENSION) > 100 &&
                    number(panel_toma_datos, TOMADATOS_TIEMPO1) > 0 && points >= 4;
         },
         [&] {
             voltage_text =
                 static_cast<QAbstractSpinBox*>(widget(panel_toma_datos, TOMADATOS_TENSION))->text().toStdString();
             status_text = static_cast<QLabel*>(widget(panel_toma_datos, TOMADATOS_ESTADO))->text().toStdString();
             grab(panel_toma_datos, "app-data-acquisition.png");
             // What the print button prints, written as a PDF file.
             print_result = PrintPanel(panel_toma_datos, (shots + "/app-data-acquisition.pdf").c_str(),
                                       "KV9TM v 1.0.0 - Data acquisition\nIdentity: 1");
             click(panel_toma_datos, TOMADATOS_SALIR);
         }},
        {"back to the main panel", [&] { return shown(panel_principal); },
         [&] { click(panel_principal, PRINCIPAL_CONFIGURACION); }},
        {"configuration shown", [&] { return shown(panel_configuracion); },
         [&] { click(panel_configuracion, CONFIG_CONTADORES); }},
        {"counters polled", [&] { return shown(panel_contadores) && number(panel_contadores, CONTADORES_TIEMPO1) > 0; },
         [&] {
             grab(panel_configuracion, "app-configuration-counters.png");
             click(panel_contadores, CONTADORES_SALIR);
             click(panel_configuracion, CONFIG_SALIR);
         }},
        {"main panel again", [&] { return shown(panel_principal); },
         [&] { click(panel_principal, PRINCIPAL_SALIDA_DIGITAL); }},
        {"digital output shown", [&] { return shown(panel_salida_digital); },
         [&] {
             grab(panel_salida_digital, "app-digital-output.png");
             click(panel_salida_digital, DIGITAL_SALIR);
         }},
        {"main panel for the menu", [&] { return shown(panel_principal); },
         [&] {
             rt::ui::post(rt::ui::QueuedEvent{rt::ui::EventKind::menu, panel_principal, MENUBAR_AYUDA_ACERCADE,
                                              GetPanelMenuBar(panel_principal), 0});
         }},
        {"about shown", [&] { return !rt::ui::popups().empty() && shown(about = rt::ui::popups().back()); },
         [&] {
             grab(about, "app-about.png");
             rt::qt::panel_widget(about)->close();
         }},
        {"about closed", [&] { return rt::ui::popups().empty(); }, [&] { click(panel_principal, PRINCIPAL_SALIR); }},
    };

    int status = -1;
    EXPECT_EQ(app_gui::drive(
                  steps, [&] { return KV9TM_Principal(1, argv); }, &status),
              steps.size());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(switch_text, "On");
    EXPECT_TRUE(std::regex_match(voltage_text, std::regex("\\d+\\.\\d V"))) << voltage_text;
    EXPECT_EQ(status_text.rfind("Link: answering · Good: ", 0), 0u) << status_text;
    EXPECT_EQ(print_result, 0);
    std::ifstream pdf(shots + "/app-data-acquisition.pdf", std::ios::binary);
    std::string magic(5, '\0');
    pdf.read(magic.data(), 5);
    EXPECT_EQ(magic, "%PDF-");
    for (const char* file : {"app-main.png", "app-data-acquisition.png", "app-configuration-counters.png",
                             "app-digital-output.png", "app-about.png"}) {
        EXPECT_TRUE(fs::exists(shots + "/" + file)) << file;
    }
}
