// The user-interface model: panels, controls, menu bars, their attributes and
// values, resource loading and the callback registry. The event loop lives in
// ui_loop.cpp; what the user sees is the back end's business.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "rt/clock.h"
#include "rt/ui.h"
#include "rt/ui_model.h"
#include "rt/ui_uir.h"

namespace rt::ui {
namespace {

// Process-wide model shared by every function here. Panel and menu-bar handles come from counters
// starting at 1 that only grow, so handles stay positive and a discarded handle is never handed
// out again. popups is a stack whose back is the topmost pop-up, and active_panel uses 0 for no
// panel. error holds the message set by the last call that went through fail; paths that return a
// code directly leave the earlier message in place. The three callback maps resolve the names
// written in resource files.
struct State {
    std::map<int, std::unique_ptr<Panel>> panels;
    std::map<int, std::unique_ptr<MenuBar>> bars;
    std::vector<int> popups;
    int next_panel = 1;
    int next_bar = 1;
    int active_panel = 0;
    std::string error;
    std::map<std::string, CtrlCallbackPtr> ctrl_callbacks;
    std::map<std::string, PanelCallbackPtr> panel_callbacks;
    std::map<std::string, MenuCallbackPtr> menu_callbacks;
};

// Function-local static, so the state is built on first use from whichever entry point runs first.
State& st() {
    static State s;
    return s;
}

// Binary switches and LEDs count as numeric: they hold their value in num, which do_set_number and
// user_set_number force to 0 or 1.
bool is_numeric_kind(int style) {
    return style == CTRL_NUMERIC || style == CTRL_BINARY_SWITCH || style == CTRL_LED;
}
bool is_text_kind(int style) {
    return style == CTRL_STRING || style == CTRL_TEXT_MSG || style == CTRL_TEXT_BOX || style == CTRL_PASSWORD;
}
// Rings and list boxes keep a vector of items plus a selected index. Their value is the selected
// item's num or str, depending on whether data_type is VAL_STRING.
bool is_list_kind(int style) {
    return style == CTRL_RING || style == CTRL_LIST_BOX;
}

// Default height and width per control style, applied by init_control; a timer has no visible
// size, so its entry is 0 by 0.
struct NaturalSize {
    int style, height, width;
};
constexpr NaturalSize kNatural[] = {
    {CTRL_NUMERIC, 22, 90},       {CTRL_STRING, 22, 130},        {CTRL_TEXT_MSG, 16, 80},   {CTRL_RING, 22, 130},
    {CTRL_BINARY_SWITCH, 24, 70}, {CTRL_COMMAND_BUTTON, 28, 90}, {CTRL_LIST_BOX, 100, 150}, {CTRL_TIMER, 0, 0},
    {CTRL_PICTURE, 64, 64},       {CTRL_TABLE, 150, 260},        {CTRL_TEXT_BOX, 80, 200},  {CTRL_PASSWORD, 22, 130},
    {CTRL_LED, 18, 18},
};

// Sets the per-style defaults that both NewCtrl and build_from_def start from. A style missing
// from kNatural keeps the size Control was built with. Numeric controls get doubles with 2
// decimals, text kinds get strings, and every other style (rings, switches, LEDs, tables) gets
// integers. Text messages, pictures and LEDs become indicators, command buttons become hot, and
// the rest stay normal.
void init_control(Control& c, int style) {
    c.style = style;
    for (const auto& n : kNatural) {
        if (n.style == style) {
            c.height = n.height;
            c.width = n.width;
        }
    }
    c.data_type = style == CTRL_NUMERIC ? VAL_DOUBLE : is_text_kind(style) ? VAL_STRING : VAL_INTEGER;
    c.precision = style == CTRL_NUMERIC ? 2 : 0;
    c.mode = (style == CTRL_TEXT_MSG || style == CTRL_PICTURE || style == CTRL_LED) ? VAL_INDICATOR
             : style == CTRL_COMMAND_BUTTON                                         ? VAL_HOT
                                                                                    : VAL_NORMAL;
    if (style == CTRL_TABLE) c.columns = 1;
}

// A number as the control's data type holds it: whole types truncate toward
// zero and saturate, float rounds to float. Out-of-range numbers are brought
// into the control's range.
double coerce(const Control& c, double v) {
    // The range is applied before the type conversion, and a NaN skips it. Example: range 0..10
    // with VAL_INTEGER and v = 12.9 clamps to 10, then truncates to 10.
    if (c.has_range && !std::isnan(v)) v = std::clamp(v, c.min, c.max);
    // Whole types turn NaN into 0, and anything else is truncated before saturating. Example:
    // VAL_UNSIGNED_CHAR with 300.7 truncates to 300 and saturates at 255; -3.9 becomes -3 and then
    // 0.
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
            // Rounds through float precision, so a value such as 0.1 reads back as the float
            // nearest to it. NaN passes through unchanged here and in the double case.
            return static_cast<double>(static_cast<float>(v));
        default:
            return v;
    }
}

// Copies at most 255 bytes followed by a terminator, so longer texts come back cut at 255 bytes.
// Every text getter in this file writes through here.
void copy_out(const std::string& s, char* out) {
    // Callers give at least 256 bytes.
    const size_t n = std::min<size_t>(s.size(), 255);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

// Records the message for ui_last_error and passes the code through, so call sites can write
// return fail(code, text) in one step.
int fail(int code, const std::string& what) {
    st().error = what;
    return code;
}

// All value, label, item and state changes reach the back end through this one call, with the
// panel and control ids.
void changed(const Panel& p, const Control& c, Change what) {
    backend().control_changed(p.handle, c.id, what);
}

// Numeric kinds store the coerced number. For a ring holding numbers, the value instead selects
// the first item whose stored number equals the coerced value. Example: an integer ring with items
// 1, 2, 3 given 2.9 coerces it to 2 and selects index 1. A value that matches no item leaves the
// selection unchanged and reports an index error.
int do_set_number(Panel& p, Control& c, double v) {
    if (is_numeric_kind(c.style)) {
        c.num = coerce(c, v);
        if (c.style != CTRL_NUMERIC) c.num = c.num != 0 ? 1 : 0;
        changed(p, c, Change::value);
        return 0;
    }
    if (is_list_kind(c.style)) {
        if (c.data_type == VAL_STRING) return fail(UIEWrongType, "the ring holds texts");
        for (size_t i = 0; i < c.items.size(); ++i) {
            // Items were coerced with the same control when they were stored, so both sides of
            // this comparison went through identical truncation and range rules.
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

// A null text counts as empty. Text kinds take the text as it is, and max_length is not applied on
// this path. A ring holding texts selects the first item whose str matches exactly, including
// case.
int do_set_text(Panel& p, Control& c, const char* v) {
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
    // For rings this reads the selected item's number. An index outside the items, such as -1 on
    // an empty ring, gives an index error rather than a value.
    if (is_numeric_kind(c.style)) {
        *out = c.num;
        return 0;
    }
    if (is_list_kind(c.style) && c.data_type != VAL_STRING) {
        if (c.index < 0 || c.index >= static_cast<int>(c.items.size())) return fail(UIEIndexOutOfRange, "no item");
        *out = c.items[c.index].num;
        return 0;
    }
    return fail(UIEWrongType, "the control holds no number");
}

// The caller's buffer must hold 256 bytes, because copy_out writes up to 255 characters plus the
// terminator.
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

// Serves the int, unsigned, unsigned short and unsigned char getters. The value is clamped to
// about ±9.2e18 so it fits int64_t, then converted to T, which keeps the low bits. Example: 300
// read into unsigned char gives 44, and -1 read into unsigned gives 4294967295. NaN reads as 0.
template <typename T>
int get_whole(int panel, int control, T* value) {
    Control* c = ui::control(panel, control);
    if (!c) return UIEInvalidControl;
    double v = 0;
    if (int r = do_get_number(*c, &v); r < 0) return r;
    // Whole targets take the low bits of the 64-bit whole value, as a C cast
    // of the control's own type would.
    *value = std::isnan(v) ? T{0} : static_cast<T>(static_cast<int64_t>(std::clamp(v, -9.2e18, 9.2e18)));
    return 0;
}

// Declared early because discard_panel_tree is defined only after the public lookup functions it
// calls.
void discard_panel_tree(int handle);

}  // namespace

// Linear over nothing: a map lookup by handle, returning null for unknown or discarded handles.
// The pointer stays valid until that panel is discarded.
Panel* panel(int handle) {
    auto it = st().panels.find(handle);
    return it == st().panels.end() ? nullptr : it->second.get();
}

// Searches the panel's controls in order by id. The returned pointer points into the panel's
// control vector, so adding or removing a control on that panel can invalidate it.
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

// Returns a copy of the handles in ascending order, so callers can discard panels while walking
// the list.
std::vector<int> panel_handles() {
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

// With no pop-up open, every panel accepts input. Otherwise a panel accepts input only when it is
// the topmost pop-up or one of that pop-up's descendants, found by walking up the parent links.
// Example: with pop-up 4 on top, child panel 6 of panel 4 accepts input and panel 2 does not.
bool accepts_input(int handle) {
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

// Counts one column per UTF-8 lead byte and takes the widest line. Example: "ab\ncde" gives max(2,
// 3) × 7 = 21 pixels, and "é", which is two bytes, counts as one character.
int default_text_width(const std::string& text) {
    // Longest line at 7 pixels a character (UTF-8 continuation bytes do not count).
    int best = 0, cur = 0;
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

// Applies a value that came from the user through the back end: it coerces it like SetCtrlVal but
// sends no change notice and records no error. Controls that are not numeric kinds are ignored.
void user_set_number(int p, int c, double v) {
    Control* ctl = control(p, c);
    if (!ctl) return;
    if (is_numeric_kind(ctl->style)) {
        ctl->num = coerce(*ctl, v);
        if (ctl->style != CTRL_NUMERIC) ctl->num = ctl->num != 0 ? 1 : 0;
    }
}

// Same silent path for typed text. The text is cut to max_length bytes when a limit above 0 is
// set; for example, limit 4 turns "abcdef" into "abcd".
void user_set_text(int p, int c, const std::string& text) {
    Control* ctl = control(p, c);
    if (!ctl || !is_text_kind(ctl->style)) return;
    ctl->text = text;
    if (ctl->max_length > 0 && static_cast<int>(ctl->text.size()) > ctl->max_length) ctl->text.resize(ctl->max_length);
}

// User selection in a ring or list box; an index outside the items is ignored rather than
// reported.
void user_set_index(int p, int c, int index) {
    Control* ctl = control(p, c);
    if (!ctl || !is_list_kind(ctl->style)) return;
    if (index >= 0 && index < static_cast<int>(ctl->items.size())) ctl->index = index;
}

namespace {

// Discards child panels first by recursing on every panel whose parent is this handle. Only then
// does it remove this panel from the pop-up stack, drop its menu bar and tell the back end. The
// back end is told before the panel leaves the map, so it can still look the panel up.
// active_panel is reset to 0 rather than to the next pop-up.
void discard_panel_tree(int handle) {
    for (int h : panel_handles()) {
        Panel* child = panel(h);
        if (child && child->parent == handle) discard_panel_tree(h);
    }
    Panel* p = panel(handle);
    if (!p) return;
    auto& pops = st().popups;
    pops.erase(std::remove(pops.begin(), pops.end(), handle), pops.end());
    if (p->menubar) st().bars.erase(p->menubar);
    backend().panel_discarded(handle);
    if (st().active_panel == handle) st().active_panel = 0;
    st().panels.erase(handle);
}

// Returns a reference that stays valid after the map grows, because the Panel lives behind a
// unique_ptr. The handle is reserved even if the caller later fails.
Panel& make_panel(int parent) {
    auto p = std::make_unique<Panel>();
    p->handle = st().next_panel++;
    p->parent = parent;
    Panel& ref = *p;
    st().panels[ref.handle] = std::move(p);
    return ref;
}

// Tries the name as given, relative to the current directory or absolute. A relative name is then
// tried against the executable's directory from GetProjectDir. An empty result means neither path
// exists.
std::string resolve_resource(const char* name) {
    if (FileExists(name, nullptr)) return name;
    if (name[0] != '/') {
        char dir[4096];
        if (GetProjectDir(dir) == 0) {
            std::string alt = std::string(dir) + "/" + name;
            if (FileExists(alt.c_str(), nullptr)) return alt;
        }
    }
    return {};
}

// Checks the panel's callback, every control callback and every menu item callback against the
// registries before anything is built. One unknown name therefore fails the whole load and leaves
// no half-built panel or used handle. Error texts carry path:line from the resource file.
int build_from_def(int parent, const uir::File& file, const uir::PanelDef& def, const std::string& path) {
    // Every callback the panel names must be known before anything is built.
    auto unknown = [&](int line, const std::string& name, const char* what) {
        return fail(UIEUnknownCallback, path + ":" + std::to_string(line) + ": unknown " + what + " callback " + name);
    };
    if (!def.callback.empty() && !st().panel_callbacks.count(def.callback)) {
        return unknown(def.line, def.callback, "panel");
    }
    for (const auto& c : def.controls) {
        if (!c.callback.empty() && !st().ctrl_callbacks.count(c.callback)) {
            return unknown(c.line, c.callback, "control");
        }
    }
    // A menu bar is built only when the panel names one and the file lookup finds it.
    const uir::MenuBarDef* bar = def.menubar.empty() ? nullptr : uir::find_menubar(file, def.menubar);
    if (bar) {
        for (const auto& m : bar->menus) {
            for (const auto& it : m.items) {
                if (!it.callback.empty() && !st().menu_callbacks.count(it.callback)) {
                    return unknown(it.line, it.callback, "menu");
                }
            }
        }
    }

    Panel& p = make_panel(parent);
    p.name = def.name;
    p.title = def.title;
    p.height = def.height;
    p.width = def.width;
    // A resource panel without an explicit position is centred.
    p.centred = !def.has_pos;
    p.top = def.top;
    p.left = def.left;
    if (!def.callback.empty()) {
        p.callback = st().panel_callbacks[def.callback];
        p.callback_name = def.callback;
    }
    for (const auto& cd : def.controls) {
        Control c;
        // The resource values below override the style defaults. A height or width below 0 in the
        // resource means the default size is kept.
        init_control(c, cd.kind);
        c.id = cd.id;
        c.name = cd.name;
        c.label = cd.label;
        c.top = cd.top;
        c.left = cd.left;
        if (cd.height >= 0) c.height = cd.height;
        if (cd.width >= 0) c.width = cd.width;
        if (!cd.callback.empty()) {
            c.callback = st().ctrl_callbacks[cd.callback];
            c.callback_name = cd.callback;
        }
        // data_type, range and precision must be set before the items and the initial value are
        // coerced below, because coerce reads them.
        if (cd.type) c.data_type = cd.type;
        // A numeric control declared with a whole data type and no precision shows no decimals,
        // instead of the 2 from init_control.
        if (cd.kind == CTRL_NUMERIC && cd.precision < 0 && c.data_type != VAL_DOUBLE && c.data_type != VAL_FLOAT) {
            c.precision = 0;
        }
        if (cd.precision >= 0) c.precision = cd.precision;
        c.has_range = cd.has_range;
        c.min = cd.min;
        c.max = cd.max;
        c.unit = cd.unit;
        c.format = cd.format;
        if (cd.mode) c.mode = cd.mode;
        c.dimmed = cd.dimmed;
        c.visible = !cd.hidden;
        c.max_length = cd.max_length;
        for (const auto& it : cd.items)
            c.items.push_back(ListItem{it.label, coerce(c, it.num), it.str});
        // A ring with items starts on its first item.
        if (!c.items.empty()) c.index = 0;
        c.interval = cd.interval;
        c.enabled = cd.enabled != 0;
        // The first tick is one interval after loading, measured on the Timer clock.
        c.next_due = Timer() + c.interval;
        c.image = cd.image;
        c.on_label = cd.on_label;
        c.off_label = cd.off_label;
        if (cd.kind == CTRL_TABLE) {
            // A table always has at least one column, and its rows start with empty cells.
            c.columns = std::max(cd.columns, 1);
            c.cells.assign(cd.rows, std::vector<std::string>(c.columns));
        }
        // A text message without a value shows its label.
        if (cd.kind == CTRL_TEXT_MSG && !cd.has_value) c.text = cd.label;
        // For rings the initial value selects a matching item. There is no break, so if several
        // items match, the last match is selected. A value that matches nothing keeps index 0.
        if (cd.has_value) {
            if (is_list_kind(c.style)) {
                for (size_t i = 0; i < c.items.size(); ++i) {
                    if (c.data_type == VAL_STRING ? c.items[i].str == cd.str : c.items[i].num == coerce(c, cd.num)) {
                        c.index = static_cast<int>(i);
                    }
                }
            } else if (is_text_kind(c.style)) {
                c.text = cd.str;
            } else {
                c.num = coerce(c, cd.num);
            }
        }
        // The close control is named in the resource and resolved to the control's id here. A name
        // matching no control leaves close_ctrl as it was.
        if (cd.name == def.close_ctrl) p.close_ctrl = c.id;
        p.controls.push_back(std::move(c));
    }
    // The menu bar takes its own handle from next_bar and records its panel, so discard_panel_tree
    // can erase it and menubar_changed can name the panel.
    if (bar) {
        auto mb = std::make_unique<MenuBar>();
        mb->handle = st().next_bar++;
        mb->panel = p.handle;
        for (const auto& md : bar->menus) {
            Menu m;
            m.id = md.id;
            m.name = md.name;
            m.label = md.label;
            for (const auto& id : md.items) {
                MenuItem it;
                it.id = id.id;
                it.name = id.name;
                it.label = id.label;
                it.separator = id.separator;
                if (!id.callback.empty()) {
                    it.callback = st().menu_callbacks[id.callback];
                    it.callback_name = id.callback;
                }
                m.items.push_back(std::move(it));
            }
            mb->menus.push_back(std::move(m));
        }
        p.menubar = mb->handle;
        st().bars[mb->handle] = std::move(mb);
    }
    backend().panel_created(p.handle);
    return p.handle;
}

// Searches every menu in order and returns the first item with the id. When asked, it also reports
// which menu holds that item.
MenuItem* find_item(MenuBar& bar, int id, Menu** menu_out) {
    for (auto& m : bar.menus) {
        for (auto& it : m.items) {
            if (it.id == id) {
                if (menu_out) *menu_out = &m;
                return &it;
            }
        }
    }
    return nullptr;
}

Menu* find_menu(MenuBar& bar, int id) {
    for (auto& m : bar.menus) {
        if (m.id == id) return &m;
    }
    return nullptr;
}

}  // namespace
}  // namespace rt::ui

using namespace rt::ui;

namespace rt {
void ui_register_ctrl_callback(const char* name, CtrlCallbackPtr fn) {
    st().ctrl_callbacks[name] = fn;
}
void ui_register_panel_callback(const char* name, PanelCallbackPtr fn) {
    st().panel_callbacks[name] = fn;
}
void ui_register_menu_callback(const char* name, MenuCallbackPtr fn) {
    st().menu_callbacks[name] = fn;
}
const char* ui_last_error() {
    return st().error.c_str();
}
}  // namespace rt

// Checks run in order: missing file name, unknown parent, file not found, parse failure, panel
// number absent. Each sets ui_last_error, and build_from_def adds the unknown-callback check. On
// success the result is the new panel handle.
int LoadPanel(int parent, const char* fileName, int panelResourceId) {
    if (!fileName) return fail(UIEFileNotFound, "no resource file named");
    if (parent != 0 && !panel(parent))
        return fail(UIEInvalidPanel, "LoadPanel: no parent panel " + std::to_string(parent));
    const std::string path = resolve_resource(fileName);
    if (path.empty()) return fail(UIEFileNotFound, std::string(fileName) + ": file not found");
    rt::uir::File file;
    std::string err;
    if (!rt::uir::parse_file(path, &file, &err)) return fail(UIEBadResourceFile, err);
    const rt::uir::PanelDef* def = rt::uir::find_panel(file, panelResourceId);
    if (!def) return fail(UIEResourceNotFound, path + ": no panel number " + std::to_string(panelResourceId));
    return build_from_def(parent, file, *def, path);
}

// Width and height are raised to at least 1. VAL_AUTO_CENTER in either top or left centres the
// panel and stores 0 for both coordinates.
int NewPanel(int parent, const char* title, int top, int left, int height, int width) {
    if (parent != 0 && !panel(parent)) return fail(UIEInvalidPanel, "NewPanel: no parent panel");
    Panel& p = make_panel(parent);
    p.title = title ? title : "";
    p.height = std::max(height, 1);
    p.width = std::max(width, 1);
    p.centred = top == VAL_AUTO_CENTER || left == VAL_AUTO_CENTER;
    p.top = p.centred ? 0 : top;
    p.left = p.centred ? 0 : left;
    backend().panel_created(p.handle);
    return p.handle;
}

// Any style number between CTRL_NUMERIC and CTRL_LED is accepted. The new id is one above the
// highest id on the panel and is at least 2. Example: an empty panel gets 2, and a panel with
// controls 3 and 7 gets 8.
int NewCtrl(int panelHandle, int style, const char* label, int top, int left) {
    Panel* p = panel(panelHandle);
    if (!p) return fail(UIEInvalidPanel, "NewCtrl: no panel " + std::to_string(panelHandle));
    if (style < CTRL_NUMERIC || style > CTRL_LED) return fail(UIEInvalidAttribute, "NewCtrl: unknown style");
    Control c;
    init_control(c, style);
    int id = 1;
    for (const auto& other : p->controls)
        id = std::max(id, other.id);
    c.id = id + 1;
    c.label = label ? label : "";
    if (style == CTRL_TEXT_MSG) c.text = c.label;
    c.top = top;
    c.left = left;
    c.next_due = Timer() + c.interval;
    p->controls.push_back(std::move(c));
    backend().control_created(panelHandle, id + 1);
    return id + 1;
}

// The back end hears of the discard while the control is still in the model. The panel's close and
// active control settings that named the id are then cleared.
int DiscardCtrl(int panelHandle, int id) {
    Panel* p = panel(panelHandle);
    if (!p) return UIEInvalidPanel;
    auto it = std::find_if(p->controls.begin(), p->controls.end(), [&](const Control& c) { return c.id == id; });
    if (it == p->controls.end()) return UIEInvalidControl;
    backend().control_discarded(panelHandle, id);
    p->controls.erase(it);
    if (p->close_ctrl == id) p->close_ctrl = 0;
    if (p->active_ctrl == id) p->active_ctrl = 0;
    return 0;
}

int DiscardPanel(int handle) {
    if (!panel(handle)) return fail(UIEInvalidPanel, "DiscardPanel: no panel " + std::to_string(handle));
    discard_panel_tree(handle);
    return 0;
}

// Showing a panel also makes it the active panel, even when a pop-up is open.
int DisplayPanel(int handle) {
    Panel* p = panel(handle);
    if (!p) return fail(UIEInvalidPanel, "DisplayPanel: no panel " + std::to_string(handle));
    p->visible = true;
    st().active_panel = handle;
    backend().panel_changed(handle);
    return 0;
}

// Hiding a panel resets the active panel only when it was this one.
int HidePanel(int handle) {
    Panel* p = panel(handle);
    if (!p) return UIEInvalidPanel;
    p->visible = false;
    if (st().active_panel == handle) st().active_panel = 0;
    backend().panel_changed(handle);
    return 0;
}

// Pushes the panel onto the pop-up stack, shows it and makes it active; pushing a panel that is
// already on the stack is refused. From then on, accepts_input restricts input to this panel and
// its descendants.
int InstallPopup(int handle) {
    Panel* p = panel(handle);
    if (!p) return fail(UIEInvalidPanel, "InstallPopup: no panel " + std::to_string(handle));
    if (is_popup(handle)) return fail(UIEInvalidPanel, "InstallPopup: panel is already a pop-up");
    st().popups.push_back(handle);
    p->visible = true;
    st().active_panel = handle;
    backend().panel_changed(handle);
    return 0;
}

// Pops only the top pop-up, or all of them when removeAll is non-zero, hiding each one that still
// exists. Afterwards the active panel is the new top, or 0. An empty stack is not an error.
int RemovePopup(int removeAll) {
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

// ---- control attributes ----

int SetCtrlAttribute(int panelHandle, int id, int attribute, int value) {
    // p is not checked for null: control found the control through this same panel handle, so p is
    // set whenever c is.
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c)
        return fail(UIEInvalidControl, "no control " + std::to_string(id) + " on panel " + std::to_string(panelHandle));
    switch (attribute) {
        case ATTR_CTRL_VAL:
            return SetCtrlVal(panelHandle, id, value);
        case ATTR_DIMMED:
            c->dimmed = value != 0;
            break;
        case ATTR_VISIBLE:
            c->visible = value != 0;
            break;
        case ATTR_WIDTH:
            c->width = std::max(value, 0);
            break;
        case ATTR_HEIGHT:
            c->height = std::max(value, 0);
            break;
        case ATTR_TOP:
            c->top = value;
            break;
        case ATTR_LEFT:
            c->left = value;
            break;
        case ATTR_INTERVAL:
            // Interval and range bounds are stored as doubles, so the int forms pass on to the
            // double overload.
            return SetCtrlAttribute(panelHandle, id, attribute, static_cast<double>(value));
        case ATTR_MIN_VALUE:
        case ATTR_MAX_VALUE:
            return SetCtrlAttribute(panelHandle, id, attribute, static_cast<double>(value));
        case ATTR_ENABLED:
            // Turning a timer back on restarts its schedule from now. Setting enabled on a timer
            // that is already enabled keeps its due time.
            if (value != 0 && !c->enabled) c->next_due = Timer() + c->interval;
            c->enabled = value != 0;
            return 0;
        case ATTR_SIZE_TO_TEXT:
            if (value) {
                // The width comes from the back end's text measure. Only text messages get a
                // height, at 16 pixels per line; for example, two newlines make 48.
                const std::string& t = c->style == CTRL_TEXT_MSG ? c->text : c->label;
                c->width = backend().text_width(t);
                int lines = 1 + static_cast<int>(std::count(t.begin(), t.end(), '\n'));
                if (c->style == CTRL_TEXT_MSG) c->height = 16 * lines;
            }
            break;
        case ATTR_CTRL_MODE:
            if (value != VAL_HOT && value != VAL_INDICATOR && value != VAL_NORMAL) return UIEInvalidAttribute;
            c->mode = value;
            break;
        case ATTR_DATA_TYPE:
            if (value < VAL_INTEGER || value > VAL_STRING) return UIEInvalidAttribute;
            // A list with items cannot switch between text and numbers, because its items would no
            // longer match the type. Numeric kinds can never hold text.
            if ((value == VAL_STRING) != (c->data_type == VAL_STRING) && !c->items.empty()) return UIEWrongType;
            if (value == VAL_STRING && is_numeric_kind(c->style)) return UIEWrongType;
            c->data_type = value;
            // The current value is re-coerced to the new type; for example, a double 3.7 becomes 3
            // under VAL_INTEGER.
            c->num = coerce(*c, c->num);
            changed(*p, *c, Change::value);
            return 0;
        case ATTR_PRECISION:
            c->precision = std::clamp(value, 0, 15);
            changed(*p, *c, Change::value);
            return 0;
        case ATTR_MAX_ENTRY_LENGTH:
            c->max_length = std::max(value, 0);
            break;
        case ATTR_CALLBACK_FUNCTION_POINTER:
            // Through the int form, only 0 is accepted, which clears the callback and its name; a
            // real pointer goes through the CtrlCallbackPtr overload.
            if (value != 0) return fail(UIEInvalidAttribute, "a callback is set with a function pointer");
            c->callback = nullptr;
            c->callback_name.clear();
            return 0;
        default:
            return fail(UIEInvalidAttribute, "attribute " + std::to_string(attribute) + " takes no int");
    }
    // Shared notice for the cases that break out of the switch; the cases that return early send
    // their own notice or none.
    changed(*p, *c, Change::state);
    return 0;
}

int SetCtrlAttribute(int panelHandle, int id, int attribute, double value) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    switch (attribute) {
        case ATTR_CTRL_VAL:
            return SetCtrlVal(panelHandle, id, value);
        case ATTR_INTERVAL:
            // The negated test also rejects NaN as well as 0 and negatives. Setting an interval
            // restarts the timer's schedule from now.
            if (!(value > 0)) return fail(UIEInvalidAttribute, "a timer's interval must be above 0");
            c->interval = value;
            c->next_due = Timer() + value;
            return 0;
        case ATTR_MIN_VALUE:
        case ATTR_MAX_VALUE:
            // The first bound set on an unranged control opens the other side to ±1e300. Example:
            // setting only MIN 0 gives the range 0..1e300. The current value is not re-clamped;
            // the range applies from the next coercion on.
            if (!c->has_range) {
                c->min = -1e300;
                c->max = 1e300;
            }
            c->has_range = true;
            (attribute == ATTR_MIN_VALUE ? c->min : c->max) = value;
            changed(*p, *c, Change::state);
            return 0;
        default:
            // Any other attribute goes to the int overload after truncation, so for example 2.9
            // sets 2.
            return SetCtrlAttribute(panelHandle, id, attribute, static_cast<int>(value));
    }
}

int SetCtrlAttribute(int panelHandle, int id, int attribute, const char* value) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    switch (attribute) {
        case ATTR_CTRL_VAL:
            return SetCtrlVal(panelHandle, id, value);
        case ATTR_LABEL_TEXT:
            c->label = value ? value : "";
            changed(*p, *c, Change::label);
            return 0;
        case ATTR_IMAGE_FILE:
            c->image = value ? value : "";
            changed(*p, *c, Change::image);
            return 0;
        case ATTR_ON_TEXT:
        case ATTR_OFF_TEXT:
            (attribute == ATTR_ON_TEXT ? c->on_label : c->off_label) = value ? value : "";
            changed(*p, *c, Change::label);
            return 0;
        default:
            return fail(UIEInvalidAttribute, "attribute " + std::to_string(attribute) + " takes no text");
    }
}

int SetCtrlAttribute(int panelHandle, int id, int attribute, CtrlCallbackPtr value) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    if (attribute != ATTR_CALLBACK_FUNCTION_POINTER) return UIEInvalidAttribute;
    // Setting a pointer directly clears the stored name, so ATTR_CALLBACK_NAME then reads empty.
    c->callback = value;
    c->callback_name.clear();
    changed(*p, *c, Change::callback);
    return 0;
}

// The pointer is stored as given and is not owned or examined here.
int SetCtrlAttribute(int panelHandle, int id, int attribute, void* value) {
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    if (attribute != ATTR_CALLBACK_DATA) return UIEInvalidAttribute;
    c->callback_data = value;
    return 0;
}

int GetCtrlAttribute(int panelHandle, int id, int attribute, int* value) {
    Control* c = control(panelHandle, id);
    // A null output pointer is reported as UIEInvalidControl, the same code as an unknown control.
    if (!c || !value) return UIEInvalidControl;
    switch (attribute) {
        case ATTR_CTRL_VAL:
            return GetCtrlVal(panelHandle, id, value);
        case ATTR_DIMMED:
            *value = c->dimmed;
            break;
        case ATTR_VISIBLE:
            *value = c->visible;
            break;
        case ATTR_WIDTH:
            *value = c->width;
            break;
        case ATTR_HEIGHT:
            *value = c->height;
            break;
        case ATTR_TOP:
            *value = c->top;
            break;
        case ATTR_LEFT:
            *value = c->left;
            break;
        case ATTR_ENABLED:
            *value = c->enabled;
            break;
        case ATTR_CTRL_MODE:
            *value = c->mode;
            break;
        case ATTR_DATA_TYPE:
            *value = c->data_type;
            break;
        case ATTR_PRECISION:
            *value = c->precision;
            break;
        case ATTR_MAX_ENTRY_LENGTH:
            *value = c->max_length;
            break;
        case ATTR_CTRL_STYLE:
            *value = c->style;
            break;
        default:
            return fail(UIEInvalidAttribute, "attribute " + std::to_string(attribute) + " gives no int");
    }
    return 0;
}

int GetCtrlAttribute(int panelHandle, int id, int attribute, double* value) {
    Control* c = control(panelHandle, id);
    if (!c || !value) return UIEInvalidControl;
    switch (attribute) {
        case ATTR_CTRL_VAL:
            return GetCtrlVal(panelHandle, id, value);
        case ATTR_INTERVAL:
            *value = c->interval;
            return 0;
        case ATTR_MIN_VALUE:
            *value = c->has_range ? c->min : -HUGE_VAL;
            return 0;
        case ATTR_MAX_VALUE:
            *value = c->has_range ? c->max : HUGE_VAL;
            return 0;
        // Integer attributes can be read through the double form as well.
        default: {
            int v = 0;
            int r = GetCtrlAttribute(panelHandle, id, attribute, &v);
            if (r == 0) *value = v;
            return r;
        }
    }
}

// The output buffer must hold 256 bytes, as copy_out requires.
int GetCtrlAttribute(int panelHandle, int id, int attribute, char* value) {
    Control* c = control(panelHandle, id);
    if (!c || !value) return UIEInvalidControl;
    switch (attribute) {
        case ATTR_CTRL_VAL:
            return GetCtrlVal(panelHandle, id, value);
        case ATTR_LABEL_TEXT:
            copy_out(c->label, value);
            return 0;
        case ATTR_IMAGE_FILE:
            copy_out(c->image, value);
            return 0;
        case ATTR_CALLBACK_NAME:
            copy_out(c->callback_name, value);
            return 0;
        case ATTR_ON_TEXT:
            copy_out(c->on_label, value);
            return 0;
        case ATTR_OFF_TEXT:
            copy_out(c->off_label, value);
            return 0;
        default:
            return fail(UIEInvalidAttribute, "attribute " + std::to_string(attribute) + " gives no text");
    }
}

// ---- values ----

int SetCtrlVal(int panelHandle, int id, int value) {
    // Both whole overloads widen to double, which holds every int and unsigned value exactly.
    return SetCtrlVal(panelHandle, id, static_cast<double>(value));
}
int SetCtrlVal(int panelHandle, int id, unsigned value) {
    return SetCtrlVal(panelHandle, id, static_cast<double>(value));
}
int SetCtrlVal(int panelHandle, int id, double value) {
    Panel* p = panel(panelHandle);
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

// Each whole getter narrows through get_whole, keeping the low bits of the value.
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
// The output pointer is checked by the double getter only through its own local, so value itself
// must not be null here.
int GetCtrlVal(int p, int id, float* value) {
    double d = 0;
    int r = GetCtrlVal(p, id, &d);
    if (r == 0) *value = static_cast<float>(d);
    return r;
}
// The buffer must hold 256 bytes.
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
            // VAL_AUTO_CENTER in either coordinate centres the panel and keeps the stored
            // coordinates. Any other value turns centring off and sets just the coordinate that
            // was named.
            if (value == VAL_AUTO_CENTER) {
                p->centred = true;
            } else {
                p->centred = false;
                (attribute == ATTR_PANEL_TOP || attribute == ATTR_TOP ? p->top : p->left) = value;
            }
            break;
        case ATTR_CLOSE_CTRL:
            // 0 clears the close control; any other id must exist on the panel. No back end notice
            // is sent for this attribute.
            if (value != 0 && !control(handle, value)) return UIEInvalidControl;
            p->close_ctrl = value;
            return 0;
        case ATTR_CLOSE_ITEM_VISIBLE:
            p->close_item_visible = value != 0;
            break;
        case ATTR_PANEL_VISIBLE:
            // Delegates, so visibility changes also update the active panel.
            return value ? DisplayPanel(handle) : HidePanel(handle);
        case ATTR_CALLBACK_FUNCTION_POINTER_PANEL:
        case ATTR_CALLBACK_FUNCTION_POINTER:
            // Only 0 is accepted here, to clear the panel callback. Unlike the control case, the
            // callback name is kept.
            if (value != 0) return UIEInvalidAttribute;
            p->callback = nullptr;
            return 0;
        default:
            return fail(UIEInvalidAttribute, "panel attribute " + std::to_string(attribute) + " takes no int");
    }
    backend().panel_changed(handle);
    return 0;
}

// Only the title takes text; null sets an empty title.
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

// ---- list items ----

namespace {

// Shared by the insert and replace functions. fill checks the list's data type before the index is
// looked at, so a type mismatch is reported even for a bad index. For an insert, index -1 appends,
// and an index from 0 to n is accepted.
template <typename Fill>
int put_item(int panelHandle, int id, int index, const char* label, bool replace, Fill fill) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return fail(UIEWrongType, "the control has no list items");
    ListItem item;
    item.label = label ? label : "";
    if (int r = fill(*c, item); r < 0) return r;
    const int n = static_cast<int>(c->items.size());
    if (replace) {
        if (index < 0 || index >= n) return fail(UIEIndexOutOfRange, "no item " + std::to_string(index));
        c->items[index] = std::move(item);
    } else {
        // For an insert, index -1 means after the last item, and n itself is also a valid
        // position.
        if (index == -1) index = n;
        if (index < 0 || index > n) return fail(UIEIndexOutOfRange, "no item " + std::to_string(index));
        c->items.insert(c->items.begin() + index, std::move(item));
        // The selection stays on the item it was on; an empty list selects its first item.
        if (c->index < 0) {
            c->index = 0;
        } else if (index <= c->index) {
            ++c->index;
        }
    }
    changed(*p, *c, Change::items);
    return 0;
}

// The returned callables capture the value by copy and refuse a list whose type is the other kind.
auto number_item(double v) {
    return [v](Control& c, ListItem& item) {
        if (c.data_type == VAL_STRING) return fail(UIEWrongType, "the list holds text values");
        item.num = coerce(c, v);
        return 0;
    };
}

auto text_item(const char* v) {
    return [v](Control& c, ListItem& item) {
        if (c.data_type != VAL_STRING) return fail(UIEWrongType, "the list holds numeric values");
        item.str = v ? v : "";
        return 0;
    };
}

}  // namespace

int InsertListItem(int p, int c, int index, const char* label, int value) {
    return put_item(p, c, index, label, false, number_item(value));
}
int InsertListItem(int p, int c, int index, const char* label, double value) {
    return put_item(p, c, index, label, false, number_item(value));
}
int InsertListItem(int p, int c, int index, const char* label, const char* value) {
    return put_item(p, c, index, label, false, text_item(value));
}
int ReplaceListItem(int p, int c, int index, const char* label, int value) {
    return put_item(p, c, index, label, true, number_item(value));
}
int ReplaceListItem(int p, int c, int index, const char* label, double value) {
    return put_item(p, c, index, label, true, number_item(value));
}
int ReplaceListItem(int p, int c, int index, const char* label, const char* value) {
    return put_item(p, c, index, label, true, text_item(value));
}

// A negative or oversized count runs to the end of the list. A selection after the removed block
// moves down by count. A selection inside the block moves to the first item after it, or to the
// new last item. Example: 5 items with index 3 selected; deleting 2 items from index 2 leaves 3
// items and selection min(2, 2) = 2. An emptied list selects -1.
int DeleteListItem(int panelHandle, int id, int index, int count) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return UIEWrongType;
    const int n = static_cast<int>(c->items.size());
    if (index < 0 || index >= n) return fail(UIEIndexOutOfRange, "no item " + std::to_string(index));
    if (count < 0 || count > n - index) count = n - index;
    c->items.erase(c->items.begin() + index, c->items.begin() + index + count);
    const int left = n - count;
    if (c->index >= index + count) {
        c->index -= count;
    } else if (c->index >= index) {
        c->index = std::min(index, left - 1);
    }
    if (left == 0) c->index = -1;
    changed(*p, *c, Change::items);
    return 0;
}

