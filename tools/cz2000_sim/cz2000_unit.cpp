/*
 * Plays the unit's end of a line-coded dialogue. receive() splits incoming bytes into STX…EOT
 * frames and passes each to handle(), which checks the line code and check characters and then
 * acts on the two-character command. The log-in state set by "FB" and cleared by "FE" or a refused
 * "FB" gates "FD" block requests. Answers are built from the configured records by frame(),
 * record_text() and check_chars(), all using the same line_text() transformation.
 */
#include "tools/cz2000_sim/cz2000_unit.h"

#include <algorithm>
#include <cstdio>

namespace cz2000sim {

namespace {

constexpr char kStx = 0x02;
constexpr char kEot = 0x04;
constexpr std::size_t kCheck = 4;
constexpr std::string_view kFlags = "fe m3";  // lower case on purpose: covered by the check in line code

// Two upper-case hex digits per byte, with no separators, for log lines.
std::string hex(std::string_view bytes) {
    std::string out;
    char b[4];
    for (const unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

// False on an empty string, so an "FD" block number with no digits is refused.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Lower case is raised first, so 'f' and 'F' both become '?'; for example "FB" becomes "?;".
// Letters G-Z and digits pass unchanged.
std::string line_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 7);
    }
    return out;
}

std::string readable(std::string_view line) {
    std::string out;
    for (const char c : line) {
        // Check characters come out as '0' plus a nibble, so ':'..'?' also shows their hex digits
        // A-F here.
        if (c >= ':' && c <= '?') {
            out += static_cast<char>(c + 7);
        } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned char>(c));
            out += b;
        } else {
            out += c;
        }
    }
    return out;
}

// The CRC starts at 0 with polynomial 0x1021. Nibbles 10 to 15 come out as ':'..'?', already in
// line code; for example 0x1A2F gives "1:2?".
std::string check_chars(std::string_view line) {
    unsigned crc = 0;
    for (const unsigned char c : line) {
        crc ^= static_cast<unsigned>(c) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000U) ? ((crc << 1) ^ 0x1021U) & 0xFFFFU : (crc << 1) & 0xFFFFU;
    }
    std::string out(kCheck, '0');
    for (std::size_t i = 0; i < kCheck; ++i)
        out[i] = static_cast<char>('0' + ((crc >> (12 - 4 * i)) & 0xFU));
    return out;
}

std::string record_text(const Record& r) {
    char body[64];
    // With values inside Record's ranges, this is 9 + 1 + 8 + 10 = 28 characters; the five flag
    // characters are padded with blanks to ten.
    std::snprintf(body, sizeof body, "%9lld %08d%-10.10s", r.value, r.counter, std::string(kFlags).c_str());
    const std::string text(body, 28);
    // The text goes out as it is, lower-case flags included, while the check covers its line code.
    std::string check = check_chars(line_text(text));
    // A damaged record: one check character off, the text as it was.
    if (r.damaged) check[3] = check[3] == '0' ? '1' : '0';
    return text + check;
}

std::string frame(std::string_view text) {
    std::string out(1, kStx);
    out += text;
    out += check_chars(line_text(text));
    out += kEot;
    return out;
}

// Bytes outside a frame collect in junk_, up to kMaxFrame, and are logged when the next STX opens
// a frame. After an overlong frame, bytes count as junk again until an STX.
void Unit::receive(std::string_view bytes, bool speed_ok, std::string& out, std::vector<std::string>& log) {
    for (const char c : bytes) {
        if (!in_frame_) {
            if (c == kStx) {
                if (!junk_.empty()) log.push_back("junk " + hex(junk_));
                junk_.clear();
                in_frame_ = true;
                frame_.clear();
            } else if (junk_.size() < kMaxFrame) {
                junk_ += c;
            }
            continue;
        }
        if (c == kEot) {
            in_frame_ = false;
            handle(frame_, speed_ok, out, log);
            continue;
        }
        if (c == kStx) {
            // A frame that never ended, and a new one.
            log.push_back("bad-frame " + hex(frame_));
            frame_.clear();
            continue;
        }
        frame_ += c;
        if (frame_.size() > kMaxFrame) {
            log.push_back("bad-frame overlong");
            in_frame_ = false;
            frame_.clear();
        }
    }
}

void Unit::handle(std::string_view content, bool speed_ok, std::string& out, std::vector<std::string>& log) {
    if (!speed_ok) {
        // Garbled at the unit's end of the line: nothing is understood.
        log.push_back("wrong-speed " + readable(content.substr(0, content.size() - std::min(content.size(), kCheck))));
        return;
    }
    // At least a two-character command plus four check characters.
    if (content.size() < kCheck + 2) {
        log.push_back("bad-frame " + hex(content));
        return;
    }
    const std::string_view text = content.substr(0, content.size() - kCheck);
    const std::string_view check = content.substr(content.size() - kCheck);
    // The text must come in line code: a letter A-F or any lower case on
    // the line means the sender did not transform it.
    if (line_text(text) != text || check != check_chars(text)) {
        log.push_back("bad-check " + readable(content));
        return;
    }
    const std::string shown = readable(text);
    const std::string_view command = text.substr(0, 2);
    const std::string_view rest = text.substr(2);
    // "FC" and "FF" are only logged and never answered; trailing text makes them unknown.
    if (command == line_text("FC") || command == line_text("FF")) {
        if (!rest.empty()) return log.push_back("unknown " + shown);
        log.push_back(shown);
        return;
    }
    if (command == line_text("FE")) {
        if (!rest.empty()) return log.push_back("unknown " + shown);
        log.push_back(shown);
        logged_in_ = false;
        return;
    }
    // Any wrong code also ends a current log-in.
    if (command == line_text("FB")) {
        if (rest != line_text(config_.code)) {
            logged_in_ = false;
            return log.push_back("refused " + shown);
        }
        log.push_back(shown);
        logged_in_ = true;
        if (!config_.silent && !config_.no_login) out += login_answer();
        return;
    }
    if (command == line_text("FD")) {
        const std::string key = line_text(config_.key);
        // The key must be a proper suffix, leaving a block number in front. For example, with key
        // "K3B7Q", the rest "12K3;7Q" gives block "12".
        const bool key_ok = rest.size() > key.size() && rest.substr(rest.size() - key.size()) == key;
        const std::string_view block = key_ok ? rest.substr(0, rest.size() - key.size()) : std::string_view();
        // At most six digits keeps std::stoi within int.
        if (!logged_in_ || !key_ok || !all_digits(block) || block.size() > 6) return log.push_back("refused " + shown);
        log.push_back(shown);
        if (!config_.silent) out += block_answer(std::stoi(std::string(block)));
        return;
    }
    log.push_back("unknown " + shown);
}

std::string Unit::login_answer() const {
    // STX is character 0, so "FB" and the unit's number take 1 to 6 and the
    // key 7 to 11.
    return frame(line_text("FB" + config_.unit + config_.key + std::string(config_.login_padding, '0')));
}

// The answer has no frame check of its own, since each record carries its check characters. An
// unconfigured block gives STX, the junk, then EOT.
std::string Unit::block_answer(int block) const {
    std::string out(1, kStx);
    out += config_.junk;
    if (const auto it = config_.blocks.find(block); it != config_.blocks.end())
        for (const Record& r : it->second)
            out += record_text(r);
    out += kEot;
    return out;
}

}  // namespace cz2000sim
