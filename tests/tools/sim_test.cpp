// kv9tm-sim against byte-exact fixtures over its three transports, its fault
// injection, control socket and log, and against mbpoll (libmodbus) as an
// independent master.
#include <fstream>
#include <random>

#include "support/bytes.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/sim_process.h"
#include "support/socket.h"
#include "support/temp_dir.h"

namespace tools_test {

using namespace kv9tm_test;
namespace {

TEST(FrameCrc, MatchesKnownFrames) {
    // The fixtures below rely on this CRC, so check it against published frames.
    EXPECT_EQ(to_hex(with_crc(from_hex("01 04 00 0B 00 06"))), "01 04 00 0B 00 06 01 CA");
    EXPECT_EQ(to_hex(with_crc(from_hex("01 04 00 00 00 01"))), "01 04 00 00 00 01 31 CA");
    EXPECT_EQ(to_hex(with_crc(from_hex("01 10 00 01 00 02 04 00 00 3F 80"))), "01 10 00 01 00 02 04 00 00 3F 80 22 33");
}

// A master on one of the simulator's transports: frames requests (address +
// PDU) as the transport wants them and reads raw bytes back.
class Master {
  public:
    Master(const Sim& sim, const std::string& kind) : kind_(kind) {
        if (kind == "pty") {
            pty_ = std::make_unique<RawTty>(sim.endpoint("pty"));
        } else {
            client_ = std::make_unique<Client>(sim.port(kind));
        }
    }
    bool ok() const { return pty_ ? pty_->ok() : client_->connected(); }
    // The frame that carries `adu` (address + PDU) on this transport.
    Bytes frame(const Bytes& adu, std::uint16_t tid = 0) const {
        if (kind_ != "tcp") return with_crc(adu);
        Bytes out = {static_cast<std::uint8_t>(tid >> 8),        static_cast<std::uint8_t>(tid & 0xFF),       0, 0,
                     static_cast<std::uint8_t>(adu.size() >> 8), static_cast<std::uint8_t>(adu.size() & 0xFF)};
        out.insert(out.end(), adu.begin(), adu.end());
        return out;
    }
    void send_raw(const Bytes& bytes) { pty_ ? pty_->send(bytes) : client_->send(bytes); }
    Bytes receive(std::size_t count, double timeout = 2.0) {
        return pty_ ? pty_->receive(count, timeout) : client_->receive(count, timeout);
    }
    // Sends a request (address + PDU) and checks that exactly the reply
    // (address + PDU, framed for the transport) comes back.
    ::testing::AssertionResult answers(const std::string& request, const std::string& reply) {
        const std::uint16_t tid = ++tid_;
        send_raw(frame(from_hex(request), tid));
        const Bytes expected = frame(from_hex(reply), tid);
        const Bytes got = receive(expected.size());
        if (got == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << request << " got [" << to_hex(got) << "], expected [" << to_hex(expected) << "]";
    }
    // Sends a request that must get no reply.
    ::testing::AssertionResult ignores(const std::string& request) {
        send_raw(frame(from_hex(request), ++tid_));
        const Bytes got = receive(1, 0.3);
        if (got.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << request << " got a reply";
    }
    Client* client() { return client_.get(); }

  private:
    std::string kind_;
    std::unique_ptr<Client> client_;
    std::unique_ptr<RawTty> pty_;
    std::uint16_t tid_ = 0x1233;
};

class SimOnEveryTransport : public ::testing::Test {
  protected:
    std::vector<std::string> sim_args() {
        return {"--tcp", "127.0.0.1:0", "--rtu-over-tcp", ":0", "--pty", tmp.file("pty"), "--control",
                ":0",    "--frozen",    "--seed",         "7",  "--log", tmp.file("log")};
    }
    std::string control(const std::string& line) {
        if (!control_) control_ = std::make_unique<Client>(sim->port("control"));
        control_->send_text(line + "\n");
        return control_->line();
    }
    void SetUp() override {
        sim = std::make_unique<Sim>(sim_args());
        ASSERT_TRUE(sim->ready()) << sim->ready_line();
    }
    TempDir tmp;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<Client> control_;
};

class SimTransport : public SimOnEveryTransport, public ::testing::WithParamInterface<const char*> {};

struct Exchange {
    const char* request;  // address + PDU
    const char* reply;
};

constexpr Exchange kKnownExchanges[] = {
    // Live values (frozen): 230.0, 5.0, 1092.5, low-order register first.
    {"01 04 00 0B 00 06", "01 04 0C 00 00 43 66 00 00 40 A0 90 00 44 88"},
    {"01 04 00 00 00 01", "01 04 02 00 00"},
    {"01 04 00 01 00 06", "01 04 0C 00 00 3F 80 00 00 3F 80 00 00 3F 80"},
    {"01 04 00 09 00 02", "01 04 04 00 00 43 7A"},
    {"01 04 00 18 00 08", "01 04 10 86 A0 00 01 09 C4 00 00 0E 10 00 00 1C 20 00 00"},
    {"01 04 00 20 00 02", "01 04 04 00 00 80 01"},
    {"01 04 00 32 00 01", "01 04 02 00 00"},
    {"01 04 00 C8 00 09", "01 04 12 4B 56 39 54 30 30 30 31 32 33 00 01 31 2E 30 2E 30 30"},
    // Undefined registers, alone or inside a range.
    {"01 04 00 07 00 01", "01 84 02"},
    {"01 04 00 01 00 0A", "01 84 02"},
    {"01 04 00 D1 00 01", "01 84 02"},
    {"01 04 00 0B 00 00", "01 84 03"},
    // Other functions, including one with no fixed RTU length.
    {"01 03 00 0B 00 01", "01 83 01"},
    {"01 2B 0E 01 00", "01 AB 01"},
    // Writes: read-only value, half of the counters, bad output mode.
    {"01 10 00 0B 00 02 04 00 00 43 66", "01 90 02"},
    {"01 10 00 18 00 02 04 00 00 00 00", "01 90 02"},
    {"01 10 00 20 00 01 02 00 03", "01 90 03"},
    {"01 10 00 01 00 02 04 00 00 40 20", "01 10 00 01 00 02"},
    {"01 04 00 01 00 02", "01 04 04 00 00 40 20"},
};

TEST_P(SimTransport, AnswersKnownRequestsByteForByte) {
    Master m(*sim, GetParam());
    ASSERT_TRUE(m.ok());
    for (const Exchange& e : kKnownExchanges)
        EXPECT_TRUE(m.answers(e.request, e.reply));
}

TEST_P(SimTransport, IdentityAndBaseChangeAfterTheirReply) {
    Master m(*sim, GetParam());
    ASSERT_TRUE(m.ok());
    // The reply to the identity write still comes from address 1.
    EXPECT_TRUE(m.answers("01 10 00 CD 00 01 02 00 05", "01 10 00 CD 00 01"));
    EXPECT_TRUE(m.ignores("01 04 00 00 00 01"));
    EXPECT_TRUE(m.answers("05 04 00 CD 00 01", "05 04 02 00 05"));
    // Moving the map: reply first, then B = 100.
    EXPECT_TRUE(m.answers("05 10 00 00 00 01 02 00 64", "05 10 00 00 00 01"));
    EXPECT_TRUE(m.answers("05 04 00 0B 00 02", "05 84 02"));
    EXPECT_TRUE(m.answers("05 04 00 6F 00 02", "05 04 04 00 00 43 66"));
    EXPECT_TRUE(m.answers("05 04 00 00 00 01", "05 04 02 00 64"));
    // Broadcast: applied, never answered.
    EXPECT_TRUE(m.ignores("00 10 00 6D 00 02 04 00 00 40 40"));
    EXPECT_TRUE(m.answers("05 04 00 6D 00 02", "05 04 04 00 00 40 40"));
}

INSTANTIATE_TEST_SUITE_P(Transports, SimTransport, ::testing::Values("tcp", "rtu-over-tcp", "pty"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(SimOnEveryTransport, TcpEchoesTransactionIdsAndServesSeveralClients) {
    Client a(sim->port("tcp")), b(sim->port("tcp"));
    a.send(from_hex("BE EF 00 00 00 06 01 04 00 00 00 01"));
    b.send(from_hex("00 07 00 00 00 06 01 04 00 00 00 01"));
    EXPECT_EQ(to_hex(b.receive(11)), "00 07 00 00 00 05 01 04 02 00 00");
    EXPECT_EQ(to_hex(a.receive(11)), "BE EF 00 00 00 05 01 04 02 00 00");
    // A length that no Modbus TCP frame has: the connection is dropped, others go on.
    a.send(from_hex("00 01 00 00 FF FF 01 04"));
    EXPECT_TRUE(a.receive(1).empty());
    EXPECT_TRUE(a.closed());
    b.send(from_hex("00 08 00 00 00 06 01 04 00 00 00 01"));
    EXPECT_EQ(to_hex(b.receive(11)), "00 08 00 00 00 05 01 04 02 00 00");
}

TEST_F(SimOnEveryTransport, RtuStreamResynchronisesAfterGarbage) {
    RawTty pty(sim->endpoint("pty"));
    ASSERT_TRUE(pty.ok());
    const Bytes reply = with_crc(from_hex("01 04 02 00 00"));
    // Garbage (even a plausible function 16 header), then a good request.
    Bytes garbage = from_hex("FF 01 10 00 00 00 40 FE 33");
    Bytes request = with_crc(from_hex("01 04 00 00 00 01"));
    garbage.insert(garbage.end(), request.begin(), request.end());
    pty.send(garbage);
    EXPECT_EQ(to_hex(pty.receive(reply.size(), 3)), to_hex(reply));
    // A request with a bad CRC gets nothing; the next one is served.
    Bytes bad = request;
    bad.back() ^= 0x55;
    pty.send(bad);
    EXPECT_TRUE(pty.receive(1, 0.3).empty());
    // Two requests in one write: both answered, in order.
    Bytes two = request;
    const Bytes second = with_crc(from_hex("01 04 00 CD 00 01"));
    two.insert(two.end(), second.begin(), second.end());
    pty.send(two);
    Bytes expected = reply;
    const Bytes reply2 = with_crc(from_hex("01 04 02 00 01"));
    expected.insert(expected.end(), reply2.begin(), reply2.end());
    EXPECT_EQ(to_hex(pty.receive(expected.size())), to_hex(expected));

    // Random noise over RTU over TCP never stops the server.
    Client c(sim->port("rtu-over-tcp"));
    std::mt19937 rng(42);
    Bytes noise(3000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());
    c.send(noise);
    usleep(200000);
    c.receive(4096, 0.2);  // whatever the noise happened to ask for
    c.send(request);
    EXPECT_EQ(to_hex(c.receive(reply.size(), 3)), to_hex(reply));
}

TEST_F(SimOnEveryTransport, EachFaultKindChangesTheNextReply) {
    const std::string normal = to_hex(with_crc(from_hex("01 04 02 00 00")));
    Bytes corrupted = with_crc(from_hex("01 04 02 00 00"));
    corrupted.back() ^= 0xFF;
    // Fault, and what comes back for "01 04 00 00 00 01" ("" nothing).
    const std::string cases[][2] = {
        {"exception", to_hex(with_crc(from_hex("01 84 04")))},
        {"exception:6", to_hex(with_crc(from_hex("01 84 06")))},
        {"bad-crc", to_hex(corrupted)},
        {"short:4", normal.substr(0, 11)},
        {"silence", ""},
        {"exception,fc=16", normal},  // does not match a read
        {"exception,reg=11", normal},
    };
    Client c(sim->port("rtu-over-tcp"));
    const Bytes request = with_crc(from_hex("01 04 00 00 00 01"));
    for (const auto& [spec, expected] : cases) {
        ASSERT_EQ(control("fault " + spec), "ok") << spec;
        c.send(request);
        EXPECT_EQ(to_hex(c.receive(7, expected.empty() ? 0.3 : 1.0)), expected) << spec;
        control("clear");
        c.send(request);  // once: the fault is gone
        EXPECT_EQ(to_hex(c.receive(7)), normal) << spec;
    }

    // every:2 hits the second and fourth matching request.
    ASSERT_EQ(control("fault exception:3,when=every:2,fc=4"), "ok");
    for (int i = 1; i <= 4; ++i) {
        c.send(request);
        EXPECT_EQ(to_hex(c.receive(i % 2 ? 7 : 5)), i % 2 ? normal : to_hex(with_crc(from_hex("01 84 03")))) << i;
    }
    control("clear");

    // nth=3 hits the third matching request alone, then is gone.
    ASSERT_EQ(control("fault exception:3,fc=4,nth=3"), "ok");
    for (int i = 1; i <= 4; ++i) {
        c.send(request);
        EXPECT_EQ(to_hex(c.receive(i == 3 ? 5 : 7)), i == 3 ? to_hex(with_crc(from_hex("01 84 03"))) : normal) << i;
    }
    EXPECT_EQ(control("fault exception,nth=0"), "error nth must be 1 to 1000000");
    control("clear");

    // delay: nothing at first, then the reply.
    ASSERT_EQ(control("fault delay:0.5"), "ok");
    c.send(request);
    EXPECT_TRUE(c.receive(1, 0.25).empty());
    EXPECT_EQ(to_hex(c.receive(7, 2)), normal);

    // late: the first reply arrives after the second request went out, and
    // replies keep their order.
    ASSERT_EQ(control("fault late:0.5"), "ok");
    c.send(request);
    EXPECT_TRUE(c.receive(1, 0.25).empty());
    c.send(with_crc(from_hex("01 04 00 CD 00 01")));
    EXPECT_EQ(to_hex(c.receive(7, 2)), normal);
    EXPECT_EQ(to_hex(c.receive(7, 2)), to_hex(with_crc(from_hex("01 04 02 00 01"))));

    // close: the connection goes instead of the reply.
    ASSERT_EQ(control("fault close"), "ok");
    c.send(request);
    EXPECT_TRUE(c.receive(1, 2).empty());
    EXPECT_TRUE(c.closed());
}

TEST_F(SimOnEveryTransport, ShortAndCloseFaultsOnModbusTcp) {
    Client c(sim->port("tcp"));
    const Bytes request = from_hex("00 01 00 00 00 06 01 04 00 00 00 01");
    ASSERT_EQ(control("fault bad-crc"), "ok");  // RTU only: Modbus TCP replies stay whole
    ASSERT_EQ(control("fault short:3"), "ok");
    c.send(request);
    EXPECT_EQ(to_hex(c.receive(11, 0.5)), "00 01 00");
    ASSERT_EQ(control("fault close"), "ok");
    c.send(request);
    EXPECT_TRUE(c.receive(1, 2).empty());
    EXPECT_TRUE(c.closed());
}

TEST_F(SimOnEveryTransport, ControlSocketAndLog) {
    EXPECT_EQ(control("get 205"), "ok 1");
    EXPECT_EQ(control("setf 11 231.5"), "ok");
    EXPECT_EQ(control("seti32 24 -1"), "ok");
    EXPECT_EQ(control("set 50 1"), "ok");
    EXPECT_EQ(control("get 12"), "ok 17255");  // 231.5 = 43678000h, high word second
    EXPECT_EQ(control("get 11"), "ok 32768");
    EXPECT_EQ(control("get 7"), "error no such register");
    EXPECT_EQ(control("setf 8 1"), "error no such register pair");
    EXPECT_EQ(control("set 50 70000"), "error bad value");
    EXPECT_EQ(control("fault nonsense"), "error unknown fault kind 'nonsense'");
    EXPECT_EQ(control("fault delay"), "error needs SECONDS (0 to 3600)");
    EXPECT_EQ(control("frobnicate"), "error unknown command");

    Client c(sim->port("rtu-over-tcp"));
    c.send(with_crc(from_hex("01 04 00 0B 00 02")));
    EXPECT_EQ(to_hex(c.receive(9)), to_hex(with_crc(from_hex("01 04 04 80 00 43 67"))));
    c.send(with_crc(from_hex("01 04 00 18 00 02")));
    EXPECT_EQ(to_hex(c.receive(9)), to_hex(with_crc(from_hex("01 04 04 FF FF FF FF"))));
    Client t(sim->port("tcp"));
    t.send(from_hex("00 01 00 00 00 06 02 04 00 00 00 01"));  // another address: logged, not answered
    EXPECT_TRUE(t.receive(1, 0.3).empty());

    std::ifstream log(tmp.file("log"));
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all,
              "rtu-over-tcp 01 04 00 0B 00 02\n"
              "rtu-over-tcp 01 04 00 18 00 02\n"
              "tcp 02 04 00 00 00 01\n");
}

TEST(Sim, LiveValuesMoveConsistentlyAndCountersAdvance) {
    TempDir tmp;
    Sim sim({"--rtu-over-tcp", ":0", "--seed", "3", "--control", ":0"});
    ASSERT_TRUE(sim.ready());
    Client control(sim.port("control"));
    control.send_text("setf 5 0.001\n");  // count mWh, so that a second shows
    ASSERT_EQ(control.line(), "ok");
    Client c(sim.port("rtu-over-tcp"));
    auto read_regs = [&](int reg, int count) {
        c.send(with_crc({1, 4, 0, static_cast<std::uint8_t>(reg), 0, static_cast<std::uint8_t>(count)}));
        const Bytes r = c.receive(5 + 2 * count);
        std::vector<std::uint32_t> v;
        for (int i = 0; i + 3 < 2 * count && r.size() >= static_cast<std::size_t>(5 + 2 * count); i += 4)
            v.push_back((r[3 + i + 2] << 24) | (r[3 + i + 3] << 16) | (r[3 + i] << 8) | r[3 + i + 1]);
        return v;
    };
    auto as_float = [](std::uint32_t bits) { return std::bit_cast<float>(bits); };
    const auto before = read_regs(24, 8);
    ASSERT_EQ(before.size(), 4u);
    usleep(1300000);
    const auto values = read_regs(11, 6);
    const auto after = read_regs(24, 8);
    ASSERT_EQ(values.size(), 3u);
    ASSERT_EQ(after.size(), 4u);
    const float v = as_float(values[0]), i = as_float(values[1]), p = as_float(values[2]);
    EXPECT_NEAR(v, 230, 1);
    EXPECT_NEAR(i, 5, 0.5);
    EXPECT_NEAR(p, v * i * 0.95, 0.01);
    EXPECT_NEAR(after[0] - before[0], p * 1.3 / 3.6, 150);  // mWh: ~1100 W for ~1.3 s
    EXPECT_GE(after[2], before[2] + 1);                     // seconds of running
    EXPECT_EQ(after[3], before[3]);                         // output off: time 2 stands
}

TEST(Sim, ExitsCleanlyAndRemovesItsPtyLink) {
    TempDir tmp;
    Sim sim({"--pty", tmp.file("link"), "--rtu-over-tcp", ":0"});
    ASSERT_TRUE(sim.ready());
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.file("link")));
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp.file("link"))));
}

