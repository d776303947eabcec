// pqx7-sim as a child process of a test: started with the given options, its
// ready line read, its control socket spoken to and its request log read
// back; stopped by pid when the object goes away.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/socket.h"
#include "support/temp_dir.h"

namespace pqx7_test {

class Pqx7Sim : public kv9tm_test::Child {
  public:
    Pqx7Sim(const std::vector<std::string>& args, std::string log)
        : Child(PQX7_SIM_PATH, with_log(args, log)), log_(std::move(log)) {}
    ~Pqx7Sim() {
        if (control_ >= 0) ::close(control_);
    }

    bool ready() const { return ready_line().starts_with("pqx7-sim ready"); }

    // One control command; its answer line ("ok", "ok VALUE", "error ...").
    std::string control(const std::string& command) {
        if (control_ < 0) {
            control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = kv9tm_test::loopback(port("control"));
            if (::connect(control_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                ::close(control_);
                control_ = -1;
                return "error connect";
            }
        }
        const std::string line = command + "\n";
        if (::send(control_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return "error send";
        return read_line(control_, 5.0);
    }

    // The requests logged so far, as hex without the transport's name.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& l : kv9tm_test::read_lines(log_))
            out.push_back(l.substr(l.find(' ') + 1));
        return out;
    }

  private:
    static std::vector<std::string> with_log(std::vector<std::string> args, const std::string& log) {
        args.insert(args.end(), {"--log", log});
        return args;
    }

    std::string log_;
    int control_ = -1;
};

}  // namespace pqx7_test
