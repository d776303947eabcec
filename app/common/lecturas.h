// What the desktop programs share about readings and writes on their panels:
// values that are not the instrument's now are greyed, a line says since
// when, and a write that did not happen is told through the library's error
// display. Both programs (kv9tm, pqx7) link it (kv9tm_app_common).
#pragma once

#include <span>

namespace paneles {

// ---- Values that are not the instrument's now ----
// A group of value controls that one read fills. A failed read leaves them in
// place, greyed, so a dead link does not pass for live data; the next good
// read lights them again.
inline constexpr double kNuncaLeida = -1.0;
// What a value control shows in place of a number that was never read.
inline constexpr char kSinValor[] = "\u2014";
struct Lectura {
    std::span<const int> controles;
    double leida_en = kNuncaLeida;  // rt clock of the last good read; kNuncaLeida before the first
    bool vigente = false;           // what the controls show is the last read's
};
// Records a read of the group: good, its controls lit and its time taken;
// failed (or none yet), its controls greyed with their values kept, or
// showing kSinValor while the group was never read. Greyed, not dimmed: a
// field of the group stays open for an entry. The control `salvo` (the one
// being typed in) is left alone.
void anotar_lectura(int panel, Lectura& lectura, bool buena, int salvo = 0);
// The panel's reading line: empty while every group is fresh; otherwise how
// long since the oldest greyed group was read ("No new reading for 12 s"),
// or that nothing was read yet (values that are no measurement).
void poner_linea_lectura(int panel, int linea, std::span<const Lectura* const> grupos);

// ---- Writes that did not happen ----
// A setting the operator asked for was not written (the instrument refused
// it, or did not answer, or the read before the write failed): shown through
// the library's error display, naming the setting, why, and where the
// instrument is (port, and the IP address and TCP port of a TCP link).
// Never silence: the operator would take the panel's value for the
// instrument's.
void avisar_no_escrito(const char* ajuste, int puerto, const char* ip, int tcp_puerto);

}  // namespace paneles
