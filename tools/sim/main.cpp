// kv9tm-sim: plays a KV9TM instrument on Modbus TCP, RTU over TCP, serial
// devices and pseudo-terminals at once, with fault injection and a control
// socket for tests. One thread, one poll() loop; every buffer is bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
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
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/sim/sim_fault.h"
#include "tools/sim/sim_frame.h"
#include "tools/sim/sim_model.h"

namespace {

using sim::Fault;
using sim::FaultKind;
using sim::Model;
using sim::PostAction;

constexpr char kHelp[] = R"(Usage: kv9tm-sim [OPTIONS]
Simulates a KV9TM instrument (Modbus function 4 and 16) for tests and demos.

Transports (any combination, each may repeat):
  --tcp HOST:PORT           Modbus TCP server (MBAP header)
  --rtu-over-tcp HOST:PORT  RTU frames (with CRC) over TCP connections
  --serial DEVICE           an existing serial device (RTU), see --baud/--mode
  --pty LINK                a pseudo-terminal; LINK becomes a symlink to its
                            slave end (removed at exit)
  --baud N                  speed for --serial/--pty (default 9600)
  --mode 0..3               framing: 0 8N1, 1 8O1, 2 8E1, 3 8N2 (default 0)
  HOST may be omitted (":PORT" or "PORT"): the servers listen on 127.0.0.1.
  PORT 0 picks a free port; the ready line tells which.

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
                  received (transport: tcp, rtu-over-tcp, serial, pty)
  --help          this text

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
       counts seconds of running, time 2 seconds with the output on.
  B+32 output mode 0..2 (0)   B+33 alarm configuration (8001h: voltage, by
       maximum)   B+50 output state (bit 0; follows the alarm in mode 2)
  B+200 serial number "KV9T000123"   B+205 identity (1..247)
  B+206 software version "1.0.00"
  Other functions: exception 01. Registers outside the map: exception 02.
  A write must cover whole values (both registers of a float, all four
  counters) of writable registers, else exception 02; an output mode above 2
  or an identity outside 1..247 gives exception 03.
  A write of the base (register 0) or of the identity (B+205) takes effect
  after its reply has been sent: the reply still comes from the old address,
  and the next request must use the new one.

Fault SPEC: KIND[:ARG][,when=once|always|every:N][,fc=N][,reg=N]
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
  Replies on one connection keep their order: a reply held back by delay or
  late also holds back the replies to later requests.

Control socket, one command per line, answered "ok" or "error <text>":
  fault SPEC | clear | set REG VALUE | setf REG FLOAT | seti32 REG INT |
  get REG (answers "ok VALUE") | quit
  REG is absolute. set/setf/seti32 take effect at once (also on read-only
  registers, the base and the identity); a live value set this way stays.

Output: one line "kv9tm-sim ready tcp=HOST:PORT ... control=HOST:PORT" once
every endpoint is up. Exits cleanly on SIGTERM/SIGINT or "quit".
Exit status: 0 clean exit, 1 an endpoint could not be set up, 2 bad usage.

Examples:
  kv9tm-sim --tcp 127.0.0.1:1502 --rtu-over-tcp :1503 --pty /tmp/kv9tm
  kv9tm-sim --tcp :0 --frozen --fault exception:2,fc=4,reg=11 --control :0
  mbpoll -m tcp -p 1502 -a 1 -t 3:float -r 12 -c 3 -1 127.0.0.1
)";

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

enum class Transport { Tcp, RtuTcp, Serial, Pty, Control };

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

bool is_socket(Transport t) {
    return t == Transport::Tcp || t == Transport::RtuTcp || t == Transport::Control;
}

// A reply waiting for its time, or a request to close the connection.
struct Pending {
    double due = 0;
    std::vector<std::uint8_t> bytes;
    bool close = false;
    PostAction post;
};

constexpr std::size_t kMaxConnections = 64;
constexpr std::size_t kMaxTxBacklog = 64 * 1024;
constexpr std::size_t kMaxQueued = 256;
// Replies released together after a held-back one leave this far apart, so a
// master reading chunks sees them one by one.
constexpr double kReplySpacing = 0.02;
constexpr double kTcpGap = 0.05;

