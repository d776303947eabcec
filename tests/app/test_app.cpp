// The KV9TM program end to end, headless: the panels as the operator uses them,
// against the simulator over loopback TCP and a pty, with the simulator's
// request log as the record of what went over the wire.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KV9TM.h"
#include "app/ajustes_enlace.h"
#include "app/kv9tm_app.h"
#include "comm/status_icons.h"
#include "comm/zorv_modbus.h"
#include "drivers/kv9tm.h"
#include "i18n/idioma.h"
#include "rt/clock.h"
#include "rt/registry.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "rt/ui.h"
#include "rt/ui_model.h"
#include "rt/ui_test.h"
#include "support/sim_process.h"

namespace ut = rt::ui_test;
namespace fs = std::filesystem;

namespace {

// Machine-wide key holding the language number. The tests here write "2" for the English table
// they check against, "3" for German, and expect "1" after choosing Spanish from the menu.
constexpr const char* kIdiomaClave = "SOFTWARE\\KV9TM v 1.0.0\\Language";
// Choosing this item makes the link TCP; the tests then find Puerto set to 99.
constexpr int kIndiceTCP = 16;  // "TCP/IP" in the port selector

// mkdtemp replaces the trailing XXXXXX in place and creates the directory. On failure the empty
// string is returned, and SetUp asserts against it.
std::string temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "kv9tm-app-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

// A loopback port nobody listens on.
int unused_port() {
    // Binding to port 0 makes the kernel pick a free ephemeral port, and getsockname reads it
    // back. The socket is closed without ever listening, so a connect to that port is expected to
    // be refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// v starts as NaN, so a failed GetCtrlVal gives a value equal to no expected number and the
// comparison fails instead of matching a leftover.
double value(int panel, int control) {
    double v = NAN;
    GetCtrlVal(panel, control, &v);
    return v;
}

// -1 marks a failed attribute read, distinct from both 0 (enabled) and 1 (dimmed).
int dimmed(int panel, int control) {
    int d = -1;
    GetCtrlAttribute(panel, control, ATTR_DIMMED, &d);
    return d;
}

// The four counters of a logged write to B+24 ("... 10 HH LL 00 08 10 <16 bytes>").
std::vector<int32_t> counters_written(const std::string& line) {
    // The hex bytes after the transport name are parsed one by one. A write of four 32-bit
    // counters is a 7-byte header (unit, function, address, count, byte count) plus 16 data bytes;
    // any other length yields an empty vector.
    std::vector<unsigned> bytes;
    std::istringstream in(line.substr(line.find(' ') + 1));
    for (std::string b; in >> b;)
        bytes.push_back(std::stoul(b, nullptr, 16));
    std::vector<int32_t> out;
    if (bytes.size() != 7 + 16) return out;
    for (int i = 0; i < 4; ++i) {
        const unsigned* v = &bytes[7 + 4 * i];
        // Each counter travels low word first and each word high byte first. 2000 is logged as 07
        // D0 00 00 and rebuilt as (0x00<<24)|(0x00<<16)|(0x07<<8)|0xD0 = 0x7D0 = 2000.
        out.push_back(static_cast<int32_t>((v[2] << 24) | (v[3] << 16) | (v[0] << 8) | v[1]));
    }
    return out;
}

// The program keeps its link settings in globals shared by every test in the process, so they are
// zeroed before each one.
void reset_link_globals() {
    Puerto = 0;
    Velocidad = Modo = Bits = Paridad = Stops = 0;
    Identidad = 0;
    IP[0] = '\0';
    TCP_Puerto = 0;
    Telefono[0] = '\0';
    Dirbase = 0;
}

}  // namespace

// The program set up as main leaves it before the event loop, in English,
// with its settings store in a temporary file.
class App : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = temp_dir();
        ASSERT_FALSE(dir_.empty());
        setenv("KV9TM_SETTINGS", (dir_ + "/settings.reg").c_str(), 1);
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "2");
        rt::clock_use_virtual(false);
        ut::reset();
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        // The runtime is initialised and the callbacks registered before LoadPanel, so the panel's
        // callback names can be bound when it loads.
        ASSERT_NE(InitCVIRTE(nullptr, argv, nullptr), 0);
        KV9TM_Registrar_Callbacks();
        reset_link_globals();
        // The label table is loaded once per process, on the first test that finds etiqueta still
        // null. GermanPanels swaps it and puts English back afterwards.
        if (etiqueta == nullptr) {
            ASSERT_NE(Zorv_AsignarIdioma(), nullptr);
        }
        panel_principal = LoadPanel(0, "KV9TM.uir", PRINCIPAL);
        ASSERT_GT(panel_principal, 0) << rt::ui_last_error();
        KV9TM_Poner_Etiquetas_PRINCIPAL(panel_principal, etiqueta);
        DisplayPanel(panel_principal);
        // Pop-ups raised while setting up are cleared, so each test counts only its own.
        ut::clear_popups();
    }
    void TearDown() override {
        // Link state is global, so a link left open would carry into the next test. Switching off
        // through the panel runs the program's own close path.
        if (KV9TM_Enlace_Abierto()) switch_link(0);
        rt::clock_use_virtual(false);
        ut::reset();
        // The simulator is killed and reaped before its directory, which holds its request log, is
        // removed.
        sim_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    simproc::Sim& start_sim(const std::vector<std::string>& extra = {}) {
        // Assigning to sim_ destroys any previous simulator first, so at most one runs at a time.
        sim_ = std::make_unique<simproc::Sim>(dir_, extra);
        return *sim_;
    }

    // toggle reports whether the control took the value. run_until_idle then lets the switch's
    // callback, with its opening, base read and any pop-up, finish before the test looks.
    void switch_link(int on) {
        ASSERT_TRUE(ut::toggle(panel_principal, PRINCIPAL_COMUNICACIONES, on));
        ut::run_until_idle();
    }

    // Main panel set to the simulator's RTU-over-TCP listener, then switched on.
    void connect_tcp(int port = 0) {
        // A port of 0 means the simulator's RTU-over-TCP listener; a test passes unused_port()
        // instead to get a refused connection.
        ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, kIndiceTCP));
        ASSERT_TRUE(ut::enter(panel_principal, PRINCIPAL_IP, "127.0.0.1"));
        ASSERT_TRUE(ut::enter(panel_principal, PRINCIPAL_TCP_PUERTO, port ? port : sim_->rtu_port()));
        switch_link(1);
    }

    // mark counts the log lines so far. sent_since returns only the lines logged after it, so a
    // check covers just the requests of the action that followed.
    size_t mark() const { return sim_->log().size(); }
    std::vector<std::string> sent_since(size_t m) const { return sim_->since(m); }

    std::string dir_;
    std::unique_ptr<simproc::Sim> sim_;
};

// ---- Connection control ----

TEST_F(App, TcpLinkOpensReadsTheBaseAndClosesAgain) {
    // With --base 100 the simulator answers the base read with 100, which switching on stores in
    // Dirbase.
    start_sim({"--base", "100"});
    connect_tcp();
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 1);
    EXPECT_TRUE(ut::popups().empty());
    EXPECT_EQ(Puerto, 99);
    EXPECT_STREQ(IP, "127.0.0.1");
    EXPECT_EQ(TCP_Puerto, sim_->rtu_port());
    EXPECT_EQ(Identidad, 1);
    EXPECT_EQ(Dirbase, 100);
    // The only request is unit 1, function 04, register 0, one register: the base read that
    // switching on performs.
    EXPECT_EQ(sim_->log(), std::vector<std::string>{"rtu-over-tcp 01 04 00 00 00 01"});
    // Serial settings dimmed, TCP settings enabled.
    for (int c : {PRINCIPAL_PUERTO, PRINCIPAL_VELOCIDAD, PRINCIPAL_MODO})
        EXPECT_EQ(dimmed(panel_principal, c), 1);
    for (int c : {PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);

    switch_link(0);
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 0);
    for (int c : {PRINCIPAL_PUERTO, PRINCIPAL_VELOCIDAD, PRINCIPAL_MODO, PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);
    // The next transaction has no link.
    float v[3];
    // After switching off, a driver call with the same arguments returns -1 because the program
    // holds no link.
    EXPECT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(Puerto, Identidad, v, Dirbase, Telefono, TCP_Puerto, IP), -1);
}

