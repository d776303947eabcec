// cz2000-sim: plays a CONTAZARA CZ2000 bus unit on a pseudo-terminal. See
// cz2000_options.cpp for its command line and the protocol it speaks.
//
// It keeps a handle on the pty's slave end, so a caller can close and open
// the port again without the line hanging up, and reads the caller's line
// settings from it: the unit only understands 2400 baud.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cz2000_sim/cz2000_options.h"
#include "tools/cz2000_sim/cz2000_unit.h"
#include "tools/sim/sim_link.h"
#include "tools/sim/sim_process.h"

namespace {

// Answers the caller does not read are dropped beyond this.
constexpr std::size_t kMaxPending = 64 * 1024;

class Line {
  public:
    explicit Line(cz2000sim::Config config) : config_(std::move(config)), unit_(config_.unit) {}
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool start(std::string& error) {
        if (!log_.open(config_.log, error)) return false;
        const auto raw_2400 = [](int slave) {
            termios tio{};
            if (tcgetattr(slave, &tio) != 0) return false;
            cfmakeraw(&tio);
            cfsetispeed(&tio, B2400);
            cfsetospeed(&tio, B2400);
            return tcsetattr(slave, TCSANOW, &tio) == 0;
        };
        if (!pty_.open(config_.pty_link, error, raw_2400)) return false;
        sim::print_ready("cz2000-sim", "pty=" + config_.pty_link);
        return true;
    }

    void run(int stop) {
        for (;;) {
            pollfd fds[2] = {{stop, POLLIN, 0}, {pty_.master(), POLLIN, 0}};
            if (!pending_.empty()) fds[1].events |= POLLOUT;
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                std::perror("cz2000-sim: poll");
                return;
            }
            if (fds[0].revents != 0) return;
            if ((fds[1].revents & POLLIN) != 0) take();
            if ((fds[1].revents & POLLOUT) != 0) give();
        }
    }

  private:
    bool speed_ok() const {
        termios tio{};
        return tcgetattr(pty_.slave(), &tio) == 0 && cfgetospeed(&tio) == B2400 && cfgetispeed(&tio) == B2400;
    }

    void take() {
        char buf[1024];
        const ssize_t n = read(pty_.master(), buf, sizeof buf);
        if (n <= 0) return;
        std::string out;
        std::vector<std::string> lines;
        unit_.receive(std::string_view(buf, static_cast<std::size_t>(n)), speed_ok(), out, lines);
        for (const std::string& l : lines)
            log_.line(l);
        if (pending_.size() + out.size() <= kMaxPending) pending_ += out;
        give();
    }

    void give() {
        while (!pending_.empty()) {
            const ssize_t n = write(pty_.master(), pending_.data(), pending_.size());
            if (n <= 0) return;
            pending_.erase(0, static_cast<std::size_t>(n));
        }
    }

    cz2000sim::Config config_;
    cz2000sim::Unit unit_;
    sim::PtyLink pty_;
    std::string pending_;
    sim::LogFile log_;
};

}  // namespace

int main(int argc, char** argv) {
    cz2000sim::Config config;
    if (const auto status =
            sim::read_command_line(argc, argv, "cz2000-sim", cz2000sim::kHelp, cz2000sim::parse_options, config))
        return *status;
    Line line(std::move(config));
    return sim::serve("cz2000-sim", line);
}
