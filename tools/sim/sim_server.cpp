/*
 * The Modbus simulator's event loop: listeners accept TCP, RTU-over-TCP and control connections,
 * while serial lines and ptys are opened in start, and each becomes an Endpoint that epoll reports
 * with the endpoint's own address as event data. Bytes read go into the endpoint's rx buffer and
 * scan cuts them into frames. handle runs each request through the Instrument and queues the reply
 * as a Pending with a due time. service releases due replies into tx, flushes them, applies the
 * idle time-out and keeps the endpoint on the busy list while it still owes something;
 * next_deadline turns that list into the epoll_wait timeout. Dead endpoints are only flagged
 * during a turn and are erased together in reap, after their queued post actions are applied.
 */
#include "tools/sim/sim_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <utility>

#include "tools/sim/sim_control.h"
#include "tools/sim/sim_frame.h"
#include "tools/sim/sim_link.h"
#include "tools/sim/sim_process.h"

namespace sim {

namespace {

// Socket kinds are the ones reached through a listener: only they are counted against the
// connection limit, evicted, timed out when idle, or killed by end of file.
bool is_socket(Transport t) {
    return t == Transport::Tcp || t == Transport::RtuTcp || t == Transport::Control;
}

// RTU-framed kinds: their frames end on a silence and carry a CRC, they can echo input, and their
// rx buffer drops its oldest byte when full.
bool is_rtu(Transport t) {
    return t == Transport::RtuTcp || t == Transport::Serial || t == Transport::Pty;
}

// A reply waiting for its time, or a request to close the connection.
struct Pending {
    // Seconds on the now_s clock at which the reply may be moved into tx.
    double due = 0;
    std::vector<std::uint8_t> bytes;
    bool close = false;
    // Applied when the entry leaves the queue, whether its bytes are sent, it closes the
    // connection, it is discarded over kMaxQueued, or the endpoint is retired.
    PostAction post;
};

// Checked after a flush, so only bytes the kernel would not take count against it.
constexpr std::size_t kMaxTxBacklog = 64 * 1024;
// Per-endpoint limit; past it a new reply is dropped, but its post action still runs.
constexpr std::size_t kMaxQueued = 256;
// Replies released together after a held-back one leave this far apart, so a
// master reading chunks sees them one by one.
constexpr double kReplySpacing = 0.02;
// Frame-ending silence for RTU over TCP; accepted connections keep it, while serial and pty
// endpoints replace it with char_gap.
constexpr double kTcpGap = 0.05;
// Descriptors beside the connections: listeners, ptys, lines, the log.
constexpr rlim_t kSpareDescriptors = 64;
// Descriptors the connections always leave free, for whatever the process
// needs on the way (the run-time's own checks open pipes).
constexpr long kFreeDescriptors = 8;

// Raw 8-bit mode with the receiver on and modem lines ignored; mode 1 adds odd parity, 2 even
// parity, 3 two stop bits, anything else none of these. VMIN and VTIME of zero make read return at
// once with whatever is there, as the nonblocking loop expects. False if tcgetattr, the baud
// lookup or tcsetattr fails.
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

// Makes room for the connections asked for, as far as the hard limit lets.
void raise_descriptor_limit(int connections) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // For example 1000 connections ask for 1064. An unlimited or already large enough soft limit
    // is left alone; otherwise it goes up to want, capped at the hard limit, and a failed
    // setrlimit is ignored.
    const rlim_t want = static_cast<rlim_t>(connections) + kSpareDescriptors;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Descriptors open in this process.
long open_descriptors() {
    // -1 when the listing cannot be opened; start then keeps the configured connection count.
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    long n = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++n;
    closedir(dir);
    // The open directory stream holds one descriptor of its own while listing.
    return n - 1;  // the listing's own
}

}  // namespace

// What an epoll event points at.
struct Watch {
    // Lets run cast the epoll data pointer back to the right type; Listener and Endpoint set it in
    // their constructors.
    enum class Role { Wake, Listener, Endpoint } role;
};

struct Endpoint : Watch {
    Endpoint() : Watch{Role::Endpoint} {}
    // Not copyable: epoll holds its address, and the destructor restores line settings once.
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;
    ~Endpoint() {
        // restore is set only after tcgetattr filled saved, so only settings actually read are
        // written back.
        if (restore) tcsetattr(fd.get(), TCSANOW, &saved);
    }
    bool connection() const { return is_socket(kind); }

