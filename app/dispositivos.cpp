// The serial device chooser beside the main panel's port list: the serial
// devices there are, and the one chosen mapped to a COM port in the
// settings store (where the RS-232 library looks for the device behind a
// COM number), which the port list then selects.
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "KV9TM.h"
#include "app/dispositivos.h"
#include "app/kv9tm_app.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/rs232.h"
#include "rt/serial_devices.h"
#include "ui/ui.h"

namespace {

// The COM ports the port list offers.
constexpr int kPrimerCom = 1;
constexpr int kUltimoCom = 16;

constexpr int kAlto = 330;
constexpr int kAncho = 640;

// Devices this user may not open: dark red on light red, as the traffic
// view marks its failures.
constexpr const char* kColorSinPermiso = "\033fgB71C1C\033bgFFEBEE";

struct Eleccion {
    int panel = 0, lista = 0, elegir = 0, cancelar = 0;
};
Eleccion g_eleccion;

int pulsar_elegir(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(1);
    return 0;
}

int pulsar_cancelar(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(0);
    return 0;
}

// The name a port list item shows for its device: the kernel's node name
// ("ttyUSB0") of the /dev/serial/by-id link, else the last part of the path.
std::string nombre_corto(const std::string& ruta) {
    char real[PATH_MAX];
    const std::string destino = ::realpath(ruta.c_str(), real) != nullptr ? real : ruta;
    const auto barra = destino.find_last_of('/');
    return barra == std::string::npos ? destino : destino.substr(barra + 1);
}

std::string mapeado(int com) {
    char ruta[4096];
    // Only what the settings store maps: the default /dev/ttyS<n-1> is what
    // the list already says ("COM 1").
    const std::string defecto = "/dev/ttyS" + std::to_string(com - 1);
    rt::com_device_path(com, ruta, sizeof ruta);
    return ruta == defecto ? std::string() : std::string(ruta);
}

}  // namespace

std::string KV9TM_Linea_Dispositivo(const rt::SerialDevice& d) {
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

void KV9TM_Rotular_Puertos(int panel) {
    for (int com = kPrimerCom; com <= kUltimoCom; ++com) {
        const std::string ruta = mapeado(com);
        std::string rotulo = "COM " + std::to_string(com);
        if (!ruta.empty()) rotulo += " (" + nombre_corto(ruta) + ")";
        ReplaceListItem(panel, PRINCIPAL_PUERTO, com - kPrimerCom, rotulo.c_str(), com);
    }
}

int KV9TM_Elegir_Dispositivo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    const std::vector<rt::SerialDevice> dispositivos = rt::serial_devices();

    Eleccion& e = g_eleccion;
    e.panel = NewPanel(0, Zorv_Texto(kTextoDispositivosSerie), VAL_AUTO_CENTER, VAL_AUTO_CENTER, kAlto, kAncho);
    if (e.panel < 0) return 0;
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
        InsertListItem(e.panel, e.lista, -1, KV9TM_Linea_Dispositivo(dispositivos[i]).c_str(), static_cast<int>(i));

    InstallPopup(e.panel);
    const int elegido = RunUserInterface();
    int indice = -1;
    GetCtrlIndex(e.panel, e.lista, &indice);
    RemovePopup(0);
    DiscardPanel(e.panel);
    g_eleccion = {};
    if (elegido != 1 || indice < 0 || indice >= static_cast<int>(dispositivos.size())) return 0;

    const rt::SerialDevice& d = dispositivos[static_cast<std::size_t>(indice)];
    int seleccionado = 0;
    GetCtrlVal(panel, PRINCIPAL_PUERTO, &seleccionado);
    const int com = rt::com_port_for_device(d.path, seleccionado, kPrimerCom, kUltimoCom);
    if (rt::com_store_device(com, d.path) != 0) return 0;
    KV9TM_Rotular_Puertos(panel);
    SetCtrlVal(panel, PRINCIPAL_PUERTO, com);
    return 0;
}

int KV9TM_Dialogo_Dispositivos(void) {
    return g_eleccion.panel;
}
int KV9TM_Lista_Dispositivos(void) {
    return g_eleccion.lista;
}
int KV9TM_Boton_Elegir_Dispositivo(void) {
    return g_eleccion.elegir;
}
