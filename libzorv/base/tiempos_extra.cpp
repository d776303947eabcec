/*
 * Sums the extra reply time for a route: a GSM or other-modem extra when the route goes through a
 * modem, plus an extra for ports above 3. The GSM value takes its registry adjustment once, on
 * first use.
 */
#include "base/tiempos_extra.h"

#include "zorv/registro.h"

namespace {

constexpr ZorvTiemposExtra kIniciales{2.0, false, 1.0, 5.0};
ZorvTiemposExtra tiempos = kIniciales;

}  // namespace

double zorv_tiempo_extra_ruta(int puerto, bool modem, const char* telefono) {
    double extra = 0.0;
    if (modem) {
        // Only a telephone starting with '6' counts as GSM; a null telephone takes the other-modem
        // extra.
        if (telefono != nullptr && telefono[0] == '6') {
            if (!tiempos.gsm_leido) {
                int ajuste = 0;
                Zorv_GEN_Leer_int_REG("GSM", "Extra_timeout", &ajuste);  // 0 when missing
                tiempos.gsm += ajuste;
                // Set even when the read failed, so a missing value is not looked up again.
                tiempos.gsm_leido = true;
            }
            extra += tiempos.gsm;
        } else {
            extra += tiempos.otro_modem;
        }
    }
    if (puerto > 3) extra += tiempos.puerto_alto;
    return extra;
}

ZorvTiemposExtra zorv_tiempos_extra() {
    return tiempos;
}

void zorv_tiempos_extra_reiniciar() {
    // Restores kIniciales, read flag included, so a later read adds the adjustment to the initial
    // GSM time, not to an already adjusted one.
    tiempos = kIniciales;
}
