// zorv ft12 as a real process against ft12-sim: the command-line contract
// (answers in hex or JSON, link address, line switches, exit statuses).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tipo3_test {
namespace {

using kv9tm_test::RunResult;

// Each test gets a fresh ft12-sim at link address 7, with class 2 data 0A0B. zorv runs as a
// separate process for every command, so nothing but the command line carries state between calls.
class ZorvFt12 : public ::testing::Test {
  protected:
    void SetUp() override {
        station_ = std::make_unique<kv9tm_test::Child>(
            FT12_SIM_PATH, std::vector<std::string>{"--pty", tmp().file("ft12"), "--log", tmp().file("ft12.log"),
                                                    "--class2", "0A0B", "--address", "7"});
        ASSERT_EQ(station_->ready_line(), "ft12-sim ready pty=" + tmp().file("ft12"));
    }

    RunResult zorv(std::vector<std::string> args) const {
        // Port 4 is mapped to the station's pty with --device, and --id 7 matches the station's
        // --address. Test arguments are appended after these.
        std::vector<std::string> all{ZORV_PATH, "--port", "4", "--device", tmp().file("ft12"), "--id", "7"};
        all.insert(all.end(), args.begin(), args.end());
        return kv9tm_test::run(all, 40);
    }
    // The pty, the station log and the tool's settings all live in the one ScopedSettings scratch
    // directory.
    const kv9tm_test::TempDir& tmp() const { return settings_.dir(); }
    std::vector<std::string> station_log() const { return kv9tm_test::read_lines(tmp().file("ft12.log")); }

    kv9tm_test::ScopedSettings settings_;
    std::unique_ptr<kv9tm_test::Child> station_;
};

TEST_F(ZorvFt12, LinkRequestAndSendPrintWhatCameBack) {
    RunResult r = zorv({"ft12", "link", "0", "--parity", "even"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The ACK fixed frame for address 7 is 10 00 07 00 07 16, with checksum 00 + 07 + 00 = 07.
    EXPECT_EQ(r.out, "100007000716\n");

    // A new process starts with the bit at 0; the station expects 1 after a reset.
    r = zorv({"--json", "ft12", "request", "11", "--fcb", "1", "--extra-time", "0.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The variable answer has checksum 08 + 07 + 00 + 0A + 0B = 0x24, the 24 before the final 16.
    EXPECT_EQ(r.out, "{\"answer\": \"680505680807000A0B2416\"}\n");

    r = zorv({"ft12", "send", "0102", "--fcb=0", "--data-bits", "8", "--stop-bits", "2", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"answer\": \"100007000716\"}\n");

    // Control octets 40, 7B and 53 are for the reset, for the request sent with --fcb 1, and for
    // the send with --fcb=0. The send's checksum is 53 + 07 + 00 + 01 + 02 = 0x5D.
    EXPECT_EQ(station_log(), (std::vector<std::string>{"rx 10 40 07 00 47 16", "rx 10 7B 07 00 82 16",
                                                       "rx 68 05 05 68 53 07 00 01 02 5D 16"}));
}

TEST_F(ZorvFt12, FailuresExitOneAndBadCommandLinesExitTwoBeforeAnythingOpens) {
    // The bit the station takes for a repetition: it answers the reset's ACK
    // again, which is no variable frame.
    ASSERT_EQ(zorv({"ft12", "link", "0"}).status, 0);
    // This process starts with the bit at 0 again. The station, reset by the previous process,
    // expects 1, answers with the ACK again, and zorv exits 1 with nothing on stdout.
    RunResult r = zorv({"--baud", "115200", "ft12", "request", "11"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");

    // Out-of-range function, missing function, bad parity, data bits, stop bits and extra times,
    // an odd-length or non-hex payload, 253 data octets, and --ip with ft12. Each must exit 2.
    const std::vector<std::vector<std::string>> bad = {
        {"ft12", "link", "16"},
        {"ft12", "link"},
        {"ft12", "link", "9", "--parity", "mark"},
        {"ft12", "link", "9", "--data-bits", "9"},
        {"ft12", "link", "9", "--stop-bits", "3"},
        {"ft12", "link", "9", "--extra-time", "1"},
        {"ft12", "request", "11", "--extra-time", "-1"},
        {"ft12", "request", "11", "--extra-time"},
        {"ft12", "send", "010"},
        {"ft12", "send", "0G"},
        {"ft12", "send", std::string(253 * 2, 'A')},
        {"--ip", "127.0.0.1", "ft12", "link", "9"},
    };
    for (const auto& args : bad) {
        std::string line;
        for (const auto& a : args)
            line += a.substr(0, 20) + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(zorv(args).status, 2);
    }
    // The log still holds only the three lines left by the link and request calls above, so no
    // refused command line reached the pty.
    EXPECT_EQ(station_log().size(), 3u) << "nothing more reached the station";

    // A device path that does not exist gives exit 3, separate from 1 for a failed exchange and 2
    // for a bad command line.
    r = kv9tm_test::run({ZORV_PATH, "--port", "9", "--device", tmp().file("none"), "ft12", "link", "9"}, 40);
    EXPECT_EQ(r.status, 3) << r.err;
}

}  // namespace
}  // namespace tipo3_test
