// Fuzz target for the command line of kv9tm-cli: arbitrary bytes cut at NUL
// bytes into arguments. The parser must end with success, a usage error or a
// refusal, always with a reason when it refuses; what it accepts must lie in
// the ranges its help gives, and it never touches a link.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_words.h"
#include "tools/cli/cli_args.h"

namespace {

void check(const cli::Invocation& inv) {
    using Kind = cli::Setting::Kind;
    const tool::LinkOptions& l = inv.link;
    if (l.port < 1 || l.port > tool::kPortModbusTcp) std::abort();
    if (l.tcp() != !l.ip.empty() || l.ip.size() > 15) std::abort();
    if (l.id < tool::kMinId || l.id > tool::kMaxId || l.mode < 0 || l.mode > 3) std::abort();
    if (l.tcp_port < 1 || l.tcp_port > 65535 || l.base < 0 || l.base > 65535) std::abort();
    if (l.pause_ms && !(*l.pause_ms >= 0 && *l.pause_ms <= tool::kMaxPauseMs)) std::abort();
    // The KV9TM's commands need a named route, on a COM port or over TCP.
    if (!l.named() || !l.phone.empty() || !l.relay.empty()) std::abort();
    if (!(inv.interval > 0 && inv.interval <= 86400) || inv.count < 0) std::abort();
    if (inv.command == cli::Command::Set) {
        const cli::Setting& s = inv.setting;
        if (s.is_float() && !std::isfinite(s.real)) std::abort();
        const long long v = s.integer;
        const bool in_range = s.kind == Kind::AlarmVariable     ? v >= 1 && v <= 3
                              : s.kind == Kind::AlarmActivation ? v == 0 || v == 1
                              : s.kind == Kind::OutputMode      ? v >= 0 && v <= 2
                              : s.kind == Kind::OutputState     ? v == 0 || v == 1
                              : s.kind == Kind::Identity        ? v >= 1 && v <= 247
                                                                : v >= 0 && v <= 0xFFFF;
        if (!in_range) std::abort();
    }
    if (inv.command == cli::Command::PresetCounters &&
        (!std::isfinite(inv.preset.energy1) || !std::isfinite(inv.preset.energy2)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> words = fuzz_words(data, size);
    const std::vector<std::string_view> args(words.begin(), words.end());
    cli::Invocation inv;
    std::string error;
    const int result = cli::parse_command_line(args, inv, error);
    if (result == cli::kExitOk) {
        if (!error.empty()) std::abort();
        if (!inv.help && !inv.version) check(inv);
    } else if ((result != cli::kExitUsage && result != cli::kExitRefused) || error.empty()) {
        std::abort();
    }
    return 0;
}
