// zorv: the maker's instrument library from the command line. Each engine of
// the library brings a table of subcommands (modem_commands.cpp,
// registry_commands.cpp, and the KV9TM's of kv9tm-cli); the shared front
// (tools/common) reads the command line and refuses what is wrong before
// anything opens; this file sets up texts and messages and runs the one
// subcommand asked for.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli/cli_args.h"
#include "tools/zorv/command.h"
#include "tools/zorv/engines.h"
#include "tools/zorv/terminal.h"

namespace {

using namespace zorv_tool;

std::string help(const tool::CommandLine& line) {
    const auto engines = zorv_engines();
    for (const Engine* e : engines)
        if (!line.words.empty() && e->name == line.words[0]) return engine_help(*e);
    return general_help();
}

int prepare(const tool::CommandLine& line) {
    start_terminal({.echo_windows = line.options.show_errors,
                    .show_errors = line.options.show_errors,
                    .log_errors = line.options.log});
    // The relay server serves a line of its own; the engines that take a
    // relay go through one; the others refuse --relay themselves.
    const auto engines = zorv_engines();
    const auto engine =
        std::find_if(engines.begin(), engines.end(), [&](const Engine* e) { return e->name == line.words[0]; });
    if (!line.options.link.relay.empty() && (*engine)->takes_relay && *engine != &relay_engine())
        return start_relay_client(line.options.link.relay);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const tool::Program program{.name = "zorv", .engines = zorv_engines(), .help = help, .prepare = prepare};
    const int status = tool::run_program(program, args);
    std::fflush(stdout);
    return status;
}
