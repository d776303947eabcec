// The traffic window: a list that follows the program's traffic log, and the
// buttons that pause, clear and save it.
#include "app/common/ventana_trafico.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "ui/ui.h"
#include "zorv/traza.h"

namespace trafico {

namespace {

constexpr int kAlto = 450;
constexpr int kAncho = 780;
constexpr int kMargen = 10;
constexpr int kAltoLista = 380;
constexpr int kFilaBotones = kMargen + kAltoLista + 20;
constexpr int kAnchoBoton = 110;

int g_panel = 0;
Controles g_controles{};
// Entries of the log (its total()) that the list already shows.
std::uint64_t g_mostradas = 0;

// Failed lines: dark red on light red.
constexpr const char* kColorFallo = "\033fgB71C1C\033bgFFEBEE";

void poner_cuenta() {
    const Registro& r = registro_del_programa();
    char texto[96];
    std::snprintf(texto, sizeof texto, "%s: %zu / %zu", Zorv_Texto(kTextoEntradasTrafico), r.cuantas(), r.capacidad());
    SetCtrlVal(g_panel, g_controles.cuenta, texto);
}

// Brings the list in step with the log: the lines of new entries added at
// its end, those the log let go of taken from its start; then the newest
// line selected, so the list follows the traffic.
void refrescar() {
    if (g_panel == 0) return;
    const Registro& r = registro_del_programa();
    const int lista = g_controles.lista;
    const std::uint64_t nuevas = r.total() - g_mostradas;
    int mostradas = 0;
    GetNumListItems(g_panel, lista, &mostradas);
    std::size_t desde;
    if (r.total() < g_mostradas || nuevas > r.cuantas()) {
        ClearListCtrl(g_panel, lista);
        desde = 0;
    } else {
        desde = r.cuantas() - static_cast<std::size_t>(nuevas);
        const long sobran = static_cast<long>(mostradas) - static_cast<long>(desde);
        if (sobran > 0) DeleteListItem(g_panel, lista, 0, static_cast<int>(sobran));
    }
    for (std::size_t i = desde; i < r.cuantas(); ++i)
        InsertListItem(g_panel, lista, -1, linea_de_lista(r.entrada(i)).c_str(), static_cast<int>(i));
    g_mostradas = r.total();
    if (r.cuantas() > 0 && desde < r.cuantas()) SetCtrlIndex(g_panel, lista, static_cast<int>(r.cuantas()) - 1);
    poner_cuenta();
}

// The list is brought up to date at most every kRefresco, between
// transactions: a line at a time, each scrolling and repainting the list
// in the middle of a transaction, cost more than the polling itself. When
// the last catching up is that long ago, it comes as soon as the running
// callback ends, so that a polling tick's lines are shown together and the
// window is drawn in the same turn of the loop as the panel that polled.
constexpr double kRefresco = 0.5;
double g_ultimo_refresco = -1e9;

void al_anotar(void*, const Registro&) {
    int pendiente = 0;
    GetCtrlAttribute(g_panel, g_controles.refresco, ATTR_ENABLED, &pendiente);
    if (pendiente != 0) return;
    const double espera = kRefresco - (Timer() - g_ultimo_refresco);
    SetCtrlAttribute(g_panel, g_controles.refresco, ATTR_INTERVAL, std::clamp(espera, 0.001, kRefresco));
    SetCtrlAttribute(g_panel, g_controles.refresco, ATTR_ENABLED, 1);
}

int al_refrescar(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    SetCtrlAttribute(panel, control, ATTR_ENABLED, 0);
    g_ultimo_refresco = Timer();
    refrescar();
    return 0;
}

int pulsar_pausa(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    Registro& r = registro_del_programa();
    r.pausar(!r.en_pausa());
    SetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, Zorv_Texto(r.en_pausa() ? kTextoReanudar : kTextoPausa));
    return 0;
}

int pulsar_vaciar(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    registro_del_programa().vaciar();
    g_mostradas = 0;
    ClearListCtrl(g_panel, g_controles.lista);
    poner_cuenta();
    return 0;
}

int pulsar_guardar(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    const double ahora = rt::wall_time();
    const std::string propuesta = ruta_por_defecto(ahora);
    const std::string pregunta = std::string(Zorv_Texto(kTextoGuardarEn)) + ":\n(" + propuesta + ")";
    std::array<char, 1024> respuesta{};
    const int boton = GenericMessagePopup(
        Zorv_Texto(kTextoTrafico), pregunta.c_str(), Zorv_Texto(kTextoAceptar), Zorv_Texto(kTextoCancelar), nullptr,
        respuesta.data(), static_cast<int>(respuesta.size()) - 1, VAL_CENTER_BUTTONS, VAL_GENERIC_POPUP_INPUT_STRING,
        VAL_GENERIC_POPUP_BTN1, VAL_GENERIC_POPUP_BTN2);
    if (boton != VAL_GENERIC_POPUP_BTN1) return 0;
    const std::string ruta = ruta_guardado(respuesta.data(), ahora);
    std::string error;
    if (guardar(registro_del_programa(), ruta, &error)) {
        MessagePopup(Zorv_Texto(kTextoTrafico), (std::string(Zorv_Texto(kTextoGuardado)) + " " + ruta).c_str());
    } else {
        MessagePopup(Zorv_Texto(kTextoTrafico),
                     (std::string(Zorv_Texto(kTextoNoGuardado)) + ": " + ruta + "\n" + error).c_str());
    }
    return 0;
}

int pulsar_cerrar(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) cerrar_ventana();
    return 0;
}

