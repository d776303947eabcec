// Configuration panel: reads the instrument's settings when it opens and, on
// validation, writes back only what the operator changed.
#include <cmath>
#include <cstring>

#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "app/paneles.h"
#include "comm/zorv_modbus.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "ui/ui.h"
#include "zorv/kv9tm.h"

int panel_configuracion = 0;
unsigned short Iden = 0;
unsigned short DirB = 0;
float EscV = 0.0f;
float EscI = 0.0f;
float RefE = 0.0f;

namespace {

// The instrument needs time to store a setting before the next request.
constexpr double kPausaEscritura = 0.3;

// The identity as the field showed it at opening. The field takes only the
// unicast addresses 1 to 247, so an instrument that reports another value
// shows it brought into that range; left alone, that is no change to write.
int identidad_mostrada = -1;

bool lee_configuracion(int panel) {
    float escalas[3];
    if (Zorv_KV9TM_LeerEscalas(Puerto, Identidad, escalas, Dirbase, Telefono, TCP_Puerto, IP) != 1) return false;
    SetCtrlVal(panel, CONFIG_ESCALA_V, static_cast<double>(escalas[0]));
    SetCtrlVal(panel, CONFIG_ESCALA_I, static_cast<double>(escalas[1]));
    SetCtrlVal(panel, CONFIG_REF_ENERGIA, static_cast<double>(escalas[2]));
    EscV = escalas[0];
    EscI = escalas[1];
    RefE = escalas[2];

    int base = 0;
    if (Zorv_KV9TM_LeerDirBase(Puerto, Identidad, &base, Telefono, TCP_Puerto, IP) != 1) return false;
    DirB = static_cast<unsigned short>(base);
    SetCtrlVal(panel, CONFIG_DIRBASE, static_cast<int>(DirB));

    unsigned short identidad = 0;
    if (Zorv_KV9TM_LeerIdentidad(Puerto, Identidad, &identidad, Dirbase, Telefono, TCP_Puerto, IP) != 1) return false;
    SetCtrlVal(panel, CONFIG_IDENTIDAD, static_cast<int>(identidad));
    Iden = identidad;
    if (GetCtrlVal(panel, CONFIG_IDENTIDAD, &identidad_mostrada) < 0) identidad_mostrada = -1;

    char serie[16] = {};
    if (Zorv_KV9TM_LeerNumSerie(Puerto, Identidad, serie, Dirbase, Telefono, TCP_Puerto, IP) != 1) return false;
    SetCtrlVal(panel, CONFIG_NUMSERIE, serie);
    char version[16] = {};
    if (Zorv_KV9TM_LeerVerSoftware(Puerto, Identidad, version, Dirbase, Telefono, TCP_Puerto, IP) != 1) return false;
    SetCtrlVal(panel, CONFIG_VERSION, version);
    return true;
}

// Exact comparison: a setting counts as changed unless it is bit for bit the
// value read (a value that is not a number is always changed).
bool difiere(float entered, float stored) {
    return std::isnan(entered) || entered != stored;
}

using namespace paneles;

// Any read that fails at opening discards the panel silently.
constexpr Apertura kApertura{.recurso = CONFIG,
                             .panel = &panel_configuracion,
                             .preparar = lee_configuracion,
                             .poner_etiquetas = KV9TM_Poner_Etiquetas_CONFIGURACION};

constexpr Rotulo kRotulos[] = {
    titulo(kTextoConfiguracion),
    etiqueta_control(CONFIG_IDENTIDAD, kTextoIdentidad),
    etiqueta_control(CONFIG_NUMSERIE, kTextoNumSerie),
    etiqueta_control(CONFIG_VERSION, kTextoTipo),
    etiqueta_control(CONFIG_ESCALA_V, kTextoTensionNominal),
    etiqueta_control(CONFIG_ESCALA_I, kTextoCorriente),
    etiqueta_control(CONFIG_DIRBASE, kTextoDireccionBase),
    etiqueta_control(CONFIG_REF_ENERGIA, kTextoEnergia),
    etiqueta_control(CONFIG_CONTADORES, kTextoContadores),
    lineas_estado(CONFIG_LINEA_IDENTIDAD, CONFIG_LINEA_PUERTO, CONFIG_LINEA_VELOCIDAD, CONFIG_LINEA_TELEFONO),
    // The two buttons, which the panel definition would otherwise show in English.
    etiqueta_control(CONFIG_VALIDAR, kTextoAceptar),
    etiqueta_control(CONFIG_SALIR, kTextoSalir),
};

}  // namespace

int KV9TM_Configuracion(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    return paneles::abrir(panel, kApertura);
}

void KV9TM_Poner_Etiquetas_CONFIGURACION(int panel, char** tabla) {
    (void)tabla;  // texts come bounded through Zorv_Texto
    paneles::poner_rotulos(panel, kRotulos);
}

int Zorv_KV9TM_CONFIG_validar(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;

    // Five steps in a fixed order; a failed write stops the validation there.
    int identidad = 0;
    GetCtrlVal(panel, CONFIG_IDENTIDAD, &identidad);
    if (identidad != Iden && identidad != identidad_mostrada) {
        if (Zorv_KV9TM_EscribirIden(Puerto, Identidad, identidad, Dirbase, Telefono, TCP_Puerto, IP) != 1) return 0;
        // The instrument answers at the new address from now on: so does
        // every later request, and the main panel's identity follows so the
        // next switch-on reaches it too.
        Identidad = static_cast<unsigned char>(identidad);
        SetCtrlVal(panel_principal, PRINCIPAL_IDENTIDAD, static_cast<int>(Identidad));
    }
    Delay(kPausaEscritura);

    int base = 0;
    GetCtrlVal(panel, CONFIG_DIRBASE, &base);
    if (base != DirB) {
        if (Zorv_KV9TM_EscribirDirBase(Puerto, Identidad, base, Telefono, TCP_Puerto, IP) != 1) return 0;
        DirB = static_cast<unsigned short>(base);
        // The instrument moves its register map once it has answered the
        // write, so the following requests already use the new base.
        Dirbase = DirB;
    }
    Delay(kPausaEscritura);

    float valor = 0.0f;
    GetCtrlVal(panel, CONFIG_ESCALA_V, &valor);
    if (difiere(valor, EscV)) {
        if (Zorv_KV9TM_EscribirEscalaTension(Puerto, Identidad, valor, Dirbase, Telefono, TCP_Puerto, IP) != 1)
            return 0;
    }
    Delay(kPausaEscritura);

    GetCtrlVal(panel, CONFIG_ESCALA_I, &valor);
    if (difiere(valor, EscI)) {
        if (Zorv_KV9TM_EscribirEscalaCorriente(Puerto, Identidad, valor, Dirbase, Telefono, TCP_Puerto, IP) != 1)
            return 0;
    }
    Delay(kPausaEscritura);

    GetCtrlVal(panel, CONFIG_REF_ENERGIA, &valor);
    if (difiere(valor, RefE)) {
        if (Zorv_KV9TM_EscribirRefEnergia(Puerto, Identidad, valor, Dirbase, Telefono, TCP_Puerto, IP) != 1) return 0;
    }
    Delay(kPausaEscritura);
    return 0;
}

int Zorv_KV9TM_CONFIG_salir(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    // The counters panel lives inside this one and goes with it.
    if (panel_contadores > 0) panel_contadores = 0;
    DiscardPanel(panel);
    if (panel == panel_configuracion) panel_configuracion = 0;
    DisplayPanel(panel_principal_temp);
    return 0;
}
