// The two links a driver's fuzz harness feeds its replies through: a pty
// opened as COM `com` (raw on the far side) and a loopback TCP connection
// opened as the TCP link, both through Zorv_Abrir_Puerto as a program opens
// them. Aborts when either cannot be set up: the harness would test nothing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "comm/zorv_modbus.h"
#include "rt/rs232.h"

struct FuzzLinks {
    int pty_master = -1, pty_slave = -1;
    int listener = -1, conn = -1, tcp_port = 0;
};

inline FuzzLinks open_fuzz_links(int com) {
    FuzzLinks l;
    char name[128] = {};
    if (::openpty(&l.pty_master, &l.pty_slave, name, nullptr, nullptr) != 0) std::abort();
    termios t{};
    ::tcgetattr(l.pty_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(l.pty_slave, TCSANOW, &t);
    rt::com_set_device(com, name);
    if (Zorv_Abrir_Puerto(com, 9600, 8, RS232_PARITY_NONE, 1, 0, "") < 0) std::abort();

    l.listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(l.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l.listener, 1) != 0 ||
        ::getsockname(l.listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::abort();
    }
    l.tcp_port = ntohs(a.sin_port);
    if (Zorv_Abrir_Puerto(kZorvPuertoTCP, 0, 8, 0, 1, static_cast<unsigned short>(l.tcp_port), "127.0.0.1") != 0)
        std::abort();
    l.conn = ::accept(l.listener, nullptr, nullptr);
    return l;
}

// Drops what the engine wrote to a link (its request), without waiting.
inline void drain_fuzz_link(int fd) {
    std::array<char, 512> b;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && ::read(fd, b.data(), b.size()) > 0) {
    }
}

// How the engine's calls ended, over all inputs: 1 (a reply taken) and the
// failures -1 to -5; anything else counts apart (and a harness aborts on it).
class FuzzResults {
  public:
    void count(int r) { ++counts_[static_cast<std::size_t>(r <= 1 && r >= -5 ? 1 - r : 7)]; }
    void print(long inputs) const {
        std::printf("%ld inputs: results 1: %ld, -1: %ld, -2: %ld, -3: %ld, -4: %ld, -5: %ld\n", inputs, counts_[0],
                    counts_[2], counts_[3], counts_[4], counts_[5], counts_[6]);
    }

  private:
    std::array<long, 8> counts_{};  // index 1 - result for 1 .. -5; 7 other
};
