#include "tools/poll/worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>

#include "tools/common/link.h"
#include "tools/common/output.h"
#include "tools/poll/config.h"
#include "zorv/zorv.h"

namespace zorv_poll {

const char* const kPqx7Names[30] = {"v1", "v2",   "v3",  "v12",  "v23", "v31", "il1", "il2",     "il3",     "ifn",
                                    "p1", "p2",   "p3",  "p123", "q1",  "q2",  "q3",  "q123",    "s1",      "s2",
                                    "s3", "s123", "pf1", "pf2",  "pf3", "pf",  "fr",  "vfmedia", "vlmedia", "imedia"};

namespace {

using Clock = std::chrono::steady_clock;

struct Polled {
    const Meter* meter;
    Clock::time_point due;
    std::optional<int> base;  // the KV9TM's base address, read once and again after a failure
};

struct Tick {
    int good = 0, failed = 0;
    std::string fields;  // "\tkey=value" each
    std::string failure;

    void field(const char* key, double v) {
        fields.append("\t").append(key).append("=").append(tool::format_number(v));
    }
    void field(const char* key, float v) { fields.append("\t").append(key).append("=").append(tool::format_number(v)); }
    // One library call; false (with what failed kept) when it did not return 1.
    template <typename Fn>
    bool run(const Meter& m, const char* what, Fn fn) {
        tool::begin_transaction();
        if (fn() == 1) {
            ++good;
            return true;
        }
        ++failed;
        failure = tool::transaction_failure(m.link, what);
        return false;
    }
};

long long epoch_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void read_kv9tm(Polled& p, Tick& t) {
    const tool::LinkOptions& l = p.meter->link;
    const auto id = static_cast<unsigned char>(l.id);
    const int tp = l.tcp() ? l.tcp_port : 0;
    const char* ip = l.tcp() ? l.ip.c_str() : "";
    if (!p.base) {
        int base = 0;
        if (!t.run(*p.meter, "reading the base address (register 0)",
                   [&] { return Zorv_KV9TM_LeerDirBase(l.port, id, &base, "", tp, ip); }))
            return;
        p.base = base;
    }
    float v[3] = {};
    float reference = 0;
    double c[4] = {};
    if (!t.run(*p.meter, "reading the live values",
               [&] { return Zorv_KV9TM_LeerDatosInstantaneos(l.port, id, v, *p.base, "", tp, ip); }) ||
        !t.run(*p.meter, "reading the energy reference",
               [&] { return Zorv_KV9TM_LeerRefEnergia(l.port, id, &reference, *p.base, "", tp, ip); }) ||
        !t.run(*p.meter, "reading the counters",
               [&] { return Zorv_KV9TM_LeerEnergias_Tiempos(l.port, id, c, *p.base, "", tp, ip); })) {
        p.base.reset();  // it may have been changed: look again next time
        return;
    }
    t.field("voltage", v[0]);
    t.field("current", v[1]);
    t.field("power", v[2]);
    // Energies in kWh as the program shows them: count × reference ÷ 1000.
    t.field("energy1", c[0] * reference / 1000.0);
    t.field("energy2", c[1] * reference / 1000.0);
    t.field("time1", c[2]);
    t.field("time2", c[3]);
}

void read_pqx7(Polled& p, Tick& t) {
    const tool::LinkOptions& l = p.meter->link;
    std::array<float, ZORV_PQX7_INSTANTANEOS> v{};
    if (!t.run(*p.meter, "reading the instantaneous values", [&] {
            return Zorv_PQX7_LeerDatosInstantaneos(l.port, static_cast<unsigned char>(l.id), v.data(), "",
                                                   l.tcp() ? l.tcp_port : 0, l.tcp() ? l.ip.c_str() : "");
        }))
        return;
    for (std::size_t k = 0; k < v.size(); ++k)
        t.field(kPqx7Names[k], v[k]);
}

bool write_all(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Waits until the time comes; false when the supervisor has gone (our
// standard input closed).
bool wait_until(Clock::time_point when) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(std::min<long long>(left, 86400000)) + 1 : 0);
        if (r > 0) {
            char buf[64];
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) return false;
        }
        if (Clock::now() >= when) return true;
    }
}

