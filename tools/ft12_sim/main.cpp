// ft12-sim: an FT1.2 secondary station (IEC 60870-5-1/-2, unbalanced mode)
// on a pseudo-terminal, for tests of the library's Tipo 3 engines.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ft12_sim/ft12_station.h"
#include "tools/sim/sim_args.h"
#include "tools/sim/sim_link.h"
#include "tools/sim/sim_process.h"

namespace {

const char kHelp[] = R"help(Usage: ft12-sim --pty LINK [OPTIONS]
Plays an FT1.2 secondary station in unbalanced mode (IEC 60870-5-1 frames,
IEC 60870-5-2 link services) on a pseudo-terminal, with a link address of two
octets (low octet first).

It answers, for its own address:
  reset of remote link (0)      ACK (fixed frame, function 0); the next new
                                frame must then carry FCB = 1
  reset of user process (1)     ACK
  send/confirm (3)              ACK, or NACK (function 1) with --nack
  send/no reply (4)             nothing
  request access demand (8),
  request status of link (9)    status of link (fixed frame, function 11)
  request class 1 / 2 data (10, 11)
                                user data (variable frame, function 8), or
                                NACK "no data" (function 9) when none is set
  anything else                 "link service not implemented" (function 15)
A frame with FCV = 1 whose FCB equals that of the previous one is a
repetition: it gets the previous answer again and is not acted on. Frames with
a wrong checksum, end character or length, from a secondary (PRM = 0) or for
another address get no answer. Octets between frames (such as the carriage
return some primaries send after each frame) are skipped as line noise; a
partial frame is dropped after 0.5 s without another octet.

Options:
  --pty LINK        LINK becomes a symlink to the slave end of a pty (replaced
                    if it is a stale symlink; removed at exit)
  --address N       link address, 0..65535 (default 1)
  --class1 HEX      user data of class 1 (default none: NACK, no data); while
                    set, answers carry ACD
  --class2 HEX      user data of class 2 (default 010203); "" for none
                    (HEX: digits without blanks, at most 252 octets)
  --nack            answer send/confirm with NACK
  --fault SPEC      inject a fault into answers (repeatable; the first that
                    matches applies): KIND[,when=once|always|every:N][,fc=N]
                    KIND: silence | short[:N] (first N octets, default 3) |
                    bad-checksum | nack | delay:S | trickle:S (one octet
                    every S seconds); fc: the primary function it applies to;
                    when: default once
  --log FILE        append a line per frame received ("rx 10 49 01 00 4A 16",
                    with "(repeat)", "(other address)" ... after it), per fault
                    applied and per rejected frame; "-" for standard error
  --help            this text
  --version         the program's name and version

Output: one line "ft12-sim ready pty=LINK" once the port is up. Exits cleanly
on SIGTERM/SIGINT. Exit status: 0 clean exit, 1 the port or the log could not
be set up, 2 bad usage.
)help";

// A length octet of at most 255, less one control octet and two address octets, leaves 252 octets
// for user data.
constexpr std::size_t kMaxUserData = 252;

// What the command line yields: the pty link and log path for the server, and the station's
// settings, which run passes to ft12::Station.
struct Options {
    std::string pty, log;
    ft12::Config station;
};

// Fills o from the options table. --pty is checked only when the outcome is Run, so --help and
// --version work without it; a missing --pty sets error and turns the outcome into Error.
sim::ParseOutcome parse_options(std::span<const std::string_view> args, Options& o, std::string& error) {
    ft12::Config& station = o.station;
    const sim::Option table[] = {
        sim::text_option("--pty", o.pty, false),
        sim::number_option("--address", 0, 65535, station.address),
        sim::hex_option("--class1", station.class1, kMaxUserData, false),
        sim::hex_option("--class2", station.class2, kMaxUserData, false),
        sim::flag_option("--nack", station.nack_send),
        {"--fault", true,
         [&station](std::string_view value, std::string& reason) {
             // Each --fault is parsed on its own and appended, so faults keep their command-line
             // order. A bad SPEC leaves station.faults untouched, and reason holds the cause.
             ft12::Fault f;
             if (!ft12::parse_fault(value, f, reason)) return false;
             station.faults.push_back(f);
             return true;
         }},
        sim::text_option("--log", o.log),
    };
    const sim::ParseOutcome outcome = sim::read_options(args, table, error);
    if (outcome == sim::ParseOutcome::Run && o.pty.empty())
        return error = "--pty LINK is required", sim::ParseOutcome::Error;
    return outcome;
}

class Server {
  public:
    explicit Server(Options o) : options_(std::move(o)) {}

