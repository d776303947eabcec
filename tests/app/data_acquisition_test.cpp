// The data acquisition panel: opened from the main panel, polled by its timer.
#include <string>
#include <vector>

#include "app_fixture.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "support/icon_trigger.h"
#include "ui/ui_model.h"
#include "zorv/iconos.h"

class DataAcquisition : public App {
  protected:
    void SetUp() override {
        App::SetUp();
        // Exact values the tick must show; the simulator stays frozen.
        open_data_acquisition_at_known_values();
    }
    void tick() { KV9TM_TOMA_DE_DATOS_TIMER(panel_toma_datos, TOMADATOS_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0); }
};

TEST_F(DataAcquisition, OpensPollingWithStatusLinesAndNothingRead) {
    EXPECT_FALSE(ut::visible(panel_principal));
    EXPECT_TRUE(ut::visible(panel_toma_datos));
    EXPECT_EQ(panel_principal_temp, panel_principal);
    expect_polling_panel(panel_toma_datos, TOMADATOS_TIMER, 2.0, 2);
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_IDENTIDAD), std::string(Zorv_Texto(7)) + ": 1");
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_PUERTO),
              std::string(Zorv_Texto(17)) + ": 99:127.0.0.1:" + std::to_string(sim_->rtu_port()));
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_VELOCIDAD), std::string(Zorv_Texto(225)) + ": TCP");
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_TELEFONO), std::string(Zorv_Texto(108)) + ": ");
    EXPECT_EQ(sim_->log().size(), 1u) << "only the base read of the switch";
}

TEST_F(DataAcquisition, TimerTickShowsValuesAndEnergiesFromTheReference) {
    const size_t m = mark();
    // The real timer, once: two seconds after opening.
    ASSERT_TRUE(ut::run_until([&] { return sim_->since(m).size() >= 3; }, 6.0));
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    EXPECT_EQ(sent_since(m),
              (std::vector<std::string>{"rtu-over-tcp 01 04 00 0B 00 06", "rtu-over-tcp 01 04 00 05 00 02",
                                        "rtu-over-tcp 01 04 00 18 00 08"}));
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 230.5f);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_CORRIENTE), 5.25f);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_POTENCIA), 1000.0f);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 1.0);  // 2000 x 0.5 / 1000
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA2), -0.0005);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 3600);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO2), -7);
}

TEST_F(DataAcquisition, FailedTransactionEndsTheTickAndKeepsTheLaterValues) {
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    tick();
    ASSERT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 1.0);
    for (const char* line : {"setf 11 231", "seti32 24 4000", "seti32 28 7200"})
        ASSERT_EQ(sim_->control(line), "ok");

    // The energy reference read fails: new instantaneous values, old counters.
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=5"), "ok");
    size_t m = mark();
    tick();
    EXPECT_EQ(sent_since(m).size(), 2u);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 231.0f);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 1.0);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 3600);

    // The first read fails: nothing changes, and the tick ends there.
    ASSERT_EQ(sim_->control("setf 11 240"), "ok");
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=11"), "ok");
    m = mark();
    tick();
    EXPECT_EQ(sent_since(m).size(), 1u);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 231.0f);

    // The next good tick catches up.
    tick();
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 2.0);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 7200);
}

TEST_F(DataAcquisition, WindowCloseStopsPollingAndExitShowsTheMainPanel) {
    ASSERT_TRUE(ut::close(panel_toma_datos));
    ut::run_until_idle();
    int enabled = 1;
    GetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    EXPECT_TRUE(ut::visible(panel_toma_datos));
    EXPECT_FALSE(ut::visible(panel_principal));

    const int panel = panel_toma_datos;
    ASSERT_TRUE(ut::press(panel, TOMADATOS_SALIR));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel(panel), nullptr);
    EXPECT_TRUE(ut::visible(panel_principal));
}

