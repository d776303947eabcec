// Files and the program's own directory.
#pragma once

// Directory of the running program (the directory holding the executable).
// Returns 0, or -1 with an empty directory when it cannot be found.
int GetProjectDir(char* directory);            // at least 4096 bytes
int FileExists(const char* path, long* size);  // 1 exists, 0 not; size -1 when not
