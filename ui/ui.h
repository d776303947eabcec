// User-interface library: panels, controls, menus, timers, pop-ups and the
// event loop, as a model that a back end shows (headless for tests, Qt 6
// Widgets for the program). Panels come from a resource file (.uir, our own
// text format, see docs/uir-format.md) or are built at run time.
#pragma once

#include <cstddef>

#include "rt/files.h"  // GetProjectDir, FileExists

#define CVICALLBACK

// Events.
enum {
    EVENT_NONE = 0,
    EVENT_COMMIT = 1,
    EVENT_VAL_CHANGED = 2,
    EVENT_TIMER_TICK = 3,
    EVENT_CLOSE = 4,
    EVENT_GOT_FOCUS = 5,
    EVENT_LOST_FOCUS = 6,
    EVENT_LEFT_CLICK = 7,
    EVENT_KEYPRESS = 8,
    EVENT_DISCARD = 9,
    EVENT_MENU_ITEM = 10,  // GetUserEvent: a menu item was chosen
};

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
using PanelCallbackPtr = int (*)(int panel, int event, void* callbackData, int eventData1, int eventData2);
using MenuCallbackPtr = void (*)(int menuBar, int menuItem, void* callbackData, int panel);

// Control kinds (NewCtrl styles).
enum {
    CTRL_NUMERIC = 1,   // numeric field
    CTRL_STRING = 2,    // one-line text field
    CTRL_TEXT_MSG = 3,  // fixed text
    CTRL_RING = 4,      // drop-down ring (menu ring)
    CTRL_BINARY_SWITCH = 5,
    CTRL_COMMAND_BUTTON = 6,
    CTRL_LIST_BOX = 7,
    CTRL_TIMER = 8,
    CTRL_PICTURE = 9,
    CTRL_TABLE = 10,
    CTRL_TEXT_BOX = 11,
    CTRL_PASSWORD = 12,  // masked text field
    CTRL_LED = 13,
    CTRL_GRAPH = 14,  // named series of points: a trend (lines) or a spectrum (bars)
};
#define CTRL_MENU_RING CTRL_RING

// Data types of numeric controls and ring values.
enum {
    VAL_INTEGER = 1,
    VAL_DOUBLE = 2,
    VAL_FLOAT = 3,
    VAL_UNSIGNED_CHAR = 4,
    VAL_UNSIGNED_SHORT_INTEGER = 5,
    VAL_UNSIGNED_INTEGER = 6,
    VAL_STRING = 7
};

// Control attributes.
enum {
    ATTR_CTRL_VAL = 1,
    ATTR_LABEL_TEXT = 2,
    ATTR_DIMMED = 3,
    ATTR_VISIBLE = 4,
    ATTR_CALLBACK_FUNCTION_POINTER = 5,
    ATTR_CALLBACK_DATA = 6,
    ATTR_WIDTH = 7,
    ATTR_HEIGHT = 8,
    ATTR_TOP = 9,
    ATTR_LEFT = 10,
    ATTR_INTERVAL = 11,  // timers, seconds (double)
    ATTR_ENABLED = 12,   // timers
    ATTR_SIZE_TO_TEXT = 13,
    ATTR_IMAGE_FILE = 14,  // pictures
    ATTR_CTRL_MODE = 15,   // VAL_HOT, VAL_INDICATOR
    ATTR_DATA_TYPE = 16,
    ATTR_PRECISION = 17,
    ATTR_MIN_VALUE = 18,
    ATTR_MAX_VALUE = 19,
    ATTR_MAX_ENTRY_LENGTH = 20,
    ATTR_CALLBACK_NAME = 21,  // read-only: name bound from the resource file
    ATTR_CTRL_STYLE = 22,
    ATTR_ON_TEXT = 23,   // switches: caption when on (text)
    ATTR_OFF_TEXT = 24,  // switches: caption when off (text)
    // Numeric fields: a text shown in place of the number (text; "" shows the
    // number) until the program sets a value or the user enters one.
    ATTR_PLACEHOLDER_TEXT = 25,
    // Drawn greyed as a dimmed control is, but still taking input: a value
    // that is not current, in a field the user may still type in.
    ATTR_FADED = 26,
    // Graphs (docs/ui.md, "Graphs").
    ATTR_GRAPH_MODE = 27,        // VAL_GRAPH_LINES or VAL_GRAPH_BARS
    ATTR_GRAPH_X_AXIS = 28,      // VAL_GRAPH_X_NUMBERS or VAL_GRAPH_X_TIME
    ATTR_GRAPH_X_SPAN = 29,      // double: the x range shown and kept, back from the newest point; 0: all
    ATTR_GRAPH_MAX_POINTS = 30,  // the points a series keeps at most (the oldest go first)
};
enum { VAL_GRAPH_LINES = 0, VAL_GRAPH_BARS = 1 };
// A time axis takes x as seconds since the epoch and labels it in local time.
enum { VAL_GRAPH_X_NUMBERS = 0, VAL_GRAPH_X_TIME = 1 };
enum { VAL_HOT = 1, VAL_INDICATOR = 2, VAL_NORMAL = 3 };

