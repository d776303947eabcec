/*
 * Holds the modem simulator's help text and turns its command line into a Config. parse_word
 * checks one result word against a fixed list or the CONNECT <text> form, and parse_result splits
 * a RESULT on '+' and checks each piece. parse_options drives sim::read_options with a table whose
 * custom entries fill the instrument, the number rules and the default result. At dial time,
 * result_for picks the result for the dialled number from that Config.
 */
#include "tools/modem_sim/modem_options.h"

#include <netinet/in.h>

#include <algorithm>
#include <array>

#include "tools/sim/sim_options.h"

namespace modem {

const char kHelp[] = R"(Usage: modem-sim --pty LINK [OPTIONS]
Simulates a Hayes-command modem on a pseudo-terminal, for tests of a modem
link: it answers AT commands, "dials" with the results it is given and, once
connected, carries bytes both ways between the caller and an instrument.

Line:
  --pty LINK      the modem's port: LINK becomes a symlink to the slave end of
                  a pseudo-terminal (replaced if it is a stale symlink; removed
                  at exit). Closing the port hangs up: the modem drops the call
                  and waits in command mode for the next open.
  --instrument-pty PATH
                  on CONNECT, open PATH (a terminal, such as the link of
                  "kv9tm-sim --pty PATH") raw, 9600 8N1
  --instrument-tcp HOST:PORT
                  on CONNECT, connect to HOST:PORT (such as the endpoint of
                  "kv9tm-sim --rtu-over-tcp HOST:PORT"); bytes pass unchanged
  The instrument is reached anew for every call and let go at its end. When
  it cannot be reached, the CONNECT word is replaced by NO CARRIER; when it
  goes away during a call, the modem says NO CARRIER and returns to command
  mode. Without an instrument a call still connects, and what the caller sends
  is dropped.

Commands: one line each, ended by a carriage return (line feeds are ignored,
backspace deletes). Text before "AT" (or "at") is skipped; a line without it
gets no answer. After AT, any run of:
  E0/E1 echo off/on      Q0/Q1 answers on/off      V1 verbose answers
  X0..X4, H, L, M, &<letter>N, S<n>=<v>   accepted, no effect
  Z      settings back to those of the command line (--echo)
  D[T|P]<number>  dial: the rest of the line is the number
Answers: "\r\nOK\r\n"; "\r\nERROR\r\n" for anything else (V0 too: numeric
answers are not simulated). During a dial, until its result, input is
dropped. Once connected everything is data: there is no escape sequence, the
call ends only when the port is closed or the instrument goes away.

Dial results:
  --dial-delay S  seconds from the dial command to its result, 0..3600
                  (default 1)
  --number NUMBER=RESULT
                  the result for dialling NUMBER, written as after ATD, ATDT or
                  ATDP (repeatable; the last one given for a number counts)
  --default-result RESULT
                  the result for any other number (default "CONNECT 9600")
  RESULT is one of "CONNECT", "CONNECT <text>" (such as "CONNECT 9600"),
  "BUSY", "NO ANSWER", "NO DIALTONE", "NO DIAL TONE", "NO CARRIER", "ERROR";
  or several of them joined by "+", sent in that order (such as
  "NO CARRIER+CONNECT 9600"); or "none": nothing at all, and the modem goes
  back to command mode. Each word goes out as "\r\nWORD\r\n". A result that
  holds a CONNECT word puts the call on line.

Faults:
  --silent        answer nothing at all: no OK, no result, no echo (commands
                  are still logged)
  --echo          echo the command characters, as modems do by default
  --before-result HEX
                  send these bytes before every dial result, such as
                  "0D0A434F4E" for half a word (up to 4096 bytes; blanks
                  between the digits are allowed)
  --flood N       then N bytes of binary junk, 0..1000000; the junk holds no
                  ASCII letter, so no word forms in it by chance

Other:
  --log FILE      append every command line received, one per line, as it came
                  (without its carriage return; other control bytes as \xNN);
                  "-" writes them on standard error
  --help          this text
  --version       the program's name and version

Output: one line "modem-sim ready pty=LINK" once the port is up. Exits
cleanly on SIGTERM/SIGINT. Exit status: 0 clean exit, 1 the port or the log
could not be set up, 2 bad usage.

Example:
  kv9tm-sim --pty /tmp/kv9tm --frozen &
  modem-sim --pty /tmp/modem --instrument-pty /tmp/kv9tm \
            --number "555=BUSY" --number "666=NO CARRIER+CONNECT 9600"
)";

