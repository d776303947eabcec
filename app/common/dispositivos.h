// The serial device chooser the desktop programs share: a modal list of the
// serial devices there are (rt/serial_devices.h), those this user may not
// open in red with why. What the program does with the device chosen (a COM
// port of its port list) is its own.
#pragma once

#include <string>

#include "rt/serial_devices.h"

namespace comun {

// The chooser's line for one device: "<path>  —  <vendor> <model>  (<node>)",
// and for a device this user may not open the failure colours and why
// (text 412, and the owning group when it is not dialout).
std::string linea_dispositivo(const rt::SerialDevice& device);

// The port list of a program's main panel: items 0 to 15 are COM 1 to 16.
// Names each COM item with the device the settings store maps it to
// ("COM 3 (ttyUSB0)"); the default /dev/ttyS<n-1> keeps "COM n".
void rotular_puertos(int panel, int lista);
// The "Device…" button beside the port list: the chooser, then the device
// chosen mapped to a COM port in the settings store (where the RS-232
// library looks for the device behind a COM number): the one selected when
// it is a COM port, else the first free. The list then selects and names
// it. False when nothing was chosen or the mapping could not be kept.
bool elegir_para_lista(int panel, int lista);

// Shows the chooser, titled `titulo`, and waits for the operator. True with
// the device chosen in *elegido; false when cancelled or when there is none.
bool elegir_dispositivo(const char* titulo, rt::SerialDevice* elegido);

// The chooser while it is up (0 otherwise): its panel, list and Choose
// button, for tests.
struct Eleccion {
    int panel = 0, lista = 0, elegir = 0, cancelar = 0;
};
const Eleccion& eleccion();

}  // namespace comun
