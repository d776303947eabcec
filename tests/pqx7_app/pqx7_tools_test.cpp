// The operator's tools of the PQX7 program against pqx7-sim: the serial
// device chooser and the traffic view from the main panel, the status line,
// the trend, the CSV log and printing of the live picture, and the status
// line of the other polling panels. The shared pieces are app/common's, on
// this program's link and values.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "PQX7.h"
#include "app/common/dispositivos.h"
#include "app/common/ventana_trafico.h"
#include "app/pqx7/pqx7_app.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "pqx7_app_fixture.h"
#include "rt/clock.h"
#include "rt/files.h"
#include "rt/registry.h"
#include "rt/registry_keys.h"
#include "rt/rs232.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "tests/pqx7/pqx7_sim_process.h"
#include "ui/ui.h"
#include "zorv/pqx7_paneles.h"

namespace {

using namespace pqx7_app_test;

// An ISO 8601 time in UTC, as the log and the print write it.
const char kIso[] = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)";

std::string tx(int n) {
    // Gives the program's text for a text number, in the language set in SetUp.
    return Zorv_Texto(n);
}
// The first line of a status line: the link, the good and failed counts.
std::string counts(int state, int good, int failed) {
    // counts(kTextoEnlaceContesta, 1, 0) gives "<link>: <answers> · <good>: 1 · <failed>: 0" and a
    // newline, so tests compare the status line up to and including its first newline.
    return tx(kTextoEnlace) + ": " + tx(state) + " · " + tx(kTextoCorrectas) + ": " + std::to_string(good) + " · " +
           tx(kTextoFallidas) + ": " + std::to_string(failed) + "\n";
}
std::vector<double> series(int panel, int control, int s) {
    // Only the y values of series s are kept.
    return ut::graph_points(panel, control, s).y;
}

class Pqx7Tools : public Pqx7App {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        Pqx7App::SetUp();
    }
    void TearDown() override {
        // Injected write failures are switched off even when a test ended with them on.
        rt::files_fail_writes_after(-1, 0);
        Pqx7App::TearDown();
    }
    // The frozen simulator over Modbus TCP on its own port, the program
    // linked to it; the timer stopped, the test ticks.
    void start_linked() {
        start_sim({"--tcp", "127.0.0.1:0"});
        ASSERT_EQ(start_program({"--port=100", "--ip=127.0.0.1", "--tcp-port=" + std::to_string(sim_->port("tcp")),
                                 "--id=1", "--connect"}),
                  0);
        ASSERT_EQ(PQX7_Enlace()->abierto, 1);
        // With the timer off, only tick() reads, so counts and rows follow the test's ticks
        // exactly.
        SetCtrlAttribute(p(), PRINCIPAL_TIMER, ATTR_ENABLED, 0);
    }
    static int p() { return pqx7_panel_principal; }
    static const PQX7Herramientas& h() { return PQX7_Herramientas(); }
    // Runs the main panel's timer callback directly, as one timer tick would.
    static void tick() { PQX7_Principal_Timer(p(), PRINCIPAL_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0); }
    // h().estado is the status control's id on the main panel.
    static std::string line() { return ut::text(p(), h().estado); }
};

TEST_F(Pqx7Tools, TheLivePicturesStatusLineCountsAndSaysWhyTheLastReadFailed) {
    start_linked();
    // --connect read once.
    EXPECT_EQ(line().substr(0, line().find('\n') + 1), counts(kTextoEnlaceContesta, 1, 0)) << line();
    EXPECT_NE(line().find(tx(kTextoEdadLectura) + ": 0 s"), std::string::npos) << line();
    tick();
    // Function-code 4 reads now get exception 2. The --connect read and the first tick make 2
    // good, and the next tick fails.
    ASSERT_EQ(sim_->control("fault exception:2,fc=4"), "ok");
    tick();
    EXPECT_EQ(line().substr(0, line().find('\n') + 1), counts(kTextoEnlaceNoContesta, 2, 1)) << line();
    EXPECT_NE(line().find(tx(kTextoUltimoError) + ": " + tx(kTextoRechazado) + " (2)"), std::string::npos) << line();
    // Switched off, the line says the link is closed.
    ASSERT_TRUE(ut::toggle(p(), PRINCIPAL_COMUNICACIONES, 0));
    ut::run_until_idle();
    EXPECT_EQ(line().rfind(tx(kTextoEnlace) + ": " + tx(kTextoEnlaceCerrado), 0), 0u) << line();
}

