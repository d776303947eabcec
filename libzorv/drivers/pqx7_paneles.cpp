// The PQX7's panels: one label table per panel of PQX7.uir walked by one
// routine, the main panel's communications switch, and the About pop-up.
// Window code, so it is a part of its own beside the register functions,
// which link none.
#include "zorv/pqx7_paneles.h"

#include "PQX7.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/rs232.h"
#include "ui/rotulos.h"
#include "ui/ui.h"
#include "zorv/errores.h"
#include "zorv/version.h"

namespace {

// The label tables and their walker are the toolkit's (ui/rotulos.h).
using namespace rt::ui;
// Each table entry is built by a constexpr helper, so every label table below is a compile-time
// constant array. The helper adds no work of its own beyond the toolkit call.
constexpr Rotulo etiqueta(int control, int texto) {
    return rt::ui::etiqueta_control(control, texto);
}
// Binds a switch's off text to kTextoApagado, so every switch in every table shows the same pair
// of strings. In the tables it always sits right after the switch's own label.
constexpr Rotulo apagado(int control) {
    return rt::ui::texto_apagado(control, kTextoApagado);
}
// The on-side partner of apagado, with kTextoEncendido. Tables list it right after apagado for the
// same control.
constexpr Rotulo encendido(int control) {
    return rt::ui::texto_encendido(control, kTextoEncendido);
}
// Hands Zorv_Texto to the toolkit walker, so text ids become strings only when a panel is
// labelled, not when a table is built. The span takes any of the arrays below with its size
// deduced, so adding an entry needs no count kept anywhere.
void poner_rotulos(int panel, std::span<const Rotulo> rotulos) {
    rt::ui::poner_rotulos(panel, rotulos, Zorv_Texto);
}

// ---- The tables: first the title, then the controls in the panel's order ----
// Labels made of capitals and digits (V1, THD IL2, X3) are symbols and stay as
// the panel file has them, as do units, port names, speeds and the language
// names of the language menu.

constexpr Rotulo kPrincipal[] = {
    etiqueta(PRINCIPAL_PUERTO, kTextoPuerto),
    etiqueta(PRINCIPAL_VELOCIDAD, kTextoBaudios),
    etiqueta(PRINCIPAL_MODO, kTextoModoSerie),
    item_lista(PRINCIPAL_MODO, 0, kTextoModo8N1, 0),
    item_lista(PRINCIPAL_MODO, 1, kTextoModo8O1, 1),
    item_lista(PRINCIPAL_MODO, 2, kTextoModo8E1, 2),
    item_lista(PRINCIPAL_MODO, 3, kTextoModo8N2, 3),
    etiqueta(PRINCIPAL_IP, kTextoIpServidor),
    etiqueta(PRINCIPAL_TCP_PUERTO, kTextoPuertoTcp),
    etiqueta(PRINCIPAL_IDENTIDAD, kTextoIdentidad),
    etiqueta(PRINCIPAL_COMUNICACIONES, kTextoEstado),
    apagado(PRINCIPAL_COMUNICACIONES),
    encendido(PRINCIPAL_COMUNICACIONES),
    mensaje(PRINCIPAL_FILA_V, kTextoTensionFase),
    etiqueta(PRINCIPAL_FR, kTextoFrecuencia),
    mensaje(PRINCIPAL_FILA_VL, kTextoTensionLinea),
    etiqueta(PRINCIPAL_IN, kTextoNeutro),
    mensaje(PRINCIPAL_FILA_I, kTextoCorriente),
    etiqueta(PRINCIPAL_PF, kTextoFactorPotencia),
    mensaje(PRINCIPAL_FILA_P, kTextoPotenciaActiva),
    etiqueta(PRINCIPAL_P123, kTextoTotal),
    mensaje(PRINCIPAL_FILA_Q, kTextoPotenciaReactiva),
    etiqueta(PRINCIPAL_Q123, kTextoTotal),
    mensaje(PRINCIPAL_FILA_S, kTextoPotenciaAparente),
    etiqueta(PRINCIPAL_S123, kTextoTotal),
    etiqueta(PRINCIPAL_TOMA_DATOS, kTextoTomaDatos),
    etiqueta(PRINCIPAL_CALIDAD, kTextoCalidad),
    etiqueta(PRINCIPAL_ENERGIAS, kTextoEnergias),
    etiqueta(PRINCIPAL_DEMANDA, kTextoDemanda),
    etiqueta(PRINCIPAL_HARMONICOS, kTextoArmonicos),
    etiqueta(PRINCIPAL_MAXMIN, kTextoMaxMin),
    etiqueta(PRINCIPAL_MODULOS, kTextoModulos),
    etiqueta(PRINCIPAL_CONFIGURACION, kTextoConfiguracion),
    etiqueta(PRINCIPAL_VERSION, kTextoVersiones),
    etiqueta(PRINCIPAL_SALIR, kTextoSalir),
    menu(MENUBAR_IDIOMA, kTextoIdioma),
    menu(MENUBAR_AYUDA, kTextoInformacion),
    item_menu(MENUBAR_AYUDA_ACERCADE, kTextoAcercaDe, "PQX7"),
};

// Title first, then the panel's controls in order; the tables that follow keep this layout.
constexpr Rotulo kCalidad[] = {
    titulo(kTextoCalidad),
    etiqueta(CALIDAD_INDICADORES, kTextoIndicadoresCalidad),
    etiqueta(CALIDAD_SALIR, kTextoSalir),
};

// The two scale controls share one text id, kTextoEscala, and differ only by the number 5 or 6
// given to numerada. The three item_lista entries cover items 0 to 2 of the wiring list.
constexpr Rotulo kConfiguracion[] = {
    titulo(kTextoConfiguracion),
    etiqueta(CONFIGURACION_IDENTIDAD, kTextoIdentidad),
    etiqueta(CONFIGURACION_BAUDIOS, kTextoBaudios),
    etiqueta(CONFIGURACION_CONEXIONADO, kTextoConexionado),
    item_lista(CONFIGURACION_CONEXIONADO, 0, kTextoTrifasica4Hilos, 0),
    item_lista(CONFIGURACION_CONEXIONADO, 1, kTextoTrifasica3Hilos, 1),
    item_lista(CONFIGURACION_CONEXIONADO, 2, kTextoMonofasica, 2),
    etiqueta(CONFIGURACION_PRIMARIO_I, kTextoPrimarioCorriente),
    etiqueta(CONFIGURACION_SECUNDARIO_I, kTextoSecundarioCorriente),
    etiqueta(CONFIGURACION_PRIMARIO_V, kTextoPrimarioTension),
    etiqueta(CONFIGURACION_SECUNDARIO_V, kTextoSecundarioTension),
    numerada(CONFIGURACION_ESCALA5, kTextoEscala, 5),
    numerada(CONFIGURACION_ESCALA6, kTextoEscala, 6),
    etiqueta(CONFIGURACION_FECHA, kTextoFechaHora),
    etiqueta(CONFIGURACION_ENVIAR_FECHA, kTextoEnviarReloj),
    etiqueta(CONFIGURACION_RELES, kTextoReles),
    etiqueta(CONFIGURACION_VALIDAR, kTextoAceptar),
    etiqueta(CONFIGURACION_SALIR, kTextoSalir),
};

// Each digital output repeats the same block: numbered label, three mode items, state label, then
// off and on texts. Output 1 uses numerada 1 and output 2 uses numerada 2.
constexpr Rotulo kReles[] = {
    titulo(kTextoSalidasDigitales),
    numerada(RELES_MODO1, kTextoSalida, 1),
    item_lista(RELES_MODO1, 0, kTextoDigital, 0),
    item_lista(RELES_MODO1, 1, kTextoPulsos, 1),
    item_lista(RELES_MODO1, 2, kTextoAlarmas, 2),
    etiqueta(RELES_ESTADO1, kTextoEstado),
    apagado(RELES_ESTADO1),
    encendido(RELES_ESTADO1),
    numerada(RELES_MODO2, kTextoSalida, 2),
    item_lista(RELES_MODO2, 0, kTextoDigital, 0),
    item_lista(RELES_MODO2, 1, kTextoPulsos, 1),
    item_lista(RELES_MODO2, 2, kTextoAlarmas, 2),
    etiqueta(RELES_ESTADO2, kTextoEstado),
    apagado(RELES_ESTADO2),
    encendido(RELES_ESTADO2),
    etiqueta(RELES_VALIDAR, kTextoAceptar),
    etiqueta(RELES_SALIR, kTextoSalir),
};

// Integration period, maximum demand and the clear button, then exit.
constexpr Rotulo kDemanda[] = {
    titulo(kTextoDemanda),
    etiqueta(DEMANDA_PERIODO, kTextoPeriodoIntegracion),
    etiqueta(DEMANDA_MAXIMA, kTextoMaximaDemanda),
    etiqueta(DEMANDA_BORRAR, kTextoBorrar),
    etiqueta(DEMANDA_SALIR, kTextoSalir),
};

// Both counters and the three sub-panels (tariffs, costs, CO2) are labelled here; each sub-panel
// has its own table below.
constexpr Rotulo kEnergias[] = {
    titulo(kTextoEnergias),
    etiqueta(ENERGIAS_ACTIVA, kTextoEnergiaActiva),
    etiqueta(ENERGIAS_REACTIVA, kTextoEnergiaReactiva),
    etiqueta(ENERGIAS_APARENTE, kTextoEnergiaAparente),
    etiqueta(ENERGIAS_TIEMPO_ALIMENTADO, kTextoTiempoAlimentado),
    etiqueta(ENERGIAS_TIEMPO_CARGA, kTextoTiempoCarga),
    etiqueta(ENERGIAS_TARIFAS, kTextoTarifas),
    etiqueta(ENERGIAS_COSTES, kTextoCostes),
    etiqueta(ENERGIAS_CO2, kTextoEmisionesCO2),
    etiqueta(ENERGIAS_BORRAR, kTextoBorrar),
    etiqueta(ENERGIAS_SALIR, kTextoSalir),
};

// Title, the counters control and exit.
constexpr Rotulo kTarifas[] = {
    titulo(kTextoTarifas),
    etiqueta(TARIFAS_CONTADORES, kTextoContadores),
    etiqueta(TARIFAS_SALIR, kTextoSalir),
};

// kTextoCostes serves both the panel title and its counters control.
constexpr Rotulo kCostes[] = {
    titulo(kTextoCostes),
    etiqueta(COSTES_CONTADORES, kTextoCostes),
    etiqueta(COSTES_PRECIOS, kTextoPrecioKwh),
    etiqueta(COSTES_SALIR, kTextoSalir),
};

// As with costs, one text, kTextoEmisionesCO2, labels both the title and the counters.
constexpr Rotulo kCO2[] = {
    titulo(kTextoEmisionesCO2),
    etiqueta(CO2_CONTADORES, kTextoEmisionesCO2),
    etiqueta(CO2_FACTORES, kTextoFactorEmision),
    etiqueta(CO2_SALIR, kTextoSalir),
};

// Labels the THD control, the spectrum button and exit.
constexpr Rotulo kArmonicos[] = {
    titulo(kTextoArmonicos),
    etiqueta(HARMONICOS_THD, kTextoDistorsionArmonica),
    etiqueta(HARMONICOS_ESPECTRO, kTextoEspectro),
    etiqueta(HARMONICOS_SALIR, kTextoSalir),
};

// Labels the HARMGRAPH panel: channel selector, percentage spectrum and exit.
constexpr Rotulo kEspectro[] = {
    titulo(kTextoEspectro),
    etiqueta(HARMGRAPH_CANAL, kTextoCanal),
    etiqueta(HARMGRAPH_ESPECTRO, kTextoArmonicosPorcentaje),
    etiqueta(HARMGRAPH_SALIR, kTextoSalir),
};

// Labels the max/min values control, its clear button and exit.
constexpr Rotulo kMaxMin[] = {
    titulo(kTextoMaxMin),
    etiqueta(MAXMIN_VALORES, kTextoMaximoMinimo),
    etiqueta(MAXMIN_BORRAR, kTextoBorrar),
    etiqueta(MAXMIN_SALIR, kTextoSalir),
};

// The four slot buttons share kTextoAbrir; the slot names X1 to X4 are symbols and keep the panel
// file's text.
constexpr Rotulo kModulos[] = {
    titulo(kTextoModulos),
    etiqueta(MODULOS_CONECTADOS, kTextoModulosConectados),
    etiqueta(MODULOS_ABRIR_X1, kTextoAbrir),
    etiqueta(MODULOS_ABRIR_X2, kTextoAbrir),
    etiqueta(MODULOS_ABRIR_X3, kTextoAbrir),
    etiqueta(MODULOS_ABRIR_X4, kTextoAbrir),
    etiqueta(MODULOS_SALIR, kTextoSalir),
};

// Labels the three average readings and the instantaneous-values control.
constexpr Rotulo kTomaDatos[] = {
    titulo(kTextoTomaDatos),
    etiqueta(TOMADATOS_VFMEDIA, kTextoTensionFaseMedia),
    etiqueta(TOMADATOS_VLMEDIA, kTextoTensionLineaMedia),
    etiqueta(TOMADATOS_IMEDIA, kTextoCorrienteMedia),
    etiqueta(TOMADATOS_VALORES, kTextoValoresInstantaneos),
    etiqueta(TOMADATOS_SALIR, kTextoSalir),
};

// Four numbered version labels, 1 to 4, from one text id.
constexpr Rotulo kVersion[] = {
    titulo(kTextoVersiones),
    numerada(VERSION_1, kTextoVersion, 1),
    numerada(VERSION_2, kTextoVersion, 2),
    numerada(VERSION_3, kTextoVersion, 3),
    numerada(VERSION_4, kTextoVersion, 4),
    etiqueta(VERSION_SALIR, kTextoSalir),
};

// The period label is the only entry built with a format string, which appends "(min)".
constexpr Rotulo kDM1[] = {
    titulo(kTextoRegistrador),
    con_formato(DM1_PERIODO, kTextoPeriodoRegistro, "%s (min)"),
    etiqueta(DM1_ARCHIVO, kTextoArchivo),
    etiqueta(DM1_REGISTRO, kTextoRegistro),
    etiqueta(DM1_LONGITUD, kTextoLongitud),
    etiqueta(DM1_LEER, kTextoLeer),
    etiqueta(DM1_DATOS, kTextoRegistros),
    etiqueta(DM1_BORRAR, kTextoBorrar),
    etiqueta(DM1_SALIR, kTextoSalir),
};

// Each module table passes its module name, here "DM5", as a second argument to titulo beside
// kTextoModulo.
constexpr Rotulo kDM5[] = {
    titulo(kTextoModulo, "DM5"),
    etiqueta(DM5_ESTADO, kTextoEstado),
    etiqueta(DM5_CONFIG, kTextoConfiguracion),
    etiqueta(DM5_SALIR, kTextoSalir),
};

// Both outputs carry off and on texts, like the main panel's switch; inputs and pulse counters are
// numbered 1 and 2.
constexpr Rotulo kDM6[] = {
    titulo(kTextoModulo, "DM6"),
    numerada(DM6_ENTRADA1, kTextoEntrada, 1),
    numerada(DM6_ENTRADA2, kTextoEntrada, 2),
    numerada(DM6_PULSOS1, kTextoPulsos, 1),
    numerada(DM6_PULSOS2, kTextoPulsos, 2),
    numerada(DM6_SALIDA1, kTextoSalida, 1),
    apagado(DM6_SALIDA1),
    encendido(DM6_SALIDA1),
    numerada(DM6_SALIDA2, kTextoSalida, 2),
    apagado(DM6_SALIDA2),
    encendido(DM6_SALIDA2),
    etiqueta(DM6_CONFIG, kTextoConfiguracion),
    etiqueta(DM6_SALIR, kTextoSalir),
};

// Four inputs and four pulse counters, numbered 1 to 4, with no output switches.
constexpr Rotulo kDM7[] = {
    titulo(kTextoModulo, "DM7"),
    numerada(DM7_ENTRADA1, kTextoEntrada, 1),
    numerada(DM7_ENTRADA2, kTextoEntrada, 2),
    numerada(DM7_ENTRADA3, kTextoEntrada, 3),
    numerada(DM7_ENTRADA4, kTextoEntrada, 4),
    numerada(DM7_PULSOS1, kTextoPulsos, 1),
    numerada(DM7_PULSOS2, kTextoPulsos, 2),
    numerada(DM7_PULSOS3, kTextoPulsos, 3),
    numerada(DM7_PULSOS4, kTextoPulsos, 4),
    etiqueta(DM7_CONFIG, kTextoConfiguracion),
    etiqueta(DM7_SALIR, kTextoSalir),
};

// A single numbered input, then configuration and exit.
constexpr Rotulo kDM9[] = {
    titulo(kTextoModulo, "DM9"),
    numerada(DM9_ENTRADA1, kTextoEntrada, 1),
    etiqueta(DM9_CONFIG, kTextoConfiguracion),
    etiqueta(DM9_SALIR, kTextoSalir),
};

// DM11, DM12 and DM13 carry only their title, a configuration button and exit.
constexpr Rotulo kDM11[] = {
    titulo(kTextoModulo, "DM11"),
    etiqueta(DM11_CONFIG, kTextoConfiguracion),
    etiqueta(DM11_SALIR, kTextoSalir),
};

constexpr Rotulo kDM12[] = {
    titulo(kTextoModulo, "DM12"),
    etiqueta(DM12_CONFIG, kTextoConfiguracion),
    etiqueta(DM12_SALIR, kTextoSalir),
};

constexpr Rotulo kDM13[] = {
    titulo(kTextoModulo, "DM13"),
    etiqueta(DM13_CONFIG, kTextoConfiguracion),
    etiqueta(DM13_SALIR, kTextoSalir),
};

// ---- The link that the switch opens ----

ZorvPQX7Enlace enlace{};

// One serial framing: data bits, a parity code and stop bits. Going by the mode order 8N1, 8O1,
// 8E1, parity 0, 1 and 2 mean none, odd and even.
struct Trama {
    int bits, paridad, stops;
};
// Serial framings by mode: 8N1, 8O1, 8E1, 8N2.
constexpr std::array<Trama, 4> kTramas{{{8, 0, 1}, {8, 1, 1}, {8, 2, 1}, {8, 0, 2}}};

// These two groups are dimmed or undimmed together by the switch handler. When a link is open,
// each branch dims the other link type's settings.
constexpr std::array<int, 3> kAjustesSerie{PRINCIPAL_MODO, PRINCIPAL_VELOCIDAD, PRINCIPAL_PUERTO};
constexpr std::array<int, 2> kAjustesTCP{PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO};

// Sets ATTR_DIMMED to the same value on each listed control: 1 dims, 0 restores. An empty span
// does nothing.
void atenuar(int panel, std::span<const int> controles, int atenuado) {
    for (int control : controles)
        SetCtrlAttribute(panel, control, ATTR_DIMMED, atenuado);
}

}  // namespace

