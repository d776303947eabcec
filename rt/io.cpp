// Descriptor watches shared by the TCP library and the event loop.
//
// The table is fixed-size: waiting and dispatching allocate nothing. Each
// dispatch works on a snapshot taken before the wait, and a watch is only
// called back if it is still the same watch (same serial) when its turn
// comes, since an earlier callback may have removed it or reused its slot.
#include "rt/io.h"

#include <poll.h>

#include <array>
#include <cstdint>

#include "rt/clock.h"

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

}  // namespace rt
