/*
 * Applies a label table to a panel, entry by entry in table order. Each entry takes its text from
 * the caller's lookup, or from its fixed text when its number is negative. The entry's class then
 * picks the panel, control, menu-bar or list call that receives the text. Composed labels are
 * built in one 256-byte buffer that every entry reuses.
 */
#include "ui/rotulos.h"

#include <cstdio>

#include "ui/ui.h"

namespace rt::ui {

void poner_rotulos(int panel, std::span<const Rotulo> rotulos, const char* (*texto_de)(int numero)) {
    char compuesto[256];
    for (const Rotulo& r : rotulos) {
        // The lookup is called only for non-negative text numbers; an entry built with -1 uses
        // `fijo` as its text instead.
        const char* texto = r.texto >= 0 ? texto_de(r.texto) : r.fijo;
        switch (r.clase) {
            case Rotulo::titulo:
                if (r.fijo != nullptr) {
                    // For example, the text "Ajustes" with `fijo` "2" gives the title "Ajustes 2";
                    // snprintf cuts anything past 255 bytes.
                    std::snprintf(compuesto, sizeof compuesto, "%s %s", texto, r.fijo);
                    texto = compuesto;
                }
                SetPanelAttribute(panel, ATTR_TITLE, texto);
                break;
            case Rotulo::etiqueta:
                SetCtrlAttribute(panel, r.control, ATTR_LABEL_TEXT, texto);
                break;
            case Rotulo::mensaje:
                SetCtrlVal(panel, r.control, texto);
                break;
            case Rotulo::numerada:
                // With `numero` 3 and the text "Canal", the label reads "Canal 3".
                std::snprintf(compuesto, sizeof compuesto, "%s %d", texto, r.numero);
                SetCtrlAttribute(panel, r.control, ATTR_LABEL_TEXT, compuesto);
                break;
            case Rotulo::con_formato:
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                // The formats are the tables' constants, each with one %s.
                std::snprintf(compuesto, sizeof compuesto, r.fijo, texto);
#pragma GCC diagnostic pop
                SetCtrlAttribute(panel, r.control, ATTR_LABEL_TEXT, compuesto);
                break;
            case Rotulo::texto_apagado:
                SetCtrlAttribute(panel, r.control, ATTR_OFF_TEXT, texto);
                break;
            case Rotulo::texto_encendido:
                SetCtrlAttribute(panel, r.control, ATTR_ON_TEXT, texto);
                break;
            case Rotulo::menu:
                SetMenuBarAttribute(GetPanelMenuBar(panel), r.control, ATTR_MENU_NAME, texto);
                break;
            case Rotulo::item_menu:
                std::snprintf(compuesto, sizeof compuesto, "%s %s", texto, r.fijo);
                SetMenuBarAttribute(GetPanelMenuBar(panel), r.control, ATTR_ITEM_NAME, compuesto);
                break;
            case Rotulo::item_lista:
                ReplaceListItem(panel, r.control, r.numero, texto, r.valor);
                break;
            case Rotulo::accion:
                // This ignores `control` and `texto` and passes the entry's four stored controls
                // to the program's routine.
                r.hacer(panel, r.controles);
                break;
        }
    }
}

}  // namespace rt::ui