int boton(const char* rotulo, int izquierda, CtrlCallbackPtr accion) {
    const int b = NewCtrl(g_panel, CTRL_COMMAND_BUTTON, rotulo, kFilaBotones, izquierda);
    SetCtrlAttribute(g_panel, b, ATTR_WIDTH, kAnchoBoton);
    SetCtrlAttribute(g_panel, b, ATTR_HEIGHT, 30);
    SetCtrlAttribute(g_panel, b, ATTR_CALLBACK_FUNCTION_POINTER, accion);
    return b;
}

std::string casa() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/tmp";
}

}  // namespace

Registro& registro_del_programa() {
    static Registro registro(kCapacidad);
    return registro;
}

std::string linea_de_lista(const Entrada& e) {
    return es_fallo(e) ? std::string(kColorFallo) + linea(e, kBytesEnLista) : linea(e, kBytesEnLista);
}

std::string ruta_por_defecto(double hora) {
    const auto segundos = static_cast<std::time_t>(std::floor(hora));
    std::tm local{};
    localtime_r(&segundos, &local);
    char nombre[64];
    std::strftime(nombre, sizeof nombre, "kv9tm-traffic-%Y%m%d-%H%M%S.txt", &local);
    return casa() + "/" + nombre;
}

std::string ruta_guardado(const std::string& respuesta, double hora) {
    // Blanks around a typed name are not part of it.
    const auto inicio = respuesta.find_first_not_of(" \t");
    if (inicio == std::string::npos) return ruta_por_defecto(hora);
    const std::string nombre = respuesta.substr(inicio, respuesta.find_last_not_of(" \t") - inicio + 1);
    if (nombre.starts_with("~/")) return casa() + nombre.substr(1);
    if (nombre.front() == '/') return nombre;
    return casa() + "/" + nombre;
}

int abrir_ventana() {
    if (g_panel != 0) {
        DisplayPanel(g_panel);
        return g_panel;
    }
    const int panel = NewPanel(0, Zorv_Texto(kTextoTrafico), VAL_AUTO_CENTER, VAL_AUTO_CENTER, kAlto, kAncho);
    if (panel < 0) return panel;
    g_panel = panel;
    Controles& c = g_controles;
    c.lista = NewCtrl(panel, CTRL_LIST_BOX, "", kMargen, kMargen);
    SetCtrlAttribute(panel, c.lista, ATTR_DATA_TYPE, VAL_INTEGER);
    // Shown, not chosen from: a window shows it as a log that draws only its
    // new lines and follows the newest while scrolled to the end.
    SetCtrlAttribute(panel, c.lista, ATTR_CTRL_MODE, VAL_INDICATOR);
    SetCtrlAttribute(panel, c.lista, ATTR_WIDTH, kAncho - 2 * kMargen);
    SetCtrlAttribute(panel, c.lista, ATTR_HEIGHT, kAltoLista);
    Registro& r = registro_del_programa();
    c.pausa = boton(Zorv_Texto(r.en_pausa() ? kTextoReanudar : kTextoPausa), kMargen, pulsar_pausa);
    c.vaciar = boton(Zorv_Texto(kTextoVaciar), kMargen + kAnchoBoton + 10, pulsar_vaciar);
    c.guardar = boton(Zorv_Texto(kTextoGuardar), kMargen + 2 * (kAnchoBoton + 10), pulsar_guardar);
    c.cuenta = NewCtrl(panel, CTRL_TEXT_MSG, "", kFilaBotones + 6, kMargen + 3 * (kAnchoBoton + 10) + 10);
    c.cerrar = boton(Zorv_Texto(kTextoCerrar), kAncho - kMargen - kAnchoBoton, pulsar_cerrar);
    SetPanelAttribute(panel, ATTR_CLOSE_CTRL, c.cerrar);
    c.refresco = NewCtrl(panel, CTRL_TIMER, "", 0, 0);
    SetCtrlAttribute(panel, c.refresco, ATTR_INTERVAL, kRefresco);
    SetCtrlAttribute(panel, c.refresco, ATTR_ENABLED, 0);
    SetCtrlAttribute(panel, c.refresco, ATTR_CALLBACK_FUNCTION_POINTER, al_refrescar);

    g_mostradas = 0;
    g_ultimo_refresco = -1e9;  // new lines come at once
    refrescar();
    poner_cuenta();
    r.al_anotar(al_anotar, nullptr);
    Zorv_Modbus_FijarTraza(Registro::traza, &r);
    DisplayPanel(panel);
    return panel;
}

void cerrar_ventana() {
    if (g_panel == 0) return;
    Zorv_Modbus_FijarTraza(nullptr, nullptr);
    registro_del_programa().al_anotar(nullptr, nullptr);
    const int panel = g_panel;
    g_panel = 0;
    g_controles = {};
    DiscardPanel(panel);
}

int ventana() {
    return g_panel;
}

const Controles& controles() {
    return g_controles;
}

}  // namespace trafico