    Transport kind = Transport::Tcp;
    rt::UniqueFd fd;
    // pty: the link, and our own handle on the slave end that keeps the
    // master readable whatever the callers do.
    std::unique_ptr<PtyLink> pty;
    std::string name;
    RxBuffer rx;
    double last_rx = 0;      // RTU: the silence that ends a frame counts from here
    double last_active = 0;  // the idle time of a connection counts from here
    double gap = kTcpGap;    // RTU: silence that ends a frame
    // Bytes not yet written: echoes, control answers and released replies, in that order of
    // arrival.
    std::vector<std::uint8_t> tx;
    // handle's enqueue keeps due times non-decreasing, so service and next_deadline need only look
    // at the front.
    std::deque<Pending> queue;
    // No further replies are released; flush marks the endpoint dead once tx has drained.
    bool closing = false;
    // Flagged for reap; the object stays alive until then, so event pointers already returned by
    // epoll_wait stay valid.
    bool dead = false;
    bool busy = false;      // in the server's busy list
    bool want_out = false;  // watched for room to write
    bool restore = false;
    termios saved{};
};

struct Listener : Watch {
    Listener() : Watch{Role::Listener} {}
    Transport kind = Transport::Tcp;
    rt::UniqueFd fd;
    std::string address;  // "HOST:PORT" after binding
};

// Hands the requests a scanner cuts out of one endpoint to the server.
class Server::Dispatch final : public FrameSink {
  public:
    Dispatch(Server& server, Endpoint& ep) : server_(server), ep_(ep) {}
    // Passes each cut frame on with the endpoint it came from; tid is the MBAP transaction id,
    // echoed in TCP replies.
    void frame(std::span<const std::uint8_t> adu, std::uint16_t tid) override { server_.handle(ep_, adu, tid); }

  private:
    Server& server_;
    Endpoint& ep_;
};

// The configured faults are loaded once; control commands get faults_ and can change it later.
Server::Server(ServerConfig config, Instrument& instrument)
    : config_(std::move(config)), instrument_(instrument), next_idle_check_(INFINITY) {
    for (const Fault& f : config_.faults)
        faults_.add(f);
}

Server::~Server() {
    // busy_ holds raw pointers into endpoints_, so it is emptied first.
    busy_.clear();
    endpoints_.clear();
}

double Server::char_gap() const {
    // 3.5 character times, at least 10 ms: the scheduler of a busy test
    // machine may split one write of the master in two.
    const int bits = 1 + 8 + (config_.mode == 1 || config_.mode == 2 ? 1 : 0) + (config_.mode == 3 ? 2 : 1);
    return std::max(3.5 * bits / config_.baud, 0.01);
}

// The Watch's address is the event data, so it must stay alive and in place while fd is
// registered.
bool Server::watch(int fd, Watch& watch, std::uint32_t events, std::string& error) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &watch;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) == 0) return true;
    error = std::string("epoll: ") + std::strerror(errno);
    return false;
}

// Binds a nonblocking listener and records the address actually bound, so a port 0 request shows
// the kernel-chosen port in the ready line.
bool Server::add_listener(Transport kind, const std::string& text, std::string& error) {
    sockaddr_in addr{};
    if (!parse_host_port(text, addr, error)) return false;
    rt::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return error = std::string("socket: ") + std::strerror(errno), false;
    const int one = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd.get(), SOMAXCONN) != 0)
        return error = "cannot listen on " + text + ": " + std::strerror(errno), false;
    socklen_t len = sizeof addr;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
    auto listener = std::make_unique<Listener>();
    listener->kind = kind;
    listener->fd = std::move(fd);
    listener->address = std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
    if (!watch(listener->fd.get(), *listener, EPOLLIN, error)) return false;
    listeners_.push_back(std::move(listener));
    return true;
}

