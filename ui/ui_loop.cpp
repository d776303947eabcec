// The one event loop: queued user input, timers and the TCP library's
// descriptors (rt/io.h) are served from here, one callback at a time. The
// loop never spins: with nothing to do it sleeps in the back end until the
// next timer is due, a descriptor becomes ready or input arrives.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "rt/clock.h"
#include "rt/io.h"
#include "rt/tray.h"
#include "ui/ui.h"
#include "ui/ui_model.h"

namespace rt::ui {

std::unique_ptr<Backend> make_headless_backend();  // ui_headless.cpp

namespace {

struct Frame {
    bool quit = false;
    int code = 0;
};

struct LoopState {
    std::unique_ptr<Backend> backend;
    std::deque<QueuedEvent> queue;
    std::vector<Frame> frames;
    bool headless = true;
    bool initialised = false;
};

LoopState& ls() {
    static LoopState s;
    return s;
}

bool input_control(const Control& c) {
    return c.style != CTRL_TIMER && c.style != CTRL_TEXT_MSG && c.style != CTRL_PICTURE && c.style != CTRL_LED &&
           c.style != CTRL_GRAPH;
}

void call_ctrl(int panel_handle, int id, int event) {
    Control* c = control(panel_handle, id);
    if (!c || !c->callback) return;
    CtrlCallbackPtr fn = c->callback;
    void* data = c->callback_data;
    fn(panel_handle, id, event, data, 0, 0);
}

void call_panel(int panel_handle, int event) {
    Panel* p = panel(panel_handle);
    if (!p || !p->callback) return;
    p->callback(panel_handle, event, p->callback_data, 0, 0);
}

// A close event with a close control is that control's commit.
QueuedEvent as_commit(const QueuedEvent& ev) {
    if (ev.kind != EventKind::close) return ev;
    Panel* p = panel(ev.panel);
    if (p && p->close_ctrl) return QueuedEvent{EventKind::commit, ev.panel, p->close_ctrl, 0, 0};
    return ev;
}

void dispatch(const QueuedEvent& raw) {
    const QueuedEvent ev = as_commit(raw);
    switch (ev.kind) {
        case EventKind::commit:
            call_ctrl(ev.panel, ev.control, EVENT_COMMIT);
            break;
        case EventKind::close:
            call_panel(ev.panel, EVENT_CLOSE);
            break;
        case EventKind::focus_in:
        case EventKind::focus_out: {
            const int e = ev.kind == EventKind::focus_in ? EVENT_GOT_FOCUS : EVENT_LOST_FOCUS;
            if (ev.control) {
                call_ctrl(ev.panel, ev.control, e);
            } else {
                call_panel(ev.panel, e);
            }
            break;
        }
        case EventKind::menu: {
            MenuBar* mb = menubar(ev.menubar);
            if (!mb) break;
            for (auto& m : mb->menus) {
                for (auto& it : m.items) {
                    if (it.id == ev.control && it.callback) {
                        MenuCallbackPtr fn = it.callback;
                        fn(ev.menubar, ev.control, it.callback_data, ev.panel);
                        return;
                    }
                }
            }
            break;
        }
        case EventKind::tray: {
            const int r = rt::tray_deliver(ev.menubar, ev.event, ev.control);
            backend().tray_result(ev.menubar, ev.event, r);
            break;
        }
    }
}

}  // namespace

// One round of work without waiting; returns how much was done.
int work_once() {
    int done = dispatch_pending(1);
    if (done) return done;
    // Sockets get their turn after every round of ticks: a timer that is
    // always due (a short interval, slow ticks) must not starve them.
    done = fire_due_timers();
    return done + rt::io_dispatch(0);
}

// Sleeps until the next timer is due (at most max_seconds when that is not
// negative) or something else happens.
bool wait_step(double max_seconds) {
    const double due = next_timer_due();
    double timeout = due < 0 ? -1 : std::max(0.0, due - Timer());
    if (max_seconds >= 0 && (timeout < 0 || timeout > max_seconds)) timeout = max_seconds;
    // A test's next step stands for the user's next action: it comes when
    // the program has nothing else to do, whatever the back end.
    if (run_idle_step()) return true;
    return backend().wait(timeout);
}

bool has_pending() {
    return !ls().queue.empty();
}

void clear_queue() {
    ls().queue.clear();
}

Backend& backend() {
    if (!ls().backend) ls().backend = make_headless_backend();
    return *ls().backend;
}

void set_backend(std::unique_ptr<Backend> b) {
    // Null goes back to the headless back end (made on next use).
    ls().headless = !b;
    ls().backend = std::move(b);
}

bool backend_is_headless() {
    backend();
    return ls().headless;
}

bool post(const QueuedEvent& ev) {
    switch (ev.kind) {
        case EventKind::commit: {
            Control* c = control(ev.panel, ev.control);
            if (!c || !input_control(*c) || c->dimmed || !c->visible || c->mode == VAL_INDICATOR) return false;
            if (!accepts_input(ev.panel)) return false;
            break;
        }
        case EventKind::close: {
            Panel* p = panel(ev.panel);
            if (!p || !p->close_item_visible || !accepts_input(ev.panel)) return false;
            break;
        }
        case EventKind::menu: {
            Panel* p = panel(ev.panel);
            MenuBar* mb = p ? menubar(p->menubar) : nullptr;
            if (!mb || mb->handle != ev.menubar || !accepts_input(ev.panel)) return false;
            bool ok = false;
            for (const auto& m : mb->menus) {
                for (const auto& it : m.items)
                    ok = ok || (it.id == ev.control && !it.separator && !it.dimmed && !m.dimmed);
            }
            if (!ok) return false;
            break;
        }
        case EventKind::focus_in:
        case EventKind::focus_out:
            if (!panel(ev.panel)) return false;
            break;
        case EventKind::tray:
            break;
    }
    ls().queue.push_back(ev);
    return true;
}

int dispatch_pending(int max_events) {
    int n = 0;
    while (n < max_events && !ls().queue.empty()) {
        QueuedEvent ev = ls().queue.front();
        ls().queue.pop_front();
        dispatch(ev);
        ++n;
    }
    return n;
}

double next_timer_due() {
    double best = -1;
    for (int h : panel_handles()) {
        for (const auto& c : panel(h)->controls) {
            if (c.style == CTRL_TIMER && c.enabled && (best < 0 || c.next_due < best)) best = c.next_due;
        }
    }
    return best;
}

int fire_due_timers() {
    // Due timers tick in the order of their deadlines. A tick's next deadline
    // is one interval after the previous one; a tick that falls behind (its
    // callback ended after that deadline, or it started late) has its next
    // tick one interval after its callback ended, so the loop gets to input
    // between two ticks however long they take.
    int ticks = 0;
    for (;;) {
        const double now = Timer();
        int best_panel = 0, best_id = 0;
        double best_due = 0;
        for (int h : panel_handles()) {
            for (const auto& c : panel(h)->controls) {
                if (c.style == CTRL_TIMER && c.enabled && c.next_due <= now &&
                    (best_panel == 0 || c.next_due < best_due)) {
                    best_panel = h;
                    best_id = c.id;
                    best_due = c.next_due;
                }
            }
        }
        if (best_panel == 0 || ticks > 64) return ticks;
        Control* c = control(best_panel, best_id);
        c->next_due += c->interval;
        if (c->next_due <= now) c->next_due = now + c->interval;
        const double scheduled = c->next_due;
        ++ticks;
        call_ctrl(best_panel, best_id, EVENT_TIMER_TICK);
        // The callback may have discarded the panel or rescheduled the timer
        // itself (ResetTimer, a new interval, off and on): that stands.
        const double end = Timer();
        c = control(best_panel, best_id);
        if (c && c->enabled && c->next_due == scheduled && scheduled <= end) c->next_due = end + c->interval;
        // What the user did meanwhile (a transaction holds input back) goes
        // before any further tick.
        backend().poll();
        if (has_pending()) return ticks;
    }
}

}  // namespace rt::ui

