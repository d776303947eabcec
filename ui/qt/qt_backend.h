// Inside of the Qt back end, shared by its files: ui_qt.cpp (start,
// waiting, message boxes), qt_panels.cpp, qt_controls.cpp and qt_tray.cpp.
#pragma once

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rt/tray.h"
#include "ui/ui_model.h"

namespace rt::qt {

using rt::ui::Change;
using rt::ui::Control;
using rt::ui::EventKind;
using rt::ui::Panel;
using rt::ui::QueuedEvent;

inline constexpr int kLabelHeight = 16;
inline constexpr int kChildTitleHeight = 18;

// Text of the program (bytes in the code page of the settings) for Qt, and back.
QString qs(const std::string& bytes);
std::string bytes(const QString& s);
// Files named by the program are looked up as given (relative to the working
// directory), then in the program's directory.
QString resolve_file(const std::string& name);
QIcon load_icon(const std::string& name);

// Sets a flag for the lifetime of a scope: model-to-widget updates must not
// look like user input.
struct Guard {
    explicit Guard(bool& f) : flag(f), old(f) { flag = true; }
    ~Guard() { flag = old; }
    bool& flag;
    bool old;
};

// Called once a panel window has painted: what waited for the first frame
// (the tray icons) follows.
void panel_painted();

// Top-level panel window: the close box becomes a queued close event.
class PanelWindow final : public QWidget {
  public:
    explicit PanelWindow(int handle) : handle_(handle) {}

  protected:
    void paintEvent(QPaintEvent* e) override {
        QWidget::paintEvent(e);
        if (!painted_) {
            painted_ = true;
            panel_painted();
        }
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        rt::ui::post(QueuedEvent{EventKind::close, handle_, 0, 0, 0});
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
            rt::ui::post(QueuedEvent{EventKind::focus_in, handle_, 0, 0, 0});
        }
        QWidget::changeEvent(e);
    }

  private:
    int handle_;
    bool painted_ = false;
};

// Child panel: a framed area inside its parent, or a dialog window of its
// own while it is installed as a pop-up; its close box is a queued event too.
class PanelFrame final : public QFrame {
  public:
    PanelFrame(int handle, QWidget* parent) : QFrame(parent), handle_(handle) {}

  protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        rt::ui::post(QueuedEvent{EventKind::close, handle_, 0, 0, 0});
    }

  private:
    int handle_;
};

// What a numeric field was last given besides its value.
struct NumericLook {
    double lo = 0, hi = 0;
    int decimals = 0, base = 10;
    QString suffix;
    bool indicator = false;
    bool operator==(const NumericLook&) const = default;
};

struct ControlView {
    QWidget* widget = nullptr;  // null for timers
    QLabel* label = nullptr;    // caption above the widget
    double shown = 0;           // numeric fields: the value last shown from the model, as the field holds it
    std::optional<NumericLook> look;
    bool faded = false;       // the greyed palette is on
    std::string placeholder;  // numeric fields: the model's placeholder last given to the box
};

// Qt makes some of its globals only when first needed (a file dialog's, the
// print support's); they die at exit before the back end would, unless its
// teardown is registered again after they were made.
void tear_down_before_globals_made_now();

// The graph control's widget, and its drawing (also used to print a panel).
QWidget* make_graph_widget(int handle, int id, QWidget* parent);
void paint_graph(QPainter& painter, const QRect& area, const Control& c);

// The value a spin box holds (QSpinBox or QDoubleSpinBox).
double spin_value(const QAbstractSpinBox* box);

struct PanelView {
    QWidget* outer = nullptr;    // the window, or the frame inside the parent
    QWidget* surface = nullptr;  // where controls and child panels sit
    QLabel* title = nullptr;     // child panels' title strip
    QMenuBar* menubar = nullptr;
    bool window = false;
    // Where the window was last put, so that a title change does not move a
    // window the user has moved.
    bool placed = false;
    int top = 0, left = 0;
    bool centred = false;
    std::map<int, ControlView> controls;
};

