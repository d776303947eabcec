// The relay end to end, every part a real process or a real socket: clients
// (the library's relay client in this process, zorv --relay, or raw sockets
// that speak the text form, well or badly) -> zorv relay-server -> a pty ->
// kv9tm-sim answering RTU at 19200 baud.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "relay_fixture.h"
#include "support/bytes.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/socket.h"
#include "support/temp_dir.h"
#include "support/timing.h"
#include "support/ui_test.h"
#include "zorv/generico.h"
#include "zorv/iconos.h"
#include "zorv/relay.h"

namespace relay_test {
namespace {

using kv9tm_test::Bytes;
using kv9tm_test::Child;
using kv9tm_test::now;

constexpr char kFailure[] = "000000000000000";

// Each byte becomes three decimal digits with leading zeros, the relay's text form: {1, 4, 94}
// gives "001004094".
std::string as_text(const Bytes& bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        char g[4];
        std::snprintf(g, sizeof g, "%03u", b);
        out += g;
    }
    return out;
}

// The relay request text (port 2, 19200 baud, no phone) of a request.
std::string request_text(const Bytes& request, bool zero_byte = true) {
    // The head is port 2, baud 19200, a 20-digit phone field of zeros and the byte count in three
    // digits. For the 6-byte serial request it is 35 characters, and with 18 for the bytes and the
    // zero byte the request is 54, the count the server traces.
    char head[40];
    std::snprintf(head, sizeof head, "002-19200-00000000000000000000-%03zu-", request.size());
    std::string out = head + as_text(request);
    // The server reads a request with or without its zero byte, so tests can leave it off to send
    // it apart.
    if (zero_byte) out.push_back('\0');
    return out;
}

// Serial number read: function 4, 5 registers at 32DAh.
const Bytes kSerialRequest = {1, 4, 0x32, 0xDA, 0, 5};
// Address 1, function 4, 10 data bytes holding the ten characters, then the CRC: 15 bytes, so 45
// characters of answer text.
Bytes serial_reply() {
    Bytes r = {1, 4, 10};
    for (char c : std::string("KV9T000123"))
        r.push_back(static_cast<std::uint8_t>(c));
    return kv9tm_test::with_crc(r);
}

std::string receive_text(kv9tm_test::Client& c, std::size_t count, double timeout = 10.0) {
    const Bytes b = c.receive(count, timeout);
    return std::string(b.begin(), b.end());
}

// One whole answer: its third byte's group says how long it is.
std::string receive_answer(kv9tm_test::Client& c, double timeout = 10.0) {
    // The third group, characters 6 to 8, is the byte count. An answer is that count plus five
    // bytes (address, function, count and two CRC bytes). For "001004010" that means 3 * 15 - 9 =
    // 36 more characters, and for the failure answer 3 * 5 - 9 = 6.
    std::string head = receive_text(c, 9, timeout);
    // Whatever short head arrived is returned as it is, so a silent or closed server shows up as a
    // failed comparison rather than a wait.
    if (head.size() < 9) return head;
    const int count = std::atoi(head.substr(6, 3).c_str());
    return head + receive_text(c, 3 * static_cast<std::size_t>(count + 5) - 9, timeout);
}

// Counts the entries under /proc for the process. If the directory cannot be read, the error code
// leaves the loop empty and the count is 0.
int open_descriptors(pid_t pid) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        (void)e;
        ++n;
    }
    return n;
}

class RelayLine : public RelayTest {
  protected:
    void SetUp() override {
        RelayTest::SetUp();
        // The server and the simulator are other processes running in real time, so this fixture
        // waits on the real clock.
        rt::clock_use_virtual(false);
        link_ = dir_.file("line");
        sim_ = std::make_unique<kv9tm_test::Sim>(std::vector<std::string>{
            "--pty", link_, "--baud", "19200", "--frozen", "--log", dir_.file("sim.log"), "--control", "127.0.0.1:0"});
        // The simulator must have its pty in place before the server opens it as its device.
        ASSERT_TRUE(sim_->ready()) << sim_->ready_line();
        start_server();
    }
    void TearDown() override {
        if (Zorv_handle_tcpip > 0) Zorv_Cliente_TCPIP_desconectar(Zorv_handle_tcpip);
        Zorv_handle_tcpip = 0;
        ZORV_CLIENTE = 0;
        // The server is stopped before the simulator whose pty it holds.
        server_.reset();
        sim_.reset();
        RelayTest::TearDown();
    }

