// The CZ2000 bus unit as the simulator plays it: the frames it accepts, the
// dialogue state, and the answers it builds from its configured records.
// No descriptor here: bytes in, bytes and log lines out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cz2000sim {

struct Record {
    int counter = 0;       // 0..99999999
    long long value = 0;   // 0..999999999
    bool damaged = false;  // sent with wrong check characters
};

struct UnitConfig {
    std::string code = "5QRWZ7162";             // access code that "FB" must carry
    std::string key = "K3B7Q";                  // five characters, handed out at log-in
    std::string unit = "0001";                  // four characters before the key
    std::map<int, std::vector<Record>> blocks;  // in the order they go out
    std::string junk;                           // before the records of every "FD" answer
    std::size_t login_padding = 0;              // characters after the key in the log-in answer
    bool silent = false;                        // answer nothing at all
    bool no_login = false;                      // no answer to "FB"
};

// The unit's own reading of the line code: upper case, then 'A'..'F' moved
// down by 7 so that they follow '9'.
std::string line_text(std::string_view text);
// Back to letters for the log: ':'..'?' read as 'A'..'F'.
std::string readable(std::string_view line);
// CRC-16/XMODEM over bytes, as four characters '0' + nibble, high nibble first.
std::string check_chars(std::string_view line);
// One record: reading (9, blanks before), ' ', counter (8, zeros before),
// ten characters of unit and flags, and the check characters.
std::string record_text(const Record& r);
// The bytes of a frame: STX, the text (as given: already line code or not),
// the check characters of its line code, EOT.
std::string frame(std::string_view text);

class Unit {
  public:
    explicit Unit(UnitConfig config) : config_(std::move(config)) {}

    // Takes bytes from the line. Answers go to out; one log line per frame
    // (and per run of bytes outside a frame) goes to log. speed_ok is false
    // when the caller's line is not at 2400 baud: frames are then not
    // understood.
    void receive(std::string_view bytes, bool speed_ok, std::string& out, std::vector<std::string>& log);

    bool logged_in() const { return logged_in_; }

  private:
    void handle(std::string_view content, bool speed_ok, std::string& out, std::vector<std::string>& log);
    std::string block_answer(int block) const;
    std::string login_answer() const;

    UnitConfig config_;
    std::string frame_;  // after STX, up to EOT
    std::string junk_;   // bytes outside a frame
    bool in_frame_ = false;
    bool logged_in_ = false;
};

// Longest frame the unit takes; a longer one is dropped as garbage.
constexpr std::size_t kMaxFrame = 512;

}  // namespace cz2000sim
