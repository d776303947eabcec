// zorv-poll as a real process: kv9tm-sim and pqx7-sim as its meters, a real
// mosquitto broker on loopback that the test starts (and restarts), a
// subscriber of the test's own (libmosquitto) reading what was published,
// /metrics scraped with curl, checked with promtool and scraped by a real
// Prometheus server when those are installed.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pqx7/pqx7_sim_process.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/socket.h"
#include "support/temp_dir.h"
#include "support/timing.h"

namespace {

using kv9tm_test::Child;
using kv9tm_test::now;

// Polls pred every 20 ms until it holds or timeout seconds have passed.
bool eventually(const std::function<bool()>& pred, double timeout) {
    const double deadline = now() + timeout;
    while (now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

int free_port() {
    kv9tm_test::Listener l;
    return l.port;
}

// A mosquitto broker on loopback, with its store in the test's directory so
// that a restart keeps the sessions and queued messages, as a broker set up
// for persistence does.
class Broker {
  public:
    // extra: lines of the broker's configuration after the listener; without
    // them it takes anonymous clients.
    explicit Broker(const std::string& dir, const std::string& extra = "allow_anonymous true\n")
        : dir_(dir), port_(free_port()) {
        {
            std::ofstream conf(dir_ + "/mosquitto.conf");
            conf << "listener " << port_ << " 127.0.0.1\n"
                 << extra << "persistence true\npersistence_location " << dir_ << "/\nautosave_interval 1\n";
            // As root the broker would otherwise drop to a user that cannot write here.
            if (::geteuid() == 0) conf << "user root\n";
        }
        start();
    }
    void start() {
        child_ =
            std::make_unique<Child>(MOSQUITTO_PATH, std::vector<std::string>{"-c", dir_ + "/mosquitto.conf"}, false);
        ready_ = eventually([&] { return kv9tm_test::Client(port_).connected(); }, 5);
    }
    void stop() { child_->stop(); }
    bool ready() const { return ready_; }
    int port() const { return port_; }

  private:
    std::string dir_;
    int port_;
    std::unique_ptr<Child> child_;
    bool ready_ = false;
};

struct Message {
    std::string topic, payload;
    bool retained;
};

// The test's own MQTT client: subscribes to PREFIX/# with QoS 1 and keeps
// what comes. With a persistent session the broker keeps what is published
// while it is away, also across a restart of the broker.
class Subscriber {
  public:
    Subscriber(int port, const std::string& topic, bool persistent = false) {
        mosquitto_lib_init();
        m_ = mosquitto_new(persistent ? "poll-test-subscriber" : nullptr, !persistent, this);
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->topic_.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<Subscriber*>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->mutex_);
            s->messages_.push_back(
                {msg->topic,
                 std::string(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen)),
                 msg->retain});
        });
        mosquitto_reconnect_delay_set(m_, 1, 1, false);
        topic_ = topic;
        mosquitto_connect(m_, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_);
        eventually([&] { return subscribed_.load(); }, 5);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, true);
        mosquitto_destroy(m_);
        mosquitto_lib_cleanup();
    }
    std::vector<Message> messages(const std::string& topic = {}) {
        std::lock_guard lock(mutex_);
        std::vector<Message> out;
        for (const Message& m : messages_)
            if (topic.empty() || m.topic == topic) out.push_back(m);
        return out;
    }
    std::string last(const std::string& topic) {
        const auto all = messages(topic);
        return all.empty() ? std::string() : all.back().payload;
    }

  private:
    mosquitto* m_ = nullptr;
    std::string topic_;
    std::mutex mutex_;
    std::vector<Message> messages_;
    std::atomic<bool> subscribed_{false};
};

// A number of a state message: "key": value.
std::string field(const std::string& json, const std::string& key) {
    std::smatch m;
    if (std::regex_search(json, m, std::regex("\"" + key + "\": ([^,}]+)"))) return m[1];
    return {};
}

