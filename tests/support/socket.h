// Loopback TCP for tests: a listener on an ephemeral port, and a client with
// bounded waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/bytes.h"
#include "support/timing.h"

namespace kv9tm_test {

inline sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

// Listens on 127.0.0.1 at a free port (port stays 0 when that failed). conn
// holds the connection accept_one took.
struct Listener {
    int fd = -1;
    int conn = -1;
    int port = 0;

    explicit Listener(int backlog = 8) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, backlog) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~Listener() {
        close_conn();
        if (fd >= 0) ::close(fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Takes one connection into conn, waiting up to wait_ms for it.
    bool accept_one(int wait_ms = 2000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) return false;
        conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        return conn >= 0;
    }
    // Accepts (blocking) a connection the caller owns and closes.
    int accept_fd() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
    void close_conn() {
        if (conn >= 0) ::close(conn);
        conn = -1;
    }
};

// A client connected to 127.0.0.1:port (connected() tells whether it is).
class Client {
  public:
    explicit Client(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in addr = loopback(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void send(const Bytes& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void send_text(const std::string& text) { send(Bytes(text.begin(), text.end())); }
    // Reads until count bytes came or timeout seconds passed; closed() tells
    // whether the peer closed the connection meanwhile.
    Bytes receive(std::size_t count, double timeout = 2.0) { return read_bytes(fd_, count, timeout, &closed_); }
    // One line without its newline (what came, when the time ran out).
    std::string line(double timeout = 2.0) {
        std::string out;
        const double deadline = now() + timeout;
        while (now() < deadline) {
            const Bytes b = read_bytes(fd_, 1, deadline - now(), &closed_);
            if (b.empty()) break;
            if (b[0] == '\n') return out;
            out.push_back(static_cast<char>(b[0]));
        }
        return out;
    }
    bool closed() const { return closed_; }

  private:
    int fd_ = -1;
    bool closed_ = false;
};

}  // namespace kv9tm_test
