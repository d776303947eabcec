// modem-sim as a real process: its port opened as a modem link opens it, the
// Hayes commands and dial results byte for byte, and calls carried to a real
// kv9tm-sim over its pty and over RTU over TCP.
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <set>

#include "support/bytes.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/sim_process.h"
#include "support/socket.h"
#include "support/temp_dir.h"

namespace tools_test {

using namespace kv9tm_test;
namespace {

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

class ModemSim : public Child {
  public:
    explicit ModemSim(const std::vector<std::string>& args) : Child(KV9TM_MODEM_SIM_PATH, args) {}
    bool ready() const { return ready_line().starts_with("modem-sim ready pty="); }
};

// The modem's port opened as a master program opens a serial line: raw,
// 9600 8N1, queues flushed.
class Port {
  public:
    explicit Port(const std::string& path) : tty_(path) {
        termios t{};
        if (!tty_.ok() || ::tcgetattr(tty_.fd(), &t) != 0) return;
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(tty_.fd(), TCSANOW, &t);
    }
    bool ok() const { return tty_.ok(); }

    void type(const std::string& text) { tty_.send(Bytes(text.begin(), text.end())); }
    void send(const Bytes& bytes) { tty_.send(bytes); }
    // n bytes, or what came within timeout seconds.
    std::string hear(std::size_t n, double timeout = 3.0) {
        const Bytes b = tty_.receive(n, timeout);
        return std::string(b.begin(), b.end());
    }
    // Whatever comes within seconds; used where nothing should.
    std::string hear_for(double seconds) { return hear(1 << 16, seconds); }
    Bytes receive(std::size_t n, double timeout = 3.0) { return tty_.receive(n, timeout); }

