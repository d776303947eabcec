#include "rt/reading_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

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
    // ISO 8601's extended form writes the offset as +01:00.
    if (n < 5) return std::string(text, n);
    std::string s(text, n - 2);
    s += ':';
    s.append(text + n - 2, 2);
    return s;
}

ReadingLog::~ReadingLog() {
    finish(kExitWait);
}

bool ReadingLog::start(const std::string& path, std::span<const LogColumn> columns, std::string* error) {
    stop();
    session_.reset();
    // Opened without blocking (a FIFO nobody reads would hold this thread in
    // open); the writer then writes blocking, on its own thread.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string header = "time";
    digits_.clear();
    for (const auto& c : columns) {
        std::string name = c.name;
        if (!c.unit.empty()) {
            name += " [";
            name += c.unit;
            name += ']';
        }
        header += ',';
        header += csv_field(name);
        digits_.push_back(c.digits);
    }
    header += ",stale\n";
    columns_ = columns.size();
    path_ = path;
    session_ = std::make_shared<Session>();
    session_->queue.push_back(std::move(header));
    std::thread(&ReadingLog::writer, session_, fd).detach();
    return true;
}

void ReadingLog::add(double time, std::span<const double> values, bool stale) {
    if (!session_) return;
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
    Session& s = *session_;
    std::lock_guard lock(s.mutex);
    if (s.stopping || s.failed) return;
    if (s.queue.size() >= kMaxQueued) {
        s.fail_locked("the disk does not keep up");
        return;
    }
    s.queue.push_back(std::move(row));
    s.wake.notify_one();
}

void ReadingLog::stop() {
    if (!session_) return;
    std::lock_guard lock(session_->mutex);
    session_->stopping = true;
    session_->wake.notify_one();
}

bool ReadingLog::finish(double limit) {
    if (!session_) return true;
    stop();
    Session& s = *session_;
    std::unique_lock lock(s.mutex);
    if (limit < 0) {
        s.done_cv.wait(lock, [&] { return s.done; });
        return true;
    }
    return s.done_cv.wait_for(lock, std::chrono::duration<double>(limit), [&] { return s.done; });
}

bool ReadingLog::running() const {
    if (!session_) return false;
    std::lock_guard lock(session_->mutex);
    return !session_->stopping && !session_->failed;
}

std::size_t ReadingLog::rows_written() const {
    if (!session_) return 0;
    std::lock_guard lock(session_->mutex);
    return session_->rows;
}

bool ReadingLog::take_failure(std::string* why) {
    if (!session_) return false;
    Session& s = *session_;
    std::lock_guard lock(s.mutex);
    if (!s.failed || s.failure_taken) return false;
    s.failure_taken = true;
    if (why) *why = s.failure;
    return true;
}

void ReadingLog::Session::fail_locked(const std::string& why) {
    if (failed) return;
    failed = true;
    failure = why;
    queue.clear();
    wake.notify_one();
}

void ReadingLog::writer(std::shared_ptr<Session> session, int fd) {
    // One row at a time, so that a failed write is taken back to the end of
    // the last whole row: the file never ends in half a row.
    // A reader that goes away (a FIFO, a pipe) is a failed write, not a
    // signal that ends the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Session& s = *session;
    off_t kept = 0;
    bool header = true;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return !s.queue.empty() || s.stopping || s.failed; });
        if (s.failed || s.queue.empty()) break;  // failed, or stopping with all written
        std::string row = std::move(s.queue.front());
        s.queue.pop_front();
        lock.unlock();
        const bool ok = write_all(fd, row.data(), row.size());
        const int err = errno;
        if (!ok) (void)::ftruncate(fd, kept);
        lock.lock();
        if (!ok) {
            s.fail_locked(std::strerror(err));
            break;
        }
        kept += static_cast<off_t>(row.size());
        if (!header) ++s.rows;
        header = false;
    }
    lock.unlock();
    ::fsync(fd);
    ::close(fd);
    lock.lock();
    s.done = true;
    s.done_cv.notify_all();
}

}  // namespace rt
