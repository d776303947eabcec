// Extra answer times that the library's serial engines add for the route a
// transaction takes. One copy for the whole library, so the one-time read of
// the GSM setting is shared by every engine.
#pragma once

// Seconds to add: over the modem (modem true) the GSM time when telefono
// begins with '6', else the other-modem time; then the high-port time when
// puerto > 3. The GSM time is 2.0 s plus, from its first use in the process
// on, the integer setting "Extra_timeout" of the sub-key "GSM" (0 when
// absent or unreadable).
double zorv_tiempo_extra_ruta(int puerto, bool modem, const char* telefono);

// The three times as they stand now (the GSM one without triggering its read).
struct ZorvTiemposExtra {
    double gsm;
    bool gsm_leido;
    double otro_modem;
    double puerto_alto;
};
ZorvTiemposExtra zorv_tiempos_extra();

// Back to the initial values, the setting unread (tests).
void zorv_tiempos_extra_reiniciar();