// Panel attributes.
enum {
    ATTR_TITLE = 101,
    ATTR_PANEL_WIDTH = 102,  // same values as ATTR_WIDTH / ATTR_HEIGHT on panels
    ATTR_PANEL_HEIGHT = 103,
    ATTR_PANEL_TOP = 104,
    ATTR_PANEL_LEFT = 105,
    ATTR_CLOSE_CTRL = 106,  // control whose callback a close event commits
    ATTR_CLOSE_ITEM_VISIBLE = 107,
    ATTR_PANEL_VISIBLE = 108,
    ATTR_CALLBACK_FUNCTION_POINTER_PANEL = 109,
};
// SetPanelAttribute(panel, ATTR_PANEL_TOP/LEFT, VAL_AUTO_CENTER) centres the panel.
enum { VAL_AUTO_CENTER = -2147483647 };

// Menu bar attributes.
enum { ATTR_MENU_NAME = 201, ATTR_ITEM_NAME = 202, ATTR_MENU_DIMMED = 203, ATTR_CHECKED = 204 };

// Mouse cursors.
enum { VAL_DEFAULT_CURSOR = 0, VAL_HOUR_GLASS_CURSOR = 1 };

// GetUserEvent wait modes.
enum { GET_USER_EVENT_NO_WAIT = 0, GET_USER_EVENT_WAIT = 1 };

// GenericMessagePopup buttons and results.
enum {
    VAL_GENERIC_POPUP_NO_CTRL = 0,
    VAL_GENERIC_POPUP_BTN1 = 1,
    VAL_GENERIC_POPUP_BTN2 = 2,
    VAL_GENERIC_POPUP_BTN3 = 3
};
enum { VAL_GENERIC_POPUP_INPUT_STRING = 4 };
enum { VAL_CENTER_BUTTONS = 0, VAL_LEFT_JUSTIFIED = 1, VAL_RIGHT_JUSTIFIED = 2 };

// Error codes (negative results).
enum {
    UIEInvalidPanel = -1,
    UIEInvalidControl = -2,
    UIEFileNotFound = -3,
    UIEBadResourceFile = -4,
    UIEResourceNotFound = -5,
    UIEUnknownCallback = -6,
    UIEInvalidAttribute = -7,
    UIEWrongType = -8,
    UIEIndexOutOfRange = -9,
    UIENotInitialised = -10,
    UIEInvalidMenuBar = -11,
    UIEIdle = -12,  // headless: the loop had nothing left to wait for
};

// Initialises the run-time; argv goes to the back end (Qt takes its options).
// The back end is headless unless the program called rt::ui_use_qt_backend()
// (ui/qt/ui_qt.h) before; see docs/ui.md.
// Returns 0 on failure, 1 otherwise.
int InitCVIRTE(void* hInstance, char* argv[], void* reserved);
// argc as well, for back ends that need it; InitCVIRTE calls it with argc
// counted from argv.
int InitCVIRTEArgs(int argc, char* argv[]);

// Resource files are looked up as given, then in the program's directory.
// parent 0 loads a top-level panel, otherwise a child inside parent.
int LoadPanel(int parent, const char* fileName, int panelResourceId);
int NewPanel(int parent, const char* title, int top, int left, int height, int width);
int NewCtrl(int panel, int style, const char* label, int top, int left);
int DiscardCtrl(int panel, int control);
int DiscardPanel(int panel);
int DisplayPanel(int panel);
int HidePanel(int panel);
// Modal pop-up: while installed, only it (and its children) take input.
int InstallPopup(int panel);
// 0: removes the active pop-up without discarding it; 1: removes all.
int RemovePopup(int removeAll);

