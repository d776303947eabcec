// Command line of the simulator: its options, their checks and its help.
#pragma once

#include <netinet/in.h>
#include <termios.h>

#include <charconv>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/sim_fault.h"
#include "tools/sim/sim_model.h"

namespace sim {

enum class Transport { Tcp, RtuTcp, Serial, Pty, Control };

// "tcp", "rtu-over-tcp", "serial", "pty", "control": the names of the ready
// line and of the request log.
const char* transport_name(Transport t);

struct EndpointSpec {
    Transport kind;
    std::string text;  // HOST:PORT, device or link path
};

// Connections served at once unless --max-connections says otherwise; the
// descriptor limit is raised to fit them.
constexpr int kDefaultMaxConnections = 1000;
// Seconds after which a connection that sent no complete request (or control
// line) and got no reply is closed, unless --idle-timeout says otherwise.
constexpr double kDefaultIdleTimeout = 300;

struct Config {
    std::vector<EndpointSpec> endpoints;
    int baud = 9600;
    int mode = 0;
    Model::Options model;
    bool have_seed = false;  // otherwise the caller picks a seed
    std::vector<Fault> faults;
    std::string log;
    int max_connections = kDefaultMaxConnections;
    double idle_timeout = kDefaultIdleTimeout;  // 0: never
    bool echo = false;                          // RTU endpoints send back every byte they receive
};

extern const char kHelp[];

enum class ParseOutcome { Run, Help, Error };

// Reads the options (without the program name) into config. Error leaves
// the reason in error; Help asks for kHelp on standard output.
ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error);

// "HOST:PORT", ":PORT" or "PORT" (HOST 127.0.0.1; "localhost" too).
bool parse_host_port(const std::string& text, sockaddr_in& addr, std::string& error);

// The termios constant of a speed; false for a speed it has none for.
bool baud_constant(int baud, speed_t& out);

template <typename T>
bool parse_number(std::string_view text, T low, T high, T& out) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written so that a NaN is out of range too.
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= low && value <= high)) return false;
    out = value;
    return true;
}

}  // namespace sim
