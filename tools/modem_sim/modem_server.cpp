#include "tools/modem_sim/modem_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "tools/sim/sim_options.h"
#include "tools/sim/sim_process.h"

namespace modem {

using sim::now_s;

namespace {

// A side that owes the other this much is not read until it has caught up:
// nothing is lost, and nothing grows without bound.
constexpr std::size_t kMaxBacklog = 64 * 1024;
constexpr double kConnectTimeout = 2.0;
// Without the watch, a closed port is looked at this often for a new caller.
constexpr int kRecheckMs = 20;
// With it, now and then all the same, should an event ever be lost.
constexpr int kWatchRecheckMs = 1000;

// Raw 9600 8N1. With vmin 0 a read of an empty line returns 0 even on a
// non-blocking descriptor, so our own reads want 1: then 0 means hung up.
bool make_raw(int fd, cc_t vmin) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = vmin;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

void Backlog::consume(std::size_t n) {
    head_ += n;
    if (head_ == data_.size()) {
        clear();
    } else if (head_ > data_.size() / 2) {
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

Server::Server(Config config) : config_(std::move(config)), modem_(config_, *this) {}

Server::~Server() {
    lose_instrument();
}

bool Server::start(std::string& error) {
    if (!log_.open(config_.log, error)) return false;
    // Raw until a caller sets the line up itself: no echo, no line editing.
    if (!pty_.open(config_.pty_link, error, [](int slave) { return make_raw(slave, 0); })) return false;
    pty_.close_slave();
    // Unlike the instrument simulator, the modem keeps no handle on the slave
    // end: the master side must see the caller close the port, which is how a
    // call ends. The watch sees a close even when the caller opens again at
    // once; without it a closed port is polled.
    watch_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch_ && inotify_add_watch(watch_.get(), pty_.slave_name().c_str(), IN_OPEN | IN_CLOSE) < 0) watch_.reset();
    sim::print_ready("modem-sim", "pty=" + config_.pty_link);
    return true;
}

void Server::send(std::span<const std::uint8_t> bytes) {
    // Nobody hears a modem whose port is closed; the next caller must not
    // find these bytes waiting.
    if (line_open_) to_line_.append(bytes);
}

void Server::command(std::string_view line) {
    log_.line(printable(line));
}

bool Server::connect() {
    if (config_.instrument == InstrumentKind::None) return true;
    std::string error;
    const bool ok = config_.instrument == InstrumentKind::Pty ? open_instrument_pty(error) : open_instrument_tcp(error);
    if (!ok) {
        std::fprintf(stderr, "modem-sim: cannot reach the instrument at %s: %s\n", config_.instrument_target.c_str(),
                     error.c_str());
        lose_instrument();
    }
    return ok;
}

bool Server::open_instrument_pty(std::string& error) {
    instrument_.reset(open(config_.instrument_target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!instrument_) return error = std::strerror(errno), false;
    if (tcgetattr(instrument_.get(), &instrument_saved_) != 0) return error = "not a terminal", false;
    restore_instrument_ = true;
    if (!make_raw(instrument_.get(), 1)) return error = std::strerror(errno), false;
    tcflush(instrument_.get(), TCIOFLUSH);
    instrument_socket_ = false;
    return true;
}

bool Server::open_instrument_tcp(std::string& error) {
    sockaddr_in addr{};
    if (!sim::parse_host_port(config_.instrument_target, addr, error)) return false;
    instrument_.reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!instrument_) return error = std::strerror(errno), false;
    if (::connect(instrument_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) return error = std::strerror(errno), false;
        pollfd p{instrument_.get(), POLLOUT, 0};
        int ready = 0;
        const double deadline = now_s() + kConnectTimeout;
        while ((ready = poll(&p, 1, static_cast<int>(std::ceil((deadline - now_s()) * 1000)))) < 0 && errno == EINTR) {
        }
        if (ready <= 0) return error = "no answer within 2 s", false;
        int so_error = 0;
        socklen_t len = sizeof so_error;
        getsockopt(instrument_.get(), SOL_SOCKET, SO_ERROR, &so_error, &len);
        if (so_error != 0) return error = std::strerror(so_error), false;
    }
    const int one = 1;
    setsockopt(instrument_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    instrument_socket_ = true;
    return true;
}

void Server::lose_instrument() {
    if (restore_instrument_ && instrument_) tcsetattr(instrument_.get(), TCSANOW, &instrument_saved_);
    restore_instrument_ = false;
    instrument_.reset();
    to_instrument_.clear();
}

bool Server::slave_closed() const {
    // POLLHUP is reported whatever was asked for: set while no one has the
    // slave end open.
    pollfd p{pty_.master(), 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

// Reads the watch's events; true when the slave end was closed meanwhile.
bool Server::watch_says_closed() {
    if (!watch_) return false;
    bool closed = false;
    alignas(inotify_event) std::array<char, 4096> buf{};
    for (;;) {
        const ssize_t n = read(watch_.get(), buf.data(), buf.size());
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            inotify_event event{};
            std::memcpy(&event, buf.data() + off, sizeof event);
            if ((event.mask & (IN_CLOSE | IN_Q_OVERFLOW)) != 0) closed = true;
            off += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    return closed;
}

void Server::check_line(bool close_seen) {
    if (close_seen || (line_open_ && slave_closed())) {
        // What the caller sent before it closed the port belongs to its call,
        // even when it is still on its way: a read that finds nothing waits
        // for bytes in flight, and after the close it ends in EIO. (A caller
        // that opens again at once may see its first bytes go with them, as
        // a real modem takes a moment after a hang-up.)
        read_line(now_s(), true);
        end_call();
    }
    line_open_ = !slave_closed();
}

void Server::end_call() {
    modem_.hang_up();
    lose_instrument();
    to_line_.clear();
    if (slave_closed()) flush_slave_input();
}

// Bytes written for the caller who has gone may still wait in the slave's
// queue; the next caller must not read them. Only our own open of the slave
// can reach that queue; the watch's events of that open are ours and dropped.
void Server::flush_slave_input() {
    rt::UniqueFd slave(open(pty_.slave_name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slave) return;
    tcflush(slave.get(), TCIFLUSH);
    slave.reset();
    watch_says_closed();
}

void Server::read_line(double now, bool drain) {
    std::array<std::uint8_t, 4096> buf{};
    // A drain ends even if a new caller never stops sending.
    for (std::size_t taken = 0; taken < 4 * kMaxBacklog; taken += buf.size()) {
        const ssize_t n = read(pty_.master(), buf.data(), buf.size());
        if (n <= 0) return;  // EAGAIN; EIO or end: the caller closed, seen by check_line
        const auto bytes = std::span(buf).first(static_cast<std::size_t>(n));
        if (modem_.state() == State::Online) {
            if (instrument_) to_instrument_.append(bytes);
        } else {
            modem_.receive(bytes, now);
        }
        if (!drain && (to_instrument_.size() >= kMaxBacklog || to_line_.size() >= kMaxBacklog)) return;
    }
}

void Server::read_instrument() {
    std::array<std::uint8_t, 4096> buf{};
    for (;;) {
        const ssize_t n = read(instrument_.get(), buf.data(), buf.size());
        if (n > 0) {
            send(std::span(buf).first(static_cast<std::size_t>(n)));
            if (to_line_.size() >= kMaxBacklog) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // End of the connection, or the instrument's pty gone: no carrier.
        lose_instrument();
        modem_.carrier_lost();
        return;
    }
}

// Sends what the backlog owes; false when the descriptor failed.
bool Server::write_out(int fd, Backlog& backlog, bool socket) {
    while (!backlog.empty()) {
        const auto bytes = backlog.pending();
        const ssize_t n =
            socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            backlog.consume(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        backlog.clear();
        return false;
    }
    return true;
}

void Server::run(int wake_fd) {
    line_open_ = !slave_closed();
    for (;;) {
        const double now = now_s();
        check_line(watch_says_closed());
        modem_.tick(now);
        if (line_open_) write_out(pty_.master(), to_line_, false);  // a failure is the caller's close
        if (instrument_ && !write_out(instrument_.get(), to_instrument_, instrument_socket_)) {
            lose_instrument();
            modem_.carrier_lost();
        }

        std::array<pollfd, 4> fds{};
        std::size_t count = 0;
        fds[count++] = {wake_fd, POLLIN, 0};
        const int watch_index = watch_ ? static_cast<int>(count) : -1;
        if (watch_) fds[count++] = {watch_.get(), POLLIN, 0};
        int line_index = -1;
        if (line_open_) {
            short events = to_instrument_.size() < kMaxBacklog && to_line_.size() < kMaxBacklog ? POLLIN : 0;
            if (!to_line_.empty()) events |= POLLOUT;
            line_index = static_cast<int>(count);
            fds[count++] = {pty_.master(), events, 0};
        }
        int instrument_index = -1;
        if (instrument_) {
            short events = to_line_.size() < kMaxBacklog ? POLLIN : 0;
            if (!to_instrument_.empty()) events |= POLLOUT;
            instrument_index = static_cast<int>(count);
            fds[count++] = {instrument_.get(), events, 0};
        }

        int timeout_ms = -1;
        const double deadline = modem_.deadline();
        if (std::isfinite(deadline))
            timeout_ms = static_cast<int>(std::clamp(std::ceil((deadline - now) * 1000), 0.0, 60000.0));
        if (!line_open_) {
            const int recheck = watch_ ? kWatchRecheckMs : kRecheckMs;
            timeout_ms = timeout_ms < 0 ? recheck : std::min(timeout_ms, recheck);
        }
        const int ready = poll(fds.data(), count, timeout_ms);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "modem-sim: poll: %s\n", std::strerror(errno));
            return;
        }
        if (ready <= 0) continue;
        if (fds[0].revents != 0) return;  // SIGTERM or SIGINT
        // The watch first: a close must end the call before the bytes that
        // follow it are read, which are the next caller's.
        if (watch_index >= 0 && fds[static_cast<std::size_t>(watch_index)].revents != 0) continue;
        if (line_index >= 0 && (fds[static_cast<std::size_t>(line_index)].revents & POLLIN) != 0)
            read_line(now_s(), false);
        if (instrument_index >= 0 && instrument_ &&
            (fds[static_cast<std::size_t>(instrument_index)].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            read_instrument();
    }
}

}  // namespace modem