// Each exported labelling function fills one panel from its table; the char** argument is not
// used.
void PQX7_Poner_Etiquetas_PRINCIPAL(int panel, char**) {
    poner_rotulos(panel, kPrincipal);
}
void PQX7_Poner_Etiquetas_CALIDAD(int panel, char**) {
    poner_rotulos(panel, kCalidad);
}
void PQX7_Poner_Etiquetas_CONFIGURACION(int panel, char**) {
    poner_rotulos(panel, kConfiguracion);
}
void PQX7_Poner_Etiquetas_Config_RELES(int panel, char**) {
    poner_rotulos(panel, kReles);
}
void PQX7_Poner_Etiquetas_DEMANDA(int panel, char**) {
    poner_rotulos(panel, kDemanda);
}
void PQX7_Poner_Etiquetas_ENERGIAS(int panel, char**) {
    poner_rotulos(panel, kEnergias);
}
void PQX7_Poner_Etiquetas_Energias_TARIFAS(int panel, char**) {
    poner_rotulos(panel, kTarifas);
}
void PQX7_Poner_Etiquetas_Energia_COSTES(int panel, char**) {
    poner_rotulos(panel, kCostes);
}
void PQX7_Poner_Etiquetas_Energias_CO2(int panel, char**) {
    poner_rotulos(panel, kCO2);
}
void PQX7_Poner_Etiquetas_HARMONICOS(int panel, char**) {
    poner_rotulos(panel, kArmonicos);
}
void PQX7_Poner_Etiquetas_Harmonicos_HARMGRAPH(int panel, char**) {
    poner_rotulos(panel, kEspectro);
}
void PQX7_Poner_Etiquetas_MAXMIN(int panel, char**) {
    poner_rotulos(panel, kMaxMin);
}
void PQX7_Poner_Etiquetas_MODULOS(int panel, char**) {
    poner_rotulos(panel, kModulos);
}
void PQX7_Poner_Etiquetas_TOMADATOS(int panel, char**) {
    poner_rotulos(panel, kTomaDatos);
}
void PQX7_Poner_Etiquetas_VERSION(int panel, char**) {
    poner_rotulos(panel, kVersion);
}
void PQX7_Poner_Etiquetas_DM1(int panel, char**) {
    poner_rotulos(panel, kDM1);
}
void PQX7_Poner_Etiquetas_DM5(int panel, char**) {
    poner_rotulos(panel, kDM5);
}
void PQX7_Poner_Etiquetas_DM6(int panel, char**) {
    poner_rotulos(panel, kDM6);
}
void PQX7_Poner_Etiquetas_DM7(int panel, char**) {
    poner_rotulos(panel, kDM7);
}
void PQX7_Poner_Etiquetas_DM9(int panel, char**) {
    poner_rotulos(panel, kDM9);
}
void PQX7_Poner_Etiquetas_DM11(int panel, char**) {
    poner_rotulos(panel, kDM11);
}
void PQX7_Poner_Etiquetas_DM12(int panel, char**) {
    poner_rotulos(panel, kDM12);
}
void PQX7_Poner_Etiquetas_DM13(int panel, char**) {
    poner_rotulos(panel, kDM13);
}

