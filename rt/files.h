// Files and the program's own directory.
#pragma once

// Directory of the running program (the directory holding the executable).
// Returns 0, or -1 with an empty directory when it cannot be found.
int GetProjectDir(char* directory);            // at least 4096 bytes
int FileExists(const char* path, long* size);  // 1 exists, 0 not; size -1 when not

#include <cstddef>
#include <string>

#include "rt/unique_fd.h"

namespace rt {

// Files written whole and put in place by rename: a crash or a kill leaves
// the old file or the new one, never half of one.
//
// A new temporary file beside `path`, "<path>.tmp.<host>.<pid>.XXXXXX"
// (mode 0600, close-on-exec), its name in *temp_path. A writer killed
// mid-write leaves such a file behind; before making a new one, those of the
// same `path` whose writer cannot be at work any more are removed: this
// host's with a pid that no process has (or ours: an earlier process), or
// any older than 10 minutes (a pid used again, another machine sharing the
// directory). Only regular files of the user that match the pattern exactly
// are touched. An invalid descriptor on failure.
UniqueFd create_temp_beside(const std::string& path, std::string* temp_path);

// Flushes the temporary file to the disk, closes it and renames it over
// `path`, then flushes the directory. On failure the temporary file is
// removed and `path` is as it was.
bool commit_temp(UniqueFd fd, const std::string& temp_path, const std::string& path);

// Writes all n bytes, going on after short writes and EINTR; false on the
// first failure (errno tells it).
bool write_all(int fd, const void* data, std::size_t n);

// Fault injection for tests: once `bytes` more bytes have gone through
// write_all, its writes fail with errno `error` (ENOSPC: a full disk), the
// write in progress after writing what was left of the allowance. A negative
// count turns it off. Any thread may write meanwhile.
void files_fail_writes_after(long long bytes, int error);

// The directory part of a path ("." for a bare name).
std::string dir_of(const std::string& path);

}  // namespace rt
