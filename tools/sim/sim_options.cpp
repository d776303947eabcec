/*
 * Turns the simulator's command line into a Config. parse_options builds a table of Option
 * entries, each holding a name, whether it takes a value, and a callback that checks the value and
 * stores it into a field of config; read_options then walks the arguments against that table.
 * Endpoint and fault options append to vectors, so they may repeat and keep their command-line
 * order. parse_host_port turns an endpoint's text into an IPv4 socket address, and baud_constant
 * maps a speed to its termios constant and also backs the --baud check.
 */
#include "tools/sim/sim_options.h"

#include <arpa/inet.h>

#include <cstdint>

namespace sim {

// Kept as a raw string literal so its line breaks and quotes stay as written. Its register map,
// exceptions and fault syntax describe what Model and parse_fault do, so a change to either must
// be reflected here too.
const char kHelp[] = R"(Usage: kv9tm-sim [OPTIONS]
Simulates a KV9TM instrument (Modbus function 4 and 16) for tests and demos.

Transports (any combination, each may repeat):
  --tcp HOST:PORT           Modbus TCP server (MBAP header)
  --rtu-over-tcp HOST:PORT  RTU frames (with CRC) over TCP connections
  --serial DEVICE           an existing serial device (RTU), see --baud/--mode
  --pty LINK                a pseudo-terminal; LINK becomes a symlink to its
                            slave end (removed at exit)
  --baud N                  speed for --serial/--pty (default 9600)
  --mode 0..3               framing: 0 8N1, 1 8O1, 2 8E1, 3 8N2 (default 0)
  --echo                    the RTU endpoints (--serial, --pty, --rtu-over-tcp)
                            send back every byte they receive at once, before
                            any reply, as a two-wire RS-485 line with local
                            echo does
  HOST may be omitted (":PORT" or "PORT"): the servers listen on 127.0.0.1.
  PORT 0 picks a free port; the ready line tells which.

Connections (all TCP servers and the control socket together):
  --max-connections N
                  connections served at once, 1..100000 (default 1000).
                  When all are taken, a new connection takes the place of
                  the one that has been quiet the longest.
  --idle-timeout S
                  close a connection that has sent no complete request or
                  control line and been sent nothing for S seconds (default
                  300; 0 never). Bytes that never make a request do not count.

Instrument:
  --id N          Modbus address, 1..247 (default 1). Requests to other
                  addresses get no reply; address 0 is a broadcast: writes
                  are applied, nothing is answered.
  --base N        register base address B (default 0)
  --seed N        seed of the noise on the live values
  --frozen        live values and counters never move: voltage 230.0,
                  current 5.0, active power 1092.5 (exactly)

Test aids:
  --fault SPEC    inject a fault (repeatable, see below)
  --control HOST:PORT  line-based control socket (see below)
  --log FILE      append "<transport> <hex of address + PDU>" per request
                  received (transport: tcp, rtu-over-tcp, serial, pty);
                  FILE "-" is standard error
  --help          this text
  --version       the program's name and version

Register map (function 4 reads, function 16 writes, one register space;
32-bit values low-order register first, each register high byte first):
  0 (absolute)  base address B, writable
  B+1  voltage scale (float, 1.0)       B+3  current scale (float, 1.0)
  B+5  energy reference (float, 1.0)    B+9  alarm reference (float, 250.0)
  B+11 voltage, current, active power (3 floats, read-only): about 230 V,
       5 A and V x I x 0.95
  B+24 energy 1, energy 2, time 1, time 2 (signed 32-bit; initially 100000,
       2500, 3600, 7200). Energies count Wh / energy reference (so count x
       reference / 1000 is kWh; energy 2 is the reactive energy), time 1
       counts seconds of running, time 2 seconds with the output on. A
       counter moves at most 2147483647 counts at a time (a tiny energy
       reference asks for more) and wraps as a 32-bit register does.
  B+32 output mode 0..2 (0)   B+33 alarm configuration (8001h: voltage, by
       maximum)   B+50 output state (bit 0; follows the alarm in mode 2)
  B+200 serial number "KV9T000123"   B+205 identity (1..247)
  B+206 software version "1.0.00"
  Registers of every instrument of the maker, absolute, whatever the base:
  13018 (32DAh) serial number, 5 registers "KV9T000123" (read-only)
  13028 (32E4h) identity in the low byte (1..247; a write takes effect as B+205)
  13029 (32E5h) type, 3 registers "KV9TM" and a NUL (read-only)
  14640 (3930h) reset: reads 0; writing 0 counts a reset, other values: exception 03
  Free registers defined through the control socket ("float") hold a float
  each pair, read with function 4 and written with function 16 (2 registers).
  Other functions: exception 01. Registers outside the map: exception 02.
  A write must cover whole values (both registers of a float, all four
  counters) of writable registers, else exception 02; an output mode above 2
  or an identity outside 1..247 gives exception 03.
  A write of the base (register 0) or of the identity (B+205) takes effect
  after its reply has been sent: the reply still comes from the old address,
  and the next request must use the new one.

Fault SPEC: KIND[:ARG][,when=once|always|every:N][,fc=N][,reg=N][,nth=N]
  exception[:CODE]  exception reply (default code 4); the request is not run
  bad-crc           RTU only: last CRC byte flipped
  silence           no reply; the request is not run
  short[:N]         only the first N bytes of the reply frame (default 3)
  close             close the connection instead of replying (serial and pty:
                    silence); the request is not run
  delay:SECONDS     reply after the delay
  late:SECONDS      no reply now; it is sent SECONDS later, so it arrives
                    during the next transaction
  when: once (default), always, or every N-th matching request. fc/reg: only
  requests with that function code / start register (absolute) match.
  nth=N: only the N-th matching request gets the fault, once.
  Replies on one connection keep their order: a reply held back by delay or
  late also holds back the replies to later requests.

Control socket, one command per line, answered "ok" or "error <text>":
  fault SPEC | clear | set REG VALUE | setf REG FLOAT | seti32 REG INT |
  get REG (answers "ok VALUE") | float REG FLOAT [swap] | getf REG [swap] |
  resets (answers "ok N", resets asked for) | quit
  REG is absolute. set/setf/seti32 take effect at once (also on read-only
  registers, the base and the identity); a live value set this way stays.
  float defines the free registers REG and REG+1 (outside the map and the
  common registers) holding FLOAT high word first, or with swap low word
  first; getf reads them back in that order.

Output: one line "kv9tm-sim ready tcp=HOST:PORT ... control=HOST:PORT" once
every endpoint is up. Exits cleanly on SIGTERM/SIGINT or "quit".
Exit status: 0 clean exit, 1 an endpoint could not be set up, 2 bad usage.

Examples:
  kv9tm-sim --tcp 127.0.0.1:1502 --rtu-over-tcp :1503 --pty /tmp/kv9tm
  kv9tm-sim --tcp :0 --frozen --fault exception:2,fc=4,reg=11 --control :0
  mbpoll -m tcp -p 1502 -a 1 -t 3:float -r 12 -c 3 -1 127.0.0.1
)";

