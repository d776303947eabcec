// The main panel's "Device…" button and its port list's names: the shared
// chooser and mapping (app/common/dispositivos.h) on this program's list.
#include "app/common/dispositivos.h"
#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "ui/ui.h"

void KV9TM_Rotular_Puertos(int panel) {
    comun::rotular_puertos(panel, PRINCIPAL_PUERTO);
}

int KV9TM_Elegir_Dispositivo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT) comun::elegir_para_lista(panel, PRINCIPAL_PUERTO);
    return 0;
}