struct Endpoint {
    Transport kind = Transport::Tcp;
    UniqueFd fd;
    UniqueFd keep;  // pty: our own handle on the slave end keeps the master readable
    std::string name;
    std::array<std::uint8_t, 1024> rx{};
    std::size_t rx_len = 0;
    double last_rx = 0;
    double gap = kTcpGap;  // RTU: silence that ends a frame
    std::vector<std::uint8_t> tx;
    std::deque<Pending> queue;
    bool closing = false;
    bool dead = false;
    bool restore = false;
    termios saved{};

    ~Endpoint() {
        if (restore) tcsetattr(fd.get(), TCSANOW, &saved);
    }
    void consume(std::size_t n) {
        n = std::min(n, rx_len);
        std::memmove(rx.data(), rx.data() + n, rx_len - n);
        rx_len -= n;
    }
};

struct Listener {
    Transport kind;
    UniqueFd fd;
    std::string address;  // "HOST:PORT" after binding
};

struct EndpointSpec {
    Transport kind;
    std::string text;
};

struct Config {
    std::vector<EndpointSpec> endpoints;
    int baud = 9600;
    int mode = 0;
    Model::Options model;
    std::vector<Fault> faults;
    std::string log;
};

int g_signal_pipe[2] = {-1, -1};

extern "C" void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

template <typename T>
bool parse_number(std::string_view text, T low, T high, T& out) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

bool parse_host_port(const std::string& text, sockaddr_in& addr, std::string& error) {
    std::string host = "127.0.0.1";
    std::string_view port_text = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        if (colon > 0) host = text.substr(0, colon);
        port_text = std::string_view(text).substr(colon + 1);
    }
    if (host == "localhost") host = "127.0.0.1";
    int port = 0;
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    if (!parse_number(port_text, 0, 65535, port)) return error = "bad port in '" + text + "'", false;
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return error = "bad IPv4 address in '" + text + "'", false;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return true;
}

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

bool configure_line(int fd, int baud, int mode) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8;
    if (mode == 1) tio.c_cflag |= PARENB | PARODD;
    if (mode == 2) tio.c_cflag |= PARENB;
    if (mode == 3) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t speed{};
    if (!baud_constant(baud, speed)) return false;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

class Simulator {
  public:
    explicit Simulator(Config config) : config_(std::move(config)), model_(config_.model) {
        for (const Fault& f : config_.faults)
            faults_.add(f);
    }
    ~Simulator() {
        endpoints_.clear();
        for (const std::string& link : pty_links_)
            remove_link(link);
        if (log_) std::fclose(log_);
    }

    bool start(std::string& error);
    void run();

  private:
    bool add_listener(Transport kind, const std::string& text, std::string& error);
    bool add_serial(const std::string& device, std::string& error);
    bool add_pty(const std::string& link, std::string& error);
    void remove_link(const std::string& link);
    double char_gap() const;

    void accept_on(Listener& listener);
    void read_from(Endpoint& ep, double now);
    void flush(Endpoint& ep);
    void service(Endpoint& ep, double now);
    double next_deadline() const;

    void scan_mbap(Endpoint& ep);
    void scan_rtu(Endpoint& ep, bool gap_elapsed);
    void scan_control(Endpoint& ep);
    void handle(Endpoint& ep, std::span<const std::uint8_t> frame, std::uint16_t tid);
    void enqueue(Endpoint& ep, Pending pending);
    std::string control_command(std::string_view line);
    void log_request(const Endpoint& ep, std::span<const std::uint8_t> frame);
    void retire(Endpoint& ep);

    Config config_;
    Model model_;
    sim::FaultList faults_;
    std::vector<Listener> listeners_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    std::vector<std::string> pty_links_;
    std::FILE* log_ = nullptr;
    bool stop_ = false;
};

double Simulator::char_gap() const {
    // 3.5 character times, at least 10 ms: the scheduler of a busy test
    // machine may split one write of the master in two.
    const int bits = 1 + 8 + (config_.mode == 1 || config_.mode == 2 ? 1 : 0) + (config_.mode == 3 ? 2 : 1);
    return std::max(3.5 * bits / config_.baud, 0.01);
}

