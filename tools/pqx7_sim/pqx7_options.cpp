/*
 * Turns pqx7-sim's command line into a Config and runs one line of the control socket against the
 * Model and the fault list. parse_options builds a table of shared sim option descriptors bound to
 * Config fields, lets sim::read_options fill them, and then requires at least one endpoint.
 * control_command splits a line into words. It handles quit, clear and fault first. It then parses
 * the bank and register that get and the set family share, and writes a 32-bit value as two
 * consecutive registers, high half first. Every answer is one line without its end: ok, ok VALUE
 * or error TEXT.
 */
#include "tools/pqx7_sim/pqx7_options.h"

#include <bit>
#include <charconv>
#include <cstdint>

#include "tools/sim/sim_options.h"

namespace pqx7_sim {

// Usage text for --help, kept as one raw string literal so it prints exactly as laid out. It
// describes the transports, the register map, the fault SPEC grammar and the control commands.
const char kHelp[] = R"(Usage: pqx7-sim [OPTIONS]
Simulates a PQX7 three-phase power analyser (Modbus functions 1, 3, 4, 5, 14,
16 and 20) for tests and demos.

Transports (any combination, each may repeat):
  --tcp HOST:PORT           Modbus TCP server
  --rtu-over-tcp HOST:PORT  RTU frames (with CRC) over TCP connections
  --pty LINK                a pseudo-terminal (RTU, 9600 8N1); LINK becomes a
                            symlink to its slave end (removed at exit)
  HOST may be omitted (":PORT" or "PORT"): 127.0.0.1. PORT 0 picks a free
  port; the ready line tells which.

Instrument:
  --id N          Modbus address, 1..247 (default 1); other addresses get no
                  reply
  --seed N        seed of the noise on the live values
  --frozen        values and counters never move: V1 230.0, V2 231.0, V3 229.0,
                  IL1 5.0, IL2 4.0, IL3 6.0 A, power factors 0.95, 0.90, 0.85

Test aids:
  --fault SPEC    inject a fault (repeatable, see below)
  --control HOST:PORT  line-based control socket (see below)
  --log FILE      append "<transport> <hex of address + PDU>" per request
                  ("-": standard error)
  --help          this text
  --version       the program's name and version

Register map (32-bit values high-order register first). Input registers
(function 4): 6..65 V1 V2 V3 V12 V23 V31 IL1 IL2 IL3 IFN P1 P2 P3 P123 Q1 Q2
Q3 Q123 S1 S2 S3 S123 PF1 PF2 PF3 PF FR VFMEDIA VLMEDIA IMEDIA (singles);
66..73 P123 Q123 S123 PF; 496 DM1 configuration; 528..533 THD V1..IL3
(hundredths of a percent), 534..545 its odd and even parts; 1286 module
inputs (a nibble per slot); 1287 outputs (bits 0..9 = coils 0..9); 1288..1351
the modules of slots X1..X4; 1888 firmware versions (80 characters).
Holding registers (function 3): 66 energies and times (22 values; 9, 10, 20,
21 signed counts: seconds powered, seconds under load, pulses 1 and 2);
110 tariffs, 336 costs, 404 CO2 (34 singles each); 178 maxima and minima (27
pairs); 286 maximum demand (22); 496 date and time; 512 quality (15 s16);
546 FFT: six channels (V1, V2, V3, IL1, IL2, IL3) of 62 lines, tenths of a
percent of the fundamental. From 2048 up one configuration bank answers
functions 3, 4 and 16: 2048 modules connected (read-only), 2050 basic
configuration, 2080/2112 cost and CO2 tariffs (hundredths), 2144 DM5, 2224
demand, 2236 DM6/DM7/DM9, 2248 DM4, 2252 outputs (DO1 mode 2252, DO2 2261),
2270 DM6/DM8, 2342 DM11, 2355 DM10/DM12, 2440 DM13. Function 16 also writes
the date and time (496..498).
Function 5: coils 0..9, FF00H or 0. Function 14: AA CC VALUE COMMAND FF,
answered by its echo; commands 1 energies, 2 maximum demand, 3 maxima and
minima, 5 pulses, 6 hours, 7 DM1 records. Function 20: reference type 6,
files 1..16, records 0..9999, 1..124 registers; record registers are FILE in
the top four bits and the record number counting up, FFFFH once cleared.
Registers outside the map: exception 02; bad counts or values: exception 03;
other functions: exception 01.

Fault SPEC: KIND[:ARG][,when=once|always|every:N][,fc=N][,reg=N][,nth=N]
  exception[:CODE] | bad-crc (RTU only) | silence | short[:N] | close |
  delay:SECONDS | late:SECONDS; nth=N: only the N-th matching request (once).

Control socket, one command per line, answered "ok", "ok VALUE" or
"error TEXT": fault SPEC | clear | set BANK REG VALUE | setf BANK REG FLOAT |
seti32 BANK REG INT | get BANK REG | quit. BANK is input or holding (the same
from 2048 up); a live value set this way stays.

Connections: at most 1000 at once (a newcomer then takes the place of the one
quiet the longest); one that has sent no complete request or control line and
been sent nothing for 300 s is closed.

Output: one line "pqx7-sim ready tcp=HOST:PORT ... control=HOST:PORT" once
every endpoint is up. Exits cleanly on SIGTERM/SIGINT or "quit".
Exit status: 0 clean exit, 1 an endpoint could not be set up, 2 bad usage.

Example:
  pqx7-sim --tcp :1502 --pty /tmp/pqx7 --control :0 --fault exception:4,fc=3,nth=2
)";

