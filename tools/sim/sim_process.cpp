/*
 * Makes stop signals visible to an event loop and reads a monotonic clock. stop_signal_fd creates
 * a non-blocking pipe once and installs a handler that writes one byte per SIGTERM or SIGINT, so a
 * loop polling the read end sees stops.
 */
#include "tools/sim/sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

int g_signal_pipe[2] = {-1, -1};

extern "C" void on_signal(int) {
    // errno is saved and restored because write may change it under the interrupted code.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

namespace sim {

int stop_signal_fd() {
    if (g_signal_pipe[0] >= 0) return g_signal_pipe[0];
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return g_signal_pipe[0];
}

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace sim
