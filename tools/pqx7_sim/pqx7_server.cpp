/*
 * Runs the simulator: it parses options and control commands, opens listening sockets and
 * pseudo-terminals, accepts connections, and answers Modbus requests through the Model. Input
 * moves from read_from into an Endpoint's rx buffer. scan cuts it into control lines, MBAP frames
 * or RTU frames. handle runs the model, or an injected fault, and queues a reply with a due time.
 * service moves due replies into tx and writes them out. run polls every descriptor, wakes for the
 * earliest due reply or RTU silence, and stops on the wake descriptor or a quit command. One fault
 * list is shared by all endpoints and by the control socket.
 */
#include "tools/pqx7_sim/pqx7_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "rt/unique_fd.h"
#include "tools/sim/sim_frame.h"
#include "tools/sim/sim_options.h"
#include "tools/sim/sim_process.h"

namespace pqx7_sim {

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
  --help          this text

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
  delay:SECONDS; nth=N: only the N-th matching request (once).

Control socket, one command per line, answered "ok", "ok VALUE" or
"error TEXT": fault SPEC | clear | set BANK REG VALUE | setf BANK REG FLOAT |
seti32 BANK REG INT | get BANK REG | quit. BANK is input or holding (the same
from 2048 up); a live value set this way stays.

Output: one line "pqx7-sim ready tcp=HOST:PORT ... control=HOST:PORT" once
every endpoint is up. Exits cleanly on SIGTERM/SIGINT or "quit".
Exit status: 0 clean exit, 1 an endpoint could not be set up, 2 bad usage.

Example:
  pqx7-sim --tcp :1502 --pty /tmp/pqx7 --control :0 --fault exception:4,fc=3,nth=2
)";

