// Helpers of the tools tests: child processes with captured output, the
// simulator started on ephemeral endpoints, loopback sockets and pty access,
// and an RTU CRC written here so that expectations do not come from the code
// under test.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tools_test {

using Bytes = std::vector<std::uint8_t>;

// Splits the text on whitespace and reads each word as base 16, so "01 03 0a" gives {0x01, 0x03,
// 0x0A}. A word that is not hex makes std::stoul throw.
inline Bytes from_hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

// Writes each byte as two uppercase hex digits, separated by single spaces, so {0x01, 0xAB} gives
// "01 AB" and an empty vector gives "". buf holds the two digits and the terminator.
inline std::string to_hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

// CRC-16/MODBUS, table-free.
inline Bytes with_crc(Bytes frame) {
    // Starts at 0xFFFF and folds in each byte least-significant bit first. Each step shifts right
    // and xors in the reflected polynomial 0xA001 whenever the bit shifted out was 1.
    unsigned crc = 0xFFFF;
    for (std::uint8_t b : frame) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    // The CRC goes on the wire low byte first, so a CRC of 0x1234 appends 0x34 and then 0x12. The
    // frame is taken by value, so the caller's vector is left unchanged.
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// Seconds on the monotonic clock as a double, used here only for deadlines. Changes to the wall
// clock therefore neither stretch nor cut the waits.
inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Per-test scratch directory, removed at the end of the test.
class TempDir {
  public:
    // mkdtemp replaces the XXXXXX in the buffer itself and creates the directory under that unique
    // name. When it fails, path_ is left empty.
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "kv9tm-tools-XXXXXX").string();
        path_ = mkdtemp(templ.data()) ? templ : std::string();
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

struct RunResult {
    int status = -1;  // exit status, or -1 when killed or not run
    std::string out;
    std::string err;
};

// Builds a null-terminated argv that points into args. execv does not search PATH, so args[0] must
// be a path. In the child, stdin comes from /dev/null, and stdout and stderr come from the given
// descriptors, or /dev/null where one is negative. A failed exec ends the child with 127.
inline pid_t spawn(const std::vector<std::string>& args, int out_fd, int err_fd) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(out_fd >= 0 ? out_fd : devnull, 1);
        dup2(err_fd >= 0 ? err_fd : devnull, 2);
        // Puts the child in a process group of its own, apart from the test's group.
        setpgid(0, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs a program to its end (killed after timeout seconds), capturing both
// outputs.
inline RunResult run(const std::vector<std::string>& args, double timeout = 30) {
    int out[2], err[2];
    // O_CLOEXEC closes the pipe ends in the child at exec. Copies made by dup2 do not carry the
    // flag, so only descriptors 1 and 2 survive into the program.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawn(args, out[1], err[1]);
    // The parent must drop its write ends, or its reads would never see end-of-file while it still
    // held a writer.
    close(out[1]);
    close(err[1]);
    RunResult result;
    const double deadline = now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0 && now() < deadline) {
        // The 100 ms poll lets the deadline be rechecked while the child is silent. Timeouts and
        // interrupted polls simply loop.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            // Hang-up also sets revents, so a read of 0 (end-of-file) or an error closes that
            // stream. Setting fd to -1 makes poll ignore it from then on.
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    // A stream still open here means the deadline passed. The child is killed and then reaped by
    // the waitpid below.
    if (open_fds > 0) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code is reported only when the child exited normally and both streams reached
    // end-of-file. Death by a signal, or a timeout, gives -1.
    result.status = WIFEXITED(status) && open_fds == 0 ? WEXITSTATUS(status) : -1;
    return result;
}

// A running kv9tm-sim. Endpoints are taken from its ready line.
class Sim {
  public:
    // args: options after the program name; the ready line must come within 10 s.
    explicit Sim(std::vector<std::string> args) {
        args.insert(args.begin(), KV9TM_SIM_PATH);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        // Passing descriptor 2 sends the simulator's stderr straight to the test's own stderr.
        pid_ = spawn(args, out[1], 2);
        close(out[1]);
        // out_ stays open until stop(), so later writes by the simulator never meet a closed pipe.
        out_ = out[0];
        std::string line;
        const double deadline = now() + 10;
        // Reads until the first newline, end-of-file or 10 s. Text after the newline in the same
        // read is dropped.
        while (now() < deadline && line.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        ready_line_ = line.substr(0, line.find('\n'));
        std::istringstream words(ready_line_);
        std::string word;
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq != std::string::npos) endpoints_[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    ~Sim() { stop(); }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    bool ready() const { return ready_line_.starts_with("kv9tm-sim ready"); }
    const std::string& ready_line() const { return ready_line_; }
    std::string endpoint(const std::string& kind) const {
        const auto it = endpoints_.find(kind);
        return it == endpoints_.end() ? std::string() : it->second;
    }
    int port(const std::string& kind) const {
        const std::string e = endpoint(kind);
        // Takes the digits after the last colon, or returns -1 when the kind is absent. std::stoi
        // throws if no number follows the colon.
        return e.empty() ? -1 : std::stoi(e.substr(e.rfind(':') + 1));
    }
    pid_t pid() const { return pid_; }

    // SIGTERM, then the exit status (-1 when it had to be killed).
    int stop() {
        // Once the simulator has been reaped, pid_ is -1. A later call, including the one from the
        // destructor, returns the stored status without signalling anyone.
        if (pid_ <= 0) return exit_status_;
        kill(pid_, SIGTERM);
        int status = 0;
        const double deadline = now() + 5;
        pid_t r = 0;
        // Checks every 10 ms for up to 5 s without blocking; r stays 0 while the process is still
        // running.
        while ((r = waitpid(pid_, &status, WNOHANG)) == 0 && now() < deadline)
            usleep(10000);
        if (r == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            exit_status_ = -1;
        } else {
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
        return exit_status_;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int exit_status_ = -1;
    std::string ready_line_;
    std::map<std::string, std::string> endpoints_;
};

// A loopback TCP client with bounded waits.
class Client {
  public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void send(const Bytes& bytes) {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE in the test.
        // ASSERT_EQ in a void method returns only from this method, not from the test.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void send_text(const std::string& text) { send(Bytes(text.begin(), text.end())); }
    // Reads until `count` bytes came or `timeout` passed; closed is set when
    // the peer closed the connection.
    Bytes receive(std::size_t count, double timeout = 2.0) { return read_fd(fd_, count, timeout, &closed_); }
    // Reads one byte at a time, so nothing past the newline is taken from the socket; the newline
    // itself is dropped. On timeout or close, the partial text is returned, which looks the same
    // as a complete line.
    std::string line(double timeout = 2.0) {
        std::string out;
        const double deadline = now() + timeout;
        while (now() < deadline) {
            const Bytes b = read_fd(fd_, 1, deadline - now(), &closed_);
            if (b.empty()) break;
            if (b[0] == '\n') return out;
            out.push_back(static_cast<char>(b[0]));
        }
        return out;
    }
    bool closed() const { return closed_; }

    // Each read asks for at most the bytes still missing, so no more than count bytes are
    // consumed. poll gets the remaining milliseconds plus 1, so the timeout is never 0; for
    // example, 0.0004 s left gives 1 ms.
    static Bytes read_fd(int fd, std::size_t count, double timeout, bool* closed) {
        Bytes out;
        const double deadline = now() + timeout;
        while (out.size() < count) {
            const double left = deadline - now();
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            std::uint8_t buf[512];
            const ssize_t n = read(fd, buf, std::min(sizeof buf, count - out.size()));
            if (n <= 0) {
                // A read of 0 is end-of-file: it sets *closed when a pointer was given and ends
                // the loop. A read interrupted by a signal is retried, and any other error returns
                // what has arrived so far.
                if (n == 0 && closed) *closed = true;
                if (n == 0 || errno != EINTR) break;
                continue;
            }
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

  private:
    int fd_ = -1;
    bool closed_ = false;
};

// The slave end of the simulator's pty, raw.
class PtyPort {
  public:
    explicit PtyPort(const std::string& path) {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal. Raw mode then
        // turns off echo, line editing and byte translation, so frames pass through unchanged.
        // tcflush drops anything queued before the port was opened.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return;
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
        tcflush(fd_, TCIOFLUSH);
    }
    ~PtyPort() {
        if (fd_ >= 0) close(fd_);
    }
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;
    bool ok() const { return fd_ >= 0; }
    void send(const Bytes& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // A null pointer is passed because end-of-file is not reported for the pty.
    Bytes receive(std::size_t count, double timeout = 2.0) { return Client::read_fd(fd_, count, timeout, nullptr); }

  private:
    int fd_ = -1;
};

}  // namespace tools_test
