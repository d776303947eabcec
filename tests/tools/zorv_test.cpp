// zorv as a real process: dials through modem-sim on a pty, hangs up a port
// it opens, keeps settings in a store file of the test's own (read back in
// its Windows registry export form, not only through the tool), and refuses
// bad command lines before anything opens.
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace tools_test {

using namespace kv9tm_test;
namespace {

// Puts the tool's path in front of args. The 40 s limit leaves room for the 5 s the library waits
// on a silent modem.
RunResult zorv(const std::vector<std::string>& args) {
    std::vector<std::string> all = {KV9TM_ZORV_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return run(all, 40);
}

// The whole file as one string; a file that cannot be opened gives "". Used here only in failure
// messages.
std::string slurp(const std::string& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets its own ScopedSettings. Its file() is the store that the registry commands read
// and write, checked directly below, and its dir() is the scratch directory for ptys and logs.
class Zorv : public ::testing::Test {
  protected:
    ScopedSettings settings;
    const TempDir& tmp() const { return settings.dir(); }
};

// A Hayes modem on a pty whose link is tmp/<name>; its command log in
// tmp/<name>.log.
class Modem : public Child {
  public:
    // Bases are built before members, so arguments() is static and takes its paths from tmp and
    // name. link_ and log_ are built from the same names and therefore match the --pty and --log
    // paths given to the simulator.
    Modem(const TempDir& tmp, const std::string& name, const std::vector<std::string>& numbers)
        : Child(KV9TM_MODEM_SIM_PATH, arguments(tmp, name, numbers)),
          link_(tmp.file(name)),
          log_(tmp.file(name + ".log")) {}
    // Only the prefix is checked; the rest of the ready line is not parsed.
    bool ready() const { return ready_line().starts_with("modem-sim ready pty="); }
    // The link options that put zorv's COM5 on this modem.
    std::vector<std::string> port() const { return {"--port", "5", "--device", link_}; }
    // Reads the log from disk on each call, one entry per line, so it shows whatever was logged up
    // to that moment.
    std::vector<std::string> commands() const { return read_lines(log_); }

  private:
    static std::vector<std::string> arguments(const TempDir& tmp, const std::string& name,
                                              const std::vector<std::string>& numbers) {
        // Each entry of numbers becomes its own option; for example, {"555=BUSY"} adds "--number"
        // "555=BUSY".
        std::vector<std::string> args = {"--pty", tmp.file(name), "--dial-delay",
                                         "0.1",   "--log",        tmp.file(name + ".log")};
        for (const std::string& n : numbers) {
            args.push_back("--number");
            args.push_back(n);
        }
        return args;
    }
    std::string link_, log_;
};

// a is taken by value, so nested calls concatenate in order without touching the callers' vectors.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- modem dial --------------------------------------------------------------------------------

struct DialCase {
    const char* name;
    std::vector<std::string> options;  // besides the port
    // Always passed as the dial argument, even in the --phone case, where it repeats the same
    // number. The command-line test shows that two different numbers are refused.
    std::string number;
    int status;
    std::string out;
    std::vector<std::string> err;  // fragments of stderr; none: stderr empty
    std::string dial_command;      // as the modem logged it
};

// Test names show the case's name, not its bytes.
void PrintTo(const DialCase& c, std::ostream* os) {
    *os << c.name;
}

class ZorvDial : public Zorv, public ::testing::WithParamInterface<DialCase> {};

// Each case gets a fresh modem. The link options come first, then the case's options, then the
// command, as in "--port 5 --device <tmp>/modem --json modem dial 0123".
TEST_P(ZorvDial, ResultOutputAndStatus) {
    const DialCase& c = GetParam();
    // Each NUMBER=REPLY entry sets the modem's answer to that number. The 888 entry carries both a
    // failure word and CONNECT.
    Modem modem(
        tmp(), "modem",
        {"0123=CONNECT 9600", "612345=CONNECT 2400", "555=BUSY", "777=NO CARRIER", "888=NO CARRIER+CONNECT 9600"});
    ASSERT_TRUE(modem.ready()) << modem.ready_line();

    const RunResult r = zorv(joined(joined(modem.port(), c.options), {"modem", "dial", c.number}));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // With no fragments, stderr must be exactly empty; otherwise every fragment must occur, in any
    // order.
    if (c.err.empty()) {
        EXPECT_EQ(r.err, "");
    }
    for (const std::string& fragment : c.err)
        EXPECT_NE(r.err.find(fragment), std::string::npos) << "no '" << fragment << "' in: " << r.err;
    // A failed call is reported on exactly one line. For busy, "zorv: dialling 555 on COM5",
    // "BUSY" and "result -4" must therefore all share that line.
    if (r.status != 0) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    // The logged dial must occur exactly once, which rules out a retry. The expected command
    // differs between cases (ATDT0123, ATD612345), so its exact form is part of the check.
    const std::vector<std::string> commands = modem.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), c.dial_command), 1)
        << "the modem logged: " << ::testing::PrintToString(commands);
}

// The last argument names each instance after the case, giving names like
// Results/ZorvDial.ResultOutputAndStatus/busy.
INSTANTIATE_TEST_SUITE_P(
    Results, ZorvDial,
    ::testing::Values(
        DialCase{"connect", {}, "0123", 0, "9600\n", {}, "ATDT0123"},
        DialCase{"connect_json", {"--json"}, "0123", 0, "{\"result\": 9600}\n", {}, "ATDT0123"},
        // A speed other than the line's: the call is up, and the tool says
        // that the engines would not keep it.
        DialCase{"other_speed", {"--json"}, "612345", 0, "{\"result\": 2400}\n", {"2400 bps", "9600"}, "ATD612345"},
        DialCase{"busy", {}, "555", 1, "", {"zorv: dialling 555 on COM5", "BUSY", "result -4"}, "ATDT555"},
        DialCase{"busy_json", {"--json"}, "555", 1, "{\"result\": -4}\n", {"BUSY", "result -4"}, "ATDT555"},
        // A failure word wins over CONNECT.
        DialCase{"no_carrier_then_connect", {}, "888", 1, "", {"NO CARRIER", "result -7"}, "ATDT888"},
        // The number can come with --phone, the route of later commands.
        DialCase{"phone_option", {"--phone", "777"}, "777", 1, "", {"NO CARRIER", "result -7"}, "ATDT777"}),
    [](const ::testing::TestParamInfo<DialCase>& info) { return std::string(info.param.name); });

TEST_F(Zorv, DialWithoutModemSaysSoAndSendsTheInitialisation) {
    // A pty that nobody answers on: the library gives up after 5 s.
    Pty line;
    ASSERT_FALSE(line.path.empty());
    const RunResult r = zorv({"--port", "7", "--device", line.path, "modem", "dial", "0123"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("modem not found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("result -2"), std::string::npos) << r.err;
    // Read after the tool has exited, so the master holds everything the tool wrote: the
    // initialisation must be there, and no dial command.
    const Bytes sent = drain(line.master);
    const std::string text(sent.begin(), sent.end());
    EXPECT_NE(text.find("ATZ0\r"), std::string::npos) << text;
    EXPECT_EQ(text.find("ATD"), std::string::npos) << "dialled without a modem: " << text;
}

// The library's windows on stderr with --show-errors, worded from
// language.ini in the stored language, English when none is stored; the
// choice is never stored by the tool.
TEST_F(Zorv, ShowErrorsTellsTheDialInTheStoredLanguage) {
    struct Case {
        std::string stored;  // "SOFTWARE\KV9TM v 1.0.0\Language" value "Language"; "" none
        bool show_errors;
        std::string expected;  // a line of stderr; "" stderr empty
    };
    const Case cases[] = {
        {"", true, "zorv: Modem: Connecting ... 9600 bps\n"},
        {"3", true, "zorv: Modem: Verbindung wird hergestellt ... 9600 bps\n"},
        {"", false, ""},
        // A stored choice that the catalogue lacks falls back to English.
        {"42", true, "zorv: Modem: Connecting ... 9600 bps\n"},
    };
    // Gives each case's modem its own link and log, so no case reuses a path from an earlier case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("stored '" + c.stored + "', show_errors " + std::to_string(c.show_errors));
        // Every case starts without a store, so the "" cases really have nothing stored. Removing
        // a file that is not there just returns false.
        std::filesystem::remove(settings.file());
        if (!c.stored.empty()) {
            // The language is stored as text, through the tool itself, before the modem starts.
            ASSERT_EQ(zorv({"registry", "set", "Language", "Language", c.stored, "--text"}).status, 0);
        }
        Modem modem(tmp(), "modem" + std::to_string(n++), {});
        ASSERT_TRUE(modem.ready()) << modem.ready_line();

        std::vector<std::string> args = joined(modem.port(), {"modem", "dial", "0123"});
        if (c.show_errors) args.push_back("--show-errors");
        const RunResult r = zorv(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "9600\n");
        if (c.expected.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        }
        // Reading back proves that the dial stored nothing. stdout must be the value the case set,
        // or empty when nothing was set.
        const RunResult stored = zorv({"registry", "get", "Language", "Language", "--text"});
        EXPECT_EQ(stored.out, c.stored.empty() ? "" : c.stored + "\n") << stored.err;
    }
}

// ---- modem hangup ------------------------------------------------------------------------------

TEST_F(Zorv, HangupOpensThePortAndClosesItSendingNothing) {
    Pty line;
    ASSERT_FALSE(line.path.empty());
    // The port's settings before: the tool opens it at 19200, and only a
    // close through the library (not the end of the process) puts 1200 back.
    termios before{};
    ASSERT_EQ(::tcgetattr(line.slave, &before), 0);
    ::cfsetispeed(&before, B1200);
    ::cfsetospeed(&before, B1200);
    ASSERT_EQ(::tcsetattr(line.slave, TCSANOW, &before), 0);

    // The tool is asked for 19200 bps on a line set to 1200 bps beforehand.
    const RunResult r = zorv({"--port", "5", "--device", line.path, "--baud", "19200", "--json", "modem", "hangup"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"hung_up\": true}\n");
    EXPECT_EQ(r.err, "");

    termios after{};
    ASSERT_EQ(::tcgetattr(line.slave, &after), 0);
    // Finding 1200 again shows that the port was closed through the library, not just dropped when
    // the process ended.
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B1200));
    // Checked after the tool has exited, so anything it wrote would still be queued on the master.
    EXPECT_TRUE(drain(line.master, 100).empty()) << "a hang-up sends nothing to the modem";
}

TEST_F(Zorv, HangupOfAModemLeavesItWaitingForCommands) {
    // This modem has no --number entries, yet the dial below still expects 9600 for 0123, as the
    // language test does.
    Modem modem(tmp(), "modem", {});
    ASSERT_TRUE(modem.ready()) << modem.ready_line();
    const RunResult r = zorv(joined(modem.port(), {"modem", "hangup"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // An empty log means the hang-up sent no command at all, not even the initialisation.
    EXPECT_TRUE(modem.commands().empty()) << ::testing::PrintToString(modem.commands());
    // Hung up, the modem takes the next call.
    const RunResult again = zorv(joined(modem.port(), {"modem", "dial", "0123"}));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "9600\n");
}

// A path inside the scratch directory that is never created.
TEST_F(Zorv, APortThatCannotBeOpenedIsExit3) {
    const std::string missing = tmp().file("no-such-port");
    for (const char* sub : {"dial", "hangup"}) {
        std::vector<std::string> args = {"--port", "5", "--device", missing, "modem", sub};
        if (std::string(sub) == "dial") args.push_back("0123");
        const RunResult r = zorv(args);
        // Both subcommands fail with 3 before any output, and the message names both COM5 and the
        // path.
        EXPECT_EQ(r.status, 3) << sub;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("cannot open COM5 (" + missing + ")"), std::string::npos) << r.err;
    }
}

// ---- registry ----------------------------------------------------------------------------------

TEST_F(Zorv, RegistrySetThenGet) {
    // 399 characters, one fewer than the 400 that the command-line test refuses.
    const std::string long_text(399, 'x');
    struct Case {
        std::vector<std::string> set, get;
        std::string set_out, get_out;
        std::string stored;  // a line of the store file (a Windows registry export)
    };
    // Numbers are stored as eight hex digits, so 20 becomes 00000014 and -2147483648 becomes
    // 80000000 in two's complement. In texts, backslashes and quotes gain a backslash, so C:\data
    // dir is stored as "C:\\data dir".
    const Case cases[] = {
        {{"GSM", "Extra_timeout", "20"}, {"GSM", "Extra_timeout"}, "", "20\n", "\"Extra_timeout\"=dword:00000014"},
        {{"GSM", "Negative", "-2147483648"}, {"GSM", "Negative"}, "", "-2147483648\n", "\"Negative\"=dword:80000000"},
        {{"--json", "GSM", "Json", "7"},
         {"GSM", "Json", "--json"},
         "{\"status\": 0}\n",
         "{\"value\": 7}\n",
         "\"Json\"=dword:00000007"},
        {{"Paths", "Dir", "C:\\data dir", "--text"},
         {"Paths", "Dir", "--text"},
         "",
         "C:\\data dir\n",
         "\"Dir\"=\"C:\\\\data dir\""},
        {{"Paths", "Quoted", "say \"hi\"", "--text"},
         {"--json", "Paths", "Quoted", "--text"},
         "",
         "{\"value\": \"say \\\"hi\\\"\"}\n",
         "\"Quoted\"=\"say \\\"hi\\\"\""},
        {{"Paths", "Long", long_text, "--text"},
         {"Paths", "Long", "--text"},
         "",
         long_text + "\n",
         "\"Long\"=\"" + long_text + "\""},
        // Written again: the value is replaced, and a number can become a text.
        {{"GSM", "Extra_timeout", "5 s", "--text"},
         {"GSM", "Extra_timeout", "--text"},
         "",
         "5 s\n",
         "\"Extra_timeout\"=\"5 s\""},
    };
    // All cases share one store and run in order, so the last case overwrites the Extra_timeout
    // that the first one set. Each stored form must match a whole line of the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.set));
        const RunResult set = zorv(joined({"registry", "set"}, c.set));
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out, c.set_out);
        const RunResult get = zorv(joined({"registry", "get"}, c.get));
        EXPECT_EQ(get.status, 0) << get.err;
        EXPECT_EQ(get.out, c.get_out);
        const std::vector<std::string> lines = read_lines(settings.file());
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.stored), lines.end()) << slurp(settings.file());
    }
    // After all the writes, the GSM key's section header, with its full path, must be in the file.
    const std::vector<std::string> lines = read_lines(settings.file());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KV9TM v 1.0.0\\GSM]"), lines.end())
        << slurp(settings.file());
}

