#include "rt/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "rt/text_util.h"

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

namespace {

// Temporary files are "<file>.tmp.<host>.<pid>.XXXXXX": a writer killed
// mid-write leaves one behind, and its name tells the next writer whether the
// process that made it can still be at work. The host is part of the name
// because a home directory may be shared between machines, where a pid
// means nothing.
constexpr std::string_view kTempTag = ".tmp.";
constexpr size_t kMaxHostTag = 64;
// Older than this, a temporary file is no write in progress whoever made it
// (a pid used again, another machine's writer that died).
constexpr time_t kStaleTempAge = 10 * 60;

// The host name in a form fit for a file name, cut so that the whole name
// of a temporary file for the file named base stays within NAME_MAX.
std::string host_tag(std::string_view base) {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    constexpr size_t kRest = kTempTag.size() + 1 + 10 + 7;  // ".tmp." "<host>" ".<pid>" ".XXXXXX"
    const size_t room = base.size() + kRest < NAME_MAX ? NAME_MAX - base.size() - kRest : 0;
    std::string tag;
    for (const char* p = name; *p != '\0' && tag.size() < std::min(kMaxHostTag, room); ++p)
        tag.push_back(rt::is_ascii_alnum(*p) || *p == '-' ? *p : '_');
    return tag.empty() ? std::string("_") : tag;
}

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits "<base>.tmp.<host>.<pid>.XXXXXX" (XXXXXX as mkostemp makes them);
// false for any other name.
bool parse_temp_name(std::string_view name, std::string_view base, std::string_view* host, pid_t* pid) {
    if (name.size() <= base.size() + kTempTag.size() || name.substr(0, base.size()) != base) return false;
    name.remove_prefix(base.size());
    if (name.substr(0, kTempTag.size()) != kTempTag) return false;
    name.remove_prefix(kTempTag.size());
    const size_t last = name.rfind('.');
    if (last == std::string_view::npos || last == 0 || name.size() - last - 1 != 6) return false;
    for (const char c : name.substr(last + 1))
        if (!rt::is_ascii_alnum(c)) return false;
    const size_t mid = name.rfind('.', last - 1);
    if (mid == std::string_view::npos || mid == 0) return false;
    const std::string_view digits = name.substr(mid + 1, last - mid - 1);
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') return false;
    long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    *host = name.substr(0, mid);
    *pid = static_cast<pid_t>(n);
    return true;
}

// Removes what killed writers left of their temporary files for this file:
// files of the exact pattern, ours, whose process is gone or which are too
// old to be a write in progress. Nothing else in the directory is touched.
void remove_stale_temps(const std::string& dir, const std::string& base, const std::string& host) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        std::string_view their_host;
        pid_t pid = 0;
        if (!parse_temp_name(e->d_name, base, &their_host, &pid)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        bool stale = now - st.st_mtime > kStaleTempAge;
        // Writes are not shared between threads here: a file of our own pid
        // is from an earlier process that had the same pid.
        if (their_host == host) stale = stale || pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
        if (stale) ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace

namespace rt {

namespace {
std::atomic<long long> g_write_allowance{-1};
std::atomic<int> g_write_error{0};
}  // namespace

void files_fail_writes_after(long long bytes, int error) {
    g_write_error = error;
    g_write_allowance = bytes;
}

bool write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        std::size_t chunk = n;
        const long long allowance = g_write_allowance.load();
        if (allowance >= 0) {
            if (allowance == 0) {
                errno = g_write_error.load();
                return false;
            }
            chunk = std::min<std::size_t>(n, static_cast<std::size_t>(allowance));
        }
        const ssize_t w = ::write(fd, p, chunk);
        if (w > 0 && allowance >= 0) g_write_allowance -= w;
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::string dir_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

UniqueFd create_temp_beside(const std::string& path, std::string* temp_path) {
    const std::string base = base_of(path);
    const std::string host = host_tag(base);
    remove_stale_temps(dir_of(path), base, host);
    *temp_path = path;
    temp_path->append(kTempTag).append(host).append(".").append(std::to_string(::getpid())).append(".XXXXXX");
    UniqueFd fd(::mkostemp(temp_path->data(), O_CLOEXEC));
    if (fd && ::fchmod(fd.get(), 0600) != 0) {
        ::unlink(temp_path->c_str());
        fd.reset();
    }
    return fd;
}

bool commit_temp(UniqueFd fd, const std::string& temp_path, const std::string& path) {
    const bool ok =
        fd && ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0 && ::rename(temp_path.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp_path.c_str());
        return false;
    }
    UniqueFd dir(::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return true;
}

}  // namespace rt
