// Process plumbing the simulators share: a stop request as a descriptor, a
// monotonic clock in seconds, and the end of every simulator's main.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace sim {

// Turns SIGTERM and SIGINT into a readable byte on a pipe, so that an event
// loop sees a stop request among its descriptors (a handler may only write);
// SIGPIPE is ignored. The read end, or -1 when no pipe could be made.
int stop_signal_fd();

// Seconds on the monotonic clock.
double now_s();

// The ready line a test waits for, on standard output at once:
// "PROGRAM ready KIND=WHERE ..." (pty=LINK, tcp=HOST:PORT, ...).
inline void print_ready(const std::string& program, const std::string& endpoints) {
    std::printf("%s ready %s\n", program.c_str(), endpoints.c_str());
    std::fflush(stdout);
}

// A bad command line: the reason and where help is, on standard error.
// Returns the exit status 2.
inline int usage_error(const char* program, const std::string& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, error.c_str(), program);
    return 2;
}

// Sets the stop signal up, starts server (which prints its ready line) and
// serves until a stop request: server.start(std::string& error) and
// server.run(int stop_fd). Returns the exit status: 0 after a clean stop, 1
// when it could not start (the reason on standard error).
template <typename Server>
int serve(const char* program, Server& server) {
    const int stop = stop_signal_fd();
    if (stop < 0) {
        std::fprintf(stderr, "%s: pipe: %s\n", program, std::strerror(errno));
        return 1;
    }
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    server.run(stop);
    return 0;
}

}  // namespace sim
