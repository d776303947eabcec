// zorv generic ...: the requests every instrument of the maker answers,
// through the library's generic engine over a direct line, a modem call
// (--phone) or TCP (--ip), or a relay server (--relay).
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "rt/rs232.h"
#include "tools/common/output.h"
#include "tools/zorv/command.h"
#include "zorv/generico.h"

namespace zorv_tool {

namespace {

// Flags every subcommand except read-float and write-float accepts; those two also take --swap,
// the only flag passed to the library call itself rather than read in prepare.
constexpr std::string_view kFlags[] = {"--echo", "--extra-time"};
constexpr std::string_view kFloatFlags[] = {"--echo", "--extra-time", "--swap"};

// The route as the engine takes it: its text arguments are the caller's.
struct Route {
    int port;
    std::string phone;
    // Empty unless the link is TCP, so an empty ip is how describe tells a serial route from a TCP
    // one.
    std::string ip;
    int tcp_port;
    // The instrument's address, narrowed from --id only after prepare has refused values above
    // 255.
    unsigned char address;
};

// Checks the link options against what the generic engine can use, sets the process-wide state the
// library reads (the port's device, the echo global, extra time) and fills route. Every subcommand
// calls it after its own argument checks, so a bad argument changes nothing; on a refusal route
// stays as it was and the usage exit code comes back.
int prepare(const Call& call, Route& route) {
    const LinkOptions& link = call.options.link;
    if (link.mode != 0) return fail(kExitUsage, "the generic engine works at 8N1 (--mode 0) only");
    if (link.port == tool::kPortModbusTcp)
        return fail(kExitUsage, "the generic engine sends RTU frames over TCP; --port 100 (Modbus TCP) is not for it");
    // The upper bound keeps the cast below from wrapping: --id 300 would otherwise go out as
    // address 44.
    if (link.id > 255) return fail(kExitUsage, "--id must be 0..255");
    // Without --device nothing is set here for the port.
    if (!link.device.empty()) rt::com_set_device(link.port, link.device.c_str());
    // Both settings are written on every call, so an absent flag resets them to 0 instead of
    // leaving an earlier value in place.
    Quitar_ECO_232 = call.has("--echo") ? 1 : 0;
    Zorv_Peticiones_Tiempo_Extra(call.has("--extra-time") ? 1 : 0);
    route = {link.port, link.phone, link.tcp() ? link.ip : std::string(), link.tcp_port,
             static_cast<unsigned char>(link.id)};
    return kExitOk;
}

// Names the route for messages: a TCP route as ip:tcp_port, otherwise the port's description, with
// " calling " and the number when a modem call is made.
std::string describe(const Route& r) {
    if (!r.ip.empty()) return r.ip + ":" + std::to_string(r.tcp_port);
    std::string out = describe_port(r.port);
    if (!r.phone.empty()) out.append(" calling ").append(r.phone);
    return out;
}

// Turns a nonzero library result into the failed exit code, with a message naming the step, the
// route and the result, e.g. "the reset through ... failed (result -3; ...)".
int failed(const Route& r, const std::string& what, int result) {
    return fail(kExitFailed, what + " through " + describe(r) + " failed (result " + std::to_string(result) +
                                 "; --show-errors shows the library's reason)");
}

// A register as sent on the wire: decimal or 0x-hex, 0..65535.
bool parse_register(std::string_view text, unsigned& out) {
    // Base 16 only after a 0x or 0X prefix, stripped first because from_chars does not accept it;
    // "0x1000" gives 4096.
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Refuses an empty text (also "0x" alone), a leading sign, trailing text such as "12abc", and
    // anything above 65535.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return false;
    out = value;
    return true;
}

// Parses in from_chars' general format with no trailing text; values out of float range, which
// from_chars reports, and inf or nan are refused.
bool parse_float(std::string_view text, float& out) {
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
    out = value;
    return true;
}

int identity(const Call& call) {
    Route r;
    if (const int e = prepare(call, r); e != kExitOk) return e;
    unsigned char value = 0;
    const int result =
        Zorv_LeerIdentidad(r.port, r.address, &value, call.options.link.baud, r.phone.data(), r.ip.c_str(), r.tcp_port);
    if (result != 0) return failed(r, "reading the identity", result);
    print(tool::render_fields({{"identity", static_cast<long long>(value)}}, call.options.json));
    return kExitOk;
}

// Shared by serial-number and type: prepares the route, has request fill a short text buffer, and
// prints it under key; what names the step in a failure message.
int text_request(const Call& call, const char* key, const char* what,
                 int (*request)(int, unsigned char, char*, int, char*, int, const char*, int)) {
    Route r;
    if (const int e = prepare(call, r); e != kExitOk) return e;
    // Seven zero bytes: the six characters the help promises plus a terminator, and
    // std::string(text) below stops at the first NUL either way.
    char text[7] = "";
    const int result =
        request(r.port, r.address, text, call.options.link.baud, r.phone.data(), 1, r.ip.c_str(), r.tcp_port);
    if (result != 0) return failed(r, what, result);
    print(tool::render_fields({{key, std::string(text)}}, call.options.json));
    return kExitOk;
}

int serial_number(const Call& call) {
    return text_request(call, "serial_number", "reading the serial number", Zorv_LeerNumeroSerie);
}

int type(const Call& call) {
    return text_request(call, "type", "reading the instrument type", Zorv_LeerTipoAparato);
}

int reset(const Call& call) {
    Route r;
    if (const int e = prepare(call, r); e != kExitOk) return e;
    const int result =
        Zorv_ResetInstrumento(r.port, r.address, call.options.link.baud, r.phone.data(), r.ip.c_str(), r.tcp_port);
    if (result != 0) return failed(r, "the reset", result);
    if (call.options.json) print("{\"reset\": true}\n");
    return kExitOk;
}

// REGISTER is checked before prepare, so a bad argument is refused without touching the port's
// device or the library globals.
int read_float(const Call& call) {
    unsigned reg = 0;
    if (!parse_register(call.args[0], reg))
        return fail(kExitUsage,
                    "REGISTER must be 0..65535, decimal or 0x-hex, not '" + std::string(call.args[0]) + "'");
    Route r;
    if (const int e = prepare(call, r); e != kExitOk) return e;
    float value = 0;
    // The register goes out as its high and low byte: 0x1000 is sent as 0x10 and 0x00; --swap
    // becomes 1, its absence 0.
    const int result = Zorv_Leer_Float(r.port, r.address, call.options.link.baud, r.phone.data(),
                                       static_cast<unsigned char>(reg >> 8), static_cast<unsigned char>(reg & 0xFF),
                                       &value, call.has("--swap") ? 1 : 0, r.ip.c_str(), r.tcp_port);
    if (result != 0) return failed(r, "reading the float at register " + std::to_string(reg), result);
    print(tool::render_fields({{"value", value}}, call.options.json));
    return kExitOk;
}

int write_float(const Call& call) {
    unsigned reg = 0;
    float value = 0;
    if (!parse_register(call.args[0], reg))
        return fail(kExitUsage,
                    "REGISTER must be 0..65535, decimal or 0x-hex, not '" + std::string(call.args[0]) + "'");
    if (!parse_float(call.args[1], value))
        return fail(kExitUsage, "VALUE must be a finite number, not '" + std::string(call.args[1]) + "'");
    Route r;
    if (const int e = prepare(call, r); e != kExitOk) return e;
    const int result = Zorv_Escribir_Float(r.port, r.address, call.options.link.baud, r.phone.data(),
                                           static_cast<unsigned char>(reg >> 8), static_cast<unsigned char>(reg & 0xFF),
                                           value, call.has("--swap") ? 1 : 0, r.ip.c_str(), r.tcp_port);
    if (result != 0) return failed(r, "writing the float at register " + std::to_string(reg), result);
    if (call.options.json) print("{\"written\": true}\n");
    return kExitOk;
}

// Each entry holds name, argument usage, help, example, accepted flags, fewest and most arguments,
// and handler; read_float and write_float index call.args[0] and [1] unchecked, so their counts of
// 1 and 2 must stay.
constexpr Subcommand kSubcommands[] = {
    {"identity", "",
     "read the instrument's identity (its address, register 0x32E4) and print it;\n"
     "--json: {\"identity\": N}",
     "zorv --port 2 --device /dev/ttyUSB0 --id 1 generic identity", kFlags, 0, 0, identity},
    {"serial-number", "",
     "read the serial number (register 0x32DA, the last 6 of its 10 bytes);\n"
     "--json: {\"serial_number\": \"...\"}",
     "zorv --ip 192.168.1.20 --tcp-port 1503 generic serial-number --json", kFlags, 0, 0, serial_number},
    {"type", "",
     "read the instrument type (register 0x32E5, 6 characters); --json:\n"
     "{\"type\": \"...\"}",
     "zorv --port 2 --phone 0123456789 generic type", kFlags, 0, 0, type},
    {"reset", "", "write 0 to the reset register 0x3930; --json: {\"reset\": true}",
     "zorv --port 2 --id 7 generic reset", kFlags, 0, 0, reset},
    {"read-float", "REGISTER",
     "read the float in REGISTER and the next (as sent on the wire, decimal or\n"
     "0x-hex), high word first or with --swap low word first; --json:\n"
     "{\"value\": X}",
     "zorv --port 2 generic read-float 0x1000 --swap", kFloatFlags, 1, 1, read_float},
    {"write-float", "REGISTER VALUE",
     "write VALUE as a float to REGISTER and the next (function 16), high word\n"
     "first or with --swap low word first; --json: {\"written\": true}",
     "zorv --port 2 generic write-float 4096 12.5", kFloatFlags, 2, 2, write_float},
};

// The engine's name, the help shared by all its subcommands, and its table.
constexpr Engine kEngine{
    "generic",
    "--echo: every request comes back before its reply (a two-wire line with\n"
    "local echo) and is read away. --extra-time: time-outs 2 s longer (TCP:\n"
    "2000 ms). The line runs at --baud, 8N1; the engine opens and closes a\n"
    "direct line itself, and keeps a modem call up for the next command of a run.",
    kSubcommands,
};

}  // namespace

const Engine& generic_engine() {
    return kEngine;
}

}  // namespace zorv_tool
