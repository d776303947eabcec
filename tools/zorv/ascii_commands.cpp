// zorv ascii ...: one request through the library's 300-baud ASCII variant
// of the generic engine, on a line that echoes what is sent.
#include <array>
#include <string>
#include <vector>

#include "rt/rs232.h"
#include "tools/common/output.h"
#include "tools/zorv/command.h"
#include "zorv/generico.h"

namespace zorv_tool {

namespace {

constexpr std::string_view kFlags[] = {"--reply-length"};
// Address and function code at least, and no more than one RTU frame holds.
constexpr std::size_t kMinRequest = 2;
constexpr std::size_t kMaxRequest = 254;
constexpr long long kMaxReply = 256;

int ascii(const Call& call) {
    const LinkOptions& link = call.options.link;
    if (!call.has("--reply-length")) return fail(kExitUsage, "usage: zorv ascii REQUEST-HEX --reply-length N");
    // The switch's number is a word of its own: the request is the longer one.
    const bool hex_first = call.args[0].size() > call.args[1].size();
    const std::string_view hex = call.args[hex_first ? 0 : 1];
    const std::string_view length_text = call.args[hex_first ? 1 : 0];
    std::vector<unsigned char> request;
    if (!parse_hex(hex, request) || request.size() < kMinRequest || request.size() > kMaxRequest)
        return fail(kExitUsage, "REQUEST-HEX must be 2 to 254 bytes in hex without spaces (0104...), not '" +
                                    std::string(hex) + "'");
    long long length = 0;
    if (!parse_int(length_text, 3, kMaxReply, length))
        return fail(kExitUsage, "--reply-length must be 3 to 256 (the whole reply, CRC included), not '" +
                                    std::string(length_text) + "'");
    if (link.tcp() || !link.phone.empty())
        return fail(kExitUsage, "the ASCII variant works on a direct COM port only (no --ip, --phone)");
    if (!link.device.empty()) rt::com_set_device(link.port, link.device.c_str());

    request.resize(request.size() + 2);
    // The echo (request and CRC) and the reply both land from the start.
    std::array<unsigned char, kMaxRequest + 2> reply{};
    const int n = static_cast<int>(request.size()) - 2;
    const int result =
        Zorv_TransmitirDatos_ASCII(link.port, request.data(), n, reply.data(), 1, static_cast<int>(length));
    if (result != 0)
        return fail(kExitFailed, "the ASCII request on " + describe_port(link.port) + " failed (result " +
                                     std::to_string(result) + "; --show-errors shows the library's reason)");
    const std::string answer = to_hex(reply.data(), static_cast<std::size_t>(length));
    print(call.options.json ? tool::render_fields({{"reply", answer}}, true) : answer + "\n");
    return kExitOk;
}

constexpr Subcommand kSubcommands[] = {
    {"", "REQUEST-HEX --reply-length N",
     "send REQUEST-HEX (address, function, data; the CRC is added) at 300 baud\n"
     "8N1, read its echo away and then exactly N bytes of reply (CRC included),\n"
     "which are checked and printed in hex; --json: {\"reply\": \"HEX\"}",
     "zorv --port 2 --device /dev/ttyUSB0 ascii 010432E40001 --reply-length 7", kFlags, 2, 2, ascii},
};

constexpr Engine kEngine{
    "ascii",
    "The line runs at 300 baud whatever --baud says; time-out 5.5 s.",
    kSubcommands,
};

}  // namespace

const Engine& ascii_engine() {
    return kEngine;
}

}  // namespace zorv_tool
