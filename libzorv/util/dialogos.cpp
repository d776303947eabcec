// The library's small dialogs built at run time (number, identity, port) and
// the message that closes by itself.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engines/emergentes.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "ui/ui.h"
#include "zorv/dialogos.h"
#include "zorv/errores.h"

namespace {

using zorv::detail::panel_vivo;
using zorv::detail::quitar_popup;

// Shared by the number and identity dialogs, which lay out their panels
// alike.
int g_campo_numero = 0;
int g_anillo_puerto = 0;
int g_minimo = 0;
int g_maximo = 0;

constexpr int kAltoDialogo = 120;
constexpr int kAnchoDialogo = 150;
constexpr int kArribaCampo = 25;
constexpr int kArribaBoton = 80;
constexpr int kIzquierda = 35;
constexpr int kAnchoControl = 75;

constexpr int kPrimerCom = 1;
constexpr int kUltimoCom = 16;

// Longer waits (an infinite one among them) are cut to about 30 years.
constexpr double kMaximoSegundos = 1e9;

// A panel of the selection dialogs with its field (numeric or ring) and the
// accept button, the callback bound to both where the field commits too.
struct Dialogo {
    int panel = 0;
    int campo = 0;
    int aceptar = 0;
};

Dialogo construir(int padre, const char* titulo, int estilo_campo, CtrlCallbackPtr aceptar, bool campo_acepta) {
    Dialogo d;
    d.panel = NewPanel(padre, titulo, VAL_AUTO_CENTER, VAL_AUTO_CENTER, kAltoDialogo, kAnchoDialogo);
    if (d.panel < 0) return Dialogo{};
    d.campo = NewCtrl(d.panel, estilo_campo, "", kArribaCampo, kIzquierda);
    SetCtrlAttribute(d.panel, d.campo, ATTR_WIDTH, kAnchoControl);
    if (estilo_campo == CTRL_NUMERIC) {
        SetCtrlAttribute(d.panel, d.campo, ATTR_DATA_TYPE, VAL_INTEGER);
        SetCtrlAttribute(d.panel, d.campo, ATTR_PRECISION, 0);
    }
    d.aceptar = NewCtrl(d.panel, CTRL_COMMAND_BUTTON, Zorv_Texto(kTextoAceptar), kArribaBoton, kIzquierda);
    SetCtrlAttribute(d.panel, d.aceptar, ATTR_WIDTH, kAnchoControl);
    SetCtrlAttribute(d.panel, d.aceptar, ATTR_CALLBACK_FUNCTION_POINTER, aceptar);
    if (campo_acepta) SetCtrlAttribute(d.panel, d.campo, ATTR_CALLBACK_FUNCTION_POINTER, aceptar);
    SetPanelAttribute(d.panel, ATTR_PANEL_TOP, VAL_AUTO_CENTER);
    SetPanelAttribute(d.panel, ATTR_PANEL_LEFT, VAL_AUTO_CENTER);
    return d;
}

// A loop that something else ended leaves the dialog up, its callbacks still
// bound to end whatever loop runs next: it goes with the loop.
bool retirar_si_sigue(int panel) {
    if (!panel_vivo(panel)) return false;
    quitar_popup(panel);
    return true;
}

bool mensaje_cerrado(void* panel) {
    return !panel_vivo(*static_cast<int*>(panel));
}

// "%s (%i[w2p0] s)": the caption and the whole seconds left, two digits at
// least.
void poner_cuenta_atras(int panel, int boton, const char* texto, double quedan) {
    const double entero = std::clamp(std::trunc(quedan), 0.0, static_cast<double>(INT_MAX));
    std::array<char, 24> cifras{};
    std::snprintf(cifras.data(), cifras.size(), " (%02d s)", static_cast<int>(entero));
    const std::string rotulo = std::string(texto) + cifras.data();
    SetCtrlAttribute(panel, boton, ATTR_LABEL_TEXT, rotulo.c_str());
}

}  // namespace

int Aceptar_Numero_Int_Generico(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int valor = 0;
    GetCtrlVal(panel, g_campo_numero, &valor);
    const auto sin_signo = [](int n) { return static_cast<std::uint32_t>(n); };
    if (sin_signo(valor) < sin_signo(g_minimo) || sin_signo(valor) > sin_signo(g_maximo)) {
        SetActiveCtrl(panel, g_campo_numero);
        return 0;
    }
    quitar_popup(panel);
    QuitUserInterface(valor);
    return 0;
}

int Cancelar_Numero_Int_Generico(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    quitar_popup(panel);
    QuitUserInterface(ZORV_NUMERO_CANCELADO);
    return 0;
}