// Each enumerator returns a fixed name. The final "?" is reached only by a value outside the
// enumerators, for example one made by a cast.
const char* transport_name(Transport t) {
    switch (t) {
        case Transport::Tcp:
            return "tcp";
        case Transport::RtuTcp:
            return "rtu-over-tcp";
        case Transport::Serial:
            return "serial";
        case Transport::Pty:
            return "pty";
        case Transport::Control:
            return "control";
    }
    return "?";
}

bool parse_host_port(const std::string& text, sockaddr_in& addr, std::string& error) {
    std::string host = "127.0.0.1";
    std::string_view port_text = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        // An empty host before the colon keeps the default 127.0.0.1.
        if (colon > 0) host = text.substr(0, colon);
        port_text = std::string_view(text).substr(colon + 1);
    }
    if (host == "localhost") host = "127.0.0.1";
    int port = 0;
    // addr is reset before any check, so on failure it holds zeros with only the family set, not
    // leftovers from an earlier call.
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    // Port 0 is accepted so that the server can pick a free port; anything above 65535 is
    // rejected.
    if (!parse_number(port_text, 0, 65535, port)) return error = "bad port in '" + text + "'", false;
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return error = "bad IPv4 address in '" + text + "'", false;
    // sin_port must be in network byte order, hence htons.
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return true;
}