    void start_server() {
        server_ = std::make_unique<Child>(
            KV9TM_ZORV_PATH, std::vector<std::string>{"--port", "2", "--device", link_, "relay-server", "--listen",
                                                      "127.0.0.1:0", "--trace", server_trace()});
        ASSERT_TRUE(server_->ready_line().starts_with("zorv relay-server ready listen=127.0.0.1:"))
            << server_->ready_line();
        // The server listens on port 0, and the port it took is read back from its ready line.
        port_ = server_->port("listen");
        ASSERT_GT(port_, 0);
    }

    std::string server_trace() const { return dir_.file("server.trace"); }

    // The library's relay client in this process, as an embedding program
    // sets it up.
    void connect_client() {
        // Relay-client mode must be on before connecting, because Zorv_TransmitirDatos sends
        // through Zorv_handle_tcpip only in that mode.
        ZORV_CLIENTE = 1;
        Zorv_handle_tcpip = Zorv_Cliente_TCPIP_conectar(port_, "127.0.0.1");
        ASSERT_GT(Zorv_handle_tcpip, 0);
    }

    int transmit(Bytes request, std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90>& reply) {
        // The buffer gets two bytes past the length given to the engine, as the client tests do.
        request.resize(request.size() + 2);
        // An empty phone text makes the phone field all zeros.
        char phone[] = "";
        return Zorv_TransmitirDatos(2, request.data(), static_cast<int>(request.size() - 2), reply.data(), 19200, phone,
                                    1, 0, "", 0);
    }

    // One request over a raw connection of its own; its answer text.
    std::string ask(const std::string& text) {
        // Each call uses a fresh connection, closed when it goes out of scope, so the server's
        // places are not held between asks.
        kv9tm_test::Client c(port_);
        EXPECT_TRUE(c.connected());
        c.send_text(text);
        return receive_answer(c);
    }

    std::string link_;
    std::unique_ptr<kv9tm_test::Sim> sim_;
    std::unique_ptr<Child> server_;
    int port_ = 0;
};

TEST_F(RelayLine, CommonRegistersReadThroughTheRelay) {
    connect_client();
    char serial[16] = {};
    char type[16] = {};
    unsigned char identity = 0;
    char phone[] = "";
    ASSERT_EQ(Zorv_LeerNumeroSerie(2, 1, serial, 19200, phone, 1, "", 0), 0);
    ASSERT_EQ(Zorv_LeerTipoAparato(2, 1, type, 19200, phone, 1, "", 0), 0);
    ASSERT_EQ(Zorv_LeerIdentidad(2, 1, &identity, 19200, phone, "", 0), 0);
    EXPECT_EQ(std::string(serial), "000123");
    EXPECT_EQ(std::string(type).substr(0, 5), "KV9TM");
    EXPECT_EQ(identity, 1);
    EXPECT_TRUE(messages().empty());
    // The instrument got each request once, on its serial line.
    EXPECT_EQ(sim_->log().size(), 3u);
}

