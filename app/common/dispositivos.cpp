// The serial device chooser: a modal list built at run time.
#include "app/common/dispositivos.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/rs232.h"
#include "ui/ui.h"

namespace comun {

namespace {

// The chooser panel's height and width; the list fills it less a margin, and the two buttons sit
// 45 below its bottom edge, 250 and 130 in from its right edge.
constexpr int kAlto = 330;
constexpr int kAncho = 640;

// Devices this user may not open: dark red on light red, as the traffic
// window marks its failures.
constexpr const char* kColorSinPermiso = "\033fgB71C1C\033bgFFEBEE";

// The chooser's handles while it is up; reset to all zeros when it is closed or fails to open,
// which is what eleccion() reports.
Eleccion g_eleccion;

// The two buttons end RunUserInterface with 1 (Choose) or 0 (Cancel); elegir_dispositivo reads
// that value as respuesta.
int pulsar_elegir(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(1);
    return 0;
}

int pulsar_cancelar(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(0);
    return 0;
}

}  // namespace

// Example: path "/dev/serial/by-id/usb-A", vendor "V", model "M", node "/dev/ttyUSB0" gives
// "/dev/serial/by-id/usb-A  —  V M  (ttyUSB0)"; with no vendor the model stands alone, and the
// node part appears only when it differs from the path.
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
    // The device list is read once; each list item's value is its index in this vector, which ties
    // the row chosen back to its device.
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
    // Closing the window acts as the Cancel button, so RunUserInterface returns 0.
    SetPanelAttribute(e.panel, ATTR_CLOSE_CTRL, e.cancelar);
    // With no devices, a single placeholder item is shown and Choose is dimmed; any index then
    // fails the bounds check below, so the result is false.
    if (dispositivos.empty()) {
        InsertListItem(e.panel, e.lista, -1, Zorv_Texto(kTextoNingunDispositivo), -1);
        SetCtrlAttribute(e.panel, e.elegir, ATTR_DIMMED, 1);
    }
    for (std::size_t i = 0; i < dispositivos.size(); ++i)
        InsertListItem(e.panel, e.lista, -1, linea_dispositivo(dispositivos[i]).c_str(), static_cast<int>(i));

    InstallPopup(e.panel);
    const int respuesta = RunUserInterface();
    int indice = -1;
    // The index is read before the panel is discarded, while the list still exists.
    GetCtrlIndex(e.panel, e.lista, &indice);
    RemovePopup(0);
    DiscardPanel(e.panel);
    e = {};
    // Cancel, no selection, or an index beyond the devices read all give false, and *elegido is
    // left untouched.
    if (respuesta != 1 || indice < 0 || indice >= static_cast<int>(dispositivos.size())) return false;
    if (elegido != nullptr) *elegido = dispositivos[static_cast<std::size_t>(indice)];
    return true;
}

const Eleccion& eleccion() {
    return g_eleccion;
}

namespace {

// The COM ports a port list offers.
constexpr int kPrimerCom = 1;
constexpr int kUltimoCom = 16;

// The name a port list item shows for its device: the kernel's node name
// ("ttyUSB0") of the /dev/serial/by-id link, else the last part of the path.
std::string nombre_corto(const std::string& ruta) {
    // realpath resolves the link to the device node; when it fails, the path as stored is used, so
    // the name is still its last component.
    char real[PATH_MAX];
    const std::string destino = ::realpath(ruta.c_str(), real) != nullptr ? real : ruta;
    const auto barra = destino.find_last_of('/');
    return barra == std::string::npos ? destino : destino.substr(barra + 1);
}

// The device the settings store maps to a COM port; "" for the default
// /dev/ttyS<n-1>, which the list already says ("COM 1").
std::string mapeado(int com) {
    char ruta[4096];
    // Example: COM 3's default is "/dev/ttyS2"; a store entry equal to it gives "", anything else
    // is returned whole.
    const std::string defecto = "/dev/ttyS" + std::to_string(com - 1);
    rt::com_device_path(com, ruta, sizeof ruta);
    return ruta == defecto ? std::string() : std::string(ruta);
}

}  // namespace

// Item com - 1 gets label and value com: COM 3 mapped to a by-id link of ttyUSB0 becomes item 2,
// "COM 3 (ttyUSB0)", value 3.
void rotular_puertos(int panel, int lista) {
    for (int com = kPrimerCom; com <= kUltimoCom; ++com) {
        const std::string ruta = mapeado(com);
        std::string rotulo = "COM " + std::to_string(com);
        if (!ruta.empty()) rotulo += " (" + nombre_corto(ruta) + ")";
        ReplaceListItem(panel, lista, com - kPrimerCom, rotulo.c_str(), com);
    }
}

// The port currently selected is passed to com_port_for_device along with the 1 to 16 range; if
// storing the mapping fails, the list keeps its old labels and selection.
bool elegir_para_lista(int panel, int lista) {
    rt::SerialDevice d;
    if (!elegir_dispositivo(Zorv_Texto(kTextoDispositivosSerie), &d)) return false;
    int seleccionado = 0;
    GetCtrlVal(panel, lista, &seleccionado);
    const int com = rt::com_port_for_device(d.path, seleccionado, kPrimerCom, kUltimoCom);
    if (rt::com_store_device(com, d.path) != 0) return false;
    rotular_puertos(panel, lista);
    SetCtrlVal(panel, lista, com);
    return true;
}

}  // namespace comun