// Attributes, typed by overload (no varargs).
int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, double value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* value);
int SetCtrlAttribute(int panel, int control, int attribute, CtrlCallbackPtr value);
int SetCtrlAttribute(int panel, int control, int attribute, void* value);  // ATTR_CALLBACK_DATA
int GetCtrlAttribute(int panel, int control, int attribute, int* value);
int GetCtrlAttribute(int panel, int control, int attribute, double* value);
int GetCtrlAttribute(int panel, int control, int attribute, char* value);  // at least 256 bytes

int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, unsigned value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const char* value);
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, unsigned* value);
int GetCtrlVal(int panel, int control, unsigned short* value);
int GetCtrlVal(int panel, int control, unsigned char* value);
int GetCtrlVal(int panel, int control, double* value);
int GetCtrlVal(int panel, int control, float* value);
int GetCtrlVal(int panel, int control, char* value);  // text controls; at least 256 bytes

int SetPanelAttribute(int panel, int attribute, int value);
int SetPanelAttribute(int panel, int attribute, const char* value);
int SetPanelAttribute(int panel, int attribute, PanelCallbackPtr value);
int GetPanelAttribute(int panel, int attribute, int* value);
int GetPanelAttribute(int panel, int attribute, char* value);

// List items of rings and list boxes, counted from 0; index -1 appends, a
// count of -1 deletes to the end. Items carry values of the control's data
// type: GetCtrlVal gives the selected item's value, SetCtrlVal selects the
// item carrying the value.
int InsertListItem(int panel, int control, int index, const char* label, int value);
int InsertListItem(int panel, int control, int index, const char* label, double value);
int InsertListItem(int panel, int control, int index, const char* label, const char* value);
int ReplaceListItem(int panel, int control, int index, const char* label, int value);
int ReplaceListItem(int panel, int control, int index, const char* label, double value);
int ReplaceListItem(int panel, int control, int index, const char* label, const char* value);
int DeleteListItem(int panel, int control, int index, int count);
int ClearListCtrl(int panel, int control);
int GetNumListItems(int panel, int control, int* count);
int GetCtrlIndex(int panel, int control, int* index);
int SetCtrlIndex(int panel, int control, int index);
int GetLabelFromIndex(int panel, int control, int index, char* label);

// Tables: rows and columns counted from 1; index -1 appends, a count of -1
// deletes to the end.
int InsertTableRows(int panel, int control, int index, int count);
int DeleteTableRows(int panel, int control, int index, int count);
int InsertTableColumns(int panel, int control, int index, int count);
int DeleteTableColumns(int panel, int control, int index, int count);
int SetTableCellVal(int panel, int control, int row, int column, const char* value);
int GetTableCellVal(int panel, int control, int row, int column, char* value);
int GetNumTableRows(int panel, int control, int* rows);

// Graphs: series counted from 0, each named, with a unit; series of one
// unit share a band of the plot and its scale. A point whose y is not a
// number (NAN) is a gap in the line: a reading that failed.
int AddGraphSeries(int panel, int control, const char* name, const char* unit);  // the new series' index
// Appends a point (x no lower than the series' last); the series then drops
// what ATTR_GRAPH_MAX_POINTS and ATTR_GRAPH_X_SPAN leave out, oldest first.
int AddGraphPoint(int panel, int control, int series, double x, double y);
// Replaces the series' points with count points (a spectrum read afresh).
int SetGraphPoints(int panel, int control, int series, const double* x, const double* y, int count);
int ClearGraph(int panel, int control);  // drops every point, keeps the series
int GetNumGraphSeries(int panel, int control, int* count);
int GetGraphSeriesName(int panel, int control, int series, char* name);  // at least 256 bytes
int GetNumGraphPoints(int panel, int control, int series, int* count);
// Copies at most max points, oldest first; returns how many, or an error.
int GetGraphPoints(int panel, int control, int series, double* x, double* y, int max);

int ResetTimer(int panel, int control);  // the next tick comes a full interval from now
int SetActiveCtrl(int panel, int control);
int GetActiveCtrl(int panel);
int GetActivePanel(void);

