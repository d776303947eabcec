// Headless back end: the model without a window. Waiting sleeps on the TCP
// library's descriptors until the next timer (or advances the virtual
// clock); message boxes are recorded and answered from a queue. This is the
// back end of every program that does not install another (tests, tools).
#include <deque>

#include "rt/clock.h"
#include "rt/io.h"
#include "rt/tray.h"
#include "rt/ui.h"
#include "rt/ui_model.h"
#include "rt/ui_test.h"

namespace rt::ui {
namespace {

struct HeadlessState {
    std::deque<std::function<void()>> idle_steps;
    std::vector<ui_test::Popup> popups;
    std::deque<PopupAnswer> answers;
    int cursor = VAL_DEFAULT_CURSOR;
    double idle_limit = 10.0;
};

HeadlessState& hs() {
    static HeadlessState s;
    return s;
}

class Headless final : public Backend {
  public:
    bool init(int, char*[]) override { return true; }
    void panel_created(int) override {}
    void panel_discarded(int) override {}
    void panel_changed(int) override {}
    void control_created(int, int) override {}
    void control_changed(int, int, Change) override {}
    void control_discarded(int, int) override {}
    void menubar_changed(int) override {}
    void focus(int, int) override {}
    void tray_result(int, int, int) override {}
    void poll() override {}
    int text_width(const std::string& text) override { return default_text_width(text); }
    void cursor(int style) override { hs().cursor = style; }

    // Takes the oldest queued answer, or a default-constructed PopupAnswer when the queue is
    // empty, and records the request with the button it got. For example, after answer_popup(2,
    // "ok") the next pop-up is answered with button 2, and the one after that gets the default.
    PopupAnswer popup(const PopupRequest& r) override {
        PopupAnswer a;
        if (!hs().answers.empty()) {
            a = hs().answers.front();
            hs().answers.pop_front();
        }
        hs().popups.push_back(
            ui_test::Popup{static_cast<ui_test::PopupKind>(r.kind), r.title, r.message, r.buttons, a.button});
        return a;
    }