namespace {

// Names used in the ready line and the log. The final return covers a value outside the
// enumerators.
const char* transport_name(Transport t) {
    switch (t) {
        case Transport::Tcp:
            return "tcp";
        case Transport::RtuTcp:
            return "rtu-over-tcp";
        case Transport::Pty:
            return "pty";
        case Transport::Control:
            return "control";
    }
    return "?";
}

// Pty and rtu-over-tcp share RTU handling: a CRC on replies, frames ended by silence, an oldest
// byte dropped when the buffer fills, and bad-crc faults.
bool is_rtu(Transport t) {
    return t == Transport::RtuTcp || t == Transport::Pty;
}

// RTU frames end at a silence of 3.5 characters (at 9600 bd, about 4 ms);
// at least 10 ms, since a busy machine may split one write of the master.
constexpr double kGap = 0.01;
// handle drops a request without any reply when this many replies already wait on its endpoint.
constexpr std::size_t kMaxQueued = 64;
// When more unsent bytes than this remain after writing, service discards them and closes a socket
// endpoint.
constexpr std::size_t kMaxBacklog = 64 * 1024;

template <typename T>
bool number(std::string_view text, T low, T high, T& out) {
    return sim::parse_number(text, low, high, out);
}

bool bank_of(std::string_view word, Bank& bank) {
    if (word == "input") return bank = Bank::Input, true;
    if (word == "holding") return bank = Bank::Holding, true;
    return false;
}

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

// Pulls nth=N fields out of the spec and passes the rest, commas kept, to sim::parse_fault. Only
// fields after the first are checked, so the kind always comes first. For example,
// "exception:4,fc=3,nth=2" sets nth to 2 and passes "exception:4,fc=3". The loop runs once more
// with pos equal to the size, which takes the last field, even an empty one after a trailing
// comma. fault is reset first so nth starts at its default.
bool parse_fault(std::string_view spec, Fault& fault, std::string& error) {
    fault = Fault{};
    std::string rest;
    std::size_t pos = 0;
    while (pos <= spec.size()) {
        const std::size_t comma = std::min(spec.find(',', pos), spec.size());
        const std::string_view field = spec.substr(pos, comma - pos);
        if (pos > 0 && field.starts_with("nth=")) {
            if (!number(field.substr(4), 1L, 1000000L, fault.nth)) return error = "nth must be 1 to 1000000", false;
        } else {
            if (!rest.empty() || pos > 0) rest += ',';
            rest += field;
        }
        pos = comma + 1;
    }
    return sim::parse_fault(rest, fault.fault, error);
}

// Walks the faults in insertion order and returns the first that fires, so an earlier fault hides
// later ones for the same request. The matched count rises only after every filter passes.
bool Faults::match(std::span<const std::uint8_t> pdu, bool rtu, sim::Fault& out) {
    for (auto it = list_.begin(); it != list_.end(); ++it) {
        sim::Fault& f = it->fault;
        if (f.kind == sim::FaultKind::BadCrc && !rtu) continue;
        if (f.function >= 0 && (pdu.empty() || pdu[0] != f.function)) continue;
        // The register filter compares the big-endian word in PDU bytes 1 and 2, the starting
        // address for register and coil functions. A PDU shorter than 3 bytes never matches.
        if (f.reg >= 0 && (pdu.size() < 3 || ((pdu[1] << 8) | pdu[2]) != f.reg)) continue;
        ++f.matched;
        // With nth set, only the N-th match fires, whatever its when setting, and the fault is
        // then removed. With nth=2, the first matching request passes untouched and the second
        // gets the fault.
        if (it->nth > 0) {
            if (f.matched != it->nth) continue;
            out = f;
            list_.erase(it);
            return true;
        }
        if (f.when == sim::Fault::When::Every && f.matched % f.every != 0) continue;
        out = f;
        // Erasing invalidates the iterator, so the function returns immediately after it.
        if (f.when == sim::Fault::When::Once) list_.erase(it);
        return true;
    }
    return false;
}

// Every option except --help/-h and --frozen takes the next argument as its value. A missing value
// is therefore reported against the option name. A repeated --id or --seed replaces the earlier
// value; endpoints and faults accumulate.
ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error) {
    auto bad = [&](std::string message) {
        error = std::move(message);
        return ParseOutcome::Error;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view opt = args[i];
        // --help returns at once, so later errors and the endpoint check are skipped.
        if (opt == "--help" || opt == "-h") return ParseOutcome::Help;
        if (opt == "--frozen") {
            config.model.frozen = true;
            continue;
        }
        if (i + 1 >= args.size()) return bad("option " + std::string(opt) + " needs a value");
        const std::string value(args[++i]);
        if (opt == "--tcp") {
            config.endpoints.push_back({Transport::Tcp, value});
        } else if (opt == "--rtu-over-tcp") {
            config.endpoints.push_back({Transport::RtuTcp, value});
        } else if (opt == "--pty") {
            if (value.empty()) return bad("--pty needs a path");
            config.endpoints.push_back({Transport::Pty, value});
        } else if (opt == "--control") {
            config.endpoints.push_back({Transport::Control, value});
        } else if (opt == "--id") {
            if (!number(std::string_view(value), 1, 247, config.model.identity)) return bad("--id must be 1 to 247");
        } else if (opt == "--seed") {
            if (!number(std::string_view(value), std::uint64_t{0}, UINT64_MAX, config.model.seed))
                return bad("bad --seed");
            // Records that a seed was given, since Model::Options already has a seed of 1.
            config.have_seed = true;
        } else if (opt == "--fault") {
            Fault fault;
            std::string reason;
            // Goes through the nth-aware parse_fault above, so nth= is accepted here as well as on
            // the control socket.
            if (!parse_fault(value, fault, reason)) return bad("--fault " + value + ": " + reason);
            config.faults.push_back(fault);
        } else if (opt == "--log") {
            config.log = value;
        } else {
            return bad("unknown option " + std::string(opt));
        }
    }
    if (config.endpoints.empty()) return bad("no endpoint given (--tcp, --rtu-over-tcp or --pty)");
    return ParseOutcome::Run;
}

