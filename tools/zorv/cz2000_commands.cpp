// zorv cz2000 ...: the library's CZ2000 counter reader on a COM port. The
// readers open and close the port themselves, at 2400 baud 8N1, so only
// --port and --device of the link options count.
#include <algorithm>
#include <array>
#include <string>

#include "rt/rs232.h"
#include "tools/common/output.h"
#include "tools/zorv/command.h"
#include "zorv/cz2000.h"

namespace zorv_tool {

namespace {

// Both bounds fit in an int, so the casts in read keep the checked values.
constexpr long long kMaxBlock = 999999;
constexpr long long kMaxCounter = 99999999;  // eight digits in a record

// The unit is reached on a serial line without modem; the readers hang up
// any call.
int refuse_link(const LinkOptions& link) {
    if (link.tcp()) return fail(kExitUsage, "the CZ2000 reader needs a COM port (--port 1..98), not the TCP link");
    if (!link.phone.empty()) return fail(kExitUsage, "the CZ2000 reader reaches the unit without modem; drop --phone");
    if (!link.relay.empty()) return fail(kExitUsage, "the CZ2000 reader does not go through a relay; drop --relay");
    // The device mapping is set only after every refusal has passed, and only for link.port.
    if (!link.device.empty()) rt::com_set_device(link.port, link.device.c_str());
    return kExitOk;
}

// Used when a reader returns 1.
int port_failure(int port) {
    return fail(kExitPort, "cannot open " + describe_port(port) + " at 2400 baud (60 attempts)");
}

// Both numbers are checked before the link, so a bad argument exits 2 without touching the port.
int read(const Call& call) {
    long long block = 0, counter = 0;
    if (!parse_int(call.args[0], 0, kMaxBlock, block))
        return fail(kExitUsage, "BLOCK must be an integer from 0 to " + std::to_string(kMaxBlock));
    if (!parse_int(call.args[1], 0, kMaxCounter, counter))
        return fail(kExitUsage, "COUNTER must be an integer from 0 to " + std::to_string(kMaxCounter));
    const LinkOptions& link = call.options.link;
    if (const int r = refuse_link(link); r != kExitOk) return r;

    int value = 0;
    const int result = CZ_CZ2000_LeerContador(link.port, static_cast<int>(block), static_cast<int>(counter), &value);
    // A result of 1 is reported as a port that did not open; any other nonzero result is a failure
    // reported with its number.
    if (result == 1) return port_failure(link.port);
    if (result != 0)
        return fail(kExitFailed, "counter " + std::to_string(counter) + " of block " + std::to_string(block) + " on " +
                                     describe_port(link.port) +
                                     ": no answer, no record of the counter, or its record damaged (result " +
                                     std::to_string(result) + "; --show-errors says which)");
    print(call.options.json ? tool::render_fields({{"value", static_cast<long long>(value)}}, true)
                            : std::to_string(value) + "\n");
    return kExitOk;
}

int bus(const Call& call) {
    const LinkOptions& link = call.options.link;
    if (const int r = refuse_link(link); r != kExitOk) return r;

    // Zero-filled, so entries the reader does not reach read as 0, which the trim below depends
    // on.
    std::array<int, ZORV_CZ2000_MAX_REGISTROS> counters{}, values{};
    const int result = CZ_CZ2000_LeerBUS(link.port, counters.data(), values.data());
    if (result == 1) return port_failure(link.port);
    if (result != 0)
        return fail(kExitFailed, "no answer from the unit on " + describe_port(link.port) +
                                     " held a whole record (result " + std::to_string(result) + ")");
    // The reader fills from index 0 and leaves the rest at 0.
    std::size_t used = counters.size();
    // Drops trailing entries whose counter and value are both 0. With three records filled, used
    // ends at 3. A real final record of counter 0 and reading 0 is dropped as well.
    while (used > 0 && counters[used - 1] == 0 && values[used - 1] == 0)
        --used;
    // Result 0 says that some answer held a whole record's length; none of
    // them good means the answers came out of step or damaged, not an empty
    // bus.
    if (used == 0)
        return fail(kExitFailed, "the unit on " + describe_port(link.port) +
                                     " answered, but no record in its answers was good: answers longer than the "
                                     "reader takes (" +
                                     std::to_string(ZORV_CZ2000_RESPUESTA_MAX) +
                                     " characters a block) lose their end and every record with it, and damaged "
                                     "records are left out (--show-errors tells)");
    // Only decimal integers go into this JSON, so nothing needs escaping.
    std::string out = call.options.json ? "{\"records\": [" : "";
    for (std::size_t i = 0; i < used; ++i) {
        const std::string c = std::to_string(counters[i]), v = std::to_string(values[i]);
        if (call.options.json)
            out += (i > 0 ? ", " : "") + std::string("{\"counter\": ") + c + ", \"value\": " + v + "}";
        else
            out += c + " " + v + "\n";
    }
    if (call.options.json) out += "]}\n";
    print(out);
    // The records are printed before this check, so a full reader still prints its output and then
    // exits 1.
    if (used == counters.size())
        return fail(kExitFailed, "the reader keeps " + std::to_string(counters.size()) +
                                     " records, and the bus filled them: any further records were left out");
    return kExitOk;
}

// read takes exactly two arguments and bus takes none; neither accepts any switch.
constexpr Subcommand kSubcommands[] = {
    {"read",
     "BLOCK COUNTER",
     "log in to the CZ2000 bus unit, read block BLOCK and print the reading of\n"
     "counter COUNTER; --json: {\"value\": N}. No answer, no record of the\n"
     "counter or a damaged one exits 1.",
     "zorv --port 4 --device /dev/ttyUSB0 cz2000 read 3 12345678",
     {},
     2,
     2,
     read},
    {"bus",
     "",
     "read blocks 0 to 7 in one dialogue and print every good record, the last\n"
     "one received first, as \"COUNTER VALUE\" lines; --json:\n"
     "{\"records\": [{\"counter\": N, \"value\": N}, ...]}. Damaged records are\n"
     "left out (--show-errors reports them). Exit 1 when no record was good\n"
     "(answers longer than the reader takes, or all damaged), and when the\n"
     "records filled the reader's 400 entries (the rest left out).",
     "zorv --port 4 --device /dev/ttyUSB0 --json cz2000 bus",
     {},
     0,
     0,
     bus},
};

// The notes cover what the link options cannot change for this reader.
constexpr Engine kEngine{
    "cz2000",
    "The port is opened at 2400 baud 8N1 whatever --baud and --mode say; a\n"
    "dialogue takes at least 5 s of the unit's pauses. A record of counter 0\n"
    "with reading 0 at the end of the bus is not told from an unused entry.",
    kSubcommands,
    false,  // no relay
};

}  // namespace

const Engine& cz2000_engine() {
    return kEngine;
}

}  // namespace zorv_tool
