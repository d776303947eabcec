// Energy counters panel: a child of the configuration panel that shows the four
// counters every second and presets them.
#include <cmath>
#include <cstdint>
#include <limits>

#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "app/paneles.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "ui/ui.h"
#include "zorv/kv9tm.h"

int panel_contadores = 0;

namespace {

constexpr int kCampos[4] = {CONTADORES_ENERGIA1, CONTADORES_ENERGIA2, CONTADORES_TIEMPO1, CONTADORES_TIEMPO2};

// What the program last put in each field, as the field gives it back. A
// field that still holds it was not changed by the operator, and is written
// back with the count the instrument holds at the moment of the write, read
// afresh: the field being edited is not refreshed by the ticks, so its shown
// value may be long out of date, and writing it back would roll the counter
// back.
struct Mostrado {
    bool valido;
    double valor;
};
Mostrado mostrado[4] = {};

using namespace paneles;

// The four fields as one reading: greyed in place while the instrument does
// not answer.
Lectura lectura{kCampos};
const Lectura* const kLecturas[] = {&lectura};
LineaEstado linea_estado{CONTADORES_ESTADO};

bool toma_mostrados(int panel) {
    // Until the first tick the fields hold the panel's own values; those are
    // no counts either, so they too count as not entered.
    for (int i = 0; i < 4; ++i)
        mostrado[i].valido = GetCtrlVal(panel, kCampos[i], &mostrado[i].valor) >= 0;
    // Nothing read yet, which the reading line and the fields say ("—",
    // greyed); the fields stay open for an entry.
    lectura.leida_en = kNuncaLeida;
    anotar_lectura(panel, lectura, false);
    poner_linea_lectura(panel, CONTADORES_LECTURA, kLecturas);
    linea_estado.abrir(panel);
    return true;
}

// Nothing is read at opening: the first values come with the first tick.
// Focus starts outside the counter fields, so all four follow the ticks.
constexpr Apertura kApertura{.recurso = CONTADORES,
                             .panel = &panel_contadores,
                             .dentro_del_llamante = true,
                             .preparar = toma_mostrados,
                             .poner_etiquetas = KV9TM_Poner_Etiquetas_CONFIG_CONT,
                             .timer = CONTADORES_TIMER,
                             .intervalo = 1.0,
                             .foco = CONTADORES_SALIR};

constexpr Rotulo kRotulos[] = {
    titulo(kTextoContadores),
    lineas_estado(CONTADORES_LINEA_IDENTIDAD, CONTADORES_LINEA_PUERTO, CONTADORES_LINEA_VELOCIDAD,
                  CONTADORES_LINEA_TELEFONO),
    // The counter labels and the close button, which the panel definition
    // would otherwise show in English. "Close", not "Exit": the button
    // leaves the configuration panel, with its own exit button, in place.
    numerada(CONTADORES_ENERGIA1, kTextoEnergia, 1),
    numerada(CONTADORES_ENERGIA2, kTextoEnergia, 2),
    numerada(CONTADORES_TIEMPO1, kTextoTiempo, 1),
    numerada(CONTADORES_TIEMPO2, kTextoTiempo, 2),
    etiqueta_control(CONTADORES_SALIR, kTextoCerrar),
};

}  // namespace