TEST_F(RelayLine, AnswerTextIsTheInstrumentsReplyAndTheServerTracesIt) {
    const Bytes reply = serial_reply();
    EXPECT_EQ(ask(request_text(kSerialRequest)), as_text(reply));

    // The server writes its last line after the answer went out.
    const auto has = [&](const std::string& start) {
        // The trace is polled every 20 ms for up to 5 s, because the server writes its last line
        // only after the answer has gone out.
        for (const double until = now() + 5.0; now() < until; ::usleep(20 * 1000)) {
            const std::vector<std::string> lines = kv9tm_test::read_lines(server_trace());
            if (std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); }))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(has("SERVIDOR CONECTADO. Hora: "));
    // 54 is the 53 characters of the request plus its zero byte.
    EXPECT_TRUE(has("SERVIDOR 1: Recibidos: 54 Mensaje: 002-19200-00000000000000000000-006-001004050218000005 Hora: "));
    EXPECT_TRUE(has("SERVIDOR 1. Se van a enviar al CLIENTE 45 bytes. Hora: "));
    EXPECT_TRUE(has("SERVIDOR 1. Se han enviado al CLIENTE 45 DATOS: " + as_text(reply) + " Longitud: 45 Hora: "));
}

TEST_F(RelayLine, ZorvRelayClientRunsGenericCommands) {
    const kv9tm_test::RunResult help = kv9tm_test::run({KV9TM_ZORV_PATH, "--help"});
    // A zorv built without the generic commands cannot run this test, so it is skipped rather than
    // failed.
    if (help.out.find("generic serial-number") == std::string::npos) GTEST_SKIP() << "zorv has no generic commands";
    const std::string relay = "127.0.0.1:" + std::to_string(port_);
    const kv9tm_test::RunResult r = kv9tm_test::run(
        {KV9TM_ZORV_PATH, "--relay", relay, "--port", "2", "--baud", "19200", "--json", "generic", "serial-number"},
        30);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("000123"), std::string::npos) << r.out;

    // The instrument silent: the failure answer, exit 1 and text 24.
    ASSERT_EQ(sim_->control("fault silence,when=always"), "ok");
    const kv9tm_test::RunResult silent = kv9tm_test::run({KV9TM_ZORV_PATH, "--relay", relay, "--port", "2", "--baud",
                                                          "19200", "--show-errors", "generic", "serial-number"},
                                                         30);
    EXPECT_EQ(silent.status, 1) << silent.err;
    EXPECT_NE(silent.err.find("No answer"), std::string::npos) << silent.err;
}

TEST_F(RelayLine, SilentInstrumentGivesTheFailureAnswer) {
    ASSERT_EQ(sim_->control("fault silence,when=always"), "ok");
    // The server sends the five zero groups when the line gives nothing back.
    EXPECT_EQ(ask(request_text(kSerialRequest)), kFailure);

    connect_client();
    std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90> reply{};
    EXPECT_EQ(transmit(kSerialRequest, reply), 1);
    // The library client turns the failure answer into the "No answer" message, with the port and
    // baud rate in it.
    EXPECT_EQ(messages(), (std::vector<std::string>{"No answer (2119200)"}));
}

TEST_F(RelayLine, AnswerTooLongForTheRelayGoesAsAFailure) {
    // Floats at registers 1000 to 1047 (03E8h).
    for (int reg = 1000; reg < 1048; reg += 2)
        ASSERT_EQ(sim_->control("float " + std::to_string(reg) + " 1.5"), "ok");
    // 48 registers: 96 data bytes, a reply of 101 bytes, past the 99 the
    // client can take.
    EXPECT_EQ(ask(request_text({1, 4, 0x03, 0xE8, 0, 48})), kFailure);
    // 47 fit: 99 bytes.
    const std::string fits = ask(request_text({1, 4, 0x03, 0xE8, 0, 47}));
    EXPECT_EQ(fits.size(), 3u * 99);
    EXPECT_TRUE(fits.starts_with(as_text({1, 4, 94}))) << fits;
}

TEST_F(RelayLine, ServerKilledMidTransactionEndsTheClientAtOnce) {
    connect_client();
    // The instrument holds each answer 5 s, so the server is killed while its transaction is still
    // on the line.
    ASSERT_EQ(sim_->control("fault delay:5"), "ok");
    const pid_t server = server_->pid();
    // The kill runs from the event loop's idle step while the engine waits, half a second after
    // the request went out.
    rt::ui_test::when_idle([server] {
        ::usleep(500 * 1000);
        ::kill(server, SIGKILL);
    });
    std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90> reply{};
    const double start = now();
    EXPECT_EQ(transmit(kSerialRequest, reply), 1);
    // Well under the 5 s delay, which shows the client stops on the closed connection and does not
    // wait out the answer.
    EXPECT_LT(now() - start, 4.0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"No answer (2119200)"}));
}

