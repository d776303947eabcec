// The engine's side of the traffic trace (zorv/traza.h): what a transaction
// sent and received, handed to the trace function when one is set. Without
// one each step is a test of one pointer.
#pragma once

#include <span>

namespace zorv::detail {

// The transaction in progress starts on this link (ZORV_TRAZA_SERIE, ...):
// nothing sent or received yet.
void traza_inicio(int enlace);
// The frame as written; entera: all of it was written.
void traza_peticion(std::span<const unsigned char> trama, bool entera);
// What has come of the reply so far, replacing what was noted before (kept
// only while a trace function is set; cut to the longest reply with a Modbus
// TCP header).
void traza_recibido(std::span<const unsigned char> recibido);
// The transaction ends with this result: the reply (or failure) is traced if
// the request went out in full.
void traza_fin(int resultado);

}  // namespace zorv::detail