// Opens without becoming the controlling terminal and takes an exclusive lock (TIOCEXCL); the
// current settings are saved before configure_line changes them, so the destructor can put them
// back.
bool Server::add_serial(const std::string& device, std::string& error) {
    auto ep = std::make_unique<Endpoint>();
    ep->kind = Transport::Serial;
    ep->name = device;
    ep->fd.reset(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!ep->fd) return error = "cannot open " + device + ": " + std::strerror(errno), false;
    if (ioctl(ep->fd.get(), TIOCEXCL) != 0 || tcgetattr(ep->fd.get(), &ep->saved) != 0)
        return error = device + " is not a serial device: " + std::strerror(errno), false;
    ep->restore = true;
    if (!configure_line(ep->fd.get(), config_.baud, config_.mode))
        return error = "cannot configure " + device + ": " + std::strerror(errno), false;
    // Bytes buffered before the server started are discarded so they are not taken for part of the
    // first frame.
    tcflush(ep->fd.get(), TCIOFLUSH);
    ep->gap = char_gap();
    if (!watch(ep->fd.get(), *ep, EPOLLIN, error)) return false;
    endpoints_.push_back(std::move(ep));
    return true;
}

bool Server::add_pty(const std::string& link, std::string& error) {
    auto ep = std::make_unique<Endpoint>();
    ep->kind = Transport::Pty;
    ep->name = link;
    ep->pty = std::make_unique<PtyLink>();
    // Raw mode on the slave: no echo, no line editing, 8 bits.
    const auto line = [this](int slave) { return configure_line(slave, config_.baud, config_.mode); };
    if (!ep->pty->open(link, error, line)) return false;
    // The endpoint reads and writes the master end; the PtyLink keeps its own slave handle.
    ep->fd = ep->pty->take_master();
    ep->gap = char_gap();
    if (!watch(ep->fd.get(), *ep, EPOLLIN, error)) return false;
    endpoints_.push_back(std::move(ep));
    return true;
}

bool Server::start(std::string& error) {
    // Raised before anything else opens, so the budget computed below sees the new soft limit.
    raise_descriptor_limit(config_.max_connections);
    epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_) return error = std::string("epoll: ") + std::strerror(errno), false;
    // A failed open leaves spare_fd_ empty, and accept_on then has no descriptor to give up when
    // the process runs out.
    spare_fd_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!log_.open(config_.log, error)) return false;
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
    std::string line;
    // The ready line lists NAME=ADDRESS entries separated by single spaces, grouped in this fixed
    // transport order; listeners show the bound address, serial and pty endpoints their device or
    // link name.
    for (Transport kind : {Transport::Tcp, Transport::RtuTcp, Transport::Serial, Transport::Pty, Transport::Control}) {
        for (const auto& l : listeners_)
            if (l->kind == kind) line += std::string(line.empty() ? "" : " ") + transport_name(kind) + "=" + l->address;
        for (const auto& ep : endpoints_)
            if (ep->kind == kind) line += std::string(line.empty() ? "" : " ") + transport_name(kind) + "=" + ep->name;
    }
    // The connections never take the last descriptors: out of them, the
    // process could accept nothing, not even to refuse it.
    connection_limit_ = config_.max_connections;
    rlimit limit{};
    const long open_now = open_descriptors();
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && open_now >= 0) {
        // For example soft limit 1024, 20 open now and 8 kept free leave 996; the clamp keeps it
        // between 1 and max_connections.
        const long budget = static_cast<long>(limit.rlim_cur) - open_now - kFreeDescriptors;
        connection_limit_ = static_cast<int>(std::clamp<long>(budget, 1, config_.max_connections));
    }
    print_ready(config_.program, line);
    return true;
}

void Server::log_request(const Endpoint& ep, std::span<const std::uint8_t> frame) {
    if (log_.get() == nullptr) return;
    log_.line(std::string(transport_name(ep.kind)) + " " + hex(frame));
}

