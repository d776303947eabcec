// What the instrument panels have in common: the table from which a label
// routine relabels its panel, and the sequence that opens a panel from the
// button of the panel that calls it.
#pragma once

#include <array>
#include <span>

#include "app/common/herramientas.h"
#include "app/common/lecturas.h"
#include "ui/rotulos.h"

namespace paneles {

// The label tables are the toolkit's (ui/rotulos.h); this program adds the
// four connection status lines.
using rt::ui::etiqueta_control;
using rt::ui::item_lista;
using rt::ui::item_lista_fijo;
using rt::ui::item_menu;
using rt::ui::menu;
using rt::ui::numerada;
using rt::ui::Rotulo;
using rt::ui::texto_apagado;
using rt::ui::texto_encendido;
using rt::ui::titulo;
void poner_lineas_estado(int panel, const std::array<int, 4>& lineas);
// The identity, port, speed and telephone lines.
constexpr Rotulo lineas_estado(int identidad, int puerto, int velocidad, int telefono) {
    return rt::ui::accion(poner_lineas_estado, {identidad, puerto, velocidad, telefono});
}

// Puts the texts on the panel in the table's order. The texts come bounded
// through Zorv_Texto, from the table in etiqueta.
void poner_rotulos(int panel, std::span<const Rotulo> rotulos);

// How one instrument panel opens, apart from what all of them do.
struct Apertura {
    int recurso = 0;       // the panel in KV9TM.uir
    int* panel = nullptr;  // the global that keeps its handle (0 while not loaded)
    // A panel shown inside its caller, which stays shown (the counters
    // panel), rather than in the caller's place.
    bool dentro_del_llamante = false;
    // Fills the loaded panel; false discards it (nullptr: nothing to fill).
    bool (*preparar)(int panel) = nullptr;
    void (*poner_etiquetas)(int panel, char** etiqueta) = nullptr;
    int timer = 0;  // its polling timer (0: none), started at `intervalo` seconds
    double intervalo = 0.0;
    int foco = 0;  // the control given the focus once the panel is shown (0: as defined)
};

// Opens the panel from the button of `llamante`. In the caller's place:
// panel_principal_temp takes the caller; load; fill; label; start the timer;
// hide the caller and show the panel. Inside the caller: load; fill; show;
// focus; start the timer; label. A panel that cannot be loaded or filled
// leaves the caller as it was. Returns 0, as the callbacks do.
int abrir(int llamante, const Apertura& apertura);

// ---- The status line of a polling panel ----
// The shared line (app/common/herramientas.h) on this program's link.
extern const comun::Enlace kEnlace;
class LineaEstado : public comun::LineaEstado {
  public:
    explicit LineaEstado(int linea) : comun::LineaEstado(linea, kEnlace) {}
};

// ---- Writes that did not happen ----
// The shared warning (app/common/lecturas.h) for this program's link.
void avisar_no_escrito(const char* ajuste);

}  // namespace paneles
