// The driver passes on only 1 or -1; the engine keeps a record of its last
// transaction, which this turns into the tool's trace.
#include "tools/common/engine_trace.h"

#include <algorithm>
#include <cstring>

#include "comm/zorv_modbus.h"

namespace {
EngineTrace g_trace;
unsigned long g_numero_al_borrar = 0;
}  // namespace

const EngineTrace& engine_trace() {
    const ZorvModbusUltima* u = Zorv_Modbus_UltimaTransaccion();
    g_trace = EngineTrace{};
    if (u->numero == g_numero_al_borrar) return g_trace;  // nothing ran since the reset
    g_trace.valid = true;
    g_trace.result = u->resultado;
    g_trace.request_length = std::clamp(u->longitud, 0, static_cast<int>(g_trace.request.size()));
    std::memcpy(g_trace.request.data(), u->peticion, static_cast<std::size_t>(g_trace.request_length));
    g_trace.exception_code = u->excepcion;
    g_trace.awaited_reply = u->respuesta_esperada != 0;
    return g_trace;
}

void engine_trace_reset() {
    g_trace = EngineTrace{};
    g_numero_al_borrar = Zorv_Modbus_UltimaTransaccion()->numero;
}