// --baud and --mode reach the line: on an existing serial device (a pty pair
// made here) and on the simulator's own pty.
TEST(Sim, SetsLineSettingsAndServesASerialDevice) {
    TempDir tmp;
    Pty pair(PtyMode::AsOpened);  // the settings are the simulator's to make
    ASSERT_FALSE(pair.path.empty());
    const std::string device = pair.path;
    pair.close_slave();
    Sim sim({"--serial", device, "--pty", tmp.file("pty"), "--baud", "19200", "--mode", "1", "--frozen"});
    ASSERT_TRUE(sim.ready()) << sim.ready_line();
    EXPECT_EQ(sim.ready_line(), "kv9tm-sim ready serial=" + device + " pty=" + tmp.file("pty"));
    for (const std::string& path : {device, tmp.file("pty")}) {
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        ASSERT_EQ(tcgetattr(fd, &tio), 0) << path;
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200)) << path;
        // (Linux ptys keep PARODD but drop PARENB, so the odd parity shows as PARODD.)
        EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB | CSIZE), static_cast<tcflag_t>(PARODD | CS8)) << path;
        EXPECT_EQ(tio.c_lflag & ECHO, 0u) << path;
        close(fd);
    }
    const Bytes request = with_crc(from_hex("01 04 00 CD 00 01"));
    ASSERT_EQ(write(pair.master, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(to_hex(read_bytes(pair.master, 7, 2.0, nullptr)), to_hex(with_crc(from_hex("01 04 02 00 01"))));
    EXPECT_EQ(sim.stop(), 0);
    pair.close_master();
}

TEST(Sim, RejectsBadOptions) {
    EXPECT_EQ(run({KV9TM_SIM_PATH, "--fault", "bogus", "--tcp", ":0"}).status, 2);
    EXPECT_EQ(run({KV9TM_SIM_PATH, "--mode", "4", "--tcp", ":0"}).status, 2);
    EXPECT_EQ(run({KV9TM_SIM_PATH}).status, 2);
    EXPECT_EQ(run({KV9TM_SIM_PATH, "--serial", "/nonexistent/tty"}).status, 1);
    for (const char* bad : {"0", "100001", "x"})
        EXPECT_EQ(run({KV9TM_SIM_PATH, "--max-connections", bad, "--tcp", ":0"}).status, 2) << bad;
    for (const char* bad : {"-1", "nan", "1e7"})
        EXPECT_EQ(run({KV9TM_SIM_PATH, "--idle-timeout", bad, "--tcp", ":0"}).status, 2) << bad;
    const RunResult help = run({KV9TM_SIM_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("after its reply"), std::string::npos);
}

// Whether the peer closed the connection (an end of file, or a reset when
// bytes were sent after it closed), waiting at most timeout seconds.
bool closed_by_peer(int fd, double timeout = 1.0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout * 1000)) <= 0) return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Many connections at once: open, silent, or sending a byte now and then,
// on every port (the control socket too); none of them locks a working
// master out.
class SimConnections : public ::testing::Test {
  protected:
    void start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--tcp", ":0", "--rtu-over-tcp", ":0", "--control", ":0", "--frozen"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<Sim>(args);
        ASSERT_TRUE(sim->ready()) << sim->ready_line();
    }
    // The ports in turn: Modbus TCP, RTU over TCP, control.
    int port(std::size_t i) const {
        static const char* const kKinds[] = {"tcp", "rtu-over-tcp", "control"};
        return sim->port(kKinds[i % 3]);
    }
    // A fresh client on each port gets its answer.
    ::testing::AssertionResult serves_newcomers() {
        Client tcp(sim->port("tcp")), rtu(sim->port("rtu-over-tcp")), control(sim->port("control"));
        tcp.send(from_hex("00 09 00 00 00 06 01 04 00 CD 00 01"));
        rtu.send(with_crc(from_hex("01 04 00 CD 00 01")));
        control.send_text("get 205\n");
        const std::string got_tcp = to_hex(tcp.receive(11)), got_rtu = to_hex(rtu.receive(7)),
                          got_control = control.line();
        if (got_tcp == "00 09 00 00 00 05 01 04 02 00 01" && got_rtu == to_hex(with_crc(from_hex("01 04 02 00 01"))) &&
            got_control == "ok 1")
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "tcp [" << got_tcp << "] rtu [" << got_rtu << "] control [" << got_control << "]";
    }
    std::unique_ptr<Sim> sim;
};

