// The driver calls Zorv_Transmitir_Modbus and passes on only 1 or -1. The
// link step wraps that symbol (ld --wrap) with this recorder, which calls the
// real engine unchanged and keeps its result, the request it sent and, for an
// exception reply, the exception code. Nothing is sent twice.
#include "tools/cli/engine_trace.h"

#include <algorithm>
#include <cstring>

namespace {
EngineTrace g_trace;
}

const EngineTrace& engine_trace() {
    return g_trace;
}
void engine_trace_reset() {
    g_trace = EngineTrace{};
}

// The wrapped symbol is the C++ name of
// int Zorv_Transmitir_Modbus(int, unsigned char*, int, unsigned char*, int, int, const char*, int, const char*);
// should its signature change, the link fails instead of recording garbage.
extern "C" int __real__Z22Zorv_Transmitir_ModbusiPhiS_iiPKciS1_(int port, unsigned char* request, int length,
                                                                unsigned char* reply, int expectedLength, int report,
                                                                const char* telephone, int tcpPort, const char* ip);

extern "C" int __wrap__Z22Zorv_Transmitir_ModbusiPhiS_iiPKciS1_(int port, unsigned char* request, int length,
                                                                unsigned char* reply, int expectedLength, int report,
                                                                const char* telephone, int tcpPort, const char* ip) {
    EngineTrace trace;
    trace.valid = true;
    trace.request_length = std::clamp(length, 0, static_cast<int>(trace.request.size()));
    if (request != nullptr) std::memcpy(trace.request.data(), request, static_cast<std::size_t>(trace.request_length));
    trace.result = __real__Z22Zorv_Transmitir_ModbusiPhiS_iiPKciS1_(port, request, length, reply, expectedLength,
                                                                    report, telephone, tcpPort, ip);
    // An exception reply is in the reply buffer: address, function | 0x80, code.
    // (An empty IP address also gives -3, with nothing received.)
    const bool received = port < 99 || (ip != nullptr && ip[0] != '\0');
    if (trace.result == -3 && received && reply != nullptr && (reply[1] & 0x80) != 0) trace.exception_code = reply[2];
    g_trace = trace;
    return trace.result;
}
