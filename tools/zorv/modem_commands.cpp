// zorv modem ...: dialling and hanging up through the library's modem link,
// on a serial port opened with the link options.
#include <string>

#include "comm/zorv_modbus.h"
#include "rt/rs232.h"
#include "tools/common/output.h"
#include "tools/zorv/command.h"
#include "zorv/modem.h"

namespace zorv_tool {

namespace {

struct Meaning {
    int result;
    const char* text;
};

constexpr Meaning kMeanings[] = {
    {ZORV_MODEM_CANCELADO, "cancelled"},
    {ZORV_MODEM_NO_ENCONTRADO, "modem not found: no OK within 5 s of the last AT"},
    {ZORV_MODEM_SIN_RESULTADO, "no result word within 300 s of dialling"},
    {ZORV_MODEM_OCUPADO, "BUSY: the number is busy"},
    {ZORV_MODEM_NO_CONTESTA, "NO ANSWER: the called modem does not answer"},
    {ZORV_MODEM_SIN_TONO, "NO DIALTONE: no dial tone"},
    {ZORV_MODEM_SIN_PORTADORA, "NO CARRIER: carrier not found"},
    {ZORV_MODEM_ERROR, "ERROR: the modem could not dial"},
};

std::string meaning(int result) {
    for (const Meaning& m : kMeanings)
        if (m.result == result) return m.text;
    return "unknown result";
}

int refuse_tcp(const LinkOptions& link, const char* what) {
    if (!link.tcp()) return kExitOk;
    return fail(kExitUsage, std::string(what) + " needs the modem's COM port (--port 1..98), not the TCP link");
}

// Opens the port as the engines do for a modem line: the line's speed and
// framing, 8 data bits.
int open_port(const LinkOptions& link) {
    return tool::open_link(link);
}

int dial(const Call& call) {
    const LinkOptions& link = call.options.link;
    const std::string phone = call.args.empty() ? link.phone : std::string(call.args[0]);
    if (phone.empty()) return fail(kExitUsage, "modem dial needs the number: zorv modem dial PHONE");
    if (!call.args.empty() && !link.phone.empty() && link.phone != phone)
        return fail(kExitUsage, "two numbers to dial: --phone " + link.phone + " and " + phone);
    if (!phone_ok(phone))
        return fail(kExitUsage, "the number to dial must be 1 to 43 characters without control characters");
    if (const int r = refuse_tcp(link, "modem dial"); r != kExitOk) return r;
    if (const int r = open_port(link); r != kExitOk) return r;

    // The call the engines would remember for this number, port and speed.
    Zorv_Modem_Cambiar_Llamada(link.port, phone.c_str(), link.baud);
    const int result = Zorv_Conectar_con_modem(link.port, phone.c_str());
    print(call.options.json ? tool::render_fields({{"result", static_cast<long long>(result)}}, true)
                            : (result >= 0 ? std::to_string(result) + "\n" : std::string()));
    if (result < 0) {
        // The library has hung up already; the engines hang up once more on
        // a failed dial, which is harmless.
        Zorv_Colgar_Modem();
        return fail(kExitFailed, "dialling " + phone + " on " + describe_port(link.port) +
                                     " failed: " + meaning(result) + " (result " + std::to_string(result) + ")");
    }
    if (result != link.baud)
        warn("note: connected at " + std::to_string(result) + " bps, not at the line's " + std::to_string(link.baud) +
             "; the library's engines hang up on such a call");
    // The call lives as long as this process.
    Zorv_Colgar_Modem();
    return kExitOk;
}

int hangup(const Call& call) {
    const LinkOptions& link = call.options.link;
    if (const int r = refuse_tcp(link, "modem hangup"); r != kExitOk) return r;
    if (const int r = open_port(link); r != kExitOk) return r;
    // As the modem tray icon's menu does it: the call is marked up, so that
    // the hang-up closes the port it remembers whatever state it was in.
    modem_conectado = 1;
    puerto_del_modem = link.port;
    Zorv_Colgar_Modem();
    if (call.options.json) print("{\"hung_up\": true}\n");
    return kExitOk;
}

constexpr Subcommand kSubcommands[] = {
    {"dial",
     "PHONE",
     "initialise the modem on the port, dial PHONE (\"ATD\" when it begins with 6,\n"
     "else \"ATDT\") and print the connection speed; --json: {\"result\": N}. A\n"
     "failed dial prints nothing (--json: the negative result), hangs up after\n"
     "the library's 5 s exit delay and exits 1. The call ends when zorv exits.",
     "zorv --port 5 --device /dev/ttyUSB0 --baud 9600 modem dial 0123456789",
     {},
     0,
     1,
     dial},
    {"hangup",
     "",
     "open the port and drop the line as the modem tray icon's menu does (closing\n"
     "the port is the hang-up; nothing is sent to the modem); --json:\n"
     "{\"hung_up\": true}",
     "zorv --port 5 --device /dev/ttyUSB0 modem hangup",
     {},
     0,
     0,
     hangup},
};

constexpr Engine kEngine{
    "modem",
    "Dial results: -1 cancelled, -2 modem not found, -3 no result within 300 s,\n"
    "-4 BUSY, -5 NO ANSWER, -6 NO DIALTONE, -7 NO CARRIER, -8 ERROR.",
    kSubcommands,
};

}  // namespace

const Engine& modem_engine() {
    return kEngine;
}

}  // namespace zorv_tool
