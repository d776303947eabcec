// The command-line front that kv9tm-cli and zorv share: one set of exit
// codes, one reading of the link options (every option as "--name VALUE" or
// "--name=VALUE", integers as decimal or 0x-hex), one shape of a subcommand
// table, and the help built from those tables. Parsing touches no port and
// no file.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

enum ExitCode {
    kExitOk = 0,
    kExitFailed = 1,   // a transaction or library call failed (the message gives its result)
    kExitUsage = 2,    // bad option, command or value; nothing was opened, sent or written
    kExitLink = 3,     // the serial port, the TCP connection or the relay server could not be opened
    kExitRefused = 4,  // a well-formed value that cannot be written as asked; nothing was written
};

// COM numbers of the TCP link, as the library takes them: 99 Modbus TCP on
// TCP port 502 and RTU frames on any other, 100 Modbus TCP on any.
constexpr int kPortTcp = 99;
constexpr int kPortModbusTcp = 100;

// Bounds of the shared options, as the help gives them.
constexpr long long kMinId = 0, kMaxId = 255;
constexpr double kMaxPauseMs = 10000;

struct LinkOptions {
    int port = 1;  // COM 1..98, or kPortTcp / kPortModbusTcp
    bool port_given = false;
    std::string device;
    int baud = 9600;
    int mode = 0;       // 0 8N1, 1 8O1, 2 8E1, 3 8N2
    std::string phone;  // the modem route when not empty
    std::string ip;     // the TCP route
    int tcp_port = 502;
    std::string relay;  // HOST:PORT of a relay server
    int id = 1;
    bool base_auto = true;  // --base auto: a KV9TM command reads register 0 first
    int base = 0;
    std::optional<double> pause_ms;  // --pause: the Modbus engine's pause after each transaction

    bool tcp() const { return port >= kPortTcp; }
    bool modbus_tcp() const { return tcp() && (tcp_port == 502 || port == kPortModbusTcp); }
    // Some route was named (--port, --device, --ip, --phone, --relay).
    bool named() const { return port_given || !device.empty() || !ip.empty() || !phone.empty() || !relay.empty(); }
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
    // Its commands may go through a relay server (--relay); those of an
    // engine that cannot refuse --relay themselves, before anything opens.
    bool takes_relay = true;
};

struct CommandLine {
    Options options;
    bool help = false;
    bool version = false;
    bool completion = false;              // --bash-completion
    std::vector<std::string_view> words;  // engine, subcommand, its arguments
    std::vector<std::string_view> flags;  // "--..." that are no shared option: the subcommand's
    // For each flag, how many words came before it: a switch that takes a
    // value (listed as "--name=" by its subcommand) takes the word that
    // followed it, and becomes "--name=VALUE" in flags.
    std::vector<std::size_t> flag_positions;
    std::deque<std::string> joined;  // storage of the "--name=VALUE" flags
};

// The program's name in messages ("zorv: ...", "Try 'zorv --help'.").
void set_program_name(std::string_view name);
std::string_view program_name();

// An integer in [low, high]: an optional sign, then decimal digits or 0x and
// hexadecimal digits, nothing else.
bool parse_integer(std::string_view text, long long low, long long high, long long& out);
// A finite number as strtod reads it, the whole text.
bool parse_number(std::string_view text, double& out);
// A number the modem link dials: 1 to 43 characters, none of them a control
// character.
bool phone_ok(std::string_view phone);

// Reads and checks the shared options anywhere on the line; "--" ends the
// options. Returns kExitOk, or kExitUsage with the reason in error.
int parse_command_line(std::span<const std::string_view> args, CommandLine& line, std::string& error);

// Finds the subcommand that words name, joins the switches that take a value
// with their words, and checks the count of the arguments and the switches
// given. With implied set, the program is that engine alone and words start
// with the subcommand (kv9tm-cli values); otherwise with the engine's name.
// Returns kExitOk or kExitUsage.
int find_subcommand(std::span<const Engine* const> engines, const Engine* implied, CommandLine& line,
                    const Subcommand*& found, std::string& error);

// Help texts shared by both programs.
extern const char kLinkOptionsHelp[];
extern const char kExitStatusHelp[];
std::string subcommands_help(const Engine& engine, bool with_engine_name);

// "zorv 1.0.0": the project's version.
std::string version_line();

// A bash completion script for the program (--bash-completion), made from its
// tables: the shared options, the engines and subcommands, each subcommand's
// own switches; the values of --mode, --base and --device are completed too.
struct Program;
std::string bash_completion(const Program& program);

// Prints "<program>: message" on stderr.
void warn(const std::string& message);
// Prints "<program>: message" on stderr (for a usage error with the hint to
// --help) and returns code.
int fail(int code, const std::string& message);
// Writes text to stdout as it stands.
void print(const std::string& text);

// Runs a program of the front: parses, answers --help (help(line)) and
// --version, finds the subcommand, sets the Modbus engine's pause, calls
// prepare (may be null; a status other than kExitOk ends the run) and runs
// the subcommand. Returns the exit status.
struct Program {
    std::string_view name;
    std::span<const Engine* const> engines;
    const Engine* implied = nullptr;
    std::string (*help)(const CommandLine& line) = nullptr;
    int (*prepare)(const CommandLine& line) = nullptr;
};
int run_program(const Program& program, std::span<const std::string_view> args);

}  // namespace tool
