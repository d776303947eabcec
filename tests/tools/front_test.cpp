// kv9tm-cli and zorv read one command line: the same link options give the
// same result in both, with the same message and exit code, whether the
// command runs as "kv9tm-cli values" or "zorv kv9tm values".
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace tools_test {

using namespace kv9tm_test;
namespace {

// The message without the program's name, and the command named as
// kv9tm-cli names it ("'kv9tm values'" in zorv is "'values'").
std::string without_program(std::string text, const std::string& program) {
    // Each search resumes just past the inserted text, so a replacement is never scanned again;
    // this stays true even when the new text contains the old, as "PROGRAM:" does not contain
    // "zorv:" but might for another name.
    auto replace_all = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    replace_all(program + ":", "PROGRAM:");
    replace_all(program + " ", "PROGRAM ");
    replace_all("PROGRAM kv9tm ", "PROGRAM ");
    replace_all("'kv9tm ", "'");
    return text;
}

class Front : public ::testing::Test {
  protected:
    // Set before any tool is started, so every child process inherits a settings file inside the
    // scratch directory.
    void SetUp() override {
        setenv("KV9TM_SETTINGS", tmp.file("settings.reg").c_str(), 1);
        // Port ":0" lets the sim pick free ports, read back later with port(). The exact readings
        // expected in the cases come from this sim.
        sim = std::make_unique<Sim>(
            std::vector<std::string>{"--tcp", ":0", "--rtu-over-tcp", ":0", "--frozen", "--log", tmp.file("log")});
        ASSERT_TRUE(sim->ready()) << sim->ready_line();
        // This second sim is destroyed when SetUp returns, so its port was free a moment ago and
        // then has no listener. That gives the link-failure case a refused connection.
        Sim other({"--tcp", ":0"});
        dead_port = std::to_string(other.port("tcp"));
    }
    // Link options come first, then the command words. Both tools get the same lists, so any
    // difference in results comes from the tools alone.
    static RunResult cli(std::vector<std::string> args, const std::vector<std::string>& command) {
        args.insert(args.begin(), KV9TM_CLI_PATH);
        args.insert(args.end(), command.begin(), command.end());
        return run(args, 40);
    }
    // zorv reaches the same commands through its "kv9tm" word, placed between the link options and
    // the command.
    static RunResult zorv(std::vector<std::string> args, const std::vector<std::string>& command) {
        args.insert(args.begin(), KV9TM_ZORV_PATH);
        args.push_back("kv9tm");
        args.insert(args.end(), command.begin(), command.end());
        return run(args, 40);
    }

    TempDir tmp;
    std::unique_ptr<Sim> sim;
    std::string dead_port;  // nothing listens there
};

TEST_F(Front, BothToolsTakeTheLinkOptionsAlike) {
    const std::string tcp = std::to_string(sim->port("tcp"));
    const std::string rtu = std::to_string(sim->port("rtu-over-tcp"));
    const std::string missing = tmp.file("no-such-tty");
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string err;  // a fragment of stderr, after "PROGRAM: "; "" none
        std::string out;  // all of stdout
    };
    // Status 2 marks a usage error found before any link is opened. Status 3 marks a link that
    // does not open. The three successful cases reach the sim by different option spellings ("="
    // forms, hex "0x64", "+1") and must print identical readings.
    const Case cases[] = {
        // Modbus TCP on a port other than 502, and RTU over TCP.
        {{"--port", "100", "--ip", "127.0.0.1", "--tcp-port", tcp},
         0,
         "",
         "voltage: 230\ncurrent: 5\nactive_power: 1092.5\n"},
        {{"--ip=127.0.0.1", "--tcp-port=" + rtu, "--pause=0", "--base=0"},
         0,
         "",
         "voltage: 230\ncurrent: 5\nactive_power: 1092.5\n"},
        {{"--port", "0x64", "--ip", "127.0.0.1", "--tcp-port", tcp, "--id", "+1"},
         0,
         "",
         "voltage: 230\ncurrent: 5\nactive_power: 1092.5\n"},
        // Integers, ranges and values.
        {{"--port", "101", "--ip", "127.0.0.1"}, 2, "--port must be an integer from 1 to 100, not '101'", ""},
        {{"--port", "0"}, 2, "--port must be an integer from 1 to 100, not '0'", ""},
        {{"--port", "3x"}, 2, "--port must be an integer from 1 to 100, not '3x'", ""},
        {{"--port", "--3"}, 2, "--port must be an integer from 1 to 100, not '--3'", ""},
        {{"--id", "256", "--port", "2"}, 2, "--id must be an integer from 0 to 255, not '256'", ""},
        {{"--baud=fast", "--port", "2"}, 2, "--baud must be an integer from 50 to 4000000, not 'fast'", ""},
        {{"--pause", "10001", "--port", "2"}, 2, "--pause must be from 0 to 10000 milliseconds, not '10001'", ""},
        {{"--base", "65536", "--port", "2"}, 2, "--base must be an integer from 0 to 65535, not '65536'", ""},
        {{"--mode="}, 2, "--mode must be an integer from 0 to 3, not ''", ""},
        {{"--json=yes", "--port", "2"}, 2, "option --json takes no value", ""},
        {{"--frobnicate", "--port", "2"}, 2, "unknown option --frobnicate", ""},
        {{"-q", "--port", "2"}, 2, "unknown option -q", ""},
        // Routes.
        {{}, 2, "say where the instrument is", ""},
        {{"--ip", "127.0.0.1", "--device", "/dev/null"},
         2,
         "--ip and --device name two links; say which with --port",
         ""},
        {{"--port", "3", "--ip", "127.0.0.1"}, 2, "--ip goes with --port 99 or 100 (the TCP link), not a COM port", ""},
        {{"--port", "99"}, 2, "the TCP link (--port 99 or 100) needs --ip", ""},
        {{"--port", "99", "--ip", "127.0.0.1", "--device", "/dev/null"},
         2,
         "--device maps a COM port; the TCP link has none",
         ""},
        {{"--port", "2", "--phone", "123"}, 2, "drop --phone and --relay", ""},
        {{"--port", "2", "--relay", "127.0.0.1:9"}, 2, "drop --phone and --relay", ""},
        // Links that do not open.
        {{"--ip", "127.0.0.1", "--tcp-port", dead_port}, 3, "Connection to server failed: 127.0.0.1:" + dead_port, ""},
        {{"--device", missing}, 3, "cannot open COM1 (" + missing + "): ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const RunResult a = cli(c.options, {"values"});
        const RunResult b = zorv(c.options, {"values"});
        EXPECT_EQ(a.status, c.status) << a.err;
        EXPECT_EQ(b.status, c.status) << b.err;
        EXPECT_EQ(a.out, c.out);
        EXPECT_EQ(b.out, c.out);
        // Both stderr texts are normalised and then compared in full, so wording and exit path
        // must match. When kv9tm-cli is silent, this equality also forces zorv to be silent.
        const std::string err_a = without_program(a.err, "kv9tm-cli");
        const std::string err_b = without_program(b.err, "zorv");
        EXPECT_EQ(err_a, err_b);
        if (c.err.empty()) {
            EXPECT_EQ(a.err, "");
        } else {
            // An rfind at position 0 tests that the message starts with the normalised program
            // prefix.
            EXPECT_EQ(err_a.rfind("PROGRAM: ", 0), 0u) << err_a;
            EXPECT_NE(err_a.find(c.err), std::string::npos) << err_a;
        }
        // Every usage error also points to --help, with the program name normalised.
        if (c.status == 2) {
            EXPECT_NE(err_a.find("Try 'PROGRAM --help'."), std::string::npos) << err_a;
        }
    }
}

// The subcommands' own words and switches are the same table in both.
TEST_F(Front, TheKv9tmCommandsAreOneTable) {
    // The RTU-over-TCP port is used with the default framing. The first case in the previous test
    // shows this combination reading values.
    const std::vector<std::string> link = {"--ip", "127.0.0.1", "--tcp-port",
                                           std::to_string(sim->port("rtu-over-tcp"))};
    struct Case {
        std::vector<std::string> command;
        int status;
        std::string err;
    };
    // Each case pairs a command with its exit status and a fragment of stderr. Status 4 is a
    // refusal after the command was accepted, as in the 3e9 counter that does not fit 32 bits.
    const Case cases[] = {
        {{"values", "--json"}, 0, ""},
        {{"watch", "--interval=0.05", "--count", "1"}, 0, ""},
        {{"set", "identity", "248"}, 2, "identity must be an integer from 1 to 247, not '248'"},
        {{"set", "output-mode"}, 2, "usage: PROGRAM "},
        {{"preset-counters", "0", "0", "3e9", "0"},
         4,
         "T1 gives the count 3e+09, which does not fit a signed 32-bit counter"},
        {{"values", "--count", "2"}, 2, "unknown option --count for '"},
        {{"watch", "--interval"}, 2, "option --interval needs a value after the command"},
        {{"frobnicate"}, 2, "unknown "},
        // Named as unknown also as the last word (it takes no value).
        {{"values", "--frobnicate"}, 2, "unknown option --frobnicate for 'values'"},
        {{"--count", "2", "watch"}, 2, "option --count needs a value after the command (or --count=VALUE)"},
        {{"--count=1", "watch", "--interval=0.05"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.command));
        const RunResult a = cli(link, c.command);
        const RunResult b = zorv(link, c.command);
        EXPECT_EQ(a.status, c.status) << a.err;
        EXPECT_EQ(b.status, c.status) << b.err;
        const std::string err_a = without_program(a.err, "kv9tm-cli");
        // An empty fragment is found in any text, so cases expecting success put no constraint on
        // stderr here.
        EXPECT_NE(err_a.find(c.err), std::string::npos) << err_a;
        EXPECT_NE(without_program(b.err, "zorv").find(c.err), std::string::npos) << b.err;
        // Stdout must be non-empty exactly when the command succeeds. A failing command prints
        // nothing to stdout, not even a partial result.
        EXPECT_EQ(a.out.empty(), c.status != 0) << a.out;
        EXPECT_EQ(b.out.empty(), c.status != 0) << b.out;
    }
    // What kv9tm-cli prints, zorv kv9tm prints.
    EXPECT_EQ(cli(link, {"--json", "config"}).out, zorv(link, {"--json", "config"}).out);
}

// Each tool names itself in --version, followed by the same build version.
TEST_F(Front, VersionAndHelp) {
    const RunResult a = run({KV9TM_CLI_PATH, "--version"});
    const RunResult b = run({KV9TM_ZORV_PATH, "--version"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.out, std::string("kv9tm-cli ") + KV9TM_VERSION + "\n");
    EXPECT_EQ(b.out, std::string("zorv ") + KV9TM_VERSION + "\n");
    EXPECT_EQ(a.err + b.err, "");
    // Both help texts carry the one list of link options and exit codes.
    const std::string help_a = run({KV9TM_CLI_PATH, "--help"}).out;
    const std::string help_b = run({KV9TM_ZORV_PATH, "--help"}).out;
    for (const char* text :
         {"Link options (the same in kv9tm-cli and zorv", "  --pause MS ", "  --version ",
          "100 for the TCP link with Modbus TCP framing", "Exit status:\n  0 success", "  4 refused: "}) {
        EXPECT_NE(help_a.find(text), std::string::npos) << text;
        EXPECT_NE(help_b.find(text), std::string::npos) << text;
    }
    // The help texts differ only in how commands are spelled: zorv lists them under its "kv9tm"
    // word, and kv9tm-cli lists them bare.
    EXPECT_NE(help_b.find("\n  kv9tm set NAME VALUE\n"), std::string::npos) << help_b;
    EXPECT_NE(help_a.find("\n  set NAME VALUE\n"), std::string::npos) << help_a;
}

}  // namespace
}  // namespace tools_test
