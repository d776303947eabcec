// C++ side of the Modbus master's public header: the same limits as
// constants, and the test that tells the TCP link from a COM port.
#pragma once

#include "zorv/modbus.h"

constexpr int kZorvPuertoTCP = ZORV_PUERTO_TCP;
constexpr int kZorvPuertoModbusTCP = ZORV_PUERTO_MODBUS_TCP;
constexpr int kZorvMaxReply = ZORV_MAX_RESPUESTA;
constexpr int kZorvReplyBufferSize = ZORV_TAM_RESPUESTA;
constexpr int kZorvMaxRequest = ZORV_MAX_PETICION;
constexpr int kZorvMaxFreeFrame = ZORV_MAX_TRAMA_LIBRE;

inline bool zorv_es_tcp(int port) {
    return static_cast<unsigned>(port) >= static_cast<unsigned>(kZorvPuertoTCP);
}