    // A non-negative timeout means a timer is due: descriptors are served for up to that long and
    // the result is always true. A negative one waits at most idle_limit and is true only when
    // io_dispatch reports a positive count, so false means nothing is left that could bring more
    // work.
    bool wait(double timeout) override {
        if (timeout >= 0) {
            rt::io_dispatch(timeout);
            return true;
        }
        // Nothing scheduled: only a descriptor can still bring work.
        return rt::io_dispatch(hs().idle_limit) > 0;
    }
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend() {
    return std::make_unique<Headless>();
}

// The step is moved out and popped before it runs, so a step that queues another through when_idle
// does not run into a deque that has changed under it. The result is false only when the queue was
// empty.
bool run_idle_step() {
    if (hs().idle_steps.empty()) return false;
    auto step = std::move(hs().idle_steps.front());
    hs().idle_steps.pop_front();
    step();
    return true;
}

}  // namespace rt::ui

namespace rt::ui_test {

using namespace rt::ui;

// Discards only the panels whose parent is 0, then empties the event queue, the idle steps, the
// recorded pop-ups and the queued answers, and restores the default cursor and the 10 s idle
// limit.
void reset() {
    for (int h : panel_handles()) {
        Panel* p = panel(h);
        if (p && p->parent == 0) DiscardPanel(h);
    }
    clear_queue();
    hs().idle_steps.clear();
    hs().popups.clear();
    hs().answers.clear();
    hs().cursor = VAL_DEFAULT_CURSOR;
    hs().idle_limit = 10.0;
}

bool press(int panel, int control) {
    return post(QueuedEvent{EventKind::commit, panel, control, 0, 0});
}

namespace {
// A control takes typing only when it exists, is not dimmed, is visible, is not an indicator, and
// its panel accepts input.
bool can_type(int p, int c) {
    Control* ctl = ui::control(p, c);
    return ctl && !ctl->dimmed && ctl->visible && ctl->mode != VAL_INDICATOR && accepts_input(p);
}
}  // namespace

// The value is set as the operator would set it and then committed, so the control's callback sees
// a commit just as it would after typing.
bool enter(int p, int c, double value) {
    if (!can_type(p, c)) return false;
    user_set_number(p, c, value);
    return press(p, c);
}

bool enter(int p, int c, const char* text) {
    if (!can_type(p, c)) return false;
    user_set_text(p, c, text ? text : "");
    return press(p, c);
}

bool select(int p, int c, int index) {
    Control* ctl = ui::control(p, c);
    // can_type is checked first, so ctl is known to be non-null before items is read. With 3
    // items, indexes 0 to 2 pass and 3 is refused.
    if (!can_type(p, c) || index < 0 || index >= static_cast<int>(ctl->items.size())) return false;
    user_set_index(p, c, index);
    return press(p, c);
}

// Any nonzero on becomes 1.0, and 0 becomes 0.0.
bool toggle(int p, int c, int on) {
    return enter(p, c, on ? 1.0 : 0.0);
}

bool close(int p) {
    return post(QueuedEvent{EventKind::close, p, 0, 0, 0});
}

bool choose_menu(int p, int item) {
    Panel* pp = panel(p);
    if (!pp || !pp->menubar) return false;
    return post(QueuedEvent{EventKind::menu, p, item, pp->menubar, 0});
}

// A focus_out is posted only when another control held the focus. Focusing the control that
// already has it posts only focus_in.
bool focus(int p, int c) {
    Panel* pp = panel(p);
    if (!pp || !ui::control(p, c) || !accepts_input(p)) return false;
    if (pp->active_ctrl && pp->active_ctrl != c) post(QueuedEvent{EventKind::focus_out, p, pp->active_ctrl, 0, 0});
    pp->active_ctrl = c;
    return post(QueuedEvent{EventKind::focus_in, p, c, 0, 0});
}

// Only an installed icon takes events. The event goes out with panel 0, data in the control field,
// and the handle and event after it.
bool tray_event(int handle, int event, int data) {
    rt::TrayIconState s;
    if (!rt::tray_state(handle, &s) || !s.installed) return false;
    return post(QueuedEvent{EventKind::tray, 0, data, handle, event});
}

bool choose_tray_item(int handle, int item) {
    rt::TrayIconState s;
    // Items are numbered from 1, so item 1 is menuItems[0].
    if (!rt::tray_state(handle, &s) || !s.installed || item < 1 || item > static_cast<int>(s.menuItems.size())) {
        return false;
    }
    if (s.menuItems[item - 1].empty()) return false;  // a separator cannot be chosen
    return tray_event(handle, WT_EVENT_MENU_ITEM, item);
}

void when_idle(std::function<void()> step) {
    hs().idle_steps.push_back(std::move(step));
}
size_t idle_steps_left() {
    return hs().idle_steps.size();
}

// Adds up what each work_once call handled and stops at the first call that handles nothing.
int run_until_idle() {
    int total = 0;
    while (int n = work_once())
        total += n;
    return total;
}

// done is checked before anything else. While work_once makes progress the time is not checked.
// Once it stops, the loop waits for at most the time left and returns done() on timeout or when
// wait_step reports that nothing can arrive.
bool run_until(const std::function<bool()>& done, double max_seconds) {
    const double end = Timer() + max_seconds;
    for (;;) {
        if (done()) return true;
        if (work_once() > 0) continue;
        const double left = end - Timer();
        if (left <= 0) return done();
        if (!wait_step(left)) return done();
    }
}

// On a real clock the test simply runs for that many seconds. On the virtual clock time jumps from
// timer to timer, with pending work run around each jump. For example, at time 0 advance(5) with
// timers due at 2 and 7 jumps to 2 and runs that timer; 7 is past the end, so the loop stops and
// the clock moves on to 5.
void advance(double seconds) {
    if (!rt::clock_is_virtual()) {
        run_until([] { return false; }, seconds);
        return;
    }
    const double end = Timer() + seconds;
    for (;;) {
        run_until_idle();
        const double due = next_timer_due();
        if (due < 0 || due > end) break;
        // A timer already overdue runs without moving the clock, which is never moved backwards.
        if (due > Timer()) rt::clock_advance(due - Timer());
        run_until_idle();
    }
    if (end > Timer()) rt::clock_advance(end - Timer());
    run_until_idle();
}

void set_idle_limit(double seconds) {
    hs().idle_limit = seconds;
}

const std::vector<Popup>& popups() {
    return hs().popups;
}
void clear_popups() {
    hs().popups.clear();
}
void answer_popup(int button, const char* response) {
    hs().answers.push_back(PopupAnswer{button, response ? response : ""});
}

int cursor() {
    return hs().cursor;
}

int find_control(int p, const char* name) {
    Panel* pp = panel(p);
    if (!pp || !name) return 0;
    for (const auto& c : pp->controls) {
        if (c.name == name) return c.id;
    }
    return 0;
}

std::string label(int p, int c) {
    Control* ctl = ui::control(p, c);
    return ctl ? ctl->label : std::string();
}

std::string text(int p, int c) {
    Control* ctl = ui::control(p, c);
    if (!ctl) return {};
    if (ctl->style == CTRL_RING || ctl->style == CTRL_LIST_BOX) {
        return ctl->index >= 0 && ctl->index < static_cast<int>(ctl->items.size()) ? ctl->items[ctl->index].label
                                                                                   : std::string();
    }
    return ctl->text;
}

bool visible(int p) {
    Panel* pp = panel(p);
    return pp && pp->visible;
}

// Gives the newest open pop-up from the UI model, or 0 when none is open. This is separate from
// the recorded list that popups() returns.
int active_popup() {
    return ui::popups().empty() ? 0 : ui::popups().back();
}

}  // namespace rt::ui_test
