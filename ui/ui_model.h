// Inside of the user-interface library: the model of panels, controls and
// menu bars that ui/ui.h operates on, the event queue that the loop serves,
// and the seam through which a back end (headless or Qt) shows the model.
// The toolkit's sources, its back ends and the test driver include it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace rt::ui {

struct ListItem {
    std::string label;
    double num = 0;   // value of numeric-typed items
    std::string str;  // value of string-typed items
};

struct GraphPoint {
    double x = 0, y = 0;  // y NAN: a gap
};

struct GraphSeries {
    std::string name, unit;
    std::deque<GraphPoint> points;  // oldest first, bounded by the graph's limits
};

struct Control {
    int id = 0;
    int style = 0;
    std::string name;  // resource name ("PRINCIPAL_SALIR"); empty for NewCtrl controls
    std::string label;
    int top = 0, left = 0, height = 0, width = 0;
    bool dimmed = false, visible = true;
    bool faded = false;  // greyed like a dimmed control, input still taken
    int mode = VAL_NORMAL;
    CtrlCallbackPtr callback = nullptr;
    void* callback_data = nullptr;
    std::string callback_name;

    int data_type = VAL_DOUBLE;
    double num = 0;    // numeric, switch, led (typed by data_type)
    std::string text;  // string, text message, text box, password
    bool has_range = false;
    double min = 0, max = 0;
    int precision = 2;
    // Without windows, what a numeric field shows while the user edits it
    // (stepped with the wheel or the arrow keys, or typed) before Enter or
    // leaving the field commits it; a value the program sets drops it.
    std::optional<double> edit;
    // Numeric fields: shown instead of the number while not empty (a value
    // never read, say); the next value set or entered drops it.
    std::string placeholder;
    std::string unit, format;
    int max_length = 0;  // 0: no limit besides our 255-byte reads
    char mask = '*';

    std::vector<ListItem> items;  // rings and list boxes
    int index = -1;               // selected item, -1 when there are no items

    double interval = 1.0;  // timers
    bool enabled = true;
    double next_due = 0;

    std::string image;  // pictures
    std::string on_label, off_label;

    std::vector<std::vector<std::string>> cells;  // tables: rows of columns
    int columns = 0;

    // Graphs.
    int graph_mode = VAL_GRAPH_LINES;
    int x_axis = VAL_GRAPH_X_NUMBERS;
    double x_span = 0;      // 0: every point the limit lets stay
    int max_points = 1000;  // per series
    std::vector<GraphSeries> series;
};

struct MenuItem {
    int id = 0;
    std::string name, label;
    bool separator = false;
    bool dimmed = false, checked = false;
    MenuCallbackPtr callback = nullptr;
    std::string callback_name;
    void* callback_data = nullptr;
};

struct Menu {
    int id = 0;
    std::string name, label;
    bool dimmed = false;
    std::vector<MenuItem> items;
};

struct MenuBar {
    int handle = 0;
    int panel = 0;
    std::vector<Menu> menus;
};

struct Panel {
    int handle = 0;
    int parent = 0;  // 0 for a top-level panel
    std::string name;
    std::string title;
    int top = 0, left = 0, height = 200, width = 300;
    bool centred = true;
    bool visible = false;
    PanelCallbackPtr callback = nullptr;
    void* callback_data = nullptr;
    std::string callback_name;
    int menubar = 0;
    int close_ctrl = 0;
    bool close_item_visible = true;
    int active_ctrl = 0;
    std::vector<Control> controls;  // in creation order, which is also the tab order
};

// What the loop queues: user input as the back end (or a test) reported it,
// dispatched in arrival order.
enum class EventKind { commit, close, menu, focus_in, focus_out, tray };
struct QueuedEvent {
    EventKind kind;
    int panel = 0;
    int control = 0;  // control, menu item, or tray event datum
    int menubar = 0;  // menu bar, or tray icon handle
    int event = 0;    // tray event
};

// Answer of a message box shown by a back end.
struct PopupAnswer {
    int button = VAL_GENERIC_POPUP_BTN1;
    std::string response;
};

enum class PopupKind { message, generic, confirm };
struct PopupRequest {
    PopupKind kind;
    std::string title, message;
    std::vector<std::string> buttons;  // captions, empty ones left out
    bool wants_text = false;
    int max_text = 0;
    int enter_button = 0, escape_button = 0;
};

// A file chooser's question.
struct FileRequest {
    std::string title, directory, name, types;  // types: a pattern such as "*.csv"
    bool save = false;                          // a file to write
};

// A panel to print, under its header; to a PDF file when one is named.
struct PrintRequest {
    int panel = 0;
    std::string file, header;
};

// What a panel shows, as text: the title, then each visible control's
// label and value (a graph: each series' unit, points and newest value).
std::string panel_text(int panel);

// What changed on a control, for the back end.
enum class Change { value, items, label, geometry, state, callback, image, points, all };

