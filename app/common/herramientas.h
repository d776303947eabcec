// The operator's tools on a polling panel, shared by the desktop programs:
// the status line (link state, transactions good and failed, the last error
// in words, the age of the last good reading), the CSV log of the readings
// and printing what the panel shows. Each program says which link the line
// reports on and which values a row holds; the rest is here, once.
#pragma once

#include <span>
#include <string>

#include "app/common/sondeo.h"
#include "rt/reading_log.h"
#include "ui/poll_status.h"

namespace comun {

// The link a status line reports on, as the program keeps it.
struct Enlace {
    bool (*abierto)();  // the communications switch left it open
    bool (*tcp)();      // the last transaction went over TCP
};

// ---- The status line of a polling panel ----
class LineaEstado {
  public:
    // `enlace` is kept by address: it may be another unit's global.
    LineaEstado(int linea, const Enlace& enlace) : linea_(linea), enlace_(&enlace) {}
    // The panel opens: counts start from 0. `linea` 0 keeps the line given.
    void abrir(int panel, int linea = 0);
    // After each driver call of a tick: counts the transaction it ran.
    // Returns whether the call succeeded (its result is 1).
    bool anotar(int resultado);
    // The tick read everything it reads: the reading's age starts again.
    void leido() { estado_.reading(); }
    // Writes the line, in the language in use.
    void mostrar(int panel);
    int linea() const { return linea_; }
    const rt::PollStatus& estado() const { return estado_; }

  private:
    int linea_;
    const Enlace* enlace_;
    rt::PollStatus estado_;
    Sondeo sondeo_;
};

// Adds a status line under what `panel` shows, the panel growing to hold it,
// for panels whose definition has none. Returns the line's control.
int anadir_linea_estado(int panel);

// ---- The CSV log of the readings ----
// One row per tick, the values as the panel shows them (stale ticks marked).
// The writer is a thread of its own (rt/reading_log.h): a row never delays
// a poll, and a write that fails (a full disk) stops the log, keeping every
// earlier row, with the failure said on the panel and in a pop-up.
class RegistroLecturas {
  public:
    // `archivo`: the file the chooser proposes; `boton` starts and stops the
    // log, `texto` says where it goes or why it stopped.
    RegistroLecturas(std::span<const rt::LogColumn> columnas, const char* archivo, int boton, int texto)
        : columnas_(columnas), archivo_(archivo), boton_(boton), texto_(texto) {}
    // The controls, for a panel that builds them at run time.
    void poner_controles(int boton, int texto) {
        boton_ = boton;
        texto_ = texto;
    }
    // The button's caption, in the language in use.
    void poner_boton(int panel) const;
    // The button: stops a log running, or asks for the file and starts one.
    // `vigente` is the panel's handle as the program keeps it: the panel
    // polls on while the chooser is up, and may have gone meanwhile.
    void alternar(int panel, const int* vigente);
    // One tick's row; then whether the writer failed.
    void fila(int panel, double hora, std::span<const double> valores, bool fresca);
    void detener(int panel);
    bool activo() const { return log_.running(); }
    const rt::ReadingLog& log() const { return log_; }

  private:
    void ver_fallo(int panel);
    std::span<const rt::LogColumn> columnas_;
    const char* archivo_;
    int boton_, texto_;
    rt::ReadingLog log_;
};

// ---- Printing ----
// The print dialog (a printer, or a PDF file) for what `panel` shows, under
// the program, the panel's name `que`, the meter's identity and link, and the
// time. With `archivo` the PDF (or, without windows, text) is written there.
int imprimir(int panel, const char* que, int identidad, int puerto, const char* ip, int tcp_puerto,
             const char* archivo = nullptr);

}  // namespace comun
