// Clock, pauses and descriptor waits: virtual time, the wait hook, signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "rt/clock.h"
#include "rt/io.h"
#include "support/timing.h"

namespace {

// Timer() carries the real monotonic time the virtual clock started from, so
// a difference of two readings is exact only while the sum stays in the
// binade of the start: 12.5 s past a start just below a power of two comes
// out a few ULPs off. A microsecond is far finer than any wait compared.
constexpr double kClockTolerance = 1e-6;

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) r = fds[0], w = fds[1];
    }
    ~Pipe() {
        ::close(r);
        ::close(w);
    }
};

TEST(VirtualClock, LongWaitsPassAtOnceAndAdvanceTime) {
    rt::clock_use_virtual(true);
    const double real0 = kv9tm_test::now();
    const double t0 = Timer();

    Delay(10.0);
    EXPECT_NEAR(Timer() - t0, 10.0, kClockTolerance);

    Pipe p;
    pollfd pfd{p.r, POLLIN, 0};
    EXPECT_EQ(rt::wait_fds(&pfd, 1, 2.5), 0);  // nothing ready: the whole wait passes
    EXPECT_NEAR(Timer() - t0, 12.5, kClockTolerance);

    ASSERT_EQ(::write(p.w, "x", 1), 1);
    EXPECT_EQ(rt::wait_fds(&pfd, 1, 5.0), 1);  // ready: no time passes
    EXPECT_NEAR(Timer() - t0, 12.5, kClockTolerance);

    char c;
    ASSERT_EQ(::read(p.r, &c, 1), 1);
    EXPECT_EQ(rt::wait_fds(&pfd, 1, -1.0), 0);  // unlimited wait cannot pass in virtual time
    EXPECT_NEAR(Timer() - t0, 12.5, kClockTolerance);

    rt::clock_advance(0.25);
    EXPECT_NEAR(Timer() - t0, 12.75, kClockTolerance);
    // Any of the waits really slept would take at least its 2.5 s; a loaded
    // machine may stall the test a while without that.
    EXPECT_LT(kv9tm_test::now() - real0, 2.5);

    rt::clock_use_virtual(false);
    EXPECT_FALSE(rt::clock_is_virtual());
}

// Time stamps for people: the real date, and on the virtual clock one that
// moves with the virtual waits (a 10 s time-out stamped 10 s after its
// request), starting from the real date.
TEST(WallTime, RealDateAndVirtualSpacing) {
    const double real = static_cast<double>(::time(nullptr));
    EXPECT_NEAR(rt::wall_time(), real, 2.0);

    rt::clock_use_virtual(true);
    const double w0 = rt::wall_time();
    EXPECT_NEAR(w0, real, 2.0);
    Delay(10.0);
    // A wall time near 2^31 s holds about 0.2 us steps.
    EXPECT_NEAR(rt::wall_time() - w0, 10.0, 1e-5);
    rt::clock_use_virtual(false);
    EXPECT_NEAR(rt::wall_time(), real, 2.0);
}

int g_hook_calls = 0;
void count_hook() {
    ++g_hook_calls;
}

TEST(RealClock, DelayRunsTheWaitHookEvery50Ms) {
    g_hook_calls = 0;
    rt::set_wait_hook(count_hook);
    const double t0 = Timer();
    Delay(0.3);
    const double elapsed = Timer() - t0;
    rt::set_wait_hook(nullptr);
    EXPECT_GE(elapsed, 0.3);
    EXPECT_LT(elapsed, 1.0);
    // One call per 50 ms slice: 6 over 0.3 s when punctual; a loaded machine
    // oversleeps a slice now and then, never undersleeps.
    EXPECT_GE(g_hook_calls, 4);
    EXPECT_LE(g_hook_calls, 7);
}

void on_alarm(int) {}

TEST(RealClock, SignalsDoNotCutAWaitShort) {
    struct sigaction sa {};
    sa.sa_handler = on_alarm;  // no SA_RESTART: poll() sees EINTR
    ASSERT_EQ(::sigaction(SIGALRM, &sa, nullptr), 0);
    itimerval every20ms{{0, 20000}, {0, 20000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every20ms, nullptr), 0);

    Pipe p;
    pollfd pfd{p.r, POLLIN, 0};
    const double t0 = Timer();
    const int r = rt::wait_fds(&pfd, 1, 0.25);
    const double elapsed = Timer() - t0;

    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_GE(elapsed, 0.25);
    EXPECT_LT(elapsed, 1.0);
}