namespace {

constexpr int kInstantaneous[] = {TOMADATOS_TENSION, TOMADATOS_CORRIENTE, TOMADATOS_POTENCIA};
constexpr int kCounters[] = {TOMADATOS_ENERGIA1, TOMADATOS_ENERGIA2, TOMADATOS_TIEMPO1, TOMADATOS_TIEMPO2};

// The program's tray icons, as main installs them, for the length of a test.
struct TrayIcons {
    TrayIcons() {
        Zorv_GEN_Presenta_iconos_comunicaciones();
        rt::tray_clear_history();
    }
    ~TrayIcons() {
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        WT_RemoveSysTrayIcon(icono_modem_barra_tareas);
        icono_comunicaciones_barra_tareas = 0;
        icono_modem_barra_tareas = 0;
    }
};

std::string aged(int seconds) {
    return std::string(Zorv_Texto(kTextoSinLecturaNueva)) + " " + std::to_string(seconds) + " s";
}

// Greyed as a value that is not current.
int faded(int panel, int control) {
    int on = -1;
    GetCtrlAttribute(panel, control, ATTR_FADED, &on);
    return on;
}

// The live values' and the counters' controls each greyed (1) or lit (0).
void expect_greyed(int instantaneous, int counters) {
    for (int c : kInstantaneous)
        EXPECT_EQ(faded(panel_toma_datos, c), instantaneous) << "control " << c;
    for (int c : kCounters)
        EXPECT_EQ(faded(panel_toma_datos, c), counters) << "control " << c;
}

// What the field shows in place of its number ("" when the number shows).
std::string placeholder(int panel, int control) {
    char text[256] = "unread";
    GetCtrlAttribute(panel, control, ATTR_PLACEHOLDER_TEXT, text);
    return text;
}

}  // namespace

// A dead link does not pass for live data: what a failed tick could not read
// stays where it is, greyed, with a line that says since when; the next good
// tick lights it again.
TEST_F(DataAcquisition, ValuesAFailedTickLeftBehindAreGreyedWithTheirAge) {
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    // Nothing read yet: no value passes for a measurement.
    expect_greyed(1, 1);
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LECTURA), Zorv_Texto(kTextoAunSinLectura));

    tick();
    expect_greyed(0, 0);
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LECTURA), "");

    // The instrument falls silent; on the virtual clock each failed tick
    // costs its 10 s wait and the failure's pause.
    ASSERT_EQ(sim_->control("fault silence,when=always"), "ok");
    rt::clock_use_virtual(true);
    tick();
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 230.5f);  // kept
    expect_greyed(1, 1);
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LECTURA), aged(10));
    tick();
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LECTURA), aged(20));
    rt::clock_use_virtual(false);

    // Back: everything lit, the line empty.
    ASSERT_EQ(sim_->control("clear"), "ok");
    tick();
    expect_greyed(0, 0);
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LECTURA), "");

    // Only the counters' read fails: only they are greyed.
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=24"), "ok");
    tick();
    expect_greyed(0, 1);
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LECTURA), aged(0));
}

// A meter that never answered shows no value as measured.
TEST_F(DataAcquisition, AMeterThatNeverAnsweredStaysNotRead) {
    TrayIcons icons;
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    ASSERT_EQ(sim_->control("fault exception,when=always"), "ok");
    tick();
    tick();
    for (int c : kInstantaneous)
        EXPECT_EQ(faded(panel_toma_datos, c), 1);
    // No number at all where nothing was ever read: "—" in its place.
    for (int c : kInstantaneous)
        EXPECT_EQ(placeholder(panel_toma_datos, c), "\u2014");
    for (int c : kCounters)
        EXPECT_EQ(placeholder(panel_toma_datos, c), "\u2014");
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LECTURA), Zorv_Texto(kTextoAunSinLectura));
    // The tray keeps its failure image between ticks.
    EXPECT_EQ(kv9tm_test::icon_history().back(), "trffc_d.ico");

    // The first good read of a group puts its numbers in place of the "—";
    // a group still never read keeps it.
    ASSERT_EQ(sim_->control("clear"), "ok");
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=24"), "ok");
    tick();
    for (int c : kInstantaneous)
        EXPECT_EQ(placeholder(panel_toma_datos, c), "");
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 230.5f);
    for (int c : kCounters)
        EXPECT_EQ(placeholder(panel_toma_datos, c), "\u2014");
    ASSERT_EQ(sim_->control("clear"), "ok");
    tick();
    for (int c : kCounters)
        EXPECT_EQ(placeholder(panel_toma_datos, c), "");
    EXPECT_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 3600);

    // Once read, a failed tick keeps the numbers, greyed, never the "—".
    ASSERT_EQ(sim_->control("fault exception,when=always"), "ok");
    tick();
    for (int c : kInstantaneous)
        EXPECT_EQ(placeholder(panel_toma_datos, c), "");
    for (int c : kCounters)
        EXPECT_EQ(placeholder(panel_toma_datos, c), "");
    EXPECT_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 3600);
}

