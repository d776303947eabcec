// Qt back end: the tray icons of rt/tray.h, with their menus.
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "rt/clock.h"
#include "ui/qt/qt_backend.h"
#include "ui/ui.h"

namespace rt::qt {

namespace {

// The longest the icons wait for a first frame that does not come (no panel
// shown, or a window started minimised).
constexpr int kFirstFrameWaitMs = 250;

}  // namespace

void QtBackend::installed(int handle) {
    if (!app_) return;
    trays_[handle];
    if (first_frame_) {
        make_tray_icon(handle);
        return;
    }
    // Installed while the program puts up its first window: the tray's set-up
    // (its X selection and atoms, on some desktops the session bus, the
    // images) is no part of that frame, so the icon follows it. The model has
    // the icon already; its state is applied when the icon is made.
    if (trays_waiting_) return;
    trays_waiting_ = true;
    QTimer::singleShot(kFirstFrameWaitMs, this, [this] { make_waiting_tray_icons(); });
}

void QtBackend::first_frame_painted() {
    if (first_frame_) return;
    first_frame_ = true;
    if (trays_waiting_)
        QMetaObject::invokeMethod(
            this, [this] { make_waiting_tray_icons(); }, Qt::QueuedConnection);
}

void QtBackend::make_waiting_tray_icons() {
    trays_waiting_ = false;
    first_frame_ = true;  // what waited has waited long enough
    std::vector<int> handles;
    for (const auto& [handle, t] : trays_)
        if (!t.icon) handles.push_back(handle);
    for (int handle : handles)
        make_tray_icon(handle);
}

void QtBackend::make_tray_icon(int handle) {
    auto it = trays_.find(handle);
    if (it == trays_.end() || it->second.icon) return;
    // Made even when the desktop has no tray yet: Qt puts the icon in a tray
    // that starts later (a program started with the session, before its panel).
    Tray& t = it->second;
    t.icon = std::make_unique<QSystemTrayIcon>();
    QObject::connect(t.icon.get(), &QSystemTrayIcon::activated, t.icon.get(),
                     [handle](QSystemTrayIcon::ActivationReason why) {
                         int event = 0;
                         if (why == QSystemTrayIcon::Trigger) event = WT_EVENT_LEFT_CLICK;
                         if (why == QSystemTrayIcon::DoubleClick) event = WT_EVENT_LEFT_DBL_CLICK;
                         if (why == QSystemTrayIcon::Context) event = WT_EVENT_RIGHT_CLICK;
                         if (event) rt::ui::post(QueuedEvent{EventKind::tray, 0, 0, handle, event});
                     });
    changed(handle);
}

const QIcon* QtBackend::tray_image(const std::string& file) {
    if (auto it = tray_images_.find(file); it != tray_images_.end()) return &it->second;
    QIcon icon = load_icon(file);
    if (icon.availableSizes().isEmpty()) return nullptr;
    return &tray_images_.emplace(file, std::move(icon)).first->second;
}

void QtBackend::changed(int handle) {
    auto it = trays_.find(handle);
    rt::TrayIconState s;
    if (it == trays_.end() || !rt::tray_state(handle, &s)) return;
    Tray& t = it->second;
    if (!t.icon) return;  // made later, with the state of then
    if (s.iconFile != t.file) {
        // A missing or unreadable image keeps the previous one (and is tried
        // again next time). Qt gives a non-null but empty icon for a missing
        // file, so what counts is that an image size was read. Qt shows no
        // icon without an image: the icon appears with its first good image.
        if (const QIcon* icon = tray_image(s.iconFile)) {
            t.file = s.iconFile;
            t.icon->setIcon(*icon);
            if (!t.icon->isVisible()) t.icon->show();
        }
    }
    if (s.toolTip != t.tip) {
        t.tip = s.toolTip;
        t.icon->setToolTip(qs(s.toolTip));
    }
    if (s.menuItems == t.items && s.defaultItem == t.defaultItem) return;
    t.items = s.menuItems;
    t.defaultItem = s.defaultItem;
    if (s.menuItems.empty()) {
        t.icon->setContextMenu(nullptr);
        t.menu.reset();
        return;
    }
    if (!t.menu) t.menu = std::make_unique<QMenu>();
    t.menu->clear();
    for (size_t i = 0; i < s.menuItems.size(); ++i) {
        const int item = static_cast<int>(i) + 1;
        if (s.menuItems[i].empty()) {
            t.menu->addSeparator();
            continue;
        }
        QAction* a = t.menu->addAction(qs(s.menuItems[i]));
        if (item == s.defaultItem) t.menu->setDefaultAction(a);
        QObject::connect(a, &QAction::triggered, a, [handle, item] {
            rt::ui::post(QueuedEvent{EventKind::tray, 0, item, handle, WT_EVENT_MENU_ITEM});
        });
    }
    t.icon->setContextMenu(t.menu.get());
}

void QtBackend::removed(int handle) {
    trays_.erase(handle);
}

}  // namespace rt::qt