// A back end shows the model. Every method runs on the one thread; none may
// run user callbacks (it queues input with post() instead).
class Backend {
  public:
    virtual ~Backend() = default;
    virtual bool init(int argc, char* argv[]) = 0;
    virtual void panel_created(int panel) = 0;
    virtual void panel_discarded(int panel) = 0;
    virtual void panel_changed(int panel) = 0;  // title, geometry, visibility, pop-up state
    virtual void control_created(int panel, int control) = 0;
    virtual void control_changed(int panel, int control, Change what) = 0;
    virtual void control_discarded(int panel, int control) = 0;
    virtual void menubar_changed(int panel) = 0;
    virtual void focus(int panel, int control) = 0;
    virtual PopupAnswer popup(const PopupRequest& request) = 0;
    virtual void cursor(int style) = 0;
    // Width in pixels that a text takes in a text message.
    virtual int text_width(const std::string& text) = 0;
    // Waits at most timeout_seconds (< 0: no limit) for input, a watched
    // descriptor or a wake-up; returns false when the back end cannot wait at
    // all (headless with nothing to wait for).
    virtual bool wait(double timeout_seconds) = 0;
    // Lets pending window-system work happen without waiting.
    virtual void poll() = 0;
    // A tray icon's callback returned result for event (a GUI opens the
    // icon's menu after a right click that the callback let through).
    virtual void tray_result(int handle, int event, int result) = 0;
    // Asks the user for a file: its path, or "" when cancelled. Without
    // windows the test driver answers (cancel without one).
    virtual std::string file_popup(const FileRequest& request);
    // The same without waiting, where windows can: begin opens the chooser
    // (false: this back end answers through file_popup), and the loop runs
    // until finished gives the answer, so timers go on ticking meanwhile.
    virtual bool file_popup_begin(const FileRequest&) { return false; }
    virtual bool file_popup_finished(std::string*) { return true; }
    // The print dialog likewise: begin opens it (false: print_panel prints),
    // finished tells when the user answered and the panel was printed, with
    // PrintPanel's result.
    virtual bool print_dialog_begin(const PrintRequest&) { return false; }
    virtual bool print_dialog_finished(int*) { return true; }
    // Prints a panel (PrintPanel's results). Without windows: the text
    // rendering into the file named, or to the test driver.
    virtual int print_panel(const PrintRequest& request);
};

// The model, for back ends and the test driver.
Panel* panel(int handle);
Control* control(int panel, int control);
MenuBar* menubar(int handle);
std::vector<int> panel_handles();
// Pop-up panels from the first installed to the active one.
const std::vector<int>& popups();
bool is_popup(int panel);
// True when input to this panel is allowed now (no pop-up, or the panel is the
// active pop-up or inside it).
bool accepts_input(int panel);

// Queues user input for the loop. Input that the modal pop-up forbids, or
// that goes to a dimmed, hidden or read-only control, is refused (false).
bool post(const QueuedEvent& event);

// The back end in use; the headless one unless another was installed before
// InitCVIRTE.
Backend& backend();
void set_backend(std::unique_ptr<Backend> backend);
bool backend_is_headless();

// Updates a control's value as the user's edit (no back-end echo).
void user_set_number(int panel, int control, double value);
void user_set_text(int panel, int control, const std::string& text);
void user_set_index(int panel, int control, int index);

// Next timer deadline on the rt clock, or a negative number when none runs.
double next_timer_due();
// Runs the callbacks of timers that are due; returns how many ticked.
int fire_due_timers();
// Dispatches queued events; returns how many.
int dispatch_pending(int max_events);
void clear_queue();
bool has_pending();
// One round of queued input, due timers and ready descriptors, without
// waiting; returns how much was done.
int work_once();
// Sleeps in the back end until the next timer (at most max_seconds when not
// negative) or other work; false when there is nothing to wait for.
bool wait_step(double max_seconds);
// Runs the user's next step (see DriverHooks); false when none is left.
bool run_idle_step();

// What a driver standing for the user (the test driver) plugs in. Unset
// hooks leave the program on its own.
struct DriverHooks {
    // Runs the next step the user takes while a loop waits for work; false
    // when none is left.
    std::function<bool()> idle_step;
    // Answers a message box of the headless back end; unset, the first
    // button is taken with an empty response.
    std::function<PopupAnswer(const PopupRequest&)> popup;
    // Answers a file chooser; unset, it is cancelled.
    std::function<std::string(const FileRequest&)> file_popup;
    // Takes a print without a file named (the printer's place); unset,
    // nothing is printed and PrintPanel says the user cancelled.
    std::function<int(const PrintRequest&)> print;
};
DriverHooks& driver_hooks();

// Settings of the headless back end.
struct HeadlessSettings {
    int cursor = VAL_DEFAULT_CURSOR;  // last SetMouseCursor style
    // How long a loop with no timer waits on the descriptors before it gives
    // up with UIEIdle.
    double idle_limit = 10.0;
};
HeadlessSettings& headless_settings();

// Width that headless measuring gives a text.
int default_text_width(const std::string& text);

// Sets the last error text.
void set_error(const std::string& text);

}  // namespace rt::ui