int Zorv_Seleccionar_Numero_Int_Generico(int inicial, int* resultado, const char* titulo, int minimo, int maximo,
                                         int padre) {
    g_minimo = minimo;
    g_maximo = maximo;
    const Dialogo d =
        construir(padre, titulo != nullptr ? titulo : "", CTRL_NUMERIC, Aceptar_Numero_Int_Generico, true);
    int valor = ZORV_NUMERO_CANCELADO;
    if (d.panel > 0) {
        g_campo_numero = d.campo;
        const int cancelar = NewCtrl(d.panel, CTRL_COMMAND_BUTTON, Zorv_Texto(kTextoSalir), 90, 50);
        SetCtrlAttribute(d.panel, cancelar, ATTR_VISIBLE, 0);
        SetCtrlAttribute(d.panel, cancelar, ATTR_CALLBACK_FUNCTION_POINTER, Cancelar_Numero_Int_Generico);
        SetPanelAttribute(d.panel, ATTR_CLOSE_ITEM_VISIBLE, 1);
        SetPanelAttribute(d.panel, ATTR_CLOSE_CTRL, cancelar);
        SetCtrlVal(d.panel, d.campo, inicial);
        InstallPopup(d.panel);
        valor = RunUserInterface();
        if (retirar_si_sigue(d.panel)) valor = ZORV_NUMERO_CANCELADO;
    }
    if (valor == ZORV_NUMERO_CANCELADO) {
        if (resultado != nullptr) *resultado = 0;
        return -1;
    }
    if (resultado != nullptr) *resultado = valor;
    return 0;
}

int Aceptar_Identidad(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int valor = 0;
    GetCtrlVal(panel, g_campo_numero, &valor);
    if (valor < 0 || valor > 255) {
        SetActiveCtrl(panel, g_campo_numero);
        return 0;
    }
    DiscardPanel(panel);
    QuitUserInterface(valor & 0xFF);
    return 0;
}

int Zorv_Seleccionar_Identidad(int inicial, unsigned char* resultado) {
    const Dialogo d = construir(0, Zorv_Texto(kTextoIdentidad), CTRL_NUMERIC, Aceptar_Identidad, true);
    int valor = 0;
    if (d.panel > 0) {
        g_campo_numero = d.campo;
        SetPanelAttribute(d.panel, ATTR_CLOSE_ITEM_VISIBLE, 0);
        SetCtrlVal(d.panel, d.campo, inicial & 0xFF);
        DisplayPanel(d.panel);
        valor = RunUserInterface();
        retirar_si_sigue(d.panel);
    }
    if (resultado != nullptr) *resultado = static_cast<unsigned char>(valor);
    return valor;
}

int Aceptar_Puerto(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int valor = 0;
    GetCtrlVal(panel, g_anillo_puerto, &valor);
    DiscardPanel(panel);
    QuitUserInterface(valor);
    return 0;
}

int Zorv_Seleccionar_Puerto(int* resultado) {
    const Dialogo d = construir(0, Zorv_Texto(kTextoPuerto), CTRL_RING, Aceptar_Puerto, false);
    int valor = 0;
    if (d.panel > 0) {
        g_anillo_puerto = d.campo;
        for (int com = kPrimerCom; com <= kUltimoCom; ++com) {
            std::array<char, 8> rotulo{};
            std::snprintf(rotulo.data(), rotulo.size(), "COM %d", com);
            InsertListItem(d.panel, d.campo, -1, rotulo.data(), com);
        }
        InsertListItem(d.panel, d.campo, -1, "TCP/IP", ZORV_PUERTO_TCP_IP);
        SetPanelAttribute(d.panel, ATTR_CLOSE_ITEM_VISIBLE, 0);
        DisplayPanel(d.panel);
        valor = RunUserInterface();
        retirar_si_sigue(d.panel);
    }
    if (resultado != nullptr) *resultado = valor;
    return valor;
}

int Zorv_GEN_Visualiza_mensaje_de_AUTODESTRUCCION(const char* titulo, const char* mensaje, const char* boton,
                                                  double segundos, int cuenta_atras) {
    if (titulo == nullptr) titulo = "";
    if (mensaje == nullptr) mensaje = "";
    if (boton == nullptr) boton = "";
    if (!(segundos > 0)) segundos = 0;  // NaN too
    segundos = std::min(segundos, kMaximoSegundos);
    ProcessSystemEvents();
    error_COM_validado = 0;

    int pulsador = 0;
    int panel = zorv::detail::mostrar_mensaje_con_boton(titulo, mensaje, boton, &pulsador);
    if (panel < 0) return 0;

    // The wait sleeps in the event loop until the next whole second since
    // the pop-up appeared (when the countdown changes) or the end, whichever
    // comes first. It watches its own panel rather than the shared flag: the
    // OK of another pop-up shown by a callback inside the wait sets the flag
    // too.
    const double inicio = Timer();
    const double fin = inicio + segundos;
    double paso = 0;
    for (;;) {
        double hasta = fin;
        if (cuenta_atras != 0) {
            poner_cuenta_atras(panel, pulsador, boton, segundos - paso);
            hasta = std::min(fin, inicio + paso + 1.0);
        }
        if (rt::ui_process_events_until(hasta, mensaje_cerrado, &panel) != 0) return -1;
        if (Timer() >= fin) break;
        // A callback that held the loop past a second skips what it missed.
        paso = std::max(paso + 1.0, std::floor(Timer() - inicio));
    }
    quitar_popup(panel);
    return 0;
}
