// The main panel: the connection control, the About pop-up and the link
// settings kept between runs.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ajustes_enlace.h"
#include "app_fixture.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/registry.h"
#include "rt/rs232.h"
#include "support/pty.h"
#include "ui/ui_model.h"
#include "zorv/kv9tm.h"

namespace {

// A loopback port nobody listens on.
int unused_port() {
    // Binding to port 0 makes the kernel pick a free loopback port, and getsockname reads which
    // one. Closing the socket leaves that port with no listener, so a connection to it is refused.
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

}  // namespace

// ---- Connection control ----

TEST_F(App, TcpLinkOpensReadsTheBaseAndClosesAgain) {
    // The simulator's base register holds 100, which connecting reads into Dirbase.
    start_sim({"--base", "100"});
    connect_tcp();
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 1);
    EXPECT_TRUE(ut::popups().empty());
    // Puerto 99 is the RTU-over-TCP choice: the frames go to the simulator's rtu_port.
    EXPECT_EQ(Puerto, 99);
    EXPECT_STREQ(IP, "127.0.0.1");
    EXPECT_EQ(TCP_Puerto, sim_->rtu_port());
    EXPECT_EQ(Identidad, 1);
    EXPECT_EQ(Dirbase, 100);
    // Opening sends exactly one frame: a function 04 read of one register at address 0, the base.
    EXPECT_EQ(sim_->log(), std::vector<std::string>{"rtu-over-tcp 01 04 00 00 00 01"});
    // Serial settings dimmed, TCP settings enabled.
    for (int c : {PRINCIPAL_PUERTO, PRINCIPAL_VELOCIDAD, PRINCIPAL_MODO})
        EXPECT_EQ(dimmed(panel_principal, c), 1);
    for (int c : {PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);

    // Switching off undims all five settings.
    switch_link(0);
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 0);
    for (int c : {PRINCIPAL_PUERTO, PRINCIPAL_VELOCIDAD, PRINCIPAL_MODO, PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);
    // The next transaction has no link.
    float v[3];
    // A read after closing returns -1 instead of reaching the simulator.
    EXPECT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(Puerto, Identidad, v, Dirbase, Telefono, TCP_Puerto, IP), -1);
}

TEST_F(App, TcpConnectionFailureTurnsTheSwitchBackAndSaysSo) {
    // connect_tcp is given a port that nobody listens on.
    connect_tcp(unused_port());
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 0);
    // The switch is turned back to 0, and the five settings stay enabled.
    EXPECT_EQ(value(panel_principal, PRINCIPAL_COMUNICACIONES), 0);
    ASSERT_EQ(ut::popups().size(), 1u);
    EXPECT_EQ(ut::popups()[0].title, "TCP Client");
    EXPECT_EQ(ut::popups()[0].message, "Connection to server failed !");
    for (int c : {PRINCIPAL_PUERTO, PRINCIPAL_VELOCIDAD, PRINCIPAL_MODO, PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);
}

TEST_F(App, BaseReadFailureKeepsTheLinkOpenAndTheOldBase) {
    start_sim({"--base", "100"});
    // The read of register 0 is refused. Dirbase is set to 7 first, so the test can tell that the
    // old value was kept.
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=0"), "ok");
    Dirbase = 7;
    connect_tcp();
    // A refused base read neither closes the link nor raises a pop-up.
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 1);
    EXPECT_EQ(Dirbase, 7);
    EXPECT_TRUE(ut::popups().empty());
}