TEST_F(App, TcpConnectionFailureTurnsTheSwitchBackAndSaysSo) {
    // Nothing listens on that port. The switch falls back to off, one pop-up reports the failure,
    // and every link setting is enabled again.
    connect_tcp(unused_port());
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 0);
    EXPECT_EQ(value(panel_principal, PRINCIPAL_COMUNICACIONES), 0);
    ASSERT_EQ(ut::popups().size(), 1u);
    EXPECT_EQ(ut::popups()[0].title, "TCP Client");
    EXPECT_EQ(ut::popups()[0].message, "Connection to server failed !");
    for (int c : {PRINCIPAL_PUERTO, PRINCIPAL_VELOCIDAD, PRINCIPAL_MODO, PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);
}

TEST_F(App, BaseReadFailureKeepsTheLinkOpenAndTheOldBase) {
    start_sim({"--base", "100"});
    // The simulator answers the base read with an exception. The link still counts as open,
    // Dirbase keeps the 7 set beforehand, and no pop-up appears.
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=0"), "ok");
    Dirbase = 7;
    connect_tcp();
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 1);
    EXPECT_EQ(Dirbase, 7);
    EXPECT_TRUE(ut::popups().empty());
}

TEST_F(App, SerialLinkTakesItsFramingClearsTheTcpSettingsAndCloses) {
    const std::string pty = dir_ + "/ttyKV";
    // The simulator serves a pty linked at dir_/ttyKV with the framing chosen below.
    // com_set_device then maps COM 3 to that link, so selector item 2 reaches the simulator.
    start_sim({"--pty", pty, "--baud", "19200", "--mode", "3", "--base", "20"});
    rt::com_set_device(3, pty.c_str());
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, 2));     // COM 3
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_VELOCIDAD, 6));  // 19200
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_MODO, 3));       // 8N2
    ASSERT_TRUE(ut::enter(panel_principal, PRINCIPAL_IDENTIDAD, 1.0));
    switch_link(1);
    ASSERT_EQ(KV9TM_Enlace_Abierto(), 1) << (ut::popups().empty() ? "" : ut::popups()[0].message);
    EXPECT_EQ(Puerto, 3);
    EXPECT_EQ(Velocidad, 19200);
    EXPECT_EQ(Bits, 8);
    EXPECT_EQ(Paridad, 0);
    EXPECT_EQ(Stops, 2);
    // A serial link clears the TCP settings: IP becomes empty and TCP_Puerto 0.
    EXPECT_STREQ(IP, "");
    EXPECT_EQ(TCP_Puerto, 0);
    EXPECT_EQ(Dirbase, 20);
    EXPECT_EQ(sim_->log(), std::vector<std::string>{"pty 01 04 00 00 00 01"});
    for (int c : {PRINCIPAL_PUERTO, PRINCIPAL_VELOCIDAD, PRINCIPAL_MODO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);
    for (int c : {PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 1);

    // Switching off closes the port that was opened, even after the selector moved.
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, 5));
    // The selector now shows item 5, yet switching off must still close COM 3, the port that was
    // actually opened.
    switch_link(0);
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 0);
    for (int c : {PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);
    int second = -1;
    rt::com_set_device(3, pty.c_str());
    // A second open of COM 3 succeeds only if the switch-off released it. It is closed and
    // unmapped afterwards so that no later test finds COM 3 held.
    EXPECT_GE(second = OpenComConfig(3, "", 19200, 0, 8, 2, 512, 512), 0) << "COM 3 still held";
    if (second >= 0) CloseCom(3);
    rt::com_set_device(3, nullptr);
}

TEST_F(App, SerialOpeningFailureShowsTheRs232Error) {
    // Nothing exists at that path, so opening COM 5 fails, and the pop-up is expected to carry the
    // RS-232 error text for ReturnRS232Err().
    rt::com_set_device(5, (dir_ + "/no-such-tty").c_str());
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, 4));  // COM 5
    switch_link(1);
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 0);
    EXPECT_EQ(value(panel_principal, PRINCIPAL_COMUNICACIONES), 0);
    ASSERT_EQ(ut::popups().size(), 1u);
    EXPECT_EQ(ut::popups()[0].title, "Apertura del Puerto");
    EXPECT_FALSE(ut::popups()[0].message.empty());
    EXPECT_EQ(ut::popups()[0].message, GetRS232ErrorString(ReturnRS232Err()));
    for (int c : {PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);
    rt::com_set_device(5, nullptr);
}

// ---- Data acquisition panel ----

class DataAcquisition : public App {
  protected:
    void SetUp() override {
        App::SetUp();
        start_sim();
        // Exact values the tick must show; the simulator stays frozen.
        for (const char* line : {"setf 11 230.5", "setf 13 5.25", "setf 15 1000", "setf 5 0.5", "seti32 24 2000",
                                 "seti32 26 -1", "seti32 28 3600", "seti32 30 -7"})
            ASSERT_EQ(sim_->control(line), "ok") << line;
        connect_tcp();
        ASSERT_EQ(KV9TM_Enlace_Abierto(), 1);
        ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_TOMA_DATOS));
        ut::run_until_idle();
        ASSERT_GT(panel_toma_datos, 0);
    }
    // Calls the timer callback directly with EVENT_TIMER_TICK, so a test with the real timer
    // disabled can run exactly one acquisition.
    void tick() { KV9TM_TOMA_DE_DATOS_TIMER(panel_toma_datos, TOMADATOS_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0); }
};

TEST_F(DataAcquisition, OpensPollingWithStatusLinesAndNothingRead) {
    EXPECT_FALSE(ut::visible(panel_principal));
    EXPECT_TRUE(ut::visible(panel_toma_datos));
    // panel_principal_temp keeps the hidden main panel's handle while the acquisition panel is
    // shown.
    EXPECT_EQ(panel_principal_temp, panel_principal);
    double interval = 0;
    int enabled = 0;
    GetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_INTERVAL, &interval);
    GetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, &enabled);
    EXPECT_EQ(interval, 2.0);
    EXPECT_EQ(enabled, 1);
    char title[256];
    GetPanelAttribute(panel_toma_datos, ATTR_TITLE, title);
    EXPECT_STREQ(title, Zorv_Texto(2));
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_IDENTIDAD), std::string(Zorv_Texto(7)) + ": 1");
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_PUERTO),
              std::string(Zorv_Texto(17)) + ": 99:127.0.0.1:" + std::to_string(sim_->rtu_port()));
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_VELOCIDAD), std::string(Zorv_Texto(225)) + ": TCP");
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_TELEFONO), std::string(Zorv_Texto(108)) + ": ");
    // Opening the panel sends no request of its own; the single logged line is the switch's base
    // read.
    EXPECT_EQ(sim_->log().size(), 1u) << "only the base read of the switch";
}

