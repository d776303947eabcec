// kv9tm-cli against the simulator: every command over the three links, its
// JSON, the settings it writes (read back through the simulator's control
// socket, not through the tool), its refusals, and its failure messages and
// exit codes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/bytes.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/socket.h"
#include "support/temp_dir.h"

namespace tools_test {

using namespace kv9tm_test;
namespace {

// One simulator per test serves Modbus TCP, RTU over TCP, a pty and a control socket, all logged
// to one file. Settings written by the tool are checked through the control socket, so a check
// never depends on the tool reading back its own writes.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before any child is started, so every kv9tm-cli run inherits it and writes its
        // settings into this test's scratch directory.
        setenv("KV9TM_SETTINGS", tmp.file("settings.reg").c_str(), 1);
        sim = std::make_unique<Sim>(std::vector<std::string>{"--tcp", ":0", "--rtu-over-tcp", ":0", "--pty",
                                                             tmp.file("pty"), "--control", ":0", "--frozen", "--log",
                                                             tmp.file("log")});
        ASSERT_TRUE(sim->ready()) << sim->ready_line();
        // control() writes one line and reads one reply line, so each command sent must be matched
        // by a read of its reply.
        control_ = std::make_unique<Client>(sim->port("control"));
    }
    std::vector<std::string> link(const std::string& kind) const {
        // The tcp and rtu kinds differ in the tool's arguments only by --port 100 and the
        // simulator port they point at.
        if (kind == "tcp")
            return {"--port", "100", "--ip", "127.0.0.1", "--tcp-port", std::to_string(sim->port("tcp"))};
        if (kind == "rtu") return {"--ip", "127.0.0.1", "--tcp-port", std::to_string(sim->port("rtu-over-tcp"))};
        // Any other kind uses the simulator's pty path as the serial device.
        return {"--device", sim->endpoint("pty")};
    }
    RunResult cli(const std::vector<std::string>& link_args, const std::vector<std::string>& args) {
        std::vector<std::string> all = {KV9TM_CLI_PATH};
        all.insert(all.end(), link_args.begin(), link_args.end());
        all.insert(all.end(), args.begin(), args.end());
        return run(all);
    }
    // Without explicit link arguments, commands go over RTU over TCP.
    RunResult cli(const std::vector<std::string>& args) { return cli(link("rtu"), args); }
    std::string control(const std::string& line) {
        control_->send_text(line + "\n");
        return control_->line();
    }
    // The whole simulator log, read fresh on every call. Tests search it for request lines, and an
    // empty log means nothing reached the simulator.
    std::string log() const {
        std::ifstream in(tmp.file("log"));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The JSON object parsed by Python's json module, as sorted "key=value" words.
    static std::string parsed(const std::string& json) {
        // Each output line is parsed as one JSON object and printed as sorted key=value words,
        // leaving out timestamp. Multi-line output such as watch gives one line per object.
        // Invalid JSON returns "unparsable: " plus Python's error, so the comparison fails with
        // the reason.
        const RunResult r = run({KV9TM_PYTHON, "-c",
                                 "import json,sys\n"
                                 "for line in sys.argv[1].splitlines():\n"
                                 "    d = json.loads(line)\n"
                                 "    print(' '.join(f'{k}={d[k]}' for k in sorted(d) if k != 'timestamp'))",
                                 json});
        return r.status == 0 ? r.out : "unparsable: " + r.err;
    }

    TempDir tmp;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<Client> control_;
};

TEST_F(Cli, ReadsOverEveryLink) {
    for (const char* kind : {"tcp", "rtu", "pty"}) {
        const RunResult r = cli(link(kind), {"--json", "values"});
        EXPECT_EQ(r.status, 0) << kind << ": " << r.err;
        // The same numbers come over all three links, compared as parsed JSON so that key order
        // and formatting do not matter.
        EXPECT_EQ(parsed(r.out), "active_power=1092.5 current=5 voltage=230\n") << kind << ": " << r.out;
    }
    // auto base: register 0 first, then the values.
    EXPECT_NE(log().find("tcp 01 04 00 00 00 01\ntcp 01 04 00 0B 00 06\n"), std::string::npos) << log();
    const RunResult text = cli({"values"});
    // Plain output is one "name: value" line per field, in the order voltage, current,
    // active_power.
    EXPECT_EQ(text.out, "voltage: 230\ncurrent: 5\nactive_power: 1092.5\n");
}

TEST_F(Cli, ReadCommandsGiveEveryField) {
    const RunResult counters = cli({"--json", "counters"});
    EXPECT_EQ(counters.status, 0) << counters.err;
    EXPECT_EQ(parsed(counters.out),
              "energy1=100 energy1_count=100000 energy2=2.5 energy2_count=2500 energy_reference=1 time1=3600 "
              "time2=7200\n");
    const RunResult config = cli({"--json", "config"});
    EXPECT_EQ(parsed(config.out),
              "base_address=0 current_scale=1 energy_reference=1 identity=1 serial_number=KV9T000123 "
              "software_version=1.0.00 voltage_scale=1\n");
    const RunResult output = cli({"--json", "output"});
    EXPECT_EQ(parsed(output.out),
              "alarm_activation=1 alarm_activation_name=max alarm_config=32769 alarm_reference=250 alarm_variable=1 "
              "alarm_variable_name=voltage output_mode=0 output_mode_name=kWh+ output_state=0\n");
    // Strings are escaped: a serial number with a quote, a backslash and control bytes.
    control("set 200 8796");  // '"' '\'
    control("set 201 7937");  // 1Fh 01h
    const RunResult escaped = cli({"--json", "config"});
    EXPECT_NE(escaped.out.find(R"("serial_number": "\"\\\u001f\u0001000123")"), std::string::npos) << escaped.out;
    // Python's json module accepts that escaping as well.
    EXPECT_EQ(parsed(escaped.out).find("unparsable"), std::string::npos);
}

TEST_F(Cli, SetWritesEverySetting) {
    struct Case {
        const char* name;
        const char* value;
        const char* reg;
        const char* raw;  // register contents afterwards, via the control socket
    };
    // Each case pairs a setting with the register number and raw 16-bit value read back through
    // the control socket. The float settings are checked only on the register named.
    const Case cases[] = {
        {"voltage-scale", "2.5", "2", "16416"},        // 40200000h, high word
        {"current-scale", "0.5", "4", "16128"},        // 3F000000h
        {"energy-reference", "2", "6", "16384"},       // 40000000h
        {"alarm-reference", "240", "10", "17264"},     // 43700000h
        {"alarm-variable", "current", "33", "32770"},  // 8002h: current, by maximum (kept)
        {"alarm-activation", "min", "33", "2"},
        {"alarm-variable", "3", "33", "3"},
        {"alarm-config", "0x8001", "33", "32769"},
        {"output-mode", "digital", "32", "1"},
        {"output-state", "on", "50", "1"},
        {"output-mode", "2", "32", "2"},
    };
    for (const Case& c : cases) {
        const RunResult r = cli({"set", c.name, c.value});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        // Checked immediately after each write, so a later case that rewrites register 33 or 32
        // does not hide an earlier write.
        EXPECT_EQ(control(std::string("get ") + c.reg), std::string("ok ") + c.raw) << c.name << " " << c.value;
    }
    // The map moves, and auto finds it; the identity then changes.
    EXPECT_EQ(cli({"set", "base-address", "100"}).status, 0);
    EXPECT_EQ(control("get 0"), "ok 100");
    const RunResult id = cli({"set", "identity", "7"});
    EXPECT_EQ(id.status, 0) << id.err;
    // The new identity is read back at 305, inside the map that now starts at 100.
    EXPECT_EQ(control("get 305"), "ok 7");
    // Once the identity is 7, the instrument is reached only with --id 7, and the live values
    // still read back unchanged.
    EXPECT_EQ(parsed(cli({"--id", "7", "--json", "values"}).out), "active_power=1092.5 current=5 voltage=230\n");
}

TEST_F(Cli, PresetCountersConvertsAndRefusesWhatWouldWrap) {
    // Registers 24 to 31 are read as four counters, low word first, joined into a signed 32-bit
    // value. For example, low FFFF with high FFFF prints -1.
    auto counts = [&] {
        std::string out;
        for (int reg = 24; reg < 32; reg += 2) {
            const unsigned low = std::stoul(control("get " + std::to_string(reg)).substr(3));
            const unsigned high = std::stoul(control("get " + std::to_string(reg + 1)).substr(3));
            out += std::to_string(static_cast<std::int32_t>((high << 16) | low)) + " ";
        }
        return out;
    };
    control("setf 5 2.5");
    // With energy reference 2.5, 10 becomes 10 × 1000 / 2.5 = 4000 counts and 1 becomes 400. The
    // last two are stored as given, with the fraction dropped toward zero, so -1.9 becomes -1.
    RunResult r = cli({"preset-counters", "10", "1", "-1.9", "7"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(counts(), "4000 400 -1 7 ");
    control("setf 5 3");
    EXPECT_EQ(cli({"preset-counters", "1", "0", "0", "0"}).status, 0);
    // With reference 3, 1 becomes 1000 / 3 = 333.33, stored as 333.
    EXPECT_EQ(counts(), "333 0 0 0 ");
    EXPECT_EQ(parsed(cli({"--json", "counters"}).out),
              "energy1=0.999 energy1_count=333 energy2=0 energy2_count=0 energy_reference=3 time1=0 time2=0\n");

    // Refused: nothing written, exit 4, the reason on stderr.
    const std::vector<std::vector<std::string>> refused = {
        {"preset-counters", "1e7", "0", "0", "0"},  // 3.3e9 counts at R = 3
        {"preset-counters", "0", "-1e7", "0", "0"},
        {"preset-counters", "0", "0", "3e9", "0"},
    };
    // Each refusal exits 4 with the reason on stderr. The counts check after the zero-reference
    // case shows that no refused preset wrote anything.
    for (const auto& args : refused) {
        r = cli(args);
        EXPECT_EQ(r.status, 4) << args[1] << args[2] << args[3];
        EXPECT_NE(r.err.find("does not fit a signed 32-bit counter"), std::string::npos) << r.err;
    }
    control("setf 5 0");
    r = cli({"preset-counters", "1", "1", "1", "1"});
    EXPECT_EQ(r.status, 4);
    // A reference of 0 is refused by name rather than divided by.
    EXPECT_NE(r.err.find("energy reference is 0"), std::string::npos) << r.err;
    // Still the counts from the last accepted preset.
    EXPECT_EQ(counts(), "333 0 0 0 ");
}

TEST_F(Cli, WatchPrintsCsvAndJsonLines) {
    // A header row, then one CSV row per reading; --count 2 gives exactly two rows.
    RunResult r = cli({"watch", "--interval", "0.1", "--count", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "timestamp,voltage,current,active_power,energy1,energy2,time1,time2");
    int rows = 0;
    while (std::getline(lines, line)) {
        ++rows;
        EXPECT_NE(line.find(",230,5,1092.5,100,2.5,3600,7200"), std::string::npos) << line;
    }
    EXPECT_EQ(rows, 2);
    r = cli({"--json", "watch", "--interval", "0.1", "--count", "2"});
    const std::string row = "active_power=1092.5 current=5 energy1=100 energy2=2.5 time1=3600 time2=7200 voltage=230\n";
    // In JSON mode each reading is one object per line, so the parsed output is two identical
    // rows.
    EXPECT_EQ(parsed(r.out), row + row);
}

TEST_F(Cli, UsageErrorsSendNothing) {
    // Missing or unknown commands, unknown settings, out-of-range or unparsable values, wrong
    // argument counts, and options that do not apply. All must exit 2 with the tool's prefix.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"set", "bogus", "1"},
        {"set", "output-mode", "5"},
        {"set", "identity", "0"},
        {"set", "voltage-scale", "abc"},
        {"set", "voltage-scale", "1e39"},
        {"values", "extra"},
        {"preset-counters", "1", "2", "3"},
        {"--mode", "4", "values"},
        {"--count", "3", "values"},
    };
    for (const auto& args : cases) {
        const RunResult r = cli(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]) << " " << r.err;
        EXPECT_NE(r.err.find("kv9tm-cli: "), std::string::npos);
    }
    EXPECT_EQ(run({KV9TM_CLI_PATH, "values"}).status, 2);  // no link given
    // --ip and --device together are refused as a usage error.
    EXPECT_EQ(run({KV9TM_CLI_PATH, "--ip", "127.0.0.1", "--device", "/dev/null", "values"}).status, 2);
    const RunResult help = run({KV9TM_CLI_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("preset-counters"), std::string::npos);
    // An empty simulator log shows that no usage error sent a request.
    EXPECT_EQ(log(), "");
}

TEST_F(Cli, FailuresNameWhatFailedWhereAndTheEngineCode) {
    const std::string rtu = "127.0.0.1:" + std::to_string(sim->port("rtu-over-tcp"));
    // The simulator answers exception 02 to function 4 at register 11. --base 0 skips the base
    // read, so the live-values read is the one that fails.
    ASSERT_EQ(control("fault exception:2,fc=4,reg=11"), "ok");
    RunResult r = cli({"--base", "0", "values"});
    EXPECT_EQ(r.status, 1);
    for (const std::string& part :
         {std::string("reading the live values failed"), std::string("exception reply 02 (illegal data address)"),
          std::string("engine code -3"), std::string("register 11"),
          std::string("address 1 on " + rtu + " (RTU over TCP)")})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << " in: " << r.err;
    EXPECT_EQ(r.out, "");

    ASSERT_EQ(control("fault close"), "ok");
    // Without --base the tool first reads register 0, and that read meets the closed connection,
    // engine code -5.
    r = cli({"counters"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("reading the base address (register 0) failed: the server closed the connection, engine "
                         "code -5"),
              std::string::npos)
        << r.err;

    ASSERT_EQ(control("fault bad-crc"), "ok");
    // Over the pty the message names COM1 together with the device path it stands for.
    r = cli(link("pty"), {"--base", "0", "config"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("reading the serial number failed: bad reply: wrong CRC or shorter than announced, engine "
                         "code -2"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("on COM1 (" + sim->endpoint("pty") + ")"), std::string::npos) << r.err;

    // Nothing listens on a port the simulator gave up: the link does not open.
    int closed_port = 0;
    {
        // This Sim binds a TCP port and is destroyed at the end of the block, leaving a port that
        // nothing listens on.
        Sim other({"--tcp", ":0"});
        closed_port = other.port("tcp");
    }
    r = cli({}, {"--ip", "127.0.0.1", "--tcp-port", std::to_string(closed_port), "values"});
    // Exit 3 is for a link that does not open, separate from 1 for a failed exchange.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("Connection to server failed"), std::string::npos) << r.err;
    r = cli({}, {"--device", tmp.file("no-such-tty"), "values"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot open COM1 (" + tmp.file("no-such-tty") + ")"), std::string::npos) << r.err;
}

// A Modbus TCP reply that breaks off inside its header is a short reply,
// not a request that could not be sent (the engine waits its full TCP time
// for the rest first).
TEST_F(Cli, AShortModbusTcpReplyIsNamedAsSuch) {
    ASSERT_EQ(control("fault short:3"), "ok");
    // Fewer than 3 bytes follow the Modbus TCP header, and the message must call this a short
    // reply and give the request.
    const RunResult r = cli(link("tcp"), {"--base", "0", "values"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("reading the live values failed: short reply: fewer than 3 bytes came after the Modbus TCP "
                         "header, engine code -1; request: function 4 at register 11, 6 registers"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("could not be sent"), std::string::npos) << r.err;
}

// A peer whose reply the engine takes (function 4, good CRC) but whose byte
// count is not what was asked for, as a late reply to an earlier request is:
// the driver refuses it, and the message says why and for which request.
TEST_F(Cli, AReplyTheDriverRefusesIsExplained) {
    // A hand-written peer: it accepts one connection and reads the 8-byte request. It answers
    // function 4 with a good CRC but a byte count of 2 where 6 registers need 12.
    Listener peer;
    ASSERT_NE(peer.port, 0);
    std::thread server([&] {
        if (!peer.accept_one(10000)) return;
        read_bytes(peer.conn, 8, 10.0);
        write_all(peer.conn, with_crc(from_hex("01 04 02 00 00")));
        // Draining until the tool hangs up keeps the connection open until the tool is done, and
        // then ends the thread, so join returns.
        drain(peer.conn, 2000);  // until the tool hangs up
    });
    const RunResult r = cli({"--ip", "127.0.0.1", "--tcp-port", std::to_string(peer.port), "--base", "0"}, {"values"});
    server.join();
    EXPECT_EQ(r.status, 1);
    for (const std::string part :
         {"reading the live values failed: the reply's byte count is not two per register", "engine code 1",
          "request: function 4 at register 11, 6 registers", "address 1 on 127.0.0.1:"})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << " in: " << r.err;
}

// Values are checked before the link opens: a bad one is a usage error
// whether or not anything listens, and a refused counter is refused before
// anything is sent.
TEST_F(Cli, BadValuesAreRefusedBeforeTheLinkOpens) {
    int dead_port = 0;
    {
        Sim other({"--tcp", ":0"});
        dead_port = other.port("tcp");
    }
    // A live RTU link, a dead TCP port and a missing tty. Every case must give the same status on
    // all three, so each check runs before any link is opened.
    const std::vector<std::string> links[] = {link("rtu"),
                                              {"--ip", "127.0.0.1", "--tcp-port", std::to_string(dead_port)},
                                              {"--device", tmp.file("no-such-tty")}};
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"set", "output-mode", "5"}, 2},
        {{"set", "output-state", "maybe"}, 2},
        {{"set", "alarm-variable", "0"}, 2},
        {{"set", "alarm-activation", "2"}, 2},
        {{"set", "alarm-config", "0x10000"}, 2},
        {{"set", "identity", "248"}, 2},
        {{"set", "base-address", "-1"}, 2},
        {{"set", "voltage-scale", "nan"}, 2},
        {{"set", "alarm-reference", "1e39"}, 2},
        {{"preset-counters", "x", "0", "0", "0"}, 2},
        {{"preset-counters", "0", "0", "0", "inf"}, 2},
        {{"preset-counters", "0", "0", "3e9", "0"}, 4},
        {{"preset-counters", "0", "0", "0", "-2147483649"}, 4},
    };
    for (const auto& l : links) {
        for (const Case& c : cases) {
            const RunResult r = cli(l, c.args);
            EXPECT_EQ(r.status, c.status) << l.back() << " " << c.args[0] << " " << c.args[1] << ": " << r.err;
            // The prefix must be at position 0, so the error comes from the tool's own check and
            // is not embedded in another message.
            EXPECT_EQ(r.err.find("kv9tm-cli: "), 0u) << r.err;
        }
    }
    // Even on the live link, no case sent a request.
    EXPECT_EQ(log(), "");
}

// --id and --pause take exactly the ranges the help gives.
TEST_F(Cli, IdAndPauseTakeTheRangesTheHelpGives) {
    const std::string help = run({KV9TM_CLI_PATH, "--help"}).out;
    int low = 0, high = 0;
    const auto at = help.find("--id N");
    ASSERT_NE(at, std::string::npos);
    // The --id range is read from the help text, so the cases below follow whatever limits the
    // help states. Both numbers must be found.
    ASSERT_EQ(std::sscanf(help.c_str() + at, "--id N instrument address %d..%d", &low, &high), 2) << help;
    EXPECT_NE(help.find("--pause MS       pause after each transaction, in milliseconds, 0..10000"), std::string::npos);
    struct Case {
        std::string option, value;
        bool accepted;
    };
    const Case cases[] = {
        {"--id", std::to_string(low - 1), false},
        {"--id", std::to_string(low), true},
        {"--id", std::to_string(high), true},
        {"--id", std::to_string(high + 1), false},
        {"--id", "1.5", false},
        {"--pause", "-1", false},
        {"--pause", "0", true},
        {"--pause", "10000", true},
        {"--pause", "10000.5", false},
        {"--pause", "nan", false},
        {"--pause", "fast", false},
    };
    // Accepted values reach the link (a port nothing listens on: exit 3).
    int dead_port = 0;
    {
        Sim other({"--tcp", ":0"});
        dead_port = other.port("tcp");
    }
    for (const Case& c : cases) {
        const RunResult r =
            cli({"--ip", "127.0.0.1", "--tcp-port", std::to_string(dead_port)}, {c.option, c.value, "values"});
        // An accepted value goes on to the dead port and exits 3, while a refused one exits 2
        // before the link is tried.
        EXPECT_EQ(r.status, c.accepted ? 3 : 2) << c.option << " " << c.value << ": " << r.err;
    }
}

// The pause comes after each transaction: two of them (the base, then the
// values) with --pause 1500 take at least 3 s; by default far less.
TEST_F(Cli, PauseSetsTheEnginesPauseAfterEachTransaction) {
    double start = now();
    RunResult r = cli({"--pause", "1500", "values"});
    const double slow = now() - start;
    EXPECT_EQ(r.status, 0) << r.err;
    // Two transactions, the base read and the values read, each followed by 1.5 s, take at least
    // 3.0 s.
    EXPECT_GE(slow, 3.0);
    start = now();
    r = cli({"values"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(now() - start, 3.0);
    // The log shows those two transactions in order.
    EXPECT_NE(log().find("rtu-over-tcp 01 04 00 00 00 01\nrtu-over-tcp 01 04 00 0B 00 06\n"), std::string::npos);
}

// A simulator whose map starts at 100. Auto base finds it, --base 100 names it, and --base 0 reads
// off the map and gets exception 02.
TEST(CliBase, AutoFindsAMovedMapAndAWrongBaseFails) {
    TempDir tmp;
    setenv("KV9TM_SETTINGS", tmp.file("settings.reg").c_str(), 1);
    Sim sim({"--rtu-over-tcp", ":0", "--frozen", "--base", "100"});
    ASSERT_TRUE(sim.ready());
    const std::vector<std::string> link = {KV9TM_CLI_PATH, "--ip", "127.0.0.1", "--tcp-port",
                                           std::to_string(sim.port("rtu-over-tcp"))};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), link.begin(), link.end());
        return run(args);
    };
    EXPECT_EQ(with({"values"}).out, "voltage: 230\ncurrent: 5\nactive_power: 1092.5\n");
    EXPECT_EQ(with({"--base", "100", "values"}).status, 0);
    const RunResult wrong = with({"--base", "0", "values"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("exception reply 02"), std::string::npos) << wrong.err;
}

}  // namespace
}  // namespace tools_test