    // Types AT until the modem answers OK: a modem that has just seen the
    // last caller hang up may not hear the first bytes of the next.
    ::testing::AssertionResult wait_ready() {
        const double deadline = now() + 5.0;
        while (now() < deadline) {
            type("AT\r");
            if (hear(kOk.size(), 0.3) == kOk) {
                hear_for(0.3);  // the answers to earlier tries
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the modem does not answer AT";
    }

    // A command line and what answers it: as many bytes as expected, or
    // nothing for 0.3 s when nothing is expected.
    std::string command(const std::string& line, const std::string& expected) {
        type(line + "\r");
        return expected.empty() ? hear_for(0.3) : hear(expected.size());
    }

  private:
    RawTty tty_;
};

// Escapes control bytes so that a failed comparison shows them.
std::string shown(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

struct CommandCase {
    std::string line;  // typed, then a carriage return
    std::string answer;
};

TEST(ModemSim, AnswersHayesCommandsAndLogsThem) {
    TempDir tmp;
    ModemSim modem({"--pty", tmp.file("modem"), "--log", tmp.file("log")});
    ASSERT_TRUE(modem.ready()) << modem.ready_line();
    EXPECT_EQ(modem.ready_line(), "modem-sim ready pty=" + tmp.file("modem"));
    Port port(tmp.file("modem"));
    ASSERT_TRUE(port.ok());
    const std::vector<CommandCase> cases = {
        // What a modem link sends first.
        {"ATZ0", kOk},
        {"ATQ0", kOk},
        {"ATV1", kOk},
        {"ATX4", kOk},
        {"AT", kOk},
        // Several commands on a line, lower case, noise before AT, editing.
        {"at e0 x3 &c1 s0=0 l2", kOk},
        {"\x01noise AT", kOk},
        {"ATX9\b4", kOk},
        // Numeric answers are not simulated; out-of-range values and
        // unknown commands are errors; a line without AT is not answered.
        {"ATV0", kError},
        {"ATX5", kError},
        {"ATK", kError},
        {"AT&", kError},
        {"ATS7", kError},
        {"hello", ""},
        {std::string(300, 'A'), kError},
        // Echo from E1 on; Z restores the echo of the command line (none).
        {"ATE1", kOk},
        {"AT", "AT\r" + kOk},
        {"ATZ", "ATZ\r" + kOk},
        {"AT", kOk},
        // Quiet: no answers, until Q0 (which answers).
        {"ATQ1", ""},
        {"AT", ""},
        {"ATQ0", kOk},
    };
    for (const CommandCase& c : cases)
        EXPECT_EQ(shown(port.command(c.line, c.answer)), shown(c.answer)) << shown(c.line);
    // A line feed after the carriage return is ignored; nothing is left over.
    port.type("AT\r\n");
    EXPECT_EQ(shown(port.hear(kOk.size())), shown(kOk));
    EXPECT_EQ(shown(port.command("AT", kOk)), shown(kOk));
    EXPECT_EQ(port.hear_for(0.2), "");

    const auto log = read_lines(tmp.file("log"));
    ASSERT_EQ(log.size(), cases.size() + 2);
    EXPECT_EQ(log[0], "ATZ0");
    EXPECT_EQ(log[6], "\\x01noise AT");
    EXPECT_EQ(log[7], "ATX4");
    EXPECT_EQ(log[14], std::string(256, 'A'));
    EXPECT_EQ(modem.stop(), 0);
    struct stat st {};
    EXPECT_NE(::lstat(tmp.file("modem").c_str(), &st), 0) << "the link outlives the modem";
}

struct DialCase {
    std::string option;  // --number NUMBER=RESULT
    std::string dial;    // the command line
    std::string answer;
    bool online;  // the call is up after the answer
};

TEST(ModemSim, DialResultsFollowTheNumberDialled) {
    TempDir tmp;
    const std::vector<DialCase> cases = {
        {"5551=BUSY", "ATDT5551", "\r\nBUSY\r\n", false},
        {"5552=NO ANSWER", "ATDT5552", "\r\nNO ANSWER\r\n", false},
        {"5553=NO DIALTONE", "ATDT5553", "\r\nNO DIALTONE\r\n", false},
        {"5554=NO DIAL TONE", "ATDP5554", "\r\nNO DIAL TONE\r\n", false},
        {"6555=NO CARRIER", "ATD6555", "\r\nNO CARRIER\r\n", false},
        {"6556=ERROR", "ATD6556", "\r\nERROR\r\n", false},
        {"6557=CONNECT", "ATD6557", "\r\nCONNECT\r\n", true},
        {"5558=CONNECT 115200/ARQ", "ATDT5558", "\r\nCONNECT 115200/ARQ\r\n", true},
        {"5559=NO CARRIER+CONNECT 9600", "ATDT5559", "\r\nNO CARRIER\r\n\r\nCONNECT 9600\r\n", true},
        // Dial modifiers are not part of the number; others get the default.
        {"T5=BUSY", "ATDTT5", "\r\nBUSY\r\n", false},
        {"5550=BUSY", "ATDT9123", "\r\nCONNECT 9600\r\n", true},
        {"6000=none", "ATD6000", "", false},
    };
    std::vector<std::string> args = {"--pty", tmp.file("modem"), "--log", tmp.file("log"), "--dial-delay", "0.05"};
    for (const DialCase& c : cases) {
        args.push_back("--number");
        args.push_back(c.option);
    }
    ModemSim modem(args);
    ASSERT_TRUE(modem.ready()) << modem.ready_line();
    for (const DialCase& c : cases) {
        Port port(tmp.file("modem"));
        ASSERT_TRUE(port.ok());
        ASSERT_TRUE(port.wait_ready());
        EXPECT_EQ(shown(port.command(c.dial, c.answer)), shown(c.answer)) << c.dial;
        // On line, a command is data (here, with no instrument, dropped);
        // otherwise the modem answers it.
        EXPECT_EQ(shown(port.command("AT", c.online ? "" : kOk)), c.online ? "" : shown(kOk)) << c.dial;
    }
    const auto log = read_lines(tmp.file("log"));
    EXPECT_NE(std::find(log.begin(), log.end(), "ATDT9123"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "ATD6555"), log.end());
}

TEST(ModemSim, SilentModemAnswersNothingButLogs) {
    TempDir tmp;
    ModemSim modem({"--pty", tmp.file("modem"), "--silent", "--echo", "--dial-delay", "0", "--log", tmp.file("log")});
    ASSERT_TRUE(modem.ready()) << modem.ready_line();
    Port port(tmp.file("modem"));
    ASSERT_TRUE(port.ok());
    for (const char* line : {"ATZ0\r", "ATQ0\r", "ATV1\r", "ATX4\r", "AT\r", "ATDT9123\r"})
        port.type(line);
    EXPECT_EQ(shown(port.hear_for(1.0)), "");
    EXPECT_EQ(read_lines(tmp.file("log")),
              (std::vector<std::string>{"ATZ0", "ATQ0", "ATV1", "ATX4", "AT", "ATDT9123"}));
}

TEST(ModemSim, SendsJunkAndGivenBytesBeforeTheResult) {
    TempDir tmp;
    constexpr std::size_t kFlood = 5000;
    ModemSim modem({"--pty", tmp.file("modem"), "--dial-delay", "0", "--before-result", "0D 0A 43 4F",  //
                    "--flood", std::to_string(kFlood), "--default-result", "BUSY"});
    ASSERT_TRUE(modem.ready()) << modem.ready_line();
    Port port(tmp.file("modem"));
    ASSERT_TRUE(port.ok());
    port.type("ATDT123\r");
    const std::string got = port.hear(4 + kFlood + 8, 5.0);
    ASSERT_EQ(got.size(), 4 + kFlood + 8);
    EXPECT_EQ(shown(got.substr(0, 4)), "\\r\\nCO");
    const std::string junk = got.substr(4, kFlood);
    EXPECT_TRUE(
        std::none_of(junk.begin(), junk.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }));
    EXPECT_GT(std::set<char>(junk.begin(), junk.end()).size(), 100u) << "junk, not a pattern";
    EXPECT_EQ(shown(got.substr(4 + kFlood)), "\\r\\nBUSY\\r\\n");
    EXPECT_EQ(port.hear_for(0.2), "");
}

TEST(ModemSim, ClosingThePortDuringADialCancelsIt) {
    TempDir tmp;
    ModemSim modem({"--pty", tmp.file("modem"), "--dial-delay", "0.5", "--log", tmp.file("log")});
    ASSERT_TRUE(modem.ready()) << modem.ready_line();
    auto dialled = [&] {
        const auto log = read_lines(tmp.file("log"));
        return std::find(log.begin(), log.end(), "ATDT9123") != log.end();
    };
    {
        Port port(tmp.file("modem"));
        ASSERT_TRUE(port.ok());
        port.type("ATDT9123\r");
        ASSERT_TRUE(eventually(dialled));
    }
    // In command mode at once: a modem still dialling would drop the ATs.
    Port port(tmp.file("modem"));
    ASSERT_TRUE(port.ok());
    EXPECT_TRUE(port.wait_ready());
    EXPECT_EQ(shown(port.hear_for(1.0)), "") << "the cancelled dial answered";
}

// Two lines of RTU: the request (address + PDU) and its reply.
struct Exchange {
    const char* request;
    const char* reply;
};
constexpr Exchange kReadBase = {"01 04 00 00 00 01", "01 04 02 00 00"};
constexpr Exchange kReadIdentity = {"01 04 00 CD 00 01", "01 04 02 00 01"};

// A modem whose calls reach a real kv9tm-sim, over its pty or over RTU over
// TCP.
class ModemCall : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        sim = std::make_unique<Sim>(std::vector<std::string>{"--pty", tmp.file("instrument"), "--rtu-over-tcp",
                                                             "127.0.0.1:0", "--frozen", "--log", tmp.file("sim.log")});
        ASSERT_TRUE(sim->ready()) << sim->ready_line();
        const bool pty = transport() == "pty";
        modem = std::make_unique<ModemSim>(
            std::vector<std::string>{"--pty", tmp.file("modem"), pty ? "--instrument-pty" : "--instrument-tcp",
                                     pty ? tmp.file("instrument") : "127.0.0.1:" + std::to_string(sim->rtu_port()),
                                     "--dial-delay", "0.05", "--log", tmp.file("modem.log")});
        ASSERT_TRUE(modem->ready()) << modem->ready_line();
    }
    // The name kv9tm-sim logs requests of this transport under.
    std::string transport() const { return GetParam(); }

