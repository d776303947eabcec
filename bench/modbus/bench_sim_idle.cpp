// Requests per second a simulator answers one Modbus TCP client, alone and
// beside idle connections: every idle connection the simulator holds must
// cost nothing per request.
//
// Usage: bench_sim_idle [REQUESTS=20000] [IDLE=800] [SIM=kv9tm-sim] [REG=11]
// The simulator is started as "SIM --frozen --tcp 127.0.0.1:0"; the request
// reads 2 input registers from REG (11, the voltage, for kv9tm-sim; 6, V1,
// for pqx7-sim).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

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
    const int fd = connect_to(port);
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

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    std::vector<std::string> args = {sim, "--frozen", "--tcp", "127.0.0.1:0"};
    std::vector<char*> argv_sim;
    for (auto& a : args)
        argv_sim.push_back(a.data());
    argv_sim.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, sim.c_str(), &fa, nullptr, argv_sim.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", sim.c_str());
        return 1;
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    const auto at = line.find("tcp=");
    const auto colon = line.find(':', at);
    if (at == std::string::npos || colon == std::string::npos) {
        std::fprintf(stderr, "no ready line: %s\n", line.c_str());
        kill(pid, SIGTERM);
        return 1;
    }
    const int port = std::atoi(line.c_str() + colon + 1);

    rate(port, reg, n / 10);  // warm-up
    const double alone = rate(port, reg, n);
    std::vector<int> idle;
    for (int i = 0; i < idle_count; ++i) {
        const int fd = connect_to(port);
        if (fd >= 0) idle.push_back(fd);
    }
    usleep(200000);  // let the simulator accept them all
    const double beside = rate(port, reg, n);
    std::printf("%s\n  alone:             %8.0f requests/s\n  beside %4zu idle:  %8.0f requests/s (%.2f of alone)\n",
                sim.c_str(), alone, idle.size(), beside, alone > 0 ? beside / alone : 0.0);
    for (int fd : idle)
        close(fd);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return alone > 0 && beside > 0 ? 0 : 1;
}