// Skips the call on an empty list, because DeleteListItem would reject index 0 as out of range.
int ClearListCtrl(int p, int c) {
    int n = 0;
    if (int r = GetNumListItems(p, c, &n); r < 0) return r;
    return n ? DeleteListItem(p, c, 0, -1) : 0;
}

int GetNumListItems(int p, int id, int* count) {
    Control* c = control(p, id);
    if (!c || !count) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return UIEWrongType;
    *count = static_cast<int>(c->items.size());
    return 0;
}

int GetCtrlIndex(int p, int id, int* index) {
    Control* c = control(p, id);
    if (!c || !index) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return UIEWrongType;
    *index = c->index;
    return 0;
}

int SetCtrlIndex(int panelHandle, int id, int index) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return UIEWrongType;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return UIEIndexOutOfRange;
    c->index = index;
    changed(*p, *c, Change::value);
    return 0;
}

int GetLabelFromIndex(int p, int id, int index, char* label) {
    Control* c = control(p, id);
    if (!c || !label) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return UIEWrongType;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return UIEIndexOutOfRange;
    copy_out(c->items[index].label, label);
    return 0;
}

// ---- tables (rows and columns count from 1) ----

namespace {
// Cells a table may grow to: a bad count must not exhaust memory.
constexpr long kMaxTableCells = 1000000;

// Returns null both for a missing control and for a control that is not a table, so all table
// functions report UIEInvalidControl for either case.
Control* table(int p, int id) {
    Control* c = control(p, id);
    return c && c->style == CTRL_TABLE ? c : nullptr;
}
}  // namespace

