// A fault-injecting Modbus peer for the engine tests: a real pty pair or a
// loopback TCP listener whose far end the test drives itself.
//
// The peer acts at a chosen step of the engine's tray icon sequence: on
// "trffc_c.ico" the serial queues have just been flushed, so a reply written
// then waits in the port's input queue; on "trffc_b.ico" the TCP request is
// out, so the peer can read it and answer. Acting from the icon change keeps
// the test single-threaded, so it runs on the virtual clock without races.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "rt/tray.h"

namespace peer {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline std::string to_hex(const Bytes& bytes) {
    std::string out;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        out += b;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

inline void write_all(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Everything readable now (waits up to wait_ms for the first byte).
inline Bytes drain(int fd, int wait_ms = 200) {
    Bytes out;
    std::uint8_t buf[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, out.empty() ? wait_ms : 20) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// Runs actions when the communication icon takes a given image: each armed
// action once, in the order armed (one per transaction of a multi-step call).
class IconTrigger : public rt::TrayBackend {
  public:
    void arm(std::string image, std::function<void()> action) {
        queue_.push_back({std::move(image), std::move(action)});
    }
    void installed(int) override {}
    void removed(int) override {}
    void changed(int handle) override {
        rt::TrayIconState st{};
        if (queue_.empty() || !rt::tray_state(handle, &st) || st.iconFile != queue_.front().first) return;
        auto action = std::move(queue_.front().second);
        queue_.pop_front();
        action();
    }

  private:
    std::deque<std::pair<std::string, std::function<void()>>> queue_;
};

inline std::vector<std::string> icon_history() {
    std::vector<std::string> out;
    for (const auto& c : rt::tray_history())
        out.push_back(c.iconFile);
    return out;
}

// A pty pair: the engine opens the slave by its path, the test holds the master.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    Pty() {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        path = name;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
};

// A loopback listener on an ephemeral port with one accepted connection.
struct Listener {
    int fd = -1;
    int conn = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    bool accept_one(int wait_ms = 2000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) return false;
        conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        return conn >= 0;
    }
    void close_conn() {
        if (conn >= 0) ::close(conn);
        conn = -1;
    }
    ~Listener() {
        close_conn();
        if (fd >= 0) ::close(fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
};

}  // namespace peer
