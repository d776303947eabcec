// The bash completion that kv9tm-cli and zorv write from their own tables
// (--bash-completion), run in a real bash as bash-completion would: the
// words typed so far in COMP_WORDS, the answer in COMPREPLY.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tools_test {

using namespace kv9tm_test;
namespace {

class Completion : public ::testing::Test {
  protected:
    // The script of a program, kept in the scratch directory.
    std::string script(const std::string& path, const std::string& name) {
        const RunResult r = run({path, "--bash-completion"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string file = tmp_.file(name + ".bash");
        std::ofstream(file) << r.out;
        return file;
    }
    // What the script offers for the words (the last one is being completed).
    static std::string complete(const std::string& file, const std::vector<std::string>& words) {
        std::vector<std::string> args = {
            "/bin/bash", "-c",
            "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); \"_${COMP_WORDS[0]//-/_}\"; "
            "echo \"${COMPREPLY[*]}\"",
            "bash", file};
        args.insert(args.end(), words.begin(), words.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
    }
    TempDir tmp_;
};

TEST_F(Completion, ZorvCommandsSubcommandsAndOptions) {
    const std::string zorv = script(KV9TM_ZORV_PATH, "zorv");
    const struct {
        std::vector<std::string> words;
        std::string offered;
    } cases[] = {
        {{"zorv", "ge"}, "generic"},
        {{"zorv", "--port", "2", "--device", "/dev/null", "p"}, "pqx7"},
        {{"zorv", "generic", "read-f"}, "read-float"},
        {{"zorv", "modem", ""}, "dial hangup"},
        {{"zorv", "--ip", "127.0.0.1", "kv9tm", "wa"}, "watch"},
        // The shared options, and the command's own switches once it is named.
        {{"zorv", "--tcp-"}, "--tcp-port"},
        {{"zorv", "--sw"}, ""},
        {{"zorv", "generic", "read-float", "--sw"}, "--swap"},
        {{"zorv", "kv9tm", "watch", "--inter"}, "--interval"},
        {{"zorv", "relay-server", "--al"}, "--allow"},
        {{"zorv", "ascii", "0104", "--reply"}, "--reply-length"},
        // Values: the framings, auto, nothing for a number.
        {{"zorv", "--mode", ""}, "0 1 2 3"},
        {{"zorv", "--base", "a"}, "auto"},
        {{"zorv", "--id", ""}, ""},
        // A value of an option is no command word.
        {{"zorv", "kv9tm", "watch", "--interval", "1", "--co"}, "--count"},
        {{"zorv", "--pause", "20", "gen"}, "generic"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& w : c.words)
            line += w + " ";
        EXPECT_EQ(complete(zorv, c.words), c.offered) << line;
    }
}

TEST_F(Completion, Kv9tmCliHasTheKv9tmCommandsAtTheTop) {
    const std::string cli = script(KV9TM_CLI_PATH, "kv9tm-cli");
    EXPECT_EQ(complete(cli, {"kv9tm-cli", ""}), "values counters config output set preset-counters watch");
    EXPECT_EQ(complete(cli, {"kv9tm-cli", "--ip", "127.0.0.1", "pre"}), "preset-counters");
    EXPECT_EQ(complete(cli, {"kv9tm-cli", "watch", "--c"}), "--count");
    EXPECT_EQ(complete(cli, {"kv9tm-cli", "--js"}), "--json");
    EXPECT_EQ(complete(cli, {"kv9tm-cli", "values", "x"}), "");
}

// The device is a file name.
TEST_F(Completion, DevicePathsAreFiles) {
    const std::string cli = script(KV9TM_CLI_PATH, "kv9tm-cli");
    { std::ofstream(tmp_.file("ttyUSB7")); }
    EXPECT_EQ(complete(cli, {"kv9tm-cli", "--device", tmp_.file("ttyUSB")}), tmp_.file("ttyUSB7"));
}

}  // namespace
}  // namespace tools_test