// Every frame is logged before any check, and the instrument is brought up to now. A frame shorter
// than unit plus function code is dropped; broadcasts may run but are never answered; other units
// are ignored without reply.
void Server::handle(Endpoint& ep, std::span<const std::uint8_t> frame, std::uint16_t tid) {
    log_request(ep, frame);
    const double now = now_s();
    ep.last_active = now;
    instrument_.advance(now);
    if (frame.size() < 2) return;
    const std::uint8_t unit = frame[0];
    const auto pdu = frame.subspan(1);
    std::array<std::uint8_t, kMaxPdu> reply{};
    PostAction post;

    if (unit == 0) {  // broadcast: never answered
        if (instrument_.runs_broadcast(pdu)) {
            instrument_.execute(pdu, reply, post);
            instrument_.apply(post);
        }
        return;
    }
    if (unit != instrument_.identity()) return;

    // Every reply, close request and discarded post action passes through here.
    auto enqueue = [&](Pending pending) {
        if (ep.queue.size() >= kMaxQueued) {
            instrument_.apply(pending.post);  // a master that never waits loses replies, not settings
            return;
        }
        // For example, with the last queued entry due at 5.00 s, a new one due at 4.99 s becomes
        // due at 5.02 s.
        if (!ep.queue.empty()) pending.due = std::max(pending.due, ep.queue.back().due + kReplySpacing);
        ep.queue.push_back(std::move(pending));
    };

    Fault fault;
    // The second argument is true for every endpoint that is not Modbus TCP, that is, the
    // RTU-framed ones.
    const bool faulty = faults_.match(pdu, ep.kind != Transport::Tcp, fault);
    if (faulty && (fault.kind == FaultKind::Silence || fault.kind == FaultKind::Close)) {
        // Only a socket can be closed; on a serial line or pty a close fault acts as silence. The
        // close entry carries no bytes and waits behind replies already queued.
        if (fault.kind == FaultKind::Close && ep.connection()) enqueue(Pending{now, {}, true, {}});
        return;
    }
    std::size_t n = 0;
    if (faulty && fault.kind == FaultKind::Exception) {
        // The function code with its high bit set plus the fault's code, e.g. 0x03 becomes 0x83;
        // the instrument does not run the request and post stays empty.
        reply[0] = static_cast<std::uint8_t>(pdu[0] | 0x80);
        reply[1] = static_cast<std::uint8_t>(fault.code);
        n = 2;
    } else {
        n = instrument_.execute(pdu, reply, post);
    }

    Pending pending;
    pending.due = now;
    pending.post = post;
    auto& bytes = pending.bytes;
    if (ep.kind == Transport::Tcp) {
        // The MBAP length counts the unit id and the PDU: a 5-byte PDU gives 6. The protocol id is
        // always zero.
        const std::size_t length = n + 1;
        bytes = {static_cast<std::uint8_t>(tid >> 8),    static_cast<std::uint8_t>(tid & 0xFF),    0,   0,
                 static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), unit};
        bytes.insert(bytes.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        bytes.push_back(unit);
        bytes.insert(bytes.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
        // CRC over unit and PDU, appended low byte first.
        const std::uint16_t crc = crc16(bytes);
        bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    if (faulty) {
        // Corrupts the last byte: on RTU the CRC's high byte, on TCP the PDU's last byte.
        if (fault.kind == FaultKind::BadCrc) bytes.back() ^= 0xFF;
        if (fault.kind == FaultKind::Short) bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(fault.bytes)));
        // Replies queued after a delayed one follow it at kReplySpacing, because enqueue keeps the
        // order.
        if (fault.kind == FaultKind::Delay || fault.kind == FaultKind::Late) pending.due = now + fault.seconds;
    }
    enqueue(std::move(pending));
}

// gap_elapsed tells the RTU scanner the silence has passed, so it may cut what is buffered as a
// frame. An MBAP stream the scanner rejects puts the connection into closing. Control lines
// refresh last_active only when answered, and quit sets stop_.
void Server::scan(Endpoint& ep, bool gap_elapsed, double now) {
    switch (ep.kind) {
        case Transport::Tcp: {
            Dispatch dispatch(*this, ep);
            if (!scan_mbap(ep.rx, dispatch)) ep.closing = true;
            break;
        }
        case Transport::Control: {
            instrument_.advance(now);
            bool quit = false;
            const auto answer = [&](std::string_view line) { return instrument_.control(line, faults_, quit); };
            if (scan_lines(ep.rx, ep.tx, answer) > 0) ep.last_active = now;
            if (quit) stop_ = true;
            break;
        }
        default: {
            Dispatch dispatch(*this, ep);
            scan_rtu(ep.rx, gap_elapsed, dispatch);
            break;
        }
    }
}