std::string control_command(std::string_view line, Model& model, Faults& faults, bool& quit) {
    const auto w = words(line);
    if (w.empty()) return "error empty command";
    if (w[0] == "quit" && w.size() == 1) return quit = true, "ok";
    if (w[0] == "clear" && w.size() == 1) return faults.clear(), "ok";
    if (w[0] == "fault") {
        if (w.size() != 2) return "error usage: fault SPEC";
        Fault f;
        std::string reason;
        if (!parse_fault(w[1], f, reason)) return "error " + reason;
        faults.add(f);
        return "ok";
    }
    Bank bank{};
    unsigned reg = 0;
    // Shared by get, set, setf and seti32. It is false unless there are at least three words, a
    // known bank and a register 0..65535.
    const bool addressed = w.size() >= 3 && bank_of(w[1], bank) && number(w[2], 0u, 65535u, reg);
    if (w[0] == "get") {
        if (w.size() != 3 || !addressed) return "error usage: get input|holding REG";
        return "ok " + std::to_string(model.get(bank, reg));
    }
    if (w[0] == "set" || w[0] == "setf" || w[0] == "seti32") {
        if (w.size() != 4 || !addressed) return "error usage: " + std::string(w[0]) + " input|holding REG VALUE";
        if (w[0] == "set") {
            unsigned v = 0;
            if (w[3].starts_with("0x")) {
                // Hex form: digits after 0x only, value at most FFFF. For example, 0x8000 stores
                // 32768.
                const auto [end, ec] = std::from_chars(w[3].data() + 2, w[3].data() + w[3].size(), v, 16);
                if (ec != std::errc() || end != w[3].data() + w[3].size() || v > 0xFFFF) return "error bad value";
            } else if (!number(w[3], 0u, 65535u, v)) {
                return "error bad value";
            }
            model.set(bank, reg, static_cast<std::uint16_t>(v));
            return "ok";
        }
        // A 32-bit value occupies reg and reg + 1, so 65535 has no room.
        if (reg > 65534) return "error a 32-bit value needs two registers";
        std::uint32_t bits = 0;
        if (w[0] == "setf") {
            float f = 0;
            const auto [end, ec] = std::from_chars(w[3].data(), w[3].data() + w[3].size(), f);
            if (ec != std::errc() || end != w[3].data() + w[3].size()) return "error bad float";
            bits = std::bit_cast<std::uint32_t>(f);
        } else {
            std::int64_t v = 0;
            // Accepts anything from INT32_MIN to UINT32_MAX. The cast keeps the bit pattern, so -2
            // is stored as FFFF then FFFE.
            if (!number(w[3], std::int64_t{INT32_MIN}, std::int64_t{UINT32_MAX}, v)) return "error bad integer";
            bits = static_cast<std::uint32_t>(v);
        }
        // High half first: seti32 holding 66 65536 writes 1 to 66 and 0 to 67.
        model.set(bank, reg, static_cast<std::uint16_t>(bits >> 16));
        model.set(bank, reg + 1, static_cast<std::uint16_t>(bits & 0xFFFF));
        return "ok";
    }
    return "error unknown command";
}

// ---- Server -------------------------------------------------------------------------------------

struct Server::Endpoint {
    // One pty or accepted connection. rx holds unparsed input, queue holds replies in order until
    // their due time, and tx holds bytes released for sending but not yet written.
    Transport kind = Transport::Tcp;
    rt::UniqueFd fd;
    rt::UniqueFd keep;  // pty: our handle on the slave keeps the master readable
    std::string name;
    sim::RxBuffer rx;
    // Time of the last successful read. An RTU frame is considered ended once now reaches last_rx
    // + kGap.
    double last_rx = 0;
    std::vector<std::uint8_t> tx;
    // close marks an order to close the connection after the replies queued before it; its bytes
    // are empty. The close fault uses it.
    struct Reply {
        double due;
        std::vector<std::uint8_t> bytes;
        bool close;
    };
    std::deque<Reply> queue;
    // closing stops queued replies from being taken, and the endpoint becomes dead once tx drains.
    // run erases dead endpoints on its next turn.
    bool closing = false;
    bool dead = false;
};

