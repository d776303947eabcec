// The KV9TM's commands over an open link: each driver call checked, and
// a failure reported with what was being done, the engine's code and what it
// means, the request, the address and the link.
#pragma once

#include <string>
#include <vector>

#include "tools/cli/cli_args.h"
#include "tools/common/output.h"

namespace cli {

// Ends a command: the message has been printed, code is the exit status.
struct CliError {
    int code;
};

// Prints "<program>: message" (and the hint to --help for usage errors) and
// throws CliError.
[[noreturn]] void fail(int code, const std::string& message);

struct Link {
    tool::LinkOptions options;
    bool base_known = false;
    int base = 0;
    bool open = false;

    explicit Link(const tool::LinkOptions& o) : options(o), base_known(!o.base_auto), base(o.base) {}
    // "127.0.0.1:1503 (RTU over TCP)", "COM1 (/dev/ttyUSB0)".
    std::string describe() const;
};

// Opens the link as the program's connection control does (exit 3 when it
// cannot be opened).
void open_link(Link& link);
void close_link(Link& link);

std::vector<tool::Field> read_values(Link& link);
std::vector<tool::Field> read_counters(Link& link);
std::vector<tool::Field> read_config(Link& link);
std::vector<tool::Field> read_output(Link& link);
std::vector<tool::Field> write_setting(Link& link, const Setting& setting);
std::vector<tool::Field> preset_counters(Link& link, const Preset& preset);
// Polls until count ticks (0: until SIGINT or SIGTERM); returns the exit status.
int watch(Link& link, double interval, long long count, bool json);

}  // namespace cli
