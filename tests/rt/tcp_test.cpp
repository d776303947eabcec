// TCP library over loopback: against a plain POSIX peer socket written here,
// and against the library's own server side.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "rt/clock.h"
#include "rt/io.h"
#include "rt/tcp.h"
#include "support/socket.h"
#include "support/timing.h"

namespace {

// Timer() readings on the virtual clock differ from the waits by rounding
// (they carry the real start time); see clock_test.cpp.
constexpr double kClockTolerance = 1e-6;

using kv9tm_test::Listener;

struct Event {
    unsigned handle;
    int type;
};

// Records events; on data ready reads at most read_size bytes, as the
// program's client callback reads at most 255.
struct Recorder {
    std::vector<Event> events;
    std::string data;
    size_t read_size = 255;
    bool server = false;
};

int record(unsigned handle, int type, int /*err*/, void* context) {
    auto* r = static_cast<Recorder*>(context);
    r->events.push_back({handle, type});
    if (type == TCP_DATAREADY) {
        char buf[256];
        const size_t want = r->read_size < sizeof buf ? r->read_size : sizeof buf;
        const int n = r->server ? ServerTCPRead(handle, buf, want, 0) : ClientTCPRead(handle, buf, want, 0);
        if (n > 0) r->data.append(buf, static_cast<size_t>(n));
    }
    return 0;
}

std::vector<int> types(const Recorder& r) {
    std::vector<int> t;
    for (const auto& e : r.events)
        t.push_back(e.type);
    return t;
}

class TcpClient : public ::testing::Test {
  protected:
    void TearDown() override {
        rt::clock_use_virtual(false);
        if (handle_ != 0) DisconnectFromTCPServer(handle_);
        if (peer_ >= 0) ::close(peer_);
    }
    void connect_client() {
        ASSERT_EQ(ConnectToTCPServer(&handle_, listener_.port, "127.0.0.1", record, &rec_, 1000), 0);
        ASSERT_NE(handle_, 0u);
        peer_ = listener_.accept_fd();
        ASSERT_GE(peer_, 0);
    }
    void peer_sends(const std::string& s) {
        ASSERT_EQ(::send(peer_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    }

    Listener listener_;
    Recorder rec_;
    unsigned handle_ = 0;
    int peer_ = -1;
};

TEST_F(TcpClient, DataReadyRepeatsUntilReadThenOneDisconnect) {
    connect_client();
    EXPECT_EQ(ProcessTCPEvents(), 0);
    EXPECT_TRUE(rec_.events.empty());

    EXPECT_EQ(ClientTCPWrite(handle_, "\x00\x01\x00\x00\x00\x06", 6, 0), 6);
    char req[6];
    ASSERT_EQ(::recv(peer_, req, sizeof req, MSG_WAITALL), 6);

    // Five bytes, then the peer closes; the callback reads two at a time.
    rec_.read_size = 2;
    peer_sends("ABCDE");
    ::close(peer_);
    peer_ = -1;
    for (int i = 0; i < 10 && rt::tcp_wait_events(1.0) > 0;)
        ++i;
    EXPECT_EQ(rec_.data, "ABCDE");
    EXPECT_EQ(types(rec_), (std::vector<int>{TCP_DATAREADY, TCP_DATAREADY, TCP_DATAREADY, TCP_DISCONNECT}));
    for (const auto& e : rec_.events)
        EXPECT_EQ(e.handle, handle_);

    // The close is told once; the handle stays valid until disconnected.
    EXPECT_EQ(rt::tcp_wait_events(0.1), 0);
    EXPECT_EQ(rec_.events.size(), 4u);
    char c;
    EXPECT_EQ(ClientTCPRead(handle_, &c, 1, 0), kTCP_ConnectionClosed);
    EXPECT_EQ(DisconnectFromTCPServer(handle_), 0);
    EXPECT_EQ(DisconnectFromTCPServer(handle_), kTCP_InvalidHandle);
    handle_ = 0;
}

TEST_F(TcpClient, WaitWakesWhenDataComes) {
    connect_client();
    std::thread late([fd = peer_] {
        ::usleep(150000);
        ::send(fd, "late", 4, MSG_NOSIGNAL);
    });
    const double t0 = Timer();
    const int n = rt::tcp_wait_events(5.0);
    const double elapsed = Timer() - t0;
    late.join();
    EXPECT_EQ(n, 1);
    EXPECT_GE(elapsed, 0.1);
    EXPECT_LT(elapsed, 2.0);
    EXPECT_EQ(rec_.data, "late");
}

TEST_F(TcpClient, SilenceOnTheVirtualClock) {
    connect_client();
    rt::clock_use_virtual(true);
    const double real0 = kv9tm_test::now();
    const double t0 = Timer();
    EXPECT_EQ(rt::tcp_wait_events(10.0), 0);
    EXPECT_NEAR(Timer() - t0, 10.0, kClockTolerance);
    char c;
    EXPECT_EQ(ClientTCPRead(handle_, &c, 1, 3000), kTCP_TimeOutErr);
    EXPECT_NEAR(Timer() - t0, 13.0, kClockTolerance);
    EXPECT_LT(kv9tm_test::now() - real0, 3.0);  // any real wait takes its 3 s at least
}

TEST_F(TcpClient, EventLoopWaitsOnTheSocketsToo) {
    connect_client();
    peer_sends("ui");
    EXPECT_EQ(rt::io_dispatch(2.0), 1);
    EXPECT_EQ(types(rec_), std::vector<int>{TCP_DATAREADY});
    EXPECT_EQ(rec_.data, "ui");
}

TEST_F(TcpClient, ReadsAndPeerAddress) {
    connect_client();
    char buf[16];
    EXPECT_EQ(ClientTCPRead(handle_, buf, sizeof buf, 0), 0);  // nothing there, no wait
    peer_sends("xyz");
    EXPECT_EQ(ClientTCPRead(handle_, buf, sizeof buf, 1000), 3);
    char addr[32];
    EXPECT_EQ(GetTCPPeerAddr(handle_, addr, sizeof addr), 0);
    EXPECT_STREQ(addr, "127.0.0.1");
    EXPECT_EQ(ClientTCPRead(0, buf, 1, 0), kTCP_InvalidHandle);
    EXPECT_EQ(ClientTCPWrite(9999, buf, 1, 0), kTCP_InvalidHandle);
}

TEST_F(TcpClient, WriteIsBoundedAndNeverRaisesSigpipe) {
    connect_client();
    // The peer reads nothing: the socket buffers fill and the write stops at
    // its time-out with what went out.
    std::vector<char> big(64u << 20, 'x');
    const double t0 = Timer();
    const int n = ClientTCPWrite(handle_, big.data(), big.size(), 200);
    EXPECT_LT(Timer() - t0, 2.0);
    EXPECT_GT(n, 0);
    EXPECT_LT(static_cast<size_t>(n), big.size());

    // The peer goes away: writes fail with a code, and the process lives.
    ::close(peer_);
    peer_ = -1;
    int r = 0;
    for (int i = 0; i < 50 && r >= 0; ++i)
        r = ClientTCPWrite(handle_, "data", 4, 200);
    EXPECT_LT(r, 0);
}

TEST(TcpConnect, HandlesArePositiveAndDistinct) {
    Listener l;
    Recorder rec;
    unsigned a = 0, b = 0;
    ASSERT_EQ(ConnectToTCPServer(&a, l.port, "localhost", record, &rec, 0), 0);
    ASSERT_EQ(ConnectToTCPServer(&b, l.port, "127.0.0.1", record, &rec, 0), 0);
    EXPECT_GT(a, 0u);
    EXPECT_GT(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(DisconnectFromTCPServer(a), 0);
    unsigned c = 0;
    ASSERT_EQ(ConnectToTCPServer(&c, l.port, "127.0.0.1", record, &rec, 0), 0);
    EXPECT_NE(c, a);  // a closed handle is not handed out again at once
    DisconnectFromTCPServer(b);
    DisconnectFromTCPServer(c);
}

TEST(TcpConnect, ClosedPortAndBadNamesFailFast) {
    unsigned port = 0;
    {
        Listener gone;
        port = gone.port;
    }
    unsigned h = 77;
    const double t0 = Timer();
    EXPECT_EQ(ConnectToTCPServer(&h, port, "127.0.0.1", record, nullptr, 0), kTCP_UnableToEstablishConnection);
    EXPECT_LT(Timer() - t0, 1.0);
    EXPECT_EQ(h, 77u);  // untouched on failure
    // Names are not looked up on the network: only numbers and localhost.
    for (const char* bad : {"", "999.1.1.1", "instrument.example", "127.0.0.1 "})
        EXPECT_EQ(ConnectToTCPServer(&h, port, bad, record, nullptr, 0), kTCP_BadHostName) << bad;
    EXPECT_EQ(ConnectToTCPServer(&h, 0, "127.0.0.1", record, nullptr, 0), kTCP_UnableToEstablishConnection);
}

TEST(TcpConnect, UnansweredConnectIsBoundedByTheDefault) {
    // A listener whose accept queue is full drops further SYNs, so the next
    // connect stays unanswered. Virtual clock: the bound is checked without
    // waiting for it.
    Listener full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in a = kv9tm_test::loopback(full.port);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    ::usleep(50000);
    rt::clock_use_virtual(true);
    const double t0 = Timer();
    unsigned h = 0;
    const int r = ConnectToTCPServer(&h, full.port, "127.0.0.1", record, nullptr, 0);
    const double waited = Timer() - t0;
    rt::clock_use_virtual(false);
    // The same on the real clock with a short explicit bound.
    const double real0 = Timer();
    unsigned h2 = 0;
    const int r2 = ConnectToTCPServer(&h2, full.port, "127.0.0.1", record, nullptr, 300);
    const double real_waited = Timer() - real0;
    for (int fd : fillers)
        ::close(fd);
    if (r == 0 || r2 == 0) {
        DisconnectFromTCPServer(h);
        DisconnectFromTCPServer(h2);
        GTEST_SKIP() << "the kernel answered a connect to a full accept queue";
    }
    EXPECT_EQ(r, kTCP_TimeOutErr);
    EXPECT_DOUBLE_EQ(waited, kTCPDefaultConnectTimeoutMs / 1000.0);
    EXPECT_EQ(r2, kTCP_TimeOutErr);
    EXPECT_GE(real_waited, 0.3);
    EXPECT_LT(real_waited, 1.5);
}

TEST(TcpServer, ConnectDataAndDisconnectEvents) {
    Recorder srv;
    srv.server = true;
    ASSERT_EQ(RegisterTCPServer(0, record, &srv), 0);
    const unsigned port = rt::tcp_last_server_port();
    ASSERT_NE(port, 0u);
    EXPECT_EQ(RegisterTCPServer(port, record, &srv), kTCP_ExistingServer);

    Recorder cli;
    unsigned ch = 0;
    ASSERT_EQ(ConnectToTCPServer(&ch, port, "127.0.0.1", record, &cli, 1000), 0);
    ASSERT_EQ(rt::tcp_wait_events(2.0), 1);
    ASSERT_EQ(types(srv), std::vector<int>{TCP_CONNECT});
    const unsigned sh = srv.events[0].handle;
    EXPECT_NE(sh, 0u);
    EXPECT_NE(sh, ch);
    char addr[32];
    EXPECT_EQ(GetTCPPeerAddr(sh, addr, sizeof addr), 0);
    EXPECT_STREQ(addr, "127.0.0.1");

    EXPECT_EQ(ClientTCPWrite(ch, "ping", 4, 0), 4);
    ASSERT_EQ(rt::tcp_wait_events(2.0), 1);
    EXPECT_EQ(srv.data, "ping");
    EXPECT_EQ(ServerTCPWrite(sh, "pong", 4, 0), 4);
    ASSERT_EQ(rt::tcp_wait_events(2.0), 1);
    EXPECT_EQ(cli.data, "pong");

    // Client and server handles are not interchangeable.
    EXPECT_EQ(ClientTCPWrite(sh, "x", 1, 0), kTCP_InvalidHandle);
    EXPECT_EQ(ServerTCPWrite(ch, "x", 1, 0), kTCP_InvalidHandle);

    // The client leaves: the server hears it once.
    EXPECT_EQ(DisconnectFromTCPServer(ch), 0);
    ASSERT_EQ(rt::tcp_wait_events(2.0), 1);
    EXPECT_EQ(types(srv), (std::vector<int>{TCP_CONNECT, TCP_DATAREADY, TCP_DISCONNECT}));
    EXPECT_EQ(srv.events.back().handle, sh);
    EXPECT_EQ(DisconnectTCPClient(sh), 0);

    // The server drops a client: the client hears it.
    ASSERT_EQ(ConnectToTCPServer(&ch, port, "127.0.0.1", record, &cli, 1000), 0);
    ASSERT_EQ(rt::tcp_wait_events(2.0), 1);
    EXPECT_EQ(DisconnectTCPClient(srv.events.back().handle), 0);
    ASSERT_EQ(rt::tcp_wait_events(2.0), 1);
    EXPECT_EQ(cli.events.back().type, TCP_DISCONNECT);
    DisconnectFromTCPServer(ch);

    EXPECT_EQ(UnregisterTCPServer(port), 0);
    EXPECT_EQ(UnregisterTCPServer(port), kTCP_ServerNotRegistered);
    unsigned h = 0;
    EXPECT_EQ(ConnectToTCPServer(&h, port, "127.0.0.1", record, &cli, 1000), kTCP_UnableToEstablishConnection);
    EXPECT_STRNE(GetTCPErrorString(kTCP_TimeOutErr), GetTCPErrorString(-1000));
}

}  // namespace