TEST_F(SimConnections, ServesNewcomersWhile200ConnectionsAreOpen) {
    start();
    std::vector<std::unique_ptr<Client>> open;
    for (std::size_t i = 0; i < 200; ++i) {
        open.push_back(std::make_unique<Client>(port(i)));
        ASSERT_TRUE(open.back()->connected()) << i;
    }
    EXPECT_TRUE(serves_newcomers());
    // The first ones were not pushed out to make room.
    open[0]->send(from_hex("00 01 00 00 00 06 01 04 00 CD 00 01"));
    EXPECT_EQ(to_hex(open[0]->receive(11)), "00 01 00 00 00 05 01 04 02 00 01");
    open[2]->send_text("get 0\n");
    EXPECT_EQ(open[2]->line(), "ok 0");
}

TEST_F(SimConnections, ServesNewcomersWhile64ConnectionsDribble) {
    start();
    std::vector<std::unique_ptr<Client>> dribblers;
    for (std::size_t i = 0; i < 64; ++i) {
        dribblers.push_back(std::make_unique<Client>(port(i)));
        ASSERT_TRUE(dribblers.back()->connected()) << i;
    }
    // One byte each every 2 s: the start of a Modbus TCP header, a lone RTU
    // address byte, the first letters of a control line.
    const Bytes mbap = from_hex("00 01 00 00 00 06 01 04 00 CD 00 01");
    const std::string line = "get 205\n";
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < dribblers.size(); ++i) {
            const std::uint8_t byte = i % 3 == 0   ? mbap[round]
                                      : i % 3 == 1 ? std::uint8_t{1}
                                                   : static_cast<std::uint8_t>(line[round]);
            dribblers[i]->send({byte});
        }
        const double next = now() + 2.0;
        EXPECT_TRUE(serves_newcomers()) << "round " << round;
        while (now() < next)
            usleep(20000);
    }
}

