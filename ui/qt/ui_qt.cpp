// Qt 6 Widgets back end. Every panel is a window (a child panel is a framed
// area inside its parent), every control its natural widget. Widgets never
// run user callbacks: what the user does is written into the model and
// queued, and the one event loop of ui_loop.cpp dispatches it. The loop
// sleeps in QCoreApplication::processEvents, woken by input, by a timer set
// for the next control timer, or by socket notifiers that mirror the TCP
// library's descriptors.
#include "ui/qt/ui_qt.h"

#include <poll.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "rt/clock.h"
#include "rt/io.h"
#include "ui/qt/ico.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/text_codec.h"
#include "ui/ui.h"

namespace rt::qt {

namespace {

CodePage g_page = CodePage::western1252;

QtBackend* g_backend = nullptr;
int g_argc = 0;
char** g_argv = nullptr;
bool g_in_wait = false;

const rt::IoObserver kObserver{&QtBackend::io_added, &QtBackend::io_removed};

}  // namespace

QString qs(const std::string& bytes) {
    const std::u16string u = decode_text(bytes, g_page);
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

std::string bytes(const QString& s) {
    return s.toUtf8().toStdString();
}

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
namespace {

// Larger than any icon; a bigger file is left to Qt's reader.
constexpr qint64 kMaxIconFile = 4 << 20;

void read_images(QImageReader& reader, QIcon& icon) {
    for (int i = 0; i < 64; ++i) {
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
        if (!reader.jumpToNextImage()) break;
    }
}

}  // namespace

QIcon load_icon(const std::string& name) {
    const QString path = resolve_file(name);
    QIcon icon;
    if (path.isEmpty()) return icon;
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "ico") {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxIconFile) {
            for (const QImage& image : read_ico(file.readAll()))
                icon.addPixmap(QPixmap::fromImage(image));
            if (!icon.isNull()) return icon;
        }
    }
    // Even with the format named, Qt's reader first asks the image plugins
    // that detect formats by content (for an .ico: the SVG one, which loads
    // the SVG module, then GIF) before the plugin of the format: only that
    // one is asked here. A file whose suffix does not tell its format is then
    // read by its content, as before.
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(format.isEmpty());
    read_images(reader, icon);
    if (icon.isNull() && !format.isEmpty()) {
        QImageReader by_content(path, format);
        read_images(by_content, icon);
    }
    return icon;
}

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
    file_dialog_.reset();
    app_.reset();
}

// Qt's own globals die at exit in reverse order of creation; the back end
// must go before them, so it is torn down by an exit handler registered
// after the application object exists.
void tear_down_at_exit() {
    rt::ui::set_backend(nullptr);
}

void tear_down_before_globals_made_now() {
    // Handlers run in reverse order of registration: registered again, the
    // teardown comes before the globals just made. Running twice is harmless.
    std::atexit(tear_down_at_exit);
}

namespace {

const char* g_program = "kv9tm";
QtMessageHandler g_qt_messages = nullptr;

// A program that asked for windows and cannot open any has nothing to show:
// it says why and ends with status 1, rather than running on unseen (or
// letting Qt abort).
[[noreturn]] void no_display(const std::string& why) {
    std::fprintf(stderr, "%s: cannot open its windows: %s\n", g_program, why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// While the application object starts: Qt's fatal message (no window
// system could be reached) ends the program as above; others pass on.
void startup_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) no_display(message.toStdString());
    if (g_qt_messages) g_qt_messages(type, context, message);
}

// The icon of a menu bar's extension button, which shows only when the
// menus do not fit, taken from the style when first drawn. Every menu bar
// creates that button; the style reads its icon from files through
// QIcon::addFile, which loads the icon-engine plugins, the JPEG plugin and
// libjpeg: a share of the start-up for a button our panels never show.
class DeferredIcon final : public QIconEngine {
  public:
    DeferredIcon(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new DeferredIcon(style_, which_); }

  private:
    const QIcon& icon() {
        if (!loaded_ && style_) icon_ = style_->standardIcon(which_);
        loaded_ = true;
        return icon_;
    }
    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    bool loaded_ = false;
    QIcon icon_;
};

// The platform's style (or the one -style names), with the extension
// buttons' icons deferred.
class Style final : public QProxyStyle {
  public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
        if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new DeferredIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

bool QtBackend::init(int argc, char* argv[]) {
    if (argc > 0 && argv && argv[0] && *argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        g_program = slash ? slash + 1 : argv[0];
    }
    const std::string platform = set("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    if (platform.empty() && !set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        no_display("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    if (platform.starts_with("xcb") && !set("DISPLAY")) no_display("no X display (DISPLAY is not set)");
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
    g_qt_messages = qInstallMessageHandler(startup_messages);
    app_ = std::make_unique<QApplication>(g_argc, g_argv);
    qInstallMessageHandler(g_qt_messages);
    QApplication::setStyle(new Style);
    // Menu bars stay in their panels (qt_panels.cpp). Said once here, a menu
    // bar's constructor no longer asks the platform for a global menu (on
    // X11 through the session bus, which libdbus may fork to start) only for
    // the bar to drop it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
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

void panel_painted() {
    if (g_backend) g_backend->first_frame_painted();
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
