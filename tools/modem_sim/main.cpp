// modem-sim: plays a Hayes-command modem on a pseudo-terminal, dialling with
// the results it is given and carrying a call's bytes to an instrument (a
// kv9tm-sim endpoint). See modem_options.cpp for its command line.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modem_sim/modem_options.h"
#include "tools/modem_sim/modem_server.h"
#include "tools/sim/sim_process.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    modem::Config config;
    std::string error;
    switch (modem::parse_options(args, config, error)) {
        case modem::ParseOutcome::Help:
            std::fputs(modem::kHelp, stdout);
            return 0;
        case modem::ParseOutcome::Error:
            std::fprintf(stderr, "modem-sim: %s\nTry 'modem-sim --help'.\n", error.c_str());
            return 2;
        case modem::ParseOutcome::Run:
            break;
    }

    const int stop = sim::stop_signal_fd();
    if (stop < 0) {
        std::perror("modem-sim: pipe");
        return 1;
    }

    int status = 0;
    {
        modem::Server server(std::move(config));
        if (server.start(error)) {
            server.run(stop);
        } else {
            std::fprintf(stderr, "modem-sim: %s\n", error.c_str());
            status = 1;
        }
    }
    return status;
}
