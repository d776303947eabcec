// Descriptor watches shared by the TCP library and the event loop.
//
// The table is fixed-size: waiting and dispatching allocate nothing. Each
// dispatch works on a snapshot taken before the wait, and a watch is only
// called back if it is still the same watch (same serial) when its turn
// comes, since an earlier callback may have removed it or reused its slot.
#include "rt/io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "rt/clock.h"
#include "rt/unique_fd.h"

namespace {

constexpr int kMaxWatches = 128;

struct Watch {
    int fd = -1;
    short events = 0;
    rt::IoCallback callback = nullptr;
    void* context = nullptr;
    std::uint64_t serial = 0;  // 0: free slot
};

std::array<Watch, kMaxWatches> g_watches;
std::uint64_t g_next_serial = 1;
const rt::IoObserver* g_observer = nullptr;

Watch* find(int fd) {
    for (auto& w : g_watches)
        if (w.serial != 0 && w.fd == fd) return &w;
    return nullptr;
}

}  // namespace

namespace rt {

void io_add(int fd, short events, IoCallback callback, void* context) {
    if (fd < 0 || callback == nullptr) return;
    Watch* w = find(fd);
    if (w == nullptr) {
        for (auto& slot : g_watches) {
            if (slot.serial == 0) {
                w = &slot;
                break;
            }
        }
        // Full table: the descriptor is simply not watched by the event loop;
        // its owner still polls it itself (TCP waits on its own sockets).
        if (w == nullptr) return;
        w->serial = g_next_serial++;
    }
    w->fd = fd;
    w->events = events;
    w->callback = callback;
    w->context = context;
    if (g_observer != nullptr && g_observer->added != nullptr) g_observer->added(fd, events);
}

void io_remove(int fd) {
    Watch* w = find(fd);
    if (w == nullptr) return;
    *w = Watch{};
    if (g_observer != nullptr && g_observer->removed != nullptr) g_observer->removed(fd);
}

int io_dispatch(double timeout_seconds) {
    std::array<pollfd, kMaxWatches> fds{};
    std::array<std::uint64_t, kMaxWatches> serials{};
    nfds_t n = 0;
    for (const auto& w : g_watches) {
        if (w.serial == 0) continue;
        fds[n] = pollfd{w.fd, w.events, 0};
        serials[n] = w.serial;
        ++n;
    }
    const int ready = wait_fds(fds.data(), n, timeout_seconds);
    if (ready <= 0) return 0;

    int dispatched = 0;
    for (nfds_t i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        Watch* w = find(fds[i].fd);
        if (w == nullptr || w->serial != serials[i]) continue;
        w->callback(fds[i].fd, fds[i].revents, w->context);
        ++dispatched;
    }
    return dispatched;
}

void io_set_observer(const IoObserver* observer) {
    g_observer = observer;
    // A back end that arrives late still learns what is already watched.
    if (g_observer == nullptr || g_observer->added == nullptr) return;
    for (const auto& w : g_watches)
        if (w.serial != 0) g_observer->added(w.fd, w.events);
}

FileRead read_regular_file(const char* path, std::size_t max_size, std::string* out) {
    out->clear();
    if (path == nullptr) return FileRead::kError;
    // Look before opening: opening a device can have effects of its own, and
    // opening a FIFO for reading waits for a writer.
    struct stat st {};
    if (::stat(path, &st) != 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kError;
    if (!S_ISREG(st.st_mode)) return FileRead::kNotRegular;
    // The name may have been pointed elsewhere meanwhile: open without
    // blocking and look again at what was opened.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return errno == ENOENT ? FileRead::kMissing : FileRead::kError;
    if (::fstat(fd.get(), &st) != 0) return FileRead::kError;
    if (!S_ISREG(st.st_mode)) return FileRead::kNotRegular;
    if (static_cast<std::size_t>(st.st_size) > max_size) return FileRead::kTooBig;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return FileRead::kError;
    out->reserve(static_cast<std::size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out->clear();
            return FileRead::kError;
        }
        if (n == 0) return FileRead::kOk;
        // A file still growing while it is read is bounded all the same.
        if (out->size() + static_cast<std::size_t>(n) > max_size) {
            out->clear();
            return FileRead::kTooBig;
        }
        out->append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace rt
