// kv9tm-sim: plays a KV9TM instrument on Modbus TCP, RTU over TCP, serial
// devices and pseudo-terminals at once, with fault injection and a control
// socket for tests. See sim_options.cpp for its command line.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/sim_options.h"
#include "tools/sim/sim_process.h"
#include "tools/sim/sim_server.h"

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

    const int stop = sim::stop_signal_fd();
    if (stop < 0) {
        std::perror("kv9tm-sim: pipe");
        return 1;
    }

    int status = 0;
    {
        sim::Simulator simulator(std::move(config));
        if (simulator.start(error)) {
            simulator.run(stop);
        } else {
            std::fprintf(stderr, "kv9tm-sim: %s\n", error.c_str());
            status = 1;
        }
    }
    return status;
}
