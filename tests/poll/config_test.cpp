// zorv-poll's configuration: what it takes, and what it refuses with the
// file, line and reason; the state message and the exposition text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "tools/poll/config.h"
#include "tools/poll/metrics.h"
#include "tools/poll/supervisor.h"
#include "tools/poll/worker.h"

namespace {

using zorv_poll::Config;
using zorv_poll::load_config;

constexpr char kBroker[] = "[broker]\nhost = 127.0.0.1\n";

// What one load() call gives back: the parsed configuration when load_config accepted the text,
// otherwise the reason it filled in, plus the path the text was written to.
struct Loaded {
    std::optional<Config> config;
    std::string error;
    // Kept so that a refusal can be checked to start with this exact path.
    std::string path;
};

// Writes text to poll.ini and parses it with load_config, which returns an empty optional and
// fills error when it refuses the file.
Loaded load(const std::string& text) {
    // Static, so every call in the test binary writes to the same directory and overwrites the
    // previous poll.ini instead of making a new directory each time.
    static kv9tm_test::TempDir dir;
    Loaded out;
    out.path = dir.file("poll.ini");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_config opens it.
    std::ofstream(out.path) << text;
    out.config = load_config(out.path, out.error);
    return out;
}

TEST(PollConfig, ReadsBrokerMetricsAndMeters) {
    // Four meters: line1 and analyser each on their own IP endpoint, while bus-a and bus-b share
    // one serial device and differ only in id.
    const Loaded l = load(
        "; plant A\n"
        "[broker]\nhost = broker.local\nport = 8883\nclient_id = poller-a\ntopic_prefix = plant/a\n"
        "[metrics]\nlisten = 0.0.0.0:9101\n"
        "[meter:line1]\ndriver = kv9tm\nip = 10.0.0.5\ntcp_port = 1503\nid = 7\ninterval = 2\n"
        "[meter:analyser]\ndriver = PQX7\nport = 100\nip = 10.0.0.6\ninterval = 0.5\n"
        "[meter:bus-a]\ndriver = kv9tm\nport = 3\ndevice = /dev/ttyUSB0\nbaud = 19200\nmode = 2\n"
        "[meter:bus-b]\ndriver = kv9tm\nport = 3\ndevice = /dev/ttyUSB0\nbaud = 19200\nmode = 2\nid = 2\n");
    // Streams l.error so that an unexpected refusal shows its file, line and reason.
    ASSERT_TRUE(l.config) << l.error;
    const Config& c = *l.config;
    EXPECT_EQ(c.broker.host, "broker.local");
    EXPECT_EQ(c.broker.port, 8883);
    EXPECT_EQ(c.broker.client_id, "poller-a");
    EXPECT_EQ(c.broker.topic_prefix, "plant/a");
    ASSERT_TRUE(c.metrics_host);
    EXPECT_EQ(*c.metrics_host, "0.0.0.0");
    EXPECT_EQ(c.metrics_port, 9101);
    ASSERT_EQ(c.meters.size(), 4u);
    const auto& m0 = c.meters[0];
    EXPECT_EQ(m0.name, "line1");
    EXPECT_EQ(m0.driver, zorv_poll::Driver::Kv9tm);
    EXPECT_EQ(m0.link.port, 99);  // ip alone: the TCP link, RTU frames on a port other than 502
    EXPECT_FALSE(m0.link.modbus_tcp());
    EXPECT_EQ(m0.link.tcp_port, 1503);
    EXPECT_EQ(m0.link.id, 7);
    EXPECT_EQ(m0.interval, 2);
    // The driver name is matched without regard to case, since "PQX7" is read as Driver::Pqx7.
    EXPECT_EQ(c.meters[1].driver, zorv_poll::Driver::Pqx7);
    // port = 100 with an ip gives Modbus TCP framing, unlike line1's port 99.
    EXPECT_TRUE(c.meters[1].link.modbus_tcp());
    // The interval is a real number, so fractions of a second are accepted.
    EXPECT_EQ(c.meters[1].interval, 0.5);
    EXPECT_EQ(c.meters[2].link.port, 3);
    EXPECT_EQ(c.meters[2].link.device, "/dev/ttyUSB0");
    EXPECT_EQ(c.meters[2].link.baud, 19200);
    EXPECT_EQ(c.meters[2].link.mode, 2);
    // One worker per link: the two TCP endpoints apart, the bus's meters together.
    const auto groups = zorv_poll::worker_groups(c);
    // line1 and analyser form one group each, and both bus meters share the third group because
    // they use the same device.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[2].size(), 2u);
    // Within a group, meters keep the order of their sections, so bus-b comes after bus-a.
    EXPECT_EQ(groups[2][1]->name, "bus-b");
}

TEST(PollConfig, DefaultsAndOneProcess) {
    // processes = single is set so that both meters end up in one worker, even though they sit on
    // different IP addresses.
    const Loaded l = load(std::string(kBroker) +
                          "[poller]\nprocesses = single\npause_ms = 20\n"
                          "[meter:a]\ndriver = kv9tm\nip = 10.0.0.5\n[meter:b]\ndriver = kv9tm\nip = 10.0.0.6\n");
    ASSERT_TRUE(l.config) << l.error;
    // Omitted broker keys fall back to port 1883, prefix "zorv" and a generated client_id
    // beginning "zorv-poll-".
    EXPECT_EQ(l.config->broker.port, 1883);
    EXPECT_EQ(l.config->broker.topic_prefix, "zorv");
    EXPECT_TRUE(l.config->broker.client_id.starts_with("zorv-poll-"));
    EXPECT_FALSE(l.config->metrics_host);
    // With no interval the default is 10 s, and with no tcp_port the default is 502, which the
    // test expects to count as Modbus TCP.
    EXPECT_EQ(l.config->meters[0].interval, 10);
    EXPECT_EQ(l.config->meters[0].link.tcp_port, 502);
    EXPECT_TRUE(l.config->meters[0].link.modbus_tcp());
    // pause_ms is optional; it is present here only because [poller] sets it.
    EXPECT_EQ(*l.config->pause_ms, 20);
    // One group for two separate endpoints, because processes = single puts every meter into one
    // worker.
    EXPECT_EQ(zorv_poll::worker_groups(*l.config).size(), 1u);
}

// Each refused file names the line at fault and why.
TEST(PollConfig, RefusesWithFileLineAndReason) {
    const std::string meter = "[meter:m]\ndriver = kv9tm\nip = 10.0.0.5\n";
    struct Case {
        std::string text;
        // Starts with the line number, or with a space when the reason concerns the whole file
        // (for example a missing section), so it reads "path: reason".
        std::string where_and_why;  // after "<path>:"
    } cases[] = {
        {"[broker]\nport = 1883\n" + meter, "1: [broker] needs 'host'"},
        {meter, " no [broker] section"},
        {kBroker, " no [meter:NAME] section"},
        {std::string(kBroker) + "port = 70000\n" + meter, "3: 'port' must be an integer from 1 to 65535, not '70000'"},
        {std::string(kBroker) + "hots = x\n" + meter, "3: unknown key 'hots' in [broker]"},
        {std::string(kBroker) + "host = y\n" + meter, "3: key 'host' appears twice in [broker] (first on line 2)"},
        {std::string(kBroker) + "just words\n" + meter, "3: not a 'key = value' line"},
        {"host = x\n" + std::string(kBroker) + meter, "1: a line before the first section"},
        {std::string(kBroker) + "[broker\n" + meter, "3: a section name without its closing ']'"},
        {std::string(kBroker) + meter + meter, "6: section [meter:m] appears twice"},
        {std::string(kBroker) + "[metric]\n" + meter,
         "3: unknown section [metric] (broker, metrics, poller, meter:NAME)"},
        {std::string(kBroker) + "[metrics]\nlisten = 300.0.0.1:9100\n" + meter,
         "4: 'listen' must be ADDR:PORT with a numeric IPv4 address (or localhost) and a port from 0 to 65535, not "
         "'300.0.0.1:9100'"},
        {std::string(kBroker) + "[metrics]\nlisten = 9100\n" + meter, "4: 'listen' must be ADDR:PORT"},
        {std::string(kBroker) + "[meter:a b]\ndriver = kv9tm\n",
         "3: a meter's name is 1 to 64 letters, digits, '_' or '-', not 'a b'"},
        {std::string(kBroker) + "[meter:m]\nip = 1.2.3.4\n", "3: [meter:m] needs 'driver'"},
        {std::string(kBroker) + "[meter:m]\ndriver = kv9\n", "4: 'driver' must be kv9tm or pqx7, not 'kv9'"},
        {std::string(kBroker) + "[meter:m]\ndriver = kv9tm\nport = 99\n",
         "5: the TCP link (port 99 or 100) needs 'ip'"},
        {std::string(kBroker) + "[meter:m]\ndriver = kv9tm\nport = 2\nip = 1.2.3.4\n", "6: 'ip' is for the TCP link"},
        {std::string(kBroker) + "[meter:m]\ndriver = kv9tm\nip = 1.2.3.4\ndevice = /dev/ttyS0\n",
         "6: 'device' is for a serial port, not the TCP link"},
        {std::string(kBroker) + "[meter:m]\ndriver = kv9tm\nport = 2\ntcp_port = 1502\n",
         "6: 'tcp_port' is for the TCP link"},
        {std::string(kBroker) + "[meter:m]\ndriver = kv9tm\nid = 248\n", "5: 'id' must be an integer from 1 to 247"},
        {std::string(kBroker) + "[meter:m]\ndriver = kv9tm\nmode = 4\n", "5: 'mode' must be an integer from 0 to 3"},
        {std::string(kBroker) + "[meter:m]\ndriver = kv9tm\ninterval = 0\n",
         "5: 'interval' must be a number from 0.1 to 86400, not '0'"},
        {std::string(kBroker) + "[meter:m]\ndriver = kv9tm\ninterval = soon\n", "5: 'interval' must be a number"},
        {std::string(kBroker) + "[meter:a]\ndriver = kv9tm\nport = 2\n[meter:b]\ndriver = kv9tm\nport = 2\n",
         "6: meter b has the address (id 1) of a (line 3) on the same link"},
        {std::string(kBroker) +
             "[meter:a]\ndriver = kv9tm\nport = 2\n[meter:b]\ndriver = kv9tm\nport = 2\nid = 2\nbaud = 19200\n",
         "6: meter b shares COM2 with a (line 3) but not its device, baud and mode"},
        {std::string(kBroker) +
             "[meter:a]\ndriver = kv9tm\nip = 10.0.0.1\ntcp_port = 1502\n[meter:b]\ndriver = pqx7\n" +
             "port = 100\nip = 10.0.0.1\ntcp_port = 1502\nid = 2\n",
         "7: meter b shares 10.0.0.1:1502 with a (line 3) but not its framing (port 99 or 100)"},
        {std::string(kBroker) + "password_file = /nonexistent/pw\nusername = u\n" + meter,
         "3: 'password_file': cannot read /nonexistent/pw"},
        {std::string(kBroker) + "topic_prefix = a/#\n" + meter, "3: 'topic_prefix' must be a topic without '+', '#'"},
        {std::string(kBroker) + "tls_cert = /etc/hostname\n" + meter, "3: 'tls_cert' and 'tls_key' go together"},
    };
    for (const Case& c : cases) {
        const Loaded l = load(c.text);
        EXPECT_FALSE(l.config) << c.text;
        // starts_with lets the loader add more text after the expected reason without failing the
        // test.
        EXPECT_TRUE(l.error.starts_with(l.path + ":" + c.where_and_why))
            << l.error << "\nexpected: " << c.where_and_why;
    }
}

TEST(PollConfig, MissingFileIsNamed) {
    std::string error;
    // A file that cannot be opened is refused with its path, followed by the system's error text
    // in parentheses.
    EXPECT_FALSE(load_config("/nonexistent/poll.ini", error));
    EXPECT_EQ(error, "/nonexistent/poll.ini: cannot read the file (No such file or directory)");
}

TEST(PollState, JsonHasTimeAndNumbersAndNullForNonFinite) {
    // 2026-12-14 06:30:00.123 UTC
    EXPECT_EQ(zorv_poll::iso_time(1797229800123), "2026-12-14T06:30:00.123Z");
    // Values arrive as text: a finite number is written without quotes, nan and -inf both become
    // null, and milliseconds are padded to three digits, so 005 stays ".005".
    EXPECT_EQ(zorv_poll::state_json(1797229800005, {{"voltage", "230.5"}, {"current", "nan"}, {"power", "-inf"}}),
              "{\"time\": \"2026-12-14T06:30:00.005Z\", \"voltage\": 230.5, \"current\": null, \"power\": null}");
}

TEST(PollMetrics, NamesCarryTheirUnits) {
    const std::pair<const char*, const char*> cases[] = {
        {"voltage", "zorv_meter_voltage_volts"},
        {"current", "zorv_meter_current_amperes"},
        {"power", "zorv_meter_power_watts"},
        {"energy1", "zorv_meter_energy1_joules"},
        {"time2", "zorv_meter_time2_seconds"},
        {"v12", "zorv_meter_v12_volts"},
        {"il3", "zorv_meter_il3_amperes"},
        {"ifn", "zorv_meter_ifn_amperes"},
        {"p123", "zorv_meter_p123_watts"},
        {"pf2", "zorv_meter_pf2_ratio"},
        {"q1", "zorv_meter_q1_vars"},
        {"s123", "zorv_meter_s123_volt_amperes"},
        {"fr", "zorv_meter_fr_hertz"},
        {"vfmedia", "zorv_meter_vfmedia_volts"},
        {"imedia", "zorv_meter_imedia_amperes"},
    };
    // Each key's metric name gets a unit suffix chosen by the key's form, for example p123 gives
    // watts and s123 gives volt_amperes.
    for (const auto& [key, name] : cases)
        EXPECT_EQ(zorv_poll::metric_name(key), name);
    // Every PQX7 value has a unit.
    for (const char* key : zorv_poll::kPqx7Names)
        EXPECT_NE(zorv_poll::metric_name(key), std::string("zorv_meter_") + key) << key;
}

TEST(PollMetrics, ExpositionGroupsEachFamily) {
    std::map<std::string, zorv_poll::MeterMetrics> meters;
    // The fields are filled in order; c's 4 in the fourth slot shows up as
    // transactions_failed_total, and the last slot is a time in milliseconds.
    meters["a"] = {{{"voltage", "230"}, {"current", "nan"}}, true, 9, 1, 1797229800123};
    meters["b"] = {{{"voltage", "231.5"}, {"energy1", "2.5"}}, true, 3, 0, 0};
    meters["c"] = {{}, false, 0, 4, 0};
    // The second argument is the poller-wide state; its last field appears as
    // zorv_poll_mqtt_dropped_total 3.
    const std::string text = zorv_poll::exposition(meters, {true, 12, 3});
    // Both meters' voltage lines have to follow one TYPE line directly, in map order a then b.
    EXPECT_NE(text.find("# TYPE zorv_meter_voltage_volts gauge\n"
                        "zorv_meter_voltage_volts{meter=\"a\"} 230\n"
                        "zorv_meter_voltage_volts{meter=\"b\"} 231.5\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("zorv_meter_current_amperes{meter=\"a\"} NaN\n"), std::string::npos);
    // Energy is converted to joules: 2.5 × 3,600,000 = 9,000,000, printed as 9e+06.
    EXPECT_NE(text.find("zorv_meter_energy1_joules{meter=\"b\"} 9e+06\n"), std::string::npos);  // 2.5 kWh
    EXPECT_EQ(text.find("{meter=\"c\"} 2"), std::string::npos);  // no values for a meter that failed
    EXPECT_NE(text.find("zorv_meter_up{meter=\"c\"} 0\n"), std::string::npos);
    EXPECT_NE(text.find("zorv_meter_transactions_failed_total{meter=\"c\"} 4\n"), std::string::npos);
    // Milliseconds become seconds with three decimals: 1797229800123 gives 1797229800.123, and b's
    // 0 gives 0.000.
    EXPECT_NE(text.find("zorv_meter_last_success_timestamp_seconds{meter=\"a\"} 1797229800.123\n"), std::string::npos);
    EXPECT_NE(text.find("zorv_meter_last_success_timestamp_seconds{meter=\"b\"} 0.000\n"), std::string::npos);
    EXPECT_NE(text.find("zorv_poll_mqtt_dropped_total 3\n"), std::string::npos);
    // One TYPE line per family.
    std::size_t types = 0;
    // Each hit moves the search one character past its start, so every occurrence of the TYPE line
    // is counted once.
    for (std::size_t at = 0; (at = text.find("# TYPE zorv_meter_voltage_volts", at)) != std::string::npos; ++at)
        ++types;
    EXPECT_EQ(types, 1u);
}

}  // namespace