TEST_F(Zorv, RegistryGetOfWhatIsNotThereFailsWithTheStatus) {
    // Storing one number and one text lets the failing reads below differ only in what is missing
    // or mismatched.
    ASSERT_EQ(zorv({"registry", "set", "GSM", "Number", "1"}).status, 0);
    ASSERT_EQ(zorv({"registry", "set", "GSM", "Text", "one", "--text"}).status, 0);
    struct Case {
        std::vector<std::string> get;
        std::vector<std::string> err;
    };
    // Status -1 is a missing key, -2 a missing value, and -3 a type mismatch in either direction,
    // with a hint about --text. Even with --json, a failure goes to stderr and leaves stdout
    // empty.
    const Case cases[] = {
        {{"Nowhere", "Number"}, {"key does not exist", "(status -1)"}},
        {{"GSM", "Missing"}, {"value does not exist", "(status -2)"}},
        {{"GSM", "Missing", "--text", "--json"}, {"(status -2)"}},
        {{"GSM", "Text"}, {"(status -3)", "add --text"}},
        {{"GSM", "Number", "--text"}, {"(status -3)", "leave out --text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.get));
        const RunResult r = zorv(joined({"registry", "get"}, c.get));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("zorv: reading \"SOFTWARE\\KV9TM v 1.0.0\\")) << r.err;
        for (const std::string& fragment : c.err)
            EXPECT_NE(r.err.find(fragment), std::string::npos) << "no '" << fragment << "' in: " << r.err;
    }
}

// ---- command line ------------------------------------------------------------------------------

TEST_F(Zorv, BadCommandLinesAreExit2AndTouchNothing) {
    // The pty is here only to prove that no refused command line writes to it.
    Pty line;
    ASSERT_FALSE(line.path.empty());
    const std::vector<std::string> port = {"--port", "5", "--device", line.path};
    // 44 is one more than the 43 characters the message allows; 400 is one more than the 399 that
    // the registry test stores.
    const std::string too_long_number(44, '1');
    const std::string too_long_text(400, 'x');
    struct Case {
        std::vector<std::string> args;
        std::string err;
        bool on_port = true;  // after link options that name the pty
    };
    // Cases with on_port false bring their own link options, which would clash with a --device
    // naming the pty.
    const Case cases[] = {
        {{}, "no command given"},
        {{"--json"}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"modem"}, "'modem' needs a subcommand"},
        {{"modem", "fly"}, "unknown subcommand 'modem fly'"},
        {{"--port", "0", "modem", "hangup"}, "--port must be an integer from 1 to 100"},
        {{"--port", "5x", "modem", "hangup"}, "--port must be an integer"},
        {{"--baud"}, "option --baud needs a value"},
        {{"--baud", "9600.5", "modem", "hangup"}, "--baud must be an integer"},
        {{"--mode", "4", "modem", "hangup"}, "--mode must be an integer from 0 to 3"},
        {{"--id", "256", "modem", "hangup"}, "--id must be an integer from 0 to 255"},
        {{"--tcp-port", "0", "modem", "hangup"}, "--tcp-port must be an integer from 1 to 65535"},
        {{"--device", "", "modem", "hangup"}, "--device needs a path"},
        {{"--phone", "", "modem", "dial"}, "--phone needs a number"},
        {{"--phone", "12\n3", "modem", "dial"}, "--phone needs a number"},
        {{"--ip", "192.168.100.100.1", "modem", "hangup"}, "--ip needs an address of up to 15 characters"},
        {{"--ip", "127.0.0.1", "--device", "/dev/ttyS0", "modem", "hangup"}, "--ip and --device name two links", false},
        {{"--port", "3", "--ip", "127.0.0.1", "modem", "hangup"}, "--ip goes with --port 99", false},
        {{"--port", "99", "modem", "hangup"}, "needs --ip", false},
        {{"--ip", "127.0.0.1", "--phone", "123", "modem", "hangup"}, "--phone calls through a modem", false},
        {{"--ip", "127.0.0.1", "modem", "hangup"}, "modem hangup needs the modem's COM port", false},
        {{"--relay", "host", "modem", "hangup"}, "--relay needs HOST:PORT"},
        {{"--relay", "host:70000", "modem", "hangup"}, "--relay needs HOST:PORT"},
        {{"--relay", "relay.example:9000", "modem", "hangup"}, "--relay needs HOST:PORT with a numeric IPv4 address"},
        {{"--bogus", "modem", "hangup"}, "unknown option --bogus for 'modem hangup'"},
        {{"modem", "hangup", "--version=2"}, "option --version takes no value"},
        {{"registry", "get", "GSM", "X", "--text=yes"}, "option --text takes no value"},
        {{"relay-server", "--listen=relay.example:7000"}, "--listen needs ADDR:PORT"},
        {{"relay-server", "--listen=127.0.0.1:0", "--allow=ten"}, "--allow needs a numeric IPv4 address"},
        {{"relay-server", "--listen"}, "option --listen needs a value after the command"},
        {{"--port", "100", "--ip", "127.0.0.1", "generic", "identity"}, "--port 100 (Modbus TCP) is not for it", false},
        {{"--port", "100", "--ip", "127.0.0.1", "modem", "hangup"}, "modem hangup needs the modem's COM port", false},
        {{"-x", "modem", "hangup"}, "unknown option -x"},
        {{"modem", "dial"}, "modem dial needs the number"},
        {{"modem", "dial", "1", "2"}, "usage: zorv modem dial PHONE"},
        {{"modem", "dial", too_long_number}, "1 to 43 characters"},
        {{"--phone", "123", "modem", "dial", "456"}, "two numbers to dial"},
        {{"modem", "dial", "123", "--text"}, "unknown option --text for 'modem dial'"},
        {{"modem", "hangup", "now"}, "usage: zorv modem hangup"},
        {{"registry", "get", "GSM"}, "usage: zorv registry get SUBKEY NAME [--text]"},
        {{"registry", "set", "GSM", "X", "12x"}, "VALUE must be an integer"},
        {{"registry", "set", "GSM", "X", "2147483648"}, "VALUE must be an integer"},
        {{"registry", "set", "GSM", "X", "-2147483649"}, "VALUE must be an integer"},
        {{"registry", "set", "GSM", "X", too_long_text, "--text"}, "VALUE has 400 characters"},
        {{"registry", "set", "GSM", "X", "two\nlines", "--text"}, "one line of text"},
        {{"registry", "set", "GSM\\\\Inner", "X", "1"}, "SUBKEY must be a key name"},
        {{"registry", "set", "\\GSM", "X", "1"}, "SUBKEY must be a key name"},
        {{"registry", "set", std::string(300, 'k'), "X", "1"}, "SUBKEY is too long"},
        {{"registry", "set", "GSM", "", "1"}, "NAME must be a value name"},
    };
    // Every refused line must exit with 2, print nothing on stdout, and start its message with
    // "zorv: " followed by the help hint.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult r = zorv(c.on_port ? joined(port, c.args) : c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("zorv: ")) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'zorv --help'."), std::string::npos) << r.err;
    }
    // After all cases, the store has never been created and the pty has received nothing. This
    // shows that each refusal came before any file or port was opened.
    EXPECT_FALSE(std::filesystem::exists(settings.file())) << slurp(settings.file());
    EXPECT_TRUE(drain(line.master, 100).empty()) << "a refused command line wrote to the port";
}

