// The relay server's places, in this process on the virtual clock, with real
// loopback connections: how long a client that asks for nothing keeps its
// place, and who makes room when all are taken. Every COM port leads to a
// device that does not exist, so a request gets the failure answer.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "relay_fixture.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "support/socket.h"
#include "ui/ui.h"
#include "zorv/relay.h"

namespace relay_test {
namespace {

constexpr char kFailure[] = "000000000000000";
constexpr char kRequest[] = "002-19200-00000000000000000000-006-001004050218000005";

// Whether the server still holds a connection, without waiting: what it
// sent is read away first.
enum class State { open, closed };
State state(const kv9tm_test::Client& c) {
    char buf[512];
    for (;;) {
        const ssize_t n = ::recv(c.fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? State::open : State::closed;
    }
}

std::string take(const kv9tm_test::Client& c) {
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::recv(c.fd(), buf, sizeof buf, MSG_DONTWAIT)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

class RelayPlaces : public RelayTest {
  protected:
    void SetUp() override {
        RelayTest::SetUp();
        for (int com = 1; com <= 4; ++com)
            rt::com_set_device(com, "/nonexistent/relay-places-line");
        ASSERT_EQ(Zorv_Servidor_TCPIP_conectar(0), 0);
        port_ = Zorv_Servidor_TCPIP_puerto();
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        clients_.clear();
        run(0.0);
        Zorv_Servidor_TCPIP_desconectar(port_);
        for (int com = 1; com <= 4; ++com)
            rt::com_set_device(com, nullptr);
        RelayTest::TearDown();
    }

    static void run(double seconds) { rt::ui_process_events_until(Timer() + seconds, nullptr, nullptr); }
    static void run_to(double time) { rt::ui_process_events_until(time, nullptr, nullptr); }

    kv9tm_test::Client& connect() {
        clients_.push_back(std::make_unique<kv9tm_test::Client>(port_));
        EXPECT_TRUE(clients_.back()->connected());
        const int one = 1;
        ::setsockopt(clients_.back()->fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        run(0.0);
        return *clients_.back();
    }

    int port_ = 0;
    std::vector<std::unique_ptr<kv9tm_test::Client>> clients_;
};

TEST_F(RelayPlaces, ClientThatAsksForNothingIsDisconnectedAfterTenMinutes) {
    const double connected = Timer();
    kv9tm_test::Client& silent = connect();
    kv9tm_test::Client& asking = connect();
    run_to(connected + 300.0);
    asking.send_text(std::string(kRequest, sizeof kRequest));
    run(0.0);
    const double asked = Timer();
    EXPECT_EQ(take(asking), kFailure);

    run_to(connected + 599.0);
    EXPECT_EQ(state(silent), State::open);
    run_to(connected + 601.0);
    EXPECT_EQ(state(silent), State::closed);
    // Counted from its last request.
    EXPECT_EQ(state(asking), State::open);
    run_to(asked + 599.0);
    EXPECT_EQ(state(asking), State::open);
    run_to(asked + 601.0);
    EXPECT_EQ(state(asking), State::closed);
    bool traced = false;
    for (const std::string& line : kv9tm_test::read_lines(trace_file()))
        traced = traced || line.find("CLIENTE INACTIVO, DESCONECTADO") != std::string::npos;
    EXPECT_TRUE(traced);
}

TEST_F(RelayPlaces, SlowRequestsDoNotKeepAClientActive) {
    kv9tm_test::Client& slow = connect();
    // A start of a request every few seconds: each gets the failure answer
    // after 3 s, and none counts as asking.
    for (int i = 0; i < 150; ++i) {
        slow.send_text("002-19200-");
        run(4.0);
    }
    EXPECT_EQ(state(slow), State::closed);
}

TEST_F(RelayPlaces, NewcomerTakesThePlaceOfTheQuietest) {
    // Connections one every second, more than there are places; the first
    // one asks for something halfway.
    std::vector<kv9tm_test::Client*> all;
    for (int i = 0; i < 80; ++i) {
        all.push_back(&connect());
        run(1.0);
        if (i == 50) {
            all[0]->send_text(std::string(kRequest, sizeof kRequest));
            run(0.0);
            EXPECT_EQ(take(*all[0]), kFailure);
        }
    }
    int open = 0;
    for (const auto* c : all)
        open += state(*c) == State::open ? 1 : 0;
    EXPECT_LT(open, 80);
    EXPECT_GE(open, 16) << "the server keeps more than a handful of clients";
    // The one that asked is kept; the ones closed are the quietest: those
    // that connected before it asked.
    EXPECT_EQ(state(*all[0]), State::open);
    for (std::size_t i = 51; i < all.size(); ++i)
        EXPECT_EQ(state(*all[i]), State::open) << i;
    EXPECT_EQ(state(*all[1]), State::closed);
    // The newest is served.
    all.back()->send_text(std::string(kRequest, sizeof kRequest));
    run(0.0);
    EXPECT_EQ(take(*all.back()), kFailure);
}

}  // namespace
}  // namespace relay_test
