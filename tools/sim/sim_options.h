// Command line of the simulator: its options, their checks and its help.
#pragma once

#include <netinet/in.h>
#include <termios.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/sim_args.h"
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

// Reads the options (without the program name) into config (read_options of
// sim_args.h); at least one endpoint is needed.
ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error);

// "HOST:PORT", ":PORT" or "PORT" (HOST 127.0.0.1; "localhost" too).
bool parse_host_port(const std::string& text, sockaddr_in& addr, std::string& error);

// The termios constant of a speed; false for a speed it has none for.
bool baud_constant(int baud, speed_t& out);

// An option that adds an endpoint of kind: "--tcp HOST:PORT", "--pty LINK"
// ... (the value may not be empty).
Option endpoint_option(std::string_view name, Transport kind, std::vector<EndpointSpec>& out);

// "--fault SPEC" (repeatable): parse_fault of sim_fault.h.
Option fault_option(std::vector<Fault>& out);

// "--seed N": the seed of the noise, 0 to 2^64-1; have_seed says it was given.
Option seed_option(std::uint64_t& seed, bool& have_seed);

}  // namespace sim