bool Simulator::add_listener(Transport kind, const std::string& text, std::string& error) {
    sockaddr_in addr{};
    if (!parse_host_port(text, addr, error)) return false;
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return error = std::string("socket: ") + std::strerror(errno), false;
    const int one = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd.get(), 16) != 0)
        return error = "cannot listen on " + text + ": " + std::strerror(errno), false;
    socklen_t len = sizeof addr;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
    listeners_.push_back({kind, std::move(fd), std::string(host) + ":" + std::to_string(ntohs(addr.sin_port))});
    return true;
}

bool Simulator::add_serial(const std::string& device, std::string& error) {
    auto ep = std::make_unique<Endpoint>();
    ep->kind = Transport::Serial;
    ep->name = device;
    ep->fd.reset(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (ep->fd.get() < 0) return error = "cannot open " + device + ": " + std::strerror(errno), false;
    if (ioctl(ep->fd.get(), TIOCEXCL) != 0 || tcgetattr(ep->fd.get(), &ep->saved) != 0)
        return error = device + " is not a serial device: " + std::strerror(errno), false;
    ep->restore = true;
    if (!configure_line(ep->fd.get(), config_.baud, config_.mode))
        return error = "cannot configure " + device + ": " + std::strerror(errno), false;
    tcflush(ep->fd.get(), TCIOFLUSH);
    ep->gap = char_gap();
    endpoints_.push_back(std::move(ep));
    return true;
}

bool Simulator::add_pty(const std::string& link, std::string& error) {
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
    // Raw mode on the slave: no echo, no line editing, 8 bits.
    if (!configure_line(slave, config_.baud, config_.mode))
        return error = "cannot configure the pty: " + std::string(std::strerror(errno)), false;
    const char* slave_name = ttyname(slave);
    if (slave_name == nullptr) return error = "ttyname failed", false;
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return error = link + " exists and is not a symlink", false;
        unlink(link.c_str());
    }
    if (symlink(slave_name, link.c_str()) != 0)
        return error = "cannot create " + link + ": " + std::strerror(errno), false;
    pty_links_.push_back(link);
    ep->gap = char_gap();
    endpoints_.push_back(std::move(ep));
    return true;
}

void Simulator::remove_link(const std::string& link) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
}

