// The instrument simulator as a child process of a test: started on loopback
// with ephemeral ports, its request log read back, faults injected through
// its control socket, stopped (and reaped) when the object goes away.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace simproc {

class Sim {
  public:
    // extra: further options (--id, --base, --pty LINK, --seed ...). Always
    // --frozen, a request log in dir, a control socket and both TCP kinds.
    Sim(const std::string& dir, const std::vector<std::string>& extra = {}) : log_(dir + "/sim.log") {
        std::vector<std::string> args = {KV9TM_SIM_PATH, "--frozen", "--log",       log_,        "--rtu-over-tcp",
                                         "127.0.0.1:0",  "--tcp",    "127.0.0.1:0", "--control", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (pid_ < 0) {
            close(out[0]);
            throw std::runtime_error("cannot start kv9tm-sim");
        }
        ready_ = read_line(out[0], 10000);
        close(out[0]);
        if (ready_.rfind("kv9tm-sim ready", 0) != 0) throw std::runtime_error("kv9tm-sim not ready: " + ready_);
        rtu_port_ = port_of("rtu-over-tcp=");
        tcp_port_ = port_of("tcp=");
        control_port_ = port_of("control=");
    }
    ~Sim() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    int rtu_port() const { return rtu_port_; }
    int tcp_port() const { return tcp_port_; }

    // One control line; returns the reply ("ok", "ok VALUE" or "error ...").
    std::string control(const std::string& line) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<unsigned short>(control_port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return "error connect";
        }
        std::string l = line + "\n";
        if (write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
            close(fd);
            return "error write";
        }
        std::string reply = read_line(fd, 5000);
        close(fd);
        return reply;
    }

    // Requests logged so far ("<transport> <hex>"), one per entry.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    // Requests logged since a mark taken with log().size().
    std::vector<std::string> since(size_t mark) const {
        auto all = log();
        if (mark >= all.size()) return {};
        return {all.begin() + static_cast<long>(mark), all.end()};
    }

  private:
    static std::string read_line(int fd, int timeout_ms) {
        std::string line;
        char c;
        while (true) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) break;
            if (read(fd, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }
    int port_of(const std::string& key) const {
        // " key=HOST:PORT"; the key must start a word ("tcp=" is not "rtu-over-tcp=").
        size_t at = ready_.find(" " + key);
        if (at == std::string::npos) return 0;
        size_t end = ready_.find(' ', at + 1);
        std::string endpoint =
            ready_.substr(at + 1 + key.size(), end == std::string::npos ? end : end - at - 1 - key.size());
        return std::atoi(endpoint.substr(endpoint.rfind(':') + 1).c_str());
    }

    std::string log_;
    pid_t pid_ = -1;
    std::string ready_;
    int rtu_port_ = 0, tcp_port_ = 0, control_port_ = 0;
};

}  // namespace simproc