bool KV9TM_Contador_Desde_Valor(double value, int* counter) {
    // Truncation toward zero; a value outside the 32-bit range (or not a
    // number) is refused rather than written wrapped.
    if (!std::isfinite(value)) return false;
    double truncated = std::trunc(value);
    if (truncated < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        truncated > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    *counter = static_cast<int>(truncated);
    return true;
}

bool KV9TM_Contador_Desde_Energia(double energy, double reference, int* counter) {
    // A reference of 0 maps every count to energy 0: no count stands for an
    // entered energy, so nothing is computed from it.
    if (reference == 0.0 || !std::isfinite(reference)) return false;
    return KV9TM_Contador_Desde_Valor(1000.0 * energy / reference, counter);
}

int Zorv_KV9TM_CONFIG_visualiza_pantalla_de_contadores(int panel, int control, int event, void* callbackData,
                                                       int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    return paneles::abrir(panel, kApertura);
}

void KV9TM_Poner_Etiquetas_CONFIG_CONT(int panel, char** tabla) {
    (void)tabla;  // texts come bounded through Zorv_Texto
    paneles::poner_rotulos(panel, kRotulos);
}

int Zorv_KV9TM_CONT_timer(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_TIMER_TICK) return 0;
    // The field the operator is in keeps what they are typing: rewriting it
    // every second would wipe an entry before it could be committed, and
    // greying it (or a "—" in it) would mark their entry as an old reading.
    const int editando = GetActiveCtrl(panel);
    float referencia = 0.0f;
    double contadores[4];
    const bool leidos = linea_estado.anotar(Zorv_KV9TM_LeerRefEnergia(Puerto, Identidad, &referencia, Dirbase, Telefono,
                                                                      TCP_Puerto, IP)) &&
                        linea_estado.anotar(Zorv_KV9TM_LeerEnergias_Tiempos(Puerto, Identidad, contadores, Dirbase,
                                                                            Telefono, TCP_Puerto, IP));
    if (!leidos) {
        paneles::anotar_lectura(panel, lectura, false, editando);
        paneles::poner_linea_lectura(panel, CONTADORES_LECTURA, kLecturas);
        linea_estado.mostrar(panel);
        return 0;
    }
    linea_estado.leido();
    const double valores[4] = {contadores[0] * referencia / 1000.0, contadores[1] * referencia / 1000.0, contadores[2],
                               contadores[3]};
    for (int i = 0; i < 4; ++i) {
        if (kCampos[i] == editando) continue;
        SetCtrlVal(panel, kCampos[i], valores[i]);
        mostrado[i].valido = GetCtrlVal(panel, kCampos[i], &mostrado[i].valor) >= 0;
    }
    paneles::anotar_lectura(panel, lectura, true, editando);
    paneles::poner_linea_lectura(panel, CONTADORES_LECTURA, kLecturas);
    linea_estado.mostrar(panel);
    // The next tick comes a full interval after this one ended, however long
    // its transactions took.
    SetCtrlAttribute(panel, control, ATTR_ENABLED, 0);
    SetCtrlAttribute(panel, control, ATTR_ENABLED, 1);
    ResetTimer(panel, control);
    SetCtrlAttribute(panel, control, ATTR_ENABLED, 1);
    return 0;
}

int Zorv_KV9TM_CONT_cambia_valor_del_contador_de_energia(int panel, int control, int event, void* callbackData,
                                                         int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    // A write that does not happen is said, never left to pass for done.
    const char* ajuste = Zorv_Texto(kTextoContadores);
    float referencia = 0.0f;
    if (Zorv_KV9TM_LeerRefEnergia(Puerto, Identidad, &referencia, Dirbase, Telefono, TCP_Puerto, IP) != 1) {
        paneles::avisar_no_escrito(ajuste);
        return 0;
    }
    // All four are written at once, so one value that cannot be represented
    // stops the whole write; the next tick shows what the instrument holds.
    int contadores[4];
    bool sin_cambio[4];
    bool alguno_sin_cambio = false;
    for (int i = 0; i < 4; ++i) {
        double valor = 0.0;
        GetCtrlVal(panel, kCampos[i], &valor);
        sin_cambio[i] = mostrado[i].valido && valor == mostrado[i].valor;
        if (sin_cambio[i]) {
            alguno_sin_cambio = true;
            continue;
        }
        bool ok = i < 2 ? KV9TM_Contador_Desde_Energia(valor, referencia, &contadores[i])
                        : KV9TM_Contador_Desde_Valor(valor, &contadores[i]);
        if (!ok) return 0;
    }
    if (alguno_sin_cambio) {
        double actuales[4];
        if (Zorv_KV9TM_LeerEnergias_Tiempos(Puerto, Identidad, actuales, Dirbase, Telefono, TCP_Puerto, IP) != 1) {
            paneles::avisar_no_escrito(ajuste);
            return 0;
        }
        // The counters are signed 32-bit on the wire, so the cast is exact.
        for (int i = 0; i < 4; ++i)
            if (sin_cambio[i]) contadores[i] = static_cast<int>(actuales[i]);
    }
    if (Zorv_KV9TM_BorrarContadoresEnergia(Puerto, Identidad, contadores, Dirbase, Telefono, TCP_Puerto, IP) != 1)
        paneles::avisar_no_escrito(ajuste);
    return 0;
}

int Zorv_KV9TM_CONT_salir(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    SetCtrlAttribute(panel, CONTADORES_TIMER, ATTR_ENABLED, 0);
    DiscardPanel(panel);
    if (panel == panel_contadores) panel_contadores = 0;
    return 0;
}