// address is read back after binding, so with port 0 it names the port actually in use.
struct Server::Listener {
    Transport kind;
    rt::UniqueFd fd;
    std::string address;
};

// Lets the shared frame scanners pass each complete ADU, with its MBAP transaction id, back to
// Server::handle for this endpoint. handle uses the id only on TCP.
class Server::Sink final : public sim::FrameSink {
  public:
    Sink(Server& s, Endpoint& ep) : s_(s), ep_(ep) {}
    void frame(std::span<const std::uint8_t> adu, std::uint16_t tid) override { s_.handle(ep_, adu, tid); }

  private:
    Server& s_;
    Endpoint& ep_;
};

// Command-line faults enter the same list the control socket edits.
Server::Server(Config config) : config_(std::move(config)), model_(config_.model) {
    for (const Fault& f : config_.faults)
        faults_.add(f);
}

Server::~Server() {
    // Endpoints are cleared first, so pty descriptors close before their links are removed. A path
    // is unlinked only while it is still a symlink, so a file put there since is left alone.
    endpoints_.clear();
    for (const std::string& link : links_) {
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
    }
    if (log_) std::fclose(log_);
}

bool Server::listen_on(Transport kind, const std::string& text, std::string& error) {
    sockaddr_in addr{};
    if (!sim::parse_host_port(text, addr, error)) return false;
    // Nonblocking, because run relies on poll and every read, write and accept must return when
    // nothing is ready.
    rt::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return error = std::string("socket: ") + std::strerror(errno), false;
    const int one = 1;
    // Lets the port be bound again while earlier connections on it linger in TIME_WAIT.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd.get(), SOMAXCONN) != 0)
        return error = "cannot listen on " + text + ": " + std::strerror(errno), false;
    socklen_t len = sizeof addr;
    // Reads back the bound address, so ":0" reports the port the kernel chose.
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
    auto l = std::make_unique<Listener>();
    l->kind = kind;
    l->fd = std::move(fd);
    l->address = std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
    listeners_.push_back(std::move(l));
    return true;
}

bool Server::add_pty(const std::string& link, std::string& error) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return error = std::string("openpty: ") + std::strerror(errno), false;
    auto ep = std::make_unique<Endpoint>();
    ep->kind = Transport::Pty;
    ep->name = link;
    ep->fd.reset(master);
    ep->keep.reset(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    termios tio{};
    // Settings go on the slave side, which the client opens. cfmakeraw passes bytes unchanged; the
    // speed is 9600, as the help text states.
    if (tcgetattr(slave, &tio) != 0) return error = "cannot configure the pty", false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(slave, TCSANOW, &tio);
    const char* slave_name = ttyname(slave);
    if (slave_name == nullptr) return error = "ttyname failed", false;
    struct stat st {};
    // An existing symlink at the path is replaced. Any other file there makes setup fail rather
    // than be deleted.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return error = link + " exists and is not a symlink", false;
        unlink(link.c_str());
    }
    if (symlink(slave_name, link.c_str()) != 0)
        return error = "cannot create " + link + ": " + std::strerror(errno), false;
    // Remembered so the destructor removes the link.
    links_.push_back(link);
    endpoints_.push_back(std::move(ep));
    return true;
}

