// The event loop: nested loops, GetUserEvent, modal pop-ups, close events,
// menus, timers on the virtual clock and descriptors served while waiting.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "rt/clock.h"
#include "rt/io.h"
#include "rt/tcp.h"
#include "support/ui_test.h"
#include "ui/ui.h"

namespace ut = rt::ui_test;

namespace {

std::vector<std::string> g_events;

int Loop_Button(int panel, int control, int event, void*, int, int) {
    if (event == EVENT_COMMIT) g_events.push_back("commit " + std::to_string(panel) + "/" + std::to_string(control));
    return 0;
}
int Loop_Quit_With_Control(int, int control, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(control * 10);
    return 0;
}
int Loop_Panel(int, int event, void*, int, int) {
    g_events.push_back("panel event " + std::to_string(event));
    if (event == EVENT_CLOSE) QuitUserInterface(-5);
    return 0;
}
int Loop_Tick(int, int control, int event, void*, int, int) {
    if (event == EVENT_TIMER_TICK)
        g_events.push_back("tick " + std::to_string(control) + " at " + std::to_string(Timer()));
    return 0;
}

class Loop : public ::testing::Test {
  protected:
    void SetUp() override {
        ut::reset();
        g_events.clear();
        rt::clock_use_virtual(true);
        ut::set_idle_limit(1.0);
        panel_ = NewPanel(0, "Loop", 10, 10, 200, 300);
        a_ = NewCtrl(panel_, CTRL_COMMAND_BUTTON, "A", 10, 10);
        b_ = NewCtrl(panel_, CTRL_COMMAND_BUTTON, "B", 50, 10);
        SetCtrlAttribute(panel_, a_, ATTR_CALLBACK_FUNCTION_POINTER, Loop_Button);
        SetCtrlAttribute(panel_, b_, ATTR_CALLBACK_FUNCTION_POINTER, Loop_Quit_With_Control);
        DisplayPanel(panel_);
    }
    void TearDown() override {
        ut::reset();
        rt::clock_use_virtual(false);
    }
    int panel_ = 0, a_ = 0, b_ = 0;
};

TEST_F(Loop, NestedLoopsReturnTheirOwnQuitValues) {
    // A's callback runs an inner loop (as the selection dialogs do); the
    // inner quit ends only the inner loop.
    static int inner_result = 0;
    static int inner_panel = 0;
    inner_panel = NewPanel(0, "Inner", 0, 0, 100, 100);
    const int ok = NewCtrl(inner_panel, CTRL_COMMAND_BUTTON, "OK", 10, 10);
    SetCtrlAttribute(inner_panel, ok, ATTR_CALLBACK_FUNCTION_POINTER, Loop_Quit_With_Control);
    SetCtrlAttribute(
        panel_, a_, ATTR_CALLBACK_FUNCTION_POINTER, +[](int, int, int event, void*, int, int) {
            if (event == EVENT_COMMIT) inner_result = RunUserInterface();
            return 0;
        });
    ut::when_idle([&] { ut::press(panel_, a_); });
    ut::when_idle([&] { ut::press(inner_panel, ok); });  // ends the inner loop with ok*10
    ut::when_idle([&] { ut::press(panel_, b_); });       // ends the outer loop with b*10
    EXPECT_EQ(RunUserInterface(), b_ * 10);
    EXPECT_EQ(inner_result, ok * 10);
    EXPECT_EQ(ut::idle_steps_left(), 0u);
}

TEST_F(Loop, AnIdleLoopReportsInsteadOfHanging) {
    EXPECT_EQ(RunUserInterface(), UIEIdle);
    int p = 0, c = 0;
    EXPECT_EQ(GetUserEvent(GET_USER_EVENT_NO_WAIT, &p, &c), 0);
}

TEST_F(Loop, GetUserEventPassesOverOtherControlsWithoutRunningCallbacks) {
    const int ring = NewCtrl(panel_, CTRL_RING, "", 25, 35);
    InsertListItem(panel_, ring, -1, "one", 1);
    InsertListItem(panel_, ring, -1, "two", 2);
    ASSERT_TRUE(ut::select(panel_, ring, 1));
    ASSERT_TRUE(ut::press(panel_, a_));
    int p = 0, c = 0;
    // The caller's loop: wait until one of the buttons reports.
    std::vector<int> seen;
    for (;;) {
        ASSERT_EQ(GetUserEvent(GET_USER_EVENT_WAIT, &p, &c), EVENT_COMMIT);
        seen.push_back(c);
        if (c == a_ || c == b_) break;
    }
    EXPECT_EQ(seen, (std::vector<int>{ring, a_}));
    EXPECT_TRUE(g_events.empty());  // A's callback did not run
    int v = 0;
    GetCtrlVal(panel_, ring, &v);
    EXPECT_EQ(v, 2);
    // Menu choices come back as EVENT_MENU_ITEM; none pending: 0 at once.
    EXPECT_EQ(GetUserEvent(GET_USER_EVENT_NO_WAIT, &p, &c), 0);
}

TEST_F(Loop, ModalPopupTakesAllInput) {
    const int pop = NewPanel(0, "Pop-up", 0, 0, 100, 200);
    const int child = NewPanel(pop, "Inside", 0, 0, 50, 100);
    const int pb = NewCtrl(pop, CTRL_COMMAND_BUTTON, "OK", 10, 10);
    const int cb = NewCtrl(child, CTRL_COMMAND_BUTTON, "In", 10, 10);
    ASSERT_EQ(InstallPopup(pop), 0);
    EXPECT_EQ(ut::active_popup(), pop);
    EXPECT_FALSE(ut::press(panel_, a_));  // behind the pop-up
    EXPECT_FALSE(ut::close(panel_));
    EXPECT_TRUE(ut::press(pop, pb));
    EXPECT_TRUE(ut::press(child, cb));  // a child of the pop-up takes input
    int p = 0, c = 0;
    EXPECT_EQ(GetUserEvent(GET_USER_EVENT_NO_WAIT, &p, &c), EVENT_COMMIT);
    EXPECT_EQ(p, pop);
    EXPECT_EQ(c, pb);
    EXPECT_EQ(GetUserEvent(GET_USER_EVENT_NO_WAIT, &p, &c), EVENT_COMMIT);
    EXPECT_EQ(p, child);
    ASSERT_EQ(RemovePopup(0), 0);
    EXPECT_FALSE(ut::visible(pop));  // removed, not discarded
    EXPECT_EQ(DisplayPanel(pop), 0);
    EXPECT_TRUE(ut::press(panel_, a_));  // input is back on the main panel
    ut::run_until_idle();
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(Loop, DimmedHiddenAndIndicatorControlsTakeNoInput) {
    SetCtrlAttribute(panel_, a_, ATTR_DIMMED, 1);
    EXPECT_FALSE(ut::press(panel_, a_));
    int dimmed = 0;
    GetCtrlAttribute(panel_, a_, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
    SetCtrlAttribute(panel_, a_, ATTR_DIMMED, 0);
    SetCtrlAttribute(panel_, a_, ATTR_VISIBLE, 0);
    EXPECT_FALSE(ut::press(panel_, a_));
    SetCtrlAttribute(panel_, a_, ATTR_VISIBLE, 1);
    const int n = NewCtrl(panel_, CTRL_NUMERIC, "n", 90, 10);
    SetCtrlAttribute(panel_, n, ATTR_CTRL_MODE, VAL_INDICATOR);
    EXPECT_FALSE(ut::enter(panel_, n, 3.0));
    double v = -1;
    GetCtrlVal(panel_, n, &v);
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(ut::press(panel_, a_));
    ut::run_until_idle();
    EXPECT_EQ(g_events, (std::vector<std::string>{"commit " + std::to_string(panel_) + "/" + std::to_string(a_)}));
}

TEST_F(Loop, CloseGoesToThePanelCallbackOrCommitsTheCloseControl) {
    SetPanelAttribute(panel_, ATTR_CALLBACK_FUNCTION_POINTER_PANEL, Loop_Panel);
    ut::when_idle([&] { ut::close(panel_); });
    EXPECT_EQ(RunUserInterface(), -5);
    EXPECT_EQ(g_events.back(), "panel event " + std::to_string(EVENT_CLOSE));
    // With a close control the close box commits that control instead.
    SetPanelAttribute(panel_, ATTR_CLOSE_CTRL, b_);
    ut::when_idle([&] { ut::close(panel_); });
    EXPECT_EQ(RunUserInterface(), b_ * 10);
    // GetUserEvent reports it as the close control's commit.
    ASSERT_TRUE(ut::close(panel_));
    int p = 0, c = 0;
    EXPECT_EQ(GetUserEvent(GET_USER_EVENT_NO_WAIT, &p, &c), EVENT_COMMIT);
    EXPECT_EQ(c, b_);
    SetPanelAttribute(panel_, ATTR_CLOSE_ITEM_VISIBLE, 0);
    EXPECT_FALSE(ut::close(panel_));
}

TEST_F(Loop, FocusEventsReachControlCallbacks) {
    static std::vector<int> focus;
    SetCtrlAttribute(
        panel_, a_, ATTR_CALLBACK_FUNCTION_POINTER, +[](int, int c, int e, void*, int, int) {
            focus.push_back(c * 100 + e);
            return 0;
        });
    SetCtrlAttribute(
        panel_, b_, ATTR_CALLBACK_FUNCTION_POINTER, +[](int, int c, int e, void*, int, int) {
            focus.push_back(c * 100 + e);
            return 0;
        });
    focus.clear();
    ut::focus(panel_, a_);
    ut::focus(panel_, b_);
    ut::run_until_idle();
    EXPECT_EQ(focus,
              (std::vector<int>{a_ * 100 + EVENT_GOT_FOCUS, a_ * 100 + EVENT_LOST_FOCUS, b_ * 100 + EVENT_GOT_FOCUS}));
    EXPECT_EQ(GetActiveCtrl(panel_), b_);
}

TEST_F(Loop, TimersTickOnlyWhileEnabledAndLoaded) {
    const int t1 = NewCtrl(panel_, CTRL_TIMER, "", 0, 0);
    const int t2 = NewCtrl(panel_, CTRL_TIMER, "", 0, 0);
    SetCtrlAttribute(panel_, t1, ATTR_CALLBACK_FUNCTION_POINTER, Loop_Tick);
    SetCtrlAttribute(panel_, t2, ATTR_CALLBACK_FUNCTION_POINTER, Loop_Tick);
    SetCtrlAttribute(panel_, t1, ATTR_INTERVAL, 1.0);
    SetCtrlAttribute(panel_, t2, ATTR_INTERVAL, 1.5);
    const double t0 = Timer();
    auto tick = [&](int c, double at) { return "tick " + std::to_string(c) + " at " + std::to_string(t0 + at); };
    ut::advance(3.0);
    EXPECT_EQ(g_events, (std::vector<std::string>{tick(t1, 1), tick(t2, 1.5), tick(t1, 2), tick(t1, 3), tick(t2, 3)}));

    g_events.clear();
    SetCtrlAttribute(panel_, t2, ATTR_ENABLED, 0);
    ut::advance(2.5);  // t1 at 4 and 5
    EXPECT_EQ(g_events, (std::vector<std::string>{tick(t1, 4), tick(t1, 5)}));

    // ResetTimer: the next tick comes a full interval after the reset.
    g_events.clear();
    ResetTimer(panel_, t1);  // at 5.5
    ut::advance(1.2);
    EXPECT_EQ(g_events, (std::vector<std::string>{tick(t1, 6.5)}));

    // Re-enabling starts a fresh interval, as does a new interval.
    g_events.clear();
    SetCtrlAttribute(panel_, t2, ATTR_ENABLED, 1);  // at 6.7
    ut::advance(1.5);
    EXPECT_EQ(g_events, (std::vector<std::string>{tick(t1, 7.5), tick(t2, 8.2)}));

    // A discarded panel's timers are gone with it.
    g_events.clear();
    DiscardPanel(panel_);
    ut::advance(5);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Loop, TimersDriveTheLoopOnTheVirtualClock) {
    // The loop sleeps until the timer is due; on the virtual clock that is
    // immediate. The third tick ends the loop.
    static int count = 0;
    count = 0;
    const int t = NewCtrl(panel_, CTRL_TIMER, "", 0, 0);
    SetCtrlAttribute(panel_, t, ATTR_INTERVAL, 2.0);
    SetCtrlAttribute(
        panel_, t, ATTR_CALLBACK_FUNCTION_POINTER, +[](int, int, int e, void*, int, int) {
            if (e == EVENT_TIMER_TICK && ++count == 3) QuitUserInterface(33);
            return 0;
        });
    const double t0 = Timer();
    EXPECT_EQ(RunUserInterface(), 33);
    EXPECT_NEAR(Timer() - t0, 6.0, 1e-6);  // the clock may start just below a power of two
}

// A numeric field commits when the user means it: Enter, or leaving it with
// another value. A wheel notch or an arrow key only changes what it shows (a
// panel that writes to an instrument on commit would otherwise write at every
// step), and a wheel over a field without the focus changes nothing.
TEST_F(Loop, NumericFieldsCommitOnEnterOrWhenLeftChanged) {
    static std::vector<double> commits;
    commits.clear();
    const int field = NewCtrl(panel_, CTRL_NUMERIC, "Energy", 100, 10);
    SetCtrlAttribute(panel_, field, ATTR_MIN_VALUE, 0.0);
    SetCtrlAttribute(panel_, field, ATTR_MAX_VALUE, 100.0);
    SetCtrlVal(panel_, field, 10.0);
    SetCtrlAttribute(
        panel_, field, ATTR_CALLBACK_FUNCTION_POINTER, +[](int p, int c, int e, void*, int, int) {
            double v = 0;
            GetCtrlVal(p, c, &v);
            if (e == EVENT_COMMIT) commits.push_back(v);
            return 0;
        });
    auto value = [&] {
        double v = 0;
        GetCtrlVal(panel_, field, &v);
        return v;
    };

    // Without the focus the wheel goes past the field.
    ut::focus(panel_, a_);
    EXPECT_FALSE(ut::wheel(panel_, field, 1));
    EXPECT_FALSE(ut::arrow_keys(panel_, field, 1));
    ut::run_until_idle();
    EXPECT_TRUE(commits.empty());

    // In the field, steps change what it shows and commit nothing.
    ASSERT_TRUE(ut::focus(panel_, field));
    EXPECT_TRUE(ut::wheel(panel_, field, 1));
    EXPECT_TRUE(ut::arrow_keys(panel_, field, 2));
    ut::run_until_idle();
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(value(), 10.0);
    // Enter commits what it shows.
    EXPECT_TRUE(ut::press_enter(panel_, field));
    ut::run_until_idle();
    EXPECT_EQ(commits, std::vector<double>{13.0});
    // Enter again commits again, unchanged.
    EXPECT_TRUE(ut::press_enter(panel_, field));
    ut::run_until_idle();
    EXPECT_EQ(commits, (std::vector<double>{13.0, 13.0}));

    // Leaving it: with a changed value it commits, stepped back to where it
    // was it does not.
    commits.clear();
    EXPECT_TRUE(ut::arrow_keys(panel_, field, -1));
    EXPECT_TRUE(ut::arrow_keys(panel_, field, 1));
    ut::focus(panel_, a_);
    ut::run_until_idle();
    EXPECT_TRUE(commits.empty());
    EXPECT_TRUE(ut::type(panel_, field, 42));
    ut::run_until_idle();
    EXPECT_TRUE(commits.empty());
    ut::focus(panel_, a_);
    ut::run_until_idle();
    EXPECT_EQ(commits, std::vector<double>{42.0});

    // A value the program sets replaces an edit in progress.
    commits.clear();
    ut::focus(panel_, field);
    EXPECT_TRUE(ut::wheel(panel_, field, 5));
    SetCtrlVal(panel_, field, 7.0);
    ut::focus(panel_, a_);
    ut::run_until_idle();
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(value(), 7.0);
}

// A tick that outlasts its interval (a transaction to a silent instrument
// times out) must not leave the timer due at once: the user's next action
// comes between two ticks, and the next tick is one interval after the slow
// one ended. Cases: the 2 s and 1 s polling timers against a serial time-out
// (4 s) and a TCP one (10 s); the user clicks the exit button or the close box.
namespace slow_tick {
double g_wait = 0;      // what each tick spends waiting
int g_ticks = 0;        // ticks so far
double g_tick_end = 0;  // when the last tick ended
double g_exit_at = -1;  // when the exit was handled
std::vector<double> g_starts;
std::function<void()> g_user;  // what the user does during the first tick

int Tick(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    g_starts.push_back(Timer());
    // The click lands while the tick waits; without windows it is the user's
    // next step, taken when the loop next looks for input.
    if (++g_ticks == 1 && g_user) ut::when_idle(g_user);
    Delay(g_wait);
    g_tick_end = Timer();
    if (g_ticks == 4) QuitUserInterface(-1);  // the exit never came through
    return 0;
}
int Exit(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    g_exit_at = Timer();
    QuitUserInterface(1);
    return 0;
}
int PanelClose(int, int event, void*, int, int) {
    if (event != EVENT_CLOSE) return 0;
    g_exit_at = Timer();
    QuitUserInterface(2);
    return 0;
}
}  // namespace slow_tick

TEST_F(Loop, UserInputComesBetweenTicksThatFallBehind) {
    namespace st = slow_tick;
    struct Case {
        double interval, wait;
        bool close_box;
    };
    for (const Case k : {Case{2.0, 4.0, false}, Case{2.0, 10.0, false}, Case{1.0, 4.0, false}, Case{2.0, 4.0, true},
                         Case{1.0, 10.0, true}}) {
        SCOPED_TRACE(testing::Message() << "interval " << k.interval << " wait " << k.wait << " close " << k.close_box);
        ut::reset();
        st::g_wait = k.wait;
        st::g_ticks = 0;
        st::g_exit_at = -1;
        st::g_starts.clear();
        const int p = NewPanel(0, "Polling", 10, 10, 200, 300);
        const int exit = NewCtrl(p, CTRL_COMMAND_BUTTON, "Exit", 10, 10);
        SetCtrlAttribute(p, exit, ATTR_CALLBACK_FUNCTION_POINTER, st::Exit);
        SetPanelAttribute(p, ATTR_CALLBACK_FUNCTION_POINTER, st::PanelClose);
        const int t = NewCtrl(p, CTRL_TIMER, "", 0, 0);
        SetCtrlAttribute(p, t, ATTR_CALLBACK_FUNCTION_POINTER, st::Tick);
        SetCtrlAttribute(p, t, ATTR_INTERVAL, k.interval);
        DisplayPanel(p);
        st::g_user = k.close_box ? std::function<void()>([p] { ut::close(p); })
                                 : std::function<void()>([p, exit] { ut::press(p, exit); });
        EXPECT_EQ(RunUserInterface(), k.close_box ? 2 : 1);
        EXPECT_EQ(st::g_ticks, 1);
        EXPECT_GE(st::g_exit_at, st::g_tick_end);
        EXPECT_LE(st::g_exit_at, st::g_tick_end + 0.5);
        st::g_user = nullptr;
    }
}

TEST_F(Loop, ATickThatFallsBehindIsFollowedAFullIntervalAfterItEnds) {
    namespace st = slow_tick;
    st::g_wait = 3.0;
    st::g_ticks = 0;
    st::g_starts.clear();
    st::g_user = nullptr;
    const int t = NewCtrl(panel_, CTRL_TIMER, "", 0, 0);
    SetCtrlAttribute(panel_, t, ATTR_CALLBACK_FUNCTION_POINTER, st::Tick);
    SetCtrlAttribute(panel_, t, ATTR_INTERVAL, 2.0);
    const double t0 = Timer();
    ut::advance(12.5);
    // 2 to 5, then 7 to 10, then 12.
    ASSERT_EQ(st::g_starts.size(), 3u);
    EXPECT_NEAR(st::g_starts[0] - t0, 2.0, 1e-6);
    EXPECT_NEAR(st::g_starts[1] - t0, 7.0, 1e-6);
    EXPECT_NEAR(st::g_starts[2] - t0, 12.0, 1e-6);

    // A tick that keeps within its interval leaves the period as it was.
    st::g_wait = 0.5;
    const double t1 = st::g_starts[2];
    st::g_starts.clear();
    ut::advance(4.5);  // the tick at 12 ended at 15; then 17 and 19 on the period
    ASSERT_EQ(st::g_starts.size(), 2u);
    EXPECT_NEAR(st::g_starts[0] - t1, 5.0, 1e-6);
    EXPECT_NEAR(st::g_starts[1] - t1, 7.0, 1e-6);
}

TEST_F(Loop, DescriptorsAreServedWhileTheLoopWaits) {
    rt::clock_use_virtual(false);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    static std::string got;
    got.clear();
    rt::io_add(
        sv[0], POLLIN,
        [](int fd, short, void*) {
            char buf[16];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, n);
            if (got == "ping") QuitUserInterface(1);
        },
        nullptr);
    // A timer writes the data from inside the loop, as a peer would later.
    const int t = NewCtrl(panel_, CTRL_TIMER, "", 0, 0);
    SetCtrlAttribute(panel_, t, ATTR_INTERVAL, 0.05);
    SetCtrlAttribute(panel_, t, ATTR_CALLBACK_DATA, static_cast<void*>(&sv[1]));
    SetCtrlAttribute(
        panel_, t, ATTR_CALLBACK_FUNCTION_POINTER, +[](int p, int c, int e, void* data, int, int) {
            if (e == EVENT_TIMER_TICK) {
                EXPECT_EQ(write(*static_cast<int*>(data), "ping", 4), 4);
                SetCtrlAttribute(p, c, ATTR_ENABLED, 0);
            }
            return 0;
        });
    EXPECT_EQ(RunUserInterface(), 1);
    EXPECT_EQ(got, "ping");
    rt::io_remove(sv[0]);
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Loop, TcpEventsReachTheirCallbackWhileTheLoopWaits) {
    rt::clock_use_virtual(false);
    // A loopback listener stands for the instrument.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    static std::string got;
    got.clear();
    unsigned handle = 0;
    ASSERT_EQ(ConnectToTCPServer(
                  &handle, ntohs(addr.sin_port), "127.0.0.1",
                  [](unsigned h, int type, int, void*) {
                      if (type == TCP_DATAREADY) {
                          char buf[32];
                          const int n = ClientTCPRead(h, buf, sizeof buf, 0);
                          if (n > 0) got.append(buf, n);
                          if (got == "reply") QuitUserInterface(2);
                      }
                      return 0;
                  },
                  nullptr, 2000),
              0);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "reply", 5), 5);
    EXPECT_EQ(RunUserInterface(), 2);
    EXPECT_EQ(got, "reply");
    DisconnectFromTCPServer(handle);
    close(peer);
    close(listener);
}

TEST_F(Loop, MenusAndMessageBoxes) {
    ut::answer_popup(VAL_GENERIC_POPUP_BTN2, "typed");
    char response[8];
    EXPECT_EQ(GenericMessagePopup("T", "M", "Yes", "No", "", response, 5, VAL_CENTER_BUTTONS, 0, 1, 2), 2);
    EXPECT_STREQ(response, "typed");
    EXPECT_EQ(ConfirmPopup("Sure?", "Really"), 1);  // default answer: the first button
    EXPECT_EQ(MessagePopup("Error", "File not found : /x/language.ini"), 0);
    ASSERT_EQ(ut::popups().size(), 3u);
    EXPECT_EQ(ut::popups()[2].title, "Error");
    EXPECT_EQ(ut::popups()[2].message, "File not found : /x/language.ini");
    EXPECT_EQ(ut::popups()[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    EXPECT_EQ(ut::cursor(), VAL_HOUR_GLASS_CURSOR);
}

}  // namespace