    // Opens the port, initialises the modem as a modem link does and dials.
    std::unique_ptr<Port> call(const std::string& dial, const std::string& answer = "\r\nCONNECT 9600\r\n") {
        auto port = std::make_unique<Port>(tmp.file("modem"));
        EXPECT_TRUE(port->ok());
        EXPECT_TRUE(port->wait_ready());
        for (const char* init : {"ATZ0", "ATQ0", "ATV1", "ATX4", "AT"})
            EXPECT_EQ(shown(port->command(init, kOk)), shown(kOk)) << init;
        EXPECT_EQ(shown(port->command(dial, answer)), shown(answer)) << dial;
        return port;
    }
    static ::testing::AssertionResult answers(Port& port, const Exchange& e) {
        port.send(with_crc(from_hex(e.request)));
        const Bytes expected = with_crc(from_hex(e.reply));
        const Bytes got = port.receive(expected.size());
        if (got == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << e.request << " got [" << to_hex(got) << "]";
    }

    TempDir tmp;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<ModemSim> modem;
};

TEST_P(ModemCall, CarriesRequestsAndHangsUpWhenThePortCloses) {
    // Two calls in a row: the first port's close drops the call, and the
    // second open finds the modem in command mode.
    for (const std::string dial : {"ATDT9123", "ATD6123"}) {
        auto port = call(dial);
        EXPECT_TRUE(answers(*port, kReadBase)) << dial;
        // A command on line is data: the instrument ignores it as noise and
        // the call goes on.
        EXPECT_EQ(shown(port->command("AT", "")), "") << dial;
        EXPECT_TRUE(answers(*port, kReadIdentity)) << dial;
    }
    // They reached the instrument over the transport asked for.
    const auto sim_log = sim->log();
    for (const Exchange& e : {kReadBase, kReadIdentity})
        EXPECT_EQ(std::count(sim_log.begin(), sim_log.end(), transport() + " " + e.request), 2) << e.request;
    const auto log = read_lines(tmp.file("modem.log"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "ATDT9123"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "ATD6123"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "ATZ0"), 2);
}

TEST_P(ModemCall, InstrumentGoneIsNoCarrier) {
    auto port = call("ATDT9123");
    EXPECT_TRUE(answers(*port, kReadBase));
    EXPECT_EQ(sim->stop(), 0);
    EXPECT_EQ(shown(port->hear(14)), "\\r\\nNO CARRIER\\r\\n");
    EXPECT_EQ(shown(port->command("AT", kOk)), shown(kOk));
    // Out of reach from the start: the CONNECT becomes NO CARRIER.
    EXPECT_EQ(shown(port->command("ATDT9123", "\r\nNO CARRIER\r\n")), "\\r\\nNO CARRIER\\r\\n");
    EXPECT_EQ(shown(port->command("AT", kOk)), shown(kOk));
}

INSTANTIATE_TEST_SUITE_P(Instruments, ModemCall, ::testing::Values("pty", "rtu-over-tcp"), [](const auto& info) {
    std::string name = info.param;
    std::erase(name, '-');
    return name;
});

struct BadUse {
    std::vector<std::string> args;  // after the program
    int status;
    std::string message;  // part of the error on standard error
};

TEST(ModemSim, RejectsBadOptionsAndPorts) {
    TempDir tmp;
    const std::string link = tmp.file("modem");
    { std::ofstream plain(tmp.file("plain")); }
    const std::vector<BadUse> cases = {
        {{}, 2, "no --pty given"},
        {{"--pty"}, 2, "needs a value"},
        {{"--pty", link, "--bogus", "1"}, 2, "unknown option --bogus"},
        {{"--pty", link, "--number", "555"}, 2, "NUMBER=RESULT"},
        {{"--pty", link, "--number", "555=BUSY+"}, 2, "unknown result word ''"},
        {{"--pty", link, "--number", "555=busy"}, 2, "unknown result word 'busy'"},
        {{"--pty", link, "--default-result", "CONNECTED"}, 2, "unknown result word 'CONNECTED'"},
        {{"--pty", link, "--default-result", "CONNECT \x01"}, 2, "unknown result word"},
        {{"--pty", link, "--dial-delay", "-1"}, 2, "--dial-delay"},
        {{"--pty", link, "--dial-delay", "nan"}, 2, "--dial-delay"},
        {{"--pty", link, "--before-result", "0D0"}, 2, "odd number"},
        {{"--pty", link, "--before-result", "0G"}, 2, "not a hex digit"},
        {{"--pty", link, "--before-result", std::string(8194, '0')}, 2, "more than 4096"},
        {{"--pty", link, "--flood", "1000001"}, 2, "--flood"},
        {{"--pty", link, "--instrument-pty", "/x", "--instrument-tcp", ":1"}, 2, "only one"},
        {{"--pty", link, "--instrument-tcp", "nohost:1"}, 2, "bad IPv4"},
        {{"--pty", tmp.file("no/such/dir/modem")}, 1, "cannot create"},
        {{"--pty", tmp.file("plain")}, 1, "not a symlink"},
        {{"--pty", link, "--log", tmp.file("no/such/log")}, 1, "cannot open log"},
    };
    for (const BadUse& c : cases) {
        std::vector<std::string> args = {KV9TM_MODEM_SIM_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args, 10);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
    const RunResult help = run({KV9TM_MODEM_SIM_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--instrument-tcp HOST:PORT"), std::string::npos);
}

}  // namespace
}  // namespace tools_test
