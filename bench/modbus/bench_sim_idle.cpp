// Requests per second a simulator answers one Modbus TCP client, alone and
// beside idle connections: every idle connection the simulator holds must
// cost nothing per request.
//
// Usage: bench_sim_idle [REQUESTS=20000] [IDLE=800] [SIM=kv9tm-sim] [REG=11]
// The simulator is started as "SIM --frozen --tcp 127.0.0.1:0"; the request
// reads 2 input registers from REG (11, the voltage, for kv9tm-sim; 6, V1,
// for pqx7-sim).
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/bench_common.h"

namespace {

using bench::connect_loopback;
using bench::wall_seconds;

// Reads exactly n bytes (2 s at most); false on a close or a time-out.
bool read_exactly(int fd, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        const ssize_t r = read(fd, out + got, n - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Requests per second over n back-to-back reads; 0 when one failed.
double rate(int port, int reg, int n) {
    const int fd = connect_loopback(port);
    if (fd < 0) return 0;
    std::array<std::uint8_t, 12> request = {
        0, 0, 0, 0, 0, 6, 1, 4, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), 0, 2};
    std::array<std::uint8_t, 13> reply{};
    const double t0 = wall_seconds();
    for (int i = 0; i < n; ++i) {
        request[0] = static_cast<std::uint8_t>(i >> 8);
        request[1] = static_cast<std::uint8_t>(i);
        if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
            !read_exactly(fd, reply.data(), reply.size()) || reply[0] != request[0] || reply[1] != request[1]) {
            close(fd);
            return 0;
        }
    }
    const double seconds = wall_seconds() - t0;
    close(fd);
    return n / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int idle_count = argc > 2 ? std::atoi(argv[2]) : 800;
    const std::string sim = argc > 3 ? argv[3] : KV9TM_SIM_PATH;
    const int reg = argc > 4 ? std::atoi(argv[4]) : 11;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    signal(SIGPIPE, SIG_IGN);

    bench::Child simulator(sim, {"--frozen", "--tcp", "127.0.0.1:0"});
    const int port = simulator.port("tcp");
    if (port <= 0) {
        std::fprintf(stderr, "no ready line from %s: %s\n", sim.c_str(), simulator.ready_line().c_str());
        return 1;
    }

    rate(port, reg, n / 10);  // warm-up
    const double alone = rate(port, reg, n);
    std::vector<int> idle;
    for (int i = 0; i < idle_count; ++i) {
        const int fd = connect_loopback(port);
        if (fd >= 0) idle.push_back(fd);
    }
    usleep(200000);  // let the simulator accept them all
    const double beside = rate(port, reg, n);
    std::printf("%s\n  alone:             %8.0f requests/s\n  beside %4zu idle:  %8.0f requests/s (%.2f of alone)\n",
                sim.c_str(), alone, idle.size(), beside, alone > 0 ? beside / alone : 0.0);
    for (int fd : idle)
        close(fd);
    simulator.stop();
    return alone > 0 && beside > 0 ? 0 : 1;
}