int InsertTableRows(int p, int id, int index, int count) {
    Control* c = table(p, id);
    if (!c) return UIEInvalidControl;
    const int n = static_cast<int>(c->cells.size());
    // Index -1 appends after the last row.
    if (index == -1) index = n + 1;
    if (index < 1 || index > n + 1 || count < 0) return UIEIndexOutOfRange;
    // The size check uses the grown row count times the columns. Example: 10 columns and 99,999
    // rows; inserting 2 rows gives 1,000,010 cells, over the limit, so the insert is refused.
    if ((static_cast<long>(n) + count) * std::max(c->columns, 1) > kMaxTableCells) return UIEIndexOutOfRange;
    // New rows are filled with empty cells, one for each current column.
    c->cells.insert(c->cells.begin() + (index - 1), count, std::vector<std::string>(c->columns));
    changed(*panel(p), *c, Change::items);
    return 0;
}

int DeleteTableRows(int p, int id, int index, int count) {
    Control* c = table(p, id);
    if (!c) return UIEInvalidControl;
    const int n = static_cast<int>(c->cells.size());
    if (index < 1 || index > n) return UIEIndexOutOfRange;
    // A negative or oversized count deletes through the last row.
    if (count < 0 || count > n - index + 1) count = n - index + 1;
    c->cells.erase(c->cells.begin() + (index - 1), c->cells.begin() + (index - 1 + count));
    changed(*panel(p), *c, Change::items);
    return 0;
}

