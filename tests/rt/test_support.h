// Helpers shared by the platform layer tests.
#pragma once

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace rt_test {

// A private directory removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/kv9tm-rt-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        path_ = made != nullptr ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Points the settings store at a file of its own for the test's lifetime.
class ScopedSettings {
  public:
    ScopedSettings() : file_(dir_.file("settings.reg")) { ::setenv("KV9TM_SETTINGS", file_.c_str(), 1); }
    ~ScopedSettings() { ::unsetenv("KV9TM_SETTINGS"); }
    const std::string& file() const { return file_; }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    std::string file_;
};

inline double real_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits (really, in small sleeps) until pred holds or limit seconds passed.
// Only tests use this: it lets bytes cross a pty before the virtual clock is
// switched on.
template <typename Pred>
bool eventually(Pred pred, double limit = 2.0) {
    const double end = real_seconds() + limit;
    while (!pred()) {
        if (real_seconds() > end) return false;
        timespec ts{0, 1000000};
        ::nanosleep(&ts, nullptr);
    }
    return true;
}

}  // namespace rt_test