// Picks the live socket with the oldest last_active. Its descriptor is closed at once, which also
// takes it out of epoll; the object waits for reap, and run skips its pending events.
bool Server::evict_quietest() {
    Endpoint* quietest = nullptr;
    for (auto& ep : endpoints_)
        if (ep->connection() && !ep->dead && (quietest == nullptr || ep->last_active < quietest->last_active))
            quietest = ep.get();
    if (quietest == nullptr) return false;
    quietest->dead = true;
    quietest->fd.reset();  // its descriptor goes to the newcomer at once
    any_dead_ = true;
    return true;
}

void Server::accept_on(Listener& listener, double now) {
    // Counted once here and then kept up to date as connections are accepted and evicted.
    auto live = static_cast<std::size_t>(std::count_if(endpoints_.begin(), endpoints_.end(),
                                                       [](const auto& ep) { return ep->connection() && !ep->dead; }));
    const auto limit = static_cast<std::size_t>(connection_limit_);
    // Accepts until the backlog is empty (EAGAIN), because the listener is only reported again
    // while connections are pending.
    for (;;) {
        rt::UniqueFd fd(accept4(listener.fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR) continue;
            // Out of descriptors: the spare one is closed, the pending connection is accepted into
            // its place and closed at once, and the spare is reopened. The loop then returns until
            // the listener is reported again.
            if ((errno == EMFILE || errno == ENFILE) && spare_fd_) {
                // Refused: accepted into the spare descriptor's place and closed.
                spare_fd_.reset();
                rt::UniqueFd refused(accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
                refused.reset();
                spare_fd_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
            }
            return;
        }
        // All places taken: the connection quiet the longest gives up its
        // own, so that a newcomer is always served.
        if (live >= limit && !evict_quietest()) continue;
        // The eviction freed one place, so live drops by one before the newcomer adds it back.
        if (live >= limit) --live;
        const int one = 1;
        // Disables Nagle's algorithm so short replies go out without waiting to be coalesced.
        setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto ep = std::make_unique<Endpoint>();
        ep->kind = listener.kind;
        ep->name = listener.address;
        ep->fd = std::move(fd);
        ep->last_active = now;
        std::string error;
        // On continue, fd's destructor closes the connection.
        if (!watch(ep->fd.get(), *ep, EPOLLIN, error)) continue;  // no room to watch it: refused
        if (config_.idle_timeout > 0) next_idle_check_ = std::min(next_idle_check_, now + config_.idle_timeout);
        endpoints_.push_back(std::move(ep));
        ++live;
    }
}

// Reads until EAGAIN, scanning after each chunk so frames are handled in the order they arrive.
void Server::read_from(Endpoint& ep, double now) {
    for (;;) {
        if (ep.rx.full()) {
            // An RTU stream waiting for a silence can fill the buffer; no
            // frame is longer than 256 bytes, so its oldest byte goes. The
            // MBAP and control scans never leave it full.
            if (!is_rtu(ep.kind)) return;
            // Frees one byte so the read below still has room, e.g. a stream of noise with no
            // silence keeps only its newest bytes.
            ep.rx.consume(1);
        }
        const auto space = ep.rx.space();
        const ssize_t n = read(ep.fd.get(), space.data(), space.size());
        if (n > 0) {
            // The echo goes out before the reply that the scan below may queue.
            if (config_.echo && is_rtu(ep.kind))
                ep.tx.insert(ep.tx.end(), space.begin(), space.begin() + static_cast<std::ptrdiff_t>(n));
            ep.rx.commit(static_cast<std::size_t>(n));
            // The RTU silence that ends a frame is measured from the last byte read.
            ep.last_rx = now;
            scan(ep, false, now);
            // Stops reading once the endpoint is going away or quit was received, leaving
            // remaining input unread.
            if (ep.dead || ep.closing || stop_) return;
            continue;
        }
        if (n == 0) {
            // End of file kills a socket; a serial line or pty stays open.
            if (ep.connection()) ep.dead = true;
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (ep.kind == Transport::Pty && errno == EIO) return;  // no slave open at the moment
        if (!ep.connection())
            std::fprintf(stderr, "%s: %s: %s\n", config_.program.c_str(), ep.name.c_str(), std::strerror(errno));
        ep.dead = true;
        return;
    }
}

// send with MSG_NOSIGNAL makes a vanished peer return an error instead of raising SIGPIPE. Partial
// writes erase only what went out; any other failure kills a socket and empties a line's tx.
void Server::flush(Endpoint& ep, double now) {
    while (!ep.tx.empty()) {
        const ssize_t n = ep.connection() ? send(ep.fd.get(), ep.tx.data(), ep.tx.size(), MSG_NOSIGNAL)
                                          : write(ep.fd.get(), ep.tx.data(), ep.tx.size());
        if (n > 0) {
            ep.tx.erase(ep.tx.begin(), ep.tx.begin() + n);
            ep.last_active = now;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (ep.connection()) ep.dead = true;
        ep.tx.clear();
        break;
    }
    if (ep.tx.size() > kMaxTxBacklog) {
        // Nobody reads: a socket peer is dropped, a line loses what it owes.
        if (ep.connection()) ep.dead = true;
        ep.tx.clear();
    }
    // A close queued by a fault takes effect only after everything before it has been written.
    if (ep.tx.empty() && ep.closing) ep.dead = true;
}

void Server::mark_busy(Endpoint& ep) {
    // The busy flag keeps an endpoint in busy_ at most once.
    if (ep.busy) return;
    ep.busy = true;
    busy_.push_back(&ep);
}

void Server::service(Endpoint& ep, double now) {
    // The silence check comes first, so a frame it completes is answered in this same turn when
    // its reply is due now.
    if (is_rtu(ep.kind) && !ep.rx.empty() && now >= ep.last_rx + ep.gap) scan(ep, true, now);
    // Stops at the first entry not yet due; once a close entry is released, nothing after it is.
    while (!ep.queue.empty() && ep.queue.front().due <= now && !ep.closing) {
        Pending p = std::move(ep.queue.front());
        ep.queue.pop_front();
        if (p.close) {
            ep.closing = true;
        } else {
            ep.tx.insert(ep.tx.end(), p.bytes.begin(), p.bytes.end());
        }
        // Applied as soon as the reply is in tx (or at the close), not when the kernel takes the
        // bytes.
        instrument_.apply(p.post);
    }
    flush(ep, now);
    // A connection with a queued reply is not timed out; it is checked again once the queue
    // empties.
    if (ep.connection() && config_.idle_timeout > 0 && ep.queue.empty()) {
        // A connection that neither asks nor waits for anything holds a
        // place that a working master may need.
        const double idle_end = ep.last_active + config_.idle_timeout;
        if (now >= idle_end) ep.dead = true;
        next_idle_check_ = std::min(next_idle_check_, idle_end);
    }
    if (ep.dead) {
        any_dead_ = true;
        return;
    }
    const bool want_out = !ep.tx.empty();
    if (want_out != ep.want_out) {
        epoll_event ev{};
        // EPOLLOUT is asked for only while tx holds bytes; left on with tx empty, the socket's
        // constant writability would wake the loop on every turn.
        ev.events = EPOLLIN | (want_out ? EPOLLOUT : 0u);
        // Cast to Watch* so the pointer run casts back to Endpoint is the same one stored by
        // watch.
        ev.data.ptr = static_cast<Watch*>(&ep);
        epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, ep.fd.get(), &ev);
        ep.want_out = want_out;
    }
    // Kept busy while anything is pending that input alone would not bring back: a queued reply, a
    // close, unsent bytes, or an RTU frame awaiting its silence.
    if (!ep.queue.empty() || ep.closing || want_out || (is_rtu(ep.kind) && !ep.rx.empty())) mark_busy(ep);
}

void Server::sweep_idle(double now) {
    // The earliest idle end is recomputed from scratch; connections with queued replies are left
    // to service.
    next_idle_check_ = INFINITY;
    for (auto& ep : endpoints_) {
        if (!ep->connection() || ep->dead || !ep->queue.empty()) continue;  // a waiting one is looked at when served
        const double idle_end = ep->last_active + config_.idle_timeout;
        if (now >= idle_end) {
            ep->dead = true;
            any_dead_ = true;
        } else {
            next_idle_check_ = std::min(next_idle_check_, idle_end);
        }
    }
}

// The earliest of the idle check and, per busy endpoint, the front reply's due time and the RTU
// silence end; INFINITY lets run block until input.
double Server::next_deadline() const {
    double deadline = config_.idle_timeout > 0 ? next_idle_check_ : INFINITY;
    for (const Endpoint* ep : busy_) {
        if (!ep->queue.empty() && !ep->closing) deadline = std::min(deadline, ep->queue.front().due);
        if (is_rtu(ep->kind) && !ep->rx.empty()) deadline = std::min(deadline, ep->last_rx + ep->gap);
    }
    return deadline;
}

void Server::retire(Endpoint& ep) {
    // Settings the master asked for stand even when it did not wait for the reply.
    for (const Pending& p : ep.queue)
        instrument_.apply(p.post);
    ep.queue.clear();
}

// Dead pointers leave busy_ before their endpoints are destroyed, so busy_ never dangles.
void Server::reap() {
    if (!any_dead_) return;
    any_dead_ = false;
    std::erase_if(busy_, [](const Endpoint* ep) { return ep->dead; });
    std::erase_if(endpoints_, [this](const std::unique_ptr<Endpoint>& ep) {
        if (ep->dead) retire(*ep);
        return ep->dead;  // closing the descriptor takes it out of the epoll set
    });
}

void Server::run(int wake_fd) {
    // Lives on run's stack, which is valid because run returns before wake would go out of scope.
    Watch wake{Watch::Role::Wake};
    std::string error;
    if (!watch(wake_fd, wake, EPOLLIN, error)) {
        std::fprintf(stderr, "%s: %s\n", config_.program.c_str(), error.c_str());
        return;
    }
    // Everything that was set up before the loop is served once.
    for (auto& ep : endpoints_)
        mark_busy(*ep);
    std::vector<Endpoint*> turn;
    std::array<epoll_event, 64> events{};
    while (!stop_) {
        double now = now_s();
        // service may mark endpoints busy again; they go into a fresh busy_ for the next turn
        // instead of the list being walked.
        turn.swap(busy_);
        busy_.clear();
        for (Endpoint* ep : turn) {
            ep->busy = false;
            if (!ep->dead) service(*ep, now);
        }
        turn.clear();
        if (config_.idle_timeout > 0 && now >= next_idle_check_) sweep_idle(now);
        reap();

        const double deadline = next_deadline();
        int timeout_ms = -1;
        if (std::isfinite(deadline))
            timeout_ms = static_cast<int>(std::clamp(std::ceil((deadline - now) * 1000), 0.0, 60000.0));
        const int ready = epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), timeout_ms);
        // On EINTR ready is -1, so the event loop below does nothing and the turn restarts.
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "%s: epoll_wait: %s\n", config_.program.c_str(), std::strerror(errno));
            return;
        }
        now = now_s();
        for (int i = 0; i < ready && !stop_; ++i) {
            auto* watched = static_cast<Watch*>(events[static_cast<std::size_t>(i)].data.ptr);
            const std::uint32_t got = events[static_cast<std::size_t>(i)].events;
            // Returns at once, without flushing unsent bytes.
            if (watched->role == Watch::Role::Wake) return;  // SIGTERM or SIGINT
            if (watched->role == Watch::Role::Listener) {
                accept_on(static_cast<Listener&>(*watched), now);
                continue;
            }
            auto& ep = static_cast<Endpoint&>(*watched);
            if (ep.dead) continue;  // made room for a newcomer meanwhile
            // Hang-ups and errors also go to read_from, whose result decides whether the endpoint
            // dies.
            if (got & (EPOLLIN | EPOLLHUP | EPOLLERR)) read_from(ep, now);
            if ((got & EPOLLOUT) && !ep.dead) flush(ep, now);
            if ((got & EPOLLHUP) != 0 && ep.kind == Transport::Serial && !ep.dead) {
                // A device that hung up (an unplugged adapter) would wake the loop forever.
                std::fprintf(stderr, "%s: %s: hung up\n", config_.program.c_str(), ep.name.c_str());
                ep.dead = true;
            }
            if (ep.dead) {
                any_dead_ = true;
                continue;
            }
            mark_busy(ep);
        }
        // The answer to quit sits in tx; it is flushed here because the loop ends before another
        // service.
        if (stop_) {  // "quit": answer it before leaving
            for (auto& ep : endpoints_)
                if (ep->kind == Transport::Control && !ep->dead) flush(*ep, now);
        }
    }
}

}  // namespace sim
