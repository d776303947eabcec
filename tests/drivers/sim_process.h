// Runs kv9tm-sim (or another helper program) as a child process for a test:
// starts it with the given options, reads its ready line, talks to its
// control socket, and stops it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Handed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace simproc {

class Sim {
  public:
#ifdef KV9TM_SIM_PATH
    static constexpr const char* kDefaultProgram = KV9TM_SIM_PATH;
#else
    // With no program path, spawning the empty name fails, pid_ stays -1 and ready() is false.
    static constexpr const char* kDefaultProgram = "";
#endif
    // args: the program's options. Waits up to 10 s for the first line of its
    // standard output when wait_line is set.
    explicit Sim(const std::vector<std::string>& args, std::string program = kDefaultProgram, bool wait_line = true) {
        int out[2];
        // Without a pipe the constructor returns with no child, an empty ready line and ready()
        // false.
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        out_ = out[0];
        std::string line;
        char c;
        // The 10 s limit applies to each byte, not to the whole line; only the first line is read,
        // and later output stays in the pipe.
        for (; wait_line;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::read(out_, &c, 1) != 1) break;
            if (c == '\n') break;
            line += c;
        }
        ready_ = line;
        std::istringstream in(line);
        std::string word;
        while (in >> word) {
            const auto eq = word.find('=');
            if (eq != std::string::npos) endpoints_[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    // The child is sent SIGTERM and then reaped with waitpid before the pipe is closed.
    ~Sim() {
        if (control_ >= 0) ::close(control_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    bool ready() const {
        // A prefix test: rfind from position 0 matches only at the start.
        return ready_.rfind("kv9tm-sim ready", 0) == 0;
    }
    const std::string& ready_line() const {
        return ready_;
    }
    std::string endpoint(const std::string& kind) const {
        const auto it = endpoints_.find(kind);
        return it == endpoints_.end() ? "" : it->second;
    }
    // Port of a HOST:PORT endpoint.
    int port(const std::string& kind) const {
        const std::string e = endpoint(kind);
        const auto colon = e.rfind(':');
        return colon == std::string::npos ? 0 : std::stoi(e.substr(colon + 1));
    }

    // One control command; returns the reply line ("ok ..." or "error ...").
    std::string control(const std::string& command) {
        // The socket is created on the first command and kept for later ones.
        if (control_ < 0) {
            control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port("control")));
            if (::connect(control_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "error connect";
        }
        const std::string line = command + "\n";
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
        if (::send(control_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return "error send";
        std::string reply;
        char c;
        for (;;) {
            pollfd p{control_, POLLIN, 0};
            // Each byte waits up to 5 s; on a timeout or closed socket the partial, possibly
            // empty, reply is returned.
            if (::poll(&p, 1, 5000) <= 0 || ::read(control_, &c, 1) != 1) break;
            if (c == '\n') break;
            reply += c;
        }
        return reply;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int control_ = -1;
    std::string ready_;
    std::map<std::string, std::string> endpoints_;
};

// A per-test temporary directory, removed with its contents.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/kv9tm-test-XXXXXX";
        // mkdtemp replaces the Xs in place; on failure path stays empty and the destructor removes
        // nothing.
        if (::mkdtemp(tmpl) != nullptr) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

inline std::vector<std::string> read_lines(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    // A missing file yields an empty vector; getline strips each line's newline.
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

}  // namespace simproc
