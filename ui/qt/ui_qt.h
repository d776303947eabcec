// Qt 6 Widgets back end of the user-interface library (kv9tm_ui_qt).
//
// A program shows real windows by calling rt::ui_use_qt_backend() in main,
// before InitCVIRTE. Without that call (tests, command-line tools) the
// library stays headless. KV9TM_UI=headless in the environment keeps it
// headless even then.
#pragma once

class QWidget;
class QSystemTrayIcon;

namespace rt {
// Installs the Qt back end; false when KV9TM_UI=headless asks to stay
// headless. InitCVIRTE then creates the application object; when there is
// no display to show windows on, it says why on stderr and ends the program
// with status 1.
bool ui_use_qt_backend();
}  // namespace rt

namespace rt::qt {
// Widgets behind a panel and a control (tests, screenshots); null when none.
// Widgets carry their resource names as object names ("DEMO_OK").
QWidget* panel_widget(int panel);
QWidget* control_widget(int panel, int control);
// The system-tray icon shown for a tray handle; null when the desktop has no
// system tray (the icon is then only recorded by the tray model).
QSystemTrayIcon* tray_icon(int handle);
}  // namespace rt::qt