TEST_F(App, SerialLinkTakesItsFramingClearsTheTcpSettingsAndCloses) {
    const std::string pty = dir_.file("ttyKV");
    start_sim({"--pty", pty, "--baud", "19200", "--mode", "3", "--base", "20"});
    // COM 3 is mapped to the simulator's pseudo-terminal, which was started with the same speed,
    // mode and base that the panel selects below.
    rt::com_set_device(3, pty.c_str());
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, 2));     // COM 3
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_VELOCIDAD, 6));  // 19200
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_MODO, 3));       // 8N2
    ASSERT_TRUE(ut::enter(panel_principal, PRINCIPAL_IDENTIDAD, 1.0));
    switch_link(1);
    ASSERT_EQ(KV9TM_Enlace_Abierto(), 1) << (ut::popups().empty() ? "" : ut::popups()[0].message);
    // Mode index 3 shows up as 8 data bits, parity 0 and 2 stop bits, and the TCP settings are
    // cleared to "" and 0.
    EXPECT_EQ(Puerto, 3);
    EXPECT_EQ(Velocidad, 19200);
    EXPECT_EQ(Bits, 8);
    EXPECT_EQ(Paridad, 0);
    EXPECT_EQ(Stops, 2);
    EXPECT_STREQ(IP, "");
    EXPECT_EQ(TCP_Puerto, 0);
    EXPECT_EQ(Dirbase, 20);
    // The same single base read as over TCP, here on the pseudo-terminal.
    EXPECT_EQ(sim_->log(), std::vector<std::string>{"pty 01 04 00 00 00 01"});
    for (int c : {PRINCIPAL_PUERTO, PRINCIPAL_VELOCIDAD, PRINCIPAL_MODO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);
    for (int c : {PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 1);

    // Switching off closes the port that was opened, even after the selector moved.
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, 5));
    switch_link(0);
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 0);
    for (int c : {PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);
    int second = -1;
    rt::com_set_device(3, pty.c_str());
    // Reopening COM 3 on the same device succeeds only if switching off released it. It is closed
    // again at once and the mapping is removed.
    EXPECT_GE(second = OpenComConfig(3, "", 19200, 0, 8, 2, 512, 512), 0) << "COM 3 still held";
    if (second >= 0) CloseCom(3);
    rt::com_set_device(3, nullptr);
}

// The message names the device and the reason after the RS-232 library's
// text, in the operator's language.
TEST_F(App, SerialOpeningFailureNamesTheDeviceAndWhy) {
    const std::string plain = dir_.file("plain-file");
    std::FILE* f = std::fopen(plain.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A pseudo-terminal held open as COM 9, so the application's attempt to open the same path
    // finds it busy.
    kv9tm_test::Pty held;
    ASSERT_FALSE(held.path.empty());
    held.close_slave();
    ASSERT_EQ(OpenComConfig(9, held.path.c_str(), 9600, 0, 8, 1, 512, 512), 0);  // someone else has it

    struct Case {
        std::string device;
        int text;
    };
    // Each device gives one reason: a missing path, a plain file, and the held terminal.
    std::vector<Case> cases = {
        {dir_.file("no-such-tty"), kTextoDispositivoNoEncontrado},
        {plain, kTextoNoEsSerie},
        {held.path, kTextoDispositivoOcupado},
    };
    if (::geteuid() != 0) {  // root opens whatever it likes
        const std::string locked = dir_.file("locked");
        std::FILE* l = std::fopen(locked.c_str(), "w");
        ASSERT_NE(l, nullptr);
        std::fclose(l);
        ::chmod(locked.c_str(), 0);
        cases.push_back({locked, kTextoSinPermiso});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        ut::clear_popups();
        // COM 5 is pointed at each device in turn; index 4 of the port list is COM 5.
        rt::com_set_device(5, c.device.c_str());
        ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, 4));  // COM 5
        switch_link(1);
        EXPECT_EQ(KV9TM_Enlace_Abierto(), 0);
        EXPECT_EQ(value(panel_principal, PRINCIPAL_COMUNICACIONES), 0);
        ASSERT_EQ(ut::popups().size(), 1u);
        EXPECT_EQ(ut::popups()[0].title, "Apertura del Puerto");
        // The RS-232 library's text comes first, then a line naming the device and the catalogue
        // reason for it.
        EXPECT_EQ(ut::popups()[0].message,
                  std::string(GetRS232ErrorString(ReturnRS232Err())) + "\n" + c.device + ": " + Zorv_Texto(c.text));
        for (int control : {PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
            EXPECT_EQ(dimmed(panel_principal, control), 0);
    }
    // The permission reason mentions the dialout group.
    EXPECT_NE(std::string(Zorv_Texto(kTextoSinPermiso)).find("dialout"), std::string::npos);
    rt::com_set_device(5, nullptr);
    CloseCom(9);
}

TEST_F(App, AboutPopupNamesTheProgramAndClosesBackToTheMainPanel) {
    ASSERT_TRUE(ut::choose_menu(panel_principal, MENUBAR_AYUDA_ACERCADE));
    ut::run_until_idle();
    // The About panel is the active pop-up while it is open.
    const int about = ut::active_popup();
    ASSERT_GT(about, 0);
    char title[256];
    GetPanelAttribute(about, ATTR_TITLE, title);
    EXPECT_STREQ(title, Zorv_Texto(18));
    EXPECT_EQ(ut::text(about, ACERCADE_PROGRAMA), "KV9TM v 1.0.0");
    EXPECT_FALSE(ut::text(about, ACERCADE_FABRICANTE).empty());
    // The pop-up is modal, so the main panel refuses the press while it is up.
    EXPECT_FALSE(ut::press(panel_principal, PRINCIPAL_TOMA_DATOS)) << "the pop-up is modal";

    // Closing discards the pop-up and lets the main panel take presses again.
    ASSERT_TRUE(ut::close(about));
    ut::run_until_idle();
    EXPECT_EQ(ut::active_popup(), 0);
    EXPECT_EQ(rt::ui::panel(about), nullptr);
    EXPECT_TRUE(ut::press(panel_principal, PRINCIPAL_TOMA_DATOS));
}

TEST_F(App, LinkSettingsOfTheLastRunAreRestoredWhenValid) {
    // The store starts from the defaults of a freshly loaded panel.
    KV9TM_Guardar_Ajustes_Enlace(panel_principal);  // the panel's defaults
    struct Case {
        const char* name;
        const char* stored;
        int control;
        double expected;
    };
    // Each setting is tried with a valid and an invalid stored value. A valid value appears in the
    // control. An invalid one (port 42, baud 12345, mode "3x", identity 300 or TCP port 0) leaves
    // the fresh panel's default of 1, 9600, 0, 1 or 502.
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
        // A fresh panel is loaded per case, so the expected fallback is that panel's own default
        // rather than the previous case's value.
        const int panel = LoadPanel(0, "KV9TM.uir", PRINCIPAL);
        WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, c.name, c.stored);
        KV9TM_Cargar_Ajustes_Enlace(panel);
        EXPECT_EQ(value(panel, c.control), c.expected);
        // Resets the store to the defaults before the next case.
        KV9TM_Guardar_Ajustes_Enlace(LoadPanel(0, "KV9TM.uir", PRINCIPAL));  // back to the defaults
    }
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "IP", "10.0.0.1");
    KV9TM_Cargar_Ajustes_Enlace(panel_principal);
    EXPECT_EQ(ut::text(panel_principal, PRINCIPAL_IP), "10.0.0.1");
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "IP", "1234567890123456");
    KV9TM_Cargar_Ajustes_Enlace(panel_principal);
    EXPECT_EQ(ut::text(panel_principal, PRINCIPAL_IP), "10.0.0.1");
}

