// What the data acquisition panel shows beside its values, against the
// simulator: the status line of the link, the trend of the last minutes, the
// CSV log of the readings and printing; and the status line of the energy
// counters panel.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/common/sondeo.h"
#include "app_fixture.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/files.h"
#include "support/temp_dir.h"

namespace {

// A time of day as the panel writes it, in UTC: "(09:30:10)".
const std::regex kTimeOfDay(R"(\(\d\d:\d\d:\d\d\))");
// An ISO 8601 time in UTC, as the log and the print write it.
const char kIso[] = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)";

std::string tx(int n) {
    return Zorv_Texto(n);
}

// Pieces appended one by one: GCC 12 at -O3 warns falsely on a literal plus
// a string.
template <class... Piezas>
std::string cat(const Piezas&... piezas) {
    std::string s;
    ((s += piezas), ...);
    return s;
}

// The status line as the panel should show it.
std::string status(const char* state, int good, int failed, const std::string& age, const std::string& error = "") {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on a literal plus a string.
    std::string s = tx(kTextoEnlace);
    for (const std::string& piece :
         {std::string(": "), std::string(state), std::string(" · "), tx(kTextoCorrectas), std::string(": "),
          std::to_string(good), std::string(" · "), tx(kTextoFallidas), std::string(": "), std::to_string(failed),
          std::string("\n"), tx(kTextoEdadLectura), std::string(": "), age})
        s += piece;
    if (!error.empty()) {
        s += '\n';
        s += tx(kTextoUltimoError);
        s += ": ";
        s += error;
    }
    return s;
}

using Points = ut::GraphPoints;
Points trend(int panel, int series) {
    return ut::graph_points(panel, TOMADATOS_TENDENCIA, series);
}

class AcquisitionTools : public App {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        App::SetUp();
        open_data_acquisition_at_known_values();
        SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    }
    void TearDown() override {
        rt::files_fail_writes_after(-1, 0);
        // Stops a log still running, before the directory goes.
        if (panel_toma_datos > 0) ut::press(panel_toma_datos, TOMADATOS_SALIR);
        ut::run_until_idle();
        App::TearDown();
    }
    void tick() { KV9TM_TOMA_DE_DATOS_TIMER(panel_toma_datos, TOMADATOS_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0); }
    std::string line() const { return ut::text(panel_toma_datos, TOMADATOS_ESTADO); }
};

TEST_F(AcquisitionTools, TheStatusLineCountsTransactionsAndSaysWhyTheLastOneFailed) {
    EXPECT_EQ(line(), status("—", 0, 0, "—"));
    tick();  // three transactions
    EXPECT_EQ(line(), status(Zorv_Texto(kTextoEnlaceContesta), 3, 0, "0 s"));

    // Each way a transaction fails, in words, with the time it failed.
    struct Case {
        const char* fault;
        std::string words;
    } cases[] = {
        {"exception:2,fc=4,reg=11", tx(kTextoRechazado) + " (2)"},
        {"silence,fc=4,reg=11", tx(kTextoSinRespuesta)},
        {"close,fc=4,reg=11", tx(kTextoConexionCerrada)},
    };
    int failed = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(sim_->control(std::string("fault ") + c.fault), "ok") << c.fault;
        // The silent meter's 10 s wait passes on the virtual clock; the
        // others answer at once, in real time.
        const bool silent = std::string(c.fault).starts_with("silence");
        rt::clock_use_virtual(silent);
        tick();
        rt::clock_use_virtual(false);
        ++failed;
        const std::string text = line();
        EXPECT_NE(text.find(status(Zorv_Texto(kTextoEnlaceNoContesta), 3, failed, "")), std::string::npos)
            << c.fault << "\n"
            << text;
        EXPECT_NE(text.find(cat("\n", tx(kTextoUltimoError), ": ", c.words, " (")), std::string::npos)
            << c.fault << "\n"
            << text;
        ASSERT_EQ(sim_->control("clear"), "ok");
    }
    // The age grows while ticks fail and starts again with a good one; the
    // last error stays to be read.
    const std::string last = tx(kTextoUltimoError) + ": " + cases[2].words;
    tick();
    EXPECT_EQ(line().substr(0, line().find(cat("\n", last))), status(Zorv_Texto(kTextoEnlaceContesta), 6, 3, "0 s"));
    EXPECT_NE(line().find(last), std::string::npos);

    // Switched off, the link says so.
    ut::press(panel_toma_datos, TOMADATOS_SALIR);
    ut::run_until_idle();
    switch_link(0);
    ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_TOMA_DATOS));
    ut::run_until_idle();
    EXPECT_EQ(line(), status(Zorv_Texto(kTextoEnlaceCerrado), 0, 0, "—"));
}

