// The communication and modem tray icons, and the modem menu's hang-up over a
// real pseudo-terminal standing for the modem's port.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "base/modem_call.h"
#include "i18n/text_table.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "support/modem_menu_line.h"
#include "support/ui_test.h"
#include "zorv/iconos.h"

namespace ut = rt::ui_test;

namespace {

// The port number is taken from the pseudo-terminal helper, so the modem code talks to that pty.
constexpr int kPort = kv9tm_test::ModemMenuLine::kPort;

// The history of tray image changes is cleared after the icons are installed, so each test sees
// only the changes made by its own actions.
class StatusIcons : public ::testing::Test {
  protected:
    void SetUp() override {
        rt::clock_use_virtual(true);
        ut::reset();
        ASSERT_TRUE(line_.set_up());
        ASSERT_EQ(Zorv_GEN_Presenta_iconos_comunicaciones(), 0);
        rt::tray_clear_history();
    }
    void TearDown() override {
        line_.tear_down();
        ut::reset();
        rt::clock_use_virtual(false);
    }
    // The port number is stored in puerto_del_modem because that is the port the hang-up closes.
    void open_modem_port() {
        ASSERT_EQ(OpenComConfig(kPort, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
        puerto_del_modem = kPort;
    }
    // Writing one byte is the test for an open port: a closed port does not report 1 byte written.
    static bool port_open() { return ComWrt(kPort, "x", 1) == 1; }

    kv9tm_test::ModemMenuLine line_;
};

// The modem menu lists Exit, a separator shown as an empty item, and Hang up; item 1 is the
// default.
TEST_F(StatusIcons, InstallationShowsBothIconsAndTheModemMenu) {
    rt::TrayIconState s;
    ASSERT_TRUE(rt::tray_state(icono_comunicaciones_barra_tareas, &s));
    EXPECT_EQ(s.iconFile, "trffc_a.ico");
    EXPECT_EQ(s.toolTip, "KV9TM v 1.0.0");
    EXPECT_TRUE(s.menuItems.empty());
    ASSERT_TRUE(rt::tray_state(icono_modem_barra_tareas, &s));
    EXPECT_EQ(s.iconFile, "phone_c.ico");
    EXPECT_EQ(s.menuItems, (std::vector<std::string>{"Exit", "", "Hang up"}));
    EXPECT_EQ(s.defaultItem, 1);
}

// Item 3 counts the separator, so it is Hang up. Chosen from the menu, it closes the stored port
// even though modem_conectado is 0, clears the number and changes the image once, after a pause of
// at least 0.1 s on the virtual clock.
TEST_F(StatusIcons, HangUpFromTheMenuClosesTheRememberedPortEvenWithoutACall) {
    open_modem_port();
    strcpy(telefono_del_modem, "912345678");
    ASSERT_EQ(modem_conectado, 0);
    ASSERT_TRUE(port_open());
    const double t0 = Timer();
    ASSERT_TRUE(ut::choose_tray_item(icono_modem_barra_tareas, 3));
    ut::run_until_idle();
    EXPECT_FALSE(port_open());
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_STREQ(telefono_del_modem, "");
    EXPECT_GE(Timer() - t0, 0.1 - 1e-9);  // the pause before the image changes
    ASSERT_EQ(rt::tray_history().size(), 1u);
    EXPECT_EQ(rt::tray_history()[0].handle, icono_modem_barra_tareas);
    EXPECT_EQ(rt::tray_history()[0].iconFile, "phone_c.ico");
}

// Item 1 is accepted but changes nothing, while the separator and the menu of the communication
// icon, which has none, are refused. Clicks are taken and leave the port open with no image
// change.
TEST_F(StatusIcons, OtherEventsChangeNothing) {
    open_modem_port();
    EXPECT_TRUE(ut::choose_tray_item(icono_modem_barra_tareas, 1));
    EXPECT_FALSE(ut::choose_tray_item(icono_modem_barra_tareas, 2));           // the separator
    EXPECT_FALSE(ut::choose_tray_item(icono_comunicaciones_barra_tareas, 1));  // no menu at all
    EXPECT_TRUE(ut::tray_event(icono_comunicaciones_barra_tareas, WT_EVENT_RIGHT_CLICK, 0));
    EXPECT_TRUE(ut::tray_event(icono_modem_barra_tareas, WT_EVENT_LEFT_DBL_CLICK, 0));
    ut::run_until_idle();
    EXPECT_TRUE(port_open());
    EXPECT_TRUE(rt::tray_history().empty());
    // The callback lets a right click open the menu.
    EXPECT_EQ(Hace_nada_con_el_icono_de_tareas(icono_modem_barra_tareas, WT_EVENT_RIGHT_CLICK, 0), 0);
}

// A direct Zorv_Colgar_Modem closes the port only while modem_conectado is set. The hang-up clears
// that state, so after the port is opened again a second hang-up leaves it open.
TEST_F(StatusIcons, HangUpWithoutACallTouchesNoPortAndTwiceClosesOnce) {
    open_modem_port();
    strcpy(telefono_del_modem, "5551234");
    Zorv_Colgar_Modem();  // no call recorded: the port stays open
    EXPECT_TRUE(port_open());
    EXPECT_STREQ(telefono_del_modem, "");
    EXPECT_EQ(Zorv_Estado_del_Modem(), 0);
    rt::TrayIconState s;
    rt::tray_state(icono_modem_barra_tareas, &s);
    EXPECT_EQ(s.iconFile, "phone_c.ico");

    modem_conectado = 1;
    EXPECT_EQ(Zorv_Estado_del_Modem(), 1);
    Zorv_Colgar_Modem();
    EXPECT_FALSE(port_open());
    open_modem_port();  // the port in use again for something else
    Zorv_Colgar_Modem();
    EXPECT_TRUE(port_open());
}

// Once the icon is removed and its handle is set to 0, a hang-up records no image change.
TEST_F(StatusIcons, ImageChangesOnAnUninstalledIconDoNothing) {
    WT_RemoveSysTrayIcon(icono_modem_barra_tareas);
    icono_modem_barra_tareas = 0;
    rt::tray_clear_history();
    Zorv_Colgar_Modem();
    EXPECT_TRUE(rt::tray_history().empty());
}

}  // namespace