// "Modbus TCP" in the port list (port number 100) speaks Modbus TCP on any
// TCP port, not only 502: here the simulator's ephemeral one.
TEST_F(App, ModbusTcpOnAnyTcpPortFromThePortList) {
    start_sim({"--base", "100"});
    // The port list entry after kIndiceTCP is the Modbus TCP one, port 100.
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, kIndiceTCP + 1));
    EXPECT_EQ(ut::text(panel_principal, PRINCIPAL_PUERTO), "Modbus TCP");
    ASSERT_TRUE(ut::enter(panel_principal, PRINCIPAL_IP, "127.0.0.1"));
    // The simulator's tcp_port rather than its rtu_port, and not 502.
    ASSERT_TRUE(ut::enter(panel_principal, PRINCIPAL_TCP_PUERTO, sim_->tcp_port()));
    ASSERT_NE(sim_->tcp_port(), 502);
    switch_link(1);
    ASSERT_EQ(KV9TM_Enlace_Abierto(), 1);
    EXPECT_EQ(Puerto, 100);
    EXPECT_EQ(TCP_Puerto, sim_->tcp_port());
    EXPECT_EQ(Dirbase, 100);
    // The log marks the frame as plain Modbus TCP rather than RTU over TCP; it is still a single
    // read of the base.
    EXPECT_EQ(sim_->log(), std::vector<std::string>{"tcp 01 04 00 00 00 01"});
    // Besides the serial settings, PRINCIPAL_DISPOSITIVO is dimmed too.
    for (int c : {PRINCIPAL_PUERTO, PRINCIPAL_VELOCIDAD, PRINCIPAL_MODO, PRINCIPAL_DISPOSITIVO})
        EXPECT_EQ(dimmed(panel_principal, c), 1);
    for (int c : {PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_principal, c), 0);
    float v[3];
    EXPECT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(Puerto, Identidad, v, Dirbase, Telefono, TCP_Puerto, IP), 1);
    switch_link(0);
    EXPECT_EQ(KV9TM_Enlace_Abierto(), 0);
}
