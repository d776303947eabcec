// zorv pqx7 as a real process against pqx7-sim, over RTU over TCP and a pty:
// the --json keys, the table with phases in columns, switching an output,
// clear commands, DM1 records, and exit codes for failures and bad usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "tests/pqx7/pqx7_sim_process.h"

namespace {

class ZorvPqx7 : public testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<pqx7_test::Pqx7Sim>(
            std::vector<std::string>{"--frozen", "--rtu-over-tcp", "127.0.0.1:0", "--pty", settings_.dir().file("tty"),
                                     "--control", "127.0.0.1:0"},
            settings_.dir().file("log"));
        ASSERT_TRUE(sim_->ready()) << sim_->ready_line();
    }
    // zorv over RTU over TCP (TCP port not 502), or over the pty as COM 5.
    kv9tm_test::RunResult tcp(std::vector<std::string> args) {
        args.insert(args.begin(), {"--ip", "127.0.0.1", "--tcp-port", std::to_string(sim_->port("rtu-over-tcp"))});
        return zorv(args);
    }
    kv9tm_test::RunResult serial(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", "5", "--device", sim_->endpoint("pty")});
        return zorv(args);
    }
    static kv9tm_test::RunResult zorv(const std::vector<std::string>& args) {
        std::vector<std::string> all{ZORV_PATH};
        all.insert(all.end(), args.begin(), args.end());
        return kv9tm_test::run(all, 60);
    }

    kv9tm_test::ScopedSettings settings_;
    std::unique_ptr<pqx7_test::Pqx7Sim> sim_;
};

TEST_F(ZorvPqx7, ValuesAsJsonAndAsATable) {
    const auto json = tcp({"pqx7", "values", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind("{\"v1\": 230, \"v2\": 231, \"v3\": 229, \"v12\": ", 0), 0u) << json.out;
    for (const char* key : {"\"v23\"", "\"v31\"", "\"il1\": 5", "\"il2\": 4", "\"il3\": 6", "\"ifn\"", "\"p1\": 1092.5",
                            "\"p123\"", "\"q123\"", "\"s123\"", "\"pf1\": 0.95", "\"pf\"", "\"fr\": 50",
                            "\"vfmedia\": 230", "\"vlmedia\"", "\"imedia\": 5}"})
        EXPECT_NE(json.out.find(key), std::string::npos) << key << " in " << json.out;

    const auto table = serial({"pqx7", "values"});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("L1          L2          L3"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("230.00      231.00      229.00"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("1092.5"), std::string::npos) << table.out;
}

TEST_F(ZorvPqx7, OutputClearAndRecords) {
    auto r = tcp({"pqx7", "output", "2", "on", "--slot", "3", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"output\": 2, \"slot\": 3, \"state\": \"on\"}\n");
    r = serial({"pqx7", "output", "1", "on"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sim_->control("get input 1287"), "ok " + std::to_string(1 << 7 | 1 << 0));

    r = tcp({"pqx7", "clear", "hours"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sim_->control("get holding 85"), "ok 0");  // element 9, low word (was 0E10H)

    r = serial({"pqx7", "dm1-records", "2", "5", "3", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"file\": 2, \"record\": 5, \"registers\": [8197, 8198, 8199]}\n");
}

TEST_F(ZorvPqx7, FailuresAndBadUsage) {
    ASSERT_EQ(sim_->control("fault exception:2,fc=3,nth=2"), "ok");
    auto r = tcp({"pqx7", "fft"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("reading the FFT failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("exception 2"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    for (const std::vector<std::string>& args : {std::vector<std::string>{"pqx7", "output", "3", "on"},
                                                 {"pqx7", "output", "1", "maybe"},
                                                 {"pqx7", "output", "1", "on", "--slot", "5"},
                                                 {"pqx7", "clear", "everything"},
                                                 {"pqx7", "dm1-records", "1", "0", "125"},
                                                 {"pqx7", "dm1-records", "1", "0"}}) {
        r = tcp(args);
        EXPECT_EQ(r.status, 2) << args[1] << " " << r.err;
    }
    // Nothing reached the instrument but the FFT's two requests.
    EXPECT_EQ(sim_->requests().size(), 2u);
}

}  // namespace
