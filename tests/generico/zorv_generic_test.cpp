// zorv generic and zorv ascii as real processes against kv9tm-sim on a pty
// and on RTU over TCP: what each subcommand prints (text and --json), the
// word-swapped floats, echo removal, and the exit status of a failure and of
// a bad command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace generico_test {
namespace {

using kv9tm_test::RunResult;

// Prepends the program path, so args are exactly what follows the program name; the result carries
// exit status, stdout and stderr.
RunResult zorv(const std::vector<std::string>& args) {
    std::vector<std::string> all = {KV9TM_ZORV_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return kv9tm_test::run(all, 40);
}

// Takes a by value, so the caller's vector is left unchanged; joined({"--port", "2"}, {"--id",
// "4"}) gives {"--port", "2", "--id", "4"}.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ZorvGeneric : public ::testing::Test {
  protected:
    // Starts the sim on a pty named kv9tm in the settings directory, followed by the extra
    // options; it must run before serial() or tcp(), which dereference sim_.
    void start(const std::vector<std::string>& extra) {
        sim_ = std::make_unique<kv9tm_test::Sim>(settings_.dir().path(),
                                                 joined({"--pty", settings_.dir().file("kv9tm")}, extra));
    }
    std::vector<std::string> serial() const { return {"--port", "2", "--device", sim_->endpoint("pty")}; }
    std::vector<std::string> tcp() const {
        return {"--ip", "127.0.0.1", "--tcp-port", std::to_string(sim_->rtu_port())};
    }

    // Declared before sim_ so it is destroyed after it, keeping the directory the sim uses alive
    // until the sim is gone.
    kv9tm_test::ScopedSettings settings_;
    std::unique_ptr<kv9tm_test::Sim> sim_;
};

TEST_F(ZorvGeneric, RequestsPrintTheirValues) {
    ASSERT_NO_FATAL_FAILURE(start({"--id", "4"}));
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"generic", "identity"}, "identity: 4\n"},
        {{"--json", "generic", "identity"}, "{\"identity\": 4}\n"},
        {{"--json", "generic", "serial-number"}, "{\"serial_number\": \"000123\"}\n"},
        {{"generic", "type", "--json"}, "{\"type\": \"KV9TM\"}\n"},
        {{"--json", "generic", "read-float", "0x1000", "--swap"}, "{\"value\": 10}\n"},
        {{"--json", "generic", "write-float", "4096", "-2.5", "--swap", "--extra-time"}, "{\"written\": true}\n"},
        {{"generic", "read-float", "4096", "--swap"}, "value: -2.5\n"},
        {{"--json", "generic", "reset"}, "{\"reset\": true}\n"},
    };
    // Every case runs twice: once on the pty, once on RTU over TCP.
    for (const auto& route : {serial(), tcp()}) {
        // Resets the float at 4096 (0x1000) for each route, because the write-float case leaves
        // -2.5 there; without this, the second route's first read-float would print -2.5 instead
        // of 10.
        ASSERT_EQ(sim_->control("float 4096 10.0 swap"), "ok");
        for (const Case& c : cases) {
            const auto args = joined(joined(route, {"--id", "4"}), c.args);
            SCOPED_TRACE(::testing::PrintToString(args));
            const RunResult r = zorv(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, c.out);
        }
    }
    // The reset case runs once per route, so the sim counts two resets.
    EXPECT_EQ(sim_->control("resets"), "ok 2");
}

TEST_F(ZorvGeneric, EchoIsRemovedOnAskingAndAsciiReadsItAway) {
    // An echoing line at 300 baud; the sim has no --id here, so the identity read back is 1.
    ASSERT_NO_FATAL_FAILURE(start({"--echo", "--baud", "300"}));
    RunResult r = zorv(joined(serial(), {"--json", "generic", "identity", "--echo"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"identity\": 1}\n");
    // The reply length of 7 bytes shows as 14 hex digits, with the echoed request already read
    // away.
    r = zorv(joined(serial(), {"--json", "ascii", "010432E40001", "--reply-length", "7"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"reply\": \"010402000178F0\"}\n");
    // Options may follow the frame; without --json only the hex reply is printed.
    r = zorv(joined(serial(), {"ascii", "--reply-length", "7", "010432E40001"}));
    EXPECT_EQ(r.out, "010402000178F0\n");
}

TEST_F(ZorvGeneric, FailuresAndBadLines) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    // Every reply now fails its CRC, so the command exits 1 with nothing on stdout and the error
    // text on stderr.
    ASSERT_EQ(sim_->control("fault bad-crc,when=always"), "ok");
    RunResult r = zorv(joined(serial(), {"--show-errors", "generic", "type"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("CRC error (219600)"), std::string::npos) << r.err;
    const std::vector<std::vector<std::string>> bad = {
        {"generic", "read-float"},
        {"generic", "read-float", "65536"},
        {"generic", "write-float", "1", "nan"},
        {"generic", "identity", "--swap"},
        {"--mode", "2", "generic", "identity"},
        {"ascii", "0104"},
        {"ascii", "01", "--reply-length", "7"},
        {"ascii", "01043", "--reply-length", "7"},
        {"ascii", "010432E40001", "--reply-length", "2"},
        {"--phone", "555", "ascii", "010432E40001", "--reply-length", "7"},
    };
    // Each bad line must exit 2, not the 1 of a failed exchange, and print nothing; these run
    // while the CRC fault is still set.
    for (const auto& args : bad) {
        SCOPED_TRACE(::testing::PrintToString(args));
        r = zorv(joined(serial(), args));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace generico_test
