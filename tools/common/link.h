// The link as both command-line tools open it: one serial-framing table, one
// opener and one description of the link for messages, and one wording of
// the Modbus engine's results.
#pragma once

#include <string>

#include "tools/common/front.h"

namespace tool {

// Serial framing of --mode, as the program's connection control maps it.
struct Framing {
    int data_bits, parity, stop_bits;
};
// Mode 0..3: 8N1, 8O1, 8E1, 8N2.
Framing framing(int mode);

// "COM5 (/dev/ttyUSB0)".
std::string describe_port(int port);
// "127.0.0.1:1503 (RTU over TCP)", "127.0.0.1:502 (Modbus TCP)", "COM1 (/dev/ttyUSB0)".
std::string describe_link(const LinkOptions& link);

// Opens the COM port (mapped to --device for this run) with the framing of
// --mode, or connects the TCP link, through Zorv_Abrir_Puerto. Returns
// kExitOk, or kExitLink with the reason printed.
int open_link(const LinkOptions& link);
void close_link(const LinkOptions& link);

// What the Modbus engine's result means ("exception reply 02 (illegal data
// address)", "no reply within the TCP wait (about 10 s)").
std::string engine_result_text(int result, int exception_code, bool awaited_reply, const LinkOptions& link);

// Call before a driver function: transaction_failure then describes the
// last transaction that function ran.
void begin_transaction();
// "<what> failed: <the engine's result and its code, or the driver's
// reason>; request: function 4 at register 11, 6 registers; address 1 on
// <link>".
std::string transaction_failure(const LinkOptions& link, const std::string& what);

}  // namespace tool
