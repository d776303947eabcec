/*
 * Implements the benchmark helpers: clock readings, simple statistics, running a child program
 * silently and opening a loopback TCP connection. wall_seconds and cpu_seconds take fresh readings
 * on each call, and median and mean work only on the values passed in. The only state used beyond
 * the arguments is the process environment, which run_quietly hands to each program it starts.
 * run_quietly blocks until the program has ended. The descriptor from connect_loopback belongs to
 * the caller, who must close it.
 */
#include "common/bench_common.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

// Declared here so that posix_spawnp gives the child this process's own environment, including any
// variables set earlier with setenv.
extern char** environ;

namespace bench {

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds are summed separately, so a microsecond total above one million is
    // still scaled correctly: 700000 plus 600000 µs adds 1.3 s.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // The vector is a copy, so sorting leaves the caller's data alone; {3, 1, 2, 4} sorts to 1, 2,
    // 3, 4 and index 4/2 = 2 gives 3.
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

int run_quietly(const std::vector<std::string>& args, const std::string& input) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    // posix_spawnp takes non-const char pointers; the strings stay owned by args, which outlives
    // the spawn.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The file actions take effect only in the child, before it runs the program, so this
    // process's own streams are untouched.
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (started != 0) return -1;
    int status = 0;
    // Blocks until the child ends; a status from a signal death is not decoded and gives -1.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int connect_loopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a refused connection the socket is closed before returning, so no descriptor leaks.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    // Small requests then leave at once rather than waiting to be coalesced; a failure here is
    // ignored and the connection is still returned.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace bench