// Opens the link; the reason it does not open goes to the log the first
// time only, not at every tick while a meter stays unreachable.
bool open_quietly(const tool::LinkOptions& link, bool quiet) {
    if (!quiet) return tool::open_link(link) == tool::kExitOk;
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    const bool ok = tool::open_link(link) == tool::kExitOk;
    std::fflush(stderr);
    if (saved >= 0) {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    if (null >= 0) ::close(null);
    return ok;
}

}  // namespace

int run_worker(const std::string& config_path, const std::vector<std::string>& names) {
    // A supervisor that dies takes its workers with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) return 1;
    ::signal(SIGPIPE, SIG_IGN);
    tool::set_program_name("zorv-poll worker");
    std::string error;
    const std::optional<Config> config = load_config(config_path, error);
    if (!config) {
        tool::warn(error);
        return 2;
    }
    if (config->pause_ms) Zorv_Modbus_FijarPausa(*config->pause_ms / 1000.0);
    std::vector<Polled> meters;
    const auto start = Clock::now();
    for (const std::string& name : names) {
        const auto it =
            std::find_if(config->meters.begin(), config->meters.end(), [&](const Meter& m) { return m.name == name; });
        if (it == config->meters.end()) {
            tool::warn("meter " + name + " is not in " + config_path);
            return 2;
        }
        meters.push_back({&*it, start, std::nullopt});
    }
    // The links open now; the serial ports stay open, and so does the TCP
    // link while one endpoint is served (the engine mends a connection that
    // broke). With several TCP endpoints in one process the link is reopened
    // whenever the next meter is on another one.
    std::vector<std::string> open;  // link keys open
    std::string open_tcp;
    std::set<std::string> told_failure;  // links whose failure to open is in the log already
    for (;;) {
        const auto next = std::min_element(meters.begin(), meters.end(),
                                           [](const Polled& a, const Polled& b) { return a.due < b.due; });
        if (!wait_until(next->due)) break;
        Polled& p = *next;
        const Meter& m = *p.meter;
        Tick tick;
        const std::string key = m.link_key();
        bool ready = std::find(open.begin(), open.end(), key) != open.end();
        if (m.link.tcp() && open_tcp != key && !open_tcp.empty()) {
            tool::LinkOptions any_tcp = m.link;
            tool::close_link(any_tcp);
            open.erase(std::find(open.begin(), open.end(), open_tcp));
            open_tcp.clear();
            ready = false;
        }
        if (!ready) {
            if (open_quietly(m.link, told_failure.contains(key))) {
                told_failure.erase(key);
                open.push_back(key);
                if (m.link.tcp()) open_tcp = key;
                ready = true;
            } else {
                told_failure.insert(key);
                ++tick.failed;  // the reading was tried and failed, as for a meter that does not answer
                tick.failure = "cannot open the link " + tool::describe_link(m.link);
            }
        }
        if (ready) {
            if (m.driver == Driver::Kv9tm)
                read_kv9tm(p, tick);
            else
                read_pqx7(p, tick);
        }
        std::string line = m.name + "\t" + std::to_string(epoch_ms()) + "\t" + std::to_string(tick.good) + "\t" +
                           std::to_string(tick.failed);
        if (ready && tick.failed == 0)
            line += "\tok" + tick.fields + "\n";
        else
            line += "\tfail\t" + tick.failure + "\n";
        if (!write_all(line)) break;
        // The next reading is due one interval after this one was; a tick that
        // ran late does not make the next ones bunch up.
        const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m.interval));
        p.due += interval;
        if (p.due < Clock::now()) p.due = Clock::now() + interval;
    }
    for (const std::string& key : open)
        for (const Polled& p : meters)
            if (p.meter->link_key() == key) {
                tool::close_link(p.meter->link);
                break;
            }
    return 0;
}

}  // namespace zorv_poll