TEST(StatusWords, EachEngineResultInTheCataloguesWords) {
    kv9tm_test::TempDir dir;
    struct Case {
        int result, exception;
        bool tcp;
        std::string words;
    } cases[] = {
        {-1, -1, true, tx(kTextoSinRespuesta)},
        {-4, -1, true, tx(kTextoSinRespuesta)},
        {-2, -1, false, tx(kTextoErrorCrc)},
        {-2, -1, true, tx(kTextoRespuestaNoValida)},  // no CRC on TCP: a reply cut short
        {-3, 2, false, tx(kTextoRechazado) + " (2)"},
        {-3, -1, true, tx(kTextoNoEnviada)},  // TCP without an address: nothing sent
        {-5, -1, true, tx(kTextoConexionCerrada)},
        {-9, -1, true, tx(kTextoRespuestaNoValida)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comun::porque_fallo(c.result, c.exception, c.tcp), c.words) << c.result << " " << c.tcp;
}

TEST_F(AcquisitionTools, TheTrendTakesEachTickAndAFailedOneIsAGap) {
    const double t0 = rt::wall_time();
    tick();
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=11"), "ok");
    tick();
    ASSERT_EQ(sim_->control("setf 11 229.25"), "ok");
    tick();
    const Points u = trend(panel_toma_datos, 0);
    ASSERT_EQ(u.y.size(), 3u);
    EXPECT_EQ(u.y[0], 230.5);
    EXPECT_TRUE(std::isnan(u.y[1]));
    EXPECT_EQ(u.y[2], 229.25);
    // x is the wall time of each tick.
    EXPECT_GE(u.x[0], t0);
    EXPECT_LT(u.x[0], t0 + 60);
    EXPECT_GT(u.x[1], u.x[0]);
    EXPECT_GT(u.x[2], u.x[1]);
    EXPECT_EQ(trend(panel_toma_datos, 1).y[0], 5.25);
    EXPECT_EQ(trend(panel_toma_datos, 2).y[2], 1000);
    // Five minutes kept, bounded: an hour of ticks leaves the last 300 s.
    for (int k = 0; k < 1800; ++k)
        AddGraphPoint(panel_toma_datos, TOMADATOS_TENDENCIA, 0, u.x[2] + 10 + 2 * k, 230);
    const Points hour = trend(panel_toma_datos, 0);
    EXPECT_LE(hour.x.back() - hour.x.front(), 300.0);
    EXPECT_EQ(hour.x.size(), 151u);
    // A new opening starts an empty trend.
    ut::press(panel_toma_datos, TOMADATOS_SALIR);
    ut::run_until_idle();
    ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_TOMA_DATOS));
    ut::run_until_idle();
    EXPECT_TRUE(trend(panel_toma_datos, 0).x.empty());
}

TEST_F(AcquisitionTools, TheLogWritesARowPerTickWithUnitsTimeAndStaleTicksMarked) {
    const std::string path = dir_.file("readings.csv");
    // Cancelled: nothing starts.
    ASSERT_TRUE(ut::press(panel_toma_datos, TOMADATOS_REGISTRAR));
    ut::run_until_idle();
    ASSERT_EQ(ut::file_questions().size(), 1u);
    EXPECT_TRUE(ut::file_questions()[0].save);
    EXPECT_EQ(ut::file_questions()[0].types, "*.csv");
    EXPECT_EQ(ut::label(panel_toma_datos, TOMADATOS_REGISTRAR), tx(kTextoIniciarRegistro));

    ut::answer_file(path);
    ASSERT_TRUE(ut::press(panel_toma_datos, TOMADATOS_REGISTRAR));
    ut::run_until_idle();
    EXPECT_EQ(ut::label(panel_toma_datos, TOMADATOS_REGISTRAR), tx(kTextoDetenerRegistro));
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_REGISTRO), tx(kTextoRegistrando) + " " + path);

    tick();  // good
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=5"), "ok");
    tick();  // the instantaneous values read, the counters not: stale
    ASSERT_TRUE(ut::press(panel_toma_datos, TOMADATOS_REGISTRAR));  // stop
    ut::run_until_idle();
    EXPECT_EQ(ut::label(panel_toma_datos, TOMADATOS_REGISTRAR), tx(kTextoIniciarRegistro));
    tick();  // not logged
    const std::vector<std::string> lines = kv9tm_test::read_lines_when(path, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "time,voltage [V],current [A],active power [W],energy 1 [kWh],energy 2 [kvarh],time 1 "
              "[s],time 2 [s],stale");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(kIso) + ",230.5,5.25,1000,1,-0.0005,3600,-7,0")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string(kIso) + ",230.5,5.25,1000,1,-0.0005,3600,-7,1")))
        << lines[2];
    EXPECT_LE(lines[1].substr(0, 19), lines[2].substr(0, 19));
}

