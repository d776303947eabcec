// kv9tm-cli: reads and sets a KV9TM from the command line, through the same
// driver and transaction engine as the desktop program. The commands are
// zorv's kv9tm commands, named without the word kv9tm.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli/cli_args.h"

namespace {

std::string help(const tool::CommandLine&) {
    return cli::help_text();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const tool::Engine* const engines[] = {&cli::kv9tm_engine()};
    const tool::Program program{
        .name = "kv9tm-cli", .engines = engines, .implied = &cli::kv9tm_engine(), .help = help, .prepare = nullptr};
    const int status = tool::run_program(program, args);
    std::fflush(stdout);
    return status;
}
