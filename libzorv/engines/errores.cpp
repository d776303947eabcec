// Error display of the shared library: the log "comm.log" and the pop-up
// that closes by itself.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engines/aviso.h"
#include "engines/emergentes.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "ui/ui.h"
#include "zorv/errores.h"

int ZORV_Loggea_errores_comunicacion = 0;
int ZORV_Visualiza_errores_comunicacion = 0;
int error_COM_validado = 0;

namespace {

constexpr double kSegundosEnPantalla = 2.0;
constexpr int kAnchoMinimoMensaje = 90;
constexpr int kMargenPanel = 40;

bool es_error_de_comunicacion(const char* mensaje) {
    for (int n : {kTextoSinRespuesta, kTextoErrorCrc, kTextoErrorCom, kTextoErrorEscritura}) {
        // An undefined text is empty, and every message would "contain" it.
        const char* texto = Zorv_Texto(n);
        if (texto[0] != '\0' && std::strstr(mensaje, texto) != nullptr) return true;
    }
    return false;
}

bool hora_local(std::tm* t) {
    const std::time_t ahora = std::time(nullptr);
    return localtime_r(&ahora, t) != nullptr;
}

// The run-time's TimeStr: "hh:mm:ss".
void hora_hh_mm_ss(char (&hora)[9]) {
    std::tm t{};
    if (!hora_local(&t) || std::strftime(hora, sizeof hora, "%H:%M:%S", &t) == 0) std::strcpy(hora, "00:00:00");
}

void anotar_en_el_log(const char* mensaje) {
    std::FILE* log = std::fopen("comm.log", "a");
    if (log == nullptr) return;
    char fecha[11];
    char hora[9];
    Zorv_Trae_Fecha_dd_mm_aaaa(fecha);
    hora_hh_mm_ss(hora);
    // The engines' messages are a text, a line break and a location: one
    // line in the log. Written in pieces, so a message of any length fits.
    const char* salto = std::strchr(mensaje, '\n');
    std::fprintf(log, "%s %s ", fecha, hora);
    if (salto == nullptr) {
        std::fputs(mensaje, log);
    } else {
        std::fwrite(mensaje, 1, static_cast<std::size_t>(salto - mensaje), log);
        std::fputc(' ', log);
        std::fputs(salto + 1, log);
    }
    std::fputc('\n', log);
    std::fclose(log);
}

using zorv::detail::panel_vivo;
using zorv::detail::quitar_popup;

// The pop-up is gone once its OK button discarded it. Waiting on the panel
// rather than on the shared flag keeps an outer pop-up up when a pop-up
// shown by a callback inside the wait is the one confirmed.
bool popup_cerrado(void* panel) {
    return !panel_vivo(*static_cast<int*>(panel));
}

}  // namespace

void Zorv_Trae_Fecha_dd_mm_aaaa(char* fecha) {
    if (fecha == nullptr) return;
    std::tm t{};
    // DateStr gives "mm-dd-yyyy"; the day and the month change places.
    char fecha_mdy[11] = "01-01-1970";
    if (hora_local(&t)) std::strftime(fecha_mdy, sizeof fecha_mdy, "%m-%d-%Y", &t);
    std::memcpy(fecha, fecha_mdy + 3, 2);
    fecha[2] = fecha_mdy[2];
    std::memcpy(fecha + 3, fecha_mdy, 2);
    std::memcpy(fecha + 5, fecha_mdy + 5, 6);
}

int valida_error_COM(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    quitar_popup(panel);
    error_COM_validado = 1;
    return 0;
}

