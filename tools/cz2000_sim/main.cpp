// cz2000-sim: plays a CONTAZARA CZ2000 bus unit on a pseudo-terminal. See
// cz2000_options.cpp for its command line and the protocol it speaks.
//
// It keeps a handle on the pty's slave end, so a caller can close and open
// the port again without the line hanging up, and reads the caller's line
// settings from it: the unit only understands 2400 baud.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "rt/unique_fd.h"
#include "tools/cz2000_sim/cz2000_options.h"
#include "tools/cz2000_sim/cz2000_unit.h"
#include "tools/sim/sim_process.h"

namespace {

// Answers the caller does not read are dropped beyond this.
constexpr std::size_t kMaxPending = 64 * 1024;

class Line {
  public:
    explicit Line(cz2000sim::Config config) : config_(std::move(config)), unit_(config_.unit) {}
    ~Line() {
        struct stat st {};
        if (link_made_ && lstat(config_.pty_link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(config_.pty_link.c_str());
        if (log_ != nullptr && log_ != stderr) std::fclose(log_);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool start(std::string& error) {
        if (config_.log == "-") {
            log_ = stderr;
        } else if (!config_.log.empty()) {
            log_ = std::fopen(config_.log.c_str(), "ae");
            if (log_ == nullptr) return error = "cannot open log " + config_.log + ": " + std::strerror(errno), false;
        }
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return error = std::string("openpty: ") + std::strerror(errno), false;
        master_.reset(master);
        slave_.reset(slave);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        cfsetispeed(&tio, B2400);
        cfsetospeed(&tio, B2400);
        tcsetattr(slave, TCSANOW, &tio);
        const char* name = ttyname(slave);
        if (name == nullptr) return error = "ttyname failed", false;
        const std::string& link = config_.pty_link;
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) return error = link + " exists and is not a symlink", false;
            unlink(link.c_str());
        }
        if (symlink(name, link.c_str()) != 0)
            return error = "cannot create " + link + ": " + std::strerror(errno), false;
        link_made_ = true;
        std::printf("cz2000-sim ready pty=%s\n", link.c_str());
        std::fflush(stdout);
        return true;
    }

    void run(int stop) {
        for (;;) {
            pollfd fds[2] = {{stop, POLLIN, 0}, {master_.get(), POLLIN, 0}};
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
        return tcgetattr(slave_.get(), &tio) == 0 && cfgetospeed(&tio) == B2400 && cfgetispeed(&tio) == B2400;
    }

    void take() {
        char buf[1024];
        const ssize_t n = read(master_.get(), buf, sizeof buf);
        if (n <= 0) return;
        std::string out;
        std::vector<std::string> lines;
        unit_.receive(std::string_view(buf, static_cast<std::size_t>(n)), speed_ok(), out, lines);
        for (const std::string& l : lines)
            if (log_ != nullptr) std::fprintf(log_, "%s\n", l.c_str());
        if (log_ != nullptr) std::fflush(log_);
        if (pending_.size() + out.size() <= kMaxPending) pending_ += out;
        give();
    }

    void give() {
        while (!pending_.empty()) {
            const ssize_t n = write(master_.get(), pending_.data(), pending_.size());
            if (n <= 0) return;
            pending_.erase(0, static_cast<std::size_t>(n));
        }
    }

    cz2000sim::Config config_;
    cz2000sim::Unit unit_;
    rt::UniqueFd master_, slave_;
    std::string pending_;
    std::FILE* log_ = nullptr;
    bool link_made_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    cz2000sim::Config config;
    std::string error;
    switch (cz2000sim::parse_options(args, config, error)) {
        case cz2000sim::ParseOutcome::Help:
            std::fputs(cz2000sim::kHelp, stdout);
            return 0;
        case cz2000sim::ParseOutcome::Error:
            std::fprintf(stderr, "cz2000-sim: %s\nTry 'cz2000-sim --help'.\n", error.c_str());
            return 2;
        case cz2000sim::ParseOutcome::Run:
            break;
    }
    const int stop = sim::stop_signal_fd();
    if (stop < 0) {
        std::perror("cz2000-sim: pipe");
        return 1;
    }
    Line line(std::move(config));
    if (!line.start(error)) {
        std::fprintf(stderr, "cz2000-sim: %s\n", error.c_str());
        return 1;
    }
    line.run(stop);
    return 0;
}
