// Programs run by tests: to their end with captured output (run), or kept
// running beside the test (Child) until it is stopped by pid, SIGTERM first
// and SIGKILL after a bound. Never by name: other tests run at the same time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <exception>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/timing.h"

extern char** environ;

namespace kv9tm_test {

// Starts argv[0] with standard input on /dev/null and standard output and
// error on the given descriptors (-1: inherited). Returns the pid, -1 when it
// could not be started.
inline pid_t spawn(const std::vector<std::string>& args, int out_fd = -1, int err_fd = -1) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, STDERR_FILENO);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// SIGTERM, then SIGKILL when it has not exited within grace seconds; reaps it.
// Returns the exit status, -1 when it died of a signal or had to be killed.
inline int terminate(pid_t pid, double grace = 5.0) {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    const double deadline = now() + grace;
    pid_t r = 0;
    while ((r = ::waitpid(pid, &status, WNOHANG)) == 0 && now() < deadline)
        ::usleep(10000);
    if (r == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RunResult {
    int status = -1;  // exit status, or -1 when killed or not run
    std::string out;
    std::string err;
};

// Runs a program to its end (killed after timeout seconds), capturing both
// outputs.
inline RunResult run(const std::vector<std::string>& args, double timeout = 30) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {};
    }
    const pid_t pid = spawn(args, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    RunResult result;
    const double deadline = now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = pid > 0 ? 2 : 0;
    while (open_fds > 0 && now() < deadline) {
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    if (pid <= 0) return result;
    if (open_fds > 0) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) && open_fds == 0 ? WEXITSTATUS(status) : -1;
    return result;
}

// A helper program running beside the test (the simulator, socat, a Python
// peer). With wait_line, the first line of its standard output is taken as
// its ready line (within 10 s); its "key=value" words are the endpoints.
// Stopped, and reaped, at the latest when the object goes away.
class Child {
  public:
    Child(std::string program, const std::vector<std::string>& args, bool wait_line = true) {
        std::vector<std::string> all{std::move(program)};
        all.insert(all.end(), args.begin(), args.end());
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = spawn(all, out[1]);
        ::close(out[1]);
        out_ = out[0];
        if (pid_ > 0 && wait_line) ready_line_ = read_line(out_, 10.0);
        std::istringstream words(ready_line_);
        for (std::string word; words >> word;) {
            const auto eq = word.find('=');
            if (eq != std::string::npos) endpoints_[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& ready_line() const { return ready_line_; }
    // The value of "kind=..." in the ready line; empty when absent.
    std::string endpoint(const std::string& kind) const {
        const auto it = endpoints_.find(kind);
        return it == endpoints_.end() ? std::string() : it->second;
    }
    // The port of a HOST:PORT endpoint; -1 when there is none.
    int port(const std::string& kind) const {
        const std::string e = endpoint(kind);
        const auto colon = e.rfind(':');
        if (colon == std::string::npos) return -1;
        try {
            return std::stoi(e.substr(colon + 1));
        } catch (const std::exception&) {
            return -1;
        }
    }

    // Stops it (SIGTERM, SIGKILL after 5 s); returns its exit status, -1 when
    // it died of a signal or had to be killed. Later calls return the same.
    int stop() {
        if (pid_ > 0) {
            exit_status_ = terminate(pid_);
            pid_ = -1;
        }
        if (out_ >= 0) ::close(out_);
        out_ = -1;
        return exit_status_;
    }

    // One line from fd without its newline: what came when the time ran out
    // or the writer closed.
    static std::string read_line(int fd, double timeout) {
        std::string line;
        const double deadline = now() + timeout;
        for (;;) {
            const double left = deadline - now();
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
            if (ready < 0 && errno == EINTR) continue;
            char c;
            if (ready <= 0 || ::read(fd, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int exit_status_ = -1;
    std::string ready_line_;
    std::map<std::string, std::string> endpoints_;
};

}  // namespace kv9tm_test