int zorv::detail::mostrar_mensaje_con_boton(const char* titulo, const char* mensaje, const char* boton,
                                            int* boton_out) {
    const int panel = NewPanel(0, titulo, VAL_AUTO_CENTER, VAL_AUTO_CENTER, 95, 300);
    if (panel < 0) return panel;
    const int control = NewCtrl(panel, CTRL_COMMAND_BUTTON, boton, 55, 87);
    const int texto = NewCtrl(panel, CTRL_TEXT_MSG, "", 18, 20);
    SetCtrlVal(panel, texto, mensaje);
    SetCtrlAttribute(panel, texto, ATTR_SIZE_TO_TEXT, 1);
    int ancho = 0;
    GetCtrlAttribute(panel, texto, ATTR_WIDTH, &ancho);
    ancho = std::max(ancho, kAnchoMinimoMensaje) + kMargenPanel;
    SetPanelAttribute(panel, ATTR_PANEL_WIDTH, ancho);
    SetCtrlAttribute(panel, control, ATTR_WIDTH, 75);
    SetCtrlAttribute(panel, control, ATTR_HEIGHT, 25);
    // (w + 40) / 2 - 37.5, the division an integer one and the result cut.
    SetCtrlAttribute(panel, control, ATTR_LEFT, static_cast<int>(ancho / 2 - 37.5));
    SetPanelAttribute(panel, ATTR_PANEL_TOP, VAL_AUTO_CENTER);
    SetPanelAttribute(panel, ATTR_PANEL_LEFT, VAL_AUTO_CENTER);
    SetCtrlAttribute(panel, control, ATTR_CALLBACK_FUNCTION_POINTER, valida_error_COM);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    InstallPopup(panel);
    *boton_out = control;
    return panel;
}

void Zorv_Visualiza_mensaje_de_error(const char* titulo, const char* mensaje) {
    if (titulo == nullptr) titulo = "";
    if (mensaje == nullptr) mensaje = "";
    ProcessSystemEvents();

    const bool de_comunicacion = es_error_de_comunicacion(mensaje);
    if (ZORV_Loggea_errores_comunicacion == 1 && de_comunicacion) anotar_en_el_log(mensaje);

    if (ZORV_Visualiza_errores_comunicacion == 0) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        if (de_comunicacion) return;
    }

    error_COM_validado = 0;
    int boton = 0;
    int panel = zorv::detail::mostrar_mensaje_con_boton(titulo, mensaje, "OK", &boton);
    if (panel < 0) return;

    rt::ui_process_events_until(Timer() + kSegundosEnPantalla, popup_cerrado, &panel);
    quitar_popup(panel);
}

void zorv::avisar_error(bool mostrar, const char* formato, ...) {
    if (!mostrar) return;
    std::array<char, 512> mensaje{};
    va_list args;
    va_start(args, formato);
    std::vsnprintf(mensaje.data(), mensaje.size(), formato, args);
    va_end(args);
    Zorv_Visualiza_mensaje_de_error(titulo_de_error().data(), mensaje.data());
}

namespace {

// Why the serial device did not open, in the operator's words; empty when the
// failure was not the device's (a speed the port refuses, say).
const char* motivo(const rt::ComOpenError& e) {
    switch (e.reason) {
        case rt::ComOpenFailure::not_found:
            return Zorv_Texto(kTextoDispositivoNoEncontrado);
        case rt::ComOpenFailure::permission_denied:
            return Zorv_Texto(kTextoSinPermiso);
        case rt::ComOpenFailure::busy:
            return Zorv_Texto(kTextoDispositivoOcupado);
        case rt::ComOpenFailure::not_serial:
            return Zorv_Texto(kTextoNoEsSerie);
        case rt::ComOpenFailure::other:
            return std::strerror(e.system_error);
        case rt::ComOpenFailure::none:
            break;
    }
    return "";
}

}  // namespace

// "Cannot open port" alone leaves the operator guessing between a wrong
// port, a missing adapter and a missing group membership.
char* Zorv_Texto_Apertura_Serie(int resultado, char* texto, int longitud) {
    if (texto == nullptr || longitud <= 0) return texto;
    const rt::ComOpenError& e = rt::com_last_open_error();
    const char* porque = motivo(e);
    const auto n = static_cast<std::size_t>(longitud);
    if (porque[0] == '\0') {
        std::snprintf(texto, n, "%s", GetRS232ErrorString(resultado));
    } else {
        std::snprintf(texto, n, "%s\n%s: %s", GetRS232ErrorString(resultado), e.device.c_str(), porque);
    }
    return texto;
}
