// Real (steady) time for the bounds of test waits; the code under test may run
// on the virtual clock meanwhile.
#pragma once

#include <time.h>

#include <chrono>

namespace kv9tm_test {

// Seconds on the steady clock.
inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits (really, in 1 ms sleeps) until pred holds or limit seconds passed.
// It lets bytes cross a pty before the virtual clock is switched on.
template <typename Pred>
bool eventually(Pred pred, double limit = 2.0) {
    const double end = now() + limit;
    while (!pred()) {
        if (now() > end) return false;
        timespec ts{0, 1000000};
        ::nanosleep(&ts, nullptr);
    }
    return true;
}

}  // namespace kv9tm_test
