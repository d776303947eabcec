// Configuration panel: reads the instrument's settings when it opens and, on
// validation, writes back only what the operator changed.
#include <cmath>
#include <cstring>

#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "app/paneles.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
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

// A setting that was not written: said, and the validation ends there.
int no_escrito(int texto) {
    paneles::avisar_no_escrito(Zorv_Texto(texto));
    return 0;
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

    // Five steps in a fixed order. A field the operator changed (it no longer
    // shows what the program last put there or wrote) is compared with what
    // the instrument holds at that moment, read just before, and written when
    // they differ: a value written earlier and then entered back is written
    // again. A read or write that fails is shown and stops the validation.
    int identidad = 0;
    GetCtrlVal(panel, CONFIG_IDENTIDAD, &identidad);
    if (identidad != Iden && identidad != identidad_mostrada) {
        unsigned short actual = 0;
        if (Zorv_KV9TM_LeerIdentidad(Puerto, Identidad, &actual, Dirbase, Telefono, TCP_Puerto, IP) != 1 ||
            (actual != identidad &&
             Zorv_KV9TM_EscribirIden(Puerto, Identidad, identidad, Dirbase, Telefono, TCP_Puerto, IP) != 1))
            return no_escrito(kTextoIdentidad);
        // The instrument answers at the new address from now on: so does
        // every later request, and the main panel's identity follows so the
        // next switch-on reaches it too.
        Identidad = static_cast<unsigned char>(identidad);
        SetCtrlVal(panel_principal, PRINCIPAL_IDENTIDAD, static_cast<int>(Identidad));
        Iden = static_cast<unsigned short>(identidad);
        identidad_mostrada = identidad;
    }
    Delay(kPausaEscritura);

    int base = 0;
    GetCtrlVal(panel, CONFIG_DIRBASE, &base);
    if (base != DirB) {
        int actual = 0;
        if (Zorv_KV9TM_LeerDirBase(Puerto, Identidad, &actual, Telefono, TCP_Puerto, IP) != 1 ||
            (actual != base && Zorv_KV9TM_EscribirDirBase(Puerto, Identidad, base, Telefono, TCP_Puerto, IP) != 1))
            return no_escrito(kTextoDireccionBase);
        DirB = static_cast<unsigned short>(base);
        // The instrument moves its register map once it has answered the
        // write, so the following requests already use the new base.
        Dirbase = DirB;
    }
    Delay(kPausaEscritura);

    // The three scales, each against the instrument's value of the moment.
    struct Escala {
        int control;
        float* mostrado;
        int indice;  // in the read of the three
        int texto;
        int (*escribir)(int, unsigned char, float, int, const char*, int, const char*);
    };
    const Escala escalas[] = {
        {CONFIG_ESCALA_V, &EscV, 0, kTextoTensionNominal, Zorv_KV9TM_EscribirEscalaTension},
        {CONFIG_ESCALA_I, &EscI, 1, kTextoCorriente, Zorv_KV9TM_EscribirEscalaCorriente},
        {CONFIG_REF_ENERGIA, &RefE, 2, kTextoEnergia, Zorv_KV9TM_EscribirRefEnergia},
    };
    for (const Escala& e : escalas) {
        float valor = 0.0f;
        GetCtrlVal(panel, e.control, &valor);
        if (difiere(valor, *e.mostrado)) {
            float actuales[3];
            if (Zorv_KV9TM_LeerEscalas(Puerto, Identidad, actuales, Dirbase, Telefono, TCP_Puerto, IP) != 1 ||
                (difiere(valor, actuales[e.indice]) &&
                 e.escribir(Puerto, Identidad, valor, Dirbase, Telefono, TCP_Puerto, IP) != 1))
                return no_escrito(e.texto);
            *e.mostrado = valor;
        }
        Delay(kPausaEscritura);
    }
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