bool Server::start(std::string& error) {
    if (!config_.log.empty()) {
        // Opened in append mode; "e" is the glibc flag for close-on-exec.
        log_ = std::fopen(config_.log.c_str(), "ae");
        if (log_ == nullptr) return error = "cannot open log " + config_.log + ": " + std::strerror(errno), false;
    }
    for (const EndpointSpec& spec : config_.endpoints) {
        const bool ok =
            spec.kind == Transport::Pty ? add_pty(spec.text, error) : listen_on(spec.kind, spec.text, error);
        // The first endpoint that fails stops start. Those already set up stay until the server is
        // destroyed.
        if (!ok) return false;
    }
    std::string line = "pqx7-sim ready";
    // The ready line is built only after every endpoint is up. It groups entries by transport in a
    // fixed order, each group in the order given.
    for (Transport kind : {Transport::Tcp, Transport::RtuTcp, Transport::Pty, Transport::Control}) {
        for (const auto& l : listeners_)
            if (l->kind == kind) line += std::string(" ") + transport_name(kind) + "=" + l->address;
        for (const auto& ep : endpoints_)
            if (ep->kind == kind) line += std::string(" ") + transport_name(kind) + "=" + ep->name;
    }
    std::printf("%s\n", line.c_str());
    // Flushed at once, since stdout may be a fully buffered pipe.
    std::fflush(stdout);
    return true;
}

