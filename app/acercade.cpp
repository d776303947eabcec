// The About panel: a modal pop-up naming the program, its version and the maker.
#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "ui/ui.h"
#include "zorv/version.h"

void KV9TM_Pantalla_HELP(int menuBar, int menuItem, void* callbackData, int panel) {
    (void)menuItem, (void)callbackData;
    KV9TM_Visualiza_Pantalla_AcercaDe(menuBar, panel);
}

int KV9TM_Visualiza_Pantalla_AcercaDe(int menuBar, int panel) {
    (void)menuBar;
    int acercade = LoadPanel(panel, "KV9TM.uir", ACERCADE);
    SetPanelAttribute(acercade, ATTR_TITLE, Zorv_Texto(kTextoInformacion));
    SetCtrlVal(acercade, ACERCADE_PROGRAMA, NOMBRE_PROGRAMA);
    SetCtrlVal(acercade, ACERCADE_FABRICANTE, ZORV_FABRICANTE);
    SetCtrlVal(acercade, ACERCADE_FABRICANTE_ANIO, ZORV_FABRICANTE_ANIO);
    return InstallPopup(acercade);
}

int KV9TM_Terminar_Help(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_CLOSE) {
        KV9TM_Terminar_Visualizar_AcercaDe();
        // Loaded afresh at every opening, so it is discarded on closing
        // rather than left behind hidden.
        DiscardPanel(panel);
    }
    return 0;
}

int KV9TM_Terminar_Visualizar_AcercaDe(void) {
    return RemovePopup(0);
}