TEST_F(RelayLine, SecondClientWaitsForTheFirstOnesTransaction) {
    // Within the engine's 0.5 s time-out at 19200 baud.
    ASSERT_EQ(sim_->control("fault delay:0.4"), "ok");
    kv9tm_test::Client first(port_), second(port_);
    ASSERT_TRUE(first.connected() && second.connected());
    const double start = now();
    first.send_text(request_text(kSerialRequest));
    ::usleep(200 * 1000);
    // A one-register read, so its answer's count group is 002.
    second.send_text(request_text({1, 4, 0x32, 0xE4, 0, 1}));
    const std::string a = receive_answer(second);
    const double second_done = now() - start;
    const std::string b = receive_answer(first);
    EXPECT_EQ(b, as_text(serial_reply()));
    EXPECT_EQ(a.substr(0, 9), "001004002");
    // The second answer could only come after the first transaction's delay.
    EXPECT_GE(second_done, 0.4);
    const std::vector<std::string> log = sim_->log();
    ASSERT_EQ(log.size(), 2u);
    // The line took the first client's serial request first, and only then the second.
    EXPECT_NE(log[0].find("01 04 32 DA 00 05"), std::string::npos) << log[0];
}

TEST_F(RelayLine, MalformedRequestsGetTheFailureAnswerWithoutReachingTheLine) {
    // 89 groups, one more than the 88 a request may carry.
    std::string long_request = "002-19200-00000000000000000000-089-";
    for (int i = 0; i < 89; ++i)
        long_request += "001";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"text", "hello\r\n"},
        {"letters in a field", "0x2-19200-00000000000000000000-006-001004050218000005"},
        {"89 bytes", long_request},
        {"no byte", "002-19200-00000000000000000000-000-"},
        {"a group above 255", "002-19200-00000000000000000000-002-001999"},
        {"phone past 32 bits", "002-19200-99999999999999999999-002-001004"},
        {"junk after the bytes", "002-19200-00000000000000000000-002-001004junk"},
        {"binary", std::string("\xff\xfe\x00\x01", 4)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask(c.text), kFailure) << c.name;
    // The simulator's log proves that none of these was put on the serial line.
    EXPECT_TRUE(sim_->log().empty()) << "a malformed request reached the line";
    // The server still serves.
    EXPECT_EQ(ask(request_text(kSerialRequest)), as_text(serial_reply()));
}

TEST_F(RelayLine, RequestsInPiecesAreGatheredWithinTheBound) {
    const std::string text = request_text(kSerialRequest);
    {
        // One character at a time.
        kv9tm_test::Client c(port_);
        // The 2 ms gaps spread the request over about a tenth of a second, well inside the
        // server's gathering bound.
        for (char ch : text) {
            c.send_text(std::string(1, ch));
            ::usleep(2000);
        }
        EXPECT_EQ(receive_answer(c), as_text(serial_reply()));
    }
    {
        // The zero byte on its own after the request: no second answer.
        kv9tm_test::Client c(port_);
        c.send_text(request_text(kSerialRequest, false));
        EXPECT_EQ(receive_answer(c), as_text(serial_reply()));
        c.send_text(std::string(1, '\0'));
        // A lone zero byte after a request without one gets no answer; the next whole request is
        // still served, so the stream stayed in step.
        EXPECT_TRUE(c.receive(1, 0.5).empty());
        c.send_text(request_text(kSerialRequest));
        EXPECT_EQ(receive_answer(c), as_text(serial_reply()));
    }
    {
        // Half a request and silence: the failure answer after the bound.
        kv9tm_test::Client c(port_);
        c.send_text(text.substr(0, 20));
        const double start = now();
        EXPECT_EQ(receive_answer(c), kFailure);
        // The server sends the failure answer only after waiting at least this long for the rest.
        EXPECT_GE(now() - start, 2.5);
    }
}

