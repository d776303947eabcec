// The main panel's "Device…" button: the shared serial device chooser
// (app/common/dispositivos.h), and the device chosen mapped to a COM port in
// the settings store (where the RS-232 library looks for the device behind a
// COM number), which the port list then selects and names.
#include <climits>
#include <cstdlib>
#include <string>

#include "KV9TM.h"
#include "app/common/dispositivos.h"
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

// The name a port list item shows for its device: the kernel's node name
// ("ttyUSB0") of the /dev/serial/by-id link, else the last part of the path.
std::string nombre_corto(const std::string& ruta) {
    char real[PATH_MAX];
    const std::string destino = ::realpath(ruta.c_str(), real) != nullptr ? real : ruta;
    const auto barra = destino.find_last_of('/');
    return barra == std::string::npos ? destino : destino.substr(barra + 1);
}

// The device the settings store maps to a COM port; "" for the default
// /dev/ttyS<n-1>, which the list already says ("COM 1").
std::string mapeado(int com) {
    char ruta[4096];
    const std::string defecto = "/dev/ttyS" + std::to_string(com - 1);
    rt::com_device_path(com, ruta, sizeof ruta);
    return ruta == defecto ? std::string() : std::string(ruta);
}

}  // namespace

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
    rt::SerialDevice d;
    if (!comun::elegir_dispositivo(Zorv_Texto(kTextoDispositivosSerie), &d)) return 0;
    int seleccionado = 0;
    GetCtrlVal(panel, PRINCIPAL_PUERTO, &seleccionado);
    const int com = rt::com_port_for_device(d.path, seleccionado, kPrimerCom, kUltimoCom);
    if (rt::com_store_device(com, d.path) != 0) return 0;
    KV9TM_Rotular_Puertos(panel);
    SetCtrlVal(panel, PRINCIPAL_PUERTO, com);
    return 0;
}
