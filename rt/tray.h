// Tray icons in the desktop's notification area. A GUI back end shows them;
// without one (tests, command-line tools) every change is only recorded.
#pragma once

#include <string>
#include <vector>

// Events delivered to a tray icon callback.
enum {
    WT_EVENT_LEFT_CLICK = 1,
    WT_EVENT_RIGHT_CLICK = 2,
    WT_EVENT_LEFT_DBL_CLICK = 3,
    WT_EVENT_RIGHT_DBL_CLICK = 4,
    WT_EVENT_MENU_ITEM = 5,  // event datum: the item's number, from 1
};
// Attributes.
enum { WT_ATTR_TRAY_ICOFILE = 1, WT_ATTR_TOOLTIPTEXT = 2, WT_ATTR_POPUP_DEFAULT_ITEM = 3 };

// Error codes (negative results).
enum { WT_ERR_TRAY_INVALID_HANDLE = -20, WT_ERR_TRAY_BAD_ARGUMENT = -21, WT_ERR_TRAY_NO_MENU = -22 };

using TrayIconCallback = int (*)(int iconHandle, int event, int eventData);

// Handles are positive; 0 is never a valid handle.
int WT_InstallSysTrayIcon(const char* iconFile, const char* toolTip, TrayIconCallback callback, int* iconHandle);
int WT_RemoveSysTrayIcon(int iconHandle);
int WT_AttachTrayIconMenu(int iconHandle);
// text null (or empty) inserts a separator. Items count from 1, separators too.
int WT_InsertTrayIconMenuItem(int iconHandle, const char* text, int* itemIndex);
int WT_SetTrayIconMenuAttr(int iconHandle, int attribute, int value);
// WT_ATTR_TRAY_ICOFILE: replaces the image. Changes on handle 0 do nothing.
int WT_SetTrayIconAttr(int iconHandle, int attribute, const char* value);

namespace rt {

struct TrayChange {
    int handle;
    std::string iconFile;
};

// Image changes applied since the last clear, in order (tests). Installation
// counts as the first change of an icon. Only the latest 2048..4096 are kept.
const std::vector<TrayChange>& tray_history();
void tray_clear_history();

struct TrayIconState {
    bool installed;
    std::string iconFile, toolTip;
    std::vector<std::string> menuItems;  // "" for a separator
    int defaultItem;
};
bool tray_state(int handle, TrayIconState* state);

// Delivers an event to an icon's callback as the desktop would (tests, and the
// GUI back end).
int tray_deliver(int handle, int event, int eventData);

// A GUI back end observes the icons to show them.
struct TrayBackend {
    virtual ~TrayBackend() = default;
    virtual void installed(int handle) = 0;
    virtual void changed(int handle) = 0;
    virtual void removed(int handle) = 0;
};
void tray_set_backend(TrayBackend* backend);

}  // namespace rt