TEST_F(AcquisitionTools, AFullDiskStopsTheLogWithAMessageKeepingEveryEarlierRow) {
    const std::string path = dir_.file("full.csv");
    ut::answer_file(path);
    ASSERT_TRUE(ut::press(panel_toma_datos, TOMADATOS_REGISTRAR));
    ut::run_until_idle();
    tick();
    tick();
    ASSERT_EQ(kv9tm_test::read_lines_when(path, 3).size(), 3u);
    // The disk is full from here on. The writer fails on its own thread; the
    // tick that finds it says so, through the library's error display too
    // (confirmed as soon as it shows).
    const std::string logging = ut::text(panel_toma_datos, TOMADATOS_REGISTRO);
    std::vector<ShownError> shown;
    confirm_next_error(shown);
    rt::files_fail_writes_after(0, ENOSPC);
    for (int i = 0; i < 500 && ut::text(panel_toma_datos, TOMADATOS_REGISTRO) == logging; ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(shown.size(), 1u);
    const std::string said = tx(kTextoRegistroDetenido) + ": " + std::strerror(ENOSPC) + " (" + path + ", 2)";
    EXPECT_EQ(shown[0].message, said);
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_REGISTRO), said);
    EXPECT_EQ(ut::label(panel_toma_datos, TOMADATOS_REGISTRAR), tx(kTextoIniciarRegistro));
    rt::files_fail_writes_after(-1, 0);
    tick();
    const std::vector<std::string> lines = kv9tm_test::read_lines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].substr(lines[2].size() - 2), ",0");
}

TEST_F(AcquisitionTools, PrintingSendsThePanelUnderTheMetersIdentityAndTheTime) {
    tick();
    ASSERT_TRUE(ut::press(panel_toma_datos, TOMADATOS_IMPRIMIR));
    ut::run_until_idle();
    ASSERT_EQ(ut::prints().size(), 1u);
    const ut::Print& p = ut::prints()[0];
    EXPECT_EQ(p.panel, panel_toma_datos);
    const std::string port = std::to_string(sim_->rtu_port());
    const std::string head = cat("KV9TM v 1.0.0 - ", tx(kTextoTomaDatos), "\n", tx(kTextoIdentidad), ": 1   ",
                                 tx(kTextoPuerto), ": 99:127.0.0.1:", port, "\n");
    ASSERT_EQ(p.header.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_match(p.header.substr(head.size()), std::regex(kIso))) << p.header;
    EXPECT_NE(p.text.find(tx(kTextoTension) + ": 230.5 V\n"), std::string::npos) << p.text;
    EXPECT_NE(p.text.find(tx(kTextoEnlace) + ": " + tx(kTextoEnlaceContesta)), std::string::npos) << p.text;
    EXPECT_NE(p.text.find("U [V]: 1 points, newest 230.500"), std::string::npos) << p.text;
    // The panel printed as text into a file, as a program without windows does.
    const std::string file = dir_.file("panel.txt");
    ASSERT_EQ(PrintPanel(panel_toma_datos, file.c_str(), "head"), 0);
    const std::vector<std::string> lines = kv9tm_test::read_lines(file);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "head");
    EXPECT_EQ(lines[2], tx(kTextoTomaDatos));
}

TEST_F(Configuration, TheCountersPanelHasTheStatusLineToo) {
    open();
    ASSERT_TRUE(ut::press(panel_configuracion, CONFIG_CONTADORES));
    ut::run_until_idle();
    ASSERT_GT(panel_contadores, 0);
    SetCtrlAttribute(panel_contadores, CONTADORES_TIMER, ATTR_ENABLED, 0);
    EXPECT_EQ(ut::text(panel_contadores, CONTADORES_ESTADO), status("—", 0, 0, "—"));
    Zorv_KV9TM_CONT_timer(panel_contadores, CONTADORES_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    EXPECT_EQ(ut::text(panel_contadores, CONTADORES_ESTADO), status(Zorv_Texto(kTextoEnlaceContesta), 2, 0, "0 s"));
    ASSERT_EQ(sim_->control("fault exception:4,fc=4,reg=24"), "ok");
    Zorv_KV9TM_CONT_timer(panel_contadores, CONTADORES_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    const std::string text = ut::text(panel_contadores, CONTADORES_ESTADO);
    EXPECT_EQ(text.substr(0, text.find('(', text.find(tx(kTextoUltimoError)))),
              status(Zorv_Texto(kTextoEnlaceNoContesta), 3, 1, "0 s", tx(kTextoRechazado) + " "));
}

}  // namespace
