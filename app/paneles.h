// What the instrument panels have in common: the table from which a label
// routine relabels its panel, and the sequence that opens a panel from the
// button of the panel that calls it.
#pragma once

#include <array>
#include <span>

#include "app/common/herramientas.h"
#include "app/common/lecturas.h"

namespace paneles {

// One text a label routine puts on its panel, taken from the text table.
struct Rotulo {
    enum Clase : unsigned char {
        titulo,           // the panel's title
        etiqueta,         // a control's label
        numerada,         // a control's label "<text> <numero>"
        texto_apagado,    // an on/off switch's caption when off
        texto_encendido,  // an on/off switch's caption when on
        menu,             // the name of a menu of the panel's menu bar
        item_menu,        // the name of a menu item, "<text> <fijo>"
        item_lista,       // ring item `numero`: the text (or `fijo`) and the value `valor`
        lineas_estado,    // the four connection status lines, in `lineas`
    };
    Clase clase;
    int control = 0;  // control, menu or menu item
    int texto = -1;   // text number; -1 for `fijo`
    int numero = 0;
    int valor = 0;
    const char* fijo = nullptr;
    std::array<int, 4> lineas{};  // identity, port, speed and telephone lines
};

constexpr Rotulo titulo(int texto) {
    return {.clase = Rotulo::titulo, .texto = texto};
}
constexpr Rotulo etiqueta_control(int control, int texto) {
    return {.clase = Rotulo::etiqueta, .control = control, .texto = texto};
}
constexpr Rotulo numerada(int control, int texto, int numero) {
    return {.clase = Rotulo::numerada, .control = control, .texto = texto, .numero = numero};
}
constexpr Rotulo texto_apagado(int control, int texto) {
    return {.clase = Rotulo::texto_apagado, .control = control, .texto = texto};
}
constexpr Rotulo texto_encendido(int control, int texto) {
    return {.clase = Rotulo::texto_encendido, .control = control, .texto = texto};
}
constexpr Rotulo menu(int menu, int texto) {
    return {.clase = Rotulo::menu, .control = menu, .texto = texto};
}
constexpr Rotulo item_menu(int item, int texto, const char* detras) {
    return {.clase = Rotulo::item_menu, .control = item, .texto = texto, .fijo = detras};
}
constexpr Rotulo item_lista(int control, int indice, int texto, int valor) {
    return {.clase = Rotulo::item_lista, .control = control, .texto = texto, .numero = indice, .valor = valor};
}
// An item whose label reads alike in every language.
constexpr Rotulo item_lista_fijo(int control, int indice, const char* fijo, int valor) {
    return {.clase = Rotulo::item_lista, .control = control, .numero = indice, .valor = valor, .fijo = fijo};
}
constexpr Rotulo lineas_estado(int identidad, int puerto, int velocidad, int telefono) {
    return {.clase = Rotulo::lineas_estado, .lineas = {identidad, puerto, velocidad, telefono}};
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
