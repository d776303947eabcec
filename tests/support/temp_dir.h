// Per-test scratch space: a private directory removed with its contents, and
// the settings store pointed at a file in one.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kv9tm_test {

class TempDir {
  public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "kv9tm-test-XXXXXX").string();
        path_ = ::mkdtemp(templ.data()) != nullptr ? templ : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the directory could not be made.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Points the settings store (KV9TM_SETTINGS) at a file of its own for the
// object's lifetime.
class ScopedSettings {
  public:
    ScopedSettings() : file_(dir_.file("settings.reg")) { ::setenv("KV9TM_SETTINGS", file_.c_str(), 1); }
    ~ScopedSettings() { ::unsetenv("KV9TM_SETTINGS"); }
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;
    const std::string& file() const { return file_; }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    std::string file_;
};

// The lines of a text file (none when it cannot be read).
inline std::vector<std::string> read_lines(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The lines of a file another thread writes (a log's writer), once it holds
// `count` of them: a few seconds of real time at most.
inline std::vector<std::string> read_lines_when(const std::filesystem::path& file, std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
        lines = read_lines(file);
        if (lines.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
}

}  // namespace kv9tm_test
