// The label table walker and the opening sequence of the instrument panels.
#include "app/paneles.h"

#include <cstdio>

#include "app/kv9tm_app.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "ui/ui.h"

namespace paneles {

void poner_lineas_estado(int panel, const std::array<int, 4>& lineas) {
    KV9TM_Poner_Lineas_Estado(panel, lineas[0], lineas[1], lineas[2], lineas[3]);
}

void poner_rotulos(int panel, std::span<const Rotulo> rotulos) {
    rt::ui::poner_rotulos(panel, rotulos, Zorv_Texto);
}

namespace {

void arrancar_timer(int panel, const Apertura& a) {
    if (a.timer == 0) return;
    SetCtrlAttribute(panel, a.timer, ATTR_INTERVAL, a.intervalo);
    SetCtrlAttribute(panel, a.timer, ATTR_ENABLED, 1);
}

void enfocar(int panel, const Apertura& a) {
    if (a.foco != 0) SetActiveCtrl(panel, a.foco);
}

}  // namespace

int abrir(int llamante, const Apertura& a) {
    if (!a.dentro_del_llamante) panel_principal_temp = llamante;
    const int panel = LoadPanel(a.dentro_del_llamante ? llamante : 0, "KV9TM.uir", a.recurso);
    // The resource file is read afresh at every opening; should it have gone
    // or gone bad since the start, the caller must not be hidden with nothing
    // shown in its place.
    if (panel < 0) {
        *a.panel = 0;
        return 0;
    }
    *a.panel = panel;
    if (a.preparar != nullptr && !a.preparar(panel)) {
        DiscardPanel(panel);
        *a.panel = 0;
        return 0;
    }
    if (a.dentro_del_llamante) {
        DisplayPanel(panel);
        // Focus is given to a shown panel: the window back end picks its own
        // when it first shows one.
        enfocar(panel, a);
        arrancar_timer(panel, a);
        a.poner_etiquetas(panel, ::etiqueta);
    } else {
        a.poner_etiquetas(panel, ::etiqueta);
        arrancar_timer(panel, a);
        HidePanel(llamante);
        DisplayPanel(panel);
        enfocar(panel, a);
    }
    return 0;
}

const comun::Enlace kEnlace{.abierto = [] { return KV9TM_Enlace_Abierto() != 0; },
                            .tcp = [] { return zorv_es_tcp(Puerto); }};

void avisar_no_escrito(const char* ajuste) {
    avisar_no_escrito(ajuste, Puerto, IP, TCP_Puerto);
}

}  // namespace paneles
