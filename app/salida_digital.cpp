// Digital output and alarm panel: the output's mode and state, and the alarm
// (threshold, watched variable, activation) that drives it in alarm mode.
#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "app/paneles.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "ui/ui.h"
#include "zorv/kv9tm.h"

int panel_salida_digital = 0;

namespace {

constexpr int kModoDigital = 1;
constexpr int kBitActivacion = 15;
constexpr int kMascaraVariable = 0x7;

bool lee_salida_digital(int panel) {
    unsigned short configuracion = 0, modo = 0, estado = 0;
    float referencia = 0.0f;
    if (Zorv_KV9TM_LeerConfAlarma(Puerto, Identidad, &configuracion, Dirbase, Telefono, TCP_Puerto, IP) != 1 ||
        Zorv_KV9TM_LeerConfModoOut(Puerto, Identidad, &modo, Dirbase, Telefono, TCP_Puerto, IP) != 1 ||
        Zorv_KV9TM_LeerEstadoOut(Puerto, Identidad, &estado, Dirbase, Telefono, TCP_Puerto, IP) != 1 ||
        Zorv_KV9TM_LeerRefAlarma(Puerto, Identidad, &referencia, Dirbase, Telefono, TCP_Puerto, IP) != 1)
        return false;
    SetCtrlVal(panel, DIGITAL_MODO, static_cast<int>(modo));
    SetCtrlVal(panel, DIGITAL_VARIABLE, configuracion & kMascaraVariable);
    SetCtrlVal(panel, DIGITAL_SALIDA, estado & 1);
    SetCtrlVal(panel, DIGITAL_REF_ALARMA, static_cast<double>(referencia));
    SetCtrlVal(panel, DIGITAL_ACTIVACION, configuracion >> kBitActivacion);
    return true;
}

using namespace paneles;

// Any read that fails at opening discards the panel silently.
constexpr Apertura kApertura{.recurso = DIGITAL,
                             .panel = &panel_salida_digital,
                             .preparar = lee_salida_digital,
                             .poner_etiquetas = KV9TM_Poner_Etiquetas_DIGITAL};

// The ring items are replaced after the values were set, so each carries the
// value the register holds for the selection to stay.
constexpr Rotulo kRotulos[] = {
    titulo(kTextoSalidasDigitales),
    etiqueta_control(DIGITAL_MODO, kTextoTipoSalida),
    etiqueta_control(DIGITAL_REF_ALARMA, kTextoValor),
    etiqueta_control(DIGITAL_VARIABLE, kTextoVariable),
    etiqueta_control(DIGITAL_ACTIVACION, kTextoActivacion),
    item_lista_fijo(DIGITAL_MODO, 0, "kWh+", 0),
    item_lista(DIGITAL_MODO, 1, kTextoDigital, 1),
    item_lista(DIGITAL_MODO, 2, kTextoAlarmas, 2),
    item_lista(DIGITAL_VARIABLE, 0, kTextoTension, 1),
    item_lista(DIGITAL_VARIABLE, 1, kTextoCorriente, 2),
    item_lista(DIGITAL_VARIABLE, 2, kTextoPotenciaActiva, 3),
    item_lista(DIGITAL_ACTIVACION, 0, kTextoPorMaximo, 1),
    item_lista(DIGITAL_ACTIVACION, 1, kTextoPorMinimo, 0),
    lineas_estado(DIGITAL_LINEA_IDENTIDAD, DIGITAL_LINEA_PUERTO, DIGITAL_LINEA_VELOCIDAD, DIGITAL_LINEA_TELEFONO),
    // The output switch and the two buttons, which the panel definition
    // would otherwise show in English.
    etiqueta_control(DIGITAL_SALIDA, kTextoSalida),
    texto_apagado(DIGITAL_SALIDA, kTextoApagado),
    texto_encendido(DIGITAL_SALIDA, kTextoEncendido),
    etiqueta_control(DIGITAL_VALIDAR, kTextoValidarAlarma),
    etiqueta_control(DIGITAL_SALIR, kTextoSalir),
};

}  // namespace

int KV9TM_Palabra_Alarma(int variable, int activation) {
    return ((activation & 1) << kBitActivacion) | (variable & kMascaraVariable);
}

int KV9TM_Salida_Digital(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    return paneles::abrir(panel, kApertura);
}

void KV9TM_Poner_Etiquetas_DIGITAL(int panel, char** tabla) {
    (void)tabla;  // texts come bounded through Zorv_Texto
    paneles::poner_rotulos(panel, kRotulos);
}

int KV9TM_Digital_Selec_Modo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    int modo = 0;
    GetCtrlVal(panel, DIGITAL_MODO, &modo);
    if (Zorv_KV9TM_EscribirConfModoOut(Puerto, Identidad, modo, Dirbase, Telefono, TCP_Puerto, IP) != 1)
        paneles::avisar_no_escrito(Zorv_Texto(kTextoTipoSalida));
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
    if (Zorv_KV9TM_EscribirEstadoOut(Puerto, Identidad, salida, Dirbase, Telefono, TCP_Puerto, IP) != 1)
        paneles::avisar_no_escrito(Zorv_Texto(kTextoSalida));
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
    if (Zorv_KV9TM_EscribirRefAlarma(Puerto, Identidad, referencia, Dirbase, Telefono, TCP_Puerto, IP) != 1 ||
        Zorv_KV9TM_EscribirConfAlarma(Puerto, Identidad, palabra & 0xFFFF, Dirbase, Telefono, TCP_Puerto, IP) != 1)
        paneles::avisar_no_escrito(Zorv_Texto(kTextoAlarmas));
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
