// Digital output and alarm panel: the output's mode and state, and the alarm
// (threshold, watched variable, activation) that drives it in alarm mode.
#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "comm/zorv_modbus.h"
#include "drivers/kv9tm.h"
#include "i18n/text_table.h"
#include "rt/ui.h"

int panel_salida_digital = 0;

namespace {

constexpr int kModoDigital = 1;
constexpr int kBitActivacion = 15;
constexpr int kMascaraVariable = 0x7;

struct Item {
    int texto;  // text number, or -1 for a fixed label
    const char* fijo;
    int valor;
};
// Ring items, in index order; the values are what the registers hold.
constexpr Item kModos[] = {{-1, "kWh+", 0}, {73, nullptr, 1}, {74, nullptr, 2}};
constexpr Item kVariables[] = {{12, nullptr, 1}, {13, nullptr, 2}, {49, nullptr, 3}};
constexpr Item kActivaciones[] = {{80, nullptr, 1}, {81, nullptr, 0}};

template <std::size_t N>
void poner_items(int panel, int control, const Item (&items)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        const char* label = items[i].texto >= 0 ? Zorv_Texto(items[i].texto) : items[i].fijo;
        ReplaceListItem(panel, control, static_cast<int>(i), label, items[i].valor);
    }
}

}  // namespace

int KV9TM_Palabra_Alarma(int variable, int activation) {
    return ((activation & 1) << kBitActivacion) | (variable & kMascaraVariable);
}

int KV9TM_Salida_Digital(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    panel_principal_temp = panel;
    panel_salida_digital = LoadPanel(0, "KV9TM.uir", DIGITAL);

    unsigned short configuracion = 0, modo = 0, estado = 0;
    float referencia = 0.0f;
    if (Zorv_KV9TM_LeerConfAlarma(Puerto, Identidad, &configuracion, Dirbase, Telefono, TCP_Puerto, IP) != 1 ||
        Zorv_KV9TM_LeerConfModoOut(Puerto, Identidad, &modo, Dirbase, Telefono, TCP_Puerto, IP) != 1 ||
        Zorv_KV9TM_LeerEstadoOut(Puerto, Identidad, &estado, Dirbase, Telefono, TCP_Puerto, IP) != 1 ||
        Zorv_KV9TM_LeerRefAlarma(Puerto, Identidad, &referencia, Dirbase, Telefono, TCP_Puerto, IP) != 1) {
        DiscardPanel(panel_salida_digital);
        panel_salida_digital = 0;
        return 0;
    }
    SetCtrlVal(panel_salida_digital, DIGITAL_MODO, static_cast<int>(modo));
    SetCtrlVal(panel_salida_digital, DIGITAL_VARIABLE, configuracion & kMascaraVariable);
    SetCtrlVal(panel_salida_digital, DIGITAL_SALIDA, estado & 1);
    SetCtrlVal(panel_salida_digital, DIGITAL_REF_ALARMA, static_cast<double>(referencia));
    SetCtrlVal(panel_salida_digital, DIGITAL_ACTIVACION, configuracion >> kBitActivacion);

    KV9TM_Poner_Etiquetas_DIGITAL(panel_salida_digital, etiqueta);
    HidePanel(panel);
    DisplayPanel(panel_salida_digital);
    return 0;
}

void KV9TM_Poner_Etiquetas_DIGITAL(int panel, char** tabla) {
    (void)tabla;  // texts come bounded through Zorv_Texto
    SetPanelAttribute(panel, ATTR_TITLE, Zorv_Texto(3));
    SetCtrlAttribute(panel, DIGITAL_MODO, ATTR_LABEL_TEXT, Zorv_Texto(71));
    SetCtrlAttribute(panel, DIGITAL_REF_ALARMA, ATTR_LABEL_TEXT, Zorv_Texto(77));
    SetCtrlAttribute(panel, DIGITAL_VARIABLE, ATTR_LABEL_TEXT, Zorv_Texto(58));
    SetCtrlAttribute(panel, DIGITAL_ACTIVACION, ATTR_LABEL_TEXT, Zorv_Texto(79));
    poner_items(panel, DIGITAL_MODO, kModos);
    poner_items(panel, DIGITAL_VARIABLE, kVariables);
    poner_items(panel, DIGITAL_ACTIVACION, kActivaciones);
    KV9TM_Poner_Lineas_Estado(panel, DIGITAL_LINEA_IDENTIDAD, DIGITAL_LINEA_PUERTO, DIGITAL_LINEA_VELOCIDAD,
                              DIGITAL_LINEA_TELEFONO);
    // The output switch and the two buttons, which the panel definition
    // would otherwise show in English.
    SetCtrlAttribute(panel, DIGITAL_SALIDA, ATTR_LABEL_TEXT, Zorv_Texto(395));
    SetCtrlAttribute(panel, DIGITAL_SALIDA, ATTR_OFF_TEXT, Zorv_Texto(403));
    SetCtrlAttribute(panel, DIGITAL_SALIDA, ATTR_ON_TEXT, Zorv_Texto(404));
    SetCtrlAttribute(panel, DIGITAL_VALIDAR, ATTR_LABEL_TEXT, Zorv_Texto(396));
    SetCtrlAttribute(panel, DIGITAL_SALIR, ATTR_LABEL_TEXT, Zorv_Texto(5));
}

int KV9TM_Digital_Selec_Modo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    int modo = 0;
    GetCtrlVal(panel, DIGITAL_MODO, &modo);
    Zorv_KV9TM_EscribirConfModoOut(Puerto, Identidad, modo, Dirbase, Telefono, TCP_Puerto, IP);
    return 0;
}

int KV9TM_Digital_On_Off(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    int modo = 0;
    GetCtrlVal(panel, DIGITAL_MODO, &modo);
    // Only the digital mode lets the operator drive the output; in the other
    // modes the instrument does, and the switch changes on screen only.
    if (modo != kModoDigital) return 0;
    int salida = 0;
    GetCtrlVal(panel, DIGITAL_SALIDA, &salida);
    Zorv_KV9TM_EscribirEstadoOut(Puerto, Identidad, salida, Dirbase, Telefono, TCP_Puerto, IP);
    return 0;
}

int KV9TM_Digital_Validar_Alarma(int panel, int control, int event, void* callbackData, int eventData1,
                                 int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    float referencia = 0.0f;
    int variable = 0, activacion = 0;
    GetCtrlVal(panel, DIGITAL_REF_ALARMA, &referencia);
    GetCtrlVal(panel, DIGITAL_VARIABLE, &variable);
    GetCtrlVal(panel, DIGITAL_ACTIVACION, &activacion);
    int palabra = KV9TM_Palabra_Alarma(variable, activacion);
    // The configuration only goes out once its threshold is in place.
    if (Zorv_KV9TM_EscribirRefAlarma(Puerto, Identidad, referencia, Dirbase, Telefono, TCP_Puerto, IP) == 1)
        Zorv_KV9TM_EscribirConfAlarma(Puerto, Identidad, palabra & 0xFFFF, Dirbase, Telefono, TCP_Puerto, IP);
    return 0;
}

int KV9TM_Digital_SalidaDePopup(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    DiscardPanel(panel);
    if (panel == panel_salida_digital) panel_salida_digital = 0;
    DisplayPanel(panel_principal_temp);
    return 0;
}
