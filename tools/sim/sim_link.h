// Pieces every simulator needs around its line: a pseudo-terminal whose slave
// end a symlink names, and the log file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "rt/unique_fd.h"

namespace sim {

// A pseudo-terminal for a master under test to open by a path: the link
// names the slave end. A stale symlink there is replaced, anything else
// refused; the link goes again with the object.
class PtyLink {
  public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Opens the pty (the master non-blocking, both ends close-on-exec), sets
    // the slave up through configure (cfmakeraw when it is empty) and makes
    // the link. False with the reason in error.
    bool open(const std::string& link, std::string& error, const std::function<bool(int slave)>& configure = {});

    int master() const { return master_.get(); }
    // Hands the master end over to a caller that keeps it (the link and the
    // slave stay with this object).
    rt::UniqueFd take_master() { return std::move(master_); }
    // Our own handle on the slave end (-1 once closed): while it is open the
    // master never sees a hang-up, whatever the callers do.
    int slave() const { return slave_.get(); }
    void close_slave() { slave_.reset(); }
    const std::string& slave_name() const { return slave_name_; }
    const std::string& link() const { return link_; }

  private:
    rt::UniqueFd master_, slave_;
    std::string slave_name_;
    std::string link_;  // set once made
};

// The log a simulator appends its lines to: a file ("-": standard error), or
// nothing when no path is given.
class LogFile {
  public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens path for appending; an empty path logs nothing. False with the
    // reason in error.
    bool open(const std::string& path, std::string& error);
    // One line (the line end is added), flushed at once.
    void line(const std::string& text);
    std::FILE* get() const { return file_; }

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace sim
