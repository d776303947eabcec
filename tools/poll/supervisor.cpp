/*
 * Runs the parent process. It loads the configuration, starts one worker process per group from
 * worker_groups(), each a copy of this executable run with --worker, and turns the tab-separated
 * lines the workers write into MQTT messages and /metrics data. run() owns a single poll loop over
 * a signalfd and the workers' stdout pipes. reading() updates meters_ under mutex_, and snapshot()
 * on the metrics thread takes the same lock. A worker that ends is restarted after a back-off that
 * doubles up to 30 s and resets when it writes a line. SIGHUP reloads the meters but keeps the
 * broker and metrics settings; SIGTERM or SIGINT stop everything.
 */
#include "tools/poll/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "tools/common/front.h"
#include "tools/common/output.h"
#include "tools/poll/config.h"
#include "tools/poll/metrics.h"
#include "tools/poll/mqtt.h"

extern char** environ;

namespace zorv_poll {

std::string iso_time(long long ms) {
    // Converts to UTC through gmtime_r, taking whole seconds from ms / 1000 and the millisecond
    // field from ms % 1000.
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

std::string state_json(long long epoch_ms, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = "{\"time\": \"" + iso_time(epoch_ms) + "\"";
    for (const auto& [key, number] : fields) {
        // Any 'n' or 'i' in the text marks nan or inf, and these become JSON null because JSON has
        // no such numbers. For example, "230.1" is kept as it is, and "-nan" becomes null.
        const bool finite = number.find_first_of("ni") == std::string::npos;  // nan, inf
        out += ", " + tool::json_string(key) + ": " + (finite ? number : std::string("null"));
    }
    return out + "}";
}

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
    std::vector<std::string> meters;
    pid_t pid = -1;
    int out = -1;  // its standard output
    int in = -1;   // its standard input: closing it ends the worker
    std::string buffer;
    // When a worker that is not running should be spawned again.
    Clock::time_point restart_at{};
    // Seconds before the next restart, doubled after each end and capped at 30.
    double backoff = 1;
};

struct MeterState {
    MeterMetrics metrics;
    std::string topic_state, topic_availability;
    bool known = false;  // availability said at least once
    // Per-meter totals of handled, published and dropped readings, used for the summary when the
    // process stops.
    unsigned long long readings = 0, sent = 0, dropped = 0;
};

class Supervisor {
  public:
    Supervisor(std::string self, Config config) : self_(std::move(self)), config_(std::move(config)) {}

    int run();

  private:
    void start_workers();
    bool spawn(Worker& w);
    void stop_workers();
    bool read_worker(Worker& w);
    void worker_ended(Worker& w);
    void reading(const std::string& line);
    void set_meters();
    void reload();
    std::string snapshot();

    std::string self_;
    Config config_;
    std::unique_ptr<Mqtt> mqtt_;
    std::unique_ptr<MetricsServer> http_;
    std::vector<Worker> workers_;
    std::mutex mutex_;  // meters_, scraped from the HTTP thread
    std::map<std::string, MeterState> meters_;
};

// For example, prefix "home/zorv", meter "m1" and "state" give "home/zorv/m1/state".
std::string topic(const Config& c, const std::string& meter, const char* what) {
    return c.broker.topic_prefix + "/" + meter + "/" + what;
}

void Supervisor::set_meters() {
    std::lock_guard lock(mutex_);
    std::map<std::string, MeterState> next;
    for (const Meter& m : config_.meters) {
        const auto it = meters_.find(m.name);
        // A meter that is still configured keeps its counters and up state across a reload; only
        // its topics are recomputed.
        MeterState s = it != meters_.end() ? it->second : MeterState{};
        s.topic_state = topic(config_, m.name, "state");
        s.topic_availability = topic(config_, m.name, "availability");
        next[m.name] = std::move(s);
    }
    // Meters no longer configured are said offline once more and forgotten.
    for (auto& [name, s] : meters_)
        if (!next.contains(name) && mqtt_) mqtt_->retain(s.topic_availability, "offline");
    meters_ = std::move(next);
}

bool Supervisor::spawn(Worker& w) {
    int out[2], in[2];
    // The pipes are close-on-exec so that other workers do not inherit them; otherwise a stray
    // write end would keep the supervisor from ever seeing end-of-file. dup2 onto standard input
    // and output clears that flag in the child.
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    // Builds the arguments self, --worker, the config path and the meter names, which main() sends
    // to run_worker() when there are at least three.
    std::vector<std::string> args = {self_, "--worker", config_.path};
    args.insert(args.end(), w.meters.begin(), w.meters.end());
    std::vector<char*> argv;
    // argv points into args, so args must stay alive until posix_spawn returns.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    // The child starts with an empty signal mask. Otherwise it would inherit the mask run()
    // blocks, and the SIGTERM sent by stop_workers would never reach it.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, self_.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        tool::warn("cannot start a worker: " + std::string(std::strerror(rc)));
        return false;
    }
    w.pid = pid;
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    w.out = out[0];
    w.in = in[1];
    w.buffer.clear();
    return true;
}

