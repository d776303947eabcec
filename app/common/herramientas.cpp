/*
 * Ties each polling panel's on-screen tools to the run-time pieces that do the work. LineaEstado
 * joins a PollStatus to a Sondeo: abrir clears the counts and marks the transactions already made
 * as seen, anotar follows each driver call, leido restarts the reading's age, and mostrar writes
 * the line. RegistroLecturas drives a ReadingLog through its button, turning failures reported
 * from the writer's thread into panel text and a pop-up at the next tick. anadir_linea_estado
 * grows a panel to hold a status line, and imprimir prints a panel under a header naming the meter
 * and its link.
 */
#include "app/common/herramientas.h"

#include <cstdio>

#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "ui/ui.h"
#include "zorv/errores.h"
#include "zorv/idioma.h"

namespace comun {

void LineaEstado::abrir(int panel, int linea) {
    if (linea != 0) linea_ = linea;
    estado_.reset();
    sondeo_.abrir();
    mostrar(panel);
}

bool LineaEstado::anotar(int resultado) {
    // Whatever the result, the transaction is counted through the library's own record; the return
    // value only tells the caller whether to go on.
    sondeo_.anotar(estado_, enlace_->tcp());
    return resultado == 1;
}

void LineaEstado::mostrar(int panel) {
    estado_.set_link_open(enlace_->abierto());
    estado_.show(panel, linea_, palabras_estado());
}

int anadir_linea_estado(int panel) {
    // Two lines of text (the state and counts, then the last error), under
    // the panel's lowest row.
    constexpr int kAlto = 40;
    int alto = 0, ancho = 0;
    GetPanelAttribute(panel, ATTR_PANEL_HEIGHT, &alto);
    GetPanelAttribute(panel, ATTR_PANEL_WIDTH, &ancho);
    // Example: a panel 300 high and 600 wide grows to 350, and the line is put at top 300, left
    // 20, 40 high and 560 wide.
    SetPanelAttribute(panel, ATTR_PANEL_HEIGHT, alto + kAlto + 10);
    const int linea = NewCtrl(panel, CTRL_TEXT_MSG, "", alto, 20);
    if (linea < 0) return linea;
    SetCtrlAttribute(panel, linea, ATTR_HEIGHT, kAlto);
    SetCtrlAttribute(panel, linea, ATTR_WIDTH, ancho - 40);
    return linea;
}

void RegistroLecturas::poner_boton(int panel) const {
    SetCtrlAttribute(panel, boton_, ATTR_LABEL_TEXT,
                     Zorv_Texto(log_.running() ? kTextoDetenerRegistro : kTextoIniciarRegistro));
}

void RegistroLecturas::alternar(int panel, const int* vigente) {
    if (log_.running()) {
        detener(panel);
        return;
    }
    char ruta[4096];
    // Cancelling the file dialog starts nothing and changes no text.
    if (FileSelectPopup("", archivo_, "*.csv", Zorv_Texto(kTextoIniciarRegistro), VAL_SAVE_BUTTON, 0, 1, 1, 1, ruta) <=
        VAL_NO_FILE_SELECTED)
        return;
    // The handle the program holds is checked again after the dialog: when the panel went or was
    // replaced while it was open, no log is started for it.
    if (panel != *vigente) return;
    std::string error;
    const std::string texto = log_.start(ruta, columnas_, &error)
                                  ? std::string(Zorv_Texto(kTextoRegistrando)) + " " + ruta
                                  : std::string(Zorv_Texto(kTextoRegistroDetenido)) + ": " + error + " (" + ruta + ")";
    SetCtrlVal(panel, texto_, texto.c_str());
    poner_boton(panel);
}

void RegistroLecturas::fila(int panel, double hora, std::span<const double> valores, bool fresca) {
    // A tick that is not fresh still gets a row, marked stale.
    if (log_.running()) log_.add(hora, valores, !fresca);
    // The writer fails on its own time: its failure is seen at the next tick.
    ver_fallo(panel);
}

void RegistroLecturas::ver_fallo(int panel) {
    std::string porque;
    // Nothing to show unless the writer reported a failure.
    if (!log_.take_failure(&porque)) return;
    // The rows kept: every one written before the failure.
    const std::string texto = std::string(Zorv_Texto(kTextoRegistroDetenido)) + ": " + porque + " (" + log_.path() +
                              ", " + std::to_string(log_.rows_written()) + ")";
    SetCtrlVal(panel, texto_, texto.c_str());
    poner_boton(panel);
    char titulo[128];
    std::snprintf(titulo, sizeof titulo, "%s - %s", Zorv_Texto(kTextoError), NOMBRE_PROGRAMA);
    Zorv_Visualiza_mensaje_de_error(titulo, texto.c_str());
}

void RegistroLecturas::detener(int panel) {
    if (!log_.running()) return;
    log_.stop();
    const std::string texto = std::string(Zorv_Texto(kTextoRegistroDetenido)) + " (" + log_.path() + ")";
    SetCtrlVal(panel, texto_, texto.c_str());
    poner_boton(panel);
}

int imprimir(int panel, const char* que, int identidad, int puerto, const char* ip, int tcp_puerto,
             const char* archivo) {
    char cabecera[512];
    // The header is "<program> - <que>", then the identity and "port:ip:tcp_puerto", then the
    // local wall time in ISO form; anything past 511 characters is cut.
    std::snprintf(cabecera, sizeof cabecera, "%s - %s\n%s: %d   %s: %d:%s:%d\n%s", NOMBRE_PROGRAMA, que,
                  Zorv_Texto(kTextoIdentidad), identidad, Zorv_Texto(kTextoPuerto), puerto, ip, tcp_puerto,
                  rt::ReadingLog::iso_time(rt::wall_time()).c_str());
    return PrintPanel(panel, archivo, cabecera);
}

}  // namespace comun
