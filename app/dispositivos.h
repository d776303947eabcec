// The serial device chooser's line for one device (app/dispositivos.cpp).
#pragma once

#include <string>

#include "rt/serial_devices.h"

// "<path>  —  <vendor> <model>  (<node>)", and for a device this user may not
// open the failure colours and why (text 412, and the owning group when it
// is not dialout).
std::string KV9TM_Linea_Dispositivo(const rt::SerialDevice& device);
