// Tray icons as a model: the state of each icon, and every image change in
// order, which is what the program's behaviour is judged by (the engines'
// traffic light). A GUI back end observes the model to show the icons.
#include "rt/tray.h"

#include <map>

namespace {

struct Icon {
    std::string iconFile, toolTip;
    TrayIconCallback callback = nullptr;
    bool hasMenu = false;
    std::vector<std::string> menuItems;
    int defaultItem = 0;
};

std::map<int, Icon> g_icons;
int g_next_handle = 1;
std::vector<rt::TrayChange> g_history;
rt::TrayBackend* g_backend = nullptr;

Icon* find(int handle) {
    auto it = g_icons.find(handle);
    return it == g_icons.end() ? nullptr : &it->second;
}

// The history is for tests, but it runs in the program too, where the
// engines change the image several times a second for days: keep the most
// recent changes only. Reserved once, so a transaction does not allocate.
constexpr size_t kHistoryLimit = 4096;

void record(int handle, const std::string& file) {
    if (g_history.capacity() < kHistoryLimit) g_history.reserve(kHistoryLimit);
    if (g_history.size() == kHistoryLimit) g_history.erase(g_history.begin(), g_history.begin() + kHistoryLimit / 2);
    g_history.push_back(rt::TrayChange{handle, file});
}

}  // namespace

int WT_InstallSysTrayIcon(const char* iconFile, const char* toolTip, TrayIconCallback callback, int* iconHandle) {
    if (iconFile == nullptr || iconHandle == nullptr) return WT_ERR_TRAY_BAD_ARGUMENT;
    const int handle = g_next_handle++;
    Icon& icon = g_icons[handle];
    icon.iconFile = iconFile;
    icon.toolTip = toolTip != nullptr ? toolTip : "";
    icon.callback = callback;
    *iconHandle = handle;
    // The image set at installation is the icon's first image.
    record(handle, icon.iconFile);
    if (g_backend != nullptr) g_backend->installed(handle);
    return 0;
}

int WT_RemoveSysTrayIcon(int iconHandle) {
    if (find(iconHandle) == nullptr) return WT_ERR_TRAY_INVALID_HANDLE;
    g_icons.erase(iconHandle);
    if (g_backend != nullptr) g_backend->removed(iconHandle);
    return 0;
}

int WT_AttachTrayIconMenu(int iconHandle) {
    Icon* icon = find(iconHandle);
    if (icon == nullptr) return WT_ERR_TRAY_INVALID_HANDLE;
    icon->hasMenu = true;
    icon->menuItems.clear();
    icon->defaultItem = 0;
    if (g_backend != nullptr) g_backend->changed(iconHandle);
    return 0;
}

int WT_InsertTrayIconMenuItem(int iconHandle, const char* text, int* itemIndex) {
    Icon* icon = find(iconHandle);
    if (icon == nullptr) return WT_ERR_TRAY_INVALID_HANDLE;
    if (!icon->hasMenu) return WT_ERR_TRAY_NO_MENU;
    icon->menuItems.emplace_back(text != nullptr ? text : "");
    if (itemIndex != nullptr) *itemIndex = static_cast<int>(icon->menuItems.size());
    if (g_backend != nullptr) g_backend->changed(iconHandle);
    return 0;
}

int WT_SetTrayIconMenuAttr(int iconHandle, int attribute, int value) {
    Icon* icon = find(iconHandle);
    if (icon == nullptr) return WT_ERR_TRAY_INVALID_HANDLE;
    if (!icon->hasMenu) return WT_ERR_TRAY_NO_MENU;
    if (attribute != WT_ATTR_POPUP_DEFAULT_ITEM || value < 0 || value > static_cast<int>(icon->menuItems.size()))
        return WT_ERR_TRAY_BAD_ARGUMENT;
    icon->defaultItem = value;
    if (g_backend != nullptr) g_backend->changed(iconHandle);
    return 0;
}

int WT_SetTrayIconAttr(int iconHandle, int attribute, const char* value) {
    // Handle 0 is an icon that was never installed: engines running without
    // icons (tools, tests) change nothing, and nothing is recorded.
    Icon* icon = find(iconHandle);
    if (icon == nullptr) return WT_ERR_TRAY_INVALID_HANDLE;
    if (value == nullptr) return WT_ERR_TRAY_BAD_ARGUMENT;
    switch (attribute) {
        case WT_ATTR_TRAY_ICOFILE:
            // The file is not checked here: a missing image must not disturb
            // a transaction; the back end shows what it can.
            icon->iconFile = value;
            record(iconHandle, icon->iconFile);
            break;
        case WT_ATTR_TOOLTIPTEXT:
            icon->toolTip = value;
            break;
        default:
            return WT_ERR_TRAY_BAD_ARGUMENT;
    }
    if (g_backend != nullptr) g_backend->changed(iconHandle);
    return 0;
}

namespace rt {

const std::vector<TrayChange>& tray_history() {
    return g_history;
}
void tray_clear_history() {
    g_history.clear();
}

bool tray_state(int handle, TrayIconState* state) {
    const Icon* icon = find(handle);
    if (icon == nullptr || state == nullptr) return false;
    *state = TrayIconState{true, icon->iconFile, icon->toolTip, icon->menuItems, icon->defaultItem};
    return true;
}

int tray_deliver(int handle, int event, int eventData) {
    const Icon* icon = find(handle);
    if (icon == nullptr) return WT_ERR_TRAY_INVALID_HANDLE;
    if (icon->callback == nullptr) return 0;
    // The callback may remove the icon; it gets copies of what it needs.
    const TrayIconCallback cb = icon->callback;
    return cb(handle, event, eventData);
}

void tray_set_backend(TrayBackend* backend) {
    g_backend = backend;
}

}  // namespace rt