// A linear search over the speeds that have a termios constant. out is written only on a match:
// 19200 yields B19200, while 14400 returns false and leaves out untouched.
bool baud_constant(int baud, speed_t& out) {
    static constexpr struct {
        int baud;
        speed_t constant;
    } kSpeeds[] = {{300, B300},     {600, B600},       {1200, B1200},    {2400, B2400},
                   {4800, B4800},   {9600, B9600},     {19200, B19200},  {38400, B38400},
                   {57600, B57600}, {115200, B115200}, {230400, B230400}};
    for (const auto& s : kSpeeds)
        if (s.baud == baud) return out = s.constant, true;
    return false;
}

// The callback captures out by reference, so the vector must outlive the returned Option. Each use
// appends one entry, so "--tcp :1502 --tcp :1503" gives two endpoints in that order.
Option endpoint_option(std::string_view name, Transport kind, std::vector<EndpointSpec>& out) {
    return {name, true, [kind, &out](std::string_view value, std::string& error) {
                if (value.empty()) return error = "needs a value", false;
                out.push_back({kind, std::string(value)});
                return true;
            }};
}

// A spec that parse_fault rejects returns false with parse_fault's reason in error and adds
// nothing. Each valid spec is appended, so faults keep their command-line order.
Option fault_option(std::vector<Fault>& out) {
    return {"--fault", true, [&out](std::string_view value, std::string& error) {
                Fault fault;
                if (!parse_fault(value, fault, error)) return false;
                out.push_back(fault);
                return true;
            }};
}

// Accepts the full range 0 to 2^64-1; on failure the error reports those bounds and the value
// given. have_seed turns true only after a successful parse, which lets the caller tell an
// explicit seed from the default of Model::Options.
Option seed_option(std::uint64_t& seed, bool& have_seed) {
    return {"--seed", true, [&seed, &have_seed](std::string_view value, std::string& error) {
                if (!parse_number(value, std::uint64_t{0}, UINT64_MAX, seed))
                    return error = out_of_bounds("0", number_text(UINT64_MAX), {}, value), false;
                return have_seed = true;
            }};
}

// Every callback in table refers to fields of config or model, so the table is only valid while
// config is. Identity and base go straight into config.model with the same bounds the help text
// gives: 1..247 and 0..65535.
ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error) {
    auto& model = config.model;
    const Option table[] = {
        endpoint_option("--tcp", Transport::Tcp, config.endpoints),
        endpoint_option("--rtu-over-tcp", Transport::RtuTcp, config.endpoints),
        endpoint_option("--serial", Transport::Serial, config.endpoints),
        endpoint_option("--pty", Transport::Pty, config.endpoints),
        endpoint_option("--control", Transport::Control, config.endpoints),
        {"--baud", true,
         [&config](std::string_view value, std::string& reason) {
             // Only whether a constant exists matters here; the constant itself is dropped.
             speed_t unused{};
             // Two checks: parse_number bounds and converts the text into config.baud, then
             // baud_constant keeps only the listed speeds. So 9600 passes, but 1000 fails even
             // though it lies within 1..4000000.
             if (parse_number(value, 1, 4000000, config.baud) && baud_constant(config.baud, unused)) return true;
             reason = "must be 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 or 230400, not '" +
                      std::string(value) + "'";
             return false;
         }},
        number_option("--mode", 0, 3, config.mode),
        flag_option("--echo", config.echo),
        number_option("--max-connections", 1, 100000, config.max_connections),
        number_option("--idle-timeout", 0.0, 1e6, config.idle_timeout, "seconds"),
        number_option("--id", 1, 247, model.identity),
        number_option("--base", 0, 65535, model.base),
        seed_option(model.seed, config.have_seed),
        flag_option("--frozen", model.frozen),
        fault_option(config.faults),
        text_option("--log", config.log),
    };
    // The endpoint requirement is checked only when the outcome is Run; any other outcome is
    // returned unchanged. Every kind pushed into config.endpoints counts toward the check,
    // --control included.
    const ParseOutcome outcome = read_options(args, table, error);
    if (outcome == ParseOutcome::Run && config.endpoints.empty())
        return error = "no endpoint given (--tcp, --rtu-over-tcp, --serial or --pty)", ParseOutcome::Error;
    return outcome;
}

}  // namespace sim
