// Pop-up housekeeping shared by the library's engines.
#pragma once

#include "ui/ui.h"

namespace zorv::detail {

// A panel handle still names a panel (a callback may have discarded it).
inline bool panel_vivo(int panel) {
    int visible = 0;
    return panel > 0 && GetPanelAttribute(panel, ATTR_PANEL_VISIBLE, &visible) >= 0;
}

// Removes a pop-up and discards its panel. Only the pop-up on top is removed
// by RemovePopup, so another one above it is left alone; discarding the panel
// takes it off the pop-up stack wherever it is.
inline void quitar_popup(int panel) {
    if (!panel_vivo(panel)) return;
    if (GetActivePanel() == panel) RemovePopup(0);
    DiscardPanel(panel);
}

// Builds the self-closing message box the error display and the library's
// timed message share: the message sized to its text (at least 90 wide, a
// 20-pixel margin each side), a 75x25 button centred under it whose callback
// is valida_error_COM, centred on the screen, installed as a pop-up with the
// normal cursor. Returns the panel (negative on failure) and the button.
int mostrar_mensaje_con_boton(const char* titulo, const char* mensaje, const char* boton, int* boton_out);

}  // namespace zorv::detail
