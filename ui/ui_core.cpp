// The user-interface model: panels, controls, their values and panel
// attributes, timers, focus and password fields. Building from resource files
// is in ui_build.cpp, control attributes in ui_attributes.cpp, list items and
// tables in ui_lists.cpp, menu bars in ui_menus.cpp; the event loop lives in
// ui_loop.cpp; what the user sees is the back end's business.
#include "ui/ui_core.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rt/clock.h"

namespace rt::ui {

// A function-local static, created on first use and shared by all three files through st():
// panels, menu bars, pop-ups, callback registries, counters and the last error.
State& st() {
    static State s;
    return s;
}

// These three groups decide where a control keeps its value: numeric kinds in num, text kinds in
// text, list kinds as items plus index. Other kinds take no value through Get/SetCtrlVal.
bool is_numeric_kind(int style) {
    return style == CTRL_NUMERIC || style == CTRL_BINARY_SWITCH || style == CTRL_LED;
}
bool is_text_kind(int style) {
    return style == CTRL_STRING || style == CTRL_TEXT_MSG || style == CTRL_TEXT_BOX || style == CTRL_PASSWORD;
}
bool is_list_kind(int style) {
    return style == CTRL_RING || style == CTRL_LIST_BOX;
}

namespace {
// A style's size when nothing else is given.
struct NaturalSize {
    int style, height, width;
};
constexpr NaturalSize kNatural[] = {
    {CTRL_NUMERIC, 22, 90},       {CTRL_STRING, 22, 130},        {CTRL_TEXT_MSG, 16, 80},   {CTRL_RING, 22, 130},
    {CTRL_BINARY_SWITCH, 24, 70}, {CTRL_COMMAND_BUTTON, 28, 90}, {CTRL_LIST_BOX, 100, 150}, {CTRL_TIMER, 0, 0},
    {CTRL_PICTURE, 64, 64},       {CTRL_TABLE, 150, 260},        {CTRL_TEXT_BOX, 80, 200},  {CTRL_PASSWORD, 22, 130},
    {CTRL_LED, 18, 18},           {CTRL_GRAPH, 200, 400},
};
}  // namespace

void init_control(Control& c, int style) {
    c.style = style;
    // Styles missing from kNatural keep Control's own default size.
    for (const auto& n : kNatural) {
        if (n.style == style) {
            c.height = n.height;
            c.width = n.width;
        }
    }
    // Numeric fields default to double, text kinds to string, and everything else, including
    // switches, LEDs and rings, to integer.
    c.data_type = style == CTRL_NUMERIC ? VAL_DOUBLE : is_text_kind(style) ? VAL_STRING : VAL_INTEGER;
    c.precision = style == CTRL_NUMERIC ? 2 : 0;
    // Display kinds start as indicators, buttons as hot, and all others as normal.
    c.mode = (style == CTRL_TEXT_MSG || style == CTRL_PICTURE || style == CTRL_LED || style == CTRL_GRAPH)
                 ? VAL_INDICATOR
             : style == CTRL_COMMAND_BUTTON ? VAL_HOT
                                            : VAL_NORMAL;
    if (style == CTRL_TABLE) c.columns = 1;
}

double coerce(const Control& c, double v) {
    if (c.has_range && !std::isnan(v)) v = std::clamp(v, c.min, c.max);
    auto whole = [&](double lo, double hi) {
        if (std::isnan(v)) return 0.0;
        return std::clamp(std::trunc(v), lo, hi);
    };
    switch (c.data_type) {
        case VAL_INTEGER:
            return whole(INT_MIN, INT_MAX);
        case VAL_UNSIGNED_CHAR:
            return whole(0, 255);
        case VAL_UNSIGNED_SHORT_INTEGER:
            return whole(0, 65535);
        case VAL_UNSIGNED_INTEGER:
            return whole(0, 4294967295.0);
        case VAL_FLOAT:
            return static_cast<double>(static_cast<float>(v));
        default:
            return v;
    }
}

void copy_out(const std::string& s, char* out) {
    // Keeps at most 255 bytes and always writes the terminator.
    const size_t n = std::min<size_t>(s.size(), 255);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

int fail(int code, const std::string& what) {
    // Stores the text for ui_last_error and passes the code through, so callers can write return
    // fail(...).
    st().error = what;
    return code;
}

void changed(const Panel& p, const Control& c, Change what) {
    backend().control_changed(p.handle, c.id, what);
}

Panel& make_panel(int parent) {
    // Handles come from a counter that only increases, so a discarded panel's handle is not given
    // out again. The map owns the panel through unique_ptr, so the returned reference stays valid
    // after the move.
    auto p = std::make_unique<Panel>();
    p->handle = st().next_panel++;
    p->parent = parent;
    Panel& ref = *p;
    st().panels[ref.handle] = std::move(p);
    return ref;
}

namespace {

int do_set_number(Panel& p, Control& c, double v) {
    // Switches and LEDs keep only 0 or 1, so 5 becomes 1. Any written value removes the
    // placeholder.
    if (is_numeric_kind(c.style)) {
        c.num = coerce(c, v);
        if (c.style != CTRL_NUMERIC) c.num = c.num != 0 ? 1 : 0;
        c.placeholder.clear();
        changed(p, c, Change::value);
        return 0;
    }
    if (is_list_kind(c.style)) {
        if (c.data_type == VAL_STRING) return fail(UIEWrongType, "the ring holds texts");
        for (size_t i = 0; i < c.items.size(); ++i) {
            // The value is coerced the way items were stored, so 2.6 on an integer ring selects
            // the item holding 2.
            if (c.items[i].num == coerce(c, v)) {
                c.index = static_cast<int>(i);
                changed(p, c, Change::value);
                return 0;
            }
        }
        return fail(UIEIndexOutOfRange, "no item carries the value " + std::to_string(v));
    }
    return fail(UIEWrongType, "the control takes no number");
}

int do_set_text(Panel& p, Control& c, const char* v) {
    // Text written by the program is not cut to max_length; only user_set_text cuts it.
    if (!v) v = "";
    if (is_text_kind(c.style)) {
        c.text = v;
        changed(p, c, Change::value);
        return 0;
    }
    if (is_list_kind(c.style) && c.data_type == VAL_STRING) {
        for (size_t i = 0; i < c.items.size(); ++i) {
            if (c.items[i].str == v) {
                c.index = static_cast<int>(i);
                changed(p, c, Change::value);
                return 0;
            }
        }
        return fail(UIEIndexOutOfRange, std::string("no item carries the value ") + v);
    }
    return fail(UIEWrongType, "the control takes no text");
}

// The control's value as a number (numeric controls and numeric rings).
int do_get_number(const Control& c, double* out) {
    if (is_numeric_kind(c.style)) {
        *out = c.num;
        return 0;
    }
    if (is_list_kind(c.style) && c.data_type != VAL_STRING) {
        // A list with no valid selection, such as an empty one, gives UIEIndexOutOfRange.
        if (c.index < 0 || c.index >= static_cast<int>(c.items.size())) return fail(UIEIndexOutOfRange, "no item");
        *out = c.items[c.index].num;
        return 0;
    }
    return fail(UIEWrongType, "the control holds no number");
}

int do_get_text(const Control& c, char* out) {
    if (is_text_kind(c.style)) {
        copy_out(c.text, out);
        return 0;
    }
    if (is_list_kind(c.style) && c.data_type == VAL_STRING) {
        if (c.index < 0 || c.index >= static_cast<int>(c.items.size())) return fail(UIEIndexOutOfRange, "no item");
        copy_out(c.items[c.index].str, out);
        return 0;
    }
    return fail(UIEWrongType, "the control holds no text");
}

template <typename T>
int get_whole(int panel, int control, T* value) {
    Control* c = ui::control(panel, control);
    if (!c) return UIEInvalidControl;
    double v = 0;
    // An error from do_get_number is returned as is, and *value is left untouched. On success, 300
    // read into an unsigned char gives 44, and -1 read into an unsigned gives 4294967295.
    if (int r = do_get_number(*c, &v); r < 0) return r;
    // Whole targets take the low bits of the 64-bit whole value, as a C cast
    // of the control's own type would.
    *value = std::isnan(v) ? T{0} : static_cast<T>(static_cast<int64_t>(std::clamp(v, -9.2e18, 9.2e18)));
    return 0;
}

void discard_panel_tree(int handle) {
    // Children are discarded first, depth first, over a copy of the handles; a handle already
    // erased makes panel() return null and is skipped.
    for (int h : panel_handles()) {
        Panel* child = panel(h);
        if (child && child->parent == handle) discard_panel_tree(h);
    }
    Panel* p = panel(handle);
    if (!p) return;
    auto& pops = st().popups;
    // The panel is removed from the pop-up stack wherever it sits, not just from the top.
    pops.erase(std::remove(pops.begin(), pops.end(), handle), pops.end());
    if (p->menubar) st().bars.erase(p->menubar);
    // The back end is told before the erase, while the panel still exists.
    backend().panel_discarded(handle);
    if (st().active_panel == handle) st().active_panel = 0;
    st().panels.erase(handle);
}

}  // namespace

Panel* panel(int handle) {
    auto it = st().panels.find(handle);
    return it == st().panels.end() ? nullptr : it->second.get();
}

// A linear search by id. The pointer points into the panel's controls vector, so adding or
// removing a control can invalidate it.
Control* control(int panel_handle, int id) {
    Panel* p = panel(panel_handle);
    if (!p) return nullptr;
    for (auto& c : p->controls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

MenuBar* menubar(int handle) {
    auto it = st().bars.find(handle);
    return it == st().bars.end() ? nullptr : it->second.get();
}

std::vector<int> panel_handles() {
    // Returns a copy, so callers may discard panels while looping.
    std::vector<int> out;
    for (const auto& [h, p] : st().panels)
        out.push_back(h);
    return out;
}

const std::vector<int>& popups() {
    return st().popups;
}

bool is_popup(int handle) {
    return std::find(st().popups.begin(), st().popups.end(), handle) != st().popups.end();
}

bool accepts_input(int handle) {
    // With pop-ups installed, only the topmost pop-up and panels nested under it take input. With
    // a stack of [5, 8], a child of 8 takes input and panel 5 does not.
    if (st().popups.empty()) return true;
    const int top = st().popups.back();
    for (Panel* p = panel(handle); p; p = p->parent ? panel(p->parent) : nullptr) {
        if (p->handle == top) return true;
    }
    return false;
}

void set_error(const std::string& text) {
    st().error = text;
}

int default_text_width(const std::string& text) {
    // Longest line at 7 pixels a character (UTF-8 continuation bytes do not count).
    int best = 0, cur = 0;
    // For example, "ab\ncde" has a longest line of 3, giving a width of 3 * 7 = 21.
    for (unsigned char ch : text) {
        if (ch == '\n') {
            best = std::max(best, cur);
            cur = 0;
        } else if ((ch & 0xC0) != 0x80) {
            ++cur;
        }
    }
    return std::max(best, cur) * 7;
}

void user_set_number(int p, int c, double v) {
    // User entry gets the same coercion as a program write but sends no change notice; any other
    // kind of control is ignored.
    Control* ctl = control(p, c);
    if (!ctl) return;
    if (is_numeric_kind(ctl->style)) {
        ctl->num = coerce(*ctl, v);
        if (ctl->style != CTRL_NUMERIC) ctl->num = ctl->num != 0 ? 1 : 0;
        ctl->placeholder.clear();  // the user's entry is a value
    }
}

void user_set_text(int p, int c, const std::string& text) {
    Control* ctl = control(p, c);
    if (!ctl || !is_text_kind(ctl->style)) return;
    ctl->text = text;
    // Cut to max_length bytes when a limit is set, so a limit of 3 turns "hello" into "hel".
    if (ctl->max_length > 0 && static_cast<int>(ctl->text.size()) > ctl->max_length) ctl->text.resize(ctl->max_length);
}

void user_set_index(int p, int c, int index) {
    Control* ctl = control(p, c);
    if (!ctl || !is_list_kind(ctl->style)) return;
    // An out-of-range index is ignored and keeps the current selection.
    if (index >= 0 && index < static_cast<int>(ctl->items.size())) ctl->index = index;
}

}  // namespace rt::ui

using namespace rt::ui;

namespace rt {
void ui_register_ctrl_callback(const char* name, CtrlCallbackPtr fn) {
    // Registering a name again replaces the earlier function. build_from_def copies the pointer,
    // so only panels loaded afterwards use the new one.
    st().ctrl_callbacks[name] = fn;
}
void ui_register_panel_callback(const char* name, PanelCallbackPtr fn) {
    st().panel_callbacks[name] = fn;
}
void ui_register_menu_callback(const char* name, MenuCallbackPtr fn) {
    st().menu_callbacks[name] = fn;
}
const char* ui_last_error() {
    // Points into the stored error, so the next fail or set_error can invalidate it.
    return st().error.c_str();
}
}  // namespace rt

int NewPanel(int parent, const char* title, int top, int left, int height, int width) {
    if (parent != 0 && !panel(parent)) return fail(UIEInvalidPanel, "NewPanel: no parent panel");
    Panel& p = make_panel(parent);
    p.title = title ? title : "";
    p.height = std::max(height, 1);
    p.width = std::max(width, 1);
    // Either coordinate equal to VAL_AUTO_CENTER centres the panel and stores 0 for both.
    p.centred = top == VAL_AUTO_CENTER || left == VAL_AUTO_CENTER;
    p.top = p.centred ? 0 : top;
    p.left = p.centred ? 0 : left;
    backend().panel_created(p.handle);
    return p.handle;
}

int NewCtrl(int panelHandle, int style, const char* label, int top, int left) {
    Panel* p = panel(panelHandle);
    if (!p) return fail(UIEInvalidPanel, "NewCtrl: no panel " + std::to_string(panelHandle));
    // Accepts any style from CTRL_NUMERIC through CTRL_GRAPH.
    if (style < CTRL_NUMERIC || style > CTRL_GRAPH) return fail(UIEInvalidAttribute, "NewCtrl: unknown style");
    Control c;
    init_control(c, style);
    // The new id is one more than the largest id present, with 1 as the floor: a panel with no
    // controls gets 2, and one with ids 3 and 7 gets 8.
    int id = 1;
    for (const auto& other : p->controls)
        id = std::max(id, other.id);
    c.id = id + 1;
    c.label = label ? label : "";
    // A new text message shows its label until text is written.
    if (style == CTRL_TEXT_MSG) c.text = c.label;
    c.top = top;
    c.left = left;
    c.next_due = Timer() + c.interval;
    p->controls.push_back(std::move(c));
    // The back end is told after push_back, once the control can be found by id.
    backend().control_created(panelHandle, id + 1);
    return id + 1;
}

int DiscardCtrl(int panelHandle, int id) {
    Panel* p = panel(panelHandle);
    if (!p) return UIEInvalidPanel;
    auto it = std::find_if(p->controls.begin(), p->controls.end(), [&](const Control& c) { return c.id == id; });
    if (it == p->controls.end()) return UIEInvalidControl;
    // The back end is told before the erase, while the control still exists; the panel's
    // references to the id are cleared afterwards.
    backend().control_discarded(panelHandle, id);
    p->controls.erase(it);
    if (p->close_ctrl == id) p->close_ctrl = 0;
    if (p->active_ctrl == id) p->active_ctrl = 0;
    return 0;
}

int DiscardPanel(int handle) {
    if (!panel(handle)) return fail(UIEInvalidPanel, "DiscardPanel: no panel " + std::to_string(handle));
    // Child panels go with their parent.
    discard_panel_tree(handle);
    return 0;
}

int DisplayPanel(int handle) {
    Panel* p = panel(handle);
    if (!p) return fail(UIEInvalidPanel, "DisplayPanel: no panel " + std::to_string(handle));
    p->visible = true;
    // The displayed panel becomes the active one.
    st().active_panel = handle;
    backend().panel_changed(handle);
    return 0;
}

int HidePanel(int handle) {
    Panel* p = panel(handle);
    if (!p) return UIEInvalidPanel;
    p->visible = false;
    if (st().active_panel == handle) st().active_panel = 0;
    backend().panel_changed(handle);
    return 0;
}

int InstallPopup(int handle) {
    Panel* p = panel(handle);
    if (!p) return fail(UIEInvalidPanel, "InstallPopup: no panel " + std::to_string(handle));
    // A panel already on the stack is refused, so each handle appears at most once.
    if (is_popup(handle)) return fail(UIEInvalidPanel, "InstallPopup: panel is already a pop-up");
    st().popups.push_back(handle);
    p->visible = true;
    st().active_panel = handle;
    backend().panel_changed(handle);
    return 0;
}

int RemovePopup(int removeAll) {
    // Pops only the top pop-up, or all of them when removeAll is nonzero; then the next pop-up
    // down, or none, becomes active.
    auto& pops = st().popups;
    while (!pops.empty()) {
        const int h = pops.back();
        pops.pop_back();
        if (Panel* p = panel(h)) {
            p->visible = false;
            backend().panel_changed(h);
        }
        if (!removeAll) break;
    }
    st().active_panel = pops.empty() ? 0 : pops.back();
    return 0;
}

// ---- values ----

int SetCtrlVal(int panelHandle, int id, int value) {
    return SetCtrlVal(panelHandle, id, static_cast<double>(value));
}
int SetCtrlVal(int panelHandle, int id, unsigned value) {
    return SetCtrlVal(panelHandle, id, static_cast<double>(value));
}
int SetCtrlVal(int panelHandle, int id, double value) {
    Panel* p = panel(panelHandle);
    // p is non-null whenever c is, since control() looks the panel up first.
    Control* c = control(panelHandle, id);
    if (!c)
        return fail(UIEInvalidControl, "no control " + std::to_string(id) + " on panel " + std::to_string(panelHandle));
    return do_set_number(*p, *c, value);
}
int SetCtrlVal(int panelHandle, int id, const char* value) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c)
        return fail(UIEInvalidControl, "no control " + std::to_string(id) + " on panel " + std::to_string(panelHandle));
    return do_set_text(*p, *c, value);
}

int GetCtrlVal(int p, int c, int* value) {
    return get_whole(p, c, value);
}
int GetCtrlVal(int p, int c, unsigned* value) {
    return get_whole(p, c, value);
}
int GetCtrlVal(int p, int c, unsigned short* value) {
    return get_whole(p, c, value);
}
int GetCtrlVal(int p, int c, unsigned char* value) {
    return get_whole(p, c, value);
}
int GetCtrlVal(int p, int id, double* value) {
    Control* c = control(p, id);
    if (!c || !value) return UIEInvalidControl;
    return do_get_number(*c, value);
}
int GetCtrlVal(int p, int id, float* value) {
    double d = 0;
    int r = GetCtrlVal(p, id, &d);
    // *value is written only on success.
    if (r == 0) *value = static_cast<float>(d);
    return r;
}
int GetCtrlVal(int p, int id, char* value) {
    Control* c = control(p, id);
    if (!c || !value) return UIEInvalidControl;
    return do_get_text(*c, value);
}

// ---- panel attributes ----

int SetPanelAttribute(int handle, int attribute, int value) {
    Panel* p = panel(handle);
    if (!p) return fail(UIEInvalidPanel, "no panel " + std::to_string(handle));
    switch (attribute) {
        case ATTR_PANEL_WIDTH:
        case ATTR_WIDTH:
            p->width = std::max(value, 1);
            break;
        case ATTR_PANEL_HEIGHT:
        case ATTR_HEIGHT:
            p->height = std::max(value, 1);
            break;
        case ATTR_PANEL_TOP:
        case ATTR_TOP:
        case ATTR_PANEL_LEFT:
        case ATTR_LEFT:
            // A VAL_AUTO_CENTER for either top or left centres the panel and leaves both stored
            // coordinates as they were.
            if (value == VAL_AUTO_CENTER) {
                p->centred = true;
            } else {
                p->centred = false;
                (attribute == ATTR_PANEL_TOP || attribute == ATTR_TOP ? p->top : p->left) = value;
            }
            break;
        case ATTR_CLOSE_CTRL:
            // 0 clears the close control. This case returns without a back-end notice.
            if (value != 0 && !control(handle, value)) return UIEInvalidControl;
            p->close_ctrl = value;
            return 0;
        case ATTR_CLOSE_ITEM_VISIBLE:
            p->close_item_visible = value != 0;
            break;
        case ATTR_PANEL_VISIBLE:
            // Showing and hiding go through DisplayPanel and HidePanel, which update the active
            // panel.
            return value ? DisplayPanel(handle) : HidePanel(handle);
        case ATTR_CALLBACK_FUNCTION_POINTER_PANEL:
        case ATTR_CALLBACK_FUNCTION_POINTER:
            // Only 0 is accepted, and it clears the callback.
            if (value != 0) return UIEInvalidAttribute;
            p->callback = nullptr;
            return 0;
        default:
            return fail(UIEInvalidAttribute, "panel attribute " + std::to_string(attribute) + " takes no int");
    }
    // One notice covers all the size, position and close-item cases that break out of the switch.
    backend().panel_changed(handle);
    return 0;
}

int SetPanelAttribute(int handle, int attribute, const char* value) {
    Panel* p = panel(handle);
    if (!p) return fail(UIEInvalidPanel, "no panel " + std::to_string(handle));
    if (attribute != ATTR_TITLE) return fail(UIEInvalidAttribute, "panel attribute takes no text");
    p->title = value ? value : "";
    backend().panel_changed(handle);
    return 0;
}

int SetPanelAttribute(int handle, int attribute, PanelCallbackPtr value) {
    Panel* p = panel(handle);
    if (!p) return UIEInvalidPanel;
    if (attribute != ATTR_CALLBACK_FUNCTION_POINTER_PANEL && attribute != ATTR_CALLBACK_FUNCTION_POINTER) {
        return UIEInvalidAttribute;
    }
    p->callback = value;
    p->callback_name.clear();
    return 0;
}

int GetPanelAttribute(int handle, int attribute, int* value) {
    Panel* p = panel(handle);
    // A null output pointer is also reported as UIEInvalidPanel.
    if (!p || !value) return UIEInvalidPanel;
    switch (attribute) {
        case ATTR_PANEL_WIDTH:
        case ATTR_WIDTH:
            *value = p->width;
            break;
        case ATTR_PANEL_HEIGHT:
        case ATTR_HEIGHT:
            *value = p->height;
            break;
        case ATTR_PANEL_TOP:
        case ATTR_TOP:
            *value = p->top;
            break;
        case ATTR_PANEL_LEFT:
        case ATTR_LEFT:
            *value = p->left;
            break;
        case ATTR_CLOSE_CTRL:
            *value = p->close_ctrl;
            break;
        case ATTR_CLOSE_ITEM_VISIBLE:
            *value = p->close_item_visible;
            break;
        case ATTR_PANEL_VISIBLE:
            *value = p->visible;
            break;
        default:
            return UIEInvalidAttribute;
    }
    return 0;
}

int GetPanelAttribute(int handle, int attribute, char* value) {
    Panel* p = panel(handle);
    if (!p || !value) return UIEInvalidPanel;
    if (attribute != ATTR_TITLE) return UIEInvalidAttribute;
    copy_out(p->title, value);
    return 0;
}

// ---- timers, focus ----

int ResetTimer(int p, int id) {
    if (p == 0) {
        // Panel 0 resets every timer.
        for (int h : panel_handles()) {
            for (auto& c : panel(h)->controls) {
                // Each timer is pushed out one full interval from now.
                if (c.style == CTRL_TIMER) c.next_due = Timer() + c.interval;
            }
        }
        return 0;
    }
    Control* c = control(p, id);
    if (!c) return UIEInvalidControl;
    // Only timers can be reset.
    if (c->style != CTRL_TIMER) return UIEWrongType;
    c->next_due = Timer() + c->interval;
    return 0;
}

int SetActiveCtrl(int p, int id) {
    Panel* pp = panel(p);
    if (!pp) return UIEInvalidPanel;
    if (!control(p, id)) return UIEInvalidControl;
    pp->active_ctrl = id;
    backend().focus(p, id);
    return 0;
}

int GetActiveCtrl(int p) {
    Panel* pp = panel(p);
    // Gives 0 when no control has been made active.
    return pp ? pp->active_ctrl : UIEInvalidPanel;
}

int GetActivePanel(void) {
    return st().active_panel;
}

// ---- password fields ----

int PasswordCtrl_Create(int p, const char* label, int top, int left) {
    return NewCtrl(p, CTRL_PASSWORD, label, top, left);
}

int PasswordCtrl_ConvertFromString(int p, int id) {
    Control* c = control(p, id);
    if (!c) return UIEInvalidControl;
    if (c->style != CTRL_STRING && c->style != CTRL_PASSWORD) return UIEWrongType;
    // The text is kept. The back end drops and re-creates the control under the same id, so it is
    // shown as a password field.
    c->style = CTRL_PASSWORD;
    backend().control_discarded(p, id);
    backend().control_created(p, id);
    return id;
}

int PasswordCtrl_GetAttribute(int p, int id, int attribute, char* value) {
    Control* c = control(p, id);
    if (!c || !value || c->style != CTRL_PASSWORD) return UIEInvalidControl;
    if (attribute == ATTR_PASSWORD_VAL) {
        copy_out(c->text, value);
    } else if (attribute == ATTR_PASSWORD_MASK_CHARACTER) {
        // The mask is a single character followed by a terminator, so the buffer needs two bytes.
        value[0] = c->mask;
        value[1] = '\0';
    } else {
        return UIEInvalidAttribute;
    }
    return 0;
}

int PasswordCtrl_SetAttribute(int p, int id, int attribute, const char* value) {
    Control* c = control(p, id);
    if (!c || c->style != CTRL_PASSWORD) return UIEInvalidControl;
    if (attribute == ATTR_PASSWORD_VAL) {
        c->text = value ? value : "";
    } else if (attribute == ATTR_PASSWORD_MASK_CHARACTER) {
        // A null or empty mask falls back to '*'.
        c->mask = value && value[0] ? value[0] : '*';
    } else if (attribute == ATTR_PASSWORD_MAX_LENGTH) {
        // Parsed with atoi: "12" gives 12, "abc" gives 0, and "-4" is clamped to 0.
        c->max_length = value ? std::max(0, std::atoi(value)) : 0;
    } else {
        return UIEInvalidAttribute;
    }
    changed(*panel(p), *c, Change::value);
    return 0;
}