namespace {

// Any word other than input or holding returns false and leaves bank as it was. The comma operator
// assigns and returns true in one statement.
bool bank_of(std::string_view word, Bank& bank) {
    if (word == "input") return bank = Bank::Input, true;
    if (word == "holding") return bank = Bank::Holding, true;
    return false;
}

// Splits on the space character only, so a tab stays inside a word. Runs of spaces and leading or
// trailing spaces yield no empty words: "  set  input 7" gives set, input, 7. The views point into
// line, so the caller's text must outlive the result.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

// The table entries hold references into config, so read_options writes straight into it as
// options match. Help and Error outcomes pass through unchanged.
sim::ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error) {
    using sim::Transport;
    const sim::Option table[] = {
        sim::endpoint_option("--tcp", Transport::Tcp, config.endpoints),
        sim::endpoint_option("--rtu-over-tcp", Transport::RtuTcp, config.endpoints),
        sim::endpoint_option("--pty", Transport::Pty, config.endpoints),
        sim::endpoint_option("--control", Transport::Control, config.endpoints),
        sim::number_option("--id", 1, 247, config.model.identity),
        sim::seed_option(config.model.seed, config.have_seed),
        sim::flag_option("--frozen", config.model.frozen),
        sim::fault_option(config.faults),
        sim::text_option("--log", config.log),
    };
    const sim::ParseOutcome outcome = sim::read_options(args, table, error);
    // The endpoint check runs only on Run, so --help works without any endpoint. A --control
    // endpoint alone satisfies it, since it goes into the same list.
    if (outcome == sim::ParseOutcome::Run && config.endpoints.empty())
        return error = "no endpoint given (--tcp, --rtu-over-tcp or --pty)", sim::ParseOutcome::Error;
    return outcome;
}

std::string control_command(std::string_view line, Model& model, sim::FaultList& faults, bool& quit) {
    const auto w = words(line);
    if (w.empty()) return "error empty command";
    // quit and clear take no arguments. With extra words they fall through every branch and end as
    // unknown command.
    if (w[0] == "quit" && w.size() == 1) return quit = true, "ok";
    if (w[0] == "clear" && w.size() == 1) return faults.clear(), "ok";
    // fault takes exactly one word, so a SPEC cannot contain spaces. A rejected SPEC leaves the
    // fault list unchanged.
    if (w[0] == "fault") {
        if (w.size() != 2) return "error usage: fault SPEC";
        sim::Fault f;
        std::string reason;
        if (!sim::parse_fault(w[1], f, reason)) return "error " + reason;
        faults.add(f);
        return "ok";
    }
    Bank bank{};
    unsigned reg = 0;
    // Parsed once for get and the set family: it needs a known bank word and a register 0..65535.
    // Short-circuiting leaves bank and reg at their defaults when an earlier check fails.
    const bool addressed = w.size() >= 3 && bank_of(w[1], bank) && sim::parse_number(w[2], 0u, 65535u, reg);
    if (w[0] == "get") {
        if (w.size() != 3 || !addressed) return "error usage: get input|holding REG";
        return "ok " + std::to_string(model.get(bank, reg));
    }
    if (w[0] == "set" || w[0] == "setf" || w[0] == "seti32") {
        if (w.size() != 4 || !addressed) return "error usage: " + std::string(w[0]) + " input|holding REG VALUE";
        if (w[0] == "set") {
            unsigned v = 0;
            // A 0x prefix selects hex, so 0x1F gives 31. The rest must be hex digits only and at
            // most FFFF; a bare 0x fails because from_chars finds no digits.
            if (w[3].starts_with("0x")) {
                const auto [end, ec] = std::from_chars(w[3].data() + 2, w[3].data() + w[3].size(), v, 16);
                if (ec != std::errc() || end != w[3].data() + w[3].size() || v > 0xFFFF) return "error bad value";
            } else if (!sim::parse_number(w[3], 0u, 65535u, v)) {
                return "error bad value";
            }
            model.set(bank, reg, static_cast<std::uint16_t>(v));
            return "ok";
        }
        // The second register is reg + 1, so 65535 is refused for setf and seti32.
        if (reg > 65534) return "error a 32-bit value needs two registers";
        std::uint32_t bits = 0;
        if (w[0] == "setf") {
            float f = 0;
            // Accepts the general float syntax, exponents included. Any trailing text makes the
            // value bad.
            const auto [end, ec] = std::from_chars(w[3].data(), w[3].data() + w[3].size(), f);
            if (ec != std::errc() || end != w[3].data() + w[3].size()) return "error bad float";
            bits = std::bit_cast<std::uint32_t>(f);
        } else {
            std::int64_t v = 0;
            // The range INT32_MIN..UINT32_MAX admits both signed and unsigned 32-bit input. The
            // cast keeps the two's-complement bits, so -1 becomes FFFFFFFF.
            if (!sim::parse_number(w[3], std::int64_t{INT32_MIN}, std::int64_t{UINT32_MAX}, v))
                return "error bad integer";
            bits = static_cast<std::uint32_t>(v);
        }
        // High-order register first, as the map puts it: setf 1.0 writes 3F80H to reg and 0000H to
        // reg + 1.
        model.set(bank, reg, static_cast<std::uint16_t>(bits >> 16));
        model.set(bank, reg + 1, static_cast<std::uint16_t>(bits & 0xFFFF));
        return "ok";
    }
    return "error unknown command";
}

}  // namespace pqx7_sim
