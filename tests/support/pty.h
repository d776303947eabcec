// Pseudo-terminals: a pair whose master end the test drives while the code
// under test opens the slave by its path, and a device opened raw by path
// (the simulator's pty link, say).
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/bytes.h"

namespace kv9tm_test {

// Raw: the slave starts in raw mode, as a line the code opened before would
// be. AsOpened: the terminal settings stay the kernel's, for tests of what the
// code under test sets itself.
enum class PtyMode { Raw, AsOpened };

// path is empty when no pair could be made.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;

    explicit Pty(PtyMode mode = PtyMode::Raw) {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            master = slave = -1;
            return;
        }
        if (mode == PtyMode::Raw) {
            termios t{};
            ::tcgetattr(slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
        }
        path = name;
    }
    ~Pty() {
        close_master();
        close_slave();
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The far end hangs up.
    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    // Leaves the slave to whoever opens it by path.
    void close_slave() {
        if (slave >= 0) ::close(slave);
        slave = -1;
    }
};

// A terminal device opened by path and set raw, its queues flushed.
class RawTty {
  public:
    explicit RawTty(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return;
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
        ::tcflush(fd_, TCIOFLUSH);
    }
    ~RawTty() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawTty(const RawTty&) = delete;
    RawTty& operator=(const RawTty&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void send(const Bytes& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    Bytes receive(std::size_t count, double timeout = 2.0) { return read_bytes(fd_, count, timeout); }

  private:
    int fd_ = -1;
};

}  // namespace kv9tm_test
