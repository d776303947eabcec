// Record of the last transaction the engine ran on behalf of the driver, so
// that a failure can be reported with the engine's own code.
#pragma once

#include <array>

struct EngineTrace {
    bool valid = false;                      // a transaction ran since the last reset
    int result = 0;                          // the engine's result (1, -1 .. -5, or a TCP error)
    std::array<unsigned char, 8> request{};  // its first bytes: address, function, register, count
    int request_length = 0;
    int exception_code = -1;  // exception replies: the code the instrument gave
    // The engine got as far as waiting for the reply in this transaction:
    // on TCP the request had gone out in full; on a serial line the reply's
    // first three bytes had come.
    bool awaited_reply = false;
};

// Call before a driver function; engine_trace() then describes the last
// transaction that function ran.
void engine_trace_reset();
const EngineTrace& engine_trace();