int GetPanelMenuBar(int panel);
int SetMenuBarAttribute(int menuBar, int menuOrItem, int attribute, const char* value);
int SetMenuBarAttribute(int menuBar, int menuOrItem, int attribute, int value);
int GetMenuBarAttribute(int menuBar, int menuOrItem, int attribute, char* value);

// Modal message boxes.
int MessagePopup(const char* title, const char* message);
// Returns the button pressed (VAL_GENERIC_POPUP_BTN1..3).
int GenericMessagePopup(const char* title, const char* message, const char* button1, const char* button2,
                        const char* button3, char* responseBuffer, int maxResponseLength, int buttonAlignment,
                        int activeControl, int enterButton, int escapeButton);
int ConfirmPopup(const char* title, const char* message);  // 1 yes, 0 no
int SetMouseCursor(int cursorStyle);

// File chooser (modal). fileTypeList is a pattern such as "*.csv"; with
// VAL_SAVE_BUTTON the user names a file to write (a new one, or an existing
// one they agree to replace). pathName takes the chosen path (at least 4096
// bytes). Returns VAL_NO_FILE_SELECTED when cancelled, VAL_EXISTING_FILE_SELECTED
// or VAL_NEW_FILE_SELECTED. The restrict and allow flags are taken as given
// by the dialog of the platform.
enum { VAL_NO_FILE_SELECTED = 0, VAL_EXISTING_FILE_SELECTED = 1, VAL_NEW_FILE_SELECTED = 2 };
enum { VAL_OK_BUTTON = 0, VAL_SAVE_BUTTON = 1, VAL_SELECT_BUTTON = 2, VAL_LOAD_BUTTON = 3 };
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                    const char* title, int buttonLabel, int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char* pathName);

// Prints what a panel shows under a header (lines separated by \n): to the
// printer the user picks in the print dialog, which also offers a PDF file;
// with fileName (ending ".pdf") it writes that PDF without asking. Without
// windows it writes a text rendering of the panel to fileName. Returns 0, 1
// when the user cancelled, or a negative error.
int PrintPanel(int panel, const char* fileName, const char* header);

// Runs the event loop until QuitUserInterface; nested calls are allowed and
// each returns the value given to the QuitUserInterface that ended it.
int RunUserInterface(void);
int QuitUserInterface(int returnCode);
// Handles pending events (callbacks included) without waiting.
int ProcessSystemEvents(void);
namespace rt {
// Handles events as they come, sleeping in the back end between them (never
// spinning), until Timer() reaches deadline or done(data) holds; done may be
// null and is looked at before every wait and after every event. Callbacks
// run inside, as in RunUserInterface. Returns 1 when done() ended the wait,
// 0 at the deadline.
int ui_process_events_until(double deadline, bool (*done)(void* data), void* data);
}  // namespace rt
// Returns the next commit event (EVENT_COMMIT) or menu choice
// (EVENT_MENU_ITEM) and where it came from, without running its callback;
// 0 with GET_USER_EVENT_NO_WAIT when none is pending.
int GetUserEvent(int waitMode, int* panel, int* controlOrMenuItem);

// Masked password field (for login and password dialogs).
int PasswordCtrl_ConvertFromString(int panel, int stringControl);
enum { ATTR_PASSWORD_VAL = 301, ATTR_PASSWORD_MASK_CHARACTER = 302, ATTR_PASSWORD_MAX_LENGTH = 303 };
int PasswordCtrl_Create(int panel, const char* label, int top, int left);
int PasswordCtrl_GetAttribute(int panel, int control, int attribute, char* value);
int PasswordCtrl_SetAttribute(int panel, int control, int attribute, const char* value);

namespace rt {
// Callbacks named in resource files are bound by name through one registry.
void ui_register_ctrl_callback(const char* name, CtrlCallbackPtr fn);
void ui_register_panel_callback(const char* name, PanelCallbackPtr fn);
void ui_register_menu_callback(const char* name, MenuCallbackPtr fn);
// Text of the last LoadPanel error (unknown callback names it, bad line gives
// file and line).
const char* ui_last_error();
}  // namespace rt

#define KV9TM_UI_CALLBACK_CTRL(fn) ::rt::ui_register_ctrl_callback(#fn, fn)
#define KV9TM_UI_CALLBACK_PANEL(fn) ::rt::ui_register_panel_callback(#fn, fn)
#define KV9TM_UI_CALLBACK_MENU(fn) ::rt::ui_register_menu_callback(#fn, fn)
