/*
 * Lists zorv's engines in the order its help shows them, and builds the general and per-engine
 * help from the shared front's texts and each engine's subcommand table.
 */
#include "tools/zorv/engines.h"

#include "tools/cli/cli_args.h"
#include "tools/zorv/command.h"

namespace zorv_tool {

namespace {

constexpr char kUsage[] = R"(Usage: zorv [LINK OPTIONS] COMMAND [ARGS]
Runs the facilities of the maker's instrument library from the command line:
its protocol engines, the modem link, the relay server, the KV9TM and PQX7
drivers and the settings helpers.

)";

constexpr char kCommandsHead[] = R"(
'zorv COMMAND --help' for one command.

Commands:
)";

constexpr char kTexts[] = R"(
Texts the library shows come from language.ini beside the program, in the
language stored by the desktop program, or English when none is stored.

)";

}  // namespace

// The array is a function-local static built on the first call, from the references the engine
// functions return. The span views it for the rest of the run.
std::span<const tool::Engine* const> zorv_engines() {
    // The engines, then the drivers and the settings.
    static const tool::Engine* const engines[] = {
        &generic_engine(), &ascii_engine(), &ft12_engine(),       &modem_engine(),    &relay_engine(),
        &cz2000_engine(),  &pqx7_engine(),  &cli::kv9tm_engine(), &registry_engine(),
    };
    return engines;
}

// Built in this order: the usage head, the link options, the commands head, each engine in
// zorv_engines order, the texts note, then the exit status.
std::string general_help() {
    std::string out = kUsage;
    out.append(tool::kLinkOptionsHelp).append(kCommandsHead);
    for (const tool::Engine* e : zorv_engines())
        out += tool::subcommands_help(*e, true);
    return out.append(kTexts).append(tool::kExitStatusHelp);
}

std::string engine_help(const tool::Engine& engine) {
    std::string out = "Usage: zorv [LINK OPTIONS] ";
    out.append(engine.name).append(" SUBCOMMAND [ARGS]\n\n");
    out += tool::subcommands_help(engine, true);
    return out + "\nLink options and exit status: zorv --help\n";
}

}  // namespace zorv_tool