TEST_F(RelayLine, HostileClientsDoNotStopTheServerNorLeakDescriptors) {
    // Settled: the listener, the trace, the pty.
    EXPECT_EQ(ask(request_text(kSerialRequest)), as_text(serial_reply()));
    ::usleep(200 * 1000);
    const int baseline = open_descriptors(server_->pid());

    {
        // A flood of digits: the failure answer, and the server goes on.
        kv9tm_test::Client flood(port_);
        // 100000 digits, far more than the largest request.
        const std::string digits(100000, '1');
        ::send(flood.fd(), digits.data(), digits.size(), MSG_NOSIGNAL);
        EXPECT_EQ(receive_answer(flood), kFailure);
    }
    {
        // Gone in the middle of its transaction.
        ASSERT_EQ(sim_->control("fault delay:0.4"), "ok");
        kv9tm_test::Client gone(port_);
        // The client closes 0.2 s into a transaction the instrument holds for 0.4 s, so the answer
        // has nowhere to go.
        gone.send_text(request_text(kSerialRequest));
        ::usleep(200 * 1000);
    }
    {
        // Many idle connections.
        std::vector<std::unique_ptr<kv9tm_test::Client>> idle;
        // Forty silent connections, and a new client is still answered.
        for (int i = 0; i < 40; ++i)
            idle.push_back(std::make_unique<kv9tm_test::Client>(port_));
        EXPECT_EQ(ask(request_text(kSerialRequest)), as_text(serial_reply()));
    }
    for (int i = 0; i < 20; ++i) {
        // Twenty connections opened and closed at once.
        kv9tm_test::Client quick(port_);
    }
    // What the server holds comes back to where it was.
    EXPECT_EQ(ask(request_text(kSerialRequest)), as_text(serial_reply()));
    int open = 0;
    // Closing runs late in the server, so the count is polled for up to 5 s until it is back to
    // the baseline.
    for (int i = 0; i < 50 && (open = open_descriptors(server_->pid())) != baseline; ++i)
        ::usleep(100 * 1000);
    EXPECT_EQ(open, baseline);
    EXPECT_EQ(server_->stop(), 0) << "the server did not end cleanly on SIGTERM";
}

TEST_F(RelayLine, IdleAndSlowConnectionsDoNotLockClientsOut) {
    // Far more connections than the server has places: half of them silent,
    // half sending the start of a request that never ends.
    std::vector<std::unique_ptr<kv9tm_test::Client>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<kv9tm_test::Client>(port_));
        ASSERT_TRUE(idle.back()->connected()) << i;
        // Odd connections send the start of a request and never finish it, so they hold a place
        // without asking.
        if (i % 2 == 1) idle.back()->send_text("002-19200-000");
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ask(request_text(kSerialRequest)), as_text(serial_reply())) << "client " << i;
    // The quietest made room: the first ones were disconnected.
    EXPECT_TRUE(idle.front()->receive(1, 5.0).empty());
    EXPECT_TRUE(idle.front()->closed());
    EXPECT_EQ(server_->stop(), 0);
}

TEST_F(RelayLine, ClientSendingRequestsAheadWaitsItsTurn) {
    // Each transaction takes 0.4 s on the line.
    ASSERT_EQ(sim_->control("fault delay:0.4"), "ok");
    kv9tm_test::Client eager(port_), other(port_);
    ASSERT_TRUE(eager.connected() && other.connected());
    std::string five;
    for (int i = 0; i < 5; ++i)
        five += request_text(kSerialRequest);
    // Five requests go in one send, so the server holds them all at once.
    eager.send_text(five);
    // While the first of them is on the line.
    ::usleep(100 * 1000);
    other.send_text(request_text({1, 4, 0x32, 0xE4, 0, 1}));
    EXPECT_EQ(receive_answer(other).substr(0, 9), "001004002");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(receive_answer(eager), as_text(serial_reply())) << i;
    // The other client's request went to the line second, not after the
    // eager one's five.
    const std::vector<std::string> log = sim_->log();
    ASSERT_EQ(log.size(), 6u);
    // The second entry on the line is the other client's request, which shows the server
    // alternates clients rather than serving one client's backlog first.
    EXPECT_NE(log[1].find("01 04 32 E4 00 01"), std::string::npos) << log[1];
}

