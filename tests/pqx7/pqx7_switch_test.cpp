// The PQX7 main panel's communications switch against pqx7-sim over a pty,
// RTU frames over TCP and Modbus TCP on any port: the link it opens reaches
// the instrument, the settings of the other kind of link are dimmed, switching
// off closes it and enables them all; failures turn the switch back off with
// their messages and leave the dimmed state alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PQX7.h"
#include "comm/zorv_modbus.h"
#include "i18n/catalogo.h"
#include "i18n/text_table.h"
#include "rt/rs232.h"
#include "support/framing.h"
#include "support/ui_test.h"
#include "tests/pqx7/pqx7_sim_process.h"
#include "ui/ui.h"
#include "zorv/pqx7.h"
#include "zorv/pqx7_paneles.h"

namespace {

namespace ut = rt::ui_test;
namespace fs = std::filesystem;
using kv9tm_test::Framing;

// The panel resource is taken from the source tree, not from the build directory.
const std::string kUir = (fs::path(KV9TM_SOURCE_DIR) / "resources" / "PQX7.uir").string();
constexpr int kCom = 8;

// Only commit events reach the switch handler, so value changes made elsewhere with SetCtrlVal do
// not trigger it on their own.
int switch_cb(int panel, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) PQX7_Comunicaciones_On_Off(panel);
    return 0;
}
// These no-ops exist so that every callback name the panel file refers to resolves when the panel
// is loaded.
int nothing_ctrl(int, int, int, void*, int, int) {
    return 0;
}
int nothing_panel(int, int, void*, int, int) {
    return 0;
}
void nothing_menu(int, int, void*, int) {}

// Returns -1 when the attribute could not be read, which no check below expects.
int dimmed(int panel, int control) {
    int d = -1;
    GetCtrlAttribute(panel, control, ATTR_DIMMED, &d);
    return d;
}

class Pqx7Switch : public kv9tm_test::FramingTest {
  protected:
    void SetUp() override {
        ut::reset();
        // Callbacks are registered before LoadPanel, which binds them by name.
        rt::ui_register_ctrl_callback("PQX7_Seleccionar_Puerto", switch_cb);
        for (const char* name : {"PQX7_Abrir_Panel", "PQX7_Terminar_Programa", "PQX7_Principal_Timer"})
            rt::ui_register_ctrl_callback(name, nothing_ctrl);
        rt::ui_register_panel_callback("PQX7_panelCB", nothing_panel);
        for (const char* name : {"PQX7_Cambia_Idioma_ESP", "PQX7_Cambia_Idioma_ENG", "PQX7_Cambia_Idioma_ALE",
                                 "PQX7_Cambia_Idioma_POR", "PQX7_Cambia_Idioma_ITA", "PQX7_Pantalla_HELP"})
            rt::ui_register_menu_callback(name, nothing_menu);
        i18n::Ruta ruta{};
        std::snprintf(ruta.data(), ruta.size(), "%s/resources/language.ini", KV9TM_SOURCE_DIR);
        char** tabla = nullptr;
        int elementos = 0;
        // Section 2 of language.ini is put in use before the panel loads, so its texts are
        // available to the panel and to the popups.
        ASSERT_EQ(i18n::cargar_seccion(2, ruta, tabla, elementos), i18n::Carga::ok);
        i18n::poner_en_uso(tabla, elementos);
        panel_ = LoadPanel(0, kUir.c_str(), PRINCIPAL);
        ASSERT_GT(panel_, 0) << rt::ui_last_error();
        Zorv_Modbus_FijarPausa(0);
    }
    void TearDown() override {
        // A link left open by a test is closed through the same handler, so the port is released
        // before the device mapping is removed.
        if (PQX7_Enlace()->abierto) {
            SetCtrlVal(panel_, PRINCIPAL_COMUNICACIONES, 0);
            PQX7_Comunicaciones_On_Off(panel_);
        }
        rt::com_set_device(kCom, nullptr);
        Zorv_Modbus_FijarPausa(0.15);
        ut::reset();
        i18n::poner_en_uso(nullptr, 0);
        FramingTest::TearDown();
        sim_.reset();
    }