int InsertTableColumns(int p, int id, int index, int count) {
    Control* c = table(p, id);
    if (!c) return UIEInvalidControl;
    if (index == -1) index = c->columns + 1;
    if (index < 1 || index > c->columns + 1 || count < 0) return UIEIndexOutOfRange;
    // The row count is taken as at least 1, so a table with no rows still has its column growth
    // limited.
    if ((static_cast<long>(c->columns) + count) * std::max<long>(static_cast<long>(c->cells.size()), 1) >
        kMaxTableCells) {
        return UIEIndexOutOfRange;
    }
    for (auto& row : c->cells)
        row.insert(row.begin() + (index - 1), count, std::string());
    c->columns += count;
    changed(*panel(p), *c, Change::items);
    return 0;
}

int DeleteTableColumns(int p, int id, int index, int count) {
    Control* c = table(p, id);
    if (!c) return UIEInvalidControl;
    if (index < 1 || index > c->columns) return UIEIndexOutOfRange;
    // Deleting every column is allowed and leaves rows with no cells, and columns becomes 0.
    if (count < 0 || count > c->columns - index + 1) count = c->columns - index + 1;
    for (auto& row : c->cells)
        row.erase(row.begin() + (index - 1), row.begin() + (index - 1 + count));
    c->columns -= count;
    changed(*panel(p), *c, Change::items);
    return 0;
}