std::vector<std::string> keys(const std::string& json) {
    std::vector<std::string> out;
    const std::regex key("\"([a-z0-9_]+)\":");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), key); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

std::string shell_word(const std::string& s) {
    return "'" + s + "'";
}

// zorv-poll running on a configuration file, its stderr kept in a file.
class Poller {
  public:
    Poller(const std::string& dir, const std::string& config) : dir_(dir), err_(dir + "/poll.err") {
        write(config);
        child_ = std::make_unique<Child>(
            "/bin/sh", std::vector<std::string>{"-c", "exec " + shell_word(ZORV_POLL_PATH) + " " +
                                                          shell_word(dir_ + "/poll.ini") + " 2>>" + shell_word(err_)});
    }
    void write(const std::string& config) { std::ofstream(dir_ + "/poll.ini") << config; }
    bool ready() const { return child_->ready_line().starts_with("zorv-poll ready"); }
    const std::string& ready_line() const { return child_->ready_line(); }
    int metrics_port() const { return child_->port("metrics"); }
    pid_t pid() const { return child_->pid(); }
    int stop() { return child_->stop(); }
    std::string log() const {
        std::ifstream in(err_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string metrics() const {
        return kv9tm_test::run({CURL_PATH, "-sS", "http://127.0.0.1:" + std::to_string(metrics_port()) + "/metrics"})
            .out;
    }

  private:
    std::string dir_, err_;
    std::unique_ptr<Child> child_;
};

std::string broker_section(int port, const std::string& extra = {}) {
    return "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(port) +
           "\nclient_id = poller-test\ntopic_prefix = plant\n" + extra;
}

std::string tcp_meter(const std::string& name, const char* driver, int port, double interval) {
    return "[meter:" + name + "]\ndriver = " + driver + "\nip = 127.0.0.1\ntcp_port = " + std::to_string(port) +
           "\ninterval = " + std::to_string(interval) + "\n";
}

class PollService : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string(MOSQUITTO_PATH).empty() || std::string(CURL_PATH).empty())
            GTEST_SKIP() << "mosquitto and curl are needed (scripts/bootstrap.sh installs them)";
        broker_ = std::make_unique<Broker>(settings_.dir().path());
        ASSERT_TRUE(broker_->ready());
    }
    std::string dir() const { return settings_.dir().path(); }

    kv9tm_test::ScopedSettings settings_;
    std::unique_ptr<Broker> broker_;
};

