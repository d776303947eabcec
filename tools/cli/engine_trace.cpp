// The driver passes on only 1 or -1; the engine keeps a record of its last
// transaction, which this turns into the tool's trace. Whether a request went
// out is not in that record: the engine's traffic-light icon tells it, and
// without a desktop the platform layer only records the icon's images.
#include "tools/cli/engine_trace.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "comm/status_icons.h"
#include "comm/zorv_modbus.h"
#include "rt/tray.h"

namespace {
EngineTrace g_trace;
unsigned long g_numero_al_borrar = 0;

constexpr std::string_view kIconoEnvio = "trffc_c.ico";
constexpr std::string_view kIconoEspera = "trffc_b.ico";

// Whether the last transaction since the reset got as far as the waiting image.
bool awaited_reply() {
    const auto& history = rt::tray_history();
    bool awaited = false;
    for (const rt::TrayChange& c : history) {
        if (c.handle != icono_comunicaciones_barra_tareas) continue;
        if (c.iconFile == kIconoEnvio) awaited = false;  // a later transaction starts
        if (c.iconFile == kIconoEspera) awaited = true;
    }
    return awaited;
}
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
    g_trace.awaited_reply = awaited_reply();
    return g_trace;
}

void engine_trace_reset() {
    if (icono_comunicaciones_barra_tareas == 0) Zorv_GEN_Presenta_iconos_comunicaciones_solo_semaforo();
    rt::tray_clear_history();
    g_trace = EngineTrace{};
    g_numero_al_borrar = Zorv_Modbus_UltimaTransaccion()->numero;
}
