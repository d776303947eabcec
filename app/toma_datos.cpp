// Data acquisition panel: live values and counters, polled every 2 s.
#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "app/paneles.h"
#include "comm/zorv_modbus.h"
#include "i18n/textos.h"
#include "ui/ui.h"
#include "zorv/kv9tm.h"

int panel_toma_datos = 0;

namespace {

using namespace paneles;

constexpr int kInstantaneos[] = {TOMADATOS_TENSION, TOMADATOS_CORRIENTE, TOMADATOS_POTENCIA};
constexpr int kContadores[] = {TOMADATOS_ENERGIA1, TOMADATOS_ENERGIA2, TOMADATOS_TIEMPO1, TOMADATOS_TIEMPO2};
Lectura lectura_instantaneos{kInstantaneos};
Lectura lectura_contadores{kContadores};
const Lectura* const kLecturas[] = {&lectura_instantaneos, &lectura_contadores};

// Until the first good tick the fields hold the panel's defaults, which are
// no measurement: they open greyed, showing "—" instead, and the reading
// line says so.
bool sin_lecturas(int panel) {
    for (Lectura* l : {&lectura_instantaneos, &lectura_contadores}) {
        l->leida_en = kNuncaLeida;
        anotar_lectura(panel, *l, false);
    }
    poner_linea_lectura(panel, TOMADATOS_LECTURA, kLecturas);
    return true;
}

// Nothing is read at opening: the values come with the first tick.
constexpr Apertura kApertura{.recurso = TOMADATOS,
                             .panel = &panel_toma_datos,
                             .preparar = sin_lecturas,
                             .poner_etiquetas = KV9TM_Poner_Etiquetas_TOMADATOS,
                             .timer = TOMADATOS_TIMER,
                             .intervalo = 2.0};

constexpr Rotulo kRotulos[] = {
    titulo(kTextoTomaDatos),
    lineas_estado(TOMADATOS_LINEA_IDENTIDAD, TOMADATOS_LINEA_PUERTO, TOMADATOS_LINEA_VELOCIDAD,
                  TOMADATOS_LINEA_TELEFONO),
    // The value labels and the exit button, which the panel definition
    // would otherwise show in English; the units stay as defined.
    etiqueta_control(TOMADATOS_TENSION, kTextoTension),
    etiqueta_control(TOMADATOS_CORRIENTE, kTextoCorriente),
    etiqueta_control(TOMADATOS_POTENCIA, kTextoPotenciaActiva),
    numerada(TOMADATOS_ENERGIA1, kTextoEnergia, 1),
    numerada(TOMADATOS_ENERGIA2, kTextoEnergia, 2),
    numerada(TOMADATOS_TIEMPO1, kTextoTiempo, 1),
    numerada(TOMADATOS_TIEMPO2, kTextoTiempo, 2),
    etiqueta_control(TOMADATOS_SALIR, kTextoSalir),
};

}  // namespace

int KV9TM_Toma_Datos(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    return paneles::abrir(panel, kApertura);
}

void KV9TM_Poner_Etiquetas_TOMADATOS(int panel, char** tabla) {
    (void)tabla;  // texts come bounded through Zorv_Texto
    paneles::poner_rotulos(panel, kRotulos);
}

int KV9TM_TOMA_DE_DATOS_TIMER(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_TIMER_TICK) return 0;

    // Three transactions; a failure ends the tick and leaves the later
    // controls with the values of the last good tick, greyed.
    float instantaneos[3];
    const bool leidos =
        Zorv_KV9TM_LeerDatosInstantaneos(Puerto, Identidad, instantaneos, Dirbase, Telefono, TCP_Puerto, IP) == 1;
    if (leidos) {
        SetCtrlVal(panel, TOMADATOS_TENSION, static_cast<double>(instantaneos[0]));
        SetCtrlVal(panel, TOMADATOS_CORRIENTE, static_cast<double>(instantaneos[1]));
        SetCtrlVal(panel, TOMADATOS_POTENCIA, static_cast<double>(instantaneos[2]));
    }
    paneles::anotar_lectura(panel, lectura_instantaneos, leidos);

    float referencia = 0.0f;
    double contadores[4];
    const bool contados =
        leidos && Zorv_KV9TM_LeerRefEnergia(Puerto, Identidad, &referencia, Dirbase, Telefono, TCP_Puerto, IP) == 1 &&
        Zorv_KV9TM_LeerEnergias_Tiempos(Puerto, Identidad, contadores, Dirbase, Telefono, TCP_Puerto, IP) == 1;
    if (contados) {
        SetCtrlVal(panel, TOMADATOS_ENERGIA1, contadores[0] * referencia / 1000.0);
        SetCtrlVal(panel, TOMADATOS_ENERGIA2, contadores[1] * referencia / 1000.0);
        SetCtrlVal(panel, TOMADATOS_TIEMPO1, contadores[2]);
        SetCtrlVal(panel, TOMADATOS_TIEMPO2, contadores[3]);
    }
    paneles::anotar_lectura(panel, lectura_contadores, contados);
    paneles::poner_linea_lectura(panel, TOMADATOS_LECTURA, kLecturas);
    return 0;
}

int KV9TM_Terminar_Toma_Datos(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    SetCtrlAttribute(panel, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    DiscardPanel(panel);
    if (panel == panel_toma_datos) panel_toma_datos = 0;
    DisplayPanel(panel_principal_temp);
    return 0;
}

int KV9TM_desactivar_timer_toma_de_datos(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    (void)callbackData, (void)eventData1, (void)eventData2;
    // Closing the window only stops the polling; the panel stays with its
    // last values until its exit button takes it away.
    if (event == EVENT_CLOSE) SetCtrlAttribute(panel, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    return 0;
}

int KV9TM_imprimir_pantalla_de_toma_de_datos(int panel, int control, int event, void* callbackData, int eventData1,
                                             int eventData2) {
    (void)panel, (void)control, (void)event, (void)callbackData, (void)eventData1, (void)eventData2;
    return 0;
}
