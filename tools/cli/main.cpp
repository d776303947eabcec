// kv9tm-cli: reads and sets a KV9TM from the command line, through the same
// driver and transaction engine as the desktop program.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "comm/zorv_modbus.h"
#include "tools/cli/cli_args.h"
#include "tools/cli/cli_commands.h"

namespace {

int execute(const cli::Invocation& inv, cli::Link& link) {
    using cli::Command;
    if (inv.pause_ms) Zorv_Modbus_FijarPausa(*inv.pause_ms / 1000.0);
    cli::open_link(link);
    if (inv.command == Command::Watch) return cli::watch(link, inv.interval, inv.count, inv.json);
    std::vector<cli::Field> fields;
    switch (inv.command) {
        case Command::Values:
            fields = cli::read_values(link);
            break;
        case Command::Counters:
            fields = cli::read_counters(link);
            break;
        case Command::Config:
            fields = cli::read_config(link);
            break;
        case Command::Output:
            fields = cli::read_output(link);
            break;
        case Command::Set:
            fields = cli::write_setting(link, inv.setting);
            break;
        case Command::PresetCounters:
            fields = cli::preset_counters(link, inv.preset);
            break;
        case Command::Watch:
            break;
    }
    std::fputs(cli::render_fields(fields, inv.json).c_str(), stdout);
    return cli::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    cli::Invocation inv;
    std::string error;
    const int parsed = cli::parse_command_line(args, inv, error);
    if (parsed != cli::kExitOk) {
        std::fprintf(stderr, "kv9tm-cli: %s\n", error.c_str());
        if (parsed == cli::kExitUsage) std::fprintf(stderr, "Try 'kv9tm-cli --help'.\n");
        return parsed;
    }
    if (inv.help) {
        std::fputs(cli::kHelp, stdout);
        return cli::kExitOk;
    }
    cli::Link link(inv.link);
    int status = cli::kExitOk;
    try {
        status = execute(inv, link);
    } catch (const cli::CliError& e) {
        status = e.code;
    }
    cli::close_link(link);
    std::fflush(stdout);
    return status;
}