int SetTableCellVal(int p, int id, int row, int column, const char* value) {
    Control* c = table(p, id);
    if (!c) return UIEInvalidControl;
    if (row < 1 || row > static_cast<int>(c->cells.size()) || column < 1 || column > c->columns) {
        return UIEIndexOutOfRange;
    }
    // Indices here are 1-based; for example, row 1, column 1 is cells[0][0].
    c->cells[row - 1][column - 1] = value ? value : "";
    changed(*panel(p), *c, Change::items);
    return 0;
}

int GetTableCellVal(int p, int id, int row, int column, char* value) {
    Control* c = table(p, id);
    if (!c || !value) return UIEInvalidControl;
    if (row < 1 || row > static_cast<int>(c->cells.size()) || column < 1 || column > c->columns) {
        return UIEIndexOutOfRange;
    }
    copy_out(c->cells[row - 1][column - 1], value);
    return 0;
}

int GetNumTableRows(int p, int id, int* rows) {
    Control* c = table(p, id);
    if (!c || !rows) return UIEInvalidControl;
    *rows = static_cast<int>(c->cells.size());
    return 0;
}

// ---- timers, focus ----

int ResetTimer(int p, int id) {
    // panel(h) cannot be null here, because the handles were just read from the map.
    if (p == 0) {
        // Panel 0 resets every timer.
        for (int h : panel_handles()) {
            for (auto& c : panel(h)->controls) {
                if (c.style == CTRL_TIMER) c.next_due = Timer() + c.interval;
            }
        }
        return 0;
    }
    Control* c = control(p, id);
    if (!c) return UIEInvalidControl;
    if (c->style != CTRL_TIMER) return UIEWrongType;
    c->next_due = Timer() + c->interval;
    return 0;
}

