// Readings that are not current, and writes that did not happen.
#include "app/common/lecturas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "ui/ui.h"
#include "zorv/errores.h"

namespace paneles {

// The time is taken only on a good read, so leida_en keeps the last good read's time across
// failures.
void anotar_lectura(int panel, Lectura& l, bool buena, int salvo) {
    l.vigente = buena;
    if (buena) l.leida_en = Timer();
    // The placeholder appears only on a failed read of a group never read well; a group read once
    // keeps its old values, greyed.
    const bool nunca = !buena && l.leida_en == kNuncaLeida;
    for (int control : l.controles) {
        if (control == salvo) continue;
        SetCtrlAttribute(panel, control, ATTR_FADED, buena ? 0 : 1);
        // A good read has set the values, which drops the placeholder.
        if (nunca) SetCtrlAttribute(panel, control, ATTR_PLACEHOLDER_TEXT, kSinValor);
    }
}

// Fresh groups are skipped; among the greyed ones, any never read gives the "not yet" text, and
// otherwise the earliest time wins.
void poner_linea_lectura(int panel, int linea, std::span<const Lectura* const> grupos) {
    bool nunca = false;
    double desde = INFINITY;
    for (const Lectura* g : grupos) {
        if (g->vigente) continue;
        if (g->leida_en == kNuncaLeida) nunca = true;
        desde = std::min(desde, g->leida_en);
    }
    char texto[256] = "";
    if (nunca) {
        std::snprintf(texto, sizeof texto, "%s", Zorv_Texto(kTextoAunSinLectura));
    } else if (std::isfinite(desde)) {
        // Example: greyed groups read at 95.5 and 100.0 with Timer() at 108.2 give desde 95.5 and
        // an age of floor(12.7) = 12 s; with every group fresh, desde stays infinite and the line
        // is cleared.
        const double edad = std::max(0.0, std::floor(Timer() - desde));
        std::snprintf(texto, sizeof texto, "%s %.0f s", Zorv_Texto(kTextoSinLecturaNueva), edad);
    }
    SetCtrlVal(panel, linea, texto);
}

void avisar_no_escrito(const char* ajuste, int puerto, const char* ip, int tcp_puerto) {
    const ZorvModbusUltima* u = Zorv_Modbus_UltimaTransaccion();
    char porque[256];
    // Only an exception reply carrying a code names the code; every other failure is reported as
    // an invalid answer.
    if (u->resultado == -3 && u->excepcion >= 0) {
        std::snprintf(porque, sizeof porque, "%s (%d)", Zorv_Texto(kTextoRechazado), u->excepcion);
    } else {
        std::snprintf(porque, sizeof porque, "%s", Zorv_Texto(kTextoRespuestaNoValida));
    }
    char donde[64];
    if (zorv_es_tcp(puerto)) {
        std::snprintf(donde, sizeof donde, "%s:%d", ip, tcp_puerto);
    } else {
        std::snprintf(donde, sizeof donde, "COM %d", puerto);
    }
    char mensaje[768];
    std::snprintf(mensaje, sizeof mensaje, "%s: %s\n%s (%s)", Zorv_Texto(kTextoNoEscrito), ajuste, porque, donde);
    char titulo[128];
    std::snprintf(titulo, sizeof titulo, "%s - %s", Zorv_Texto(kTextoError), NOMBRE_PROGRAMA);
    Zorv_Visualiza_mensaje_de_error(titulo, mensaje);
}

}  // namespace paneles
