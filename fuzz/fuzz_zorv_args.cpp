// Fuzz target for zorv's command line: arbitrary bytes cut at NUL bytes into
// arguments, read by the shared front and looked up in zorv's subcommand
// tables (the KV9TM's included, whose values are checked too). It must end
// with success or a usage error, always with a reason when it refuses; what
// it accepts must lie in the ranges the help gives and fit the subcommand's
// table. Nothing opens or runs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_words.h"
#include "tools/cli/cli_args.h"
#include "tools/common/front.h"
#include "tools/zorv/engines.h"

namespace {

void check_link(const tool::LinkOptions& l) {
    if (l.port < 1 || l.port > tool::kPortModbusTcp) std::abort();
    if (l.tcp() && (l.ip.empty() || !l.device.empty() || !l.phone.empty())) std::abort();
    if (!l.ip.empty() && !l.tcp()) std::abort();
    if (l.ip.size() > 15 || (!l.phone.empty() && !tool::phone_ok(l.phone))) std::abort();
    if (l.id < tool::kMinId || l.id > tool::kMaxId || l.mode < 0 || l.mode > 3) std::abort();
    if (l.baud < 50 || l.baud > 4000000 || l.tcp_port < 1 || l.tcp_port > 65535) std::abort();
    if (l.base < 0 || l.base > 65535 || (l.base_auto && l.base != 0)) std::abort();
    if (l.pause_ms && !(*l.pause_ms >= 0 && *l.pause_ms <= tool::kMaxPauseMs)) std::abort();
}

void check_call(const tool::CommandLine& line, const tool::Subcommand& sub) {
    const bool single = sub.name.empty();
    const std::size_t before = single ? 1 : 2;
    if (line.words.size() < before) std::abort();
    const auto count = static_cast<int>(line.words.size() - before);
    if (count < sub.min_args || count > sub.max_args) std::abort();
    for (const std::string_view flag : line.flags) {
        const std::size_t eq = flag.find('=');
        const std::string_view listed = eq == std::string_view::npos ? flag : flag.substr(0, eq + 1);
        bool found = false;
        for (const std::string_view f : sub.flags)
            found = found || f == listed;
        if (!found) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> words = fuzz_words(data, size);
    const std::vector<std::string_view> args(words.begin(), words.end());
    tool::CommandLine line;
    std::string error;
    int result = tool::parse_command_line(args, line, error);
    if (result != tool::kExitOk) {
        if (result != tool::kExitUsage || error.empty()) std::abort();
        return 0;
    }
    if (!error.empty()) std::abort();
    if (line.help || line.version) return 0;
    check_link(line.options.link);
    const tool::Subcommand* sub = nullptr;
    result = tool::find_subcommand(zorv_tool::zorv_engines(), nullptr, line, sub, error);
    if (result != tool::kExitOk) {
        if (result != tool::kExitUsage || error.empty() || sub != nullptr) std::abort();
        return 0;
    }
    if (sub == nullptr) std::abort();
    check_call(line, *sub);
    // The KV9TM's commands check their values without a link, as kv9tm-cli does.
    if (line.words[0] == cli::kv9tm_engine().name) {
        cli::Invocation inv;
        const std::vector<std::string_view> rest(line.words.begin() + 2, line.words.end());
        static constexpr std::pair<std::string_view, cli::Command> kCommands[] = {
            {"values", cli::Command::Values}, {"counters", cli::Command::Counters},
            {"config", cli::Command::Config}, {"output", cli::Command::Output},
            {"set", cli::Command::Set},       {"preset-counters", cli::Command::PresetCounters},
            {"watch", cli::Command::Watch},
        };
        cli::Command command = cli::Command::Values;
        for (const auto& [name, c] : kCommands)
            if (name == sub->name) command = c;
        result = cli::parse_invocation(command, tool::Call{line.options, rest, line.flags}, inv, error);
        if (result == tool::kExitOk) {
            if (!(inv.interval > 0 && inv.interval <= 86400) || inv.count < 0) std::abort();
        } else if ((result != tool::kExitUsage && result != tool::kExitRefused) || error.empty()) {
            std::abort();
        }
    }
    return 0;
}