void Supervisor::start_workers() {
    workers_.clear();
    for (const auto& group : worker_groups(config_)) {
        Worker w;
        for (const Meter* m : group)
            w.meters.push_back(m->name);
        workers_.push_back(std::move(w));
    }
    for (Worker& w : workers_)
        if (!spawn(w)) w.restart_at = Clock::now() + std::chrono::seconds(1);
}

void Supervisor::stop_workers() {
    for (Worker& w : workers_) {
        if (w.pid <= 0) continue;
        ::close(w.in);
        ::kill(w.pid, SIGTERM);
    }
    // One 3 s deadline is shared by all workers; a worker still running when it passes is killed
    // with SIGKILL and reaped.
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    for (Worker& w : workers_) {
        if (w.pid <= 0) continue;
        int status = 0;
        // Checks every 5 ms without blocking.
        while (::waitpid(w.pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(w.pid, SIGKILL);
                ::waitpid(w.pid, &status, 0);
                break;
            }
            ::usleep(5000);
        }
        // Readings it wrote before it went still count.
        read_worker(w);
        ::close(w.out);
        w.pid = -1;
    }
    workers_.clear();
}

// Takes what the worker wrote; true once its end of the pipe has closed.
bool Supervisor::read_worker(Worker& w) {
    // Reads until end-of-file, an empty non-blocking pipe, or an error.
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(w.out, buf, sizeof buf);
        if (n == 0) return true;
        // EAGAIN and EINTR mean there is nothing more for now, so the worker is still running. Any
        // other error is treated like end-of-file.
        if (n < 0) return errno != EAGAIN && errno != EINTR;
        w.buffer.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        // Hands over each complete line. For example, the buffer "a\nb\nc" yields "a" and "b", and
        // "c" stays until its newline arrives.
        for (std::size_t nl; (nl = w.buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
            reading(w.buffer.substr(start, nl - start));
            w.backoff = 1;  // it works: a later end starts the back-off afresh
        }
        w.buffer.erase(0, start);
    }
}

void Supervisor::worker_ended(Worker& w) {
    int status = 0;
    ::waitpid(w.pid, &status, 0);
    ::close(w.out);
    ::close(w.in);
    w.pid = -1;
    std::string how = WIFEXITED(status)     ? "exited with status " + std::to_string(WEXITSTATUS(status))
                      : WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                            : "ended";
    std::string names;
    for (const std::string& n : w.meters)
        names += (names.empty() ? "" : ", ") + n;
    tool::warn("the worker of " + names + " " + how + "; starting it again in " + tool::format_number(w.backoff) +
               " s");
    // Restarts after the current back-off, which then doubles: 1, 2, 4, 8, 16, 30, 30 seconds.
    w.restart_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(w.backoff));
    w.backoff = std::min(w.backoff * 2, 30.0);
}

