// TCP support library over POSIX sockets.
//
// Every socket is non-blocking; waits go through rt::wait_fds with one
// deadline per call. Events are level-triggered: a connection whose bytes
// the callback did not read all gets TCP_DATAREADY again the next time events
// are processed, and a peer's close becomes TCP_DISCONNECT once, only after
// every byte before it was read. Sockets are also registered with rt/io so
// the user-interface loop wakes for them.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <strings.h>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "rt/clock.h"
#include "rt/io.h"
#include "rt/tcp.h"
#include "rt/unique_fd.h"

namespace {

// The poll arrays in process are sized as the sum of these, so a single poll can cover every
// connection and listener.
constexpr int kMaxConnections = 64;
constexpr int kMaxServers = 16;

// One slot per open connection, client or server side; handle 0 marks a free slot, and resetting
// it to Connection{} closes the socket through UniqueFd.
struct Connection {
    unsigned handle = 0;  // 0: free slot
    rt::UniqueFd fd;
    bool server_side = false;
    // Ties an accepted connection to its listener, so UnregisterTCPServer can release them
    // together.
    unsigned server_port = 0;
    tcpFuncPtr callback = nullptr;
    void* data = nullptr;
    // Set once the close has been reported; from then on the connection is neither polled nor
    // serviced, but the slot stays taken until its owner disconnects it.
    bool disconnect_delivered = false;
};

// A listener slot, free when it holds no fd; port is what getsockname reported, so a request for
// port 0 stores the kernel's choice.
struct Server {
    unsigned port = 0;  // 0: free slot
    rt::UniqueFd fd;
    tcpFuncPtr callback = nullptr;
    void* data = nullptr;
};

// Tables and counters shared by every function below; no lock guards them.
std::array<Connection, kMaxConnections> g_conns;
std::array<Server, kMaxServers> g_servers;
// Starts at 1 because handle 0 marks a free slot.
unsigned g_next_handle = 1;
std::string g_bind_address = "127.0.0.1";
unsigned g_last_server_port = 0;

// Rejecting 0 keeps the lookup from returning a free slot.
Connection* find_conn(unsigned handle) {
    if (handle == 0) return nullptr;
    for (auto& c : g_conns)
        if (c.handle == handle) return &c;
    return nullptr;
}

// Used when only a descriptor is known, as in io_callback.
Connection* find_conn_fd(int fd) {
    for (auto& c : g_conns)
        if (c.handle != 0 && c.fd.get() == fd) return &c;
    return nullptr;
}

Server* find_server(unsigned port) {
    for (auto& s : g_servers)
        if (s.fd && s.port == port) return &s;
    return nullptr;
}

Server* find_server_fd(int fd) {
    for (auto& s : g_servers)
        if (s.fd && s.fd.get() == fd) return &s;
    return nullptr;
}

// Wraps from INT_MAX back to 1, skipping 0, so handles stay positive ints: next_handle(INT_MAX) is
// 1.
unsigned next_handle(unsigned h) {
    return h >= static_cast<unsigned>(INT_MAX) ? 1 : h + 1;
}

// A free slot with a fresh handle: handles are small positive numbers, and a
// closed one is not handed out again at once, so a stale handle finds nothing.
Connection* alloc_conn() {
    // Takes the first free slot in table order; nullptr when all 64 are in use.
    for (auto& c : g_conns) {
        if (c.handle != 0) continue;
        // Skipping handles in use only matters after the counter wrapped.
        unsigned h = g_next_handle;
        while (find_conn(h) != nullptr)
            h = next_handle(h);
        g_next_handle = next_handle(h);
        // Resets the whole slot, closing any leftover fd, before the fresh handle is set.
        c = Connection{};
        c.handle = h;
        return &c;
    }
    return nullptr;
}

void io_callback(int fd, short revents, void* context);

void watch(const Connection& c) {
    // A connection without a callback is never registered for read events; its owner only reads it
    // directly.
    if (c.callback != nullptr) rt::io_add(c.fd.get(), POLLIN, io_callback, nullptr);
}

void release(Connection& c) {
    // The fd leaves rt/io before UniqueFd closes it, so the loop never keeps a closed or reused
    // descriptor.
    if (c.fd) rt::io_remove(c.fd.get());
    c = Connection{};
}

void set_nodelay(int fd) {
    // Request and reply frames are small and answered at once: no Nagle delay.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One event for a connection that poll() found readable (or hung up): data
// ready while any byte is left, else the close, once. Returns 1 when a
// callback ran.
int service_connection(unsigned handle) {
    // Looked up again by handle because an earlier callback may have disconnected it; a reported
    // close or a missing callback yields no event.
    Connection* c = find_conn(handle);
    if (c == nullptr || c->disconnect_delivered || c->callback == nullptr) return 0;
    char probe = 0;
    // A one-byte peek tells data from end-of-stream without taking anything, so the callback still
    // reads every byte itself: n > 0 data, n == 0 orderly close, n < 0 an error.
    const ssize_t n = ::recv(c->fd.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    // A wake with nothing to read reports nothing.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    // Copied before the call because the callback may disconnect the handle and reset the slot.
    const tcpFuncPtr cb = c->callback;
    void* const data = c->data;
    if (n > 0) {
        cb(handle, TCP_DATAREADY, 0, data);
        return 1;
    }
    // End of stream or a reset. The handle stays valid until its owner
    // disconnects it; only the watch ends.
    c->disconnect_delivered = true;
    rt::io_remove(c->fd.get());
    // errCode is 0 for an orderly close and kTCP_ConnectionClosed for a reset or other receive
    // error.
    cb(handle, TCP_DISCONNECT, n == 0 ? 0 : kTCP_ConnectionClosed, data);
    return 1;
}

// Accepts one client per call; others still queued keep the listener readable and are taken on
// later rounds.
int service_server(unsigned port) {
    Server* s = find_server(port);
    if (s == nullptr) return 0;
    // The new socket is non-blocking and close-on-exec from the moment it exists.
    rt::UniqueFd fd(::accept4(s->fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return 0;
    Connection* c = alloc_conn();
    // Returning drops fd, which closes the accepted socket.
    if (c == nullptr) return 0;  // table full: the client is refused by closing
    set_nodelay(fd.get());
    c->fd = std::move(fd);
    c->server_side = true;
    c->server_port = s->port;
    c->callback = s->callback;
    c->data = s->data;
    // The connection is watched before TCP_CONNECT is reported, so bytes the client sends are seen
    // on the next round.
    watch(*c);
    // The handle is taken before the callback, which may disconnect it and reset the slot.
    const unsigned handle = c->handle;
    if (s->callback != nullptr) s->callback(handle, TCP_CONNECT, 0, s->data);
    return 1;
}

// Entry point from the user-interface loop, which knows only the fd: it is matched against
// connections first, then listeners; an fd matching neither is ignored.
void io_callback(int fd, short /*revents*/, void* /*context*/) {
    if (Connection* c = find_conn_fd(fd)) {
        service_connection(c->handle);
    } else if (Server* s = find_server_fd(fd)) {
        service_server(s->port);
    }
}

// Waits at most timeout_seconds for any TCP socket and dispatches one event
// per ready socket. Returns the number of events dispatched.
int process(double timeout_seconds) {
    std::array<pollfd, kMaxConnections + kMaxServers> fds{};
    std::array<unsigned, kMaxConnections + kMaxServers> ids{};
    std::array<bool, kMaxConnections + kMaxServers> is_server{};
    nfds_t n = 0;
    for (const auto& c : g_conns) {
        // Reported closes and callback-less connections are left out, so they cannot wake the
        // poll.
        if (c.handle == 0 || c.disconnect_delivered || c.callback == nullptr) continue;
        fds[n] = pollfd{c.fd.get(), POLLIN, 0};
        ids[n] = c.handle;
        is_server[n] = false;
        ++n;
    }
    for (const auto& s : g_servers) {
        if (!s.fd) continue;
        fds[n] = pollfd{s.fd.get(), POLLIN, 0};
        ids[n] = s.port;
        is_server[n] = true;
        ++n;
    }
    // A time-out and a failed wait both end the round with 0 events.
    if (rt::wait_fds(fds.data(), n, timeout_seconds) <= 0) return 0;
    int events = 0;
    // One event per ready socket per round; bytes left unread bring another TCP_DATAREADY on the
    // next round.
    for (nfds_t i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        // An earlier callback may have closed this one and a new socket may
        // carry the same descriptor: only the same handle and fd count.
        if (is_server[i]) {
            const Server* s = find_server(ids[i]);
            if (s != nullptr && s->fd.get() == fds[i].fd) events += service_server(ids[i]);
        } else {
            const Connection* c = find_conn(ids[i]);
            if (c != nullptr && c->fd.get() == fds[i].fd) events += service_connection(ids[i]);
        }
    }
    return events;
}

// Example: 250 ms becomes 0.25 s.
double ms_to_s(unsigned ms) {
    return static_cast<double>(ms) / 1000.0;
}

// Returns as soon as any bytes arrive, possibly fewer than size. The deadline is fixed once, so
// EINTR and repeated waits do not extend it; timeOut 0 makes a single non-waiting try.
int conn_read(Connection* c, void* buffer, size_t size, unsigned timeout_ms) {
    // Capping size at INT_MAX keeps the byte count within the int result.
    if (buffer == nullptr || size > static_cast<size_t>(INT_MAX)) return kTCP_ReadFailed;
    // A zero-size read returns 0 without touching the socket, so it never reports a close.
    if (size == 0) return 0;
    const double deadline = Timer() + ms_to_s(timeout_ms);
    for (;;) {
        const ssize_t n = ::recv(c->fd.get(), buffer, size, MSG_DONTWAIT);
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return kTCP_ConnectionClosed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == ECONNRESET ? kTCP_ConnectionClosed : kTCP_ReadFailed;
        if (timeout_ms == 0) return 0;
        const double left = deadline - Timer();
        if (left <= 0.0) return kTCP_TimeOutErr;
        pollfd pfd{c->fd.get(), POLLIN, 0};
        // A ready socket sends the loop back to recv; r < 0 is a failure of the wait itself.
        const int r = rt::wait_fds(&pfd, 1, left);
        if (r < 0) return kTCP_ReadFailed;
        if (r == 0) return kTCP_TimeOutErr;
    }
}

// Keeps sending until every byte is out. Example: 100 bytes, 60 go out, then the send buffer stays
// full past the deadline: the result is 60; with nothing sent it is kTCP_TimeOutErr.
int conn_write(Connection* c, const void* data, size_t size, unsigned timeout_ms) {
    if (data == nullptr || size > static_cast<size_t>(INT_MAX)) return kTCP_WriteFailed;
    if (timeout_ms == 0) timeout_ms = kTCPDefaultWriteTimeoutMs;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const double deadline = Timer() + ms_to_s(timeout_ms);
    size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
        const ssize_t n = ::send(c->fd.get(), bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int code = (errno == EPIPE || errno == ECONNRESET) ? kTCP_ConnectionClosed : kTCP_WriteFailed;
            return sent > 0 ? static_cast<int>(sent) : code;
        }
        const double left = deadline - Timer();
        if (left <= 0.0) break;
        pollfd pfd{c->fd.get(), POLLOUT, 0};
        const int r = rt::wait_fds(&pfd, 1, left);
        if (r == 0) break;
        if (r < 0) return sent > 0 ? static_cast<int>(sent) : kTCP_WriteFailed;
    }
    // Reached with nothing sent only after the deadline ran out; a size of 0 skips the loop and
    // returns 0.
    if (sent < size && sent == 0) return kTCP_TimeOutErr;
    return static_cast<int>(sent);
}

// Non-blocking connect bounded by the deadline. 0, or a TCP error code.
int connect_one(const addrinfo* ai, double deadline, rt::UniqueFd* out) {
    rt::UniqueFd fd(::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return kTCP_UnableToEstablishConnection;
    // After EINTR the connect goes on in the background, so it is waited for like EINPROGRESS.
    if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return kTCP_UnableToEstablishConnection;
        pollfd pfd{fd.get(), POLLOUT, 0};
        const double left = deadline - Timer();
        // A deadline already spent counts as a time-out without polling.
        const int r = left > 0.0 ? rt::wait_fds(&pfd, 1, left) : 0;
        if (r == 0) return kTCP_TimeOutErr;
        if (r < 0) return kTCP_UnableToEstablishConnection;
        int err = 0;
        socklen_t len = sizeof err;
        // Writability only says the attempt ended; SO_ERROR says whether it succeeded, for
        // instance a refusal shows here.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return kTCP_UnableToEstablishConnection;
    }
    set_nodelay(fd.get());
    *out = std::move(fd);
    return 0;
}

}  // namespace

// Checks arguments, resolves the address, reserves a slot, then connects; the slot is reset if
// connecting fails, so a failure leaves no handle behind.
int ConnectToTCPServer(unsigned* handle, unsigned port, const char* serverHostName, tcpFuncPtr callback,
                       void* callbackData, unsigned timeOut) {
    if (handle == nullptr || port == 0 || port > 65535) return kTCP_UnableToEstablishConnection;
    if (serverHostName == nullptr || serverHostName[0] == '\0') return kTCP_BadHostName;
    // One deadline for the whole call, shared by every address tried; timeOut 0 gives 5 s.
    const double deadline = Timer() + ms_to_s(timeOut == 0 ? kTCPDefaultConnectTimeoutMs : timeOut);

    char service[8];
    // Eight bytes hold any port up to 65535 and the terminator.
    std::snprintf(service, sizeof service, "%u", port);
    // Numeric addresses and "localhost" only: the instrument is named by its
    // IP address, and a name lookup would send queries to the network and
    // could block far past any time-out.
    const char* host = strcasecmp(serverHostName, "localhost") == 0 ? "127.0.0.1" : serverHostName;
    addrinfo hints{};
    // IPv4 only: an IPv6 literal fails with kTCP_BadHostName.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, service, &hints, &list) != 0 || list == nullptr) return kTCP_BadHostName;

    Connection* c = alloc_conn();
    if (c == nullptr) {
        ::freeaddrinfo(list);
        return kTCP_TooManyConnections;
    }
    int result = kTCP_UnableToEstablishConnection;
    rt::UniqueFd fd;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        result = connect_one(ai, deadline, &fd);
        // A time-out ends the loop because the shared deadline is spent; other failures move on to
        // the next address.
        if (result == 0 || result == kTCP_TimeOutErr) break;
    }
    ::freeaddrinfo(list);
    if (result != 0) {
        *c = Connection{};
        return result;
    }
    c->fd = std::move(fd);
    c->callback = callback;
    c->data = callbackData;
    watch(*c);
    *handle = c->handle;
    return 0;
}

int DisconnectFromTCPServer(unsigned handle) {
    Connection* c = find_conn(handle);
    // Server-side handles are refused here and close only through DisconnectTCPClient, and the
    // reverse holds there.
    if (c == nullptr || c->server_side) return kTCP_InvalidHandle;
    release(*c);
    return 0;
}

int ClientTCPRead(unsigned handle, void* dataBuffer, size_t dataSize, unsigned timeOut) {
    Connection* c = find_conn(handle);
    if (c == nullptr || c->server_side) return kTCP_InvalidHandle;
    return conn_read(c, dataBuffer, dataSize, timeOut);
}

int ClientTCPWrite(unsigned handle, const void* dataPointer, size_t dataSize, unsigned timeOut) {
    Connection* c = find_conn(handle);
    if (c == nullptr || c->server_side) return kTCP_InvalidHandle;
    return conn_write(c, dataPointer, dataSize, timeOut);
}

int RegisterTCPServer(unsigned port, tcpFuncPtr callback, void* callbackData) {
    if (port > 65535) return kTCP_UnableToRegisterService;
    // The duplicate check is skipped for port 0, whose real port is known only after bind.
    if (port != 0 && find_server(port) != nullptr) return kTCP_ExistingServer;
    Server* slot = nullptr;
    for (auto& s : g_servers) {
        if (!s.fd) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) return kTCP_UnableToRegisterService;

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The bind address is read now, so tcp_set_server_bind_address affects only later
    // registrations; anything but an IPv4 literal fails here.
    if (::inet_pton(AF_INET, g_bind_address.c_str(), &addr.sin_addr) != 1) return kTCP_UnableToRegisterService;
    rt::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return kTCP_UnableToRegisterService;
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Each early return drops fd, closing the socket and leaving the slot free.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0)
        return kTCP_UnableToRegisterService;
    socklen_t len = sizeof addr;
    // Reads back the port the kernel assigned when 0 was requested.
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return kTCP_UnableToRegisterService;

    slot->port = ntohs(addr.sin_port);
    slot->fd = std::move(fd);
    slot->callback = callback;
    slot->data = callbackData;
    // The listener is watched even with a null callback; its connections then get no callback and
    // are not watched.
    rt::io_add(slot->fd.get(), POLLIN, io_callback, nullptr);
    g_last_server_port = slot->port;
    return 0;
}

int UnregisterTCPServer(unsigned port) {
    Server* s = find_server(port);
    if (s == nullptr) return kTCP_ServerNotRegistered;
    // Connections accepted by this listener are released before the listener itself.
    for (auto& c : g_conns)
        if (c.handle != 0 && c.server_side && c.server_port == port) release(c);
    rt::io_remove(s->fd.get());
    *s = Server{};
    return 0;
}

int ServerTCPRead(unsigned handle, void* dataBuffer, size_t dataSize, unsigned timeOut) {
    Connection* c = find_conn(handle);
    if (c == nullptr || !c->server_side) return kTCP_InvalidHandle;
    return conn_read(c, dataBuffer, dataSize, timeOut);
}

int ServerTCPWrite(unsigned handle, const void* dataPointer, size_t dataSize, unsigned timeOut) {
    Connection* c = find_conn(handle);
    if (c == nullptr || !c->server_side) return kTCP_InvalidHandle;
    return conn_write(c, dataPointer, dataSize, timeOut);
}

int DisconnectTCPClient(unsigned handle) {
    Connection* c = find_conn(handle);
    if (c == nullptr || !c->server_side) return kTCP_InvalidHandle;
    release(*c);
    return 0;
}

int GetTCPPeerAddr(unsigned handle, char* buffer, size_t bufferSize) {
    Connection* c = find_conn(handle);
    if (c == nullptr) return kTCP_InvalidHandle;
    // A bad buffer reports the same code as an unknown handle.
    if (buffer == nullptr || bufferSize == 0) return kTCP_InvalidHandle;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    char text[INET_ADDRSTRLEN] = "";
    if (::getpeername(c->fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) == nullptr)
        return kTCP_ConnectionClosed;
    // snprintf truncates to bufferSize - 1 characters and always terminates.
    std::snprintf(buffer, bufferSize, "%s", text);
    return 0;
}

int ProcessTCPEvents(void) {
    // Zero wait: only what is ready now is dispatched; the count is dropped and 0 always returned.
    process(0.0);
    return 0;
}

const char* GetTCPErrorString(int errorCode) {
    switch (errorCode) {
        case 0:
            return "No error";
        case kTCP_UnableToRegisterService:
            return "Unable to register the TCP server (port in use or not allowed)";
        case kTCP_UnableToEstablishConnection:
            return "Unable to establish the connection (refused or unreachable)";
        case kTCP_ExistingServer:
            return "A server is already registered on this port";
        case kTCP_FailedToConnect:
            return "Failed to connect";
        case kTCP_ServerNotRegistered:
            return "No server registered on this port";
        case kTCP_TooManyConnections:
            return "Too many connections";
        case kTCP_ConnectionClosed:
            return "The connection was closed by the peer";
        case kTCP_InvalidHandle:
            return "Invalid connection handle";
        case kTCP_TimeOutErr:
            return "Time-out";
        case kTCP_WriteFailed:
            return "Write failed";
        case kTCP_ReadFailed:
            return "Read failed";
        case kTCP_BadHostName:
            return "Bad host name or address";
        default:
            return "Unknown TCP error";
    }
}

namespace rt {

// FIONREAD gives the bytes waiting; when it reports none, a peek tells a closed peer from nothing
// yet. No callback runs and the watch is unchanged.
int tcp_pending(unsigned handle) {
    Connection* c = find_conn(handle);
    if (c == nullptr) return kTCP_InvalidHandle;
    int n = 0;
    if (::ioctl(c->fd.get(), FIONREAD, &n) != 0) return kTCP_ReadFailed;
    if (n > 0) return n;
    char probe = 0;
    const ssize_t r = ::recv(c->fd.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return kTCP_ConnectionClosed;
    // r > 0 here means bytes arrived after FIONREAD said none; the result is then 1.
    return r > 0 ? static_cast<int>(r) : 0;
}

int tcp_wait_events(double timeout_seconds) {
    // A zero or negative timeout becomes one round without waiting.
    const double deadline = Timer() + (timeout_seconds > 0.0 ? timeout_seconds : 0.0);
    for (;;) {
        double left = deadline - Timer();
        if (left < 0.0) left = 0.0;
        const int events = process(left);
        if (events > 0) return events;
        // A round that woke but dispatched nothing is repeated until the deadline; clamping left
        // to 0 still allows one last round.
        if (left <= 0.0) return 0;
    }
}

void tcp_set_server_bind_address(const char* address) {
    // Null or "" restores the loopback default.
    g_bind_address = (address != nullptr && address[0] != '\0') ? address : "127.0.0.1";
}

unsigned tcp_last_server_port() {
    return g_last_server_port;
}

}  // namespace rt
