// Data acquisition panel: live values and counters, polled every 2 s, with
// the link's status line, a trend of the last minutes, a CSV log of the
// readings and printing.
#include <cmath>
#include <cstdio>
#include <string>

#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "app/paneles.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/reading_log.h"
#include "ui/ui.h"
#include "zorv/errores.h"
#include "zorv/kv9tm.h"

int panel_toma_datos = 0;

namespace {

using namespace paneles;

constexpr int kInstantaneos[] = {TOMADATOS_TENSION, TOMADATOS_CORRIENTE, TOMADATOS_POTENCIA};
constexpr int kContadores[] = {TOMADATOS_ENERGIA1, TOMADATOS_ENERGIA2, TOMADATOS_TIEMPO1, TOMADATOS_TIEMPO2};
Lectura lectura_instantaneos{kInstantaneos};
Lectura lectura_contadores{kContadores};
const Lectura* const kLecturas[] = {&lectura_instantaneos, &lectura_contadores};
LineaEstado linea_estado{TOMADATOS_ESTADO};

// The log: one row per tick, the values as the panel shows them (the last
// good ones, marked stale, when the tick failed; empty before any reading).
// The header's names are fixed English words, for the programs that read
// the file.
const rt::LogColumn kColumnas[] = {
    {"voltage", "V", 7},       {"current", "A", 7}, {"active power", "W", 7}, {"energy 1", "kWh", 10},
    {"energy 2", "kvarh", 10}, {"time 1", "s", 10}, {"time 2", "s", 10},
};
constexpr int kCamposRegistro[] = {TOMADATOS_TENSION,  TOMADATOS_CORRIENTE, TOMADATOS_POTENCIA, TOMADATOS_ENERGIA1,
                                   TOMADATOS_ENERGIA2, TOMADATOS_TIEMPO1,   TOMADATOS_TIEMPO2};
comun::RegistroLecturas registro{kColumnas, "kv9tm.csv", TOMADATOS_REGISTRAR, TOMADATOS_REGISTRO};

void escribir_fila(int panel, bool fresca) {
    double valores[std::size(kCamposRegistro)];
    for (size_t i = 0; i < std::size(kCamposRegistro); ++i) {
        const Lectura& grupo = i < 3 ? lectura_instantaneos : lectura_contadores;
        valores[i] = NAN;
        if (registro.activo() && grupo.leida_en != kNuncaLeida) GetCtrlVal(panel, kCamposRegistro[i], &valores[i]);
    }
    registro.fila(panel, rt::wall_time(), valores, fresca);
}

// Until the first good tick the fields hold the panel's defaults, which are
// no measurement: they open greyed, showing "—" instead, and the reading
// line says so.
bool sin_lecturas(int panel) {
    for (Lectura* l : {&lectura_instantaneos, &lectura_contadores}) {
        l->leida_en = kNuncaLeida;
        anotar_lectura(panel, *l, false);
    }
    poner_linea_lectura(panel, TOMADATOS_LECTURA, kLecturas);
    linea_estado.abrir(panel);
    ClearGraph(panel, TOMADATOS_TENDENCIA);
    SetCtrlVal(panel, TOMADATOS_REGISTRO, "");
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
    etiqueta_control(TOMADATOS_TENDENCIA, kTextoUltimosMinutos),
    etiqueta_control(TOMADATOS_REGISTRAR, kTextoIniciarRegistro),
    etiqueta_control(TOMADATOS_IMPRIMIR, kTextoImprimir),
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
    registro.poner_boton(panel);
}

int KV9TM_TOMA_DE_DATOS_TIMER(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_TIMER_TICK) return 0;

    // Three transactions; a failure ends the tick and leaves the later
    // controls with the values of the last good tick, greyed.
    float instantaneos[3];
    const bool leidos = linea_estado.anotar(
        Zorv_KV9TM_LeerDatosInstantaneos(Puerto, Identidad, instantaneos, Dirbase, Telefono, TCP_Puerto, IP));
    if (leidos) {
        SetCtrlVal(panel, TOMADATOS_TENSION, static_cast<double>(instantaneos[0]));
        SetCtrlVal(panel, TOMADATOS_CORRIENTE, static_cast<double>(instantaneos[1]));
        SetCtrlVal(panel, TOMADATOS_POTENCIA, static_cast<double>(instantaneos[2]));
    }
    paneles::anotar_lectura(panel, lectura_instantaneos, leidos);
    // The trend: a failed read is a gap in its lines.
    const double ahora = rt::wall_time();
    for (int i = 0; i < 3; ++i)
        AddGraphPoint(panel, TOMADATOS_TENDENCIA, i, ahora, leidos ? static_cast<double>(instantaneos[i]) : NAN);

    float referencia = 0.0f;
    double contadores[4];
    const bool contados = leidos &&
                          linea_estado.anotar(Zorv_KV9TM_LeerRefEnergia(Puerto, Identidad, &referencia, Dirbase,
                                                                        Telefono, TCP_Puerto, IP)) &&
                          linea_estado.anotar(Zorv_KV9TM_LeerEnergias_Tiempos(Puerto, Identidad, contadores, Dirbase,
                                                                              Telefono, TCP_Puerto, IP));
    if (contados) {
        SetCtrlVal(panel, TOMADATOS_ENERGIA1, contadores[0] * referencia / 1000.0);
        SetCtrlVal(panel, TOMADATOS_ENERGIA2, contadores[1] * referencia / 1000.0);
        SetCtrlVal(panel, TOMADATOS_TIEMPO1, contadores[2]);
        SetCtrlVal(panel, TOMADATOS_TIEMPO2, contadores[3]);
    }
    paneles::anotar_lectura(panel, lectura_contadores, contados);
    paneles::poner_linea_lectura(panel, TOMADATOS_LECTURA, kLecturas);
    if (contados) linea_estado.leido();
    linea_estado.mostrar(panel);
    escribir_fila(panel, contados);
    return 0;
}

int KV9TM_Terminar_Toma_Datos(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    SetCtrlAttribute(panel, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    registro.detener(panel);
    DiscardPanel(panel);
    if (panel == panel_toma_datos) panel_toma_datos = 0;
    DisplayPanel(panel_principal_temp);
    return 0;
}

int KV9TM_desactivar_timer_toma_de_datos(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    (void)callbackData, (void)eventData1, (void)eventData2;
    // Closing the window only stops the polling; the panel stays with its
    // last values until its exit button takes it away.
    // No more ticks, no more rows: the log stops with the polling.
    if (event == EVENT_CLOSE) {
        SetCtrlAttribute(panel, TOMADATOS_TIMER, ATTR_ENABLED, 0);
        registro.detener(panel);
    }
    return 0;
}

int KV9TM_Registrar_Toma_Datos(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    registro.alternar(panel, &panel_toma_datos);
    return 0;
}

int KV9TM_imprimir_pantalla_de_toma_de_datos(int panel, int control, int event, void* callbackData, int eventData1,
                                             int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    // What the panel shows, under the meter's identity and the time.
    comun::imprimir(panel, Zorv_Texto(kTextoTomaDatos), Identidad, Puerto, IP, TCP_Puerto);
    return 0;
}