TEST_F(DataAcquisition, TimerTickShowsValuesAndEnergiesFromTheReference) {
    const size_t m = mark();
    // The real timer, once: two seconds after opening.
    ASSERT_TRUE(ut::run_until([&] { return sim_->since(m).size() >= 3; }, 6.0));
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    // The tick reads six registers from 11 (three floats), two from 5 (the reference) and eight
    // from 24 (four counters).
    EXPECT_EQ(sent_since(m),
              (std::vector<std::string>{"rtu-over-tcp 01 04 00 0B 00 06", "rtu-over-tcp 01 04 00 05 00 02",
                                        "rtu-over-tcp 01 04 00 18 00 08"}));
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 230.5f);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_CORRIENTE), 5.25f);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_POTENCIA), 1000.0f);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 1.0);  // 2000 x 0.5 / 1000
    // The same scaling on the second counter: -1 x 0.5 / 1000 = -0.0005. The times below are shown
    // as raw counts, 3600 and -7.
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA2), -0.0005);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 3600);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO2), -7);
}

TEST_F(DataAcquisition, FailedTransactionEndsTheTickAndKeepsTheLaterValues) {
    // With the timer off, one manual tick fills the fields from SetUp's values, giving ENERGIA1 =
    // 1.0.
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    tick();
    ASSERT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 1.0);
    for (const char* line : {"setf 11 231", "seti32 24 4000", "seti32 28 7200"})
        ASSERT_EQ(sim_->control(line), "ok");

    // The energy reference read fails: new instantaneous values, old counters.
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=5"), "ok");
    size_t m = mark();
    tick();
    // Two requests: the instantaneous read succeeds and the reference read fails, so the counters
    // are never requested. Tension moves to 231 while ENERGIA1 and TIEMPO1 keep 1.0 and 3600.
    EXPECT_EQ(sent_since(m).size(), 2u);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 231.0f);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 1.0);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 3600);

    // The first read fails: nothing changes, and the tick ends there.
    ASSERT_EQ(sim_->control("setf 11 240"), "ok");
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=11"), "ok");
    m = mark();
    tick();
    // Only the first read goes out, and tension stays 231 although the instrument now holds 240.
    EXPECT_EQ(sent_since(m).size(), 1u);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 231.0f);

    // The next good tick catches up.
    tick();
    // No fault is left for this tick, so it reads everything: 4000 x 0.5 / 1000 = 2.0, and the
    // time 7200.
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 2.0);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 7200);
}

TEST_F(DataAcquisition, WindowCloseStopsPollingAndExitShowsTheMainPanel) {
    // Closing the window disables the timer but leaves this panel up and the main panel hidden.
    // Only Exit discards the panel and brings the main panel back.
    ASSERT_TRUE(ut::close(panel_toma_datos));
    ut::run_until_idle();
    int enabled = 1;
    GetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    EXPECT_TRUE(ut::visible(panel_toma_datos));
    EXPECT_FALSE(ut::visible(panel_principal));

    // The handle is kept so the panel can still be looked up after Exit discards it.
    const int panel = panel_toma_datos;
    ASSERT_TRUE(ut::press(panel, TOMADATOS_SALIR));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel(panel), nullptr);
    EXPECT_TRUE(ut::visible(panel_principal));
}

// ---- Configuration panel ----

class Configuration : public App {
  protected:
    void SetUp() override {
        App::SetUp();
        start_sim();
        connect_tcp();
        ASSERT_EQ(KV9TM_Enlace_Abierto(), 1);
    }
    void open() {
        // Opening reads the instrument's settings before the panel appears, which is why the tests
        // take their marks before calling open().
        ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_CONFIGURACION));
        ut::run_until_idle();
        ASSERT_GT(panel_configuracion, 0);
    }
    void validate() {
        ASSERT_TRUE(ut::press(panel_configuracion, CONFIG_VALIDAR));
        ut::run_until_idle();
    }
};

TEST_F(Configuration, OpensWithTheInstrumentsSettings) {
    ASSERT_EQ(sim_->control("setf 1 2.5"), "ok");
    const size_t m = mark();
    open();
    // Opening reads six registers from 1, the base at 0, register 0xCD (the one an identity change
    // later writes), five from 0xC8 and three from 0xCE, in that order.
    EXPECT_EQ(sent_since(m),
              (std::vector<std::string>{"rtu-over-tcp 01 04 00 01 00 06", "rtu-over-tcp 01 04 00 00 00 01",
                                        "rtu-over-tcp 01 04 00 CD 00 01", "rtu-over-tcp 01 04 00 C8 00 05",
                                        "rtu-over-tcp 01 04 00 CE 00 03"}));
    EXPECT_TRUE(ut::visible(panel_configuracion));
    EXPECT_FALSE(ut::visible(panel_principal));
    // The 2.5 set at register 1 before opening comes back as the voltage scale.
    EXPECT_FLOAT_EQ(value(panel_configuracion, CONFIG_ESCALA_V), 2.5f);
    EXPECT_EQ(value(panel_configuracion, CONFIG_IDENTIDAD), 1);
    EXPECT_EQ(value(panel_configuracion, CONFIG_DIRBASE), 0);
    EXPECT_EQ(ut::text(panel_configuracion, CONFIG_NUMSERIE), "KV9T000123");
    EXPECT_EQ(ut::text(panel_configuracion, CONFIG_VERSION), "1.0.00");
    EXPECT_EQ(ut::label(panel_configuracion, CONFIG_ESCALA_V), Zorv_Texto(27));
    EXPECT_EQ(ut::label(panel_configuracion, CONFIG_CONTADORES), Zorv_Texto(123));

    const int panel = panel_configuracion;
    ASSERT_TRUE(ut::press(panel, CONFIG_SALIR));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel(panel), nullptr);
    EXPECT_TRUE(ut::visible(panel_principal));
}

TEST_F(Configuration, FailedReadAtOpeningDiscardsThePanelSilently) {
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=200"), "ok");  // the serial number
    const auto before = rt::ui::panel_handles();
    ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_CONFIGURACION));
    ut::run_until_idle();
    // The set of panel handles is unchanged, so the panel made for the configuration was discarded
    // again, without a pop-up.
    EXPECT_EQ(rt::ui::panel_handles(), before);
    EXPECT_TRUE(ut::visible(panel_principal));
    EXPECT_TRUE(ut::popups().empty());
}

TEST_F(Configuration, ValidatingWithNothingChangedSendsNothingAndPausesFiveTimes) {
    open();
    const size_t m = mark();
    // No transaction runs, so the virtual clock measures the pauses alone.
    rt::clock_use_virtual(true);
    const double t0 = Timer();
    validate();
    // With nothing to write, five pauses of 0.3 s each make 1.5 s of virtual time.
    EXPECT_NEAR(Timer() - t0, 5 * 0.3, 1e-9);
    rt::clock_use_virtual(false);
    EXPECT_TRUE(sent_since(m).empty());
}

TEST_F(Configuration, OnlyTheChangedCurrentScaleIsWritten) {
    open();
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_ESCALA_I, 2.5));
    const size_t m = mark();
    validate();
    // Only the current scale is written: function 10h at register 3, two registers, four bytes.
    // 2.5f is 0x40200000, sent low word first as 00 00 40 20.
    EXPECT_EQ(sent_since(m), std::vector<std::string>{"rtu-over-tcp 01 10 00 03 00 02 04 00 00 40 20"});
    EXPECT_EQ(sim_->control("get 4"), "ok 16416");  // high word of 2.5f
}

TEST_F(Configuration, IdentityChangeMovesEveryLaterTransactionToTheNewAddress) {
    open();
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_IDENTIDAD, 7.0));
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_ESCALA_V, 3.0));
    const size_t m = mark();
    validate();
    // The identity write to register 0xCD still goes to the old unit 1. The voltage scale that
    // follows (3.0f = 0x40400000) already goes to unit 7, so the order of the writes matters.
    EXPECT_EQ(sent_since(m), (std::vector<std::string>{"rtu-over-tcp 01 10 00 CD 00 01 02 00 07",
                                                       "rtu-over-tcp 07 10 00 01 00 02 04 00 00 40 40"}));
    EXPECT_EQ(Identidad, 7);
    // The main panel follows, so the next switch-on reaches the instrument.
    EXPECT_EQ(value(panel_principal, PRINCIPAL_IDENTIDAD), 7);
    ASSERT_TRUE(ut::press(panel_configuracion, CONFIG_SALIR));
    ut::run_until_idle();
    switch_link(0);
    switch_link(1);
    EXPECT_EQ(Identidad, 7);
    // Switching off and on again takes the identity from the main panel, so the base read now goes
    // to unit 7.
    EXPECT_EQ(sim_->log().back(), "rtu-over-tcp 07 04 00 00 00 01");
}

