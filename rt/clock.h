// Monotonic clock and pauses, with a virtual mode so tests can run long waits
// (the 10 s TCP wait, serial time-outs) without sleeping.
#pragma once

#include <poll.h>

// Seconds since an arbitrary origin, monotonic.
double Timer(void);

// Pauses for the given number of seconds. While a wait hook is set (a window is
// up), the window keeps repainting during the pause; no callback runs.
void Delay(double seconds);

namespace rt {

// Virtual clock: Timer() reports virtual time; Delay() and every wait below
// return at once and advance the virtual time by what they would have waited.
void clock_use_virtual(bool on);
bool clock_is_virtual();
void clock_advance(double seconds);

// Seconds since the epoch (UTC), for the time of day a reading is stamped
// with. On the virtual clock it follows the virtual time from the wall time
// at which virtual mode began, or from the origin a test sets, so stamps in
// tests are known in advance.
double wall_time();
void clock_set_virtual_wall(double seconds_since_epoch);

// poll() with a deadline on our clock: retries on EINTR, and in virtual mode
// polls without blocking and advances the clock by the whole time-out when
// nothing is ready. Returns poll()'s result (0 on time-out, -1 on error).
int wait_fds(struct pollfd* fds, nfds_t count, double timeout_seconds);

// Called at most every 50 ms while a blocking wait (Delay, wait_fds) is in
// progress, so a window back end can repaint. It must not run user callbacks.
using WaitHook = void (*)();
void set_wait_hook(WaitHook hook);

}  // namespace rt
