// zorv-poll: polls many KV9TM and PQX7 meters without anyone watching, and
// publishes their readings to an MQTT broker and on a Prometheus /metrics
// page. See docs/poll.md.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/front.h"
#include "tools/poll/config.h"
#include "tools/poll/supervisor.h"
#include "tools/poll/worker.h"

namespace {

constexpr char kHelp[] = R"(Usage: zorv-poll [--check] CONFIG
Polls the KV9TM and PQX7 meters that CONFIG (an INI file) names, each at its
interval, and publishes their readings to an MQTT broker (PREFIX/NAME/state,
PREFIX/NAME/availability) and, with a [metrics] section, on GET /metrics in
Prometheus's text format. Meters on different links are polled by worker
processes of their own, so that a silent meter delays only those on its link.

  --check     read and check CONFIG, then exit (0 good, 2 refused)
  --help      this text
  --version   the version

SIGTERM or SIGINT ends it; SIGHUP reads CONFIG again (the [broker] and
[metrics] sections at the next start). Exit status: 0 stopped cleanly,
1 the broker client or the metrics address could not be set up, 2 bad usage
or configuration (the message names the file, line and reason).
)";

}  // namespace

int main(int argc, char** argv) {
    tool::set_program_name("zorv-poll");
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--worker" && args.size() >= 3) {
        return zorv_poll::run_worker(std::string(args[1]), std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        tool::print(kHelp);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        tool::print("zorv-poll" + tool::version_line().substr(tool::version_line().find(' ')));
        return 0;
    }
    const bool check = !args.empty() && args[0] == "--check";
    if (args.size() != (check ? 2u : 1u) || args.back().starts_with("-"))
        return tool::fail(tool::kExitUsage, "usage: zorv-poll [--check] CONFIG (see --help)");
    const std::string path(args.back());
    if (check) {
        std::string error;
        const auto config = zorv_poll::load_config(path, error);
        if (!config) {
            tool::warn(error);
            return tool::kExitUsage;
        }
        tool::print(path + ": " + std::to_string(config->meters.size()) + " meters on " +
                    std::to_string(zorv_poll::worker_groups(*config).size()) + " links\n");
        return 0;
    }
    const int status = zorv_poll::run_supervisor(path, "/proc/self/exe");
    std::fflush(stdout);
    return status;
}