TEST_F(SimConnections, IdleConnectionsAreClosedWorkingOnesKept) {
    start({"--idle-timeout", "1", "--fault", "delay:2.5,reg=205"});
    Client silent(sim->port("tcp")), dribbler(sim->port("rtu-over-tcp")), quiet_control(sim->port("control"));
    Client polling(sim->port("rtu-over-tcp")), waiting(sim->port("rtu-over-tcp"));
    // The reply held back 2.5 s keeps its connection open past the time-out.
    waiting.send(with_crc(from_hex("01 04 00 CD 00 01")));
    const Bytes request = with_crc(from_hex("01 04 00 00 00 01"));
    const std::string reply = to_hex(with_crc(from_hex("01 04 02 00 00")));
    const double end = now() + 3.0;
    int answered = 0, polls = 0;
    while (now() < end) {
        ::send(dribbler.fd(), "\x01", 1, MSG_NOSIGNAL);  // never a request (and refused once closed)
        polling.send(request);
        ++polls;
        if (to_hex(polling.receive(7)) == reply) ++answered;
        usleep(300000);
    }
    EXPECT_EQ(answered, polls);
    EXPECT_FALSE(polling.closed());
    EXPECT_EQ(to_hex(waiting.receive(7, 0.1)), to_hex(with_crc(from_hex("01 04 02 00 01"))));
    for (Client* c : {&silent, &dribbler, &quiet_control})
        EXPECT_TRUE(closed_by_peer(c->fd())) << c->fd();
}