TEST_F(Pqx7Tools, TheTrendShowsThePhaseVoltagesAndCurrentsAndTheTotalPower) {
    start_linked();
    const int g = h().tendencia;
    const char* names[] = {"V1", "V2", "V3", "IL1", "IL2", "IL3", "P123"};
    int n = 0;
    GetNumGraphSeries(p(), g, &n);
    ASSERT_EQ(n, 7);
    for (int s = 0; s < n; ++s) {
        char name[256] = {};
        GetGraphSeriesName(p(), g, s, name);
        EXPECT_STREQ(name, names[s]);
    }
    ASSERT_EQ(sim_->control("fault exception,fc=4"), "ok");
    // The failed read adds a NaN point to each series. Only this tick is spoiled, as the third
    // point shows.
    tick();  // a gap
    ASSERT_EQ(sim_->control("setf input 6 235.5"), "ok");
    tick();
    const std::vector<double> v1 = series(p(), g, 0);
    // The three points come from the --connect read, the gap and the new value.
    ASSERT_EQ(v1.size(), 3u);
    EXPECT_NEAR(v1[0], 230.0, 1e-3);
    EXPECT_TRUE(std::isnan(v1[1]));
    EXPECT_NEAR(v1[2], 235.5, 1e-3);
    EXPECT_NEAR(series(p(), g, 2)[0], 229.0, 1e-3);
    EXPECT_NEAR(series(p(), g, 5)[0], 6.0, 1e-4);
    double total = 0;
    GetCtrlVal(p(), PRINCIPAL_P123, &total);
    // The newest P123 point equals the total shown on the panel.
    EXPECT_NEAR(series(p(), g, 6)[2], total, 1e-3);
}

TEST_F(Pqx7Tools, TheLogWritesARowPerTickWithUnitsTimeAndStaleTicksMarked) {
    start_linked();
    const std::string path = dir_.file("pqx7.csv");
    // No file answer is queued, so the save question is cancelled and logging does not start.
    ASSERT_TRUE(ut::press(p(), h().registrar));  // cancelled: nothing starts
    ut::run_until_idle();
    ASSERT_EQ(ut::file_questions().size(), 1u);
    EXPECT_TRUE(ut::file_questions()[0].save);
    EXPECT_EQ(ut::file_questions()[0].types, "*.csv");
    EXPECT_FALSE(PQX7_Registro().running());
    // The path is queued as the answer to the next file question.
    ut::answer_file(path);
    ASSERT_TRUE(ut::press(p(), h().registrar));
    ut::run_until_idle();
    EXPECT_EQ(ut::label(p(), h().registrar), tx(kTextoDetenerRegistro));
    EXPECT_EQ(ut::text(p(), h().registro), tx(kTextoRegistrando) + " " + path);
    tick();
    ASSERT_EQ(sim_->control("fault exception,fc=4"), "ok");
    tick();  // stale: the last good values, marked
    ASSERT_TRUE(ut::press(p(), h().registrar));
    ut::run_until_idle();
    EXPECT_EQ(ut::label(p(), h().registrar), tx(kTextoIniciarRegistro));
    tick();  // not logged
    // Waits until the file has three lines: the header and two rows; the tick after stopping added
    // none.
    const std::vector<std::string> lines = kv9tm_test::read_lines_when(path, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "time,V1 [V],V2 [V],V3 [V],V12 [V],V23 [V],V31 [V],IL1 [A],IL2 [A],IL3 [A],IN [A],P1 [W],P2 [W],P3 "
              "[W],P123 [W],Q1 [var],Q2 [var],Q3 [var],Q123 [var],S1 [VA],S2 [VA],S3 [VA],S123 [VA],PF1,PF2,PF3,PF,FR "
              "[Hz],VFMEDIA [V],VLMEDIA [V],IMEDIA [A],stale");
    // The row begins with the time, then V1 to V3 as whole numbers; 50 Hz appears further on.
    const std::regex row(std::string(kIso) + ",230,231,229,.*,50,.*");
    EXPECT_TRUE(std::regex_match(lines[1], row)) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), ",0");
    EXPECT_EQ(lines[2].substr(lines[2].size() - 2), ",1");
    // The time takes 25 characters, "YYYY-MM-DDTHH:MM:SS+00:00". Taking size - 27 characters from
    // index 25 leaves out the ",0" or ",1" flag at the end, so the stale row must repeat the
    // previous row's values.
    EXPECT_EQ(lines[1].substr(25, lines[1].size() - 27), lines[2].substr(25, lines[2].size() - 27));
}

