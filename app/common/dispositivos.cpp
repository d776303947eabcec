// The serial device chooser: a modal list built at run time.
#include "app/common/dispositivos.h"

#include <vector>

#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "ui/ui.h"

namespace comun {

namespace {

constexpr int kAlto = 330;
constexpr int kAncho = 640;

// Devices this user may not open: dark red on light red, as the traffic
// window marks its failures.
constexpr const char* kColorSinPermiso = "\033fgB71C1C\033bgFFEBEE";

Eleccion g_eleccion;

int pulsar_elegir(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(1);
    return 0;
}

int pulsar_cancelar(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(0);
    return 0;
}

}  // namespace

std::string linea_dispositivo(const rt::SerialDevice& d) {
    std::string linea = d.path;
    std::string quien = d.vendor;
    if (!d.model.empty()) quien += (quien.empty() ? "" : " ") + d.model;
    if (!quien.empty()) linea += "  —  " + quien;
    if (d.path != d.node) linea += "  (" + d.node.substr(d.node.find_last_of('/') + 1) + ")";
    if (d.access == rt::SerialAccess::permission_denied) {
        linea = std::string(kColorSinPermiso) + linea + "  —  " + Zorv_Texto(kTextoSinPermiso);
        if (!d.group.empty() && d.group != "dialout") linea += " (" + d.group + ")";
    }
    return linea;
}

bool elegir_dispositivo(const char* titulo, rt::SerialDevice* elegido) {
    const std::vector<rt::SerialDevice> dispositivos = rt::serial_devices();

    Eleccion& e = g_eleccion;
    e.panel = NewPanel(0, titulo != nullptr ? titulo : "", VAL_AUTO_CENTER, VAL_AUTO_CENTER, kAlto, kAncho);
    if (e.panel < 0) {
        e = {};
        return false;
    }
    e.lista = NewCtrl(e.panel, CTRL_LIST_BOX, "", 10, 10);
    SetCtrlAttribute(e.panel, e.lista, ATTR_DATA_TYPE, VAL_INTEGER);
    SetCtrlAttribute(e.panel, e.lista, ATTR_WIDTH, kAncho - 20);
    SetCtrlAttribute(e.panel, e.lista, ATTR_HEIGHT, kAlto - 70);
    e.elegir = NewCtrl(e.panel, CTRL_COMMAND_BUTTON, Zorv_Texto(kTextoElegir), kAlto - 45, kAncho - 250);
    e.cancelar = NewCtrl(e.panel, CTRL_COMMAND_BUTTON, Zorv_Texto(kTextoCancelar), kAlto - 45, kAncho - 130);
    for (int b : {e.elegir, e.cancelar}) {
        SetCtrlAttribute(e.panel, b, ATTR_WIDTH, 120);
        SetCtrlAttribute(e.panel, b, ATTR_HEIGHT, 30);
    }
    SetCtrlAttribute(e.panel, e.elegir, ATTR_CALLBACK_FUNCTION_POINTER, pulsar_elegir);
    SetCtrlAttribute(e.panel, e.cancelar, ATTR_CALLBACK_FUNCTION_POINTER, pulsar_cancelar);
    SetPanelAttribute(e.panel, ATTR_CLOSE_CTRL, e.cancelar);
    if (dispositivos.empty()) {
        InsertListItem(e.panel, e.lista, -1, Zorv_Texto(kTextoNingunDispositivo), -1);
        SetCtrlAttribute(e.panel, e.elegir, ATTR_DIMMED, 1);
    }
    for (std::size_t i = 0; i < dispositivos.size(); ++i)
        InsertListItem(e.panel, e.lista, -1, linea_dispositivo(dispositivos[i]).c_str(), static_cast<int>(i));

    InstallPopup(e.panel);
    const int respuesta = RunUserInterface();
    int indice = -1;
    GetCtrlIndex(e.panel, e.lista, &indice);
    RemovePopup(0);
    DiscardPanel(e.panel);
    e = {};
    if (respuesta != 1 || indice < 0 || indice >= static_cast<int>(dispositivos.size())) return false;
    if (elegido != nullptr) *elegido = dispositivos[static_cast<std::size_t>(indice)];
    return true;
}

const Eleccion& eleccion() {
    return g_eleccion;
}

}  // namespace comun
