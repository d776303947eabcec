/*
 * Opens the serial or TCP link through Zorv_Abrir_Puerto and turns what the Modbus engine and the
 * driver report into messages for the user. open_link picks the route from LinkOptions: the serial
 * route maps the COM number to --device first and uses the framing table for --mode.
 * begin_transaction clears the engine trace before a driver call. After a failed call,
 * transaction_failure reads that trace and joins the engine's result, the decoded request and the
 * link's description into one line. The order matters: without the reset, a failure would describe
 * an earlier transaction.
 */
#include "tools/common/link.h"

#include <cstdio>

#include "comm/zorv_modbus.h"
#include "rt/rs232.h"
#include "rt/tcp.h"
#include "tools/common/engine_trace.h"

namespace tool {

namespace {

// Indexed by --mode: 0 8N1, 1 8O1, 2 8E1, 3 8N2.
constexpr Framing kFramings[] = {
    {8, RS232_PARITY_NONE, 1},
    {8, RS232_PARITY_ODD, 1},
    {8, RS232_PARITY_EVEN, 1},
    {8, RS232_PARITY_NONE, 2},
};

// Modbus exception codes 1 to 6 by their standard names; any other code gets "unknown exception".
const char* exception_name(int code) {
    switch (code) {
        case 1:
            return "illegal function";
        case 2:
            return "illegal data address";
        case 3:
            return "illegal data value";
        case 4:
            return "server device failure";
        case 5:
            return "acknowledge";
        case 6:
            return "server device busy";
        default:
            return "unknown exception";
    }
}

// Reads the raw request: byte 1 is the function, bytes 2–3 the big-endian start address, and bytes
// 4–5 the count for functions 1, 3, 4 and 16. For example, the bytes 01 04 00 0B 00 06 give
// "request: function 4 at register 11, 6 registers". With fewer than four bytes the result is
// empty, and the caller then leaves the request out.
std::string request_text(const EngineTrace& t) {
    if (t.request_length < 4) return {};
    const int function = t.request[1];
    const int reg = (t.request[2] << 8) | t.request[3];
    const char* unit = function == 1 || function == 5 ? "coil" : "register";
    std::string text = "request: function " + std::to_string(function) + " at " + unit + " " + std::to_string(reg);
    if ((function == 1 || function == 3 || function == 4 || function == 16) && t.request_length >= 6)
        text += ", " + std::to_string((t.request[4] << 8) | t.request[5]) + " " + unit + "s";
    return text;
}

}  // namespace

Framing framing(int mode) {
    // A mode outside 0..3 falls back to 8N1; framing(7) gives the same result as framing(0).
    return kFramings[mode >= 0 && mode <= 3 ? mode : 0];
}

std::string describe_port(int port) {
    // The buffer is zeroed, so a buffer the lookup does not fill reads as an empty path in the
    // parentheses.
    char path[256] = {};
    rt::com_device_path(port, path, sizeof path);
    return "COM" + std::to_string(port) + " (" + path + ")";
}

std::string describe_link(const LinkOptions& link) {
    if (link.tcp())
        return link.ip + ":" + std::to_string(link.tcp_port) +
               (link.modbus_tcp() ? " (Modbus TCP)" : " (RTU over TCP)");
    return describe_port(link.port);
}

int open_link(const LinkOptions& link) {
    if (link.tcp()) {
        // The TCP route ignores --mode: its framing is fixed at 8, 0, 1, and the TCP port and IP
        // carry the route.
        const int r = Zorv_Abrir_Puerto(link.port, link.baud, 8, 0, 1, static_cast<unsigned short>(link.tcp_port),
                                        link.ip.c_str());
        if (r < 0)
            return fail(kExitLink, "Connection to server failed: " + link.ip + ":" + std::to_string(link.tcp_port) +
                                       " (" + GetTCPErrorString(r) + ", TCP error " + std::to_string(r) + ")");
        return kExitOk;
    }
    // The mapping is set before the open, so the open uses this run's device.
    if (!link.device.empty()) rt::com_set_device(link.port, link.device.c_str());
    const Framing f = framing(link.mode);
    // A TCP port of 0 and an empty address select the serial route.
    const int r = Zorv_Abrir_Puerto(link.port, link.baud, f.data_bits, f.parity, f.stop_bits, 0, "");
    if (r < 0)
        return fail(kExitLink, "cannot open " + describe_port(link.port) + ": " + GetRS232ErrorString(r) +
                                   " (RS-232 error " + std::to_string(r) + ")");
    return kExitOk;
}

void close_link(const LinkOptions& link) {
    Zorv_Cerrar_Puerto(link.port);
}

std::string engine_result_text(int result, int exception_code, bool awaited_reply, const LinkOptions& link) {
    switch (result) {
        case -1:
            // On a serial link -1 covers both a missing reply and an unsent request. On TCP,
            // awaited_reply tells the two apart.
            if (!link.tcp()) return "no reply (fewer than 3 bytes came, or the request was not sent in full)";
            // The request went out: the reply broke off before it said what it is.
            if (awaited_reply)
                return link.modbus_tcp() ? "short reply: fewer than 3 bytes came after the Modbus TCP header"
                                         : "short reply: fewer than 3 bytes came";
            return "the request could not be sent";
        case -2:
            return "bad reply: wrong CRC or shorter than announced";
        case -3:
            // The code is printed as two digits, so 2 gives "exception reply 02 (illegal data
            // address)". The buffer is large enough for the longest name.
            if (exception_code >= 0) {
                char buf[80];
                std::snprintf(buf, sizeof buf, "exception reply %02d (%s)", exception_code,
                              exception_name(exception_code));
                return buf;
            }
            return "exception reply";
        case -4:
            return "no reply within the TCP wait (about 10 s)";
        case -5:
            return "the server closed the connection";
        // Any result not listed above is treated as a TCP read error code.
        default: {
            std::string text = "TCP read error (";
            text.append(GetTCPErrorString(result)).append(")");
            return text;
        }
    }
}

void begin_transaction() {
    // Without this reset, transaction_failure could report the trace of an earlier call as this
    // one's.
    engine_trace_reset();
}

std::string transaction_failure(const LinkOptions& link, const std::string& what) {
    const EngineTrace& t = engine_trace();
    std::string message = what + " failed";
    // A request too short to carry a function gives 0, which matches neither read function below.
    const int function = t.request_length >= 2 ? t.request[1] : 0;
    // An engine result other than 1 means the engine itself failed. A result of 1 means the engine
    // accepted the reply but the driver still failed, and that case is worded separately.
    if (t.valid && t.result != 1) {
        message += ": " + engine_result_text(t.result, t.exception_code, t.awaited_reply, link) + ", engine code " +
                   std::to_string(t.result);
    } else if (t.valid && (function == 3 || function == 4)) {
        // The driver's one check of a read: the byte count of the reply.
        message +=
            ": the reply's byte count is not two per register asked for, so it was refused although the engine "
            "took it (engine code 1); a late reply to an earlier request looks like this";
    } else if (t.valid) {
        message += ": the driver refused the reply that the engine took (engine code 1)";
    }
    const std::string request = t.valid ? request_text(t) : std::string();
    if (!request.empty()) message.append("; ").append(request);
    // The address and the link are always appended, even when no trace is valid, so the message is
    // never just "<what> failed".
    message.append("; address ").append(std::to_string(link.id)).append(" on ").append(describe_link(link));
    return message;
}

}  // namespace tool
