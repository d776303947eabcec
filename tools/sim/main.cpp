// kv9tm-sim: plays a KV9TM instrument on Modbus TCP, RTU over TCP, serial
// devices and pseudo-terminals at once, with fault injection and a control
// socket for tests. See sim_options.cpp for its command line.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/sim_options.h"
#include "tools/sim/sim_server.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

extern "C" void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    sim::Config config;
    std::string error;
    switch (sim::parse_options(args, config, error)) {
        case sim::ParseOutcome::Help:
            std::fputs(sim::kHelp, stdout);
            return 0;
        case sim::ParseOutcome::Error:
            std::fprintf(stderr, "kv9tm-sim: %s\nTry 'kv9tm-sim --help'.\n", error.c_str());
            return 2;
        case sim::ParseOutcome::Run:
            break;
    }
    if (!config.have_seed)
        config.model.seed = static_cast<std::uint64_t>(time(nullptr)) ^ static_cast<std::uint64_t>(getpid());

    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("kv9tm-sim: pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int status = 0;
    {
        sim::Simulator simulator(std::move(config));
        if (simulator.start(error)) {
            simulator.run(g_signal_pipe[0]);
        } else {
            std::fprintf(stderr, "kv9tm-sim: %s\n", error.c_str());
            status = 1;
        }
    }
    close(g_signal_pipe[0]);
    close(g_signal_pipe[1]);
    return status;
}