// The id must exist on the panel; the back end is asked to move focus there.
int SetActiveCtrl(int p, int id) {
    Panel* pp = panel(p);
    if (!pp) return UIEInvalidPanel;
    if (!control(p, id)) return UIEInvalidControl;
    pp->active_ctrl = id;
    backend().focus(p, id);
    return 0;
}

// Returns the active control id, or the error code for an unknown panel, in the same int.
int GetActiveCtrl(int p) {
    Panel* pp = panel(p);
    return pp ? pp->active_ctrl : UIEInvalidPanel;
}

int GetActivePanel(void) {
    return st().active_panel;
}

// ---- menu bars ----

int GetPanelMenuBar(int p) {
    Panel* pp = panel(p);
    return pp ? pp->menubar : UIEInvalidPanel;
}

// ATTR_MENU_NAME relabels a menu and ATTR_ITEM_NAME relabels an item. A null text sets an empty
// label.
int SetMenuBarAttribute(int bar, int id, int attribute, const char* value) {
    MenuBar* mb = menubar(bar);
    if (!mb) return fail(UIEInvalidMenuBar, "no menu bar " + std::to_string(bar));
    const std::string v = value ? value : "";
    if (attribute == ATTR_MENU_NAME) {
        Menu* m = find_menu(*mb, id);
        if (!m) return fail(UIEInvalidMenuBar, "no menu " + std::to_string(id));
        m->label = v;
    } else if (attribute == ATTR_ITEM_NAME) {
        MenuItem* it = find_item(*mb, id, nullptr);
        if (!it) return fail(UIEInvalidMenuBar, "no menu item " + std::to_string(id));
        it->label = v;
    } else {
        return UIEInvalidAttribute;
    }
    backend().menubar_changed(mb->panel);
    return 0;
}

