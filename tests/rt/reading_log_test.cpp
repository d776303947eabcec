// The CSV log of readings: header with units, ISO 8601 times, stale rows
// marked, and a full disk that stops the log keeping every earlier row.
#include "rt/reading_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rt/files.h"
#include "support/temp_dir.h"

namespace {

const rt::LogColumn kColumns[] = {{"U", "V", 5}, {"I", "A", 4}, {"P", "W", 5}, {"note, with comma", "", 7}};

// 2026-12-14 09:30:00 UTC.
constexpr double kT0 = 1797240600;

class ReadingLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Local time at a known offset, so that the stamps are known.
        const char* tz = std::getenv("TZ");
        old_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        ::setenv("TZ", "UTC-1", 1);  // POSIX sign: one hour east of UTC
        ::tzset();
    }
    void TearDown() override {
        rt::files_fail_writes_after(-1, 0);
        if (had_tz_) {
            ::setenv("TZ", old_tz_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // Waits (up to a few seconds of real time) for the writer to fail.
    static bool wait_failure(rt::ReadingLog& log, std::string* why) {
        for (int i = 0; i < 500; ++i) {
            if (log.take_failure(why)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    kv9tm_test::TempDir dir_;
    std::string old_tz_;
    bool had_tz_ = false;
};

TEST_F(ReadingLogTest, OneRowPerTickWithUnitsTimeAndStaleMark) {
    EXPECT_EQ(rt::ReadingLog::iso_time(kT0), "2026-12-14T10:30:00+01:00");
    rt::ReadingLog log;
    std::string error;
    const std::string path = dir_.file("readings.csv");
    ASSERT_TRUE(log.start(path, kColumns, &error)) << error;
    EXPECT_TRUE(log.running());
    const double fresh[] = {230.1, 4.8125, 1051.25, 7};
    log.add(kT0, fresh, false);
    log.add(kT0 + 2, fresh, true);  // failed tick: last values, marked
    const double never[] = {NAN, NAN, NAN, NAN};
    log.add(kT0 + 4.7, never, true);  // nothing read yet: empty fields
    log.finish();
    EXPECT_FALSE(log.running());
    EXPECT_EQ(log.rows_written(), 3u);
    EXPECT_EQ(kv9tm_test::read_lines(path), (std::vector<std::string>{
                                                "time,U [V],I [A],P [W],\"note, with comma\",stale",
                                                "2026-12-14T10:30:00+01:00,230.1,4.812,1051.2,7,0",
                                                "2026-12-14T10:30:02+01:00,230.1,4.812,1051.2,7,1",
                                                "2026-12-14T10:30:04+01:00,,,,,1",
                                            }));
    // Rows after stopping go nowhere.
    log.add(kT0 + 6, fresh, false);
    EXPECT_EQ(kv9tm_test::read_lines(path).size(), 4u);
}

TEST_F(ReadingLogTest, AFullDiskStopsTheLogKeepingEveryEarlierRow) {
    rt::ReadingLog log;
    std::string error;
    const std::string path = dir_.file("full.csv");
    ASSERT_TRUE(log.start(path, kColumns, &error)) << error;
    const double v[] = {230, 5, 1150, 1};
    log.add(kT0, v, false);
    log.finish();  // the header and one row on the disk: this many bytes
    const std::vector<std::string> before = kv9tm_test::read_lines(path);
    ASSERT_EQ(before.size(), 2u);
    const long long row = static_cast<long long>(before[1].size()) + 1;

    // Again, with room for the header, two rows and half of the third.
    ASSERT_TRUE(log.start(path, kColumns, &error)) << error;
    rt::files_fail_writes_after(static_cast<long long>(before[0].size()) + 1 + 2 * row + row / 2, ENOSPC);
    for (int k = 0; k < 5; ++k)
        log.add(kT0 + 2 * k, v, false);
    std::string why;
    ASSERT_TRUE(wait_failure(log, &why));
    EXPECT_EQ(why, std::strerror(ENOSPC));
    EXPECT_FALSE(log.running());
    EXPECT_FALSE(log.take_failure(&why));  // told once
    log.add(kT0 + 20, v, false);           // taken no more
    log.finish();
    EXPECT_EQ(log.rows_written(), 2u);
    // Every row before the failure, whole; none of the half row.
    const std::vector<std::string> after = kv9tm_test::read_lines(path);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], "2026-12-14T10:30:00+01:00,230,5,1150,1,0");
    EXPECT_EQ(after[2], "2026-12-14T10:30:02+01:00,230,5,1150,1,0");
}

TEST_F(ReadingLogTest, DevFullFailsAtTheHeaderAndAMissingDirectoryAtOnce) {
    rt::ReadingLog log;
    std::string error;
    EXPECT_FALSE(log.start(dir_.file("no/such/dir.csv"), kColumns, &error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
    ASSERT_TRUE(log.start("/dev/full", kColumns, &error)) << error;
    std::string why;
    ASSERT_TRUE(wait_failure(log, &why));
    EXPECT_EQ(why, std::strerror(ENOSPC));
    EXPECT_EQ(log.rows_written(), 0u);
}

TEST_F(ReadingLogTest, AWriterStuckOnItsFileHoldsNeitherTheCallerNorTheNextLog) {
    // A FIFO whose reader never reads: once its buffer is full the writer
    // waits in write() for as long as the reader stays.
    const std::string fifo = dir_.file("stuck");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    rt::ReadingLog log;
    std::string error;
    ASSERT_TRUE(log.start(fifo, kColumns, &error)) << error;
    const double v[] = {230, 5, 1150, 1};
    for (int k = 0; k < 5000; ++k)  // far beyond a pipe's buffer
        log.add(kT0 + 2 * k, v, false);
    EXPECT_FALSE(log.finish(0.2));  // still writing, and the caller goes on

    // The next log starts at once and writes, the stuck one left behind.
    const std::string path = dir_.file("next.csv");
    ASSERT_TRUE(log.start(path, kColumns, &error)) << error;
    log.add(kT0, v, false);
    EXPECT_TRUE(log.finish());
    EXPECT_EQ(kv9tm_test::read_lines(path).size(), 2u);
    // The reader goes: the stuck writer fails (no SIGPIPE) and ends.
    ::close(reader);
}

}  // namespace
