/*
 * Interprets Hayes commands from the caller's bytes, dials with a configured result after a delay,
 * and tracks whether the call is in command, dialling or online state. receive gathers a line
 * until a carriage return, end_line finds the AT, and run_commands applies each command, answering
 * OK or ERROR. A dial sets a due time that deadline reports; tick completes the dial by asking
 * Surroundings to connect and then sending the result words. hang_up and carrier_lost come from
 * the server and return the modem to command mode. All output, echo included, leaves through
 * Surroundings::send.
 */
#include "tools/modem_sim/modem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace modem {

namespace {

// Longer than any command a modem link sends; real modems keep about 40.
constexpr std::size_t kMaxLine = 256;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kBackspace = 8;

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_connect(std::string_view word) {
    return word.starts_with("CONNECT");
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The decimal number at body[i...] (0 when no digit follows); i moves past it.
// Runs longer than any setting saturate, so they fail the range checks.
unsigned take_number(std::string_view body, std::size_t& i) {
    unsigned value = 0;
    while (i < body.size() && is_digit(body[i])) {
        // The cap at 100000 keeps value*10+9 within unsigned range and still above every limit, so
        // "E12345678" yields 100000 and fails E's limit of 1.
        value = std::min(value * 10 + static_cast<unsigned>(body[i] - '0'), 100000u);
        ++i;
    }
    return value;
}

}  // namespace

Modem::Modem(const Config& config, Surroundings& around) : config_(config), around_(around) {
    reset_settings();
}

void Modem::reset_settings() {
    echo_ = config_.echo;
    quiet_ = false;
}

void Modem::receive(std::span<const std::uint8_t> bytes, double now) {
    // The loop stops as soon as a dial leaves command mode, so bytes after a D line's carriage
    // return in the same read are dropped.
    for (std::size_t k = 0; k < bytes.size() && state_ == State::Command; ++k) {
        const std::uint8_t c = bytes[k];
        // Each byte is echoed as it arrives, carriage return and backspace included, unless
        // --silent holds; E0, E1 and ATZ change echo_.
        if (echo_ && !config_.silent) around_.send(bytes.subspan(k, 1));
        if (c == kCr) {
            end_line(now);
        } else if (c == kLf) {
            continue;
        } else if (c == kBackspace) {
            if (!line_.empty()) line_.pop_back();
        } else if (line_.size() < kMaxLine) {
            line_.push_back(static_cast<char>(c));
        } else {
            // Past kMaxLine the rest of the line is dropped, and at its carriage return the line
            // answers ERROR.
            overflow_ = true;
        }
    }
    // What comes during a dial is dropped.
}

void Modem::end_line(double now) {
    if (line_.empty() && !overflow_) return;
    const std::string line = std::exchange(line_, {});
    // The line is logged before it is checked, so lines that get ERROR or no answer are logged
    // too.
    around_.command(line);
    if (std::exchange(overflow_, false)) return answer("ERROR");
    // Whatever comes before the attention sequence is line noise.
    std::size_t at = line.find("AT");
    if (at == std::string::npos) at = line.find("at");
    if (at == std::string::npos) return;
    // For example, "xxATE0" skips the noise, turns echo off and answers OK.
    if (run_commands(std::string_view(line).substr(at + 2), now)) answer("OK");
}

// Runs the commands after "AT"; true when the line asks for a plain OK (a
// dial answers later, a bad command has answered ERROR).
bool Modem::run_commands(std::string_view body, double now) {
    auto error = [&] {
        answer("ERROR");
        return false;
    };
    std::size_t i = 0;
    while (i < body.size()) {
        const char c = upper(body[i++]);
        if (c == ' ') continue;
        if (c == 'D') {
            // Everything after D is the number, later commands included: "ATDT555" dials "555",
            // and "ATD5E1" dials "5E1".
            std::string_view number = body.substr(i);
            if (!number.empty() && (upper(number[0]) == 'T' || upper(number[0]) == 'P')) number.remove_prefix(1);
            if (config_.silent) return false;  // a dead modem never goes off hook
            number_ = number;
            // tick acts once the time reaches due_, which is dial_delay seconds from now.
            due_ = now + config_.dial_delay;
            state_ = State::Dialling;
            return false;
        }
        if (c == '&') {
            if (i >= body.size() || !is_letter(static_cast<std::uint8_t>(body[i]))) return error();
            ++i;
            // &<letter> takes an optional number whose value is ignored. A missing character after
            // &, or one that is not a letter, gives ERROR.
            take_number(body, i);
            continue;
        }
        if (c == 'S') {
            // Both numbers of S<n>=<v> may be absent, so "S=" passes; only the '=' is required.
            take_number(body, i);
            if (i >= body.size() || body[i] != '=') return error();
            ++i;
            take_number(body, i);
            continue;
        }
        // Each command letter with the highest value it takes.
        static constexpr std::array<std::pair<char, unsigned>, 8> kCommands = {
            {{'E', 1}, {'Q', 1}, {'V', 1}, {'X', 4}, {'H', 1}, {'L', 3}, {'M', 3}, {'Z', 1}}};
        const auto* command =
            std::find_if(kCommands.begin(), kCommands.end(), [c](const auto& k) { return k.first == c; });
        if (command == kCommands.end()) return error();
        // A letter with no digits after it reads as 0, so "E" acts as E0.
        const unsigned value = take_number(body, i);
        if (value > command->second) return error();
        switch (c) {
            case 'E':
                echo_ = value == 1;
                break;
            case 'Q':
                quiet_ = value == 1;
                break;
            case 'V':
                // Only verbose answers exist, so V0 is refused.
                if (value == 0) return error();
                break;
            case 'Z':
                reset_settings();
                break;
            default:
                break;
        }
    }
    return true;
}

void Modem::answer(std::string_view word) {
    // Quiet or silent suppresses every answer, dial results included.
    if (config_.silent || quiet_) return;
    std::string text = "\r\n";
    text += word;
    text += "\r\n";
    around_.send(bytes_of(text));
}

void Modem::send_junk() {
    std::array<std::uint8_t, 4096> chunk{};
    // Junk goes out in chunks of at most 4096 bytes: a flood of 10000 sends 4096, 4096 and 1808.
    std::size_t left = config_.flood;
    while (left > 0) {
        const std::size_t n = std::min(left, chunk.size());
        for (std::size_t k = 0; k < n; ++k) {
            // The shift-and-xor steps advance junk_state_, which persists across dials, so each
            // flood differs. Each byte is bits 24 to 31 of the state.
            junk_state_ ^= junk_state_ << 13;
            junk_state_ ^= junk_state_ >> 17;
            junk_state_ ^= junk_state_ << 5;
            auto b = static_cast<std::uint8_t>(junk_state_ >> 24);
            // Setting the high bit moves an ASCII letter out of the ASCII range: 'A' (0x41)
            // becomes 0xC1.
            if (is_letter(b)) b |= 0x80;  // no result word forms by chance
            chunk[k] = b;
        }
        around_.send(std::span(chunk).first(n));
        left -= n;
    }
}

void Modem::tick(double now) {
    if (state_ != State::Dialling || now < due_) return;
    const DialResult& result = result_for(config_, number_);
    bool connect = false;
    for (const std::string& word : result.words)
        connect = connect || is_connect(word);
    // An instrument out of reach is a call without carrier.
    const bool carrier = connect && around_.connect();
    around_.send(config_.before_result);
    send_junk();
    for (const std::string& word : result.words)
        answer(is_connect(word) && !carrier ? "NO CARRIER" : word);
    // A result of none, or one without carrier, returns the modem to command mode.
    state_ = carrier ? State::Online : State::Command;
}

double Modem::deadline() const {
    return state_ == State::Dialling ? due_ : INFINITY;
}

void Modem::hang_up() {
    state_ = State::Command;
    line_.clear();
    overflow_ = false;
}

void Modem::carrier_lost() {
    // Outside a call there is nothing to lose, and nothing is said.
    if (state_ != State::Online) return;
    state_ = State::Command;
    answer("NO CARRIER");
}

std::string printable(std::string_view line) {
    std::string out;
    for (char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            // Each byte becomes one to four characters: 'A' stays, a backslash is doubled, and
            // 0x0D becomes \x0D. buf holds those four characters and the terminating NUL.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace modem
