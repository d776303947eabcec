#include "rt/reading_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "rt/files.h"

namespace rt {

namespace {

// A header field, quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

}  // namespace

std::string ReadingLog::iso_time(double seconds) {
    const time_t t = static_cast<time_t>(std::floor(seconds));
    tm local{};
    localtime_r(&t, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string s(text, n);
    // ISO 8601's extended form writes the offset as +01:00.
    if (s.size() >= 5) s.insert(s.size() - 2, ":");
    return s;
}

ReadingLog::~ReadingLog() {
    finish();
}

bool ReadingLog::start(const std::string& path, std::span<const LogColumn> columns, std::string* error) {
    finish();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    std::string header = "time";
    digits_.clear();
    for (const auto& c : columns) {
        header += "," + csv_field(c.unit.empty() ? c.name : c.name + " [" + c.unit + "]");
        digits_.push_back(c.digits);
    }
    header += ",stale\n";
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        queue_.push_back(std::move(header));
        stopping_ = false;
        running_ = true;
        failed_ = false;
        failure_taken_ = false;
        failure_.clear();
        rows_ = 0;
        columns_ = columns.size();
        path_ = path;
    }
    thread_ = std::thread(&ReadingLog::writer, this, fd);
    return true;
}

void ReadingLog::add(double time, std::span<const double> values, bool stale) {
    // Formatted here, written by the writer: no system call on this path.
    std::string row = iso_time(time);
    char number[64];
    for (std::size_t i = 0; i < columns_; ++i) {
        row += ',';
        const double v = i < values.size() ? values[i] : NAN;
        if (std::isfinite(v)) {
            std::snprintf(number, sizeof number, "%.*g", i < digits_.size() ? digits_[i] : 7, v);
            row += number;
        }
    }
    row += stale ? ",1\n" : ",0\n";
    std::lock_guard lock(mutex_);
    if (!running_ || stopping_) return;
    if (queue_.size() >= kMaxQueued) {
        fail_locked("the disk does not keep up");
        return;
    }
    queue_.push_back(std::move(row));
    wake_.notify_one();
}

void ReadingLog::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    running_ = false;
    wake_.notify_one();
}

void ReadingLog::finish() {
    stop();
    if (thread_.joinable()) thread_.join();
}

bool ReadingLog::running() const {
    std::lock_guard lock(mutex_);
    return running_ && !failed_;
}

std::size_t ReadingLog::rows_written() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

bool ReadingLog::take_failure(std::string* why) {
    std::lock_guard lock(mutex_);
    if (!failed_ || failure_taken_) return false;
    failure_taken_ = true;
    if (why) *why = failure_;
    return true;
}

void ReadingLog::fail_locked(const std::string& why) {
    if (failed_) return;
    failed_ = true;
    failure_ = why;
    queue_.clear();
    wake_.notify_one();
}

void ReadingLog::writer(int fd) {
    // One row at a time, so that a failed write is taken back to the end of
    // the last whole row: the file never ends in half a row.
    off_t kept = 0;
    bool header = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !queue_.empty() || stopping_ || failed_; });
        if (failed_) break;
        if (queue_.empty()) break;  // stopping, all written
        std::string row = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        const bool ok = write_all(fd, row.data(), row.size());
        const int err = errno;
        if (!ok) (void)::ftruncate(fd, kept);
        lock.lock();
        if (!ok) {
            fail_locked(std::strerror(err));
            break;
        }
        kept += static_cast<off_t>(row.size());
        if (!header) ++rows_;
        header = false;
    }
    lock.unlock();
    ::fsync(fd);
    ::close(fd);
}

}  // namespace rt