// Called by the Sink for each complete request. It builds the reply for this endpoint's framing
// and queues it with a due time; nothing is written here.
void Server::handle(Endpoint& ep, std::span<const std::uint8_t> adu, std::uint16_t tid) {
    const double now = sim::now_s();
    if (log_ != nullptr) {
        std::fprintf(log_, "%s %s\n", transport_name(ep.kind), sim::hex(adu).c_str());
        std::fflush(log_);
    }
    // Every ADU is logged before this check. A request is then dropped without a reply if it is
    // for another address, has no function code, or arrives while kMaxQueued replies are waiting.
    if (adu.size() < 2 || adu[0] != model_.identity() || ep.queue.size() >= kMaxQueued) return;
    // The model advances even when a fault will replace the answer, so live values and counters
    // follow request time.
    model_.advance(now);
    const auto pdu = adu.subspan(1);
    sim::Fault fault;
    const bool faulty = faults_.match(pdu, is_rtu(ep.kind), fault);
    // Silence sends no reply. Replies already queued still go out.
    if (faulty && fault.kind == sim::FaultKind::Silence) return;
    if (faulty && fault.kind == sim::FaultKind::Close) {
        // On a socket, the close is queued behind earlier replies so they are sent first. A pty
        // has no connection to close, so it gets nothing.
        if (ep.kind != Transport::Pty) ep.queue.push_back({now, {}, true});
        return;
    }
    std::array<std::uint8_t, kMaxPdu> reply{};
    std::size_t n = 0;
    // An exception fault echoes the function code with bit 7 set and the fault's code. The model
    // is not run, so a write under this fault changes nothing.
    if (faulty && fault.kind == sim::FaultKind::Exception) {
        reply[0] = static_cast<std::uint8_t>(pdu[0] | 0x80);
        reply[1] = static_cast<std::uint8_t>(fault.code);
        n = 2;
    } else {
        n = model_.execute(pdu, reply);
    }
    std::vector<std::uint8_t> bytes;
    if (ep.kind == Transport::Tcp) {
        const std::size_t length = n + 1;
        // MBAP header: the transaction id echoed, protocol id 0, and a length that counts the unit
        // id plus the PDU. A 5-byte PDU gives length 6.
        bytes = {static_cast<std::uint8_t>(tid >> 8),    static_cast<std::uint8_t>(tid & 0xFF),    0,     0,
                 static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), adu[0]};
        bytes.insert(bytes.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        // RTU reply: address, PDU, then the CRC with its low byte first.
        bytes.push_back(adu[0]);
        bytes.insert(bytes.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
        const std::uint16_t crc = sim::crc16(bytes);
        bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    double due = now;
    if (faulty) {
        // bad-crc flips the last CRC byte. short truncates the frame to fault.bytes and changes
        // nothing if it is already that short. delay and late push the due time out by
        // fault.seconds.
        if (fault.kind == sim::FaultKind::BadCrc) bytes.back() ^= 0xFF;
        if (fault.kind == sim::FaultKind::Short) bytes.resize(std::min(bytes.size(), std::size_t(fault.bytes)));
        if (fault.kind == sim::FaultKind::Delay || fault.kind == sim::FaultKind::Late) due = now + fault.seconds;
    }
    // Due times never go backwards, so replies leave in request order. A reply delayed by 2 s
    // followed by an undelayed one releases both at 2 s.
    if (!ep.queue.empty()) due = std::max(due, ep.queue.back().due);
    ep.queue.push_back({due, std::move(bytes), false});
}

void Server::scan(Endpoint& ep, bool gap_elapsed) {
    // Control endpoints always return from inside this loop and never reach the Modbus scanners
    // below.
    if (ep.kind == Transport::Control) {
        // Lines up to LF (a CR before it is dropped); a line that fills the
        // whole buffer is refused and dropped.
        for (;;) {
            const auto view = ep.rx.view();
            const auto lf = std::find(view.begin(), view.end(), std::uint8_t{'\n'});
            if (lf == view.end()) {
                if (ep.rx.full()) {
                    ep.rx.clear();
                    const std::string answer = "error line too long\n";
                    ep.tx.insert(ep.tx.end(), answer.begin(), answer.end());
                }
                return;
            }
            std::string line(view.begin(), lf);
            ep.rx.consume(static_cast<std::size_t>(lf - view.begin()) + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Blank lines get no answer.
            if (line.empty()) continue;
            // Advanced first, so get returns live values as of this command.
            model_.advance(sim::now_s());
            const std::string answer = control_command(line, model_, faults_, quit_) + "\n";
            ep.tx.insert(ep.tx.end(), answer.begin(), answer.end());
        }
    }
    Sink sink(*this, ep);
    if (ep.kind == Transport::Tcp) {
        // If scan_mbap reports the stream unusable, the connection closes once the bytes already
        // in tx are sent.
        if (!sim::scan_mbap(ep.rx, sink)) ep.closing = true;
    } else {
        // gap_elapsed is true only when service calls this after kGap without input.
        sim::scan_rtu(ep.rx, gap_elapsed, sink);
    }
}

// Reads until the descriptor would block, scanning after every chunk so requests are handled as
// they arrive.
void Server::read_from(Endpoint& ep, double now) {
    for (;;) {
        // A full buffer stops reading on TCP and control connections, and the data waits in the
        // kernel. On RTU, the oldest byte is discarded so newer bytes still fit.
        if (ep.rx.full()) {
            if (!is_rtu(ep.kind)) return;
            ep.rx.consume(1);
        }
        const auto space = ep.rx.space();
        const ssize_t n = read(ep.fd.get(), space.data(), space.size());
        if (n > 0) {
            ep.rx.commit(static_cast<std::size_t>(n));
            ep.last_rx = now;
            scan(ep, false);
            // Stops reading once the connection is closing or quit was set by a control line.
            if (ep.closing || quit_) return;
            continue;
        }
        // End of file ends a socket endpoint. A pty endpoint is never marked dead from a read
        // result; EIO there is treated like no data.
        if (n == 0) {
            if (ep.kind != Transport::Pty) ep.dead = true;
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || (ep.kind == Transport::Pty && errno == EIO)) return;
        if (ep.kind != Transport::Pty) ep.dead = true;
        return;
    }
}

// Steps run in order. A pending RTU frame is scanned first so its reply can be released in this
// pass, then due replies move to tx, then tx is written until the descriptor would block.
void Server::service(Endpoint& ep, double now) {
    if (is_rtu(ep.kind) && !ep.rx.empty() && now >= ep.last_rx + kGap) scan(ep, true);
    // Once closing is set, later queued replies stay queued and are discarded with the endpoint.
    while (!ep.queue.empty() && ep.queue.front().due <= now && !ep.closing) {
        auto r = std::move(ep.queue.front());
        ep.queue.pop_front();
        if (r.close)
            ep.closing = true;
        else
            ep.tx.insert(ep.tx.end(), r.bytes.begin(), r.bytes.end());
    }
    while (!ep.tx.empty()) {
        const ssize_t n = ep.kind == Transport::Pty ? write(ep.fd.get(), ep.tx.data(), ep.tx.size())
                                                    : send(ep.fd.get(), ep.tx.data(), ep.tx.size(), MSG_NOSIGNAL);
        if (n > 0) {
            ep.tx.erase(ep.tx.begin(), ep.tx.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Any other write error, or a zero-byte write, ends a socket endpoint. A pty only loses
        // its unsent output.
        if (ep.kind != Transport::Pty) ep.dead = true;
        ep.tx.clear();
    }
    if (ep.tx.size() > kMaxBacklog) {
        if (ep.kind != Transport::Pty) ep.dead = true;
        ep.tx.clear();
    }
    // A closing endpoint becomes dead only after tx is fully written.
    if (ep.closing && ep.tx.empty()) ep.dead = true;
}

// Each turn services every endpoint and removes dead ones. It then polls, with a timeout taken
// from the nearest reply due time or RTU gap end, capped at 60 s. With nothing pending, it waits
// without a timeout.
void Server::run(int wake_fd) {
    std::vector<pollfd> fds;
    while (!quit_) {
        double now = sim::now_s();
        for (auto& ep : endpoints_)
            service(*ep, now);
        std::erase_if(endpoints_, [](const auto& ep) { return ep->dead; });
        if (quit_) break;

        double deadline = INFINITY;
        // Layout: index 0 is the wake descriptor, then the listeners, then the endpoints in
        // endpoints_ order. The indexing below depends on this, so connections accepted in this
        // turn get no entry until the next turn.
        fds.assign({{wake_fd, POLLIN, 0}});
        for (const auto& l : listeners_)
            fds.push_back({l->fd.get(), POLLIN, 0});
        for (const auto& ep : endpoints_) {
            fds.push_back({ep->fd.get(), static_cast<short>(POLLIN | (ep->tx.empty() ? 0 : POLLOUT)), 0});
            if (!ep->queue.empty()) deadline = std::min(deadline, ep->queue.front().due);
            if (is_rtu(ep->kind) && !ep->rx.empty()) deadline = std::min(deadline, ep->last_rx + kGap);
        }
        // Rounded up to whole milliseconds so poll does not return just before the deadline: 4.2
        // ms left gives 5.
        const int timeout = std::isfinite(deadline)
                                ? static_cast<int>(std::clamp(std::ceil((deadline - now) * 1000), 0.0, 60000.0))
                                : -1;
        const int ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        // Input on the wake descriptor ends the loop straight away, without servicing endpoints
        // again.
        if (fds[0].revents & POLLIN) return;
        now = sim::now_s();
        for (std::size_t i = 0; i < listeners_.size(); ++i) {
            if (fds[1 + i].revents == 0) continue;
            Listener& l = *listeners_[i];
            for (;;) {
                // Accepts until the listener would block, so one wakeup takes every pending
                // connection.
                rt::UniqueFd fd(accept4(l.fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
                if (!fd) break;
                const int one = 1;
                // TCP_NODELAY sends small replies without Nagle buffering.
                setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto ep = std::make_unique<Endpoint>();
                ep->kind = l.kind;
                // The endpoint is named by the listener's address, not the peer's.
                ep->name = l.address;
                ep->fd = std::move(fd);
                endpoints_.push_back(std::move(ep));
            }
        }
        const std::size_t first_ep = 1 + listeners_.size();
        for (std::size_t i = first_ep; i < fds.size() && !quit_; ++i) {
            Endpoint& ep = *endpoints_[i - first_ep];
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(ep, now);
            // A descriptor that poll reports invalid marks its endpoint dead.
            if (fds[i].revents & POLLNVAL) ep.dead = true;
        }
    }
    // Answer "quit" before leaving.
    for (auto& ep : endpoints_)
        if (ep->kind == Transport::Control) service(*ep, sim::now_s());
}

}  // namespace pqx7_sim