int SetMenuBarAttribute(int bar, int id, int attribute, int value) {
    MenuBar* mb = menubar(bar);
    if (!mb) return UIEInvalidMenuBar;
    Menu* m = find_menu(*mb, id);
    MenuItem* it = find_item(*mb, id, nullptr);
    // When a menu and an item share the id, dimming applies to the menu. Checking applies only to
    // items, and an id that matches no item makes it an invalid attribute.
    if (attribute == ATTR_MENU_DIMMED) {
        if (m) {
            m->dimmed = value != 0;
        } else if (it) {
            it->dimmed = value != 0;
        } else {
            return UIEInvalidMenuBar;
        }
    } else if (attribute == ATTR_CHECKED && it) {
        it->checked = value != 0;
    } else {
        return UIEInvalidAttribute;
    }
    backend().menubar_changed(mb->panel);
    return 0;
}

int GetMenuBarAttribute(int bar, int id, int attribute, char* value) {
    MenuBar* mb = menubar(bar);
    if (!mb || !value) return UIEInvalidMenuBar;
    if (attribute == ATTR_MENU_NAME) {
        Menu* m = find_menu(*mb, id);
        if (!m) return UIEInvalidMenuBar;
        copy_out(m->label, value);
        return 0;
    }
    if (attribute == ATTR_ITEM_NAME) {
        MenuItem* it = find_item(*mb, id, nullptr);
        if (!it) return UIEInvalidMenuBar;
        copy_out(it->label, value);
        return 0;
    }
    return UIEInvalidAttribute;
}