// Gives read-only access to the file's single link state, so other code can read the port, framing
// and resultado left by the last switch change.
const ZorvPQX7Enlace* PQX7_Enlace(void) {
    return &enlace;
}

// Runs on each change of the communications switch. It closes any open link, then, if the switch
// is on, reads the settings, opens a serial or TCP link and dims the settings of the unused kind.
// On failure it turns the switch back off.
void PQX7_Comunicaciones_On_Off(int panel) {
    int identidad = 0;
    GetCtrlVal(panel, PRINCIPAL_IDENTIDAD, &identidad);
    // Stored before the switch test, so even switching off updates the identity; the cast keeps
    // the low 8 bits, e.g. 300 becomes 44.
    enlace.identidad = static_cast<unsigned char>(identidad);
    int interruptor = 0;
    GetCtrlVal(panel, PRINCIPAL_COMUNICACIONES, &interruptor);

    // Any value other than 1 counts as off, and resultado takes that value.
    if (interruptor != 1) {
        atenuar(panel, kAjustesSerie, 0);
        atenuar(panel, kAjustesTCP, 0);
        // Close what was opened, even if the port selector changed since.
        if (enlace.abierto) Zorv_Cerrar_Puerto(enlace.puerto);
        // Cleared whether or not a port was open, so a second off does not close again.
        enlace.abierto = 0;
        enlace.resultado = interruptor;
        return;
    }
    // Switching on while open (the switch set on again by the program):
    // the link in use is closed first, never left behind.
    if (enlace.abierto) Zorv_Cerrar_Puerto(enlace.puerto);
    // Marked closed before the new settings are read, so a failed opening below leaves abierto at
    // 0.
    enlace.abierto = 0;

    GetCtrlVal(panel, PRINCIPAL_PUERTO, &enlace.puerto);
    GetCtrlVal(panel, PRINCIPAL_VELOCIDAD, &enlace.velocidad);
    GetCtrlVal(panel, PRINCIPAL_MODO, &enlace.modo);
    // The shared Puerto variable follows the selector as well, set before the opening is tried.
    Puerto = enlace.puerto;

    // The port number alone decides between TCP and serial.
    if (zorv_es_tcp(enlace.puerto)) {
        char ip[256] = {};
        GetCtrlVal(panel, PRINCIPAL_IP, ip);
        // An address longer than the field's 15 characters is cut, as the
        // panel's own field would have refused it.
        std::memcpy(enlace.ip, ip, sizeof enlace.ip - 1);
        enlace.ip[sizeof enlace.ip - 1] = '\0';
        GetCtrlVal(panel, PRINCIPAL_TCP_PUERTO, &enlace.tcp_puerto);
        const int r = Zorv_Abrir_Puerto(enlace.puerto, enlace.velocidad, enlace.bits, enlace.paridad, enlace.stops,
                                        static_cast<unsigned short>(enlace.tcp_puerto), enlace.ip);
        // A TCP failure turns the switch back off and records -2, so callers can tell it apart
        // from a serial failure (-1).
        if (r < 0) {
            SetCtrlVal(panel, PRINCIPAL_COMUNICACIONES, 0);
            MessagePopup("TCP Client", "Connection to server failed !");
            enlace.resultado = -2;
            return;
        }
        atenuar(panel, kAjustesSerie, 1);
        atenuar(panel, kAjustesTCP, 0);
    } else {
        // A mode outside 0 to 3 keeps the framing from the previous opening. For example, mode 2
        // gives {8, 2, 1}, which is 8E1.
        if (enlace.modo >= 0 && enlace.modo < static_cast<int>(kTramas.size())) {
            const Trama& t = kTramas[static_cast<std::size_t>(enlace.modo)];
            enlace.bits = t.bits;
            enlace.paridad = t.paridad;
            enlace.stops = t.stops;
        }
        // Clearing the TCP fields lets readers of PQX7_Enlace see that the open link is serial.
        enlace.tcp_puerto = 0;
        enlace.ip[0] = '\0';
        const int r =
            Zorv_Abrir_Puerto(enlace.puerto, enlace.velocidad, enlace.bits, enlace.paridad, enlace.stops, 0, "");
        if (r < 0) {
            // The library's text for the code, then which device and why.
            char mensaje[1024];
            // Fills the buffer with the library's message for code r, limited to the buffer's
            // size.
            Zorv_Texto_Apertura_Serie(r, mensaje, sizeof mensaje);
            MessagePopup("Apertura del Puerto", mensaje);
            SetCtrlVal(panel, PRINCIPAL_COMUNICACIONES, 0);
            enlace.resultado = -1;
            return;
        }
        atenuar(panel, kAjustesSerie, 0);
        atenuar(panel, kAjustesTCP, 1);
    }
    // Set only after a successful opening, so the next switch change closes only a port that
    // really opened; resultado 1 means open.
    enlace.abierto = 1;
    enlace.resultado = 1;
}

