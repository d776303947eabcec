// A log of readings in a CSV file, one row per polling tick: the time in
// ISO 8601 (local time with its offset), the values, and whether the tick
// failed. The polling thread only formats a row and queues it: a thread of
// the log's own writes it, so a slow or stuck disk never delays a poll. A
// write that fails (a full disk) stops the log: the row that failed is taken
// back out of the file, every row before it stays, and the failure waits for
// the program to take it and say so.
//
//   time,U [V],I [A],P [W],stale
//   2026-12-14T09:30:02+01:00,230.1,4.812,1051.3,0
//   2026-12-14T09:30:04+01:00,230.1,4.812,1051.3,1     <- the tick failed: last values, marked
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace rt {

struct LogColumn {
    std::string name, unit;  // the header reads "name [unit]" ("name" without a unit)
    int digits = 7;          // significant digits written (a float carries about 7)
};

class ReadingLog {
  public:
    ReadingLog() = default;
    ~ReadingLog();  // finish(kExitWait)
    ReadingLog(const ReadingLog&) = delete;
    ReadingLog& operator=(const ReadingLog&) = delete;

    // Creates (or empties) the file and queues its header; false with the
    // system's words in *error when it cannot be made. A log in progress is
    // stopped first; its writer finishes on its own (a writer stuck on a
    // dead disk holds nothing of the new log, nor this thread).
    bool start(const std::string& path, std::span<const LogColumn> columns, std::string* error);
    // Queues one row: `time` in seconds since the epoch, a value per column
    // (NAN for one never read: an empty field), and whether the tick failed
    // (the values are then the last good ones). Never waits for the disk.
    void add(double time, std::span<const double> values, bool stale);
    // Takes no more rows; the writer goes on with what is queued, flushes
    // the file to the disk and closes it, without this thread waiting.
    void stop();
    // stop(), then waits for the writer to be done, at most `limit` seconds
    // when limit >= 0; true when it is done.
    bool finish(double limit = -1);
    static constexpr double kExitWait = 5.0;

    bool running() const;
    const std::string& path() const { return path_; }
    // Rows (the header not counted) in the file so far.
    std::size_t rows_written() const;
    // After a failed write: true once, with why in the system's words; the
    // log has stopped by then.
    bool take_failure(std::string* why);

    // "2026-12-14T09:30:02+01:00": seconds since the epoch in local time.
    static std::string iso_time(double seconds_since_epoch);

    // Rows queued and not yet written at most; past that the disk is not
    // keeping up, and the log stops rather than grow without bound.
    static constexpr std::size_t kMaxQueued = 10000;

  private:
    // One log from start to stop, shared with its writer thread, which
    // keeps it alive for as long as it runs.
    struct Session {
        std::mutex mutex;
        std::condition_variable wake, done_cv;
        std::deque<std::string> queue;
        bool stopping = false;
        bool failed = false;
        bool failure_taken = false;
        bool done = false;  // the writer closed the file
        std::string failure;
        std::size_t rows = 0;
        void fail_locked(const std::string& why);
    };
    static void writer(std::shared_ptr<Session> s, int fd);

    std::shared_ptr<Session> session_;
    std::size_t columns_ = 0;
    std::vector<int> digits_;
    std::string path_;
};

}  // namespace rt