class QtBackend final : public rt::ui::Backend, public rt::TrayBackend, public QObject {
  public:
    ~QtBackend() override;
    bool init(int argc, char* argv[]) override;
    void panel_created(int panel) override;
    void panel_discarded(int panel) override;
    void panel_changed(int panel) override;
    void control_created(int panel, int control) override;
    void control_changed(int panel, int control, Change what) override;
    void control_discarded(int panel, int control) override;
    void menubar_changed(int panel) override;
    void focus(int panel, int control) override;
    rt::ui::PopupAnswer popup(const rt::ui::PopupRequest& request) override;
    void cursor(int style) override;
    int text_width(const std::string& text) override;
    bool wait(double timeout_seconds) override;
    void poll() override;
    void tray_result(int, int, int) override {}
    bool file_popup_begin(const rt::ui::FileRequest& request) override;
    bool file_popup_finished(std::string* path) override;
    bool print_dialog_begin(const rt::ui::PrintRequest& request) override;
    bool print_dialog_finished(int* result) override;
    int print_panel(const rt::ui::PrintRequest& request) override;

    // TrayBackend
    void installed(int handle) override;
    void changed(int handle) override;
    void removed(int handle) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    PanelView* view(int panel) {
        auto it = views_.find(panel);
        return it == views_.end() ? nullptr : &it->second;
    }
    QSystemTrayIcon* tray(int handle) {
        auto it = trays_.find(handle);
        if (it == trays_.end() || !QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
        if (!it->second.icon) make_tray_icon(handle);  // asked for before the first frame
        return it->second.icon.get();
    }
    // A panel window has painted: the tray icons that waited for it follow,
    // once that frame is out.
    void first_frame_painted();

    static void wait_hook();
    static void io_added(int fd, short events);
    static void io_removed(int fd);

  private:
    void build_control(int panel, Control& c);
    void sync_control(int panel, Control& c, Change what = Change::all);
    QWidget* make_list_box(int handle, int id, QWidget* parent, bool log);
    void place(PanelView& v, const Panel& p);
    void ensure_window_state(int panel);
    void tab_order(int panel);
    void commit(int panel, int control) { rt::ui::post(QueuedEvent{EventKind::commit, panel, control, 0, 0}); }
    void rearm_notifiers();
    // Commits a numeric field with what it shows: always (Enter), or only
    // when that differs from what the model last put there (leaving it).
    void commit_number(int panel, int control, QAbstractSpinBox* box, bool always);

    struct Tray {
        std::unique_ptr<QMenu> menu;            // before the icon, so the icon that refers to it goes first
        std::unique_ptr<QSystemTrayIcon> icon;  // null while it waits for the first frame
        // What the icon shows, so that the engines' frequent image changes
        // neither rebuild the menu nor reload an image already shown.
        std::string file, tip;
        std::vector<std::string> items;
        int defaultItem = 0;
    };

    std::unique_ptr<QApplication> app_;
    std::map<int, PanelView> views_;
    std::map<int, Tray> trays_;
    // Icons installed before any panel window painted are made after its
    // first frame (or, with no window to wait for, shortly after).
    bool first_frame_ = false;
    bool trays_waiting_ = false;
    void make_tray_icon(int handle);
    void make_waiting_tray_icons();
    // The engines switch the traffic light several times per transaction;
    // each image is read from its file once. Only images that loaded are kept.
    std::map<std::string, QIcon> tray_images_;
    const QIcon* tray_image(const std::string& file);
    std::map<int, std::unique_ptr<QSocketNotifier>> notifiers_;
    std::unique_ptr<QTimer> wake_;
    // The file chooser and the print job while their dialogs are up.
    std::unique_ptr<QFileDialog> file_dialog_;
    std::optional<std::string> file_answer_;
    void* print_job_ = nullptr;
    rt::ui::PrintRequest print_request_;
    bool updating_ = false;  // model -> widget in progress
    int override_cursor_ = 0;
};

}  // namespace rt::qt