// A line is tab-separated: meter name, epoch milliseconds, good count, failed count, then "ok" or
// something else. After "ok" come key=value fields; otherwise an optional reason follows.
void Supervisor::reading(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        parts.push_back(line.substr(start, tab - start));
    parts.push_back(line.substr(start));
    // A line with fewer than five fields is ignored.
    if (parts.size() < 5) return;
    const std::string& name = parts[0];
    const long long ms = std::atoll(parts[1].c_str());
    const bool ok = parts[4] == "ok";
    std::lock_guard lock(mutex_);
    const auto it = meters_.find(name);
    // Lines for meters not in meters_, such as one removed by a reload, are dropped.
    if (it == meters_.end()) return;
    MeterState& s = it->second;
    // The counts are added to the totals, so each line is taken to carry only its own
    // transactions.
    s.metrics.good += std::strtoull(parts[2].c_str(), nullptr, 10);
    s.metrics.failed += std::strtoull(parts[3].c_str(), nullptr, 10);
    const bool was_up = s.metrics.up;
    if (!ok) {
        s.metrics.up = false;
        // Values are cleared so that /metrics shows no stale gauges for a meter that is down.
        s.metrics.values.clear();
        // Warns only when the meter goes down or on its first report, so repeated failures do not
        // repeat the warning or the retained message.
        if (was_up || !s.known)
            tool::warn("meter " + name + " is offline: " + (parts.size() > 5 ? parts[5] : std::string("failed")));
        if (was_up || !s.known) mqtt_->retain(s.topic_availability, "offline");
        s.known = true;
        return;
    }
    s.metrics.values.clear();
    for (std::size_t i = 5; i < parts.size(); ++i) {
        const auto eq = parts[i].find('=');
        // Fields without '=' are skipped.
        if (eq != std::string::npos) s.metrics.values.emplace_back(parts[i].substr(0, eq), parts[i].substr(eq + 1));
    }
    s.metrics.up = true;
    s.metrics.last_success_ms = ms;
    // "online" is retained on the first good reading and after each recovery; "back online" is
    // logged only if a state was announced before.
    if (!was_up) {
        if (s.known) tool::warn("meter " + name + " is back online");
        mqtt_->retain(s.topic_availability, "online");
        s.known = true;
    }
    ++s.readings;
    // The state message carries the time of the reading, not the time the supervisor handled it.
    if (mqtt_->publish(s.topic_state, state_json(ms, s.metrics.values)))
        ++s.sent;
    else
        ++s.dropped;
}

std::string Supervisor::snapshot() {
    PollerMetrics p;
    // The MQTT values are atomics and are read without mutex_.
    p.mqtt_connected = mqtt_->connected();
    p.published = mqtt_->published();
    p.dropped = mqtt_->dropped();
    std::map<std::string, MeterMetrics> copy;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, s] : meters_)
            copy[name] = s.metrics;
    }
    return exposition(copy, p);
}

void Supervisor::reload() {
    std::string error;
    std::optional<Config> next = load_config(config_.path, error);
    if (!next) {
        tool::warn("the configuration was not reloaded, polling goes on as before: " + error);
        return;
    }
    // Only these four broker fields are compared for the warning; the running broker settings are
    // restored below whatever changed.
    const bool broker_changed = next->broker.host != config_.broker.host || next->broker.port != config_.broker.port ||
                                next->broker.client_id != config_.broker.client_id ||
                                next->broker.topic_prefix != config_.broker.topic_prefix;
    const bool metrics_changed =
        next->metrics_host != config_.metrics_host || next->metrics_port != config_.metrics_port;
    if (broker_changed || metrics_changed)
        tool::warn("the [broker] and [metrics] sections take effect at the next start");
    // Workers are stopped while the old meters_ is still in place, so their last lines are still
    // counted.
    stop_workers();
    // The running broker and metrics settings are kept, so config_ keeps matching the live Mqtt
    // and MetricsServer.
    next->broker = config_.broker;
    next->metrics_host = config_.metrics_host;
    next->metrics_port = config_.metrics_port;
    config_ = std::move(*next);
    // Must follow the update of config_; meters that were removed get "offline" once.
    set_meters();
    start_workers();
    tool::warn("configuration reloaded: " + std::to_string(config_.meters.size()) + " meters, " +
               std::to_string(workers_.size()) + " workers");
}