TEST_F(SimConnections, AFullHouseMakesRoomByClosingTheQuietest) {
    start({"--max-connections", "3"});
    Client quiet(sim->port("tcp"));
    usleep(50000);
    Client a(sim->port("rtu-over-tcp")), b(sim->port("control"));
    const Bytes request = with_crc(from_hex("01 04 00 00 00 01"));
    a.send(request);
    EXPECT_EQ(a.receive(7).size(), 7u);
    b.send_text("get 0\n");
    EXPECT_EQ(b.line(), "ok 0");
    Client newcomer(sim->port("rtu-over-tcp"));
    newcomer.send(request);
    EXPECT_EQ(newcomer.receive(7).size(), 7u);
    EXPECT_TRUE(closed_by_peer(quiet.fd()));
    a.send(request);
    EXPECT_EQ(a.receive(7).size(), 7u);
    EXPECT_FALSE(a.closed());
}

// An energy reference so small that a second of energy is more counts than
// any integer holds (1e-38), or infinitely many (the smallest float, 1e-45):
// the counters still move, by the most a signed 32-bit counter can move
// forward at a time, and the simulator lives on.
TEST(Sim, TinyEnergyReferenceKeepsTheCountersMoving) {
    Sim sim({"--rtu-over-tcp", ":0", "--seed", "5"});
    ASSERT_TRUE(sim.ready());
    Client c(sim.port("rtu-over-tcp"));
    auto counters = [&] {
        c.send(with_crc(from_hex("01 04 00 18 00 08")));
        const Bytes r = c.receive(21);
        std::vector<std::uint32_t> v;
        for (std::size_t i = 3; r.size() == 21 && i + 3 < 19; i += 4)
            v.push_back((r[i + 2] << 24) | (r[i + 3] << 16) | (r[i] << 8) | r[i + 1]);
        return v;
    };
    const char* const references[] = {"E3 EE 00 6C" /* 1e-38 */, "00 01 00 00" /* 1.4e-45 */};
    for (const char* reference : references) {
        c.send(with_crc(from_hex(std::string("01 10 00 05 00 02 04 ") + reference)));
        ASSERT_EQ(to_hex(c.receive(8)), to_hex(with_crc(from_hex("01 10 00 05 00 02")))) << reference;
        const auto before = counters();
        usleep(1100000);
        const auto after = counters();
        ASSERT_EQ(before.size(), 4u) << reference;
        ASSERT_EQ(after.size(), 4u) << reference;
        EXPECT_EQ(after[0] - before[0], 2147483647u) << reference;
        EXPECT_EQ(after[1] - before[1], 2147483647u) << reference;
        EXPECT_GE(after[2] - before[2], 1u) << reference;
    }
}

