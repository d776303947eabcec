// The command line of zorv: the link options that every subcommand shares,
// and the shape of a subcommand table. Each engine keeps its subcommands in a
// file of its own (modem_commands.cpp, registry_commands.cpp) and hands main
// one Engine; main parses, checks and dispatches over those tables.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_tool {

enum ExitCode {
    kExitOk = 0,
    kExitFailed = 1,  // the library call reported a failure (its result is in the message)
    kExitUsage = 2,   // bad option, command or value; nothing was opened or written
    kExitPort = 3,    // the serial port could not be opened
};

// COM number of the TCP link, as everywhere in the library.
constexpr int kPuertoTcp = 99;

struct LinkOptions {
    int port = 1;  // COM 1..98, or kPuertoTcp
    std::string device;
    int baud = 9600;
    int mode = 0;       // 0 8N1, 1 8O1, 2 8E1, 3 8N2
    std::string phone;  // the modem route when not empty
    std::string ip;     // the TCP route
    int tcp_port = 502;
    std::string relay;  // HOST:PORT of a relay server
    int id = 1;

    bool tcp() const { return port == kPuertoTcp; }
};

struct Options {
    LinkOptions link;
    bool show_errors = false;  // the library's error display on, its pop-ups on stderr
    bool log = false;          // communication errors appended to comm.log
    bool json = false;
};

// One subcommand as the command line called it.
struct Call {
    const Options& options;
    std::span<const std::string_view> args;   // the words after the subcommand's name
    std::span<const std::string_view> flags;  // its own switches that were given
    bool has(std::string_view flag) const;
    // The value of a switch listed as "--name=" (given as "--name VALUE" or
    // "--name=VALUE"); false when it was not given.
    bool value(std::string_view flag, std::string_view& out) const;
};

struct Subcommand {
    std::string_view name;     // "dial"
    std::string_view usage;    // "PHONE"
    std::string_view summary;  // one line of help
    std::string_view example;  // a whole command line
    std::span<const std::string_view> flags;
    int min_args, max_args;
    // Checks its words before anything opens (kExitUsage through fail()),
    // then acts; returns the exit status.
    int (*run)(const Call& call);
};

struct Engine {
    std::string_view name;   // the first word of the command
    std::string_view notes;  // help lines after the subcommands (may be empty)
    std::span<const Subcommand> subcommands;
};

const Engine& modem_engine();
const Engine& registry_engine();
const Engine& pqx7_engine();
const Engine& ft12_engine();
const Engine& generic_engine();
const Engine& ascii_engine();
const Engine& cz2000_engine();
const Engine& relay_engine();
// Relay-client mode through the relay server at HOST:PORT; kExitOk or the
// exit status of the failure (its message printed).
int start_relay_client(const std::string& host_port);

// Bytes written as hex digits without spaces ("0102"): false for an odd
// count or a character that is not a hex digit.
bool parse_hex(std::string_view text, std::vector<unsigned char>& out);
// Bytes as upper-case hex digits without spaces.
std::string to_hex(const unsigned char* bytes, std::size_t n);

// Prints "zorv: message" on stderr.
void warn(const std::string& message);

// Prints "zorv: message" on stderr (for a usage error with the hint to
// --help) and returns code.
int fail(int code, const std::string& message);

// Writes text to stdout as it stands.
void print(const std::string& text);

// A decimal integer in [low, high] (an optional sign, digits, nothing else).
bool parse_int(std::string_view text, long long low, long long high, long long& out);

// A number the modem link dials: 1 to ZORV_MODEM_TELEFONO_MAX characters,
// none of them a control character.
bool phone_ok(std::string_view phone);

// Text of a COM port for messages: "COM5 (/dev/ttyUSB0)".
std::string describe_port(int port);

}  // namespace zorv_tool