int Supervisor::run() {
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&mask, s);
    // Blocked before any thread starts, so that only the signal descriptor
    // takes them.
    ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // SIGCHLD is taken here but only drained; a worker's end is noticed as end-of-file on its
    // pipe.
    const int sfd = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

    std::string error;
    mqtt_ = std::make_unique<Mqtt>(
        config_.broker, config_.broker.topic_prefix + "/poller/" + config_.broker.client_id + "/availability");
    // Runs after mqtt_ exists, since set_meters() retains "offline" through it for removed meters.
    set_meters();
    // Started before MQTT, so a bad metrics address makes the process exit with status 1 before it
    // connects to the broker.
    if (config_.metrics_host) {
        http_ = std::make_unique<MetricsServer>([this] { return snapshot(); });
        if (!http_->start(*config_.metrics_host, config_.metrics_port, error)) return tool::fail(1, error);
    }
    if (!mqtt_->start(error)) return tool::fail(1, error);
    start_workers();
    std::string ready = "zorv-poll ready meters=" + std::to_string(config_.meters.size()) +
                        " workers=" + std::to_string(workers_.size());
    if (http_) ready += " metrics=" + *config_.metrics_host + ":" + std::to_string(http_->port());
    std::printf("%s\n", ready.c_str());
    std::fflush(stdout);

    bool running = true;
    while (running) {
        // fds[0] is the signalfd, and fds[i] for i >= 1 belongs to polled[i - 1].
        std::vector<pollfd> fds{{sfd, POLLIN, 0}};
        std::vector<Worker*> polled;
        int timeout = -1;
        for (Worker& w : workers_) {
            if (w.pid > 0) {
                fds.push_back({w.out, POLLIN, 0});
                polled.push_back(&w);
            } else {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(w.restart_at - Clock::now()).count();
                // The extra 1 ms keeps poll from waking just before restart_at, when the truncated
                // wait would otherwise be 0. For example, 0.4 ms left gives a wait of 1, and an
                // overdue restart also gives 1.
                const int wait = static_cast<int>(std::max<long long>(ms, 0)) + 1;
                // timeout stays -1, meaning wait forever, when every worker is running.
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            }
        }
        // EINTR just runs the loop again; any other poll error leaves the loop and shuts down.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // A hang-up also sets revents, and read_worker() then reports the end.
            if (fds[i].revents == 0) continue;
            Worker& w = *polled[i - 1];
            if (read_worker(w)) worker_ended(w);
        }
        for (Worker& w : workers_)
            if (w.pid <= 0 && Clock::now() >= w.restart_at && spawn(w)) tool::warn("worker started again");
        signalfd_siginfo si;
        // Drains every queued signal. A reload runs here inline, and a stop request takes effect
        // after the loop body ends.
        while (::read(sfd, &si, sizeof si) == sizeof si) {
            if (si.ssi_signo == SIGHUP) reload();
            if (si.ssi_signo == SIGTERM || si.ssi_signo == SIGINT) running = false;
        }
    }
    stop_workers();
    {
        std::lock_guard lock(mutex_);
        // Every meter is marked offline before mqtt_->stop(), which then waits for these
        // acknowledgements too.
        for (auto& [name, s] : meters_)
            mqtt_->retain(s.topic_availability, "offline");
    }
    mqtt_->stop(2.0);
    http_.reset();
    unsigned long long readings = 0, sent = 0, dropped = 0;
    // meters_ is read without the lock because the HTTP thread is already gone after
    // http_.reset().
    for (const auto& [name, s] : meters_) {
        readings += s.readings;
        sent += s.sent;
        dropped += s.dropped;
    }
    // The summary uses the broker's acknowledged count, not the per-meter sent totals.
    tool::warn("stopped: " + std::to_string(readings) + " readings, " + std::to_string(mqtt_->published()) +
               " acknowledged by the broker, " + std::to_string(dropped) + " dropped while it was unreachable, " +
               std::to_string(mqtt_->unacknowledged()) + " unacknowledged");
    ::close(sfd);
    return 0;
}

}  // namespace

int run_supervisor(const std::string& config_path, const std::string& self_path) {
    std::string error;
    std::optional<Config> config = load_config(config_path, error);
    if (!config) {
        tool::warn(error);
        // A configuration that cannot be loaded gives the usage exit status before anything
        // starts.
        return tool::kExitUsage;
    }
    Supervisor s(self_path, std::move(*config));
    return s.run();
}

}  // namespace zorv_poll
