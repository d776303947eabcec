// cz2000-sim on its own, spoken to with frames built here: what it answers,
// what it refuses, and that its records carry the check characters the
// reader expects.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cz2000_fixture.h"
#include "support/bytes.h"
#include "support/pty.h"

namespace cz2000_test {
namespace {

// Written from the protocol description, apart from the library and the
// simulator: line code and CRC-16/XMODEM check characters.
std::string line_code(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + ':');
    }
    return text;
}

std::string check(const std::string& line) {
    unsigned crc = 0;
    for (const unsigned char c : line)
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = ((crc >> 15) & 1U) != (((c >> bit) & 1U) != 0);
            crc = ((crc << 1) & 0xFFFFU) ^ (top ? 0x1021U : 0U);
        }
    std::string out;
    for (int shift = 12; shift >= 0; shift -= 4)
        out += static_cast<char>('0' + ((crc >> shift) & 0xFU));
    return out;
}

std::string frame_of(const std::string& text) {
    const std::string line = line_code(text);
    return "\x02" + line + check(line) + "\x04";
}

class UnitLine : public ::testing::Test {
  protected:
    void start(std::vector<std::string> extra, speed_t speed = B2400) {
        std::vector<std::string> args{"--pty", dir_.file("cz"), "--log", dir_.file("unit.log")};
        args.insert(args.end(), extra.begin(), extra.end());
        unit_ = std::make_unique<UnitSim>(args);
        ASSERT_TRUE(unit_->ready()) << unit_->ready_line();
        fd_ = ::open(dir_.file("cz").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
    }

    // Sends bytes and returns the answer up to its EOT (nothing within
    // 300 ms: none).
    std::string ask(const std::string& bytes) {
        kv9tm_test::write_all(fd_, kv9tm_test::Bytes(bytes.begin(), bytes.end()));
        std::string out;
        for (;;) {
            const auto b = kv9tm_test::read_bytes(fd_, 1, out.empty() ? 0.3 : 2.0);
            if (b.empty()) return out;
            out += static_cast<char>(b[0]);
            if (b[0] == 0x04) return out;
        }
    }
    std::vector<std::string> log(std::size_t n) {
        for (int i = 0; i < 1000; ++i) {
            auto l = kv9tm_test::read_lines(dir_.file("unit.log"));
            if (l.size() >= n) return l;
            ::usleep(2000);
        }
        return kv9tm_test::read_lines(dir_.file("unit.log"));
    }

    kv9tm_test::TempDir dir_;
    std::unique_ptr<UnitSim> unit_;
    int fd_ = -1;
};

TEST_F(UnitLine, LogsInAndAnswersBlocksWithCheckedRecords) {
    start({"--key", "a9F3Z", "--record", "6:12345678=42", "--damaged", "6:2=3", "--junk", "##"});
    EXPECT_EQ(ask(frame_of("FC")), "");
    const std::string login = ask(frame_of("FB5QRWZ7162"));
    ASSERT_GE(login.size(), 17u);
    EXPECT_EQ(login.substr(7, 5), ":9?3Z");  // the key, in line code
    // The log-in answer is a frame with its own check characters.
    const std::string text = login.substr(1, login.size() - 6);
    EXPECT_EQ(login.substr(login.size() - 5, 4), check(text));

    const std::string answer = ask(frame_of("FD6" + login.substr(7, 5)));
    ASSERT_EQ(answer.size(), 1u + 2u + 64u + 1u);
    EXPECT_EQ(answer.substr(0, 3), "\x02##");
    const std::string good = answer.substr(3, 32), bad = answer.substr(35, 32);
    EXPECT_EQ(good.substr(0, 18), "       42 12345678");
    EXPECT_EQ(good.substr(28), check(line_code(good.substr(0, 28))));
    EXPECT_EQ(bad.substr(10, 8), "00000002");
    EXPECT_NE(bad.substr(28), check(line_code(bad.substr(0, 28))));

    EXPECT_EQ(ask(frame_of("FE")), "");
    // After FE the key no longer opens anything.
    EXPECT_EQ(ask(frame_of("FD6" + login.substr(7, 5))), "");
    EXPECT_EQ(log(5), std::vector<std::string>({"FC", "FB5QRWZ7162", "FD6A9F3Z", "FE", "refused FD6A9F3Z"}));
}

TEST_F(UnitLine, RefusesWhatTheUnitWouldNotTake) {
    start({"--record", "0:1=1"});
    struct Case {
        std::string bytes, logged;
    };
    const std::string fc = frame_of("FC");
    const std::string untransformed =
        "\x02"
        "FC" +
        check(line_code("FC")) + "\x04";
    const std::vector<Case> cases = {
        {frame_of("FD0K3B7Q"), "refused FD0K3B7Q"},                   // not logged in
        {frame_of("FB5QRWZ7163"), "refused FB5QRWZ7163"},             // wrong access code
        {fc.substr(0, fc.size() - 2) + "0\x04", "bad-check FCE270"},  // wrong check characters
        {untransformed, "bad-check FCE274"},                          // hexadecimal letters not moved
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(ask(c.bytes), "");
        const auto l = log(++n);
        ASSERT_EQ(l.size(), n);
        EXPECT_EQ(l.back(), c.logged);
    }
    // Logged in, a wrong key is refused too.
    ASSERT_FALSE(ask(frame_of("FB5QRWZ7162")).empty());
    EXPECT_EQ(ask(frame_of("FD0K3B7X")), "");
    EXPECT_EQ(log(n + 2).back(), "refused FD0K3B7X");
    EXPECT_FALSE(ask(frame_of("FD0K3B7Q")).empty());
}

TEST_F(UnitLine, AnswersNothingAtAnotherSpeed) {
    start({"--record", "0:1=1"}, B9600);
    EXPECT_EQ(ask(frame_of("FB5QRWZ7162")), "");
    EXPECT_EQ(log(1), std::vector<std::string>({"wrong-speed FB5QRWZ7162"}));
}

}  // namespace
}  // namespace cz2000_test