// mbpoll (libmodbus) reads the same values over Modbus TCP and over RTU on
// the pty, with its default low-word-first float order; and what it writes
// reads back.
TEST_F(SimOnEveryTransport, MbpollReadsAndWritesTheSimulator) {
    const std::string floats = "[12]: \t230\n[14]: \t5\n[16]: \t1092.5\n";
    const RunResult tcp = run({"/usr/bin/mbpoll", "-m", "tcp", "-p", std::to_string(sim->port("tcp")), "-a", "1", "-t",
                               "3:float", "-r", "12", "-c", "3", "-1", "127.0.0.1"});
    EXPECT_EQ(tcp.status, 0) << tcp.err;
    EXPECT_NE(tcp.out.find(floats), std::string::npos) << tcp.out;
    const RunResult rtu = run({"/usr/bin/mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-t", "3:float",
                               "-r", "12", "-c", "3", "-1", sim->endpoint("pty")});
    EXPECT_EQ(rtu.status, 0) << rtu.err;
    EXPECT_NE(rtu.out.find(floats), std::string::npos) << rtu.out;

    const RunResult write = run({"/usr/bin/mbpoll", "-m", "tcp", "-p", std::to_string(sim->port("tcp")), "-t",
                                 "4:float", "-r", "2", "-1", "127.0.0.1", "1.5"});
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(control("get 2"), "ok 16320");  // 1.5 = 3FC00000h
    const RunResult counters = run({"/usr/bin/mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-t", "3:int", "-r",
                                    "25", "-c", "4", "-1", sim->endpoint("pty")});
    EXPECT_NE(counters.out.find("[25]: \t100000\n[27]: \t2500\n[29]: \t3600\n[31]: \t7200"), std::string::npos)
        << counters.out;
}

}  // namespace
}  // namespace tools_test
