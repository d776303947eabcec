/*
 * Turns the simulator's command line and its config files into a Config. Each option in a table
 * hands its value to a reader that checks the bounds and writes into the unit's settings. Records
 * from --record, --damaged, --fill and record, damaged and fill lines in a config file are
 * appended per block in the order they are read. A --config file's lines therefore interleave with
 * command-line records at that option's place on the line. Every reader returns false and puts a
 * reason in error. parse_options adds the one check that needs the whole line: that --pty was
 * given.
 */
#include "tools/cz2000_sim/cz2000_options.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "tools/sim/sim_options.h"

namespace cz2000sim {

const char kHelp[] = R"(Usage: cz2000-sim --pty LINK [OPTIONS]
Simulates a CONTAZARA CZ2000 bus unit on a pseudo-terminal, for tests of a
CZ2000 counter reader. The caller must set the line to 2400 baud; frames that
come at another speed are logged and not answered.

Protocol: frames are STX, text, four check characters, EOT. The text is in
line code (upper case, 'A'..'F' written as ':'..'?'); the check characters are
the CRC-16/XMODEM of the text, one '0'+nibble character per nibble, most
significant first. A frame with wrong check characters, or not in line code,
is logged and ignored. Commands:
  FC, FF          ignored (logged)
  FB<code>        log-in: answers STX "FB" <unit> <key> [padding] check EOT, so
                  the key stands at characters 7 to 11 of what the caller
                  receives; a wrong code is refused (no answer, logged out)
  FD<block><key>  answers STX [junk] <records of the block> EOT (an unknown
                  block has none); refused without log-in or with a wrong key
  FE              ends the dialogue (logged out)
Each record is 32 characters: reading (9, blanks before), a blank, counter
number (8, zeros before), "fe m3" and blanks to 28, check characters over the
first 28 in line code.

Line:
  --pty LINK      LINK becomes a symlink to the slave end of a pseudo-terminal
                  (a stale symlink is replaced; removed at exit)

Unit:
  --record B:C=V  a record of counter C (0..99999999) with reading V
                  (0..999999999) in block B (0..999999); repeatable, records of
                  a block go out in the order given (two for one counter: both)
  --fill B:N      N more records in block B, counters 90000000 + i, readings i
  --code CODE     access code "FB" must carry (default 5QRWZ7162)
  --key KEY       the five-character key handed out (default K3B7Q)
  --config FILE   read these from FILE, one per line (# comments):
                    record B C V | damaged B C V | fill B N | junk TEXT |
                    key KEY | code CODE | login-padding N | silent | no-login

Faults:
  --damaged B:C=V a record sent with a wrong check character
  --junk TEXT     TEXT before the records of every FD answer (up to 4096)
  --login-padding N
                  N characters after the key in the log-in answer (up to 4096)
  --no-login      no answer to FB (the log-in still counts)
  --silent        answer nothing at all (commands are still logged)

Other:
  --log FILE      append one line per frame received: its text with the line
                  code read back as letters ("FD3K3B7Q"), prefixed by
                  "refused ", "bad-check ", "unknown " or "wrong-speed " when
                  it was not answered; "bad-frame HEX" and "junk HEX" for
                  bytes that formed no frame; "-" writes to standard error
  --help          this text
  --version       the program's name and version

Output: one line "cz2000-sim ready pty=LINK" once the port is up. Exits
cleanly on SIGTERM/SIGINT. Exit status: 0 clean exit, 1 the port or the log
could not be set up, 2 bad usage.
)";

namespace {

bool number(std::string_view text, long long low, long long high, long long& out) {
    return sim::parse_number(text, low, high, out);
}

bool add_record(UnitConfig& unit, long long block, long long counter, long long value, bool damaged,
                std::string& error) {
    // The limit is checked before the push, so a block never holds more than kMaxRecordsPerBlock
    // records. The same counter may appear twice, and both records go out.
    auto& records = unit.blocks[static_cast<int>(block)];
    if (records.size() >= kMaxRecordsPerBlock)
        return error = "more than " + std::to_string(kMaxRecordsPerBlock) + " records in a block", false;
    records.push_back(Record{static_cast<int>(counter), value, damaged});
    return true;
}

// The bounds the help text gives for block, counter and reading.
constexpr long long kMaxBlock = 999999, kMaxCounter = 99999999, kMaxValue = 999999999;

// "B:C=V"
bool parse_record(std::string_view text, UnitConfig& unit, bool damaged, std::string& error) {
    // Both separators are taken at their first occurrence, and the colon must come first. For
    // example, "3:12345678=42" gives block 3, counter 12345678 and reading 42. "3=1:2" is refused.
    const auto colon = text.find(':');
    const auto eq = text.find('=');
    long long b = 0, c = 0, v = 0;
    if (colon == std::string_view::npos || eq == std::string_view::npos || eq < colon ||
        !number(text.substr(0, colon), 0, kMaxBlock, b) ||
        !number(text.substr(colon + 1, eq - colon - 1), 0, kMaxCounter, c) ||
        !number(text.substr(eq + 1), 0, kMaxValue, v))
        return error = "a record is BLOCK:COUNTER=VALUE (0..999999, 0..99999999, 0..999999999): " + std::string(text),
               false;
    return add_record(unit, b, c, v, damaged, error);
}

bool fill(UnitConfig& unit, long long block, long long n, std::string& error) {
    // For example, fill of block 2 with N 3 adds counters 90000000, 90000001 and 90000002 with
    // readings 0, 1 and 2. These go after any records the block already has, and the count is
    // still subject to the per-block limit.
    for (long long i = 0; i < n; ++i)
        if (!add_record(unit, block, 90000000 + i, i, false, error)) return false;
    return true;
}

bool parse_fill(std::string_view text, UnitConfig& unit, std::string& error) {
    const auto colon = text.find(':');
    long long b = 0, n = 0;
    if (colon == std::string_view::npos || !number(text.substr(0, colon), 0, kMaxBlock, b) ||
        !number(text.substr(colon + 1), 0, kMaxRecordsPerBlock, n))
        return error = "--fill is BLOCK:N (N up to 1000): " + std::string(text), false;
    return fill(unit, b, n, error);
}

bool set_key(std::string_view key, UnitConfig& unit, std::string& error) {
    if (key.size() != 5) return error = "the key is five characters", false;
    for (const char c : key)
        if (c <= ' ' || c > '~') return error = "the key is printable characters without blanks", false;
    unit.key = key;
    return true;
}

bool set_code(std::string_view code, UnitConfig& unit, std::string& error) {
    // Only the length is checked; any characters are accepted.
    if (code.empty() || code.size() > 64) return error = "the access code is 1 to 64 characters", false;
    unit.code = code;
    return true;
}

bool set_junk(std::string_view junk, UnitConfig& unit, std::string& error) {
    if (junk.size() > kMaxJunk) return error = "junk of up to 4096 characters", false;
    unit.junk = junk;
    return true;
}

bool set_padding(std::string_view text, UnitConfig& unit, std::string& error) {
    long long n = 0;
    if (!number(text, 0, static_cast<long long>(kMaxLoginPadding), n)) return error = "login padding is 0..4096", false;
    unit.login_padding = static_cast<std::size_t>(n);
    return true;
}

bool read_config(const std::string& path, UnitConfig& unit, std::string& error) {
    std::ifstream in(path);
    if (!in) return error = "cannot read " + path, false;
    std::string line;
    // Lines are counted from 1, so an error reads "FILE:N: reason". The first bad line stops the
    // reading, and the records of earlier lines are kept.
    for (int n = 1; std::getline(in, line); ++n)
        if (!parse_config_line(line, unit, error)) return error = path + ":" + std::to_string(n) + ": " + error, false;
    return true;
}

}  // namespace

bool parse_config_line(std::string_view line, UnitConfig& unit, std::string& error) {
    // Words are split on whitespace, so a junk text containing a blank cannot be given in a config
    // file: it would make more than two words.
    std::istringstream words{std::string(line)};
    std::vector<std::string> w;
    for (std::string s; words >> s;)
        w.push_back(s);
    // A comment counts only as the first word. A trailing "# note" after a record adds words and
    // makes the line not understood.
    if (w.empty() || w[0].starts_with("#")) return true;
    const std::string& what = w[0];
    // Every keyword needs its exact word count. For example, "record 1 2" has three words and
    // falls through to "not understood".
    if ((what == "record" || what == "damaged") && w.size() == 4) {
        long long b = 0, c = 0, v = 0;
        if (!number(w[1], 0, kMaxBlock, b) || !number(w[2], 0, kMaxCounter, c) || !number(w[3], 0, kMaxValue, v))
            return error = "record BLOCK COUNTER VALUE (0..999999, 0..99999999, 0..999999999)", false;
        return add_record(unit, b, c, v, what == "damaged", error);
    }
    if (what == "fill" && w.size() == 3) {
        long long b = 0, n = 0;
        if (!number(w[1], 0, kMaxBlock, b) || !number(w[2], 0, kMaxRecordsPerBlock, n))
            return error = "fill BLOCK N (N up to 1000)", false;
        return fill(unit, b, n, error);
    }
    if (what == "junk" && w.size() == 2) return set_junk(w[1], unit, error);
    if (what == "key" && w.size() == 2) return set_key(w[1], unit, error);
    if (what == "code" && w.size() == 2) return set_code(w[1], unit, error);
    if (what == "login-padding" && w.size() == 2) return set_padding(w[1], unit, error);
    // The assignment returns true, so these lines always succeed.
    if (what == "silent" && w.size() == 1) return unit.silent = true;
    if (what == "no-login" && w.size() == 1) return unit.no_login = true;
    return error = "not understood: " + std::string(line), false;
}

sim::ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error) {
    UnitConfig& unit = config.unit;
    // An option whose value goes to one of the readers above, into the unit.
    using Reader = bool (*)(std::string_view, UnitConfig&, std::string&);
    // Wraps one of the readers above as an option that takes a value. The lambdas capture unit by
    // reference, which holds because the table lives only for the read_options call.
    auto into_unit = [&unit](std::string_view name, Reader read) {
        return sim::Option{name, true, [&unit, read](std::string_view value, std::string& reason) {
                               return read(value, unit, reason);
                           }};
    };
    const sim::Option table[] = {
        sim::text_option("--pty", config.pty_link, false),
        {"--record", true,
         [&unit](std::string_view value, std::string& reason) { return parse_record(value, unit, false, reason); }},
        {"--damaged", true,
         [&unit](std::string_view value, std::string& reason) { return parse_record(value, unit, true, reason); }},
        into_unit("--fill", parse_fill),
        into_unit("--code", set_code),
        into_unit("--key", set_key),
        into_unit("--junk", set_junk),
        sim::number_option("--login-padding", std::size_t{0}, kMaxLoginPadding, unit.login_padding),
        {"--config", true,
         [&unit](std::string_view value, std::string& reason) {
             // read_config goes through parse_config_line, which has no config keyword, so a file
             // cannot include another file.
             return read_config(std::string(value), unit, reason);
         }},
        sim::flag_option("--no-login", unit.no_login),
        sim::flag_option("--silent", unit.silent),
        sim::text_option("--log", config.log),
    };
    const sim::ParseOutcome outcome = sim::read_options(args, table, error);
    // --pty is required only when the outcome is Run, so --help and --version work without it.
    if (outcome == sim::ParseOutcome::Run && config.pty_link.empty())
        return error = "--pty LINK is required", sim::ParseOutcome::Error;
    return outcome;
}

}  // namespace cz2000sim