// Ties the header's constant to panel 23. If PQX7.h changes that number, the build stops instead
// of LoadPanel loading another panel.
static_assert(ACERCADE == 23, "the About pop-up is panel 23 of PQX7.uir");

namespace {

// The About panel's close box: removes the pop-up; the panel, loaded afresh
// at every opening, is discarded rather than left behind hidden. Bound by
// pointer, so a program's panel file need not name a library function.
int terminar_acercade(int panel, int event, void*, int, int) {
    // Only the close event acts; every other event returns 0 and leaves the pop-up in place.
    if (event == EVENT_CLOSE) {
        // The pop-up is removed before its panel is discarded.
        PQX7_Terminar_Visualizar_AcercaDe();
        DiscardPanel(panel);
    }
    return 0;
}

}  // namespace

int PQX7_Visualiza_Pantalla_AcercaDe(int panel) {
    // A fresh copy is loaded as a child of the given panel on every call; a negative LoadPanel
    // result is returned unchanged and nothing is installed.
    const int acercade = LoadPanel(panel, "PQX7.uir", ACERCADE);
    if (acercade < 0) return acercade;
    // The close handler is set by pointer, so it works whatever callback names the panel file
    // holds.
    SetPanelAttribute(acercade, ATTR_CALLBACK_FUNCTION_POINTER_PANEL, terminar_acercade);
    // The title is translated at each opening, so it follows the current language.
    SetPanelAttribute(acercade, ATTR_TITLE, Zorv_Texto(kTextoInformacion));
    SetCtrlVal(acercade, ACERCADE_PROGRAMA, NOMBRE_PROGRAMA);
    SetCtrlVal(acercade, ACERCADE_FABRICANTE, ZORV_FABRICANTE);
    SetCtrlVal(acercade, ACERCADE_FABRICANTE_ANIO, ZORV_FABRICANTE_ANIO);
    // Shows the panel as a pop-up and returns InstallPopup's result to the caller.
    return InstallPopup(acercade);
}

int PQX7_Terminar_Visualizar_AcercaDe(void) {
    // An argument of 0 removes only the most recently installed pop-up, leaving any others in
    // place.
    return RemovePopup(0);
}