TEST(RealClock, WaitReturnsAsSoonAsADescriptorIsReady) {
    Pipe p;
    ASSERT_EQ(::write(p.w, "x", 1), 1);
    pollfd pfd{p.r, POLLIN, 0};
    const double t0 = Timer();
    EXPECT_EQ(rt::wait_fds(&pfd, 1, 5.0), 1);
    EXPECT_LT(Timer() - t0, 0.5);
    EXPECT_NE(pfd.revents & POLLIN, 0);
}

// ---- rt/io ---------------------------------------------------------------------------------------

struct Seen {
    int calls = 0;
    int last_fd = -1;
    short last_revents = 0;
    int remove_fd = -1;  // a watch this callback removes
};

void record(int fd, short revents, void* context) {
    auto* s = static_cast<Seen*>(context);
    ++s->calls;
    s->last_fd = fd;
    s->last_revents = revents;
    if (s->remove_fd >= 0) rt::io_remove(s->remove_fd);
}

int g_added = 0, g_removed = 0;
const rt::IoObserver kObserver{[](int, short) { ++g_added; }, [](int) { ++g_removed; }};

TEST(IoWatches, DispatchReadyWatchesAndTellTheObserver) {
    rt::io_set_observer(&kObserver);
    Pipe a, b;
    Seen sa, sb;
    rt::io_add(a.r, POLLIN, record, &sa);
    rt::io_add(b.r, POLLIN, record, &sb);
    EXPECT_EQ(g_added, 2);

    EXPECT_EQ(rt::io_dispatch(0.0), 0);  // nothing pending

    ASSERT_EQ(::write(a.w, "x", 1), 1);
    EXPECT_EQ(rt::io_dispatch(1.0), 1);
    EXPECT_EQ(sa.calls, 1);
    EXPECT_EQ(sa.last_fd, a.r);
    EXPECT_NE(sa.last_revents & POLLIN, 0);
    EXPECT_EQ(sb.calls, 0);

    // Both ready; the first callback removes the second watch, which then
    // must not be called back.
    ASSERT_EQ(::write(b.w, "y", 1), 1);
    sa.remove_fd = b.r;
    EXPECT_EQ(rt::io_dispatch(1.0), 1);
    EXPECT_EQ(sa.calls, 2);
    EXPECT_EQ(sb.calls, 0);
    EXPECT_EQ(g_removed, 1);

    // An observer set later hears of the watch already there.
    rt::io_set_observer(nullptr);
    g_added = 0;
    rt::io_set_observer(&kObserver);
    EXPECT_EQ(g_added, 1);

    rt::io_remove(a.r);
    EXPECT_EQ(g_removed, 2);
    EXPECT_EQ(rt::io_dispatch(0.0), 0);
    rt::io_set_observer(nullptr);
}

TEST(IoWatches, DispatchWaitsOnTheVirtualClock) {
    Pipe p;
    Seen s;
    rt::io_add(p.r, POLLIN, record, &s);
    rt::clock_use_virtual(true);
    const double t0 = Timer();
    EXPECT_EQ(rt::io_dispatch(10.0), 0);
    EXPECT_NEAR(Timer() - t0, 10.0, kClockTolerance);
    rt::clock_use_virtual(false);
    rt::io_remove(p.r);
}

TEST(WallTime, FollowsTheVirtualClockFromItsOrigin) {
    const double before = rt::wall_time();
    EXPECT_GT(before, 1.7e9);  // the real time of day, not the monotonic clock's
    rt::clock_use_virtual(true);
    rt::clock_set_virtual_wall(1797240600.0);
    Delay(12.5);
    EXPECT_DOUBLE_EQ(rt::wall_time(), 1797240612.5);
    rt::clock_advance(2.0);
    EXPECT_DOUBLE_EQ(rt::wall_time(), 1797240614.5);
    rt::clock_use_virtual(false);
    EXPECT_NEAR(rt::wall_time(), before, 60.0);
}

}  // namespace
