// The five simulators' command lines, read by the one option reader of the
// simulators' kit: each takes, refuses and explains its words the same way,
// with the same messages and exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tools_test {

using namespace kv9tm_test;
namespace {

struct Simulator {
    std::string name;
    std::string path;
    std::vector<std::string> required;  // what makes a run valid (an endpoint, the pty)
    std::string number;                 // a bounded number option
    std::string number_bounds;          // its message's bounds ("0 to 3")
};

std::vector<Simulator> simulators(const TempDir& tmp) {
    const std::string link = tmp.file("link");
    return {
        {"kv9tm-sim", KV9TM_SIM_PATH, {"--tcp", "127.0.0.1:0"}, "--mode", "0 to 3"},
        {"pqx7-sim", KV9TM_PQX7_SIM_PATH, {"--tcp", "127.0.0.1:0"}, "--id", "1 to 247"},
        {"modem-sim", KV9TM_MODEM_SIM_PATH, {"--pty", link}, "--flood", "0 to 1000000 bytes"},
        {"ft12-sim", KV9TM_FT12_SIM_PATH, {"--pty", link}, "--address", "0 to 65535"},
        {"cz2000-sim", KV9TM_CZ2000_SIM_PATH, {"--pty", link}, "--login-padding", "0 to 4096"},
    };
}

struct Case {
    std::vector<std::string> before, after;  // words around the required ones
    int status;
    std::string out;  // the start of standard output ("" for nothing)
    std::string err;  // standard error's first line after "PROGRAM: " ("" for none)
};

TEST(SimulatorOptions, OneReaderOneWayOfSayingIt) {
    TempDir tmp;
    for (const Simulator& s : simulators(tmp)) {
        const std::vector<Case> cases = {
            {{"--version"}, {}, 0, s.name + " 1.0.0\n", ""},
            // Help and version as soon as they are read, whatever follows.
            {{"--help", "--bogus"}, {}, 0, "Usage: " + s.name, ""},
            {{"-h"}, {}, 0, "Usage: " + s.name, ""},
            {{}, {"--version", "--bogus"}, 0, s.name + " 1.0.0\n", ""},
            // An unknown word is unknown wherever it stands, last included.
            {{}, {"--bogus"}, 2, "", "unknown option --bogus"},
            {{}, {"--bogus", "1"}, 2, "", "unknown option --bogus"},
            {{}, {"stray"}, 2, "", "unknown option stray"},
            {{}, {s.number}, 2, "", "option " + s.number + " needs a value"},
            {{}, {s.number, "99999999"}, 2, "", s.number + ": must be " + s.number_bounds + ", not '99999999'"},
            {{}, {s.number, "1x"}, 2, "", s.number + ": must be " + s.number_bounds + ", not '1x'"},
            {{}, {s.number, ""}, 2, "", s.number + ": must be " + s.number_bounds + ", not ''"},
            // A value is the next word, whatever it looks like.
            {{}, {s.number, "--help"}, 2, "", s.number + ": must be " + s.number_bounds + ", not '--help'"},
        };
        for (const Case& c : cases) {
            std::vector<std::string> args = {s.path};
            args.insert(args.end(), c.before.begin(), c.before.end());
            args.insert(args.end(), s.required.begin(), s.required.end());
            args.insert(args.end(), c.after.begin(), c.after.end());
            std::string line;
            for (std::size_t i = 1; i < args.size(); ++i)
                line += " " + args[i];
            const RunResult r = run(args, 20);
            EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
            EXPECT_TRUE(r.out.starts_with(c.out)) << line << "\n" << r.out;
            if (c.out.empty()) {
                EXPECT_EQ(r.out, "") << line;
            }
            if (c.err.empty()) {
                EXPECT_EQ(r.err, "") << line;
            } else {
                EXPECT_EQ(r.err, s.name + ": " + c.err + "\nTry '" + s.name + " --help'.\n") << line;
            }
        }
    }
}

// What each simulator needs before it runs, in its own words; an empty
// path or link is refused before anything is opened.
TEST(SimulatorOptions, RequiredOptions) {
    TempDir tmp;
    const struct {
        std::string path;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {KV9TM_SIM_PATH, {}, "kv9tm-sim: no endpoint given (--tcp, --rtu-over-tcp, --serial or --pty)"},
        {KV9TM_SIM_PATH, {"--pty", ""}, "kv9tm-sim: --pty: needs a value"},
        {KV9TM_PQX7_SIM_PATH, {"--frozen"}, "pqx7-sim: no endpoint given (--tcp, --rtu-over-tcp or --pty)"},
        {KV9TM_MODEM_SIM_PATH, {"--echo"}, "modem-sim: no --pty given"},
        {KV9TM_FT12_SIM_PATH, {"--nack"}, "ft12-sim: --pty LINK is required"},
        {KV9TM_FT12_SIM_PATH, {"--pty", ""}, "ft12-sim: --pty: needs a value"},
        {KV9TM_CZ2000_SIM_PATH, {"--silent"}, "cz2000-sim: --pty LINK is required"},
        {KV9TM_CZ2000_SIM_PATH, {"--pty", ""}, "cz2000-sim: --pty: needs a value"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {c.path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args, 20);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_TRUE(r.err.starts_with(c.err + "\n")) << r.err;
    }
}

}  // namespace
}  // namespace tools_test
