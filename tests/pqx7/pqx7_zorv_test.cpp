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
    // Each value once, in the shortest form that reads back as the same float.
    EXPECT_NE(table.out.find("V (V)                  230         231         229         230\n"), std::string::npos)
        << table.out;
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
    EXPECT_NE(r.err.find("exception reply 02 (illegal data address), engine code -3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("request: function 3 at register 608, 62 registers"), std::string::npos) << r.err;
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

// Every reading command against values set in the simulator for the test:
// distinctive floats (shortest form, not the double's digits), counts as
// integers, scaled registers, cells that stay apart however long they are.
TEST_F(ZorvPqx7, ReadingCommandsShowWhatTheInstrumentHolds) {
    for (const char* set : {"setf holding 66 15234.5",     // energies and times, element 0
                            "seti32 holding 84 -5",        // element 9, a count
                            "setf holding 110 168.825",    // tariff counter 0
                            "setf holding 112 1125.5",     // tariff counter 1
                            "set input 528 0xFFF6",        // THD V1: -0.1 %
                            "set input 534 4321",          // a harmonic register as read
                            "setf holding 178 241.49998",  // maxima and minima, first
                            "setf holding 286 1000.25",    // maximum demand 0
                            "set holding 2224 15",         // its configuration 0
                            "set input 2050 4321",         // the user password
                            "set holding 2080 1234",       // cost tariff 0: 12.34
                            "set input 2048 3",            // modules connected
                            "set input 1286 0x0500",       // X3 inputs 1 and 3
                            "set input 1888 0x4142"})      // firmware versions: "AB..."
        ASSERT_EQ(sim_->control(set), "ok") << set;

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;      // fragments of stdout
        std::vector<std::string> not_shown;  // must not appear
    };
    const Case cases[] = {
        {{"energies"},
         {"  0                15234.5\n", "  9                     -5\n", "  0                168.825   ",
          "  1                 1125.5   "},
         {"168.82501220703125", "15234.5000"}},
        {{"energies", "--json"},
         {"{\"energies_times\": [15234.5, ", ", 12.5, -5, ", "\"tariffs\": [168.825, 1125.5, "},
         {"168.82501220703125"}},
        {{"harmonics"},
         {"  V                   -0.1         2.4        2.28\n", "  534                 4321   "},
         {"65526"}},
        {{"harmonics", "--json"},
         {"{\"thdv1\": -0.1, \"thdv2\": 2.4, ", "\"harmonics_thd\": [65526, 240, 228, 812, 790, 845, 4321, "},
         {}},
        {{"maxmin"}, {"pair                 first      second\n", "0                241.49998       218.5\n"}, {}},
        {{"maxmin", "--json"}, {"{\"maxmin\": [241.49998, 218.5, "}, {"241.4999847"}},
        {{"demand"}, {"0                  1000.25\n", "config                  15   "}, {}},
        {{"demand", "--json"}, {"{\"demand\": [1000.25, ", "\"config\": [15, "}, {}},
        {{"config"},
         {"  2050 password      hidden\n", "Tariff                cost         CO2\n", "  0                  12.34   "},
         {"4321", "12.340000"}},
        {{"config", "--show-password"}, {"  2050 password        4321\n"}, {}},
        {{"config", "--json"}, {"{\"basic\": [null, ", "\"cost_tariffs\": [12.34, "}, {"4321"}},
        {{"config", "--json", "--show-password"}, {"{\"basic\": [4321, "}, {}},
        {{"modules"},
         {"connected                3   ", "input 1                  0           0           1           0\n",
          "input 3                  0           0           1           0\n"},
         {}},
        {{"modules", "--json"},
         {"{\"connected\": [3, ", "{\"slot\": 3, \"inputs\": [1, 0, 1, 0], \"outputs\": [0, 0]}"},
         {}},
        {{"versions"}, {"ABX7 FW"}, {}},
        {{"versions", "--json"}, {"{\"versions\": \"ABX7 FW"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args{"pqx7"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = tcp(args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& fragment : c.shown)
            EXPECT_NE(r.out.find(fragment), std::string::npos) << "no '" << fragment << "' in:\n" << r.out;
        for (const std::string& fragment : c.not_shown)
            EXPECT_EQ(r.out.find(fragment), std::string::npos) << "'" << fragment << "' in:\n" << r.out;
    }
}

// A failed write is told in the same wording as kv9tm-cli's: the engine's
// result, the request (a coil here) and the link.
TEST_F(ZorvPqx7, AFailedWriteNamesTheRequestAndTheLink) {
    ASSERT_EQ(sim_->control("fault exception:4,fc=5"), "ok");
    const auto r = tcp({"pqx7", "output", "2", "on", "--slot", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("zorv: switching the output failed: exception reply 04 (server device failure), engine "
                         "code -3; request: function 5 at coil 3; address 1 on 127.0.0.1:" +
                         std::to_string(sim_->port("rtu-over-tcp")) + " (RTU over TCP)"),
              std::string::npos)
        << r.err;
}

// A Modbus TCP gateway on a port other than 502: --port 100 takes Modbus TCP
// framing on any TCP port; the same port without it speaks RTU frames, which
// a Modbus TCP server does not answer.
TEST(ZorvPqx7Link, ModbusTcpOnAnyPortWithPort100) {
    kv9tm_test::TempDir dir;
    pqx7_test::Pqx7Sim sim({"--frozen", "--tcp", "127.0.0.1:0"}, dir.file("log"));
    ASSERT_TRUE(sim.ready()) << sim.ready_line();
    const std::string port = std::to_string(sim.port("tcp"));
    auto r = kv9tm_test::run(
        {ZORV_PATH, "--port", "100", "--ip", "127.0.0.1", "--tcp-port", port, "--json", "pqx7", "values"}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"v1\": 230, ", 0), 0u) << r.out;
    r = kv9tm_test::run(
        {ZORV_PATH, "--port=100", "--ip=127.0.0.1", "--tcp-port=" + port, "--pause=0", "pqx7", "versions"}, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("PQX7 FW"), std::string::npos) << r.out;
}

// The PQX7 is reached on a COM port or over TCP: a modem or relay route is
// refused before anything opens.
TEST_F(ZorvPqx7, RoutesTheModbusEngineCannotTakeAreRefused) {
    for (const std::vector<std::string>& link :
         {std::vector<std::string>{"--phone", "123"}, std::vector<std::string>{"--relay", "127.0.0.1:9"}}) {
        std::vector<std::string> args = link;
        args.insert(args.end(), {"--port", "5", "--device", sim_->endpoint("pty"), "pqx7", "values"});
        const auto r = zorv(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("drop --phone and --relay"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(sim_->requests().empty());
}

}  // namespace
