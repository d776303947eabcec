/*
 * Reads of control values and attributes, an idle step that confirms the library's error display,
 * and the App fixture's setup and teardown for the end-to-end tests. SetUp points the settings
 * store at a temporary file, resets the headless UI and the link globals, and loads the main
 * panel. The link helpers drive the main panel through ut::select, ut::enter and ut::toggle,
 * running queued events after each step so the program's state follows.
 */
#include "app_fixture.h"

#include <stdlib.h>

#include <cmath>

#include "comm/zorv_modbus.h"
#include "i18n/idioma.h"
#include "rt/clock.h"
#include "rt/registry.h"

// NAN stays when GetCtrlVal writes nothing.
double value(int panel, int control) {
    double v = NAN;
    GetCtrlVal(panel, control, &v);
    return v;
}

// -1 stays when the attribute is not written.
int dimmed(int panel, int control) {
    int d = -1;
    GetCtrlAttribute(panel, control, ATTR_DIMMED, &d);
    return d;
}

void expect_polling_panel(int panel, int timer, double interval, int title_text) {
    double every = 0;
    int enabled = 0;
    GetCtrlAttribute(panel, timer, ATTR_INTERVAL, &every);
    GetCtrlAttribute(panel, timer, ATTR_ENABLED, &enabled);
    EXPECT_EQ(every, interval);
    EXPECT_EQ(enabled, 1);
    char title[256];
    GetPanelAttribute(panel, ATTR_TITLE, title);
    EXPECT_STREQ(title, Zorv_Texto(title_text));
}

void confirm_next_error(std::vector<ShownError>& shown) {
    // The step keeps a reference to shown, so the vector must outlive the step's run. When no
    // pop-up is open (panel 0) it records nothing.
    ut::when_idle([&shown] {
        const ut::PopupView v = ut::confirm_popup();
        if (v.panel == 0) return;
        ShownError e;
        e.title = v.title;
        e.message = v.message;
        shown.push_back(e);
    });
}

void reset_link_globals() {
    Puerto = 0;
    Velocidad = Modo = Bits = Paridad = Stops = 0;
    Identidad = 0;
    IP[0] = '\0';
    TCP_Puerto = 0;
    Telefono[0] = '\0';
    Dirbase = 0;
}

// The settings path and the language value are written before the runtime starts and before the
// language is assigned. The language is assigned only while etiqueta is still null. Pop-ups are
// cleared after DisplayPanel, so each test sees only its own.
void App::SetUp() {
    ASSERT_FALSE(dir_.path().empty());
    setenv("KV9TM_SETTINGS", dir_.file("settings.reg").c_str(), 1);
    WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "2");
    rt::clock_use_virtual(false);
    ut::reset();
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    ASSERT_NE(InitCVIRTE(nullptr, argv, nullptr), 0);
    KV9TM_Registrar_Callbacks();
    reset_link_globals();
    if (etiqueta == nullptr) {
        ASSERT_NE(Zorv_AsignarIdioma(), nullptr);
    }
    panel_principal = LoadPanel(0, "KV9TM.uir", PRINCIPAL);
    ASSERT_GT(panel_principal, 0) << rt::ui_last_error();
    KV9TM_Poner_Etiquetas_PRINCIPAL(panel_principal, etiqueta);
    DisplayPanel(panel_principal);
    ut::clear_popups();
}

// The link is switched off while the simulator still runs, and the simulator is destroyed last.
void App::TearDown() {
    if (KV9TM_Enlace_Abierto()) switch_link(0);
    rt::clock_use_virtual(false);
    ut::reset();
    sim_.reset();
}

simproc::Sim& App::start_sim(const std::vector<std::string>& extra) {
    sim_ = std::make_unique<simproc::Sim>(dir_.path(), extra);
    return *sim_;
}

void App::switch_link(int on) {
    ASSERT_TRUE(ut::toggle(panel_principal, PRINCIPAL_COMUNICACIONES, on));
    ut::run_until_idle();
}

void App::open_data_acquisition_at_known_values() {
    start_sim();
    for (const char* line : {"setf 11 230.5", "setf 13 5.25", "setf 15 1000", "setf 5 0.5", "seti32 24 2000",
                             "seti32 26 -1", "seti32 28 3600", "seti32 30 -7"})
        ASSERT_EQ(sim_->control(line), "ok") << line;
    connect_tcp();
    ASSERT_EQ(KV9TM_Enlace_Abierto(), 1);
    ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_TOMA_DATOS));
    ut::run_until_idle();
    ASSERT_GT(panel_toma_datos, 0);
}

// A port of 0 means the simulator's RTU-over-TCP port.
void App::connect_tcp(int port) {
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, kIndiceTCP));
    ASSERT_TRUE(ut::enter(panel_principal, PRINCIPAL_IP, "127.0.0.1"));
    ASSERT_TRUE(ut::enter(panel_principal, PRINCIPAL_TCP_PUERTO, port ? port : sim_->rtu_port()));
    switch_link(1);
}