bool Simulator::start(std::string& error) {
    if (!config_.log.empty()) {
        log_ = std::fopen(config_.log.c_str(), "a");
        if (log_ == nullptr) return error = "cannot open log " + config_.log + ": " + std::strerror(errno), false;
    }
    for (const EndpointSpec& spec : config_.endpoints) {
        bool ok = false;
        switch (spec.kind) {
            case Transport::Tcp:
            case Transport::RtuTcp:
            case Transport::Control:
                ok = add_listener(spec.kind, spec.text, error);
                break;
            case Transport::Serial:
                ok = add_serial(spec.text, error);
                break;
            case Transport::Pty:
                ok = add_pty(spec.text, error);
                break;
        }
        if (!ok) return false;
    }
    std::string line = "kv9tm-sim ready";
    for (Transport kind : {Transport::Tcp, Transport::RtuTcp, Transport::Serial, Transport::Pty, Transport::Control}) {
        for (const Listener& l : listeners_)
            if (l.kind == kind) line += std::string(" ") + transport_name(kind) + "=" + l.address;
        for (const auto& ep : endpoints_)
            if (ep->kind == kind) line += std::string(" ") + transport_name(kind) + "=" + ep->name;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return true;
}

void Simulator::log_request(const Endpoint& ep, std::span<const std::uint8_t> frame) {
    if (log_ == nullptr) return;
    std::fprintf(log_, "%s %s\n", transport_name(ep.kind), sim::hex(frame).c_str());
    std::fflush(log_);
}

void Simulator::enqueue(Endpoint& ep, Pending pending) {
    if (ep.queue.size() >= kMaxQueued) {
        model_.apply(pending.post);  // a master that never waits loses replies, not settings
        return;
    }
    if (!ep.queue.empty()) pending.due = std::max(pending.due, ep.queue.back().due + kReplySpacing);
    ep.queue.push_back(std::move(pending));
}

void Simulator::handle(Endpoint& ep, std::span<const std::uint8_t> frame, std::uint16_t tid) {
    log_request(ep, frame);
    const double now = now_s();
    model_.advance(now);
    if (frame.size() < 2) return;
    const std::uint8_t unit = frame[0];
    const auto pdu = frame.subspan(1);
    std::array<std::uint8_t, sim::kMaxPdu> reply{};
    PostAction post;

    if (unit == 0) {  // broadcast: writes only, never answered
        if (Model::is_write(pdu)) {
            model_.execute(pdu, reply, post);
            model_.apply(post);
        }
        return;
    }
    if (unit != model_.identity()) return;

    Fault fault;
    const bool faulty = faults_.match(pdu, ep.kind != Transport::Tcp, fault);
    if (faulty && (fault.kind == FaultKind::Silence || fault.kind == FaultKind::Close)) {
        if (fault.kind == FaultKind::Close && is_socket(ep.kind)) enqueue(ep, Pending{now, {}, true, {}});
        return;
    }
    std::size_t n = 0;
    if (faulty && fault.kind == FaultKind::Exception) {
        reply[0] = static_cast<std::uint8_t>(pdu[0] | 0x80);
        reply[1] = static_cast<std::uint8_t>(fault.code);
        n = 2;
    } else {
        n = model_.execute(pdu, reply, post);
    }

    Pending pending;
    pending.due = now;
    pending.post = post;
    auto& bytes = pending.bytes;
    if (ep.kind == Transport::Tcp) {
        const std::size_t length = n + 1;
        bytes = {static_cast<std::uint8_t>(tid >> 8),    static_cast<std::uint8_t>(tid & 0xFF),    0,   0,
                 static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), unit};
        bytes.insert(bytes.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        bytes.push_back(unit);
        bytes.insert(bytes.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
        const std::uint16_t crc = sim::crc16(bytes);
        bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    if (faulty) {
        if (fault.kind == FaultKind::BadCrc) bytes.back() ^= 0xFF;
        if (fault.kind == FaultKind::Short) bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(fault.bytes)));
        if (fault.kind == FaultKind::Delay || fault.kind == FaultKind::Late) pending.due = now + fault.seconds;
    }
    enqueue(ep, std::move(pending));
}

void Simulator::scan_mbap(Endpoint& ep) {
    while (ep.rx_len >= 6) {
        const unsigned length = (ep.rx[4] << 8) | ep.rx[5];
        if (length < 2 || length > 254) {  // not Modbus TCP: nothing to resynchronise on
            ep.rx_len = 0;
            ep.closing = true;
            return;
        }
        if (ep.rx_len < 6 + length) return;
        const unsigned protocol = (ep.rx[2] << 8) | ep.rx[3];
        const auto tid = static_cast<std::uint16_t>((ep.rx[0] << 8) | ep.rx[1]);
        if (protocol == 0) handle(ep, std::span<const std::uint8_t>(ep.rx.data() + 6, length), tid);
        ep.consume(6 + length);
    }
}

void Simulator::scan_rtu(Endpoint& ep, bool gap_elapsed) {
    // Frames are cut by their length where the function code tells it, so
    // requests sent back to back are both served. Bytes that do not form a
    // frame with a good CRC are dropped one by one until one does; what is
    // still incomplete when the line falls silent is garbage.
    while (ep.rx_len > 0) {
        const std::span<const std::uint8_t> buf(ep.rx.data(), ep.rx_len);
        const int need = sim::rtu_request_length(buf);
        if (need == -1) {
            if (!gap_elapsed) return;
            const std::size_t len = sim::rtu_prefix_with_good_crc(buf);
            if (len == 0) {
                ep.consume(1);
                continue;
            }
            handle(ep, buf.first(len - 2), 0);
            ep.consume(len);
            continue;
        }
        if (need == 0 || ep.rx_len < static_cast<std::size_t>(need)) {
            if (!gap_elapsed) return;
            ep.consume(1);
            continue;
        }
        if (sim::crc16(buf.first(static_cast<std::size_t>(need))) == 0) {
            handle(ep, buf.first(static_cast<std::size_t>(need) - 2), 0);
            ep.consume(static_cast<std::size_t>(need));
        } else {
            ep.consume(1);
        }
    }
}

std::string Simulator::control_command(std::string_view line) {
    model_.advance(now_s());
    const std::size_t space = line.find(' ');
    const std::string_view cmd = line.substr(0, space);
    std::string_view args = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    while (!args.empty() && args.front() == ' ')
        args.remove_prefix(1);
    std::string_view arg1 = args.substr(0, args.find(' '));
    std::string_view arg2 = arg1.size() < args.size() ? args.substr(arg1.size() + 1) : std::string_view{};
    while (!arg2.empty() && arg2.front() == ' ')
        arg2.remove_prefix(1);
    unsigned reg = 0;
    auto set_pair = [&](std::uint32_t bits) -> std::string {
        std::uint16_t dummy = 0;
        if (reg >= 0xFFFF || !model_.get_raw(reg, dummy) || !model_.get_raw(reg + 1, dummy))
            return "error no such register pair";
        model_.set_raw(reg, static_cast<std::uint16_t>(bits & 0xFFFF));
        model_.set_raw(reg + 1, static_cast<std::uint16_t>(bits >> 16));
        return "ok";
    };
    if (cmd == "fault") {
        Fault fault;
        std::string error;
        if (!sim::parse_fault(args, fault, error)) return "error " + error;
        faults_.add(fault);
        return "ok";
    }
    if (cmd == "clear" && args.empty()) {
        faults_.clear();
        return "ok";
    }
    if (cmd == "quit" && args.empty()) {
        stop_ = true;
        return "ok";
    }
    if (cmd == "get") {
        std::uint16_t value = 0;
        if (!parse_number(args, 0u, 65535u, reg)) return "error bad register";
        if (!model_.get_raw(reg, value)) return "error no such register";
        return "ok " + std::to_string(value);
    }
    if (cmd == "set" || cmd == "setf" || cmd == "seti32") {
        if (!parse_number(arg1, 0u, 65535u, reg)) return "error bad register";
        if (cmd == "set") {
            unsigned value = 0;
            if (!parse_number(arg2, 0u, 65535u, value)) return "error bad value";
            return model_.set_raw(reg, static_cast<std::uint16_t>(value)) ? "ok" : "error no such register";
        }
        if (cmd == "setf") {
            float value = 0;
            const auto [end, ec] = std::from_chars(arg2.data(), arg2.data() + arg2.size(), value);
            if (arg2.empty() || ec != std::errc() || end != arg2.data() + arg2.size()) return "error bad value";
            return set_pair(std::bit_cast<std::uint32_t>(value));
        }
        long long value = 0;
        if (!parse_number(arg2, -2147483648LL, 4294967295LL, value)) return "error bad value";
        return set_pair(static_cast<std::uint32_t>(value));
    }
    return "error unknown command";
}

void Simulator::scan_control(Endpoint& ep) {
    for (;;) {
        const auto* begin = ep.rx.data();
        const auto* nl = static_cast<const std::uint8_t*>(std::memchr(begin, '\n', ep.rx_len));
        if (nl == nullptr) break;
        std::string_view line(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(nl - begin));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string answer = line.empty() ? std::string() : control_command(line) + "\n";
        ep.tx.insert(ep.tx.end(), answer.begin(), answer.end());
        ep.consume(static_cast<std::size_t>(nl - begin) + 1);
    }
    if (ep.rx_len == ep.rx.size()) {
        static constexpr std::string_view kTooLong = "error line too long\n";
        ep.tx.insert(ep.tx.end(), kTooLong.begin(), kTooLong.end());
        ep.rx_len = 0;
    }
}

void Simulator::accept_on(Listener& listener) {
    for (;;) {
        UniqueFd fd(accept4(listener.fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd.get() < 0) return;
        if (endpoints_.size() >= kMaxConnections) continue;  // refused by closing at once
        const int one = 1;
        setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto ep = std::make_unique<Endpoint>();
        ep->kind = listener.kind;
        ep->name = listener.address;
        ep->fd = std::move(fd);
        endpoints_.push_back(std::move(ep));
    }
}

void Simulator::read_from(Endpoint& ep, double now) {
    for (;;) {
        if (ep.rx_len == ep.rx.size()) {
            // An RTU stream waiting for a silence can fill the buffer; no
            // frame is longer than 256 bytes, so its oldest byte goes. The
            // MBAP and control scans never leave it full.
            if (ep.kind == Transport::Tcp || ep.kind == Transport::Control) return;
            ep.consume(1);
        }
        const ssize_t n = read(ep.fd.get(), ep.rx.data() + ep.rx_len, ep.rx.size() - ep.rx_len);
        if (n > 0) {
            ep.rx_len += static_cast<std::size_t>(n);
            ep.last_rx = now;
            switch (ep.kind) {
                case Transport::Tcp:
                    scan_mbap(ep);
                    break;
                case Transport::Control:
                    scan_control(ep);
                    break;
                default:
                    scan_rtu(ep, false);
                    break;
            }
            if (ep.dead || ep.closing || stop_) return;
            continue;
        }
        if (n == 0) {
            if (is_socket(ep.kind)) ep.dead = true;
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (ep.kind == Transport::Pty && errno == EIO) return;  // no slave open at the moment
        if (!is_socket(ep.kind)) std::fprintf(stderr, "kv9tm-sim: %s: %s\n", ep.name.c_str(), std::strerror(errno));
        ep.dead = true;
        return;
    }
}

void Simulator::flush(Endpoint& ep) {
    while (!ep.tx.empty()) {
        const ssize_t n = is_socket(ep.kind) ? send(ep.fd.get(), ep.tx.data(), ep.tx.size(), MSG_NOSIGNAL)
                                             : write(ep.fd.get(), ep.tx.data(), ep.tx.size());
        if (n > 0) {
            ep.tx.erase(ep.tx.begin(), ep.tx.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (is_socket(ep.kind)) ep.dead = true;
        ep.tx.clear();
        break;
    }
    if (ep.tx.size() > kMaxTxBacklog) {
        // Nobody reads: a socket peer is dropped, a line loses what it owes.
        if (is_socket(ep.kind)) ep.dead = true;
        ep.tx.clear();
    }
    if (ep.tx.empty() && ep.closing) ep.dead = true;
}

void Simulator::service(Endpoint& ep, double now) {
    if (ep.kind != Transport::Tcp && ep.kind != Transport::Control && ep.rx_len > 0 && now >= ep.last_rx + ep.gap)
        scan_rtu(ep, true);
    while (!ep.queue.empty() && ep.queue.front().due <= now && !ep.closing) {
        Pending p = std::move(ep.queue.front());
        ep.queue.pop_front();
        if (p.close) {
            ep.closing = true;
        } else {
            ep.tx.insert(ep.tx.end(), p.bytes.begin(), p.bytes.end());
        }
        model_.apply(p.post);
    }
    flush(ep);
}

double Simulator::next_deadline() const {
    double deadline = INFINITY;
    for (const auto& ep : endpoints_) {
        if (!ep->queue.empty() && !ep->closing) deadline = std::min(deadline, ep->queue.front().due);
        if (ep->kind != Transport::Tcp && ep->kind != Transport::Control && ep->rx_len > 0)
            deadline = std::min(deadline, ep->last_rx + ep->gap);
    }
    return deadline;
}

void Simulator::retire(Endpoint& ep) {
    // Settings the master asked for stand even when it did not wait for the reply.
    for (const Pending& p : ep.queue)
        model_.apply(p.post);
    ep.queue.clear();
}

void Simulator::run() {
    std::vector<pollfd> fds;
    std::vector<Listener*> listener_of;
    std::vector<Endpoint*> endpoint_of;
    while (!stop_) {
        double now = now_s();
        for (auto& ep : endpoints_)
            service(*ep, now);
        std::erase_if(endpoints_, [this](const std::unique_ptr<Endpoint>& ep) {
            if (ep->dead) retire(*ep);
            return ep->dead;
        });

        fds.clear();
        listener_of.clear();
        endpoint_of.clear();
        fds.push_back({g_signal_pipe[0], POLLIN, 0});
        listener_of.push_back(nullptr);
        endpoint_of.push_back(nullptr);
        for (Listener& l : listeners_) {
            fds.push_back({l.fd.get(), POLLIN, 0});
            listener_of.push_back(&l);
            endpoint_of.push_back(nullptr);
        }
        for (auto& ep : endpoints_) {
            short events = POLLIN;
            if (!ep->tx.empty()) events |= POLLOUT;
            fds.push_back({ep->fd.get(), events, 0});
            listener_of.push_back(nullptr);
            endpoint_of.push_back(ep.get());
        }
        const double deadline = next_deadline();
        int timeout_ms = -1;
        if (std::isfinite(deadline))
            timeout_ms = static_cast<int>(std::clamp(std::ceil((deadline - now) * 1000), 0.0, 60000.0));
        const int ready = poll(fds.data(), fds.size(), timeout_ms);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "kv9tm-sim: poll: %s\n", std::strerror(errno));
            return;
        }
        if (ready <= 0) continue;
        now = now_s();
        if (fds[0].revents & POLLIN) return;  // SIGTERM or SIGINT
        for (std::size_t i = 1; i < fds.size() && !stop_; ++i) {
            if (fds[i].revents == 0) continue;
            if (listener_of[i] != nullptr) {
                accept_on(*listener_of[i]);
                continue;
            }
            Endpoint& ep = *endpoint_of[i];
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(ep, now);
            if (fds[i].revents & POLLOUT) flush(ep);
            if ((fds[i].revents & POLLHUP) != 0 && ep.kind == Transport::Serial && !ep.dead) {
                // A device that hung up (an unplugged adapter) would wake poll() forever.
                std::fprintf(stderr, "kv9tm-sim: %s: hung up\n", ep.name.c_str());
                ep.dead = true;
            }
            if ((fds[i].revents & POLLNVAL) != 0) ep.dead = true;
        }
        if (stop_) {  // "quit": answer it before leaving
            for (auto& ep : endpoints_)
                if (ep->kind == Transport::Control) flush(*ep);
        }
    }
}

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "kv9tm-sim: %s\nTry 'kv9tm-sim --help'.\n", message.c_str());
    std::exit(2);
}

Config parse_args(int argc, char** argv) {
    Config config;
    bool have_seed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        }
        if (opt == "--frozen") {
            config.model.frozen = true;
            continue;
        }
        if (i + 1 >= argc) usage_error("option " + std::string(opt) + " needs a value");
        const std::string value = argv[++i];
        if (opt == "--tcp") {
            config.endpoints.push_back({Transport::Tcp, value});
        } else if (opt == "--rtu-over-tcp") {
            config.endpoints.push_back({Transport::RtuTcp, value});
        } else if (opt == "--control") {
            config.endpoints.push_back({Transport::Control, value});
        } else if (opt == "--serial") {
            config.endpoints.push_back({Transport::Serial, value});
        } else if (opt == "--pty") {
            config.endpoints.push_back({Transport::Pty, value});
        } else if (opt == "--baud") {
            speed_t unused{};
            if (!parse_number(std::string_view(value), 1, 4000000, config.baud) || !baud_constant(config.baud, unused))
                usage_error("unsupported --baud " + value);
        } else if (opt == "--mode") {
            if (!parse_number(std::string_view(value), 0, 3, config.mode)) usage_error("--mode must be 0 to 3");
        } else if (opt == "--id") {
            if (!parse_number(std::string_view(value), 1, 247, config.model.identity))
                usage_error("--id must be 1 to 247");
        } else if (opt == "--base") {
            if (!parse_number(std::string_view(value), 0, 65535, config.model.base))
                usage_error("--base must be 0 to 65535");
        } else if (opt == "--seed") {
            if (!parse_number(std::string_view(value), std::uint64_t{0}, UINT64_MAX, config.model.seed))
                usage_error("bad --seed");
            have_seed = true;
        } else if (opt == "--fault") {
            Fault fault;
            std::string error;
            if (!sim::parse_fault(value, fault, error)) usage_error("--fault " + value + ": " + error);
            config.faults.push_back(fault);
        } else if (opt == "--log") {
            config.log = value;
        } else {
            usage_error("unknown option " + std::string(opt));
        }
    }
    if (config.endpoints.empty()) usage_error("no endpoint given (--tcp, --rtu-over-tcp, --serial or --pty)");
    if (!have_seed)
        config.model.seed = static_cast<std::uint64_t>(time(nullptr)) ^ static_cast<std::uint64_t>(getpid());
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    Config config = parse_args(argc, argv);
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("kv9tm-sim: pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int status = 0;
    {
        Simulator simulator(std::move(config));
        std::string error;
        if (simulator.start(error)) {
            simulator.run();
        } else {
            std::fprintf(stderr, "kv9tm-sim: %s\n", error.c_str());
            status = 1;
        }
    }
    close(g_signal_pipe[0]);
    close(g_signal_pipe[1]);
    return status;
}
