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
    modem::Config config;
    if (const auto status = sim::read_command_line(argc, argv, "modem-sim", modem::kHelp, modem::parse_options, config))
        return *status;
    modem::Server server(std::move(config));
    return sim::serve("modem-sim", server);
}
