// Control attributes: one table says, for each attribute, the kind of value
// it takes and how it is read and written; every Get/SetCtrlAttribute walks
// it. The control's value (ATTR_CTRL_VAL) goes to Get/SetCtrlVal, and the
// callback pointer and data, typed by their own overloads, stand apart.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "rt/clock.h"
#include "ui/ui_core.h"

using namespace rt::ui;

namespace {

// Whole attributes travel as int, number ones as double; a whole attribute
// also reads as a double and a number one is also written from an int.
enum class Kind { whole, number, text };

// One row of kAttributes: the id that find_attribute matches, the kind that decides which
// Get/SetCtrlAttribute overload may use the row, and the accessors those overloads call.
struct Attribute {
    int id;
    // Checked before any accessor is called, so a text row's null number pointers are never
    // reached through a number overload, and the reverse.
    Kind kind;
    // Null where the attribute cannot be read or cannot be written. Setters
    // return 0 or an error and tell the back end what changed.
    double (*get_number)(const Control&);
    int (*set_number)(Panel&, Control&, double);
    // Returns a reference into the control; GetCtrlAttribute copies it out at once with copy_out,
    // which keeps at most 255 bytes.
    const std::string& (*get_text)(const Control&);
    int (*set_text)(Panel&, Control&, const char*);
};

// Setters of attributes that only change how the control looks.
int state_changed(Panel& p, Control& c) {
    // Lets a setter that only changes appearance end with return state_changed(p, c) and report
    // success.
    changed(p, c, Change::state);
    return 0;
}

int as_int(double v) {
    // NaN becomes 0, and values beyond int's range are clamped before the cast, which truncates
    // toward zero: 3.9 gives 3, -3.9 gives -3, and -1e20 gives INT_MIN.
    return std::isnan(v) ? 0 : static_cast<int>(std::clamp(v, double{INT_MIN}, double{INT_MAX}));
}

const char* or_empty(const char* s) {
    // Lets each text setter treat a null pointer as an empty string.
    return s ? s : "";
}

// Searched front to back by find_attribute, so the first row with an id wins. A null getter or
// setter makes that direction fail with UIEInvalidAttribute through no_such.
constexpr Attribute kAttributes[] = {
    // Set at every polling tick on every value a panel shows: a window is
    // told only when they change.
    {ATTR_DIMMED, Kind::whole, [](const Control& c) -> double { return c.dimmed; },
     [](Panel& p, Control& c, double v) {
         // as_int truncates first, so 0.5 counts as off and -1 as on.
         const bool dimmed = as_int(v) != 0;
         if (dimmed == c.dimmed) return 0;
         c.dimmed = dimmed;
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_FADED, Kind::whole, [](const Control& c) -> double { return c.faded; },
     [](Panel& p, Control& c, double v) {
         const bool faded = as_int(v) != 0;
         if (faded == c.faded) return 0;
         c.faded = faded;
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_VISIBLE, Kind::whole, [](const Control& c) -> double { return c.visible; },
     [](Panel& p, Control& c, double v) {
         // Unlike dimmed and faded, every write notifies the back end, even when the value is
         // unchanged.
         c.visible = as_int(v) != 0;
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_WIDTH, Kind::whole, [](const Control& c) -> double { return c.width; },
     [](Panel& p, Control& c, double v) {
         // Negative sizes become 0, so -5 gives a width of 0.
         c.width = std::max(as_int(v), 0);
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_HEIGHT, Kind::whole, [](const Control& c) -> double { return c.height; },
     [](Panel& p, Control& c, double v) {
         c.height = std::max(as_int(v), 0);
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_TOP, Kind::whole, [](const Control& c) -> double { return c.top; },
     [](Panel& p, Control& c, double v) {
         // Positions are not clamped, so a control may sit above or to the left of the panel's
         // origin.
         c.top = as_int(v);
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_LEFT, Kind::whole, [](const Control& c) -> double { return c.left; },
     [](Panel& p, Control& c, double v) {
         c.left = as_int(v);
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_INTERVAL, Kind::number, [](const Control& c) { return c.interval; },
     [](Panel&, Control& c, double v) {
         // Writing !(v > 0) also refuses NaN, which a test of v <= 0 would let through.
         if (!(v > 0)) return fail(UIEInvalidAttribute, "a timer's interval must be above 0");
         c.interval = v;
         // Restarts the countdown from now, so the new interval applies to the very next tick.
         c.next_due = Timer() + v;
         return 0;
     },
     nullptr, nullptr},
    {ATTR_ENABLED, Kind::whole, [](const Control& c) -> double { return c.enabled; },
     [](Panel&, Control& c, double v) {
         const bool on = as_int(v) != 0;
         // The due time is reset only when a disabled timer is switched on, so enabling a running
         // timer keeps its schedule. No back-end notice is sent for timers.
         if (on && !c.enabled) c.next_due = Timer() + c.interval;
         c.enabled = on;
         return 0;
     },
     nullptr, nullptr},
    {ATTR_SIZE_TO_TEXT, Kind::whole, nullptr,
     [](Panel& p, Control& c, double v) {
         // A text message measures its text and gets 16 pixels of height per line; other controls
         // measure their label and keep their height. For example, "a\nb" holds one newline, which
         // gives 2 lines and a height of 32. Writing 0 changes nothing but still sends a notice.
         if (as_int(v) != 0) {
             const std::string& t = c.style == CTRL_TEXT_MSG ? c.text : c.label;
             c.width = backend().text_width(t);
             const int lines = 1 + static_cast<int>(std::count(t.begin(), t.end(), '\n'));
             if (c.style == CTRL_TEXT_MSG) c.height = 16 * lines;
         }
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_CTRL_MODE, Kind::whole, [](const Control& c) -> double { return c.mode; },
     [](Panel& p, Control& c, double v) {
         const int mode = as_int(v);
         // Any other mode is refused without touching the control. The code is returned directly,
         // so ui_last_error keeps its earlier text.
         if (mode != VAL_HOT && mode != VAL_INDICATOR && mode != VAL_NORMAL) return int{UIEInvalidAttribute};
         c.mode = mode;
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_DATA_TYPE, Kind::whole, [](const Control& c) -> double { return c.data_type; },
     [](Panel& p, Control& c, double v) {
         const int type = as_int(v);
         // Accepts any id from VAL_INTEGER through VAL_STRING.
         if (type < VAL_INTEGER || type > VAL_STRING) return int{UIEInvalidAttribute};
         // Switching between a text type and a number type is refused while the control holds list
         // items.
         if ((type == VAL_STRING) != (c.data_type == VAL_STRING) && !c.items.empty()) return int{UIEWrongType};
         // Numeric, switch and LED controls keep a number in num, so they can never become
         // VAL_STRING.
         if (type == VAL_STRING && is_numeric_kind(c.style)) return int{UIEWrongType};
         c.data_type = type;
         // The held number is coerced again to the new type: 3.7 becomes 3 under VAL_INTEGER, and
         // 300 becomes 255 under VAL_UNSIGNED_CHAR.
         c.num = coerce(c, c.num);
         changed(p, c, Change::value);
         return 0;
     },
     nullptr, nullptr},
    {ATTR_PRECISION, Kind::whole, [](const Control& c) -> double { return c.precision; },
     [](Panel& p, Control& c, double v) {
         // Clamped to 0 through 15 digits, so 20 gives 15 and -1 gives 0.
         c.precision = std::clamp(as_int(v), 0, 15);
         changed(p, c, Change::value);
         return 0;
     },
     nullptr, nullptr},
    {ATTR_MIN_VALUE, Kind::number, [](const Control& c) { return c.has_range ? c.min : -HUGE_VAL; },
     [](Panel& p, Control& c, double v) {
         // The first bound written turns the range on and leaves the other side at ±1e300, so
         // setting only a minimum leaves the control practically unbounded above. Reads report
         // ±HUGE_VAL while no range is set.
         if (!c.has_range) c.max = 1e300;
         c.has_range = true;
         c.min = v;
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_MAX_VALUE, Kind::number, [](const Control& c) { return c.has_range ? c.max : HUGE_VAL; },
     [](Panel& p, Control& c, double v) {
         if (!c.has_range) c.min = -1e300;
         c.has_range = true;
         c.max = v;
         return state_changed(p, c);
     },
     nullptr, nullptr},
    {ATTR_MAX_ENTRY_LENGTH, Kind::whole, [](const Control& c) -> double { return c.max_length; },
     [](Panel& p, Control& c, double v) {
         // A limit of 0, which every negative value becomes, means no limit in user_set_text.
         c.max_length = std::max(as_int(v), 0);
         return state_changed(p, c);
     },
     nullptr, nullptr},
    // Written as a whole number only to take the callback away (0).
    {ATTR_CALLBACK_FUNCTION_POINTER, Kind::whole, nullptr,
     [](Panel&, Control& c, double v) {
         if (as_int(v) != 0) return fail(UIEInvalidAttribute, "a callback is set with a function pointer");
         c.callback = nullptr;
         c.callback_name.clear();
         return 0;
     },
     nullptr, nullptr},
    {ATTR_CTRL_STYLE, Kind::whole, [](const Control& c) -> double { return c.style; }, nullptr, nullptr, nullptr},
    {ATTR_LABEL_TEXT, Kind::text, nullptr, nullptr, [](const Control& c) -> const std::string& { return c.label; },
     [](Panel& p, Control& c, const char* v) {
         // Labels take any text; on/off labels below send the same Change::label notice.
         c.label = or_empty(v);
         changed(p, c, Change::label);
         return 0;
     }},
    {ATTR_IMAGE_FILE, Kind::text, nullptr, nullptr, [](const Control& c) -> const std::string& { return c.image; },
     [](Panel& p, Control& c, const char* v) {
         c.image = or_empty(v);
         changed(p, c, Change::image);
         return 0;
     }},
    {ATTR_CALLBACK_NAME, Kind::text, nullptr, nullptr,
     [](const Control& c) -> const std::string& { return c.callback_name; }, nullptr},
    {ATTR_ON_TEXT, Kind::text, nullptr, nullptr, [](const Control& c) -> const std::string& { return c.on_label; },
     [](Panel& p, Control& c, const char* v) {
         c.on_label = or_empty(v);
         changed(p, c, Change::label);
         return 0;
     }},
    {ATTR_OFF_TEXT, Kind::text, nullptr, nullptr, [](const Control& c) -> const std::string& { return c.off_label; },
     [](Panel& p, Control& c, const char* v) {
         c.off_label = or_empty(v);
         changed(p, c, Change::label);
         return 0;
     }},
    {ATTR_GRAPH_MODE, Kind::whole, [](const Control& c) -> double { return c.graph_mode; },
     [](Panel& p, Control& c, double v) {
         // Refused on anything but a graph, and only the lines and bars modes are accepted.
         const int mode = as_int(v);
         if (c.style != CTRL_GRAPH || (mode != VAL_GRAPH_LINES && mode != VAL_GRAPH_BARS))
             return int{UIEInvalidAttribute};
         c.graph_mode = mode;
         changed(p, c, Change::points);
         return 0;
     },
     nullptr, nullptr},
    {ATTR_GRAPH_X_AXIS, Kind::whole, [](const Control& c) -> double { return c.x_axis; },
     [](Panel& p, Control& c, double v) {
         // Only graphs take an x axis, and only as numbers or as time.
         const int axis = as_int(v);
         if (c.style != CTRL_GRAPH || (axis != VAL_GRAPH_X_NUMBERS && axis != VAL_GRAPH_X_TIME))
             return int{UIEInvalidAttribute};
         c.x_axis = axis;
         changed(p, c, Change::points);
         return 0;
     },
     nullptr, nullptr},
    {ATTR_GRAPH_X_SPAN, Kind::number, [](const Control& c) { return c.x_span; },
     [](Panel& p, Control& c, double v) {
         // Writing !(v >= 0) refuses NaN as well as negatives, while 0 is allowed.
         if (c.style != CTRL_GRAPH || !(v >= 0)) return int{UIEInvalidAttribute};
         // The span is stored before the loop, so trim_series sees the new value for every series.
         c.x_span = v;
         for (auto& s : c.series)
             trim_series(c, s);
         changed(p, c, Change::points);
         return 0;
     },
     nullptr, nullptr},
    {ATTR_GRAPH_MAX_POINTS, Kind::whole, [](const Control& c) -> double { return c.max_points; },
     [](Panel& p, Control& c, double v) {
         // as_int(v) < 1 refuses 0, negatives and NaN, since as_int turns NaN into 0.
         if (c.style != CTRL_GRAPH || as_int(v) < 1) return int{UIEInvalidAttribute};
         c.max_points = as_int(v);
         for (auto& s : c.series)
             trim_series(c, s);
         changed(p, c, Change::points);
         return 0;
     },
     nullptr, nullptr},
    {ATTR_PLACEHOLDER_TEXT, Kind::text, nullptr, nullptr,
     [](const Control& c) -> const std::string& { return c.placeholder; },
     [](Panel& p, Control& c, const char* v) {
         // A placeholder is cleared again whenever a value is written or entered, in do_set_number
         // and user_set_number.
         if (c.style != CTRL_NUMERIC) return fail(UIEInvalidAttribute, "only a numeric field shows a placeholder");
         c.placeholder = or_empty(v);
         changed(p, c, Change::value);
         return 0;
     }},
};

// Returns the first row with the id, or null, which every caller turns into an error.
const Attribute* find_attribute(int id) {
    for (const auto& a : kAttributes) {
        if (a.id == id) return &a;
    }
    return nullptr;
}

int no_such(int attribute, const char* what) {
    // Builds messages such as "attribute 42 takes no text" and returns UIEInvalidAttribute.
    return fail(UIEInvalidAttribute, "attribute " + std::to_string(attribute) + " " + what);
}

// A number written to a whole or number attribute.
int set_number(int panelHandle, int id, int attribute, double value, const char* refusal) {
    // Both callers check that the control exists before calling, so panel() and control() are
    // dereferenced here without a check.
    const Attribute* a = find_attribute(attribute);
    if (!a || a->kind == Kind::text || !a->set_number) return no_such(attribute, refusal);
    return a->set_number(*panel(panelHandle), *control(panelHandle, id), value);
}

}  // namespace

int SetCtrlAttribute(int panelHandle, int id, int attribute, int value) {
    if (!control(panelHandle, id))
        return fail(UIEInvalidControl, "no control " + std::to_string(id) + " on panel " + std::to_string(panelHandle));
    // ATTR_CTRL_VAL has no table row; it goes to SetCtrlVal, which applies the control's own value
    // rules.
    if (attribute == ATTR_CTRL_VAL) return SetCtrlVal(panelHandle, id, value);
    return set_number(panelHandle, id, attribute, value, "takes no int");
}

int SetCtrlAttribute(int panelHandle, int id, int attribute, double value) {
    // Unlike the int overload, a missing control returns the code without setting any error text.
    if (!control(panelHandle, id)) return UIEInvalidControl;
    if (attribute == ATTR_CTRL_VAL) return SetCtrlVal(panelHandle, id, value);
    // A whole attribute takes the number as an int would.
    const Attribute* a = find_attribute(attribute);
    // Writing 2.9 to ATTR_WIDTH stores 2, the same as the int overload would. Number attributes
    // such as ATTR_INTERVAL keep the fraction.
    if (a && a->kind == Kind::whole) value = as_int(value);
    return set_number(panelHandle, id, attribute, value, "takes no int");
}

int SetCtrlAttribute(int panelHandle, int id, int attribute, const char* value) {
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    if (attribute == ATTR_CTRL_VAL) return SetCtrlVal(panelHandle, id, value);
    const Attribute* a = find_attribute(attribute);
    // Only text rows with a setter pass, so ATTR_CALLBACK_NAME can only be read.
    if (!a || a->kind != Kind::text || !a->set_text) return no_such(attribute, "takes no text");
    return a->set_text(*panel(panelHandle), *c, value);
}

int SetCtrlAttribute(int panelHandle, int id, int attribute, CtrlCallbackPtr value) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    // After a pointer is set, the stored name is cleared, so ATTR_CALLBACK_NAME reads empty.
    if (attribute != ATTR_CALLBACK_FUNCTION_POINTER) return UIEInvalidAttribute;
    c->callback = value;
    c->callback_name.clear();
    changed(*p, *c, Change::callback);
    return 0;
}

int SetCtrlAttribute(int panelHandle, int id, int attribute, void* value) {
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    if (attribute != ATTR_CALLBACK_DATA) return UIEInvalidAttribute;
    // Stored as given; the back end is not told.
    c->callback_data = value;
    return 0;
}

int GetCtrlAttribute(int panelHandle, int id, int attribute, int* value) {
    Control* c = control(panelHandle, id);
    // A null output pointer is also reported as UIEInvalidControl.
    if (!c || !value) return UIEInvalidControl;
    if (attribute == ATTR_CTRL_VAL) return GetCtrlVal(panelHandle, id, value);
    const Attribute* a = find_attribute(attribute);
    // Number attributes such as ATTR_INTERVAL are refused here even though they have getters; they
    // are read through the double overload.
    if (!a || a->kind != Kind::whole || !a->get_number) return no_such(attribute, "gives no int");
    *value = static_cast<int>(a->get_number(*c));
    return 0;
}

int GetCtrlAttribute(int panelHandle, int id, int attribute, double* value) {
    Control* c = control(panelHandle, id);
    if (!c || !value) return UIEInvalidControl;
    if (attribute == ATTR_CTRL_VAL) return GetCtrlVal(panelHandle, id, value);
    const Attribute* a = find_attribute(attribute);
    // Whole and number attributes both read here: ATTR_WIDTH comes back as, for example, 120.0,
    // and ATTR_MIN_VALUE gives -HUGE_VAL when no range is set.
    if (!a || a->kind == Kind::text || !a->get_number) return no_such(attribute, "gives no int");
    *value = a->get_number(*c);
    return 0;
}

int GetCtrlAttribute(int panelHandle, int id, int attribute, char* value) {
    Control* c = control(panelHandle, id);
    if (!c || !value) return UIEInvalidControl;
    if (attribute == ATTR_CTRL_VAL) return GetCtrlVal(panelHandle, id, value);
    const Attribute* a = find_attribute(attribute);
    if (!a || a->kind != Kind::text || !a->get_text) return no_such(attribute, "gives no text");
    // copy_out writes at most 255 bytes plus the terminator, so the buffer needs room for 256.
    copy_out(a->get_text(*c), value);
    return 0;
}
