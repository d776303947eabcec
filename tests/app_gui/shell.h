// What the window tests of the programs share: a desktop of their own (a
// private X server, settings in a temporary folder), where screenshots go,
// and a shell command's output and exit status (xdotool, import).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "xvfb.h"

namespace app_gui {

// A test on a desktop of its own: a private X server as the display, the
// settings in a temporary folder (dir_). Skipped where Xvfb (or another
// program the test names) is not installed.
class Desktop : public ::testing::Test {
  protected:
    explicit Desktop(std::vector<std::string> needs = {}) : needs_(std::move(needs)) {}
    void SetUp() override {
        needs_.insert(needs_.begin(), "/usr/bin/Xvfb");
        for (const auto& program : needs_) {
            if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not installed";
        }
        dir_ = temp_.path();
        ASSERT_FALSE(dir_.empty());
        xvfb_ = std::make_unique<Xvfb>();
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("KV9TM_SETTINGS", (dir_ + "/settings.reg").c_str(), 1);
    }
    void TearDown() override { xvfb_.reset(); }

    kv9tm_test::TempDir temp_;
    std::string dir_;
    std::unique_ptr<Xvfb> xvfb_;

  private:
    std::vector<std::string> needs_;
};

// KV9TM_SCREENSHOT_DIR when set (docs/screenshots is made that way), else
// the test's own folder.
inline std::string shot_dir(const std::string& fallback) {
    const char* dir = std::getenv("KV9TM_SCREENSHOT_DIR");
    return dir && *dir ? std::string(dir) : fallback;
}

// Runs a command, returns its standard output and exit status.
inline int run(const std::string& command, std::string* out = nullptr) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char line[512] = {};
    std::string text;
    while (fgets(line, sizeof line, p))
        text += line;
    const int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace app_gui
