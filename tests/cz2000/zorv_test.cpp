// zorv cz2000 against cz2000-sim, as a user runs it: on the real clock, so
// each dialogue takes its 5 s or so of the unit's pauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cz2000_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace cz2000_test {
namespace {

class ZorvCz2000 : public ::testing::Test {
  protected:
    void start(const std::vector<std::string>& extra) {
        std::vector<std::string> args{"--pty", dir_.file("cz")};
        args.insert(args.end(), extra.begin(), extra.end());
        unit_ = std::make_unique<UnitSim>(args);
        ASSERT_TRUE(unit_->ready()) << unit_->ready_line();
    }
    kv9tm_test::RunResult zorv(const std::vector<std::string>& words) {
        std::vector<std::string> args{KV9TM_ZORV_PATH, "--port", "7", "--device", dir_.file("cz")};
        args.insert(args.end(), words.begin(), words.end());
        return kv9tm_test::run(args, 60);
    }

    kv9tm_test::TempDir dir_;
    std::unique_ptr<UnitSim> unit_;
};

TEST_F(ZorvCz2000, ReadsOneCounter) {
    start({"--record", "3:12345678=4711", "--damaged", "3:5=5"});
    auto r = zorv({"--json", "cz2000", "read", "3", "12345678"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"value\": 4711}\n");

    r = zorv({"--show-errors", "cz2000", "read", "3", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("CRC"), std::string::npos) << r.err;
}

TEST_F(ZorvCz2000, ReadsTheBus) {
    start({"--record", "0:1=10", "--record", "3:12345678=4711", "--damaged", "3:5=5", "--junk", "?"});
    const auto r = zorv({"--json", "cz2000", "bus"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"records\": [{\"counter\": 12345678, \"value\": 4711}, {\"counter\": 1, \"value\": 10}]}\n");
}

// An answer longer than the reader takes loses its end, and every record of
// it falls out of step: no good record is a failure, not an empty bus.
TEST_F(ZorvCz2000, BusAnswersLongerThanTheReaderTakesAreAFailure) {
    start({"--fill", "0:100"});
    const auto r = zorv({"--json", "cz2000", "bus"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("answered, but no record in its answers was good"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1800 characters a block"), std::string::npos) << r.err;
}

// The reader keeps 400 records; a bus that fills them may hold more.
TEST_F(ZorvCz2000, ABusThatFillsTheReaderSaysSo) {
    start({"--fill", "0:56", "--fill", "1:56", "--fill", "2:56", "--fill", "3:56", "--fill", "4:56", "--fill", "5:56",
           "--fill", "6:56", "--fill", "7:56"});
    const auto r = zorv({"cz2000", "bus"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 400) << r.err;
    EXPECT_NE(r.err.find("the reader keeps 400 records, and the bus filled them"), std::string::npos) << r.err;
}

TEST_F(ZorvCz2000, RefusesWhatItCannotDo) {
    struct Case {
        std::vector<std::string> words;
        int status;
    };
    const Case cases[] = {
        {{"cz2000", "read", "x", "1"}, 2},
        {{"cz2000", "read", "1", "100000000"}, 2},
        {{"cz2000", "read", "1"}, 2},
        {{"--phone", "123", "cz2000", "bus"}, 2},
        {{"cz2000", "bus"}, 3},  // no unit behind the device
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.back());
        const auto r = zorv(c.words);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(ZorvCz2000, HelpListsBothSubcommandsWithExamples) {
    const auto r = kv9tm_test::run({KV9TM_ZORV_PATH, "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"\n  cz2000 read BLOCK COUNTER", "\n  cz2000 bus",
                             "e.g. zorv --port 4 --device /dev/ttyUSB0 cz2000 read 3 12345678",
                             "e.g. zorv --port 4 --device /dev/ttyUSB0 --json cz2000 bus"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace cz2000_test
