// Connection status lines: the four read-only lines every instrument panel
// shows when it opens (identity, port, speed, telephone).
#include <cstdio>

#include "app/kv9tm_app.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "ui/ui.h"

void KV9TM_Poner_Lineas_Estado(int panel, int identityLine, int portLine, int speedLine, int phoneLine) {
    char linea[256];
    std::snprintf(linea, sizeof linea, "%s: %d", Zorv_Texto(kTextoIdentidad), Identidad);
    SetCtrlVal(panel, identityLine, linea);
    std::snprintf(linea, sizeof linea, "%s: %d:%s:%d", Zorv_Texto(kTextoPuerto), Puerto, IP, TCP_Puerto);
    SetCtrlVal(panel, portLine, linea);
    // The speed actually in use: the serial link's baud rate; the TCP link has
    // none, and before the first opening there is nothing to show.
    if (Puerto >= 99) {
        std::snprintf(linea, sizeof linea, "%s: TCP", Zorv_Texto(kTextoBaudios));
    } else if (Velocidad > 0) {
        std::snprintf(linea, sizeof linea, "%s: %d", Zorv_Texto(kTextoBaudios), Velocidad);
    } else {
        std::snprintf(linea, sizeof linea, "%s: -", Zorv_Texto(kTextoBaudios));
    }
    SetCtrlVal(panel, speedLine, linea);
    std::snprintf(linea, sizeof linea, "%s: %s", Zorv_Texto(kTextoTelefono), Telefono);
    SetCtrlVal(panel, phoneLine, linea);
}

void KV9TM_Poner_Etiqueta_Numerada(int panel, int control, const char* text, int number) {
    char etiqueta_numerada[256];
    std::snprintf(etiqueta_numerada, sizeof etiqueta_numerada, "%s %d", text, number);
    SetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, etiqueta_numerada);
}