TEST_F(Configuration, BaseChangeIsFollowedAndItsFailureStopsTheValidation) {
    open();
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_DIRBASE, 40.0));
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_ESCALA_I, 2.0));
    // The instrument will refuse a write to register 0, which is where the base goes.
    ASSERT_EQ(sim_->control("fault exception,fc=16,reg=0"), "ok");
    size_t m = mark();
    validate();
    // Only the base write goes out (40 = 0x28 at register 0). Its failure stops the validation
    // before the scale write, and Dirbase stays 0.
    EXPECT_EQ(sent_since(m), std::vector<std::string>{"rtu-over-tcp 01 10 00 00 00 01 02 00 28"});
    EXPECT_EQ(Dirbase, 0);

    // Again without the fault: the scale goes to the moved register map.
    m = mark();
    validate();
    // The base is sent again because the instrument still has 0. The scale then goes to 40 + 3 =
    // 43 = 0x2B.
    EXPECT_EQ(sent_since(m), (std::vector<std::string>{"rtu-over-tcp 01 10 00 00 00 01 02 00 28",
                                                       "rtu-over-tcp 01 10 00 2B 00 02 04 00 00 40 00"}));
    EXPECT_EQ(Dirbase, 40);
    EXPECT_EQ(sim_->control("get 44"), "ok 16384");  // high word of 2.0f at B+3 = 43
    // The base is written once; the scale again, as it still differs from what was read.
    m = mark();
    validate();
    // Third validation: the base now matches and is skipped, but the scale is written again.
    EXPECT_EQ(sent_since(m), std::vector<std::string>{"rtu-over-tcp 01 10 00 2B 00 02 04 00 00 40 00"});
}

// ---- Energy counters panel ----

class Counters : public Configuration {
  protected:
    void SetUp() override {
        Configuration::SetUp();
        open();
        // The counters panel is opened from the configuration panel, which it lives inside.
        ASSERT_TRUE(ut::press(panel_configuracion, CONFIG_CONTADORES));
        ut::run_until_idle();
        ASSERT_GT(panel_contadores, 0);
    }
    // Calls the timer callback directly, so one refresh runs with the timer stopped.
    void tick() { Zorv_KV9TM_CONT_timer(panel_contadores, CONTADORES_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0); }
    void stop_timer() { SetCtrlAttribute(panel_contadores, CONTADORES_TIMER, ATTR_ENABLED, 0); }
    // The counters of the one write that the last action sent, if any.
    std::vector<int32_t> written_since(size_t m) {
        for (const auto& line : sent_since(m)) {
            // Picks the counters write by its header: function 10h at 0x18, eight registers,
            // sixteen bytes. If no such write was sent, an empty vector is returned.
            if (line.find(" 10 00 18 00 08 10 ") != std::string::npos) return counters_written(line);
        }
        return {};
    }
};

TEST_F(Counters, OpensInsideTheConfigurationPanelAndPollsEverySecond) {
    EXPECT_EQ(rt::ui::panel(panel_contadores)->parent, panel_configuracion);
    EXPECT_TRUE(ut::visible(panel_configuracion));
    double interval = 0;
    int enabled = 0;
    GetCtrlAttribute(panel_contadores, CONTADORES_TIMER, ATTR_INTERVAL, &interval);
    GetCtrlAttribute(panel_contadores, CONTADORES_TIMER, ATTR_ENABLED, &enabled);
    EXPECT_EQ(interval, 1.0);
    EXPECT_EQ(enabled, 1);
    char title[256];
    GetPanelAttribute(panel_contadores, ATTR_TITLE, title);
    EXPECT_STREQ(title, Zorv_Texto(123));
    stop_timer();
}

TEST_F(Counters, PresetConvertsEnergiesAndTruncatesTowardZero) {
    stop_timer();
    struct Case {
        const char* reference;
        int field;
        double entered;
        int index;
        int32_t counter;
    };
    // Energies become counts as entered x 1000 / reference, truncated toward zero: 10 x 1000 / 2.5
    // = 4000 and 1 x 1000 / 3 = 333.3, giving 333. Times take the entered value unscaled, so -1.9
    // gives -1 and 2147483647.9 gives 2147483647.
    const Case cases[] = {
        {"2.5", CONTADORES_ENERGIA1, 10.0, 0, 4000},
        {"3", CONTADORES_ENERGIA1, 1.0, 0, 333},
        {"3", CONTADORES_ENERGIA2, -1.0, 1, -333},
        {"1", CONTADORES_TIEMPO1, -1.9, 2, -1},
        {"1", CONTADORES_TIEMPO2, 2147483647.9, 3, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("R = ") + c.reference + ", entered " + std::to_string(c.entered));
        // The reference is set at register 5 before each entry. Entering a field makes the panel
        // read and then write all four counts.
        ASSERT_EQ(sim_->control(std::string("setf 5 ") + c.reference), "ok");
        const size_t m = mark();
        ASSERT_TRUE(ut::enter(panel_contadores, c.field, c.entered));
        ut::run_until_idle();
        auto counters = written_since(m);
        ASSERT_EQ(counters.size(), 4u);
        EXPECT_EQ(counters[c.index], c.counter);
    }
    // The next tick shows the entered energy again.
    ASSERT_EQ(sim_->control("setf 5 2.5"), "ok");
    ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_ENERGIA1, 10.0));
    ut::run_until_idle();
    tick();
    // The count of 4000 converts back as 4000 x 2.5 / 1000 = 10.
    EXPECT_DOUBLE_EQ(value(panel_contadores, CONTADORES_ENERGIA1), 10.0);
}

TEST_F(Counters, UnchangedFieldsAreWrittenBackWithTheCountsRead) {
    stop_timer();
    for (const char* line : {"setf 5 0.1", "seti32 24 12345", "seti32 26 3", "seti32 28 77", "seti32 30 -5"})
        ASSERT_EQ(sim_->control(line), "ok");
    // This tick fills the fields from the counts just set. Entering TIEMPO1 then writes 100 in
    // third place and the other three as read.
    tick();
    const size_t m = mark();
    ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_TIEMPO1, 100.0));
    ut::run_until_idle();
    EXPECT_EQ(written_since(m), (std::vector<int32_t>{12345, 3, 100, -5}));
}

// The field being edited is not refreshed, so what it shows can be far behind
// the instrument; committing without changing it must not roll the count back.
TEST_F(Counters, AFieldLeftAsShownIsWrittenWithTheCountTheInstrumentHasNow) {
    stop_timer();
    for (const char* line : {"setf 5 1", "seti32 24 7", "seti32 26 8", "seti32 28 50", "seti32 30 60"})
        ASSERT_EQ(sim_->control(line), "ok");
    tick();
    // Focus on TIEMPO1 keeps ticks from refreshing it, so after the second tick it still shows 50
    // while the instrument holds 110.
    ASSERT_TRUE(ut::focus(panel_contadores, CONTADORES_TIEMPO1));
    ut::run_until_idle();
    for (const char* line : {"seti32 24 17", "seti32 28 110"})
        ASSERT_EQ(sim_->control(line), "ok");
    tick();
    ASSERT_EQ(value(panel_contadores, CONTADORES_TIEMPO1), 50);
    ASSERT_EQ(sim_->control("seti32 28 111"), "ok");
    size_t m = mark();
    // Pressing the field commits it unchanged. The write carries 111, the count the instrument has
    // now, not the 50 on screen.
    ASSERT_TRUE(ut::press(panel_contadores, CONTADORES_TIEMPO1));  // Enter, value untouched
    ut::run_until_idle();
    EXPECT_EQ(written_since(m), (std::vector<int32_t>{17, 8, 111, 60}));

    // Before the first tick the fields hold no counts at all: entering one
    // leaves the other three as the instrument has them.
    ASSERT_TRUE(ut::press(panel_contadores, CONTADORES_SALIR));
    ut::run_until_idle();
    ASSERT_TRUE(ut::press(panel_configuracion, CONFIG_CONTADORES));
    ut::run_until_idle();
    // The timer stops before any tick, so the reopened panel's fields hold no counts yet.
    stop_timer();
    m = mark();
    ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_TIEMPO2, 5.0));
    ut::run_until_idle();
    // 17, 8 and 111 come from the instrument, and 5 is the value entered.
    EXPECT_EQ(written_since(m), (std::vector<int32_t>{17, 8, 111, 5}));
}