TEST_F(RelayLine, StopsAtOnceWhileANoticeIsShown) {
    kv9tm_test::Client c(port_);
    ASSERT_TRUE(c.connected());
    // The notice of the new client stays up for 2 s unless closed.
    ::usleep(300 * 1000);
    const double start = now();
    EXPECT_EQ(server_->stop(), 0);
    EXPECT_LT(now() - start, 1.0);
}

TEST_F(RelayLine, OnlyAllowedClientsAreServed) {
    // Each case starts a server of its own on the same device, so the fixture's server goes first.
    server_.reset();
    const auto serve = [&](const std::string& allow) {
        return std::make_unique<Child>(
            KV9TM_ZORV_PATH, std::vector<std::string>{"--port", "2", "--device", link_, "relay-server", "--listen",
                                                      "127.0.0.1:0", "--allow", allow});
    };
    {
        const auto other = serve("10.0.0.0/8");
        ASSERT_GT(other->port("listen"), 0) << other->ready_line();
        kv9tm_test::Client c(other->port("listen"));
        c.send_text(request_text(kSerialRequest));
        EXPECT_TRUE(c.receive(1, 5.0).empty());
        // Closed (the request may have come first: then reset).
        char byte = 0;
        // A non-blocking read tells apart a close, which reads 0, from a reset that comes because
        // the request arrived first.
        const ssize_t r = ::recv(c.fd(), &byte, 1, MSG_DONTWAIT);
        EXPECT_TRUE(c.closed() || r == 0 || (r < 0 && errno == ECONNRESET)) << "a client from outside --allow was kept";
        EXPECT_TRUE(sim_->log().empty());
    }
    const auto loopback = serve("127.0.0.0/8");
    ASSERT_GT(loopback->port("listen"), 0) << loopback->ready_line();
    kv9tm_test::Client c(loopback->port("listen"));
    c.send_text(request_text(kSerialRequest));
    EXPECT_EQ(receive_answer(c), as_text(serial_reply()));
}

TEST_F(RelayLine, BadListenOptionsAreRefused) {
    // The fixture's server already holds this port, so listening there fails with status 1.
    const kv9tm_test::RunResult busy =
        kv9tm_test::run({KV9TM_ZORV_PATH, "relay-server", "--listen", "127.0.0.1:" + std::to_string(port_)}, 20);
    EXPECT_EQ(busy.status, 1) << busy.err;
    EXPECT_NE(busy.err.find("cannot listen on 127.0.0.1:" + std::to_string(port_)), std::string::npos) << busy.err;
    // A host name, an address with no port, and a port above 65535 are refused with status 2.
    for (const char* bad : {"relay.example:7000", "127.0.0.1", "127.0.0.1:70000"}) {
        const kv9tm_test::RunResult r = kv9tm_test::run({KV9TM_ZORV_PATH, "relay-server", "--listen", bad}, 20);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--listen needs ADDR:PORT"), std::string::npos) << r.err;
    }
    // A prefix past 32 bits, a text that is no address, and an empty prefix.
    for (const char* bad : {"10.0.0.0/33", "ten", "10.0.0.0/"}) {
        const kv9tm_test::RunResult r =
            kv9tm_test::run({KV9TM_ZORV_PATH, "relay-server", "--listen", "127.0.0.1:0", "--allow", bad}, 20);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--allow needs"), std::string::npos) << r.err;
    }
    // Without --listen the server has nowhere to listen and exits with status 2.
    const kv9tm_test::RunResult none = kv9tm_test::run({KV9TM_ZORV_PATH, "relay-server"}, 20);
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("needs --listen"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace relay_test