TEST_F(Pqx7Tools, AFullDiskStopsTheLogWithAMessageKeepingEveryEarlierRow) {
    start_linked();
    const std::string path = dir_.file("full.csv");
    ut::answer_file(path);
    ASSERT_TRUE(ut::press(p(), h().registrar));
    ut::run_until_idle();
    tick();
    tick();
    ASSERT_EQ(kv9tm_test::read_lines_when(path, 3).size(), 3u);
    std::vector<std::string> shown;
    // Each confirmation popup shown while idle has its message recorded, so the test can count
    // them.
    ut::when_idle([&shown] {
        if (const ut::PopupView v = ut::confirm_popup(); v.panel != 0) shown.push_back(v.message);
    });
    const std::string logging = ut::text(p(), h().registro);
    // From now on every write fails with ENOSPC.
    rt::files_fail_writes_after(0, ENOSPC);
    // Ticks until the logging text changes, giving up after 500 ticks about 10 ms apart.
    for (int i = 0; i < 500 && ut::text(p(), h().registro) == logging; ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string said = tx(kTextoRegistroDetenido) + ": " + std::strerror(ENOSPC) + " (" + path + ", 2)";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], said);
    EXPECT_EQ(ut::text(p(), h().registro), said);
    EXPECT_EQ(ut::label(p(), h().registrar), tx(kTextoIniciarRegistro));
    rt::files_fail_writes_after(-1, 0);
    // With writes working again, a tick after the stop must still add no row.
    tick();
    EXPECT_EQ(kv9tm_test::read_lines(path).size(), 3u);
}

TEST_F(Pqx7Tools, PrintingSendsTheLivePictureUnderTheMetersIdentityAndTheTime) {
    start_linked();
    ASSERT_TRUE(ut::press(p(), h().imprimir));
    ut::run_until_idle();
    ASSERT_EQ(ut::prints().size(), 1u);
    const ut::Print& pr = ut::prints()[0];
    EXPECT_EQ(pr.panel, p());
    // The header repeats the title, then gives the identity and the link as port 100, IP and TCP
    // port. The time follows it.
    const std::string head = "PQX7 v 1.0.0 - PQX7 v 1.0.0\n" + tx(kTextoIdentidad) + ": 1   " + tx(kTextoPuerto) +
                             ": 100:127.0.0.1:" + std::to_string(sim_->port("tcp")) + "\n";
    ASSERT_EQ(pr.header.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_match(pr.header.substr(head.size()), std::regex(kIso))) << pr.header;
    EXPECT_NE(pr.text.find("230.0 V"), std::string::npos) << pr.text;
    EXPECT_NE(pr.text.find(tx(kTextoEnlace) + ": " + tx(kTextoEnlaceContesta)), std::string::npos) << pr.text;
    // Only the --connect read has fed the trend, hence one point.
    EXPECT_NE(pr.text.find("V1 [V]: 1 points, newest 230.000"), std::string::npos) << pr.text;
}

TEST_F(Pqx7Tools, TheTrafficViewListsTheLiveReadsRequestsAndReplies) {
    start_linked();
    ASSERT_EQ(trafico::ventana(), 0);
    ASSERT_TRUE(ut::press(p(), h().trafico));
    ut::run_until_idle();
    ASSERT_GT(trafico::ventana(), 0);
    // The log is emptied so that only this tick's traffic is counted.
    trafico::registro_del_programa().vaciar();
    tick();
    const trafico::Registro& r = trafico::registro_del_programa();
    ASSERT_EQ(r.cuantas(), 2u);  // the request and its reply
    // In the request, 01 is the unit, 04 the function code and 00 06 the start address.
    EXPECT_NE(trafico::linea(r.entrada(0)).find("01 04 00 06"), std::string::npos) << trafico::linea(r.entrada(0));
    trafico::cerrar_ventana();
    tick();
    // With the window closed, the tick adds no entries.
    EXPECT_EQ(r.cuantas(), 2u);  // closed, nothing is traced
}