TEST_F(Counters, UnrepresentableValuesWriteNothing) {
    stop_timer();
    for (const char* line : {"setf 5 0", "seti32 24 1234"})
        ASSERT_EQ(sim_->control(line), "ok");
    tick();
    // With a reference of 0, the count of 1234 shows as an energy of 0.0.
    EXPECT_DOUBLE_EQ(value(panel_contadores, CONTADORES_ENERGIA1), 0.0);

    // An energy cannot be turned into a count with a reference of 0...
    size_t m = mark();
    ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_ENERGIA1, 5.0));
    ut::run_until_idle();
    // Only the reference read goes out. A reference of 0 gives no count, so no write follows.
    EXPECT_EQ(sent_since(m), std::vector<std::string>{"rtu-over-tcp 01 04 00 05 00 02"});
    // ...but the times can still be set, the energies keeping their counts.
    tick();
    m = mark();
    ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_TIEMPO2, 9.0));
    ut::run_until_idle();
    auto counters = written_since(m);
    ASSERT_EQ(counters.size(), 4u);
    // ENERGIA1 keeps its count of 1234 even though its field shows 0.
    EXPECT_EQ(counters[0], 1234);
    EXPECT_EQ(counters[3], 9);

    // A count beyond 32 bits is not written wrapped.
    for (double entered : {3e9, -2147483649.0}) {
        m = mark();
        ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_TIEMPO1, entered));
        ut::run_until_idle();
        EXPECT_EQ(sent_since(m).size(), 1u) << entered;
    }
}

TEST_F(Counters, TickLeavesTheFieldBeingEditedAlone) {
    stop_timer();
    // The Exit button has focus at first, so no field counts as being edited.
    EXPECT_EQ(GetActiveCtrl(panel_contadores), CONTADORES_SALIR);
    for (const char* line : {"setf 5 1", "seti32 28 50", "seti32 30 60"})
        ASSERT_EQ(sim_->control(line), "ok");
    ASSERT_TRUE(ut::focus(panel_contadores, CONTADORES_TIEMPO1));
    ut::run_until_idle();
    tick();
    // TIEMPO1 keeps 0 while focused, but TIEMPO2 is refreshed to 60. Once focus moves away, the
    // next tick shows 50.
    EXPECT_EQ(value(panel_contadores, CONTADORES_TIEMPO1), 0);
    EXPECT_EQ(value(panel_contadores, CONTADORES_TIEMPO2), 60);
    ASSERT_TRUE(ut::focus(panel_contadores, CONTADORES_SALIR));
    ut::run_until_idle();
    tick();
    EXPECT_EQ(value(panel_contadores, CONTADORES_TIEMPO1), 50);
}

TEST_F(Counters, SuccessfulTickRestartsTheTimerAndAFailedOneLeavesIt) {
    rt::ui::Control* timer = rt::ui::control(panel_contadores, CONTADORES_TIMER);
    ASSERT_NE(timer, nullptr);
    // The reference read fails on the first tick, which leaves next_due as it was. The second tick
    // is expected to succeed and restart the timer one second from now.
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=5"), "ok");
    const double due = timer->next_due;
    tick();
    EXPECT_EQ(timer->next_due, due);
    tick();
    EXPECT_NEAR(timer->next_due - Timer(), 1.0, 0.05);
    stop_timer();
}

TEST_F(Counters, ExitLeavesTheConfigurationPanelShown) {
    const int panel = panel_contadores;
    ASSERT_TRUE(ut::press(panel, CONTADORES_SALIR));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel(panel), nullptr);
    EXPECT_TRUE(ut::visible(panel_configuracion));
}

// ---- Digital output and alarm panel ----

class DigitalOutput : public App {
  protected:
    void SetUp() override {
        App::SetUp();
        start_sim();
        // Registers 32, 33 and 50 and the float at 9 hold the settings that opening the panel
        // reads.
        for (const char* line : {"set 32 1", "set 33 33011", "set 50 3", "setf 9 250"})  // 33011 = 80F3h
            ASSERT_EQ(sim_->control(line), "ok") << line;
        connect_tcp();
        ASSERT_EQ(KV9TM_Enlace_Abierto(), 1);
    }
    void open() {
        ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_SALIDA_DIGITAL));
        ut::run_until_idle();
        ASSERT_GT(panel_salida_digital, 0);
    }
};

TEST_F(DigitalOutput, OpensWithTheFourSettingsRead) {
    const size_t m = mark();
    open();
    // Opening reads registers 0x21, 0x20 and 0x32, then two registers from 9 for the float
    // threshold.
    EXPECT_EQ(sent_since(m),
              (std::vector<std::string>{"rtu-over-tcp 01 04 00 21 00 01", "rtu-over-tcp 01 04 00 20 00 01",
                                        "rtu-over-tcp 01 04 00 32 00 01", "rtu-over-tcp 01 04 00 09 00 02"}));
    EXPECT_EQ(value(panel_salida_digital, DIGITAL_MODO), 1);
    EXPECT_EQ(value(panel_salida_digital, DIGITAL_VARIABLE), 3);
    EXPECT_EQ(value(panel_salida_digital, DIGITAL_ACTIVACION), 1);
    EXPECT_EQ(value(panel_salida_digital, DIGITAL_SALIDA), 1);
    EXPECT_FLOAT_EQ(value(panel_salida_digital, DIGITAL_REF_ALARMA), 250.0f);
    EXPECT_EQ(ut::text(panel_salida_digital, DIGITAL_VARIABLE), Zorv_Texto(49));
    EXPECT_EQ(ut::text(panel_salida_digital, DIGITAL_ACTIVACION), Zorv_Texto(80));
    EXPECT_EQ(ut::text(panel_salida_digital, DIGITAL_MODO), Zorv_Texto(73));
    EXPECT_EQ(ut::label(panel_salida_digital, DIGITAL_MODO), Zorv_Texto(71));
    EXPECT_FALSE(ut::visible(panel_principal));

    const int panel = panel_salida_digital;
    ASSERT_TRUE(ut::press(panel, DIGITAL_SALIR));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel(panel), nullptr);
    EXPECT_TRUE(ut::visible(panel_principal));
}

TEST_F(DigitalOutput, FailedReadAtOpeningDiscardsThePanel) {
    // A failed read at register 50 discards the new panel and leaves the main panel showing.
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=50"), "ok");
    const auto before = rt::ui::panel_handles();
    ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_SALIDA_DIGITAL));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel_handles(), before);
    EXPECT_TRUE(ut::visible(panel_principal));
}

