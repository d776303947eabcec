// Test driver of the headless user interface: input as a user gives it, the
// user's next steps while a loop waits, and recorded message boxes.
#include "support/ui_test.h"

#include <algorithm>
#include <deque>

#include "rt/clock.h"
#include "rt/tray.h"
#include "ui/ui.h"
#include "ui/ui_model.h"

namespace rt::ui_test {

using namespace rt::ui;

namespace {

// Shared by the hooks and the public calls: queued answers, files and idle steps are consumed
// front first, and popups, file questions and prints are appended in the order they occur; reset()
// empties all of them.
struct DriverState {
    std::deque<std::function<void()>> idle_steps;
    std::vector<Popup> popups;
    std::deque<PopupAnswer> answers;
    std::deque<std::string> files;
    std::vector<FileQuestion> file_questions;
    std::vector<Print> prints;
};

// A function-local static, so it exists by the time g_hooked's initializer runs before main,
// whatever order the statics of other files are initialized in.
DriverState& ds() {
    static DriverState s;
    return s;
}

// The step is moved out and popped before it runs, so a step may queue further steps through
// when_idle without touching the one running; false tells the waiting loop that nothing was left.
bool next_idle_step() {
    if (ds().idle_steps.empty()) return false;
    auto step = std::move(ds().idle_steps.front());
    ds().idle_steps.pop_front();
    step();
    return true;
}

// Message boxes are recorded and take the next queued answer.
PopupAnswer answer(const PopupRequest& r) {
    // With no queued answer, a default-constructed answer is returned and its button is what the
    // popup record shows.
    PopupAnswer a;
    if (!ds().answers.empty()) {
        a = ds().answers.front();
        ds().answers.pop_front();
    }
    ds().popups.push_back(Popup{static_cast<PopupKind>(r.kind), r.title, r.message, r.buttons, a.button});
    return a;
}

// Plugged in before main, so a message box shown before the test's first
// call to the driver is recorded too.
[[maybe_unused]] const bool g_hooked = [] {
    driver_hooks().idle_step = next_idle_step;
    driver_hooks().popup = answer;
    driver_hooks().file_popup = [](const FileRequest& r) {
        // The question is recorded even when no path was queued; the hook then returns an empty
        // string.
        ds().file_questions.push_back(FileQuestion{r.title, r.directory, r.name, r.types, r.save});
        if (ds().files.empty()) return std::string();
        std::string path = std::move(ds().files.front());
        ds().files.pop_front();
        return path;
    };
    driver_hooks().print = [](const PrintRequest& r) {
        // The panel's text is captured at print time, so later changes to the panel do not alter
        // the record.
        ds().prints.push_back(Print{r.panel, r.header, panel_text(r.panel)});
        return 0;
    };
    return true;
}();

}  // namespace

// Only panels with parent 0 are discarded here; the event queue, driver queues and headless
// settings are then cleared back to their defaults.
void reset() {
    for (int h : panel_handles()) {
        Panel* p = panel(h);
        if (p && p->parent == 0) DiscardPanel(h);
    }
    clear_queue();
    ds().idle_steps.clear();
    ds().popups.clear();
    ds().answers.clear();
    ds().files.clear();
    ds().file_questions.clear();
    ds().prints.clear();
    headless_settings() = HeadlessSettings{};
}

void answer_file(const std::string& path) {
    ds().files.push_back(path);
}

const std::vector<FileQuestion>& file_questions() {
    return ds().file_questions;
}

const std::vector<Print>& prints() {
    return ds().prints;
}

// Only queues a commit event; the callback runs when run_until_idle, run_until or advance
// processes the queue.
bool press(int panel, int control) {
    return post(QueuedEvent{EventKind::commit, panel, control, 0, 0});
}

namespace {
// A user can act only on an existing, undimmed, visible, non-indicator control on a panel that
// accepts input.
bool can_type(int p, int c) {
    Control* ctl = ui::control(p, c);
    return ctl && !ctl->dimmed && ctl->visible && ctl->mode != VAL_INDICATOR && accepts_input(p);
}
}  // namespace

// Any pending edit from wheel or arrow keys is dropped first, so it cannot be committed later when
// the focus leaves.
bool enter(int p, int c, double value) {
    if (!can_type(p, c)) return false;
    ui::control(p, c)->edit.reset();
    user_set_number(p, c, value);
    return press(p, c);
}

namespace {
bool has_focus(int p, int c) {
    Panel* pp = panel(p);
    return pp && pp->active_ctrl == c;
}
// The value is held in edit, not committed. For example, with num 5, no edit, steps 3 and range
// 0..6, the sum is 8 and it is clamped to 6. It is committed by press_enter or by leaving the
// field.
bool step(int p, int c, int steps) {
    Control* ctl = ui::control(p, c);
    if (!can_type(p, c) || ctl->style != CTRL_NUMERIC || !has_focus(p, c)) return false;
    double v = ctl->edit.value_or(ctl->num) + steps;
    if (ctl->has_range) v = std::clamp(v, ctl->min, ctl->max);
    ctl->edit = v;
    return true;
}
// The field the focus leaves commits what it shows when that changed.
void leave(int p, int c) {
    Control* ctl = ui::control(p, c);
    if (!ctl || !ctl->edit) return;
    const double shown = *ctl->edit;
    ctl->edit.reset();
    // Nothing is committed when the shown value equals the stored one, e.g. after a wheel +1
    // followed by -1.
    if (shown == ctl->num) return;
    user_set_number(p, c, shown);
    press(p, c);
}
}  // namespace

bool wheel(int p, int c, int notches) {
    return step(p, c, notches);
}

bool arrow_keys(int p, int c, int steps) {
    return step(p, c, steps);
}

// Focusing first may commit the edit of the field losing focus (see focus); the typed value then
// waits in edit uncommitted.
bool type(int p, int c, double value) {
    Control* ctl = ui::control(p, c);
    if (!can_type(p, c) || ctl->style != CTRL_NUMERIC) return false;
    if (!has_focus(p, c)) focus(p, c);
    ctl->edit = value;
    return true;
}

// A commit event is posted even when no edit was pending.
bool press_enter(int p, int c) {
    Control* ctl = ui::control(p, c);
    if (!can_type(p, c)) return false;
    if (ctl->edit) {
        user_set_number(p, c, *ctl->edit);
        ctl->edit.reset();
    }
    return press(p, c);
}

bool enter(int p, int c, const char* text) {
    if (!can_type(p, c)) return false;
    // A null text is entered as an empty string.
    user_set_text(p, c, text ? text : "");
    return press(p, c);
}

bool select(int p, int c, int index) {
    Control* ctl = ui::control(p, c);
    // An index outside the control's items is refused rather than set.
    if (!can_type(p, c) || index < 0 || index >= static_cast<int>(ctl->items.size())) return false;
    user_set_index(p, c, index);
    return press(p, c);
}

// Goes through the numeric enter, so the same can_type checks apply and any pending edit is
// dropped.
bool toggle(int p, int c, int on) {
    return enter(p, c, on ? 1.0 : 0.0);
}

bool close(int p) {
    return post(QueuedEvent{EventKind::close, p, 0, 0, 0});
}

bool choose_menu(int p, int item) {
    Panel* pp = panel(p);
    if (!pp || !pp->menubar) return false;
    // The event carries the panel's menubar handle; a panel without a menubar gets no event.
    return post(QueuedEvent{EventKind::menu, p, item, pp->menubar, 0});
}

// Order matters: the old field's edit is committed (leave) before its focus_out, and focus_in
// comes last. Refocusing the same control skips leave and focus_out but posts focus_in again.
bool focus(int p, int c) {
    Panel* pp = panel(p);
    if (!pp || !ui::control(p, c) || !accepts_input(p)) return false;
    if (pp->active_ctrl && pp->active_ctrl != c) {
        leave(p, pp->active_ctrl);
        post(QueuedEvent{EventKind::focus_out, p, pp->active_ctrl, 0, 0});
    }
    pp->active_ctrl = c;
    return post(QueuedEvent{EventKind::focus_in, p, c, 0, 0});
}

bool tray_event(int handle, int event, int data) {
    rt::TrayIconState s;
    if (!rt::tray_state(handle, &s) || !s.installed) return false;
    // Tray events carry no panel; the handle and event travel in the event's last two fields.
    return post(QueuedEvent{EventKind::tray, 0, data, handle, event});
}

bool choose_tray_item(int handle, int item) {
    rt::TrayIconState s;
    // Menu items are numbered from 1: item 3 reads menuItems[2].
    if (!rt::tray_state(handle, &s) || !s.installed || item < 1 || item > static_cast<int>(s.menuItems.size())) {
        return false;
    }
    if (s.menuItems[item - 1].empty()) return false;  // a separator cannot be chosen
    return tray_event(handle, WT_EVENT_MENU_ITEM, item);
}

void when_idle(std::function<void()> step) {
    ds().idle_steps.push_back(std::move(step));
}
size_t idle_steps_left() {
    return ds().idle_steps.size();
}

int run_until_idle() {
    int total = 0;
    // work_once's counts are summed until a pass handles nothing.
    while (int n = work_once())
        total += n;
    return total;
}

// The deadline is read from Timer, so it follows the virtual clock when that is on. done() is
// checked once more when the time runs out or wait_step gives up, so a last-moment completion
// still counts.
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

// With the real clock, the loop simply runs for the given seconds with nothing ever done.
void advance(double seconds) {
    if (!rt::clock_is_virtual()) {
        run_until([] { return false; }, seconds);
        return;
    }
    // The virtual clock jumps to each timer due inside the window, with work run between jumps, so
    // timers fire in order. For example, at Timer 10 with seconds 5 and timers due at 12 and 20,
    // the clock jumps 2 s and the 12 s timer runs; 20 lies past 15, so the loop ends and the clock
    // jumps 3 s more. A negative due means no timer is pending.
    const double end = Timer() + seconds;
    for (;;) {
        run_until_idle();
        const double due = next_timer_due();
        if (due < 0 || due > end) break;
        if (due > Timer()) rt::clock_advance(due - Timer());
        run_until_idle();
    }
    if (end > Timer()) rt::clock_advance(end - Timer());
    run_until_idle();
}

void set_idle_limit(double seconds) {
    headless_settings().idle_limit = seconds;
}

const std::vector<Popup>& popups() {
    return ds().popups;
}
void clear_popups() {
    ds().popups.clear();
}
void answer_popup(int button, const char* response) {
    ds().answers.push_back(PopupAnswer{button, response ? response : ""});
}

int cursor() {
    return headless_settings().cursor;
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
    // For rings and list boxes the text is the selected item's label, empty when the index lies
    // outside the items.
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

int active_popup() {
    // Zero when no pop-up is open, otherwise the last entry of ui::popups.
    return ui::popups().empty() ? 0 : ui::popups().back();
}

std::vector<ControlView> controls(int panel, int style) {
    std::vector<ControlView> found;
    // Pop-ups and dialogs make a handful of controls; ids beyond this are
    // none of theirs.
    for (int id = 1; id < 32; ++id) {
        int s = 0;
        if (GetCtrlAttribute(panel, id, ATTR_CTRL_STYLE, &s) < 0 || s != style) continue;
        ControlView c;
        c.id = id;
        GetCtrlAttribute(panel, id, ATTR_TOP, &c.top);
        GetCtrlAttribute(panel, id, ATTR_LEFT, &c.left);
        GetCtrlAttribute(panel, id, ATTR_WIDTH, &c.width);
        GetCtrlAttribute(panel, id, ATTR_HEIGHT, &c.height);
        GetCtrlAttribute(panel, id, ATTR_VISIBLE, &c.visible);
        c.label = label(panel, id);
        found.push_back(c);
    }
    return found;
}

PopupView read_popup(int panel) {
    PopupView v;
    // Panel 0 yields an empty view, which is what look() gives when no pop-up is open.
    if (panel == 0) return v;
    v.panel = panel;
    char title[256] = "";
    GetPanelAttribute(panel, ATTR_TITLE, title);
    v.title = title;
    GetPanelAttribute(panel, ATTR_PANEL_WIDTH, &v.width);
    GetPanelAttribute(panel, ATTR_PANEL_HEIGHT, &v.height);
    // The first text message and first command button by id are taken as the pop-up's message and
    // its button.
    const auto texts = controls(panel, CTRL_TEXT_MSG);
    if (!texts.empty()) {
        v.text = texts.front();
        v.message = text(panel, v.text.id);
    }
    const auto buttons = controls(panel, CTRL_COMMAND_BUTTON);
    if (!buttons.empty()) v.button = buttons.front();
    return v;
}

PopupView look() {
    return read_popup(active_popup());
}

PopupView confirm_popup() {
    PopupView v = look();
    // Only posts the commit; the pop-up's callback runs when the event loop next processes the
    // queue.
    if (v.panel != 0 && v.button.id != 0) press(v.panel, v.button.id);
    return v;
}

GraphPoints graph_points(int panel, int control, int series) {
    // The point count is read first so that both buffers can be sized before GetGraphPoints fills
    // them.
    int n = 0;
    GetNumGraphPoints(panel, control, series, &n);
    GraphPoints p;
    p.x.resize(static_cast<std::size_t>(n));
    p.y.resize(static_cast<std::size_t>(n));
    GetGraphPoints(panel, control, series, p.x.data(), p.y.data(), n);
    return p;
}

}  // namespace rt::ui_test