    void start_sim(std::vector<std::string> extra = {}) {
        // --id 7 matches the identity set_link writes into the panel.
        std::vector<std::string> args{"--frozen", "--control", "127.0.0.1:0", "--id", "7"};
        const auto link = framing_options();
        args.insert(args.end(), link.begin(), link.end());
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<pqx7_test::Pqx7Sim>(args, dir_.file("log"));
        ASSERT_TRUE(sim_->ready()) << sim_->ready_line();
    }

    // The main panel set to reach the simulator on this test's link.
    void set_link() {
        SetCtrlVal(panel_, PRINCIPAL_IDENTIDAD, 7);
        switch (GetParam()) {
            case Framing::Serial:
                // COM 8 is mapped to the simulator's pty before the panel's port selector names
                // it.
                rt::com_set_device(kCom, sim_->endpoint("pty").c_str());
                SetCtrlVal(panel_, PRINCIPAL_PUERTO, kCom);
                SetCtrlVal(panel_, PRINCIPAL_MODO, 3);
                break;
            case Framing::RtuOverTcp:
                // Port 99 selects RTU frames over TCP; 100 selects Modbus TCP on the port given in
                // the TCP port field.
                SetCtrlVal(panel_, PRINCIPAL_PUERTO, 99);
                SetCtrlVal(panel_, PRINCIPAL_TCP_PUERTO, sim_->port("rtu-over-tcp"));
                break;
            case Framing::ModbusTcp:
                // Modbus TCP on whatever port the server listens on.
                SetCtrlVal(panel_, PRINCIPAL_PUERTO, 100);
                SetCtrlVal(panel_, PRINCIPAL_TCP_PUERTO, sim_->port("tcp"));
                break;
        }
    }
    bool tcp() const { return GetParam() != Framing::Serial; }

    std::unique_ptr<pqx7_test::Pqx7Sim> sim_;
    int panel_ = 0;
};

TEST_P(Pqx7Switch, OpensTheLinkThatReachesTheInstrumentAndClosesIt) {
    start_sim();
    set_link();
    // toggle changes the switch value; run_until_idle lets the commit callback run before the link
    // state is inspected.
    ASSERT_TRUE(ut::toggle(panel_, PRINCIPAL_COMUNICACIONES, 1));
    ut::run_until_idle();
    const ZorvPQX7Enlace* e = PQX7_Enlace();
    ASSERT_EQ(e->resultado, 1);
    ASSERT_EQ(e->abierto, 1);
    EXPECT_EQ(e->identidad, 7);
    EXPECT_TRUE(ut::popups().empty());
    if (tcp()) {
        EXPECT_STREQ(e->ip, "127.0.0.1");
        // The link records the selector's value, 99 or 100, as its port.
        EXPECT_EQ(e->puerto, GetParam() == Framing::ModbusTcp ? 100 : 99);
        EXPECT_EQ(dimmed(panel_, PRINCIPAL_PUERTO), 1);
        EXPECT_EQ(dimmed(panel_, PRINCIPAL_VELOCIDAD), 1);
        EXPECT_EQ(dimmed(panel_, PRINCIPAL_MODO), 1);
        EXPECT_EQ(dimmed(panel_, PRINCIPAL_IP), 0);
        EXPECT_EQ(dimmed(panel_, PRINCIPAL_TCP_PUERTO), 0);
    } else {
        // Mode 3: 8 data bits, no parity, 2 stop bits; no address, port 0.
        EXPECT_EQ(e->bits, 8);
        EXPECT_EQ(e->paridad, 0);
        EXPECT_EQ(e->stops, 2);
        EXPECT_STREQ(e->ip, "");
        EXPECT_EQ(e->tcp_puerto, 0);
        EXPECT_EQ(dimmed(panel_, PRINCIPAL_PUERTO), 0);
        EXPECT_EQ(dimmed(panel_, PRINCIPAL_IP), 1);
        EXPECT_EQ(dimmed(panel_, PRINCIPAL_TCP_PUERTO), 1);
    }
    // The link the switch opened reaches the instrument at the panel's identity.
    float v1 = 0;
    // Every argument comes from the link the switch recorded, not from the panel's controls.
    ASSERT_EQ(Zorv_PQX7_Leer_V1(e->puerto, e->identidad, &v1, e->telefono, e->tcp_puerto, e->ip), 1);
    EXPECT_EQ(v1, 230.0f);

    // Switching off enables everything; the port closed is the one opened,
    // though the selector moved since.
    SetCtrlVal(panel_, PRINCIPAL_PUERTO, 3);
    ASSERT_TRUE(ut::toggle(panel_, PRINCIPAL_COMUNICACIONES, 0));
    ut::run_until_idle();
    EXPECT_EQ(e->abierto, 0);
    EXPECT_EQ(e->resultado, 0);
    for (int c : {PRINCIPAL_PUERTO, PRINCIPAL_VELOCIDAD, PRINCIPAL_MODO, PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO})
        EXPECT_EQ(dimmed(panel_, c), 0) << c;
    if (!tcp()) {
        // A negative queue length shows that COM 8 is no longer open.
        EXPECT_LT(GetInQLen(kCom), 0) << "the serial port stays open";
    }
}