TEST_F(DigitalOutput, AlarmWordCarriesActivationAndVariableOnly) {
    open();
    struct Case {
        int variable_index, activation_index;
        const char* word;
    };
    // Each case expects the threshold first (250f = 0x437A0000, sent 00 00 43 7A) and then one
    // word at 0x21 holding only the variable and activation selected.
    for (const Case& c : {Case{1, 0, "80 02"}, Case{2, 1, "00 03"}}) {
        ASSERT_TRUE(ut::select(panel_salida_digital, DIGITAL_VARIABLE, c.variable_index));
        ASSERT_TRUE(ut::select(panel_salida_digital, DIGITAL_ACTIVACION, c.activation_index));
        const size_t m = mark();
        ASSERT_TRUE(ut::press(panel_salida_digital, DIGITAL_VALIDAR));
        ut::run_until_idle();
        EXPECT_EQ(sent_since(m),
                  (std::vector<std::string>{"rtu-over-tcp 01 10 00 09 00 02 04 00 00 43 7A",
                                            std::string("rtu-over-tcp 01 10 00 21 00 01 02 ") + c.word}));
    }
    // A refused threshold keeps the configuration from being written.
    ASSERT_EQ(sim_->control("fault exception,fc=16,reg=9"), "ok");
    // The threshold write is refused, so it is the only request logged, and the configuration word
    // is never sent.
    const size_t m = mark();
    ASSERT_TRUE(ut::press(panel_salida_digital, DIGITAL_VALIDAR));
    ut::run_until_idle();
    EXPECT_EQ(sent_since(m).size(), 1u);
}

TEST_F(DigitalOutput, OutputStateIsWrittenInDigitalModeOnly) {
    open();
    // Each mode change is written at once to register 0x20. In modes 0 and 2, toggling the output
    // sends nothing.
    for (int mode : {0, 2}) {
        ASSERT_TRUE(ut::select(panel_salida_digital, DIGITAL_MODO, mode));
        ut::run_until_idle();
        EXPECT_EQ(sim_->log().back(), "rtu-over-tcp 01 10 00 20 00 01 02 00 0" + std::to_string(mode));
        const size_t m = mark();
        ASSERT_TRUE(ut::toggle(panel_salida_digital, DIGITAL_SALIDA, 0));
        ut::run_until_idle();
        ASSERT_TRUE(ut::toggle(panel_salida_digital, DIGITAL_SALIDA, 1));
        ut::run_until_idle();
        EXPECT_TRUE(sent_since(m).empty()) << "mode " << mode;
    }
    ASSERT_TRUE(ut::select(panel_salida_digital, DIGITAL_MODO, 1));
    ut::run_until_idle();
    const size_t m = mark();
    ASSERT_TRUE(ut::toggle(panel_salida_digital, DIGITAL_SALIDA, 0));
    ut::run_until_idle();
    ASSERT_TRUE(ut::toggle(panel_salida_digital, DIGITAL_SALIDA, 1));
    ut::run_until_idle();
    // In mode 1 each toggle writes the output state to register 0x32.
    EXPECT_EQ(sent_since(m), (std::vector<std::string>{"rtu-over-tcp 01 10 00 32 00 01 02 00 00",
                                                       "rtu-over-tcp 01 10 00 32 00 01 02 00 01"}));
}

// ---- About panel, language menu, link settings ----

TEST_F(App, AboutPopupNamesTheProgramAndClosesBackToTheMainPanel) {
    ASSERT_TRUE(ut::choose_menu(panel_principal, MENUBAR_AYUDA_ACERCADE));
    ut::run_until_idle();
    const int about = ut::active_popup();
    ASSERT_GT(about, 0);
    char title[256];
    GetPanelAttribute(about, ATTR_TITLE, title);
    EXPECT_STREQ(title, Zorv_Texto(18));
    EXPECT_EQ(ut::text(about, ACERCADE_PROGRAMA), "KV9TM v 1.0.0");
    EXPECT_FALSE(ut::text(about, ACERCADE_FABRICANTE).empty());
    // While the modal pop-up is open, presses on the main panel are refused; after it closes the
    // same press succeeds.
    EXPECT_FALSE(ut::press(panel_principal, PRINCIPAL_TOMA_DATOS)) << "the pop-up is modal";

    ASSERT_TRUE(ut::close(about));
    ut::run_until_idle();
    EXPECT_EQ(ut::active_popup(), 0);
    EXPECT_EQ(rt::ui::panel(about), nullptr);
    EXPECT_TRUE(ut::press(panel_principal, PRINCIPAL_TOMA_DATOS));
}

TEST_F(App, LanguageMenuSwitchesTheCatalogue) {
    // Choosing Spanish shows a warning, stores "1" and switches the catalogue at once. Switching
    // back to English leaves the table that later tests expect.
    ASSERT_TRUE(ut::choose_menu(panel_principal, MENUBAR_IDIOMA_ESP));
    ut::run_until_idle();
    ASSERT_EQ(ut::popups().size(), 1u);
    EXPECT_EQ(ut::popups()[0].title, "Advertencia!!!");
    unsigned char stored[16] = {};
    unsigned size = 0;
    ASSERT_EQ(WT_RegReadString(WT_KEY_HKLM, kIdiomaClave, "Language", stored, sizeof stored, &size), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(stored), "1");
    EXPECT_STREQ(Zorv_Texto(2), "Toma de datos");
    ASSERT_TRUE(ut::choose_menu(panel_principal, MENUBAR_IDIOMA_ENG));
    ut::run_until_idle();
}

// The panels labelled in German: nothing that the panel definition says in
// English may be left on screen, apart from names that read alike in every
// language. Every panel is compared, text by text, with an unlabelled copy of
// itself, so a control added later without a label of its own shows up here.
class GermanPanels : public App {
  protected:
    void SetUp() override {
        App::SetUp();
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "2");
        // The English table is fetched first and kept in english_ so reads_alike can compare
        // entries. The key is then set to "3" for the German table.
        english_ = Zorv_AsignarIdioma();
        ASSERT_NE(english_, nullptr);
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "3");
        ASSERT_NE(Zorv_AsignarIdioma(), nullptr);
        ASSERT_STREQ(Zorv_Texto(2), "Datenerfassung");
    }
    void TearDown() override {
        // Later tests of this process expect the English table.
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "2");
        Zorv_AsignarIdioma();
        App::TearDown();
    }

    struct Shown {
        std::string where;
        std::string text;
    };

    // Title, control labels, ring items, menu names and menu items, in a
    // fixed order.
    static std::vector<Shown> shown_texts(int panel) {
        // Entries follow the panel's control and menu order, so two loads of the same resource
        // give lists that line up index by index.
        std::vector<Shown> out;
        char text[256] = {};
        GetPanelAttribute(panel, ATTR_TITLE, text);
        out.push_back({"title", text});
        std::vector<std::pair<int, std::string>> controls;
        for (const auto& c : rt::ui::panel(panel)->controls)
            controls.emplace_back(c.id, c.name);
        for (const auto& [id, name] : controls) {
            // The buffer is emptied before each read. A read that fails leaves an empty text,
            // which the comparison skips.
            text[0] = '\0';
            GetCtrlAttribute(panel, id, ATTR_LABEL_TEXT, text);
            out.push_back({name + " label", text});
            int count = 0;
            // Controls without a list make GetNumListItems fail and contribute only their label.
            if (GetNumListItems(panel, id, &count) < 0) continue;
            for (int i = 0; i < count; ++i) {
                text[0] = '\0';
                GetLabelFromIndex(panel, id, i, text);
                out.push_back({name + " item " + std::to_string(i), text});
            }
        }
        const int bar = GetPanelMenuBar(panel);
        // A panel without a menu bar stops after its controls.
        if (bar <= 0) return out;
        std::vector<std::pair<int, std::string>> menus, items;
        for (const auto& m : rt::ui::menubar(bar)->menus) {
            menus.emplace_back(m.id, m.name);
            for (const auto& item : m.items)
                if (!item.separator) items.emplace_back(item.id, item.name);
        }
        for (const auto& [id, name] : menus) {
            GetMenuBarAttribute(bar, id, ATTR_MENU_NAME, text);
            out.push_back({name, text});
        }
        for (const auto& [id, name] : items) {
            GetMenuBarAttribute(bar, id, ATTR_ITEM_NAME, text);
            out.push_back({name, text});
        }
        return out;
    }

    // Texts that may stand as the panel definition has them: names and
    // numbers that no language translates, and words that German writes as
    // English does ("Port", "OK", ...).
    bool reads_alike(const std::string& text) const {
        static const std::set<std::string> names = {NOMBRE_PROGRAMA, "TCP/IP",  "kWh+",      "Español",
                                                    "English",       "Deutsch", "Português", "Italiano"};
        // The pattern accepts digits with or without "COM " in front, such as "COM 3" or "19200".
        if (names.count(text) || std::regex_match(text, std::regex(R"((COM )?\d+)"))) return true;
        // A text also passes when, at the same index, the German and English tables both hold
        // exactly that text.
        for (int n = 0; n < etiqueta_elementos; ++n)
            if (etiqueta[n] && english_[n] && text == etiqueta[n] && text == english_[n]) return true;
        return false;
    }

    char** english_ = nullptr;
};

