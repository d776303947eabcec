// zorv ft12 ...: one link transaction through the library's Tipo 3 engines
// (FT1.2 frames), on a direct serial line or over a modem call (--phone).
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "rt/rs232.h"
#include "tools/common/output.h"
#include "tools/zorv/command.h"
#include "zorv/modem.h"
#include "zorv/tipo3.h"

namespace zorv_tool {

namespace {

// Each value switch is listed with a trailing "=", so "--parity even" after the subcommand is
// folded into "--parity=even". request additionally accepts --extra-time.
constexpr std::string_view kLineFlags[] = {"--parity=", "--data-bits=", "--stop-bits=", "--fcb="};
constexpr std::string_view kRequestFlags[] = {"--parity=", "--data-bits=", "--stop-bits=", "--fcb=", "--extra-time="};
constexpr double kMaxExtraTime = 3600.0;

// The line as the engines open it: the framing of --mode unless
// --parity, --data-bits or --stop-bits say otherwise.
struct Line {
    int parity = RS232_PARITY_NONE;
    // The framing of --mode sets only the parity and stop bits; only --data-bits moves this away
    // from 8.
    int data_bits = 8;
    int stop_bits = 1;
};

// On a bad value, fail prints the message and this returns false, and the caller exits with
// kExitUsage. --fcb is checked last, so the library's frame-count bit is set only when every other
// switch was valid.
bool line_of(const Call& call, Line& line) {
    const tool::Framing framing = tool::framing(call.options.link.mode);
    line.parity = framing.parity;
    line.stop_bits = framing.stop_bits;
    std::string_view v;
    if (call.value("--parity", v)) {
        if (v == "none") {
            line.parity = RS232_PARITY_NONE;
        } else if (v == "odd") {
            line.parity = RS232_PARITY_ODD;
        } else if (v == "even") {
            line.parity = RS232_PARITY_EVEN;
        } else {
            fail(kExitUsage, "--parity must be none, odd or even, not '" + std::string(v) + "'");
            return false;
        }
    }
    long long n = 0;
    if (call.value("--data-bits", v)) {
        if (!parse_int(v, 5, 8, n)) {
            fail(kExitUsage, "--data-bits must be 5 to 8, not '" + std::string(v) + "'");
            return false;
        }
        line.data_bits = static_cast<int>(n);
    }
    if (call.value("--stop-bits", v)) {
        if (!parse_int(v, 1, 2, n)) {
            fail(kExitUsage, "--stop-bits must be 1 or 2, not '" + std::string(v) + "'");
            return false;
        }
        line.stop_bits = static_cast<int>(n);
    }
    if (call.value("--fcb", v)) {
        if (!parse_int(v, 0, 1, n)) {
            fail(kExitUsage, "--fcb must be 0 or 1, not '" + std::string(v) + "'");
            return false;
        }
        Zorv_Tipo3_Fijar_FCB(static_cast<int>(n));
    }
    return true;
}

// Link function codes are 0 to 15; the message is printed here, and false tells the caller to exit
// with kExitUsage.
bool function_of(std::string_view text, int& function) {
    long long n = 0;
    if (!parse_int(text, 0, 15, n)) {
        fail(kExitUsage, "FUNCTION must be a link function code 0 to 15, not '" + std::string(text) + "'");
        return false;
    }
    function = static_cast<int>(n);
    return true;
}

// Checks the route and that the port opens; the engine then opens it again
// the way it wants. kExitOk or the exit status (message printed).
int check_route(const LinkOptions& link) {
    if (link.tcp()) return fail(kExitUsage, "the FT1.2 engines work on a COM port (--port 1..98), not over TCP");
    // A port that will not open returns open_link's exit status before the engine is called.
    if (const int r = tool::open_link(link); r != kExitOk) return r;
    tool::close_link(link);
    return kExitOk;
}

// The engines' messages go to the library's error display only when the
// command line asked for them (shown or logged).
int show_errors(const Call& call) {
    return call.options.show_errors || call.options.log ? 1 : 0;
}

// The call is hung up before the result is looked at, so a failed transaction also ends it. Result
// 0 prints size bytes of answer in hex, a negative result means a wrong acknowledgement, and a
// positive one means no complete answer.
int finish(const Call& call, int result, const unsigned char* answer, std::size_t size) {
    // A call made here lives as long as this process.
    Zorv_Colgar_Modem();
    if (result == 0) {
        const std::string hex = to_hex(answer, size);
        print(call.options.json ? tool::render_fields({{"answer", hex}}, true) : hex + "\n");
        return kExitOk;
    }
    if (result < 0)
        return fail(kExitFailed, "the confirmation was not the positive acknowledgement of link address " +
                                     std::to_string(call.options.link.id) + " (result -1)");
    return fail(kExitFailed, "no complete answer on " + describe_port(call.options.link.port) +
                                 " (port not opened, dial failed, frame not written or answer incomplete twice; "
                                 "result 1)");
}

// The fixed answer buffer of ZORV_TIPO3_RESPUESTA_ENLACE bytes is printed whole.
int link_service(const Call& call) {
    const LinkOptions& link = call.options.link;
    int function = 0;
    Line line;
    if (!function_of(call.args[0], function) || !line_of(call, line)) return kExitUsage;
    if (const int r = check_route(link); r != kExitOk) return r;
    // Copied into a local string because the engine takes a mutable char pointer.
    std::string phone = link.phone;
    std::array<unsigned char, ZORV_TIPO3_RESPUESTA_ENLACE> answer{};
    const int r = Zorv_TransmitirDatos_Tipo_3_Fijo_rta_enlace(link.port, function, link.id, answer.data(), link.baud,
                                                              phone.data(), show_errors(call), line.parity,
                                                              line.data_bits, line.stop_bits);
    return finish(call, r, answer.data(), answer.size());
}

// Only the frame actually received is printed. With L = 3 the answer is 68 03 03, then 3 octets,
// the checksum and 16, which is 3 + 6 = 9 bytes.
int request(const Call& call) {
    const LinkOptions& link = call.options.link;
    int function = 0;
    Line line;
    if (!function_of(call.args[0], function) || !line_of(call, line)) return kExitUsage;
    double extra = 0.0;
    std::string_view v;
    if (call.value("--extra-time", v)) {
        // The whole text must parse as a decimal number: "2.5" is accepted, while an empty value,
        // "inf", "nan", negatives and anything above 3600 are refused.
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), extra);
        if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(extra) || extra < 0 ||
            extra > kMaxExtraTime)
            return fail(kExitUsage, "--extra-time must be 0 to 3600 seconds, not '" + std::string(v) + "'");
    }
    if (const int r = check_route(link); r != kExitOk) return r;
    std::string phone = link.phone;
    std::array<unsigned char, ZORV_TIPO3_RESPUESTA_MAXIMA> answer{};
    const int r =
        Zorv_TransmitirDatos_Tipo_3_Fijo(link.port, function, link.id, answer.data(), link.baud, phone.data(),
                                         show_errors(call), line.parity, line.data_bits, line.stop_bits, extra);
    // 68H L L, then L octets, the checksum and 16H.
    return finish(call, r, answer.data(), r == 0 ? answer[2] + 6u : 0);
}