using namespace rt::ui;

int InitCVIRTEArgs(int argc, char* argv[]) {
    if (ls().initialised) return 1;
    if (!backend().init(argc, argv)) return 0;
    ls().initialised = true;
    return 1;
}

int InitCVIRTE(void*, char* argv[], void*) {
    int argc = 0;
    while (argv && argv[argc])
        ++argc;
    return InitCVIRTEArgs(argc, argv);
}

int RunUserInterface(void) {
    ls().frames.push_back(Frame{});
    const size_t depth = ls().frames.size();
    int result = 0;
    for (;;) {
        if (ls().frames[depth - 1].quit) {
            result = ls().frames[depth - 1].code;
            break;
        }
        if (work_once() > 0) continue;
        if (ls().frames[depth - 1].quit) continue;
        if (!wait_step(-1)) {
            set_error("RunUserInterface: nothing left to wait for");
            result = UIEIdle;
            break;
        }
    }
    ls().frames.pop_back();
    return result;
}

int QuitUserInterface(int returnCode) {
    // Ends the innermost loop; without a running loop there is nothing to end.
    if (ls().frames.empty()) return 0;
    ls().frames.back().quit = true;
    ls().frames.back().code = returnCode;
    return 0;
}

int ProcessSystemEvents(void) {
    backend().poll();
    const size_t pending = ls().queue.size();
    dispatch_pending(static_cast<int>(pending));
    fire_due_timers();
    rt::io_dispatch(0);
    return 0;
}

