#include "rt/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

int GetProjectDir(char* directory) {
    if (!directory) return -1;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        directory[0] = '\0';
        return -1;
    }
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == path)
        slash[1] = '\0';
    else if (slash)
        *slash = '\0';
    std::memcpy(directory, path, std::strlen(path) + 1);
    return 0;
}

int FileExists(const char* path, long* size) {
    struct stat sb {};
    if (!path || stat(path, &sb) != 0) {
        if (size) *size = -1;
        return 0;
    }
    if (size) *size = static_cast<long>(sb.st_size);
    return 1;
}
