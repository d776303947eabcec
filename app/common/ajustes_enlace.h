// The link settings of a desktop program's main panel: kept between runs in
// the settings store, and given for one run on the command line
// (--port N --ip ADDR --tcp-port P --id N --connect), so that a shortcut can
// open the program on a given meter. Both programs use it.
#pragma once

#include <string>

namespace enlace {

// The main panel's controls that hold the link settings.
struct Controles {
    int puerto, velocidad, modo, identidad, ip, tcp_puerto;
};

// Puts each valid stored value (string values Port, Baud, Mode, Identity,
// IP, TCPPort under the HKCU key `clave`) into its control; invalid or
// missing values leave the panel definition's default (a ring refuses a
// value none of its items carries).
void cargar(int panel, const Controles& c, const char* clave);
// Stores what the controls show.
void guardar(int panel, const Controles& c, const char* clave);

// Settings given on the command line for this run; -1 or "" where not given.
struct Opciones {
    int puerto = -1;
    std::string ip;
    int tcp_puerto = -1;
    int identidad = -1;
    bool conectar = false;
    bool alguna() const { return puerto >= 0 || !ip.empty() || tcp_puerto >= 0 || identidad >= 0 || conectar; }
};

// Reads --port N, --ip ADDR, --tcp-port P, --id N (or --id=N ...) and
// --connect; every other argument is left to the run-time (the window back
// end's own options). false, with `error` saying why, for a value out of
// range or missing; nothing is taken then.
bool leer_opciones(int argc, char** argv, Opciones& opciones, std::string& error);
// Puts the options into the panel's controls. false, with `error`, when the
// port selector offers no such port.
bool aplicar(int panel, const Controles& c, const Opciones& opciones, std::string& error);

// Answers --help (-h) or --version on standard output, before any window or
// display is needed (the manual pages are made from these texts): `programa`
// names the program, `instrumento` what it watches ("a KV9TM power meter"),
// `paneles` its panel file. Returns whether it answered, and the program
// then ends with 0.
bool ayuda_o_version(int argc, char** argv, const char* programa, const char* instrumento, const char* paneles);

}  // namespace enlace
