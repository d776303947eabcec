// zorv's subcommands over the shared command-line front (tools/common):
// each engine keeps its subcommands in a file of its own
// (modem_commands.cpp, registry_commands.cpp) and hands main one Engine;
// the front parses, checks and dispatches over those tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/common/front.h"
#include "tools/common/link.h"

namespace zorv_tool {

using tool::Call;
using tool::describe_port;
using tool::Engine;
using tool::fail;
using tool::kExitFailed;
using tool::kExitLink;
using tool::kExitOk;
using tool::kExitRefused;
using tool::kExitUsage;
using tool::LinkOptions;
using tool::Options;
using tool::phone_ok;
using tool::print;
using tool::Subcommand;
using tool::warn;
constexpr int kExitPort = tool::kExitLink;
constexpr int kPuertoTcp = tool::kPortTcp;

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

// An integer in [low, high] as every integer of the command line is written
// (tool::parse_integer).
inline bool parse_int(std::string_view text, long long low, long long high, long long& out) {
    return tool::parse_integer(text, low, high, out);
}

}  // namespace zorv_tool