TEST_F(GermanPanels, NoPanelKeepsAnEnglishTextOfItsDefinition) {
    struct Case {
        const char* what;
        int resource;
        void (*label)(int, char**);
        bool inside_configuration;
    };
    const Case cases[] = {
        {"main", PRINCIPAL, KV9TM_Poner_Etiquetas_PRINCIPAL, false},
        {"data acquisition", TOMADATOS, KV9TM_Poner_Etiquetas_TOMADATOS, false},
        {"configuration", CONFIG, KV9TM_Poner_Etiquetas_CONFIGURACION, false},
        {"counters", CONTADORES, KV9TM_Poner_Etiquetas_CONFIG_CONT, true},
        {"digital output", DIGITAL, KV9TM_Poner_Etiquetas_DIGITAL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters panel loads only as a child of the configuration panel, so a parent is
        // loaded for that case and discarded at the end.
        const int parent = c.inside_configuration ? LoadPanel(0, "KV9TM.uir", CONFIG) : 0;
        const int as_defined = LoadPanel(parent, "KV9TM.uir", c.resource);
        const int german = LoadPanel(parent, "KV9TM.uir", c.resource);
        ASSERT_GT(as_defined, 0);
        ASSERT_GT(german, 0);
        // Only the second copy is labelled. Any non-empty text it shares with the unlabelled copy
        // must be one that reads alike.
        c.label(german, etiqueta);
        const std::vector<Shown> before = shown_texts(as_defined), after = shown_texts(german);
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i].text.empty() || after[i].text != before[i].text) continue;
            EXPECT_TRUE(reads_alike(after[i].text)) << after[i].where << " still reads \"" << after[i].text << "\"";
        }
        DiscardPanel(german);
        DiscardPanel(as_defined);
        if (parent > 0) DiscardPanel(parent);
    }
}

TEST_F(GermanPanels, ComposedLabelsAndRelabelledItemsKeepTheirMeaning) {
    const int main_panel = LoadPanel(0, "KV9TM.uir", PRINCIPAL);
    // Mode 2 is selected before labelling, because relabelling the ring items must keep the
    // selected value.
    SetCtrlVal(main_panel, PRINCIPAL_MODO, 2);
    KV9TM_Poner_Etiquetas_PRINCIPAL(main_panel, etiqueta);
    // The framing items keep their modes, and the selection stays put.
    EXPECT_EQ(ut::text(main_panel, PRINCIPAL_MODO), "8 Datenbits, gerade Parität, 1 Stoppbit");
    // After relabelling, each mode value still maps to the same item index.
    for (int mode = 0; mode < 4; ++mode) {
        ASSERT_GE(SetCtrlVal(main_panel, PRINCIPAL_MODO, mode), 0);
        int index = -1;
        GetCtrlIndex(main_panel, PRINCIPAL_MODO, &index);
        EXPECT_EQ(index, mode);
    }
    char item[256] = {};
    GetMenuBarAttribute(GetPanelMenuBar(main_panel), MENUBAR_AYUDA_ACERCADE, ATTR_ITEM_NAME, item);
    EXPECT_STREQ(item, "Über KV9TM");
    EXPECT_EQ(ut::label(main_panel, PRINCIPAL_SALIR), "Beenden");
    char caption[256] = {};
    GetCtrlAttribute(main_panel, PRINCIPAL_COMUNICACIONES, ATTR_OFF_TEXT, caption);
    EXPECT_STREQ(caption, "Aus");
    GetCtrlAttribute(main_panel, PRINCIPAL_COMUNICACIONES, ATTR_ON_TEXT, caption);
    EXPECT_STREQ(caption, "Ein");

    const int readings = LoadPanel(0, "KV9TM.uir", TOMADATOS);
    KV9TM_Poner_Etiquetas_TOMADATOS(readings, etiqueta);
    EXPECT_EQ(ut::label(readings, TOMADATOS_TENSION), "Spannung");
    EXPECT_EQ(ut::label(readings, TOMADATOS_ENERGIA2), "Energie 2");
    EXPECT_EQ(ut::label(readings, TOMADATOS_TIEMPO1), "Zeit 1");
}

TEST_F(App, LinkSettingsOfTheLastRunAreRestoredWhenValid) {
    // Saving the panel's defaults first gives every stored field a valid value before the cases
    // change one at a time.
    KV9TM_Guardar_Ajustes_Enlace(panel_principal);  // the panel's defaults
    struct Case {
        const char* name;
        const char* stored;
        int control;
        double expected;
    };
    // Valid stored values are restored as they are. Invalid ones give the panel's default: Port 42
    // gives 1, Baud 12345 gives 9600, Mode "3x" gives 0, Identity 300 gives 1, TCPPort 0 gives
    // 502.
    const Case cases[] = {
        {"Port", "99", PRINCIPAL_PUERTO, 99},
        {"Port", "42", PRINCIPAL_PUERTO, 1},
        {"Baud", "19200", PRINCIPAL_VELOCIDAD, 19200},
        {"Baud", "12345", PRINCIPAL_VELOCIDAD, 9600},
        {"Mode", "3", PRINCIPAL_MODO, 3},
        {"Mode", "3x", PRINCIPAL_MODO, 0},
        {"Identity", "17", PRINCIPAL_IDENTIDAD, 17},
        {"Identity", "300", PRINCIPAL_IDENTIDAD, 1},
        {"TCPPort", "1502", PRINCIPAL_TCP_PUERTO, 1502},
        {"TCPPort", "0", PRINCIPAL_TCP_PUERTO, 502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.stored);
        const int panel = LoadPanel(0, "KV9TM.uir", PRINCIPAL);
        WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, c.name, c.stored);
        KV9TM_Cargar_Ajustes_Enlace(panel);
        EXPECT_EQ(value(panel, c.control), c.expected);
        // Saving a freshly loaded panel puts the defaults back, so the next case differs in its
        // one field only.
        KV9TM_Guardar_Ajustes_Enlace(LoadPanel(0, "KV9TM.uir", PRINCIPAL));  // back to the defaults
    }
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "IP", "10.0.0.1");
    KV9TM_Cargar_Ajustes_Enlace(panel_principal);
    EXPECT_EQ(ut::text(panel_principal, PRINCIPAL_IP), "10.0.0.1");
    // A 16-character address is refused, and the field keeps 10.0.0.1.
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "IP", "1234567890123456");
    KV9TM_Cargar_Ajustes_Enlace(panel_principal);
    EXPECT_EQ(ut::text(panel_principal, PRINCIPAL_IP), "10.0.0.1");
}