TEST_P(Pqx7Switch, AFailedOpeningTurnsTheSwitchBackOffWithItsMessage) {
    start_sim();
    set_link();
    if (tcp()) {
        // Nothing listens there any more.
        const int port = GetParam() == Framing::ModbusTcp ? sim_->port("tcp") : sim_->port("rtu-over-tcp");
        sim_.reset();
        SetCtrlVal(panel_, PRINCIPAL_TCP_PUERTO, port);
    } else {
        rt::com_set_device(kCom, dir_.file("no-such-tty").c_str());
    }
    // Dimmed ahead of time, so the test can show that a failed opening leaves this state as it
    // found it.
    SetCtrlAttribute(panel_, PRINCIPAL_IP, ATTR_DIMMED, 1);  // left by an earlier serial link
    ASSERT_TRUE(ut::toggle(panel_, PRINCIPAL_COMUNICACIONES, 1));
    ut::run_until_idle();
    const ZorvPQX7Enlace* e = PQX7_Enlace();
    EXPECT_EQ(e->abierto, 0);
    // The opening failure comes back as -2 over TCP and -1 on the serial port.
    EXPECT_EQ(e->resultado, tcp() ? -2 : -1);
    int on = -1;
    GetCtrlVal(panel_, PRINCIPAL_COMUNICACIONES, &on);
    EXPECT_EQ(on, 0);
    ASSERT_EQ(ut::popups().size(), 1u);
    if (tcp()) {
        EXPECT_EQ(ut::popups()[0].title, "TCP Client");
        EXPECT_EQ(ut::popups()[0].message, "Connection to server failed !");
    } else {
        EXPECT_EQ(ut::popups()[0].title, "Apertura del Puerto");
        EXPECT_NE(ut::popups()[0].message.find("no-such-tty: device not found"), std::string::npos)
            << ut::popups()[0].message;
    }
    // No dimmed state changes.
    EXPECT_EQ(dimmed(panel_, PRINCIPAL_IP), 1);
    // The port selector stays enabled, as it was before the attempt.
    EXPECT_EQ(dimmed(panel_, PRINCIPAL_PUERTO), 0);
}

// Each test runs once per framing, using the same parameter names as the simulator suite.
INSTANTIATE_TEST_SUITE_P(Links, Pqx7Switch, testing::ValuesIn(kv9tm_test::kFramings), kv9tm_test::framing_param_name);

}  // namespace
