// Monotonic clock, pauses and the one place that sleeps on descriptors.
//
// Every blocking wait of the platform layer goes through wait_fds(): it keeps
// one deadline on our clock, retries poll() after a signal, wakes every 50 ms
// to run the wait hook while one is set, and in virtual mode never blocks at
// all, so a test can run a 10 s silence in microseconds.
#include "rt/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>

namespace {

bool g_virtual = false;
double g_virtual_now = 0.0;
// Wall time at the virtual instant g_wall_at.
double g_wall_origin = 0.0;
double g_wall_at = 0.0;
rt::WaitHook g_hook = nullptr;
bool g_in_hook = false;

constexpr double kHookPeriod = 0.050;

double real_wall() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double real_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Rounds up so that a remaining 0.4 ms becomes a 1 ms poll, not a 0 ms one:
// a wait must never turn into a spin.
int to_poll_ms(double seconds) {
    if (seconds <= 0.0) return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms > 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}

// Looks without blocking; a signal arriving meanwhile just means look again.
int poll_now(pollfd* fds, nfds_t count) {
    for (;;) {
        const int r = ::poll(fds, count, 0);
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace

double Timer(void) {
    return g_virtual ? g_virtual_now : real_now();
}

void Delay(double seconds) {
    if (!(seconds > 0.0)) return;
    rt::wait_fds(nullptr, 0, seconds);
}

namespace rt {

void clock_use_virtual(bool on) {
    // Start virtual time where real time is, so Timer() does not jump back.
    if (on && !g_virtual) {
        g_virtual_now = real_now();
        g_wall_origin = real_wall();
        g_wall_at = g_virtual_now;
    }
    g_virtual = on;
}

double wall_time() {
    return g_virtual ? g_wall_origin + (g_virtual_now - g_wall_at) : real_wall();
}

void clock_set_virtual_wall(double seconds_since_epoch) {
    g_wall_origin = seconds_since_epoch;
    g_wall_at = g_virtual_now;
}

bool clock_is_virtual() {
    return g_virtual;
}

void clock_advance(double seconds) {
    if (g_virtual && seconds > 0.0) g_virtual_now += seconds;
}

void set_wait_hook(WaitHook hook) {
    g_hook = hook;
}

int wait_fds(struct pollfd* fds, nfds_t count, double timeout_seconds) {
    if (g_virtual) {
        // Whatever is ready now is ready at once; otherwise the whole wait
        // passes in virtual time. A wait without limit cannot pass, so it
        // reports a time-out without advancing the clock.
        const int r = poll_now(fds, count);
        if (r == 0 && timeout_seconds > 0.0) g_virtual_now += timeout_seconds;
        return r;
    }

    const bool unlimited = timeout_seconds < 0.0 || std::isnan(timeout_seconds);
    const double deadline = unlimited ? 0.0 : real_now() + timeout_seconds;
    for (;;) {
        double slice = unlimited ? -1.0 : deadline - real_now();
        if (!unlimited && slice <= 0.0) {
            // Deadline reached: one last look without blocking.
            return poll_now(fds, count);
        }
        if (g_hook != nullptr && !g_in_hook && (slice < 0.0 || slice > kHookPeriod)) slice = kHookPeriod;
        const int r = ::poll(fds, count, slice < 0.0 ? -1 : to_poll_ms(slice));
        if (r < 0 && errno != EINTR) return r;
        if (r > 0) return r;
        if (g_hook != nullptr && !g_in_hook) {
            // A repaint that waits itself must not repaint again from inside.
            g_in_hook = true;
            g_hook();
            g_in_hook = false;
        }
        // r == 0 or EINTR: go round and wait for what is left.
    }
}

}  // namespace rt