TEST_F(Pqx7Tools, TheDeviceChooserSitsBesideThePortListAndAMappedComPortOpensItsDevice) {
    // A mapping in the settings store names its COM item at start; the link
    // on that COM port opens the device mapped (a pty, the simulator behind).
    const std::string pty = dir_.file("ttyPQ");
    start_sim({"--pty", pty});
    // The settings store maps COM 8 to the pty before start, so the port list names it.
    ASSERT_EQ(rt::com_store_device(kCom, pty), 0);
    // Without --connect the link starts off, and it is switched on further down.
    ASSERT_EQ(start_program({"--port", std::to_string(kCom), "--id", "1"}), 0);
    char real[PATH_MAX];
    // The pty path is resolved through any links, and its last component is the name shown in
    // brackets.
    ASSERT_NE(::realpath(pty.c_str(), real), nullptr);
    const std::string node = std::string(real).substr(std::string(real).find_last_of('/') + 1);
    EXPECT_EQ(ut::text(p(), PRINCIPAL_PUERTO), "COM 8 (" + node + ")");
    EXPECT_EQ(ut::label(p(), h().dispositivo), tx(kTextoDispositivo));
    // Cancelled, the chooser changes nothing.
    ut::when_idle([] { ut::close(comun::eleccion().panel); });
    ASSERT_TRUE(ut::press(p(), h().dispositivo));
    ut::run_until_idle();
    EXPECT_EQ(comun::eleccion().panel, 0);
    EXPECT_EQ(ut::text(p(), PRINCIPAL_PUERTO), "COM 8 (" + node + ")");
    ASSERT_TRUE(ut::toggle(p(), PRINCIPAL_COMUNICACIONES, 1));
    ut::run_until_idle();
    ASSERT_EQ(PQX7_Enlace()->abierto, 1);
    EXPECT_EQ(PQX7_Enlace()->puerto, kCom);
    double v1 = 0;
    GetCtrlVal(p(), PRINCIPAL_V1, &v1);
    EXPECT_NEAR(v1, 230.0, 1e-3);
}

TEST_F(Pqx7Tools, ThePollingPanelsHaveAStatusLineToo) {
    start_linked();
    ASSERT_TRUE(ut::press(p(), PRINCIPAL_CALIDAD));
    ut::run_until_idle();
    const int q = PQX7_Panel_Abierto(CALIDAD);
    ASSERT_GT(q, 0);
    // The panel's own timer is stopped, so only the direct tick below reads.
    SetCtrlAttribute(q, CALIDAD_TIMER, ATTR_ENABLED, 0);
    const int linea = PQX7_Linea_Estado(q);
    ASSERT_GT(linea, 0);
    const std::string text = ut::text(q, linea);
    // Six THD reads and the quality indicators at opening.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), counts(kTextoEnlaceContesta, 7, 0)) << text;
    ASSERT_EQ(sim_->control("fault exception:4,fc=4"), "ok");
    // Exception 4 makes this tick fail, giving 7 good and 1 failed.
    PQX7_Timer_Panel(q, CALIDAD_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    const std::string failed = ut::text(q, linea);
    EXPECT_EQ(failed.substr(0, failed.find('\n') + 1), counts(kTextoEnlaceNoContesta, 7, 1)) << failed;
    EXPECT_NE(failed.find(tx(kTextoRechazado) + " (4)"), std::string::npos) << failed;
    // Panels read once at opening have none.
    ASSERT_TRUE(ut::press(q, CALIDAD_SALIR));
    ut::run_until_idle();
    ASSERT_TRUE(ut::press(p(), PRINCIPAL_VERSION));
    ut::run_until_idle();
    // The version panel has no status line, so the call gives 0.
    EXPECT_EQ(PQX7_Linea_Estado(PQX7_Panel_Abierto(VERSION)), 0);
}

}  // namespace
