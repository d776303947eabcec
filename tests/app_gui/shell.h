// What the window tests of the programs share: where screenshots go, and a
// shell command's output and exit status (xdotool, import).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace app_gui {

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
