// RS-232 library on real pseudo-terminals: the test holds the master side and
// plays the instrument; the library opens the slave as a COM port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "rt/clock.h"
#include "rt/registry.h"
#include "rt/rs232.h"
#include "rt/serial_speed.h"
#include "support/pty.h"
#include "support/temp_dir.h"
#include "support/timing.h"

namespace {

// Timer() readings on the virtual clock differ from the waits by rounding
// (they carry the real start time); see clock_test.cpp.
constexpr double kClockTolerance = 1e-6;

constexpr int kPort = 5;

class PtyPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(pty_.path.empty());
        // The master side must not block the test when the port is silent.
        ::fcntl(pty_.master, F_SETFL, ::fcntl(pty_.master, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override {
        CloseCom(kPort);
        rt::clock_use_virtual(false);
        pty_.close_master();
        pty_.close_slave();
    }

    int open_port(long baud = 9600, int parity = RS232_PARITY_NONE, int data = 8, int stop = 1) {
        return OpenComConfig(kPort, pty_.path.c_str(), baud, parity, data, stop, 4096, 4096);
    }
    void instrument_sends(const std::string& bytes) {
        ASSERT_EQ(::write(pty_.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string instrument_receives(size_t count) {
        std::string got;
        kv9tm_test::eventually([&] {
            char buf[256];
            const ssize_t n = ::read(pty_.master, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
            return got.size() >= count;
        });
        return got;
    }
    // What stty reports for the port: run on the slave descriptor the test
    // holds (opening the device again would hit the exclusive lock).
    std::string stty() {
        int out[2];
        if (::pipe(out) != 0) return "";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pty_.slave, 0);
            ::dup2(out[1], 1);
            ::execlp("stty", "stty", "-a", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string text;
        char buf[1024];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return " " + text + " ";
    }

    // The line as the kernel made it: the library sets it up itself.
    kv9tm_test::Pty pty_{kv9tm_test::PtyMode::AsOpened};
    kv9tm_test::ScopedSettings settings_;
};

bool has_word(const std::string& text, const std::string& word) {
    for (const char* sep : {" ", "\n", ";"})
        for (const char* end : {" ", "\n", ";"})
            if (text.find(sep + word + end) != std::string::npos) return true;
    return false;
}

struct Framing {
    long baud;
    int parity, data, stop;
    const char* speed;
    std::array<const char*, 4> flags;
};

// A pty keeps the speed, the stop bits and the parity sense it is given, but
// its driver forces 8 data bits and clears the parity-enable flag; those two
// are checked on real hardware only.
TEST_F(PtyPort, FramingAndSpeedAreAppliedAndRestoredOnClose) {
    const Framing cases[] = {
        {9600, RS232_PARITY_NONE, 8, 1, "speed 9600 baud", {"-parodd", "cs8", "-cstopb", "-crtscts"}},
        {19200, RS232_PARITY_EVEN, 8, 1, "speed 19200 baud", {"-parodd", "cs8", "-cstopb", "clocal"}},
        {115200, RS232_PARITY_ODD, 8, 1, "speed 115200 baud", {"parodd", "cs8", "-cstopb", "cread"}},
        {300, RS232_PARITY_NONE, 8, 2, "speed 300 baud", {"-parodd", "cs8", "cstopb", "clocal"}},
        {57600, RS232_PARITY_ODD, 7, 2, "speed 57600 baud", {"parodd", "cstopb", "-ixon", "-ixoff"}},
        {38400, RS232_PARITY_NONE, 8, 1, "speed 38400 baud", {"-icanon", "-echo", "-isig", "-opost"}},
        {1200, RS232_PARITY_EVEN, 8, 2, "speed 1200 baud", {"-icrnl", "-inpck", "-istrip", "cstopb"}},
        // No termios constant for these: stty (through the C library) shows
        // "speed 0", the kernel holds the real speed.
        {14400, RS232_PARITY_NONE, 8, 1, "speed 0 baud", {"-parodd", "cs8", "-cstopb", "-icanon"}},
        {56000, RS232_PARITY_ODD, 8, 2, "speed 0 baud", {"parodd", "cs8", "cstopb", "-icanon"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        ASSERT_EQ(open_port(c.baud, c.parity, c.data, c.stop), 0);
        const std::string s = stty();
        EXPECT_NE(s.find(c.speed), std::string::npos) << s;
        for (const char* f : c.flags)
            EXPECT_TRUE(has_word(s, f)) << f << " in " << s;
        EXPECT_EQ(rt::serial_output_speed(pty_.slave), static_cast<unsigned>(c.baud));
        ASSERT_EQ(CloseCom(kPort), 0);
    }
    // The pty starts cooked; closing gives that back.
    const std::string after = stty();
    EXPECT_TRUE(has_word(after, "icanon")) << after;
    EXPECT_TRUE(has_word(after, "echo")) << after;
    EXPECT_EQ(after.find("speed 1200 baud"), std::string::npos) << after;
}

TEST_F(PtyPort, BadParametersAndPortNumbersAreRefused) {
    struct Bad {
        long baud;
        int parity, data, stop;
    };
    for (const Bad& b : {Bad{12345, 0, 8, 1}, Bad{9600, 3, 8, 1}, Bad{9600, 0, 9, 1}, Bad{9600, 0, 4, 1},
                         Bad{9600, 0, 8, 0}, Bad{9600, 0, 8, 3}, Bad{0, 0, 8, 1}}) {
        EXPECT_EQ(open_port(b.baud, b.parity, b.data, b.stop), kRS232InvalidParameter) << b.baud;
        EXPECT_EQ(ReturnRS232Err(), kRS232InvalidParameter);
    }
    for (int port : {0, -1, 256, 1000}) {
        EXPECT_EQ(OpenComConfig(port, pty_.path.c_str(), 9600, 0, 8, 1, 4096, 4096), kRS232InvalidPortNum);
        char c;
        EXPECT_EQ(ComRd(port, &c, 1), kRS232InvalidPortNum);
        EXPECT_EQ(CloseCom(port), kRS232InvalidPortNum);
    }
    char c;
    EXPECT_EQ(ComRd(kPort, &c, 1), kRS232PortNotOpen);
    EXPECT_EQ(ReturnRS232Err(), kRS232PortNotOpen);
    EXPECT_EQ(ComWrt(kPort, "x", 1), kRS232PortNotOpen);
    EXPECT_EQ(FlushInQ(kPort), kRS232PortNotOpen);
    EXPECT_EQ(GetInQLen(kPort), kRS232PortNotOpen);
    EXPECT_EQ(SetComTime(kPort, 1.0), kRS232PortNotOpen);
    EXPECT_EQ(CloseCom(kPort), kRS232PortNotOpen);

    EXPECT_EQ(OpenComConfig(kPort, "/nonexistent/tty", 9600, 0, 8, 1, 4096, 4096), kRS232CannotOpenPort);
    EXPECT_EQ(OpenComConfig(kPort, "/dev/null", 9600, 0, 8, 1, 4096, 4096), kRS232CannotOpenPort);
    EXPECT_STRNE(GetRS232ErrorString(kRS232CannotOpenPort), GetRS232ErrorString(-12345));
    EXPECT_NE(GetRS232ErrorString(-12345), nullptr);

    // One device on two port numbers: the second is busy.
    ASSERT_EQ(open_port(), 0);
    EXPECT_EQ(OpenComConfig(kPort + 1, pty_.path.c_str(), 9600, 0, 8, 1, 4096, 4096), kRS232PortBusy);
    EXPECT_EQ(ComSetEscape(kPort, 99), kRS232InvalidParameter);
    EXPECT_EQ(ReturnRS232Err(), kRS232InvalidParameter);
    EXPECT_EQ(FlushOutQ(kPort), 0);
    EXPECT_EQ(ReturnRS232Err(), 0);
}

TEST_F(PtyPort, WriteAndReadWholeFrames) {
    ASSERT_EQ(open_port(), 0);
    const std::string request("\x01\x04\x00\x0b\x00\x06\x81\xca", 8);
    EXPECT_EQ(ComWrt(kPort, request.data(), request.size()), 8);
    EXPECT_EQ(instrument_receives(8), request);

    instrument_sends(std::string("\x01\x04\x0c", 3) + std::string(14, '\x55'));
    char reply[64] = {};
    const double t0 = Timer();
    EXPECT_EQ(ComRd(kPort, reply, 3), 3);
    EXPECT_EQ(ComRd(kPort, reply + 3, 14), 14);
    EXPECT_LT(Timer() - t0, 1.0);  // complete reads do not wait for the time-out
    EXPECT_EQ(ReturnRS232Err(), 0);
    EXPECT_EQ(reply[2], '\x0c');
}

TEST_F(PtyPort, ShortReadMeansTheTimeOutRanOutOnTheRealClock) {
    ASSERT_EQ(open_port(), 0);
    ASSERT_EQ(SetComTime(kPort, 0.2), 0);
    instrument_sends("abc");
    char buf[8];
    const double t0 = Timer();
    EXPECT_EQ(ComRd(kPort, buf, sizeof buf), 3);
    const double elapsed = Timer() - t0;
    EXPECT_GE(elapsed, 0.2);
    EXPECT_LT(elapsed, 1.5);
    EXPECT_EQ(ReturnRS232Err(), kRS232TimeOutErr);
    EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST_F(PtyPort, DefaultTimeOutIsTenSecondsOnTheVirtualClock) {
    ASSERT_EQ(open_port(), 0);
    instrument_sends("\x01\x83");
    ASSERT_TRUE(kv9tm_test::eventually([] { return GetInQLen(kPort) == 2; }));

    rt::clock_use_virtual(true);
    const double real0 = kv9tm_test::now();
    const double t0 = Timer();
    char buf[5];
    EXPECT_EQ(ComRd(kPort, buf, sizeof buf), 2);
    EXPECT_NEAR(Timer() - t0, 10.0, kClockTolerance);
    EXPECT_EQ(ReturnRS232Err(), kRS232TimeOutErr);

    ASSERT_EQ(SetComTime(kPort, 2.0), 0);
    EXPECT_EQ(ComRd(kPort, buf, 3), 0);
    EXPECT_NEAR(Timer() - t0, 12.0, kClockTolerance);
    EXPECT_LT(kv9tm_test::now() - real0, 2.0);  // any real wait takes its 2 s at least
}

TEST_F(PtyPort, FlushAndInputQueueLength) {
    ASSERT_EQ(open_port(), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    instrument_sends("12345");
    ASSERT_TRUE(kv9tm_test::eventually([] { return GetInQLen(kPort) == 5; }));
    EXPECT_EQ(FlushInQ(kPort), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    ASSERT_EQ(SetComTime(kPort, 0.05), 0);
    char c;
    EXPECT_EQ(ComRd(kPort, &c, 1), 0);
}

TEST_F(PtyPort, HangUpFailsTheReadAtOnce) {
    ASSERT_EQ(open_port(), 0);
    pty_.close_master();
    char buf[4];
    const double t0 = Timer();
    EXPECT_EQ(ComRd(kPort, buf, sizeof buf), kRS232ReadFailure);
    EXPECT_LT(Timer() - t0, 1.0);  // not the 10 s time-out, and no spin either
    EXPECT_EQ(ReturnRS232Err(), kRS232ReadFailure);
}

TEST_F(PtyPort, ComNumbersMapToDevicesThroughTheSettings) {
    char path[256];
    rt::com_device_path(1, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS0");
    rt::com_device_path(12, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS11");

    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, "SOFTWARE\\KV9TM\\Ports", "COM12", pty_.path.c_str()), 0);
    rt::com_device_path(12, path, sizeof path);
    EXPECT_STREQ(path, pty_.path.c_str());

    rt::com_set_device(12, "/dev/ttyUSB7");  // explicit mapping comes first
    rt::com_device_path(12, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyUSB7");
    rt::com_set_device(12, "");
    rt::com_device_path(12, path, sizeof path);
    EXPECT_STREQ(path, pty_.path.c_str());

    char tiny[4];
    rt::com_device_path(1, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "/de");

    // COM 12 opens the pty named in the settings, like any other port.
    ASSERT_EQ(OpenComConfig(12, "", 9600, RS232_PARITY_NONE, 8, 1, 4096, 4096), 0);
    EXPECT_EQ(ComWrt(12, "hi", 2), 2);
    EXPECT_EQ(instrument_receives(2), "hi");
    EXPECT_EQ(CloseCom(12), 0);
}

// A device that goes away and comes back under the same name (a USB adapter
// pulled and plugged in again; here a pty reached through a link that is
// pointed at a new pty) is opened again with the same settings.
TEST(SerialReopen, ADeviceThatCameBackUnderItsNameIsOpenedAgain) {
    kv9tm_test::TempDir dir;
    const std::string link = dir.file("ttyKV9TM");
    auto first = std::make_unique<kv9tm_test::Pty>();
    ASSERT_FALSE(first->path.empty());
    ASSERT_EQ(::symlink(first->path.c_str(), link.c_str()), 0);
    first->close_slave();
    ASSERT_EQ(OpenComConfig(kPort, link.c_str(), 19200, RS232_PARITY_NONE, 8, 2, 4096, 4096), 0);
    EXPECT_EQ(rt::com_reopen_if_lost(kPort), 0) << "nothing lost: the port stays as it is";

    // Gone: the read says so, and so does every attempt while it is away.
    first.reset();
    char buf[4];
    EXPECT_EQ(ComRd(kPort, buf, sizeof buf), kRS232ReadFailure);
    ASSERT_EQ(::unlink(link.c_str()), 0);
    EXPECT_LT(rt::com_reopen_if_lost(kPort), 0);
    EXPECT_EQ(rt::com_last_open_error().reason, rt::ComOpenFailure::not_found);
    EXPECT_EQ(rt::com_last_open_error().device, link);
    EXPECT_LT(ComWrt(kPort, "x", 1), 1);

    // Back under the same name: opened again, with the settings of the first opening.
    kv9tm_test::Pty second;
    ASSERT_FALSE(second.path.empty());
    ASSERT_EQ(::symlink(second.path.c_str(), link.c_str()), 0);
    second.close_slave();
    ASSERT_EQ(rt::com_reopen_if_lost(kPort), 0);
    EXPECT_EQ(ComWrt(kPort, "hi", 2), 2);
    EXPECT_EQ(kv9tm_test::read_bytes(second.master, 2, 2.0), kv9tm_test::Bytes({'h', 'i'}));
    termios t{};
    const int fd = ::open(second.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {  // the exclusive lock does not hold a privileged test back
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), B19200);
        EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));  // a pty keeps no parity
        ::close(fd);
    }
    EXPECT_EQ(CloseCom(kPort), 0);
    // Closed by its owner: never opened again behind its back.
    EXPECT_EQ(rt::com_reopen_if_lost(kPort), kRS232PortNotOpen);
}

TEST(SerialReopen, APortClosedWhileItsDeviceWasAwayClosesCleanly) {
    auto pty = std::make_unique<kv9tm_test::Pty>();
    ASSERT_FALSE(pty->path.empty());
    const std::string path = pty->path;
    pty->close_slave();
    ASSERT_EQ(OpenComConfig(kPort, path.c_str(), 9600, RS232_PARITY_NONE, 8, 1, 4096, 4096), 0);
    pty.reset();
    rt::com_reopen_if_lost(kPort);
    EXPECT_EQ(CloseCom(kPort), 0);
    EXPECT_EQ(CloseCom(kPort), kRS232PortNotOpen);
}

// Why an opening failed, with the device that was tried.
TEST(SerialOpenFailure, NamesTheDeviceAndTheReason) {
    kv9tm_test::TempDir dir;
    const std::string file = dir.file("plain");
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    kv9tm_test::Pty held;
    ASSERT_FALSE(held.path.empty());
    held.close_slave();
    ASSERT_EQ(OpenComConfig(kPort + 1, held.path.c_str(), 9600, RS232_PARITY_NONE, 8, 1, 4096, 4096), 0);

    struct Case {
        std::string device;
        int code;
        rt::ComOpenFailure reason;
    };
    const Case cases[] = {
        {dir.file("absent"), kRS232CannotOpenPort, rt::ComOpenFailure::not_found},
        {file, kRS232CannotOpenPort, rt::ComOpenFailure::not_serial},
        {dir.path(), kRS232CannotOpenPort, rt::ComOpenFailure::not_serial},
        {"/dev/null", kRS232CannotOpenPort, rt::ComOpenFailure::not_serial},
        {held.path, kRS232PortBusy, rt::ComOpenFailure::busy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(OpenComConfig(kPort, c.device.c_str(), 9600, RS232_PARITY_NONE, 8, 1, 4096, 4096), c.code);
        EXPECT_EQ(rt::com_last_open_error().reason, c.reason);
        EXPECT_EQ(rt::com_last_open_error().device, c.device);
    }
    // Without the right to open it (root has it anyway).
    if (::geteuid() != 0) {
        ::chmod(file.c_str(), 0);
        EXPECT_EQ(OpenComConfig(kPort, file.c_str(), 9600, RS232_PARITY_NONE, 8, 1, 4096, 4096), kRS232CannotOpenPort);
        EXPECT_EQ(rt::com_last_open_error().reason, rt::ComOpenFailure::permission_denied);
    }
    // A good opening clears it.
    EXPECT_EQ(CloseCom(kPort + 1), 0);
    ASSERT_EQ(OpenComConfig(kPort, held.path.c_str(), 9600, RS232_PARITY_NONE, 8, 1, 4096, 4096), 0);
    EXPECT_EQ(rt::com_last_open_error().reason, rt::ComOpenFailure::none);
    EXPECT_EQ(CloseCom(kPort), 0);
}

}  // namespace
