// The instrument simulator kv9tm-sim as a child process of a test: started
// with the given options, its ready line read and its endpoints parsed, its
// control socket spoken to, its request log read back; stopped by pid (and
// reaped) when the object goes away.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <concepts>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "support/process.h"
#include "support/socket.h"
#include "support/temp_dir.h"

namespace kv9tm_test {

// Where the test target says the simulator is (KV9TM_SIM_PATH).
inline std::string sim_path() {
#ifdef KV9TM_SIM_PATH
    return KV9TM_SIM_PATH;
#else
    return {};
#endif
}

// A simulator's control socket on loopback: one connection, opened at the
// first command and kept; one line a command.
class ControlLine {
  public:
    ControlLine() = default;
    ControlLine(const ControlLine&) = delete;
    ControlLine& operator=(const ControlLine&) = delete;
    ~ControlLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The reply line ("ok", "ok VALUE" or "error ..."), waiting at most 5 s.
    std::string command(int port, const std::string& command) {
        if (fd_ < 0) {
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = loopback(port);
            if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                ::close(fd_);
                fd_ = -1;
                return "error connect";
            }
        }
        const std::string line = command + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return "error send";
        return Child::read_line(fd_, 5.0);
    }

  private:
    int fd_ = -1;
};

class Sim : public Child {
  public:
    // Exactly these options. The caller checks ready().
    explicit Sim(const std::vector<std::string>& args) : Child(sim_path(), args), log_(option(args, "--log")) {}

    // Always --frozen, a request log "sim.log" in dir, and on loopback with
    // ephemeral ports an RTU-over-TCP and a Modbus TCP server and the control
    // socket; then extra (--id, --base, --pty LINK, --seed ...). Throws
    // std::runtime_error when the simulator does not come up. (A template
    // so that a braced list of two options never picks it.)
    template <typename Dir>
    requires std::same_as<std::remove_cvref_t<Dir>, std::string> Sim(Dir&& dir,
                                                                     const std::vector<std::string>& extra = {})
        : Sim(with_defaults(dir + "/sim.log", extra)) {
        if (!ready()) throw std::runtime_error("kv9tm-sim not ready: " + ready_line());
    }
    bool ready() const { return ready_line().starts_with("kv9tm-sim ready"); }
    // Ports of the servers (-1 when not serving).
    int rtu_port() const { return port("rtu-over-tcp"); }
    int tcp_port() const { return port("tcp"); }

    // One control command on a connection kept open; returns the reply line
    // ("ok", "ok VALUE" or "error ..."), waiting at most 5 s for it.
    std::string control(const std::string& command) { return control_.command(port("control"), command); }

    // The requests logged so far ("<transport> <hex>"), one per entry; none
    // without --log.
    std::vector<std::string> log() const { return log_.empty() ? std::vector<std::string>{} : read_lines(log_); }
    // Those logged since a mark taken with log().size().
    std::vector<std::string> since(std::size_t mark) const {
        auto all = log();
        if (mark >= all.size()) return {};
        return {all.begin() + static_cast<long>(mark), all.end()};
    }

  private:
    static std::string option(const std::vector<std::string>& args, const std::string& name) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == name) return args[i + 1];
        return {};
    }
    static std::vector<std::string> with_defaults(const std::string& log, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--frozen", "--log",       log,         "--rtu-over-tcp", "127.0.0.1:0",
                                         "--tcp",    "127.0.0.1:0", "--control", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::string log_;
    ControlLine control_;
};

}  // namespace kv9tm_test

// The name the application tests know these helpers by.
namespace simproc = kv9tm_test;