// ---- Start-up and shutdown, through the program's own main ----

class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = temp_dir();
        // Each run of main gets its own settings file, removed with the temporary directory in
        // TearDown.
        setenv("KV9TM_SETTINGS", (dir_ + "/settings.reg").c_str(), 1);
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "2");
        rt::clock_use_virtual(false);
        ut::reset();
        reset_link_globals();
        icono_comunicaciones_barra_tareas = 0;
        icono_modem_barra_tareas = 0;
    }
    void TearDown() override {
        // Clears the program directory that one test points at an empty directory, then removes
        // the temporary directory.
        i18n::set_program_dir_override(nullptr);
        ut::reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int run_main() {
        static char name[] = "kv9tm";
        static char* argv[] = {name, nullptr};
        return KV9TM_Principal(1, argv);
    }
    std::string dir_;
};

TEST_F(Startup, ShowsTheLabelledMainPanelSwitchedOffAndEndsOnClose) {
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "Port", "99");
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "TCPPort", "1502");
    bool checked = false;
    ut::when_idle([&] {
        checked = true;
        EXPECT_TRUE(ut::visible(panel_principal));
        EXPECT_EQ(value(panel_principal, PRINCIPAL_COMUNICACIONES), 0);
        EXPECT_EQ(ut::label(panel_principal, PRINCIPAL_PUERTO), Zorv_Texto(17));
        EXPECT_EQ(ut::label(panel_principal, PRINCIPAL_MODO), Zorv_Texto(406));
        EXPECT_EQ(ut::label(panel_principal, PRINCIPAL_TCP_PUERTO), Zorv_Texto(393));
        char menu[256];
        GetMenuBarAttribute(GetPanelMenuBar(panel_principal), MENUBAR_IDIOMA, ATTR_MENU_NAME, menu);
        EXPECT_STREQ(menu, Zorv_Texto(341));
        EXPECT_EQ(value(panel_principal, PRINCIPAL_PUERTO), 99);
        EXPECT_EQ(value(panel_principal, PRINCIPAL_TCP_PUERTO), 1502);
        rt::TrayIconState icon{};
        EXPECT_TRUE(rt::tray_state(icono_comunicaciones_barra_tareas, &icon));
        EXPECT_TRUE(icon.installed);
        EXPECT_EQ(icon.iconFile, "trffc_a.ico");
        ut::enter(panel_principal, PRINCIPAL_IDENTIDAD, 9.0);
        ut::close(panel_principal);
    });
    EXPECT_EQ(run_main(), 0);
    EXPECT_TRUE(checked);
    // Once main has returned, the tray icon must be gone and the panel discarded, which only a
    // proper end does.
    rt::TrayIconState icon{};
    EXPECT_FALSE(rt::tray_state(icono_comunicaciones_barra_tareas, &icon) && icon.installed);
    EXPECT_EQ(rt::ui::panel(panel_principal), nullptr);
    // What the panel showed at the end is what the next run starts with.
    unsigned char stored[16] = {};
    unsigned size = 0;
    ASSERT_EQ(WT_RegReadString(WT_KEY_HKCU, kKV9TMClaveEnlace, "Identity", stored, sizeof stored, &size), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(stored), "9");
}

TEST_F(Startup, SwitchStartsOffEvenWhenThePanelDefinitionHasItOn) {
    // A KV9TM.uir in the working directory comes before the program's own.
    char program_dir[4096];
    ASSERT_EQ(GetProjectDir(program_dir), 0);
    std::ifstream in(std::string(program_dir) + "/KV9TM.uir");
    std::string uir((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string off = "    value 0\n    callback KV9TM_Seleccionar_Puerto";
    ASSERT_NE(uir.find(off), std::string::npos);
    uir.replace(uir.find(off), off.size(), "    value 1\n    callback KV9TM_Seleccionar_Puerto");
    // The patched copy goes into dir_, which becomes the working directory just below.
    std::ofstream(dir_ + "/KV9TM.uir") << uir;
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    double on = -1;
    ut::when_idle([&] {
        on = value(panel_principal, PRINCIPAL_COMUNICACIONES);
        ut::close(panel_principal);
    });
    EXPECT_EQ(run_main(), 0);
    fs::current_path(before);
    EXPECT_EQ(on, 0);
}

TEST_F(Startup, ExitButtonEndsTheProgramLikeTheCloseBox) {
    // A loop that ends for want of events also returns 0 from main, so what
    // shows that Exit ended it is what only a proper end does: the tray icons
    // removed and the link settings kept.
    bool pressed = false;
    ut::when_idle([&] {
        ut::enter(panel_principal, PRINCIPAL_IDENTIDAD, 7.0);
        pressed = ut::press(panel_principal, PRINCIPAL_SALIR);
    });
    EXPECT_EQ(run_main(), 0);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(ut::idle_steps_left(), 0u);
    rt::TrayIconState icon{};
    EXPECT_FALSE(rt::tray_state(icono_comunicaciones_barra_tareas, &icon) && icon.installed);
    EXPECT_EQ(rt::ui::panel(panel_principal), nullptr);
    unsigned char stored[16] = {};
    unsigned size = 0;
    ASSERT_EQ(WT_RegReadString(WT_KEY_HKCU, kKV9TMClaveEnlace, "Identity", stored, sizeof stored, &size), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(stored), "7");
}

TEST_F(Startup, WithoutACatalogueNothingIsShownAndMainReturnsMinusOne) {
    // The program directory is pointed at the empty temporary directory, where no catalogue
    // exists.
    i18n::set_program_dir_override(dir_.c_str());  // no language.ini there
    EXPECT_EQ(run_main(), -1);
    ASSERT_EQ(ut::popups().size(), 1u);
    EXPECT_EQ(ut::popups()[0].title, "Error");
    ASSERT_GT(panel_principal, 0);
    EXPECT_FALSE(ut::visible(panel_principal));
    EXPECT_EQ(icono_comunicaciones_barra_tareas, 0);
}

// ---- Counter conversion ----

TEST(CounterConversion, TruncatesTowardZeroAndRefusesWhatDoesNotFit) {
    struct Case {
        double energy, reference;
        bool ok;
        int counter;
    };
    // The counter starts at 12345 so a refused conversion can be seen to leave it alone.
    // 2147483.6479 x 1000 = 2147483647.9, which truncates to INT32_MAX. 2147483.648 gives
    // 2147483648, which does not fit. -2147483.6481 truncates to INT32_MIN, and -2147483.649 falls
    // below it. A reference of 0 or NaN, and an energy that is NaN or infinite, are all refused.
    const Case cases[] = {
        {10, 2.5, true, 4000},
        {1, 3, true, 333},
        {-1, 3, true, -333},
        {0.5, 0.5, true, 1000},
        {5, 0, false, 0},
        {5, NAN, false, 0},
        {NAN, 1, false, 0},
        {INFINITY, 1, false, 0},
        {2147483.6479, 1, true, 2147483647},
        {2147483.648, 1, false, 0},
        {-2147483.6481, 1, true, -2147483647 - 1},
        {-2147483.6490, 1, false, 0},
    };
    for (const Case& c : cases) {
        int counter = 12345;
        EXPECT_EQ(KV9TM_Contador_Desde_Energia(c.energy, c.reference, &counter), c.ok)
            << c.energy << " / " << c.reference;
        EXPECT_EQ(counter, c.ok ? c.counter : 12345) << c.energy << " / " << c.reference;
    }
    int counter = 0;
    // Times convert without scaling: -1.9 truncates to -1, and 4294967296 lies beyond 32 bits and
    // is refused.
    EXPECT_TRUE(KV9TM_Contador_Desde_Valor(-1.9, &counter));
    EXPECT_EQ(counter, -1);
    EXPECT_FALSE(KV9TM_Contador_Desde_Valor(4294967296.0, &counter));
}