int send_data(const Call& call) {
    const LinkOptions& link = call.options.link;
    std::vector<unsigned char> data;
    Line line;
    // An empty hex string parses to zero bytes and is accepted; the length limit is checked after
    // the digits.
    if (!parse_hex(call.args[0], data) || data.size() > ZORV_TIPO3_DATOS_MAXIMOS)
        return fail(kExitUsage, "USERDATA-HEX must be 0 to 252 bytes in hex without spaces (0102...), not '" +
                                    std::string(call.args[0]) + "'");
    if (!line_of(call, line)) return kExitUsage;
    if (const int r = check_route(link); r != kExitOk) return r;
    std::string phone = link.phone;
    const int r = Zorv_TransmitirDatos_Tipo_3_Variable(link.port, link.id, data.data(), static_cast<int>(data.size()),
                                                       link.baud, phone.data(), show_errors(call), line.parity,
                                                       line.data_bits, line.stop_bits);
    // Success means the six octets were exactly the positive acknowledgement.
    const auto low = static_cast<unsigned char>(link.id & 0xFF);
    const auto high = static_cast<unsigned char>((link.id >> 8) & 0xFF);
    const std::array<unsigned char, 6> ack{0x10, 0x00, low, high, static_cast<unsigned char>(low + high), 0x16};
    return finish(call, r, ack.data(), ack.size());
}

// Each subcommand takes exactly one argument.
constexpr Subcommand kSubcommands[] = {
    {"link", "FUNCTION",
     "send the fixed frame of a link service, FCB not valid (0 reset of remote\n"
     "link, 9 request status of link) and print the 6-byte answer in hex;\n"
     "--json: {\"answer\": \"HEX\"}",
     "zorv --port 2 --device /dev/ttyUSB0 --id 1 ft12 link 9 --parity even", kLineFlags, 1, 1, link_service},
    {"request", "FUNCTION [--extra-time S]",
     "send the fixed frame of a request with the alternating frame-count bit\n"
     "(10 class 1 data, 11 class 2 data) and print the variable answer in hex;\n"
     "--extra-time adds S seconds to the answer time-out",
     "zorv --port 2 --device /dev/ttyUSB0 --id 1 ft12 request 11 --extra-time 2", kRequestFlags, 1, 1, request},
    {"send", "USERDATA-HEX",
     "send the user data (0 to 252 bytes) with send/confirm and check that the\n"
     "confirmation is the positive acknowledgement, printed in hex; a wrong one\n"
     "exits 1",
     "zorv --port 2 --device /dev/ttyUSB0 --id 1 ft12 send 0102 --parity even", kLineFlags, 1, 1, send_data},
};

constexpr Engine kEngine{
    "ft12",
    "FT1.2 link frames (IEC 60870-5-1/-2, unbalanced mode), link address --id.\n"
    "Line: the framing of --mode, or --parity none|odd|even, --data-bits 5..8,\n"
    "--stop-bits 1|2. With --phone the transaction goes over a modem call, hung\n"
    "up when zorv exits. Each run starts with the frame-count bit at 0, or at\n"
    "--fcb 0|1: after a reset of the remote link a station expects 1.",
    kSubcommands,
};

}  // namespace

// Returns the static table, which is valid for the whole run.
const Engine& ft12_engine() {
    return kEngine;
}

}  // namespace zorv_tool
