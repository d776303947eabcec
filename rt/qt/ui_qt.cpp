// Qt 6 Widgets back end. Every panel is a window (a child panel is a framed
// area inside its parent), every control its natural widget. Widgets never
// run user callbacks: what the user does is written into the model and
// queued, and the one event loop of ui_loop.cpp dispatches it. The loop
// sleeps in QCoreApplication::processEvents, woken by input, by a timer set
// for the next control timer, or by socket notifiers that mirror the TCP
// library's descriptors.
#include "rt/qt/ui_qt.h"

#include <poll.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rt/clock.h"
#include "rt/io.h"
#include "rt/qt/text_codec.h"
#include "rt/tray.h"
#include "rt/ui.h"
#include "rt/ui_model.h"

namespace rt::qt {
namespace {

using rt::ui::Change;
using rt::ui::Control;
using rt::ui::EventKind;
using rt::ui::Panel;
using rt::ui::QueuedEvent;

constexpr int kLabelHeight = 16;
constexpr int kChildTitleHeight = 18;

CodePage g_page = CodePage::western1252;

QString qs(const std::string& bytes) {
    const std::u16string u = decode_text(bytes, g_page);
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

std::string bytes(const QString& s) {
    return s.toUtf8().toStdString();
}

// Files named by the program are looked up as given (relative to the working
// directory), then in the program's directory.
QString resolve_file(const std::string& name) {
    if (name.empty()) return {};
    const QString given = QString::fromStdString(name);
    if (QFileInfo::exists(given) || given.startsWith('/')) return given;
    char dir[4096];
    if (GetProjectDir(dir) == 0) {
        const QString alt = QString::fromUtf8(dir) + "/" + given;
        if (QFileInfo::exists(alt)) return alt;
    }
    return given;
}

// Reads every image of a file (an .ico holds several sizes) with the image
// reader for its suffix. QIcon's own file constructor would first load the
// icon-engine plugins, and with them the SVG module, only to find none wants
// the file: a noticeable share of start-up time and memory.
QIcon load_icon(const std::string& name) {
    const QString path = resolve_file(name);
    QIcon icon;
    if (path.isEmpty()) return icon;
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    for (int i = 0; i < 64; ++i) {
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
        if (!reader.jumpToNextImage()) break;
    }
    return icon;
}

// Sets a flag for the lifetime of a scope: model-to-widget updates must not
// look like user input.
struct Guard {
    explicit Guard(bool& f) : flag(f), old(f) { flag = true; }
    ~Guard() { flag = old; }
    bool& flag;
    bool old;
};

// Top-level panel window: the close box becomes a queued close event.
class PanelWindow final : public QWidget {
  public:
    explicit PanelWindow(int handle) : handle_(handle) {}

  protected:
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

struct ControlView {
    QWidget* widget = nullptr;  // null for timers
    QLabel* label = nullptr;    // caption above the widget
};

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
        return it->second.icon.get();
    }

    static void wait_hook();
    static void io_added(int fd, short events);
    static void io_removed(int fd);

  private:
    void build_control(int panel, Control& c);
    void sync_control(int panel, Control& c);
    void place(PanelView& v, const Panel& p);
    void ensure_window_state(int panel);
    void tab_order(int panel);
    void commit(int panel, int control) { rt::ui::post(QueuedEvent{EventKind::commit, panel, control, 0, 0}); }
    void rearm_notifiers();

    struct Tray {
        std::unique_ptr<QMenu> menu;  // before the icon, so the icon that refers to it goes first
        std::unique_ptr<QSystemTrayIcon> icon;
        // What the icon shows, so that the engines' frequent image changes
        // neither rebuild the menu nor reload an image already shown.
        std::string file, tip;
        std::vector<std::string> items;
        int defaultItem = 0;
    };

    std::unique_ptr<QApplication> app_;
    std::map<int, PanelView> views_;
    std::map<int, Tray> trays_;
    // The engines switch the traffic light several times per transaction;
    // each image is read from its file once. Only images that loaded are kept.
    std::map<std::string, QIcon> tray_images_;
    const QIcon* tray_image(const std::string& file);
    std::map<int, std::unique_ptr<QSocketNotifier>> notifiers_;
    std::unique_ptr<QTimer> wake_;
    bool updating_ = false;  // model -> widget in progress
    int override_cursor_ = 0;
};

QtBackend* g_backend = nullptr;
int g_argc = 0;
char** g_argv = nullptr;
bool g_in_wait = false;

const rt::IoObserver kObserver{&QtBackend::io_added, &QtBackend::io_removed};

QtBackend::~QtBackend() {
    rt::set_wait_hook(nullptr);
    rt::io_set_observer(nullptr);
    rt::tray_set_backend(nullptr);
    g_backend = nullptr;
    // Windows first (child panels and controls go with them), the
    // application object last.
    for (auto& [h, v] : views_) {
        if (v.outer && !v.outer->parentWidget()) delete v.outer;
    }
    views_.clear();
    trays_.clear();
    notifiers_.clear();
    wake_.reset();
    app_.reset();
}

// Qt's own globals die at exit in reverse order of creation; the back end
// must go before them, so it is torn down by an exit handler registered
// after the application object exists.
void tear_down_at_exit() {
    rt::ui::set_backend(nullptr);
}

bool QtBackend::init(int argc, char* argv[]) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((!display || !*display) && (!wayland || !*wayland) && (!platform || !*platform)) {
        std::fprintf(stderr, "No display to open windows on (DISPLAY is not set).\n");
        return false;
    }
    // Input that arrives while a transaction waits is held back by Qt
    // (ExcludeUserInputEvents) and must come out as soon as the loop runs
    // again. Qt's plain Unix event dispatcher hands the held-back X input over
    // on the next processEvents; its GLib dispatcher only does so when
    // further X events arrive, which may be never (a click, then nothing).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    // QApplication keeps references to argc and argv for its whole life.
    static char fallback_name[] = "kv9tm";
    static char* fallback_argv[] = {fallback_name, nullptr};
    g_argc = argc > 0 ? argc : 1;
    g_argv = argc > 0 ? argv : fallback_argv;
    app_ = std::make_unique<QApplication>(g_argc, g_argv);
    app_->setQuitOnLastWindowClosed(false);
    g_page = code_page_from_settings();
    wake_ = std::make_unique<QTimer>();
    wake_->setSingleShot(true);
    wake_->setTimerType(Qt::PreciseTimer);  // a coarse timer may wake early and cost a second wait
    std::atexit(tear_down_at_exit);
    g_backend = this;
    rt::set_wait_hook(&QtBackend::wait_hook);
    rt::io_set_observer(&kObserver);
    rt::tray_set_backend(this);
    return true;
}

// ---- waiting ----

void QtBackend::wait_hook() {
    // Inside a transaction: repaint and let the window system breathe, but
    // hold back user input (Qt keeps it queued, in order) and our sockets.
    if (!g_backend || g_in_wait) return;
    Guard g(g_in_wait);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

void QtBackend::rearm_notifiers() {
    for (auto& [fd, n] : notifiers_)
        n->setEnabled(true);
}

bool QtBackend::wait(double timeout) {
    if (!app_) {
        // Without the application object there is no window to wait for:
        // serve the descriptors as the headless loop does.
        return rt::io_dispatch(timeout < 0 ? 10.0 : timeout) > 0 || timeout >= 0;
    }
    rearm_notifiers();
    // First what is already there, input held back during a wait included.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (rt::ui::has_pending()) return true;
    if (timeout >= 0) {
        wake_->start(static_cast<int>(std::min(std::ceil(timeout * 1000.0), double{INT_MAX})));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wake_->stop();
    return true;
}

void QtBackend::poll() {
    if (!app_) return;
    rearm_notifiers();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtBackend::io_added(int fd, short events) {
    if (!g_backend) return;
    auto& slot = g_backend->notifiers_[fd];
    const auto type = (events & POLLOUT) && !(events & POLLIN) ? QSocketNotifier::Write : QSocketNotifier::Read;
    slot = std::make_unique<QSocketNotifier>(fd, type);
    QSocketNotifier* n = slot.get();
    // The notifier only wakes the loop, which then reads through io_dispatch;
    // until then it stays off, or a level-triggered notifier would spin in
    // any nested Qt loop (a message box).
    QObject::connect(n, &QSocketNotifier::activated, n, [n] { n->setEnabled(false); });
}

void QtBackend::io_removed(int fd) {
    if (g_backend) g_backend->notifiers_.erase(fd);
}

// ---- panels ----

void QtBackend::place(PanelView& v, const Panel& p) {
    const int menu_h = v.menubar ? v.menubar->sizeHint().height() : 0;
    const int title_h = v.window ? 0 : kChildTitleHeight;
    if (v.menubar) v.menubar->setGeometry(0, 0, p.width, menu_h);
    if (v.title) {
        v.title->setGeometry(0, 0, p.width, kChildTitleHeight);
        v.title->setVisible(!v.window);
    }
    v.surface->setGeometry(0, menu_h + title_h, p.width, p.height);
    const QSize size(p.width, p.height + menu_h + title_h);
    if (v.window) {
        v.outer->setFixedSize(size);
        v.outer->setWindowTitle(qs(p.title));
        if (v.placed && v.top == p.top && v.left == p.left && v.centred == p.centred) return;
        v.placed = true;
        v.top = p.top;
        v.left = p.left;
        v.centred = p.centred;
        QPoint at(p.left, p.top);
        // A child panel shown as a pop-up keeps its place over its parent.
        const QWidget* over = p.parent && v.outer->parentWidget() ? v.outer->parentWidget()->window() : nullptr;
        if (p.centred) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const QRect area = over     ? over->frameGeometry()
                               : screen ? screen->availableGeometry()
                                        : QRect(0, 0, 1024, 768);
            at = area.center() - QPoint(size.width() / 2, size.height() / 2);
        } else if (over) {
            at = over->mapToGlobal(at);
        }
        v.outer->move(at);
    } else {
        QPoint at(p.left, p.top);
        if (p.centred && v.outer->parentWidget()) {
            const QSize ps = v.outer->parentWidget()->size();
            at = QPoint((ps.width() - size.width()) / 2, (ps.height() - size.height()) / 2);
        }
        v.outer->setGeometry(QRect(at, size));
        if (v.title) v.title->setText(" " + qs(p.title));
    }
}

void QtBackend::panel_created(int handle) {
    if (!app_) return;  // InitCVIRTE not called yet: nothing can be shown
    Panel* p = rt::ui::panel(handle);
    if (!p) return;
    PanelView v;
    PanelView* parent = p->parent ? view(p->parent) : nullptr;
    if (parent) {
        auto* frame = new PanelFrame(handle, parent->surface);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setAutoFillBackground(true);
        v.outer = frame;
        v.title = new QLabel(frame);
        v.title->setAutoFillBackground(true);
        v.title->setStyleSheet("background: palette(highlight); color: palette(highlighted-text); font-weight: bold;");
    } else {
        auto* w = new PanelWindow(handle);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        v.outer = w;
        v.window = true;
    }
    v.outer->setObjectName(QString::fromStdString(p->name));
    v.surface = new QWidget(v.outer);
    if (p->menubar) {
        v.menubar = new QMenuBar(v.outer);
        v.menubar->setNativeMenuBar(false);
    }
    views_[handle] = v;
    for (auto& c : p->controls)
        build_control(handle, c);
    if (p->menubar) menubar_changed(handle);
    tab_order(handle);
    place(views_[handle], *p);
    v.outer->hide();
}

void QtBackend::panel_discarded(int handle) {
    PanelView* v = view(handle);
    if (!v) return;
    QWidget* outer = v->outer;
    views_.erase(handle);
    // Widgets only queue input, and callbacks never run inside a Qt signal,
    // so no widget of this panel is on the stack now.
    delete outer;
}

void QtBackend::ensure_window_state(int handle) {
    Panel* p = rt::ui::panel(handle);
    PanelView* v = view(handle);
    if (!p || !v || p->parent == 0) return;
    // A child panel installed as a pop-up shows as a window of its own, and
    // goes back inside its parent when the pop-up is removed.
    const bool want_window = rt::ui::is_popup(handle);
    if (want_window == v->window) return;
    PanelView* parent = view(p->parent);
    v->window = want_window;
    if (want_window) {
        v->outer->setParent(parent ? parent->outer->window() : nullptr, Qt::Dialog);
    } else {
        v->outer->setParent(parent ? parent->surface : nullptr, Qt::Widget);
    }
}

void QtBackend::panel_changed(int handle) {
    if (!app_) return;
    Panel* p = rt::ui::panel(handle);
    PanelView* v = view(handle);
    if (!p || !v) return;
    ensure_window_state(handle);
    place(*v, *p);
    if (v->window) {
        // Modality takes effect when a window is shown.
        const Qt::WindowModality modality = rt::ui::is_popup(handle) ? Qt::ApplicationModal : Qt::NonModal;
        if (v->outer->windowModality() != modality) {
            v->outer->hide();
            v->outer->setWindowModality(modality);
        }
        // The close box can be hidden (dialogs that only end by accepting).
        Qt::WindowFlags f = v->outer->windowFlags();
        const bool had = f.testFlag(Qt::WindowCloseButtonHint);
        if (had != p->close_item_visible) {
            f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint;
            f.setFlag(Qt::WindowCloseButtonHint, p->close_item_visible);
            v->outer->setWindowFlags(f);
        }
    }
    // Only a panel that appears comes to the front: relabelling a shown
    // panel must not pull it over a pop-up.
    if (p->visible && v->outer->isHidden()) {
        v->outer->show();
        v->outer->raise();
        if (v->window) v->outer->activateWindow();
    } else if (!p->visible && !v->outer->isHidden()) {
        v->outer->hide();
    }
}

void QtBackend::menubar_changed(int handle) {
    if (!app_) return;
    Panel* p = rt::ui::panel(handle);
    PanelView* v = view(handle);
    rt::ui::MenuBar* mb = p ? rt::ui::menubar(p->menubar) : nullptr;
    if (!v || !v->menubar || !mb) return;
    v->menubar->clear();
    const int bar = mb->handle;
    for (const auto& m : mb->menus) {
        QMenu* menu = v->menubar->addMenu(qs(m.label));
        menu->setObjectName(QString::fromStdString(m.name));
        menu->setEnabled(!m.dimmed);
        for (const auto& it : m.items) {
            if (it.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(qs(it.label));
            a->setObjectName(QString::fromStdString(it.name));
            a->setEnabled(!it.dimmed);
            if (it.checked) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            const int id = it.id;
            QObject::connect(a, &QAction::triggered, a, [handle, bar, id] {
                rt::ui::post(QueuedEvent{EventKind::menu, handle, id, bar, 0});
            });
        }
    }
    place(*v, *p);
}

void QtBackend::tab_order(int handle) {
    PanelView* v = view(handle);
    Panel* p = rt::ui::panel(handle);
    if (!v || !p) return;
    // Tab follows the layout: top to bottom, then left to right.
    std::vector<const Control*> order;
    for (const auto& c : p->controls) {
        auto it = v->controls.find(c.id);
        if (it != v->controls.end() && it->second.widget && it->second.widget->focusPolicy() != Qt::NoFocus) {
            order.push_back(&c);
        }
    }
    std::stable_sort(order.begin(), order.end(), [](const Control* a, const Control* b) {
        return a->top != b->top ? a->top < b->top : a->left < b->left;
    });
    for (size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(v->controls[order[i - 1]->id].widget, v->controls[order[i]->id].widget);
    }
}

// ---- controls ----

void QtBackend::build_control(int handle, Control& c) {
    PanelView* v = view(handle);
    if (!v) return;
    ControlView cv;
    QWidget* s = v->surface;
    const int id = c.id;
    switch (c.style) {
        case CTRL_NUMERIC: {
            const bool whole = c.data_type != VAL_DOUBLE && c.data_type != VAL_FLOAT;
            QAbstractSpinBox* box = nullptr;
            if (whole && c.data_type != VAL_UNSIGNED_INTEGER) {
                auto* sb = new QSpinBox(s);
                QObject::connect(sb, &QSpinBox::valueChanged, sb, [this, handle, id](int val) {
                    if (updating_) return;
                    rt::ui::user_set_number(handle, id, val);
                    commit(handle, id);
                });
                box = sb;
            } else {
                auto* db = new QDoubleSpinBox(s);
                QObject::connect(db, &QDoubleSpinBox::valueChanged, db, [this, handle, id](double val) {
                    if (updating_) return;
                    rt::ui::user_set_number(handle, id, val);
                    commit(handle, id);
                });
                box = db;
            }
            box->setKeyboardTracking(false);  // a value counts when Enter is pressed or the field is left
            box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
            box->installEventFilter(this);
            cv.widget = box;
            break;
        }
        case CTRL_STRING:
        case CTRL_PASSWORD: {
            auto* le = new QLineEdit(s);
            if (c.style == CTRL_PASSWORD) le->setEchoMode(QLineEdit::Password);
            QObject::connect(le, &QLineEdit::returnPressed, le, [this, handle, id, le] {
                rt::ui::user_set_text(handle, id, bytes(le->text()));
                commit(handle, id);
            });
            QObject::connect(le, &QLineEdit::editingFinished, le, [this, handle, id, le] {
                Control* m = rt::ui::control(handle, id);
                if (updating_ || !m || le->hasFocus()) return;  // Enter is handled above
                const std::string now = bytes(le->text());
                if (now == m->text) return;
                rt::ui::user_set_text(handle, id, now);
                commit(handle, id);
            });
            cv.widget = le;
            break;
        }
        case CTRL_TEXT_MSG: {
            auto* l = new QLabel(s);
            l->setTextFormat(Qt::PlainText);
            cv.widget = l;
            break;
        }
        case CTRL_RING: {
            auto* cb = new QComboBox(s);
            QObject::connect(cb, &QComboBox::activated, cb, [this, handle, id](int index) {
                rt::ui::user_set_index(handle, id, index);
                commit(handle, id);
            });
            cv.widget = cb;
            break;
        }
        case CTRL_BINARY_SWITCH: {
            auto* b = new QPushButton(s);
            b->setCheckable(true);
            QObject::connect(b, &QPushButton::clicked, b, [this, handle, id](bool on) {
                rt::ui::user_set_number(handle, id, on ? 1 : 0);
                // The caption follows the new state before the callback runs,
                // which may take a while (opening a link).
                if (Control* m = rt::ui::control(handle, id)) sync_control(handle, *m);
                commit(handle, id);
            });
            cv.widget = b;
            break;
        }
        case CTRL_COMMAND_BUTTON: {
            auto* b = new QPushButton(s);
            b->installEventFilter(this);  // Enter presses a focused button
            QObject::connect(b, &QPushButton::clicked, b, [this, handle, id] { commit(handle, id); });
            cv.widget = b;
            break;
        }
        case CTRL_LIST_BOX: {
            auto* lw = new QListWidget(s);
            QObject::connect(lw, &QListWidget::currentRowChanged, lw, [this, handle, id](int row) {
                if (updating_ || row < 0) return;
                rt::ui::user_set_index(handle, id, row);
                commit(handle, id);
            });
            cv.widget = lw;
            break;
        }
        case CTRL_TIMER:
            break;
        case CTRL_PICTURE: {
            auto* l = new QLabel(s);
            l->setAlignment(Qt::AlignCenter);
            cv.widget = l;
            break;
        }
        case CTRL_TABLE: {
            auto* t = new QTableWidget(s);
            t->setEditTriggers(QAbstractItemView::NoEditTriggers);
            cv.widget = t;
            break;
        }
        case CTRL_TEXT_BOX: {
            auto* te = new QPlainTextEdit(s);
            te->installEventFilter(this);  // leaving the box commits a change
            cv.widget = te;
            break;
        }
        case CTRL_LED: {
            auto* l = new QLabel(s);
            cv.widget = l;
            break;
        }
        default:
            break;
    }
    const bool captioned =
        c.style != CTRL_COMMAND_BUTTON && c.style != CTRL_TEXT_MSG && c.style != CTRL_TIMER && c.style != CTRL_PICTURE;
    if (captioned) cv.label = new QLabel(s);
    if (cv.widget) {
        cv.widget->setObjectName(QString::fromStdString(c.name));
        cv.widget->installEventFilter(this);
    }
    v->controls[id] = cv;
    sync_control(handle, c);
    if (cv.widget) cv.widget->show();
    if (cv.label) cv.label->show();
}

void QtBackend::sync_control(int handle, Control& c) {
    PanelView* v = view(handle);
    if (!v) return;
    auto it = v->controls.find(c.id);
    if (it == v->controls.end()) return;
    ControlView& cv = it->second;
    Guard g(updating_);
    if (cv.label) {
        cv.label->setText(qs(c.label));
        cv.label->setGeometry(c.left, c.top - kLabelHeight, std::max(c.width, cv.label->sizeHint().width()),
                              kLabelHeight);
        cv.label->setVisible(c.visible && !c.label.empty());
        cv.label->setEnabled(!c.dimmed);
    }
    QWidget* w = cv.widget;
    if (!w) return;
    w->setGeometry(c.left, c.top, c.width, c.height);
    w->setVisible(c.visible);
    w->setEnabled(!c.dimmed);
    const bool indicator = c.mode == VAL_INDICATOR;
    switch (c.style) {
        case CTRL_NUMERIC: {
            const double lo = c.has_range ? c.min : -DBL_MAX;
            const double hi = c.has_range ? c.max : DBL_MAX;
            const QString unit = c.unit.empty() ? QString() : " " + qs(c.unit);
            if (auto* sb = qobject_cast<QSpinBox*>(w)) {
                double tlo = INT_MIN, thi = INT_MAX;
                if (c.data_type == VAL_UNSIGNED_CHAR) tlo = 0, thi = 255;
                if (c.data_type == VAL_UNSIGNED_SHORT_INTEGER) tlo = 0, thi = 65535;
                sb->setRange(static_cast<int>(std::max(lo, tlo)), static_cast<int>(std::min(hi, thi)));
                sb->setDisplayIntegerBase(c.format == "hex" ? 16 : 10);
                sb->setSuffix(unit);
                sb->setValue(static_cast<int>(c.num));
                sb->setReadOnly(indicator);
            } else if (auto* db = qobject_cast<QDoubleSpinBox*>(w)) {
                const bool whole = c.data_type == VAL_UNSIGNED_INTEGER;
                db->setDecimals(whole ? 0 : c.precision);
                db->setRange(whole ? std::max(lo, 0.0) : lo, whole ? std::min(hi, 4294967295.0) : hi);
                db->setSuffix(unit);
                db->setValue(c.num);
                db->setReadOnly(indicator);
            }
            auto* box = static_cast<QAbstractSpinBox*>(w);
            box->setButtonSymbols(indicator ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
            box->setAlignment(Qt::AlignRight);
            break;
        }
        case CTRL_STRING:
        case CTRL_PASSWORD: {
            auto* le = static_cast<QLineEdit*>(w);
            if (le->text() != qs(c.text)) le->setText(qs(c.text));
            le->setMaxLength(c.max_length > 0 ? c.max_length : 255);
            le->setReadOnly(indicator);
            le->setEchoMode(c.style == CTRL_PASSWORD ? QLineEdit::Password : QLineEdit::Normal);
            break;
        }
        case CTRL_TEXT_MSG: {
            // A text message grows to show its whole text.
            auto* l = static_cast<QLabel*>(w);
            l->setText(qs(c.text));
            l->resize(std::max(c.width, l->sizeHint().width()), std::max(c.height, l->sizeHint().height()));
            break;
        }
        case CTRL_RING: {
            auto* cb = static_cast<QComboBox*>(w);
            if (cb->count() != static_cast<int>(c.items.size())) {
                cb->clear();
                for (const auto& item : c.items)
                    cb->addItem(qs(item.label));
            } else {
                for (int i = 0; i < cb->count(); ++i)
                    cb->setItemText(i, qs(c.items[i].label));
            }
            cb->setCurrentIndex(c.index);
            cb->setEnabled(!c.dimmed && !indicator);
            break;
        }
        case CTRL_BINARY_SWITCH: {
            auto* b = static_cast<QPushButton*>(w);
            const bool on = c.num != 0;
            b->setChecked(on);
            // Green when on, through the palette: a style sheet would load
            // Qt's style-sheet engine for one widget (most of a megabyte).
            QPalette pal = b->style()->standardPalette();
            if (on) {
                pal.setColor(QPalette::Button, QColor(0x43, 0xa0, 0x47));
                pal.setColor(QPalette::ButtonText, Qt::white);
            }
            b->setPalette(pal);
            const std::string& t = on ? c.on_label : c.off_label;
            b->setText(t.empty() ? (on ? "On" : "Off") : qs(t));
            b->setEnabled(!c.dimmed && !indicator);
            break;
        }
        case CTRL_COMMAND_BUTTON:
            static_cast<QPushButton*>(w)->setText(qs(c.label));
            break;
        case CTRL_LIST_BOX: {
            auto* lw = static_cast<QListWidget*>(w);
            lw->clear();
            for (const auto& item : c.items)
                lw->addItem(qs(item.label));
            lw->setCurrentRow(c.index);
            break;
        }
        case CTRL_PICTURE: {
            auto* l = static_cast<QLabel*>(w);
            // Through QIcon, so that an .ico file gives its image closest
            // to the control's size rather than its first one.
            const QIcon icon = load_icon(c.image);
            const QPixmap pm = icon.isNull() ? QPixmap() : icon.pixmap(QSize(c.width, c.height));
            if (pm.isNull()) {
                l->clear();
            } else {
                l->setPixmap(pm.scaled(c.width, c.height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
            break;
        }
        case CTRL_TABLE: {
            auto* t = static_cast<QTableWidget*>(w);
            t->setRowCount(static_cast<int>(c.cells.size()));
            t->setColumnCount(c.columns);
            for (int r = 0; r < static_cast<int>(c.cells.size()); ++r) {
                for (int k = 0; k < c.columns; ++k)
                    t->setItem(r, k, new QTableWidgetItem(qs(c.cells[r][k])));
            }
            break;
        }
        case CTRL_TEXT_BOX: {
            auto* te = static_cast<QPlainTextEdit*>(w);
            if (te->toPlainText() != qs(c.text)) te->setPlainText(qs(c.text));
            te->setReadOnly(indicator);
            break;
        }
        case CTRL_LED: {
            const int d = std::min(c.width, c.height);
            w->setStyleSheet(QString("background: %1; border: 1px solid #555; border-radius: %2px;")
                                 .arg(c.num != 0 ? "#e53935" : "#5d4037")
                                 .arg(d / 2));
            w->setFixedSize(d, d);
            break;
        }
        default:
            break;
    }
}

void QtBackend::control_created(int handle, int id) {
    if (!app_) return;
    Control* c = rt::ui::control(handle, id);
    if (!c) return;
    build_control(handle, *c);
    tab_order(handle);
}

void QtBackend::control_changed(int handle, int id, Change) {
    if (Control* c = rt::ui::control(handle, id)) sync_control(handle, *c);
}

void QtBackend::control_discarded(int handle, int id) {
    PanelView* v = view(handle);
    if (!v) return;
    auto it = v->controls.find(id);
    if (it == v->controls.end()) return;
    delete it->second.widget;
    delete it->second.label;
    v->controls.erase(it);
}

void QtBackend::focus(int handle, int id) {
    PanelView* v = view(handle);
    if (!v) return;
    auto it = v->controls.find(id);
    if (it != v->controls.end() && it->second.widget) it->second.widget->setFocus(Qt::OtherFocusReason);
}

bool QtBackend::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    // Which control is this?
    int handle = 0, id = 0;
    for (auto& [h, v] : views_) {
        for (auto& [cid, cv] : v.controls) {
            if (cv.widget == w) {
                handle = h;
                id = cid;
            }
        }
    }
    if (!handle) return false;
    switch (event->type()) {
        case QEvent::FocusIn:
            if (Panel* p = rt::ui::panel(handle)) p->active_ctrl = id;
            rt::ui::post(QueuedEvent{EventKind::focus_in, handle, id, 0, 0});
            break;
        case QEvent::FocusOut: {
            if (auto* te = qobject_cast<QPlainTextEdit*>(w)) {
                Control* m = rt::ui::control(handle, id);
                const std::string now = bytes(te->toPlainText());
                if (m && now != m->text && !updating_) {
                    rt::ui::user_set_text(handle, id, now);
                    commit(handle, id);
                }
            }
            rt::ui::post(QueuedEvent{EventKind::focus_out, handle, id, 0, 0});
            break;
        }
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) break;
            if (auto* b = qobject_cast<QPushButton*>(w)) {
                b->click();
                return true;
            }
            if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) {
                // Enter commits the field even when its value did not change.
                Control* m = rt::ui::control(handle, id);
                const double before = m ? m->num : 0;
                box->interpretText();
                m = rt::ui::control(handle, id);
                if (m && m->num == before && m->mode != VAL_INDICATOR) commit(handle, id);
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}

// ---- message boxes, cursor, text ----

rt::ui::PopupAnswer QtBackend::popup(const rt::ui::PopupRequest& r) {
    rt::ui::PopupAnswer answer;
    if (!app_) return answer;
    QDialog dlg(QApplication::activeWindow());
    dlg.setWindowTitle(qs(r.title));
    dlg.setModal(true);
    auto* layout = new QVBoxLayout(&dlg);
    auto* text = new QLabel(qs(r.message), &dlg);
    text->setTextFormat(Qt::PlainText);
    text->setMinimumWidth(220);
    layout->addWidget(text);
    QLineEdit* input = nullptr;
    if (r.wants_text) {
        input = new QLineEdit(&dlg);
        input->setMaxLength(r.max_text);
        layout->addWidget(input);
    }
    auto* row = new QHBoxLayout;
    row->addStretch();
    int chosen = r.escape_button > 0 ? r.escape_button : static_cast<int>(r.buttons.size());
    for (size_t i = 0; i < r.buttons.size(); ++i) {
        auto* b = new QPushButton(qs(r.buttons[i]), &dlg);
        const int n = static_cast<int>(i) + 1;
        b->setDefault(n == (r.enter_button > 0 ? r.enter_button : 1));
        QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, &chosen, n] {
            chosen = n;
            dlg.accept();
        });
        row->addWidget(b);
    }
    row->addStretch();
    layout->addLayout(row);
    if (input) input->setFocus();
    dlg.exec();
    answer.button = chosen;
    if (input) answer.response = bytes(input->text());
    return answer;
}

void QtBackend::cursor(int style) {
    if (!app_) return;
    if (style == VAL_HOUR_GLASS_CURSOR && !override_cursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        override_cursor_ = 1;
    } else if (style == VAL_DEFAULT_CURSOR && override_cursor_) {
        QApplication::restoreOverrideCursor();
        override_cursor_ = 0;
    }
}

int QtBackend::text_width(const std::string& text) {
    if (!app_) return rt::ui::default_text_width(text);
    const QFontMetrics fm(QApplication::font());
    int best = 0;
    for (const QString& line : qs(text).split('\n'))
        best = std::max(best, fm.horizontalAdvance(line));
    return best + 4;
}

// ---- tray ----

void QtBackend::installed(int handle) {
    if (!app_) return;
    // Made even when the desktop has no tray yet: Qt puts the icon in a tray
    // that starts later (a program started with the session, before its panel).
    Tray& t = trays_[handle];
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

}  // namespace

QWidget* panel_widget(int panel) {
    PanelView* v = g_backend ? g_backend->view(panel) : nullptr;
    return v ? v->outer : nullptr;
}

QWidget* control_widget(int panel, int control) {
    PanelView* v = g_backend ? g_backend->view(panel) : nullptr;
    if (!v) return nullptr;
    auto it = v->controls.find(control);
    return it == v->controls.end() ? nullptr : it->second.widget;
}

QSystemTrayIcon* tray_icon(int handle) {
    return g_backend ? g_backend->tray(handle) : nullptr;
}

}  // namespace rt::qt

namespace rt {
bool ui_use_qt_backend() {
    const char* mode = std::getenv("KV9TM_UI");
    if (mode && std::string(mode) == "headless") return false;
    rt::ui::set_backend(std::make_unique<rt::qt::QtBackend>());
    return true;
}
}  // namespace rt
