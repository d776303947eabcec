// The label table walker and the opening sequence of the instrument panels.
#include "app/paneles.h"

#include <cstdio>

#include "app/kv9tm_app.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "ui/ui.h"

namespace paneles {

void poner_rotulos(int panel, std::span<const Rotulo> rotulos) {
    for (const Rotulo& r : rotulos) {
        const char* texto = r.texto >= 0 ? Zorv_Texto(r.texto) : r.fijo;
        switch (r.clase) {
            case Rotulo::titulo:
                SetPanelAttribute(panel, ATTR_TITLE, texto);
                break;
            case Rotulo::etiqueta:
                SetCtrlAttribute(panel, r.control, ATTR_LABEL_TEXT, texto);
                break;
            case Rotulo::numerada:
                KV9TM_Poner_Etiqueta_Numerada(panel, r.control, texto, r.numero);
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
            case Rotulo::item_menu: {
                char nombre[256];
                std::snprintf(nombre, sizeof nombre, "%s %s", texto, r.fijo);
                SetMenuBarAttribute(GetPanelMenuBar(panel), r.control, ATTR_ITEM_NAME, nombre);
                break;
            }
            case Rotulo::item_lista:
                ReplaceListItem(panel, r.control, r.numero, texto, r.valor);
                break;
            case Rotulo::lineas_estado:
                KV9TM_Poner_Lineas_Estado(panel, r.lineas[0], r.lineas[1], r.lineas[2], r.lineas[3]);
                break;
        }
    }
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
