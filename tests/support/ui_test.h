// Test driver of the headless user interface: operates panels as a user
// would, answers message boxes and runs the event loop on the rt clock.
//
// Input is queued exactly as a window would queue it and handled by whatever
// loop runs next (RunUserInterface, GetUserEvent, ProcessSystemEvents or the
// run_* helpers below). Input that the user could not give is refused with
// false: a dimmed, hidden or read-only control, a panel behind a modal
// pop-up, a window whose close box is hidden.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rt::ui_test {

// Discards every panel, drops queued input, idle steps, message-box records
// and queued answers. Registered callbacks stay.
void reset();

bool press(int panel, int control);                    // click a button (or any control): commit
bool enter(int panel, int control, double value);      // type a number, then Enter
bool enter(int panel, int control, const char* text);  // type a text, then Enter
bool select(int panel, int control, int index);        // pick a ring or list item: commit
bool toggle(int panel, int control, int on);           // set a switch: commit
bool close(int panel);                                 // the window's close box
bool choose_menu(int panel, int menuItem);             // a menu item of the panel's menu bar
bool focus(int panel, int control);                    // moves the focus (lost, then got focus)

// A numeric field commits only when the user means it: Enter, or leaving the
// field (focus() elsewhere) with a value other than the one it was given.
// Until then what these leave in the field is shown only: GetCtrlVal gives
// the field's value as before, and a value the program sets replaces it.
bool wheel(int panel, int control, int notches);            // steps by 1 a notch; false, no change, without the focus
bool arrow_keys(int panel, int control, int steps);         // Up (> 0) or Down; keys go to the field with the focus
bool type(int panel, int control, double value);            // types a number without Enter (takes the focus)
bool press_enter(int panel, int control);                   // Enter: commits what the field shows, changed or not
bool tray_event(int iconHandle, int event, int eventData);  // a click on a tray icon
bool choose_tray_item(int iconHandle, int item);            // an item of a tray icon's menu, from 1

// Steps run one at a time, each when a loop runs out of work; they stand for
// what the user does next while a (possibly nested) loop waits.
void when_idle(std::function<void()> step);
size_t idle_steps_left();

// Handles queued input, due timers and ready descriptors without waiting;
// returns how many things were handled.
int run_until_idle();
// Runs the loop (waiting for timers and descriptors, on the rt clock) until
// done() holds or max_seconds have passed; returns done().
bool run_until(const std::function<bool()>& done, double max_seconds);
// Virtual clock: advances by seconds, ticking every timer each time it falls
// due on the way, in deadline order. On the real clock: runs the loop for
// that long.
void advance(double seconds);
// How long a headless loop with no timer and no idle step waits on the
// descriptors before it gives up with UIEIdle (default 10 s).
void set_idle_limit(double seconds);

// Message boxes (MessagePopup, GenericMessagePopup, ConfirmPopup) return at
// once: each is recorded and takes the next queued answer, or button 1 (OK,
// Yes) with an empty response.
enum class PopupKind { message, generic, confirm };
struct Popup {
    PopupKind kind;
    std::string title, message;
    std::vector<std::string> buttons;
    int answer;
};
const std::vector<Popup>& popups();
void clear_popups();
void answer_popup(int button, const char* response = "");

// File choosers (FileSelectPopup) return at once with the next queued path,
// or cancelled ("") when none is queued; each question is recorded.
struct FileQuestion {
    std::string title, directory, name, types;
    bool save = false;
};
void answer_file(const std::string& path);
const std::vector<FileQuestion>& file_questions();

// Prints sent to the printer (PrintPanel without a file): the header and the
// panel's text rendering, in order.
struct Print {
    int panel = 0;
    std::string header, text;
};
const std::vector<Print>& prints();

int cursor();                                   // last SetMouseCursor style
int find_control(int panel, const char* name);  // by resource name; 0 when none
std::string label(int panel, int control);      // convenience reads
std::string text(int panel, int control);       // text controls and rings (selected label)
// A graph series' points, oldest first.
struct GraphPoints {
    std::vector<double> x, y;
};
GraphPoints graph_points(int panel, int control, int series);
bool visible(int panel);  // panel shown (a pop-up counts)
int active_popup();       // 0 when none

// The place and look of one control, as a user sees it.
struct ControlView {
    int id = 0;
    int top = -1, left = -1, width = 0, height = 0, visible = 0;
    std::string label;
};
// The controls of one style (CTRL_COMMAND_BUTTON, CTRL_TEXT_MSG ...) on a
// panel, in the order they were made.
std::vector<ControlView> controls(int panel, int style);

// A message pop-up (the error display, a self-closing message, the modem's
// dialling window) as a user reads it: its title, its message and its
// button. panel is 0 (and the rest empty) when no pop-up was given.
struct PopupView {
    int panel = 0;
    std::string title, message;
    int width = 0, height = 0;
    ControlView text;    // the message's control
    ControlView button;  // id 0 when it has none
};
PopupView read_popup(int panel);
// read_popup(active_popup()).
PopupView look();
// Reads the pop-up in view and presses its button: what it said, or a view
// with panel 0 when none is up.
PopupView confirm_popup();

}  // namespace rt::ui_test
