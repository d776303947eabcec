/*
 * Sets up a pseudo-terminal whose slave end a symlink names, and a log that takes one line at a
 * time. PtyLink::open must succeed before slave_name and link mean anything. The destructor
 * removes only a path that is still a symlink.
 */
#include "tools/sim/sim_link.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

PtyLink::~PtyLink() {
    struct stat st {};
    // lstat does not follow the link, so if a regular file has replaced it, that file is left
    // alone.
    if (!link_.empty() && lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link_.c_str());
}

bool PtyLink::open(const std::string& link, std::string& error, const std::function<bool(int slave)>& configure) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return error = std::string("openpty: ") + std::strerror(errno), false;
    master_.reset(master);
    slave_.reset(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    bool configured = false;
    if (configure) {
        configured = configure(slave);
    } else {
        termios tio{};
        configured = tcgetattr(slave, &tio) == 0 && (cfmakeraw(&tio), tcsetattr(slave, TCSANOW, &tio) == 0);
    }
    // The slave is configured before the link is made, so a configuration failure leaves no
    // symlink behind.
    if (!configured) return error = "cannot configure the pty: " + std::string(std::strerror(errno)), false;
    const char* name = ttyname(slave);
    if (name == nullptr) return error = "ttyname failed", false;
    slave_name_ = name;
    struct stat st {};
    // lstat rather than stat, so a dangling symlink still counts as existing and gets replaced.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return error = link + " exists and is not a symlink", false;
        unlink(link.c_str());
    }
    if (symlink(name, link.c_str()) != 0) return error = "cannot create " + link + ": " + std::strerror(errno), false;
    link_ = link;
    return true;
}

LogFile::~LogFile() {
    if (file_ != nullptr && file_ != stderr) std::fclose(file_);
}

bool LogFile::open(const std::string& path, std::string& error) {
    if (path == "-") {
        file_ = stderr;
    } else if (!path.empty()) {
        // In glibc, "e" adds close-on-exec to append mode.
        file_ = std::fopen(path.c_str(), "ae");
        if (file_ == nullptr) return error = "cannot open log " + path + ": " + std::strerror(errno), false;
    }
    return true;
}

void LogFile::line(const std::string& text) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%s\n", text.c_str());
    // The flush after every line keeps the log current even if the process ends abruptly.
    std::fflush(file_);
}

}  // namespace sim