// A KV9TM over RTU-over-TCP, a KV9TM on a serial line (a pty) and a PQX7 over
// Modbus TCP: their readings under PREFIX/NAME/state with the values the
// simulators hold, availability retained, /metrics in the exposition format,
// and everything said offline when the poller stops.
TEST_F(PollService, PublishesReadingsOfEveryMeter) {
    kv9tm_test::Sim kv9tm(dir());
    kv9tm_test::Sim serial(dir(), {"--pty", dir() + "/tty", "--log", dir() + "/serial.log"});
    pqx7_test::Pqx7Sim pqx7({"--frozen", "--tcp", "127.0.0.1:0", "--control", "127.0.0.1:0"}, dir() + "/pqx7.log");
    ASSERT_TRUE(pqx7.ready());
    Subscriber sub(broker_->port(), "plant/#");
    Poller poller(dir(), broker_section(broker_->port()) + "[metrics]\nlisten = 127.0.0.1:0\n" +
                             tcp_meter("line1", "kv9tm", kv9tm.rtu_port(), 0.3) +
                             "[meter:bus]\ndriver = kv9tm\nport = 4\ndevice = " + dir() + "/tty\ninterval = 0.3\n" +
                             "[meter:analyser]\ndriver = pqx7\nport = 100\nip = 127.0.0.1\n" +
                             "tcp_port = " + std::to_string(pqx7.port("tcp")) + "\ninterval = 0.3\n");
    ASSERT_TRUE(poller.ready()) << poller.log();
    ASSERT_TRUE(eventually(
        [&] {
            return sub.messages("plant/line1/state").size() >= 2 && sub.messages("plant/bus/state").size() >= 2 &&
                   sub.messages("plant/analyser/state").size() >= 2;
        },
        10))
        << poller.log();

    for (const char* name : {"line1", "bus"}) {
        const std::string state = sub.last(std::string("plant/") + name + "/state");
        EXPECT_TRUE(std::regex_search(
            state, std::regex("^\\{\"time\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\"")))
            << state;
        EXPECT_EQ(field(state, "voltage"), "230") << state;
        EXPECT_EQ(field(state, "current"), "5");
        EXPECT_EQ(field(state, "power"), "1092.5");
        EXPECT_EQ(field(state, "energy1"), "100");  // 100000 counts × reference 1 ÷ 1000
        EXPECT_EQ(field(state, "energy2"), "2.5");
        EXPECT_EQ(field(state, "time1"), "3600");
        EXPECT_EQ(field(state, "time2"), "7200");
    }
    EXPECT_FALSE(serial.log().empty());  // the bus meter was read over the pty
    const std::string pq = sub.last("plant/analyser/state");
    EXPECT_EQ(field(pq, "v1"), "230") << pq;
    EXPECT_EQ(field(pq, "v2"), "231");
    EXPECT_EQ(field(pq, "v3"), "229");
    EXPECT_EQ(field(pq, "il2"), "4");
    EXPECT_EQ(field(pq, "il3"), "6");
    EXPECT_EQ(field(pq, "p1"), "1092.5");
    // The PQX7's values carry the names zorv gives them.
    const auto zorv = kv9tm_test::run({ZORV_PATH, "--port", "100", "--ip", "127.0.0.1", "--tcp-port",
                                       std::to_string(pqx7.port("tcp")), "--json", "pqx7", "values"});
    ASSERT_EQ(zorv.status, 0) << zorv.err;
    std::vector<std::string> state_keys = keys(pq);
    ASSERT_FALSE(state_keys.empty());
    EXPECT_EQ(state_keys.front(), "time");
    state_keys.erase(state_keys.begin());
    EXPECT_EQ(state_keys, keys(zorv.out));

    // Availability: retained, online.
    {
        Subscriber late(broker_->port(), "plant/#");
        ASSERT_TRUE(eventually([&] { return late.messages("plant/analyser/availability").size() == 1; }, 5));
        EXPECT_TRUE(late.messages("plant/analyser/availability")[0].retained);
        EXPECT_EQ(late.last("plant/line1/availability"), "online");
        EXPECT_EQ(late.last("plant/poller/poller-test/availability"), "online");
    }

    const std::string metrics = poller.metrics();
    EXPECT_NE(metrics.find("zorv_meter_voltage_volts{meter=\"line1\"} 230\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("zorv_meter_voltage_volts{meter=\"bus\"} 230\n"), std::string::npos);
    EXPECT_NE(metrics.find("zorv_meter_v2_volts{meter=\"analyser\"} 231\n"), std::string::npos);
    EXPECT_NE(metrics.find("zorv_meter_transactions_failed_total{meter=\"line1\"} 0\n"), std::string::npos);
    EXPECT_TRUE(
        std::regex_search(metrics, std::regex("zorv_meter_transactions_good_total\\{meter=\"analyser\"\\} [1-9]")));
    EXPECT_TRUE(std::regex_search(
        metrics, std::regex("zorv_meter_last_success_timestamp_seconds\\{meter=\"bus\"\\} 1\\d{9}\\.\\d{3}\n")));
    EXPECT_NE(metrics.find("zorv_poll_mqtt_connected 1\n"), std::string::npos);
    if (!std::string(PROMTOOL_PATH).empty()) {
        std::ofstream(dir() + "/metrics.txt") << metrics;
        const auto check = kv9tm_test::run(
            {"/bin/sh", "-c", shell_word(PROMTOOL_PATH) + " check metrics < " + shell_word(dir() + "/metrics.txt")});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
    const auto not_found = kv9tm_test::run({CURL_PATH, "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                            "http://127.0.0.1:" + std::to_string(poller.metrics_port()) + "/other"});
    EXPECT_EQ(not_found.out, "404");

    EXPECT_EQ(poller.stop(), 0);
    EXPECT_TRUE(eventually([&] { return sub.last("plant/poller/poller-test/availability") == "offline"; }, 5));
    for (const char* name : {"line1", "bus", "analyser"}) {
        std::string seen;
        for (const Message& msg : sub.messages())
            if (msg.topic.ends_with("availability")) seen += msg.topic + " " + msg.payload + "\n";
        EXPECT_EQ(sub.last(std::string("plant/") + name + "/availability"), "offline") << name << "\n" << seen;
    }
    EXPECT_NE(poller.log().find("stopped: "), std::string::npos);
}

// A meter that stops answering goes offline after its own time-out, without
// holding back the meter on another link; it comes back when it answers.
TEST_F(PollService, SilentMeterDelaysNoOther) {
    kv9tm_test::Sim quiet(dir(), {"--pty", dir() + "/tty"});
    kv9tm_test::Sim busy(dir());
    Subscriber sub(broker_->port(), "plant/#");
    // A short pause after each transaction, so that the busy meter's pace is
    // its interval.
    Poller poller(dir(), broker_section(broker_->port()) + "[metrics]\nlisten = 127.0.0.1:0\n" +
                             "[poller]\npause_ms = 10\n" + "[meter:quiet]\ndriver = kv9tm\nport = 2\ndevice = " +
                             dir() + "/tty\ninterval = 0.2\n" + tcp_meter("busy", "kv9tm", busy.rtu_port(), 0.2));
    ASSERT_TRUE(poller.ready()) << poller.log();
    ASSERT_TRUE(eventually([&] { return sub.last("plant/quiet/availability") == "online"; }, 5));
    ASSERT_EQ(quiet.control("fault silence,when=always"), "ok");
    const std::size_t before = sub.messages("plant/busy/state").size();
    const double t0 = now();
    // The serial time-out is 2 s: the quiet meter goes offline after it ...
    ASSERT_TRUE(eventually([&] { return sub.last("plant/quiet/availability") == "offline"; }, 6)) << poller.log();
    const double silent_for = now() - t0;
    // ... while the busy meter went on at its own pace (0.2 s between readings).
    const std::size_t during = sub.messages("plant/busy/state").size() - before;
    EXPECT_GE(static_cast<double>(during), silent_for / 0.2 * 0.5) << during << " readings in " << silent_for << " s";
    EXPECT_NE(poller.log().find("meter quiet is offline: reading the live values failed"), std::string::npos)
        << poller.log();
    EXPECT_TRUE(std::regex_search(poller.metrics(),
                                  std::regex("zorv_meter_transactions_failed_total\\{meter=\"quiet\"\\} [1-9]")));
    EXPECT_NE(poller.metrics().find("zorv_meter_up{meter=\"quiet\"} 0\n"), std::string::npos);

    ASSERT_EQ(quiet.control("clear"), "ok");
    EXPECT_TRUE(eventually([&] { return sub.last("plant/quiet/availability") == "online"; }, 6)) << poller.log();
    EXPECT_NE(poller.log().find("meter quiet is back online"), std::string::npos);
    EXPECT_EQ(poller.stop(), 0);
}

// Two meters on one serial bus share its port in turn, in one worker: the
// one that answers goes on while the one that does not is offline.
TEST_F(PollService, MetersOnOneBusShareThePort) {
    kv9tm_test::Sim sim(dir(), {"--pty", dir() + "/tty"});  // answers address 1 only
    Subscriber sub(broker_->port(), "plant/#");
    const std::string bus = "driver = kv9tm\nport = 3\ndevice = " + dir() + "/tty\ninterval = 0.2\n";
    Poller poller(dir(), broker_section(broker_->port()) + "[poller]\npause_ms = 10\n" + "[meter:first]\n" + bus +
                             "id = 1\n" + "[meter:second]\n" + bus + "id = 2\n");
    ASSERT_TRUE(poller.ready()) << poller.log();
    EXPECT_EQ(std::string(poller.ready_line()), "zorv-poll ready meters=2 workers=1");
    ASSERT_TRUE(eventually([&] { return sub.last("plant/second/availability") == "offline"; }, 6)) << poller.log();
    const std::size_t mark = sub.messages("plant/first/state").size();
    // Each turn of the second meter costs its 2 s time-out; the first is read between them.
    ASSERT_TRUE(eventually([&] { return sub.messages("plant/first/state").size() >= mark + 1; }, 6)) << poller.log();
    EXPECT_EQ(sub.last("plant/first/availability"), "online");
    EXPECT_EQ(field(sub.last("plant/first/state"), "voltage"), "230");
    EXPECT_TRUE(sub.messages("plant/second/state").empty());
    EXPECT_EQ(poller.stop(), 0);
}

// A worker that dies is started again, and its meter's readings go on.
TEST_F(PollService, WorkerThatDiesIsStartedAgain) {
    kv9tm_test::Sim kv9tm(dir());
    Subscriber sub(broker_->port(), "plant/#");
    Poller poller(dir(), broker_section(broker_->port()) + tcp_meter("m", "kv9tm", kv9tm.rtu_port(), 0.2));
    ASSERT_TRUE(poller.ready()) << poller.log();
    ASSERT_TRUE(eventually([&] { return !sub.messages("plant/m/state").empty(); }, 5));
    std::ifstream children("/proc/" + std::to_string(poller.pid()) + "/task/" + std::to_string(poller.pid()) +
                           "/children");
    pid_t worker = 0;
    ASSERT_TRUE(children >> worker);
    ASSERT_EQ(::kill(worker, SIGKILL), 0);
    ASSERT_TRUE(eventually(
        [&] {
            return poller.log().find("the worker of m was killed by signal 9; starting it again in 1 s") !=
                   std::string::npos;
        },
        5))
        << poller.log();
    const std::size_t mark = sub.messages("plant/m/state").size();
    EXPECT_TRUE(eventually([&] { return sub.messages("plant/m/state").size() >= mark + 2; }, 5)) << poller.log();
    EXPECT_EQ(poller.stop(), 0);
}

// A poller that dies without a word is said offline by the broker (its last
// will), and its workers go with it.
TEST_F(PollService, LastWillSaysThePollerIsGone) {
    kv9tm_test::Sim kv9tm(dir());
    Subscriber sub(broker_->port(), "plant/#");
    Poller poller(dir(), broker_section(broker_->port()) + tcp_meter("m", "kv9tm", kv9tm.rtu_port(), 0.2));
    ASSERT_TRUE(poller.ready()) << poller.log();
    ASSERT_TRUE(eventually([&] { return sub.last("plant/poller/poller-test/availability") == "online"; }, 5));
    ASSERT_TRUE(eventually([&] { return !sub.messages("plant/m/state").empty(); }, 5));
    ::kill(poller.pid(), SIGKILL);
    EXPECT_TRUE(eventually([&] { return sub.last("plant/poller/poller-test/availability") == "offline"; }, 5));
    // No reading comes once the worker has followed its supervisor.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t mark = sub.messages("plant/m/state").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(sub.messages("plant/m/state").size(), mark);
    poller.stop();
}

// A meter whose endpoint does not take connections is tried at every tick,
// counted as failing, and said in the log once, not at every tick.
TEST_F(PollService, UnreachableMeterIsToldOnce) {
    const int nobody = free_port();
    Poller poller(dir(), broker_section(broker_->port()) + "[metrics]\nlisten = 127.0.0.1:0\n" +
                             tcp_meter("gone", "kv9tm", nobody, 0.1));
    ASSERT_TRUE(poller.ready()) << poller.log();
    ASSERT_TRUE(eventually(
        [&] {
            return std::regex_search(
                poller.metrics(),
                std::regex("zorv_meter_transactions_failed_total\\{meter=\"gone\"\\} ([5-9]|\\d\\d)"));
        },
        10))
        << poller.metrics();
    EXPECT_EQ(poller.stop(), 0);
    const std::string log = poller.log();
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find(what, at)) != std::string::npos; at += what.size())
            ++n;
        return n;
    };
    EXPECT_EQ(count("Connection to server failed: 127.0.0.1:" + std::to_string(nobody)), 1u) << log;
    EXPECT_EQ(count("meter gone is offline: cannot open the link 127.0.0.1:" + std::to_string(nobody)), 1u) << log;
}

// The broker goes away and comes back: polling goes on, the readings of the
// outage are dropped, counted and said in the log, and every reading the
// broker acknowledged reaches a subscriber with a persistent session.
TEST_F(PollService, BrokerRestartLosesNothingUnreported) {
    kv9tm_test::Sim kv9tm(dir());
    auto sub = std::make_unique<Subscriber>(broker_->port(), "plant/m/state", true);
    Poller poller(dir(), broker_section(broker_->port(), "keepalive = 5\n") + "[metrics]\nlisten = 127.0.0.1:0\n" +
                             tcp_meter("m", "kv9tm", kv9tm.rtu_port(), 0.2));
    ASSERT_TRUE(poller.ready()) << poller.log();
    ASSERT_TRUE(eventually([&] { return sub->messages().size() >= 3; }, 5));
    broker_->stop();
    ASSERT_TRUE(eventually([&] { return poller.log().find("lost the MQTT broker") != std::string::npos; }, 5))
        << poller.log();
    // Polling goes on while the broker is away.
    ASSERT_TRUE(
        eventually([&] { return poller.metrics().find("zorv_poll_mqtt_dropped_total 0\n") == std::string::npos; }, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    broker_->start();
    ASSERT_TRUE(broker_->ready());
    // Back-off: the poller tries again within 1 + 2 + 4 s.
    ASSERT_TRUE(
        eventually([&] { return poller.metrics().find("zorv_poll_mqtt_connected 1\n") != std::string::npos; }, 10))
        << poller.log();
    const std::size_t mark = sub->messages().size();
    ASSERT_TRUE(eventually([&] { return sub->messages().size() >= mark + 3; }, 10));
    ASSERT_EQ(poller.stop(), 0);

    const std::string log = poller.log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m,
                                  std::regex("stopped: (\\d+) readings, (\\d+) acknowledged by the broker, (\\d+) "
                                             "dropped while it was unreachable, (\\d+) unacknowledged")))
        << log;
    const unsigned long readings = std::stoul(m[1]), acknowledged = std::stoul(m[2]), dropped = std::stoul(m[3]),
                        unacknowledged = std::stoul(m[4]);
    EXPECT_EQ(readings, acknowledged + dropped + unacknowledged);
    EXPECT_GT(dropped, 0u);
    EXPECT_TRUE(std::regex_search(
        log, std::regex("connected to the MQTT broker 127\\.0\\.0\\.1:\\d+; " + std::to_string(dropped) +
                        " readings were dropped while it could not "
                        "be reached")))
        << log;
    // Each acknowledged reading arrives once at least (QoS 1 may repeat one).
    std::set<std::string> times;
    ASSERT_TRUE(eventually(
        [&] {
            times.clear();
            for (const Message& msg : sub->messages())
                times.insert(field(msg.payload, "time"));
            return times.size() >= acknowledged;
        },
        5))
        << times.size() << " of " << acknowledged;
    EXPECT_LE(times.size(), acknowledged + unacknowledged);
}

// SIGHUP reads the file again: a refused file leaves polling as it was, a good
// one brings its meters in and takes the others out.
TEST_F(PollService, HangUpReloadsTheConfiguration) {
    kv9tm_test::Sim a(dir());
    kv9tm_test::Sim b(dir());
    Subscriber sub(broker_->port(), "plant/#");
    const std::string head = broker_section(broker_->port()) + "[metrics]\nlisten = 127.0.0.1:0\n";
    Poller poller(dir(), head + tcp_meter("a", "kv9tm", a.rtu_port(), 0.2));
    ASSERT_TRUE(poller.ready()) << poller.log();
    ASSERT_TRUE(eventually([&] { return !sub.messages("plant/a/state").empty(); }, 5));

    poller.write(head + "[meter:b]\ndriver = kv8\n");
    ::kill(poller.pid(), SIGHUP);
    ASSERT_TRUE(eventually(
        [&] { return poller.log().find("was not reloaded, polling goes on as before") != std::string::npos; }, 5));
    EXPECT_NE(poller.log().find("poll.ini:9: 'driver' must be kv9tm or pqx7, not 'kv8'"), std::string::npos)
        << poller.log();
    const std::size_t mark = sub.messages("plant/a/state").size();
    ASSERT_TRUE(eventually([&] { return sub.messages("plant/a/state").size() > mark; }, 5));

    poller.write(head + tcp_meter("b", "kv9tm", b.rtu_port(), 0.2));
    ::kill(poller.pid(), SIGHUP);
    ASSERT_TRUE(eventually([&] { return !sub.messages("plant/b/state").empty(); }, 5)) << poller.log();
    EXPECT_TRUE(eventually([&] { return sub.last("plant/a/availability") == "offline"; }, 5));
    EXPECT_TRUE(eventually([&] { return poller.metrics().find("meter=\"a\"") == std::string::npos; }, 5));
    EXPECT_EQ(poller.stop(), 0);
}

// A real Prometheus server scrapes /metrics and reads the gauges back by
// their names and labels.
TEST_F(PollService, PrometheusScrapesMetrics) {
    if (std::string(PROMETHEUS_PATH).empty()) GTEST_SKIP() << "prometheus is not installed";
    kv9tm_test::Sim kv9tm(dir());
    Poller poller(dir(), broker_section(broker_->port()) + "[metrics]\nlisten = 127.0.0.1:0\n" +
                             tcp_meter("line1", "kv9tm", kv9tm.rtu_port(), 0.3));
    ASSERT_TRUE(poller.ready()) << poller.log();
    std::ofstream(dir() + "/prometheus.yml") << "global:\n  scrape_interval: 200ms\n"
                                             << "scrape_configs:\n  - job_name: zorv\n    static_configs:\n"
                                             << "      - targets: ['127.0.0.1:" << poller.metrics_port() << "']\n";
    const std::string log = dir() + "/prometheus.log";
    Child prometheus("/bin/sh",
                     {"-c", "exec " + shell_word(PROMETHEUS_PATH) +
                                " --config.file=" + shell_word(dir() + "/prometheus.yml") + " --storage.tsdb.path=" +
                                shell_word(dir() + "/tsdb") + " --web.listen-address=127.0.0.1:0 2>" + shell_word(log)},
                     false);
    // It says the port it took in its log.
    std::smatch m;
    std::string text;
    ASSERT_TRUE(eventually(
        [&] {
            std::ifstream in(log);
            text.assign(std::istreambuf_iterator<char>(in), {});
            return std::regex_search(text, m, std::regex("msg=\"Listening on\" address=127\\.0\\.0\\.1:(\\d+)"));
        },
        10))
        << text;
    const std::string api = "http://127.0.0.1:" + std::string(m[1]) + "/api/v1/query?query=";
    std::string answer;
    EXPECT_TRUE(eventually(
        [&] {
            answer = kv9tm_test::run({CURL_PATH, "-sS", api + "zorv_meter_voltage_volts"}).out;
            return answer.find("\"meter\":\"line1\"") != std::string::npos &&
                   answer.find("\"230\"]") != std::string::npos;
        },
        15))
        << answer;
    // The scrape itself was taken whole (up is 0 when the text does not parse).
    answer = kv9tm_test::run({CURL_PATH, "-sS", api + "up"}).out;
    EXPECT_NE(answer.find("\"job\":\"zorv\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"1\"]"), std::string::npos) << answer;
    answer = kv9tm_test::run({CURL_PATH, "-sS", api + "zorv_meter_transactions_failed_total"}).out;
    EXPECT_NE(answer.find("\"0\"]"), std::string::npos) << answer;
    EXPECT_EQ(poller.stop(), 0);
}

// A broker that takes only TLS and a user with a password: the poller's
// readings are acknowledged with the right password file and CA, and a
// wrong password is refused and said.
TEST(PollSecureBroker, TlsAndPassword) {
    if (std::string(MOSQUITTO_PATH).empty() || std::string(CURL_PATH).empty()) GTEST_SKIP();
    kv9tm_test::ScopedSettings settings;
    const std::string d = settings.dir().path();
    const auto made = kv9tm_test::run(
        {"/bin/sh", "-c",
         "cd " + shell_word(d) +
             " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=poll-test-ca -days 1"
             " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1"
             " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext"
             " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1"
             " -extfile san.ext && mosquitto_passwd -b -c passwords poller secret"
             " && printf 'secret\\n' > good.pw && printf 'wrong\\n' > bad.pw"});
    ASSERT_EQ(made.status, 0) << made.err;
    Broker broker(d, "allow_anonymous false\npassword_file " + d + "/passwords\ncafile " + d + "/ca.pem\ncertfile " +
                         d + "/server.pem\nkeyfile " + d + "/server.key\n");
    ASSERT_TRUE(broker.ready());
    kv9tm_test::Sim kv9tm(d);
    const auto config = [&](const char* password) {
        return broker_section(broker.port(), "username = poller\npassword_file = " + d + "/" + password +
                                                 "\ntls_ca = " + d + "/ca.pem\n") +
               "[metrics]\nlisten = 127.0.0.1:0\n" + tcp_meter("m", "kv9tm", kv9tm.rtu_port(), 0.2);
    };
    {
        Poller poller(d, config("good.pw"));
        ASSERT_TRUE(poller.ready()) << poller.log();
        EXPECT_TRUE(eventually(
            [&] { return std::regex_search(poller.metrics(), std::regex("zorv_poll_mqtt_published_total [1-9]")); },
            10))
            << poller.log();
        EXPECT_EQ(poller.stop(), 0);
    }
    std::remove((d + "/poll.err").c_str());
    Poller poller(d, config("bad.pw"));
    ASSERT_TRUE(poller.ready()) << poller.log();
    EXPECT_TRUE(eventually([&] { return poller.log().find("refused the connection") != std::string::npos; }, 5))
        << poller.log();
    EXPECT_NE(poller.metrics().find("zorv_poll_mqtt_published_total 0\n"), std::string::npos);
    EXPECT_EQ(poller.stop(), 0);
}

// A configuration with a fault is refused before anything starts.
TEST(PollStart, RefusesBadConfiguration) {
    kv9tm_test::TempDir dir;
    std::ofstream(dir.file("poll.ini")) << "[broker]\nhost = 127.0.0.1\n[meter:m]\ndriver = kv9tm\nbaud = 10\n";
    const auto r = kv9tm_test::run({ZORV_POLL_PATH, dir.file("poll.ini")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zorv-poll: " + dir.file("poll.ini") + ":5: 'baud' must be an integer from 50 to 4000000, not '10'\n");
    const auto check = kv9tm_test::run({ZORV_POLL_PATH, "--check", dir.file("poll.ini")});
    EXPECT_EQ(check.status, 2);
    EXPECT_EQ(check.err, r.err);
}

}  // namespace