// The connection closed by the other side is made again by the next tick.
TEST_F(DataAcquisition, ATcpConnectionClosedByTheInstrumentIsMadeAgainByTheNextTick) {
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    ASSERT_EQ(sim_->control("fault close,fc=4,reg=11"), "ok");
    tick();
    EXPECT_EQ(faded(panel_toma_datos, TOMADATOS_TENSION), 1);
    size_t m = mark();
    tick();
    EXPECT_EQ(sent_since(m).size(), 3u);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 230.5f);
    EXPECT_EQ(faded(panel_toma_datos, TOMADATOS_TENSION), 0);
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 1);
}

// The meter (or its gateway) goes away and comes back at the same address:
// polling resumes by itself, the switch still on.
TEST_F(DataAcquisition, PollingResumesWhenTheInstrumentComesBack) {
    TrayIcons icons;
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    tick();
    const std::string port = std::to_string(sim_->rtu_port());
    sim_.reset();
    tick();  // refused: fails at once
    EXPECT_EQ(faded(panel_toma_datos, TOMADATOS_TENSION), 1);
    EXPECT_EQ(value(panel_principal, PRINCIPAL_COMUNICACIONES), 1);

    sim_ = std::make_unique<simproc::Sim>(std::vector<std::string>{
        "--frozen", "--log", dir_.file("sim2.log"), "--rtu-over-tcp", "127.0.0.1:" + port, "--control", "127.0.0.1:0"});
    ASSERT_TRUE(sim_->ready()) << sim_->ready_line();
    ASSERT_EQ(sim_->control("setf 11 99.5"), "ok");
    tick();
    EXPECT_EQ(sim_->log().size(), 3u);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 99.5f);
    EXPECT_EQ(faded(panel_toma_datos, TOMADATOS_TENSION), 0);
    EXPECT_EQ(kv9tm_test::icon_history().back(), "trffc_a.ico");
}

// A serial device that disappears (a USB adapter pulled) and comes back under
// the same name is opened again by the next tick.
TEST_F(App, ASerialDeviceThatCameBackIsOpenedAgainByTheNextTick) {
    const std::string link = dir_.file("ttyKV");
    start_sim({"--pty", link});
    rt::com_set_device(3, link.c_str());
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, 2));  // COM 3
    switch_link(1);
    ASSERT_EQ(KV9TM_Enlace_Abierto(), 1);
    ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_TOMA_DATOS));
    ut::run_until_idle();
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    auto tick = [&] { KV9TM_TOMA_DE_DATOS_TIMER(panel_toma_datos, TOMADATOS_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0); };

    sim_.reset();  // the pty is gone
    tick();
    EXPECT_EQ(faded(panel_toma_datos, TOMADATOS_TENSION), 1);

    start_sim({"--pty", link});  // a new pty at the same name
    ASSERT_EQ(sim_->control("setf 11 231.5"), "ok");
    const size_t m = mark();
    tick();
    EXPECT_EQ(sent_since(m).size(), 3u);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 231.5f);
    EXPECT_EQ(faded(panel_toma_datos, TOMADATOS_TENSION), 0);
    switch_link(0);
    rt::com_set_device(3, nullptr);
}