int rt::ui_process_events_until(double deadline, bool (*done)(void* data), void* data) {
    for (;;) {
        backend().poll();
        if (done && done(data)) return 1;
        const int worked = work_once();
        if (done && done(data)) return 1;
        // Looked at after work too, so a stream of events cannot hold the
        // caller past its deadline.
        const double left = deadline - Timer();
        if (left <= 0) return 0;
        if (worked == 0) wait_step(left);
    }
}

int GetUserEvent(int waitMode, int* panelOut, int* controlOut) {
    for (;;) {
        backend().poll();
        while (!ls().queue.empty()) {
            QueuedEvent ev = as_commit(ls().queue.front());
            ls().queue.pop_front();
            if (ev.kind == EventKind::commit || ev.kind == EventKind::menu) {
                if (!panel(ev.panel)) continue;  // discarded meanwhile
                if (panelOut) *panelOut = ev.panel;
                if (controlOut) *controlOut = ev.control;
                return ev.kind == EventKind::commit ? EVENT_COMMIT : EVENT_MENU_ITEM;
            }
            dispatch(ev);
        }
        if (fire_due_timers() > 0 || rt::io_dispatch(0) > 0) continue;
        if (waitMode == GET_USER_EVENT_NO_WAIT) return 0;
        if (!wait_step(-1)) {
            set_error("GetUserEvent: nothing left to wait for");
            return UIEIdle;
        }
    }
}

// ---- message boxes ----

int MessagePopup(const char* title, const char* message) {
    PopupRequest r{PopupKind::message, title ? title : "", message ? message : "", {"OK"}, false, 0, 1, 1};
    backend().popup(r);
    return 0;
}

int GenericMessagePopup(const char* title, const char* message, const char* b1, const char* b2, const char* b3,
                        char* responseBuffer, int maxResponseLength, int, int activeControl, int enterButton,
                        int escapeButton) {
    PopupRequest r{PopupKind::generic, title ? title : "", message ? message : "", {}, false, 0,
                   enterButton,        escapeButton};
    for (const char* b : {b1, b2, b3}) {
        if (b && b[0]) r.buttons.emplace_back(b);
    }
    if (r.buttons.empty()) r.buttons.emplace_back("OK");
    // A response buffer asks for a line of input; activeControl only says
    // where the focus starts.
    (void)activeControl;
    r.wants_text = responseBuffer != nullptr && maxResponseLength > 0;
    r.max_text = maxResponseLength;
    PopupAnswer a = backend().popup(r);
    if (r.wants_text) {
        const size_t n = std::min(a.response.size(), static_cast<size_t>(maxResponseLength));
        std::memcpy(responseBuffer, a.response.data(), n);
        responseBuffer[n] = '\0';
    }
    return std::clamp(a.button, 1, static_cast<int>(r.buttons.size()));
}

int ConfirmPopup(const char* title, const char* message) {
    PopupRequest r{PopupKind::confirm, title ? title : "", message ? message : "", {"Yes", "No"}, false, 0, 1, 2};
    PopupAnswer a = backend().popup(r);
    return a.button == VAL_GENERIC_POPUP_BTN1 ? 1 : 0;
}

int SetMouseCursor(int cursorStyle) {
    backend().cursor(cursorStyle);
    return 0;
}
