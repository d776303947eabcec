// The serial device chooser beside the port list: it lists the serial
// devices of this machine, and the one chosen becomes a COM port in the
// settings store, selected in the port list and named there.
#include <string>
#include <vector>

#include "app/common/dispositivos.h"
#include "app_fixture.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/registry.h"
#include "rt/registry_keys.h"
#include "rt/serial_devices.h"
#include "support/pty.h"
#include "ui/ui_model.h"

namespace {

std::vector<std::string> list_lines(int panel, int control) {
    std::vector<std::string> out;
    if (const rt::ui::Control* l = rt::ui::control(panel, control)) {
        for (const auto& item : l->items)
            out.push_back(item.label);
    }
    return out;
}

std::string stored(int com) {
    unsigned char value[512] = {};
    unsigned n = 0;
    if (WT_RegReadString(WT_KEY_HKLM, rt::registry_keys::kPortsKey, ("COM" + std::to_string(com)).c_str(), value,
                         sizeof value, &n) != 0)
        return {};
    return reinterpret_cast<const char*>(value);
}

}  // namespace

// A device this user may not open says why, in the failure colours; the
// others read path, maker and model, and the node behind a by-id name.
TEST_F(App, DeviceLineNamesTheAdapterAndWhyItCannotBeOpened) {
    rt::SerialDevice d;
    d.path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    d.node = "/dev/ttyUSB0";
    d.vendor = "FTDI";
    d.model = "FT232R USB UART";
    EXPECT_EQ(comun::linea_dispositivo(d), d.path + "  —  FTDI FT232R USB UART  (ttyUSB0)");
    d.access = rt::SerialAccess::permission_denied;
    d.group = "dialout";
    EXPECT_EQ(comun::linea_dispositivo(d), "\033fgB71C1C\033bgFFEBEE" + d.path +
                                               "  —  FTDI FT232R USB UART  (ttyUSB0)  —  " +
                                               Zorv_Texto(kTextoSinPermiso));
    d.group = "uucp";
    EXPECT_TRUE(comun::linea_dispositivo(d).ends_with(std::string(Zorv_Texto(kTextoSinPermiso)) + " (uucp)"));
    rt::SerialDevice s;
    s.path = s.node = "/dev/ttyS0";
    EXPECT_EQ(comun::linea_dispositivo(s), "/dev/ttyS0");
}

// The chooser lists what this machine has (the same as the platform
// layer's listing). With a device there, the first one chosen while COM 5 is
// selected is mapped to COM 5 and the list names it; with none, the list
// says so and Choose is dimmed.
TEST_F(App, DeviceChooserMapsTheChosenDeviceToAComPort) {
    EXPECT_EQ(dimmed(panel_principal, PRINCIPAL_DISPOSITIVO), 0);
    const std::vector<rt::SerialDevice> devices = rt::serial_devices();
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, 4));  // COM 5
    std::vector<std::string> shown;
    int choose_dimmed = -1;
    ut::when_idle([&] {
        const int dlg = comun::eleccion().panel;
        ASSERT_GT(dlg, 0);
        EXPECT_EQ(ut::active_popup(), dlg);
        shown = list_lines(dlg, comun::eleccion().lista);
        choose_dimmed = dimmed(dlg, comun::eleccion().elegir);
        if (!devices.empty()) {
            ut::select(dlg, comun::eleccion().lista, 0);
            ut::press(dlg, comun::eleccion().elegir);
        } else {
            ut::close(dlg);
        }
    });
    ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_DISPOSITIVO));
    ut::run_until_idle();
    EXPECT_EQ(comun::eleccion().panel, 0);
    EXPECT_EQ(ut::active_popup(), 0);

    if (devices.empty()) {
        EXPECT_EQ(shown, std::vector<std::string>{Zorv_Texto(kTextoNingunDispositivo)});
        EXPECT_EQ(choose_dimmed, 1);
        EXPECT_EQ(stored(5), "");
        return;
    }
    ASSERT_EQ(shown.size(), devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(shown[i], comun::linea_dispositivo(devices[i]));
    EXPECT_EQ(choose_dimmed, 0);
    EXPECT_EQ(stored(5), devices[0].path);
    EXPECT_EQ(value(panel_principal, PRINCIPAL_PUERTO), 5);
    const std::string node = devices[0].node.substr(devices[0].node.find_last_of('/') + 1);
    EXPECT_EQ(ut::text(panel_principal, PRINCIPAL_PUERTO), "COM 5 (" + node + ")");
}

// Cancelled, nothing is mapped and the port list stays as it was.
TEST_F(App, DeviceChooserCancelledChangesNothing) {
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, 2));  // COM 3
    ut::when_idle([] { ut::close(comun::eleccion().panel); });
    ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_DISPOSITIVO));
    ut::run_until_idle();
    EXPECT_EQ(comun::eleccion().panel, 0);
    EXPECT_EQ(value(panel_principal, PRINCIPAL_PUERTO), 3);
    for (int com = 1; com <= 16; ++com)
        EXPECT_EQ(stored(com), "") << com;
}

// A mapping in the settings store names its COM item at start, and a serial
// link on that COM port opens the device mapped (here a pty, with the
// simulator on its other end).
TEST_F(App, MappedComPortsAreNamedAndOpenTheirDevice) {
    const std::string pty = dir_.file("ttyKV");
    start_sim({"--pty", pty, "--base", "30"});
    ASSERT_EQ(rt::com_store_device(9, pty), 0);
    KV9TM_Rotular_Puertos(panel_principal);
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_PUERTO, 8));
    char real[4096];
    ASSERT_NE(::realpath(pty.c_str(), real), nullptr);
    const std::string node = std::string(real).substr(std::string(real).find_last_of('/') + 1);
    EXPECT_EQ(ut::text(panel_principal, PRINCIPAL_PUERTO), "COM 9 (" + node + ")");
    ASSERT_TRUE(ut::select(panel_principal, PRINCIPAL_VELOCIDAD, 5));  // 9600
    switch_link(1);
    ASSERT_EQ(KV9TM_Enlace_Abierto(), 1) << (ut::popups().empty() ? "" : ut::popups()[0].message);
    EXPECT_EQ(Puerto, 9);
    EXPECT_EQ(Dirbase, 30);
    // The chooser goes with the port list: dimmed while the TCP link is the
    // one open, not while a serial one is.
    EXPECT_EQ(dimmed(panel_principal, PRINCIPAL_DISPOSITIVO), 0);
}
