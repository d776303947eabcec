// The traffic view: a window listing the Modbus engine's requests and
// replies (time, direction, bytes in hex, failures marked in red), caught up
// at most every half second, with pause, clear and save. While it is open the program's traffic
// log records through the engine's trace; closed, the engine traces nothing
// and the log keeps what it had. Built at run time, so that every program
// linking it shows the same window.
#pragma once

#include "app/common/trafico.h"

namespace trafico {

// Entries the program's log keeps (the window lists all of them).
inline constexpr std::size_t kCapacidad = 2000;

// The program's log, the one the window shows.
Registro& registro_del_programa();

// Opens the window, or shows it again when it is open. Returns its panel
// handle, or a negative toolkit code when it could not be built.
int abrir_ventana();
// Closes it (as its Close button does): the trace stops.
void cerrar_ventana();
// The window's panel handle, 0 while closed.
int ventana();

// The window's controls, for tests.
struct Controles {
    int lista, pausa, vaciar, guardar, cuenta, cerrar;
    int refresco;  // timer: the list catches up with the log (at most every 0.5 s)
};
const Controles& controles();

// The line a list item shows for an entry: the colour escapes of a failure,
// then linea() with at most kBytesEnLista bytes (about the window's width:
// each line is laid out once when it comes into view, and a PQX7 reply of
// 125 bytes is a line of some 380 characters; a saved file keeps every byte).
inline constexpr int kBytesEnLista = 32;
std::string linea_de_lista(const Entrada& e);

// Where Save writes when its question is answered with an empty line:
// "<home>/kv9tm-traffic-<yyyymmdd>-<hhmmss>.txt". A relative name given is
// taken in the home directory too; "~/" stands for it.
std::string ruta_por_defecto(double hora);
std::string ruta_guardado(const std::string& respuesta, double hora);

}  // namespace trafico