namespace {

// Matching is exact and case-sensitive: "BUSY" passes, while "busy" and "Connect" do not.
bool parse_word(std::string_view word, std::string& error) {
    static constexpr std::array<std::string_view, 7> kWords = {"CONNECT",      "BUSY",       "NO ANSWER", "NO DIALTONE",
                                                               "NO DIAL TONE", "NO CARRIER", "ERROR"};
    if (std::find(kWords.begin(), kWords.end(), word) != kWords.end()) return true;
    // size() > 8 demands text after the eight characters of "CONNECT ": "CONNECT 9600" passes,
    // "CONNECT " alone fails, and any control or non-ASCII byte in the text fails too.
    if (word.starts_with("CONNECT ") && word.size() > 8 &&
        std::all_of(word.begin(), word.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return true;
    error = "unknown result word '" + std::string(word) +
            "' (CONNECT, CONNECT <text>, BUSY, NO ANSWER, NO DIALTONE, NO DIAL TONE, NO CARRIER, ERROR or none)";
    return false;
}

}  // namespace

bool parse_result(std::string_view text, DialResult& out, std::string& error) {
    // The words are cleared first, so a second --default-result replaces the first rather than
    // adding to it.
    out.words.clear();
    // "none" counts only as the whole text; inside a list such as "none+BUSY" it is an unknown
    // word.
    if (text == "none") return true;
    for (;;) {
        // Splits at each '+': "NO CARRIER+CONNECT 9600" yields "NO CARRIER" and then "CONNECT
        // 9600". An empty piece, as in "BUSY+", after a leading '+' or in an empty RESULT, fails
        // parse_word.
        const std::size_t plus = text.find('+');
        const std::string_view word = text.substr(0, plus);
        if (!parse_word(word, error)) return false;
        out.words.emplace_back(word);
        if (plus == std::string_view::npos) return true;
        text.remove_prefix(plus + 1);
    }
}

const DialResult& result_for(const Config& config, std::string_view number) {
    // The rules are searched from the back, so the last --number given for a number wins. Numbers
    // compare as exact strings, so "555" and "5 55" differ. The returned reference points into
    // config, which must outlive its use.
    const auto rule = std::find_if(config.numbers.rbegin(), config.numbers.rend(),
                                   [&](const NumberRule& r) { return r.number == number; });
    return rule != config.numbers.rend() ? rule->result : config.default_result;
}

sim::ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error) {
    // The one instrument a call reaches: a pty's path or a TCP endpoint.
    auto instrument = [&config](InstrumentKind kind) {
        return [&config, kind](std::string_view value, std::string& reason) {
            if (config.instrument != InstrumentKind::None)
                return reason = "only one --instrument-pty or --instrument-tcp", false;
            if (value.empty()) return reason = "needs a value", false;
            // A TCP target is parsed here only to reject bad usage early; the address is discarded
            // and parsed again when a call connects. A pty path is not checked until a call opens
            // it.
            sockaddr_in unused{};
            if (kind == InstrumentKind::Tcp && !sim::parse_host_port(std::string(value), unused, reason)) return false;
            config.instrument = kind;
            config.instrument_target = value;
            return true;
        };
    };
    const sim::Option table[] = {
        sim::text_option("--pty", config.pty_link, false),
        {"--instrument-pty", true, instrument(InstrumentKind::Pty)},
        {"--instrument-tcp", true, instrument(InstrumentKind::Tcp)},
        sim::number_option("--dial-delay", 0.0, 3600.0, config.dial_delay, "seconds"),
        {"--number", true,
         [&config](std::string_view value, std::string& reason) {
             // Splits at the first '=', so a number cannot contain '=' but may be empty: "=BUSY"
             // is the rule for a bare ATD.
             const std::size_t eq = value.find('=');
             if (eq == std::string_view::npos)
                 return reason = "takes NUMBER=RESULT, not '" + std::string(value) + "'", false;
             NumberRule rule{std::string(value.substr(0, eq)), {}};
             // The rule is appended only once its result parses. Later rules for the same number
             // are kept too, and result_for picks the last one.
             if (!parse_result(value.substr(eq + 1), rule.result, reason)) return false;
             config.numbers.push_back(std::move(rule));
             return true;
         }},
        {"--default-result", true,
         [&config](std::string_view value, std::string& reason) {
             return parse_result(value, config.default_result, reason);
         }},
        sim::flag_option("--silent", config.silent),
        sim::flag_option("--echo", config.echo),
        sim::hex_option("--before-result", config.before_result, kMaxBeforeResult, true),
        sim::number_option("--flood", std::size_t{0}, kMaxFlood, config.flood, "bytes"),
        sim::text_option("--log", config.log, false),
    };
    const sim::ParseOutcome outcome = sim::read_options(args, table, error);
    // --pty is demanded only when the outcome is Run, so --help and --version succeed without it.
    if (outcome == sim::ParseOutcome::Run && config.pty_link.empty())
        return error = "no --pty given", sim::ParseOutcome::Error;
    return outcome;
}

}  // namespace modem
