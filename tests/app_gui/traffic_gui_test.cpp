// The traffic window and the serial device chooser in a real X server (a
// private Xvfb), in process with the Qt back end: the window follows the
// polling of the data acquisition panel, shows a refused read in red with
// the exception's name, and keeps its rows as the list grows; the chooser
// comes up as a modal dialog and goes with Cancel. Both are captured.
//
// Screenshots go to a temporary directory, or to $KV9TM_SCREENSHOT_DIR when set
// (that is how docs/screenshots/ is made).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KV9TM.h"
#include "app/ajustes_enlace.h"
#include "app/common/dispositivos.h"
#include "app/common/ventana_trafico.h"
#include "app/kv9tm_app.h"
#include "rt/registry.h"
#include "shell.h"
#include "steps.h"
#include "support/sim_process.h"
#include "ui/qt/log_view.h"
#include "ui/qt/ui_qt.h"
#include "ui/ui.h"
#include "ui/ui_model.h"

namespace {

using app_gui::click;
using app_gui::shot_dir;
using app_gui::shown;

// The row of the list that shows a refused read, -1 when none does.
int exception_row(const rt::qt::LogView* list) {
    for (int i = 0; list != nullptr && i < list->rows(); ++i) {
        if (list->text(i).endsWith("Exception 02: Illegal data address")) return i;
    }
    return -1;
}

}  // namespace

using TrafficGui = app_gui::Desktop;

TEST_F(TrafficGui, FollowsThePollingMarksARefusedReadAndCaptures) {
    const std::string& dir = dir_;
    simproc::Sim sim(dir);
    // English, and the link set to the simulator, as scripts/run.sh leaves it.
    WT_RegWriteString(WT_KEY_HKLM, "SOFTWARE\\KV9TM v 1.0.0\\Language", "Language", "2");
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "Port", "99");
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "IP", "127.0.0.1");
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "TCPPort", std::to_string(sim.rtu_port()).c_str());
    // Every second read of the live values is refused.
    ASSERT_EQ(sim.control("fault exception:2,reg=11,when=every:2"), "ok");

    ASSERT_TRUE(rt::ui_use_qt_backend());
    static char name[] = "kv9tm";
    static char* argv[] = {name, nullptr};
    ASSERT_EQ(InitCVIRTE(nullptr, argv, nullptr), 1);
    const std::string shots = shot_dir(dir);

    auto grab = [&](int panel, const char* file) { app_gui::grab(panel, shots + "/" + file); };
    auto list = [] {
        return dynamic_cast<rt::qt::LogView*>(rt::qt::control_widget(trafico::ventana(), trafico::controles().lista));
    };

    QColor refused_colour;
    int rows_seen = 0;
    bool following = false;
    std::size_t entries = 0;
    std::string chooser_title;
    const std::vector<app_gui::Step> steps = {
        // The chooser goes with the port list: open while no TCP link is.
        {"main panel shown", [&] { return shown(panel_principal); },
         [&] { click(panel_principal, PRINCIPAL_DISPOSITIVO); }},
        {"device chooser shown", [&] { return comun::eleccion().panel > 0 && shown(comun::eleccion().panel); },
         [&] {
             chooser_title = rt::qt::panel_widget(comun::eleccion().panel)->windowTitle().toStdString();
             grab(comun::eleccion().panel, "app-device-chooser.png");
             rt::qt::panel_widget(comun::eleccion().panel)->close();
         }},
        {"chooser gone", [&] { return comun::eleccion().panel == 0; },
         [&] { click(panel_principal, PRINCIPAL_TRAFICO); }},
        {"traffic window shown", [&] { return shown(trafico::ventana()); },
         [&] { click(panel_principal, PRINCIPAL_COMUNICACIONES); }},
        {"link open", [&] { return KV9TM_Enlace_Abierto() == 1; },
         [&] { click(panel_principal, PRINCIPAL_TOMA_DATOS); }},
        // Two ticks at least: one with its live values refused, one after.
        {"a refused read and polling after it",
         [&] {
             const rt::qt::LogView* l = list();
             const int row = exception_row(l);
             return row >= 0 && l->rows() >= row + 5;
         },
         [&] {
             const rt::qt::LogView* l = list();
             refused_colour = l->foreground(exception_row(l));
             rows_seen = l->rows();
             following = l->at_end();
             entries = trafico::registro_del_programa().cuantas();
             rt::qt::panel_widget(trafico::ventana())->raise();
             grab(trafico::ventana(), "app-traffic.png");
             click(panel_toma_datos, TOMADATOS_SALIR);
         }},
        {"back to the main panel", [&] { return shown(panel_principal); },
         [&] { click(panel_principal, PRINCIPAL_SALIR); }},
    };

    int status = -1;
    EXPECT_EQ(app_gui::drive(
                  steps, [&] { return KV9TM_Principal(1, argv); }, &status),
              steps.size());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(refused_colour, QColor(0xB7, 0x1C, 0x1C));
    // The window showed every entry of the log.
    EXPECT_EQ(static_cast<std::size_t>(rows_seen), entries);
    EXPECT_TRUE(following) << "the list did not follow the newest line";
    EXPECT_EQ(chooser_title, "Serial devices");
    // Quitting closed the window and took the trace away.
    EXPECT_EQ(trafico::ventana(), 0);
    for (const char* file : {"app-traffic.png", "app-device-chooser.png"})
        EXPECT_TRUE(std::filesystem::exists(shots + "/" + file)) << file;
}
