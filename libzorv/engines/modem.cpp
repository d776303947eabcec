// Modem link: dialling with Hayes commands, the progress pop-up, the exit
// delay after a failed dial, the inactivity hang-up and the call reuse rule
// of the engines.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/enlace.h"
#include "base/modem_call.h"
#include "engines/emergentes.h"
#include "engines/modem_popup.h"
#include "engines/modem_respuesta.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "ui/ui.h"

int modem_cancelado = 0;

namespace {

constexpr double kTiempoDePuerto = 5.0;
constexpr double kEsperaOk = 5.0;
constexpr double kEsperaResultado = 300.0;
constexpr double kPaso = 1.0;
// The clock's rounding must not add a step to a wait of whole steps.
constexpr double kHolgura = 1e-6;
constexpr double kRetardoDeSalida = 5.0;
constexpr double kInactividad = 180.0;

using zorv::modem::leer_resultado;

zorv::modem::Respuesta g_respuesta;
ZorvModemPopup g_popup{};
// The inactivity timer: a panel never shown, with one timer control.
int g_panel_inactividad = 0;
int g_temporizador = 0;
bool g_marcando = false;

using zorv::detail::panel_vivo;
using zorv::detail::quitar_popup;

void mostrar(const char* texto) {
    SetCtrlVal(g_popup.panel, g_popup.mensaje, texto);
}

void enviar(zorv::Enlace& enlace, std::string_view comando) {
    // Every command ends with a carriage return and nothing else.
    std::array<char, 8> linea{};
    const std::size_t n = std::min(comando.size(), linea.size() - 1);
    std::memcpy(linea.data(), comando.data(), n);
    linea[n] = '\r';
    enlace.escribir(std::span<const char>(linea.data(), n + 1));
}

// Appends what waits in the input queue, all of it.
void leer_lo_que_espera(zorv::EnlaceSerie& enlace) {
    std::array<char, 256> trozo{};
    int quedan = enlace.en_espera();
    while (quedan > 0) {
        const int leidos =
            enlace.leer(std::span(trozo).first(std::min(static_cast<std::size_t>(quedan), trozo.size())));
        if (leidos <= 0) break;
        g_respuesta.anadir(std::span<const char>(trozo.data(), static_cast<std::size_t>(leidos)));
        quedan -= leidos;
    }
}

bool cancelado(void*) {
    return modem_cancelado != 0;
}

// One step of the waits for the modem: a second in which the user interface
// lives (the Cancel button's callback may run), then what is still pending.
void esperar_un_paso() {
    rt::ui_process_events_until(Timer() + kPaso, nullptr, nullptr);
    ProcessSystemEvents();
}

void mostrar_popup() {
    char titulo[256];
    std::snprintf(titulo, sizeof titulo, "%s", Zorv_Texto(kTextoModem));
    g_popup.panel = NewPanel(0, titulo, VAL_AUTO_CENTER, VAL_AUTO_CENTER, 88, 298);
    const int imagen = NewCtrl(g_popup.panel, CTRL_PICTURE, "", 15, 20);
    SetCtrlAttribute(g_popup.panel, imagen, ATTR_IMAGE_FILE, "phone_a.ico");
    g_popup.mensaje = NewCtrl(g_popup.panel, CTRL_TEXT_MSG, "", 20, 78);
    SetCtrlAttribute(g_popup.panel, g_popup.mensaje, ATTR_WIDTH, 200);
    SetCtrlAttribute(g_popup.panel, g_popup.mensaje, ATTR_HEIGHT, 35);
    g_popup.boton = NewCtrl(g_popup.panel, CTRL_COMMAND_BUTTON, Zorv_Texto(kTextoCancelar), 54, 213);
    SetCtrlAttribute(g_popup.panel, g_popup.boton, ATTR_WIDTH, 75);
    SetCtrlAttribute(g_popup.panel, g_popup.boton, ATTR_CALLBACK_FUNCTION_POINTER, cancelar_modem_conectado);
    InstallPopup(g_popup.panel);
    modem_cancelado = 0;
    mostrar(Zorv_Texto(kTextoBuscandoModem));
}

// A failed dial: the reason stays in the pop-up, whose button now reads
// "exit", for the exit delay; the delay hangs up.
int fracaso(int texto, int resultado) {
    mostrar(Zorv_Texto(texto));
    SetCtrlAttribute(g_popup.panel, g_popup.boton, ATTR_LABEL_TEXT, Zorv_Texto(kTextoSalir));
    retardo_de_salida();
    return resultado;
}

bool telefono_marcable(const char* telefono) {
    if (telefono == nullptr) return false;
    const std::size_t n = ::strnlen(telefono, ZORV_MODEM_TELEFONO_MAX + 1);
    if (n == 0 || n > ZORV_MODEM_TELEFONO_MAX) return false;
    // A control character would end or garble the command line.
    return std::none_of(telefono, telefono + n, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

int marcar(int puerto, const char* telefono) {
    Resetea_inactividad_modem();
    modem_conectado = 1;
    // Cancel, the exit delay and the inactivity timer hang up through
    // puerto_del_modem: it must be this port even when the caller did not go
    // through the call reuse rule, which stores the same number.
    puerto_del_modem = puerto;
    WT_SetTrayIconAttr(icono_modem_barra_tareas, WT_ATTR_TRAY_ICOFILE, "phone_b.ico");
    mostrar_popup();
    zorv::EnlaceSerie linea_modem(puerto);
    linea_modem.fijar_espera(kTiempoDePuerto);
    if (!telefono_marcable(telefono)) return fracaso(kTextoNoSePuedeMarcar, ZORV_MODEM_ERROR);

    enviar(linea_modem, "ATZ0");
    Delay(0.2);
    enviar(linea_modem, "ATQ0");
    Delay(0.1);
    enviar(linea_modem, "ATV1");
    Delay(0.1);
    enviar(linea_modem, "ATX4");
    Delay(0.1);
    linea_modem.vaciar();
    enviar(linea_modem, "AT");
    ProcessSystemEvents();
    if (modem_cancelado) return ZORV_MODEM_CANCELADO;

    g_respuesta.vaciar();
    const double inicio_ok = Timer();
    bool ok = false;
    for (;;) {
        esperar_un_paso();
        if (modem_cancelado) return ZORV_MODEM_CANCELADO;
        leer_lo_que_espera(linea_modem);
        if ((ok = g_respuesta.contiene("OK"))) break;
        if (Timer() - inicio_ok >= kEsperaOk - kHolgura) break;
    }
    if (!ok) return fracaso(kTextoModemNoEncontrado, ZORV_MODEM_NO_ENCONTRADO);

    Resetea_inactividad_modem();
    mostrar(Zorv_Texto(kTextoModemEncontrado));
    linea_modem.vaciar();
    ProcessSystemEvents();
    if (modem_cancelado) return ZORV_MODEM_CANCELADO;

    // "ATDT" + up to 43 characters + CR.
    std::array<char, 4 + ZORV_MODEM_TELEFONO_MAX + 2> comando{};
    const int largo =
        std::snprintf(comando.data(), comando.size(), "%s%s\r", telefono[0] == '6' ? "ATD" : "ATDT", telefono);
    linea_modem.vaciar();
    linea_modem.fijar_espera(kTiempoDePuerto);
    linea_modem.escribir(std::span<const char>(comando.data(), static_cast<std::size_t>(largo)));
    char linea[512];
    std::snprintf(linea, sizeof linea, "%s %s", Zorv_Texto(kTextoMarcando), telefono);
    mostrar(linea);
    g_respuesta.vaciar();
    ProcessSystemEvents();
    Resetea_inactividad_modem();
    if (modem_cancelado) return ZORV_MODEM_CANCELADO;

    const double inicio_marcado = Timer();
    bool resultado = false;
    for (;;) {
        esperar_un_paso();
        if (modem_cancelado) return ZORV_MODEM_CANCELADO;
        // The dial is traffic: the inactivity hang-up (180 s) must not drop
        // the line while the result (up to 300 s) is awaited.
        Resetea_inactividad_modem();
        leer_lo_que_espera(linea_modem);
        if ((resultado = leer_resultado(g_respuesta.ver()).hay)) break;
        if (Timer() - inicio_marcado >= kEsperaResultado - kHolgura) break;
    }
    if (!resultado) return fracaso(kTextoErrorTimeout, ZORV_MODEM_SIN_RESULTADO);

    const zorv::modem::Resultado dicho = leer_resultado(g_respuesta.ver());
    if (dicho.codigo < 0) return fracaso(dicho.texto, dicho.codigo);

    Resetea_inactividad_modem();
    const int velocidad = dicho.codigo;
    std::snprintf(linea, sizeof linea, "%s %i bps", Zorv_Texto(kTextoConectando), velocidad);
    mostrar(linea);
    ProcessSystemEvents();
    if (modem_cancelado) return ZORV_MODEM_CANCELADO;
    modem_conectado = 1;
    linea_modem.vaciar();
    Delay(1.0);
    quitar_popup(g_popup.panel);
    g_popup = {};
    Resetea_inactividad_modem();
    return velocidad;
}

}  // namespace

ZorvModemPopup Zorv_Modem_Popup(void) {
    return panel_vivo(g_popup.panel) ? g_popup : ZorvModemPopup{};
}

int Zorv_Conectar_con_modem(int puerto, const char* telefono) {
    // One modem line per process: a dial started from a callback while
    // another one waits would take over its pop-up and its port.
    if (g_marcando) return ZORV_MODEM_ERROR;
    g_marcando = true;
    const int r = marcar(puerto, telefono);
    g_marcando = false;
    return r;
}

int cancelar_modem_conectado(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    Zorv_Colgar_Modem();
    quitar_popup(panel);
    if (panel == g_popup.panel) g_popup = {};
    modem_cancelado = 1;
    return 0;
}

void retardo_de_salida(void) {
    rt::ui_process_events_until(Timer() + kRetardoDeSalida, cancelado, nullptr);
    // Pressed meanwhile: the button already hung up and closed the pop-up.
    if (modem_cancelado) return;
    cancelar_modem_conectado(g_popup.panel, g_popup.boton, EVENT_COMMIT, nullptr, 0, 0);
}

void Resetea_inactividad_modem(void) {
    // Created on first use and kept; made again if someone discarded it.
    if (!panel_vivo(g_panel_inactividad)) {
        g_panel_inactividad = NewPanel(0, "", 0, 0, 100, 100);
        g_temporizador = NewCtrl(g_panel_inactividad, CTRL_TIMER, "", 0, 0);
        SetCtrlAttribute(g_panel_inactividad, g_temporizador, ATTR_CALLBACK_FUNCTION_POINTER,
                         deshabilita_timer_inactividad_modem);
    }
    SetCtrlAttribute(g_panel_inactividad, g_temporizador, ATTR_ENABLED, 1);
    SetCtrlAttribute(g_panel_inactividad, g_temporizador, ATTR_INTERVAL, kInactividad);
    ResetTimer(g_panel_inactividad, g_temporizador);
}

int deshabilita_timer_inactividad_modem(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    Zorv_Colgar_Modem();
    SetCtrlAttribute(panel, control, ATTR_ENABLED, 0);
    return 0;
}

// ---- The call reuse rule ----

void Zorv_Modem_Cambiar_Llamada(int puerto, const char* telefono, int velocidad) {
    if (telefono == nullptr) telefono = "";
    const bool mismo_numero = std::strncmp(telefono, telefono_del_modem, sizeof telefono_del_modem) == 0;
    if (mismo_numero && puerto == puerto_del_modem && velocidad == velocidad_del_modem) return;
    Zorv_Colgar_Modem();
    std::snprintf(telefono_del_modem, sizeof telefono_del_modem, "%s", telefono);
    puerto_del_modem = puerto;
    velocidad_del_modem = velocidad;
}

int Zorv_Modem_Preparar_Llamada(int puerto, const char* telefono, int velocidad, ZorvAbrirPuerto abrir_puerto,
                                void* datos) {
    const bool por_modem = telefono != nullptr && telefono[0] != '\0';
    if (por_modem) {
        Zorv_Modem_Cambiar_Llamada(puerto, telefono, velocidad);
        if (modem_conectado) return ZORV_LLAMADA_MODEM;
    }
    if (abrir_puerto != nullptr && abrir_puerto(puerto, datos) != 0) return ZORV_LLAMADA_SIN_PUERTO;
    if (!por_modem) return ZORV_LLAMADA_DIRECTA;

    const int conectado_a = Zorv_Conectar_con_modem(puerto, telefono);
    if (conectado_a < 0) {
        Zorv_Colgar_Modem();
        return ZORV_LLAMADA_FALLIDA;
    }
    if (conectado_a != velocidad) {
        Zorv_Colgar_Modem();
        return ZORV_LLAMADA_OTRA_VELOCIDAD;
    }
    return ZORV_LLAMADA_MODEM;
}

void Zorv_Modem_Terminar_Transaccion(int puerto, const char* telefono) {
    if (telefono != nullptr && telefono[0] != '\0') {
        Resetea_inactividad_modem();
    } else {
        zorv::EnlaceSerie(puerto).cerrar();
    }
}