// ---- password fields ----

int PasswordCtrl_Create(int p, const char* label, int top, int left) {
    return NewCtrl(p, CTRL_PASSWORD, label, top, left);
}

// Converts a string control in place and keeps its id and text. The back end is told the control
// was discarded and created again, so it rebuilds it as a masked field.
int PasswordCtrl_ConvertFromString(int p, int id) {
    Control* c = control(p, id);
    if (!c) return UIEInvalidControl;
    if (c->style != CTRL_STRING && c->style != CTRL_PASSWORD) return UIEWrongType;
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
        // The mask comes back as a one-character string.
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
        // An empty or null mask falls back to '*'. The maximum length is parsed as decimal text,
        // and negative numbers become 0, which means no limit.
        c->mask = value && value[0] ? value[0] : '*';
    } else if (attribute == ATTR_PASSWORD_MAX_LENGTH) {
        c->max_length = value ? std::max(0, std::atoi(value)) : 0;
    } else {
        return UIEInvalidAttribute;
    }
    changed(*panel(p), *c, Change::value);
    return 0;
}

// ---- files ----

int GetProjectDir(char* directory) {
    if (!directory) return -1;
    char path[4096];
    // Reads the running executable's path from Linux's /proc and strips the last path component.
    // readlink does not add a terminator, so it is written after the n bytes that came back.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        directory[0] = '\0';
        return -1;
    }
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    // An executable in the root directory keeps the "/" itself, giving "/" rather than an empty
    // string.
    if (slash == path)
        slash[1] = '\0';
    else if (slash)
        *slash = '\0';
    // The caller's buffer must hold the full directory, which can be up to 4095 bytes plus the
    // terminator.
    std::memcpy(directory, path, std::strlen(path) + 1);
    return 0;
}

// Any entry stat accepts counts, directories included. A missing path, or a null one, returns 0
// and stores size -1 when asked.
int FileExists(const char* path, long* size) {
    struct stat sb {};
    if (!path || stat(path, &sb) != 0) {
        if (size) *size = -1;
        return 0;
    }
    if (size) *size = static_cast<long>(sb.st_size);
    return 1;
}
