// zorv: the maker's instrument library from the command line. Each engine of
// the library brings a table of subcommands (modem_commands.cpp,
// registry_commands.cpp); this file reads the command line, refuses what is
// wrong before anything opens, sets up texts and messages and runs the one
// subcommand asked for.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/zorv/command.h"
#include "tools/zorv/command_line.h"
#include "tools/zorv/terminal.h"

namespace {

using namespace zorv_tool;

int run(const std::vector<std::string_view>& args) {
    // In the order zorv --help lists them: the engines, then the drivers and
    // the settings.
    const Engine* const engines[] = {
        &generic_engine(), &ascii_engine(),  &ft12_engine(), &modem_engine(),
        &relay_engine(),   &cz2000_engine(), &pqx7_engine(), &registry_engine(),
    };
    CommandLine line;
    std::string error;
    if (parse_command_line(args, line, error) != kExitOk) return fail(kExitUsage, error);
    if (line.help) {
        const Engine* asked = nullptr;
        for (const Engine* e : engines)
            if (!line.words.empty() && e->name == line.words[0]) asked = e;
        print(asked != nullptr ? engine_help(*asked) : general_help(engines));
        return kExitOk;
    }
    const Subcommand* sub = nullptr;
    if (find_subcommand(engines, line, sub, error) != kExitOk) return fail(kExitUsage, error);

    start_terminal({.echo_windows = line.options.show_errors,
                    .show_errors = line.options.show_errors,
                    .log_errors = line.options.log});
    // The relay server serves a line of its own; any other command may go through one.
    if (line.relay && line.words[0] != relay_engine().name) {
        if (const int r = start_relay_client(line.options.link.relay); r != kExitOk) return r;
    }
    // An engine of one unnamed subcommand takes its arguments right after its name.
    const std::vector<std::string_view> rest(line.words.begin() + (sub->name.empty() ? 1 : 2), line.words.end());
    return sub->run(Call{line.options, rest, line.flags});
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const int status = run(args);
    std::fflush(stdout);
    return status;
}
