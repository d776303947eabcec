// Label tables: what a label routine puts on its panel, one entry per text,
// walked in order. The library's panel functions and the programs' own
// panels relabel from such tables; the texts come from the caller's text
// table through `texto` (a number -1 stands for the entry's fixed text).
#pragma once

#include <array>
#include <span>

namespace rt::ui {

struct Rotulo {
    enum Clase : unsigned char {
        titulo,           // the panel's title: the text, then `fijo` if any
        etiqueta,         // a control's label
        mensaje,          // what a text message shows
        numerada,         // a control's label "<text> <numero>"
        con_formato,      // a control's label: `fijo` as the format of the text (one %s)
        texto_apagado,    // an on/off switch's caption when off
        texto_encendido,  // an on/off switch's caption when on
        menu,             // a menu of the panel's menu bar
        item_menu,        // a menu item "<text> <fijo>"
        item_lista,       // ring item `numero`: the text (or `fijo`), value `valor`
        accion,           // the program's own: `hacer(panel, controles)`
    };
    Clase clase;
    int control = 0;  // control, menu or menu item
    int texto = -1;   // text number; -1 for `fijo`
    int numero = 0;
    int valor = 0;
    const char* fijo = nullptr;
    std::array<int, 4> controles{};
    void (*hacer)(int panel, const std::array<int, 4>& controles) = nullptr;
};

constexpr Rotulo titulo(int texto, const char* detras = nullptr) {
    return {.clase = Rotulo::titulo, .texto = texto, .fijo = detras};
}
constexpr Rotulo etiqueta_control(int control, int texto) {
    return {.clase = Rotulo::etiqueta, .control = control, .texto = texto};
}
constexpr Rotulo mensaje(int control, int texto) {
    return {.clase = Rotulo::mensaje, .control = control, .texto = texto};
}
constexpr Rotulo numerada(int control, int texto, int numero) {
    return {.clase = Rotulo::numerada, .control = control, .texto = texto, .numero = numero};
}
constexpr Rotulo con_formato(int control, int texto, const char* formato) {
    return {.clase = Rotulo::con_formato, .control = control, .texto = texto, .fijo = formato};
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
constexpr Rotulo accion(void (*hacer)(int panel, const std::array<int, 4>& controles), std::array<int, 4> controles) {
    return {.clase = Rotulo::accion, .controles = controles, .hacer = hacer};
}

// Puts the texts on the panel in the table's order.
void poner_rotulos(int panel, std::span<const Rotulo> rotulos, const char* (*texto)(int numero));

}  // namespace rt::ui