TEST_F(Zorv, HelpListsEverySubcommandWithAnExample) {
    const RunResult all = zorv({"--help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    // Each subcommand must start a line indented by two spaces.
    for (const char* sub : {"modem dial PHONE", "modem hangup", "registry get SUBKEY NAME", "registry set SUBKEY NAME"})
        EXPECT_NE(all.out.find(std::string("\n  ") + sub), std::string::npos) << sub;
    // The hang-up example includes its newline, so nothing may follow it on its line.
    for (const char* example : {"zorv --port 5 --device /dev/ttyUSB0 --baud 9600 modem dial",
                                "zorv --port 5 --device /dev/ttyUSB0 modem hangup\n",
                                "zorv registry get GSM Extra_timeout", "zorv registry set GSM Extra_timeout 20"})
        EXPECT_NE(all.out.find(std::string("e.g. ") + example), std::string::npos) << example;
    EXPECT_NE(all.out.find("The call ends when zorv exits"), std::string::npos);
    EXPECT_NE(all.out.find("Exit status:"), std::string::npos);

    // One engine's help: its subcommands only; a bad command line with --help
    // still gets help.
    const RunResult modem = zorv({"modem", "dial", "--help", "--bogus"});
    EXPECT_EQ(modem.status, 0);
    EXPECT_NE(modem.out.find("modem dial PHONE"), std::string::npos);
    EXPECT_NE(modem.out.find("modem hangup"), std::string::npos);
    EXPECT_EQ(modem.out.find("registry"), std::string::npos);
}

}  // namespace
}  // namespace tools_test
