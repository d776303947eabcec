// pqx7-sim: plays a PQX7 power analyser on Modbus TCP, RTU over TCP and
// pseudo-terminals, with fault injection and a control socket for tests.
// See pqx7_server.cpp for its command line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pqx7_sim/pqx7_server.h"
#include "tools/sim/sim_process.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    pqx7_sim::Config config;
    std::string error;
    switch (pqx7_sim::parse_options(args, config, error)) {
        case pqx7_sim::ParseOutcome::Help:
            std::fputs(pqx7_sim::kHelp, stdout);
            return 0;
        case pqx7_sim::ParseOutcome::Error:
            std::fprintf(stderr, "pqx7-sim: %s\nTry 'pqx7-sim --help'.\n", error.c_str());
            return 2;
        case pqx7_sim::ParseOutcome::Run:
            break;
    }
    if (!config.have_seed)
        config.model.seed = static_cast<std::uint64_t>(time(nullptr)) ^ static_cast<std::uint64_t>(getpid());
    const int stop = sim::stop_signal_fd();
    if (stop < 0) {
        std::perror("pqx7-sim: pipe");
        return 1;
    }
    pqx7_sim::Server server(std::move(config));
    if (!server.start(error)) {
        std::fprintf(stderr, "pqx7-sim: %s\n", error.c_str());
        return 1;
    }
    server.run(stop);
    return 0;
}