    // Opens the log first and then the pty, so a bad log path fails before any link is made. The
    // ready line goes out only after both succeed; on false, error is set by whichever step
    // failed.
    bool start(std::string& error) {
        if (!log_.open(options_.log, error)) return false;
        // Our handle on the slave stays open, so that the line outlives every
        // close of the station's callers (a direct line is closed after each
        // call).
        const auto raw = [](int slave) {
            // Raw mode for the slave: no echo, no line editing and no translation of octets that
            // frames carry as data. CLOCAL ignores modem control lines and CREAD turns the
            // receiver on.
            termios t{};
            if (::tcgetattr(slave, &t) != 0) return false;
            ::cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            return ::tcsetattr(slave, TCSANOW, &t) == 0;
        };
        if (!pty_.open(options_.pty, error, raw)) return false;
        sim::print_ready("ft12-sim", "pty=" + options_.pty);
        return true;
    }

    // One pass per wake-up: partial frames past their time are dropped and answers whose time has
    // come are written. Then poll waits for the stop descriptor, for the pty, or for the earlier
    // of the station's deadline and the first queued answer.
    void run(int stop_fd) {
        ft12::Station station(options_.station, [this](const std::string& line) { log(line); });
        for (;;) {
            const double now = sim::now_s();
            station.expire(now);
            send_due(now);
            double deadline = station.deadline();
            if (!queue_.empty()) deadline = std::min(deadline, queue_.front().at);
            int timeout_ms = -1;
            // Milliseconds to the deadline, rounded up so the wait never ends early. A deadline
            // 0.0004 s ahead gives 1 ms, one already past gives 0, and anything beyond a minute
            // waits 60000 ms and is recomputed. Without a finite deadline the value stays -1, an
            // unbounded wait.
            if (std::isfinite(deadline))
                timeout_ms = static_cast<int>(std::clamp(std::ceil((deadline - now) * 1000), 0.0, 60000.0));
            std::array<pollfd, 2> fds{{{stop_fd, POLLIN, 0}, {pty_.master(), POLLIN, 0}}};
            // Write readiness is asked for only while bytes wait; otherwise poll would return at
            // once on every pass.
            if (!pending_.empty()) fds[1].events |= POLLOUT;
            const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
            if (ready < 0 && errno != EINTR) {
                std::fprintf(stderr, "ft12-sim: poll: %s\n", std::strerror(errno));
                return;
            }
            // A timeout or an interrupted poll goes round again, so expiries and due answers are
            // handled with a fresh time.
            if (ready <= 0) continue;
            // Any event on the stop descriptor ends the loop before a read could queue more
            // answers.
            if (fds[0].revents != 0) return;
            if ((fds[1].revents & POLLOUT) != 0) write_pending();
            if ((fds[1].revents & POLLIN) != 0) {
                std::array<std::uint8_t, 1024> buf{};
                const ssize_t n = ::read(pty_.master(), buf.data(), buf.size());
                if (n > 0) {
                    // Whatever transmissions the station returns for these octets go into the
                    // time-ordered queue rather than straight out, so an answer with a later time
                    // waits for it.
                    for (auto& t : station.receive(std::span(buf.data(), static_cast<std::size_t>(n)), sim::now_s()))
                        schedule(std::move(t));
                }
            }
        }
    }

  private:
    void log(const std::string& line) { log_.line(line); }

    // upper_bound finds the first entry later than t.at. With queued times 1.0, 2.0, 2.0, a new
    // 2.0 goes after both, so answers due together leave in the order they were made.
    void schedule(ft12::Transmission t) {
        // Kept in time order; equal times keep their order.
        auto it = std::upper_bound(queue_.begin(), queue_.end(), t.at,
                                   [](double at, const ft12::Transmission& q) { return at < q.at; });
        queue_.insert(it, std::move(t));
    }

    // Moves every transmission whose time has come into pending_ as one byte stream, in queue
    // order, then writes as much as the pty accepts.
    void send_due(double now) {
        while (!queue_.empty() && queue_.front().at <= now) {
            pending_.insert(pending_.end(), queue_.front().bytes.begin(), queue_.front().bytes.end());
            queue_.pop_front();
        }
        write_pending();
    }

    void write_pending() {
        while (!pending_.empty()) {
            const ssize_t n = ::write(pty_.master(), pending_.data(), pending_.size());
            if (n > 0) {
                // A partial write drops only the octets written; the rest stay at the front for
                // the next write.
                pending_.erase(pending_.begin(), pending_.begin() + n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return;  // full: POLLOUT tells when to go on
        }
    }

    Options options_;
    sim::PtyLink pty_;
    sim::LogFile log_;
    // Answers not yet due, ordered by their at time.
    std::deque<ft12::Transmission> queue_;
    // Octets already due that the pty master has not yet accepted; run asks for POLLOUT while any
    // remain.
    ft12::Bytes pending_;
};

}  // namespace

// A status from read_command_line (help, version or bad usage) ends the program at once. Otherwise
// sim::serve runs the server, and its result is the exit status.
int main(int argc, char** argv) {
    Options options;
    if (const auto status = sim::read_command_line(argc, argv, "ft12-sim", kHelp, parse_options, options))
        return *status;
    Server server(std::move(options));
    return sim::serve("ft12-sim", server);
}
