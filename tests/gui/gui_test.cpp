// The Qt back end in a real X server: a panel from a resource file becomes a
// window with the expected widgets; clicks, typing and the close box reach
// the callbacks through the one loop; a transaction's wait repaints without
// running callbacks; descriptors and timers are served while Qt waits; the
// tray icons sit in a real tray and their menu hangs the modem up.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Demo.h"
#include "base/modem_call.h"
#include "engines/modem_popup.h"
#include "i18n/text_table.h"
#include "rt/clock.h"
#include "rt/io.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "support/modem_menu_line.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "ui/qt/ico.h"
#include "ui/qt/log_view.h"
#include "ui/qt/text_codec.h"
#include "ui/qt/ui_qt.h"
#include "ui/ui.h"
#include "zorv/iconos.h"

namespace ut = rt::ui_test;

namespace {
std::vector<std::string> g_log;
double g_value = 0;
}  // namespace

int Demo_PanelCB(int, int event, void*, int, int) {
    if (event == EVENT_CLOSE) g_log.push_back("close");
    return 0;
}
int Demo_Commit(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    g_log.push_back("commit " + std::to_string(control));
    if (control == DEMO_VOLTAGE) GetCtrlVal(panel, control, &g_value);
    return 0;
}
int Demo_Quit(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(7);
    return 0;
}
int Demo_Tick(int, int, int event, void*, int, int) {
    if (event == EVENT_TIMER_TICK) g_log.push_back("tick");
    return 0;
}
void Demo_Menu(int, int item, void*, int) {
    g_log.push_back("menu " + std::to_string(item));
}

namespace {

template <typename T>
T* widget(int panel, int control) {
    return qobject_cast<T*>(rt::qt::control_widget(panel, control));
}

bool logged(const std::string& line) {
    return ut::run_until([&] { return std::find(g_log.begin(), g_log.end(), line) != g_log.end(); }, 5.0);
}

class Gui : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        panel_ = LoadPanel(0, KV9TM_DEMO_UIR, DEMO);
        ASSERT_GT(panel_, 0) << rt::ui_last_error();
        ASSERT_EQ(DisplayPanel(panel_), 0);
        window_ = rt::qt::panel_widget(panel_);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
    void TearDown() override { DiscardPanel(panel_); }
    int panel_ = 0;
    QWidget* window_ = nullptr;
};

TEST_F(Gui, PanelOpensAsAWindowWithItsWidgets) {
    EXPECT_TRUE(window_->isWindow());
    EXPECT_EQ(window_->windowTitle(), "KV9TM demo panel");
    auto* voltage = widget<QDoubleSpinBox>(panel_, DEMO_VOLTAGE);
    ASSERT_NE(voltage, nullptr);
    EXPECT_EQ(voltage->decimals(), 2);
    EXPECT_EQ(voltage->suffix(), " V");
    EXPECT_DOUBLE_EQ(voltage->value(), 230.5);
    auto* address = widget<QSpinBox>(panel_, DEMO_ADDRESS);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->maximum(), 255);
    auto* mode = widget<QComboBox>(panel_, DEMO_MODE);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->count(), 3);
    EXPECT_EQ(mode->currentText(), "Digital");
    auto* name = widget<QLineEdit>(panel_, DEMO_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "127.0.0.1");
    EXPECT_EQ(name->maxLength(), 15);
    auto* sw = widget<QPushButton>(panel_, DEMO_SWITCH);
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(sw->isCheckable());
    EXPECT_FALSE(sw->isChecked());
    EXPECT_FALSE(widget<QPushButton>(panel_, DEMO_DIM)->isEnabled());
    EXPECT_EQ(widget<QLabel>(panel_, DEMO_STATUS)->text(), "Identity: 1");
    EXPECT_EQ(rt::qt::control_widget(panel_, DEMO_TICK), nullptr);  // timers have no widget
    auto* bar = window_->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), "File");

    // Model changes show at once; a child panel sits inside its parent.
    SetCtrlVal(panel_, DEMO_STATUS, "Identity: 7");
    SetCtrlAttribute(panel_, DEMO_OK, ATTR_DIMMED, 1);
    EXPECT_EQ(widget<QLabel>(panel_, DEMO_STATUS)->text(), "Identity: 7");
    EXPECT_FALSE(widget<QPushButton>(panel_, DEMO_OK)->isEnabled());
    const int child = LoadPanel(panel_, KV9TM_DEMO_UIR, CHILD);
    DisplayPanel(child);
    QWidget* frame = rt::qt::panel_widget(child);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isWindow());
    EXPECT_EQ(frame->window(), window_);
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(Gui, ClicksTypingAndTheCloseBoxReachTheCallbacks) {
    QTest::mouseClick(widget<QPushButton>(panel_, DEMO_OK), Qt::LeftButton);
    EXPECT_TRUE(logged("commit " + std::to_string(DEMO_OK)));

    // A dimmed button takes no click.
    QTest::mouseClick(widget<QPushButton>(panel_, DEMO_DIM), Qt::LeftButton);
    ut::run_until_idle();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "commit " + std::to_string(DEMO_DIM)), 0);

    // Typing a number and Enter commits the field with the typed value.
    auto* voltage = widget<QDoubleSpinBox>(panel_, DEMO_VOLTAGE);
    voltage->setFocus();
    voltage->selectAll();
    QTest::keyClicks(voltage, "12.75");
    QTest::keyClick(voltage, Qt::Key_Return);
    EXPECT_TRUE(logged("commit " + std::to_string(DEMO_VOLTAGE)));
    EXPECT_DOUBLE_EQ(g_value, 12.75);

    // The switch toggles and commits; the model holds the new state.
    QTest::mouseClick(widget<QPushButton>(panel_, DEMO_SWITCH), Qt::LeftButton);
    EXPECT_TRUE(logged("commit " + std::to_string(DEMO_SWITCH)));
    int on = 0;
    GetCtrlVal(panel_, DEMO_SWITCH, &on);
    EXPECT_EQ(on, 1);

    // The ring by keyboard: the next item, carrying its value.
    auto* mode = widget<QComboBox>(panel_, DEMO_MODE);
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    EXPECT_TRUE(logged("commit " + std::to_string(DEMO_MODE)));
    int v = 0;
    GetCtrlVal(panel_, DEMO_MODE, &v);
    EXPECT_EQ(v, 2);

    // Tab follows the layout: along the first row, then down to the next.
    voltage->setFocus();
    QTest::keyClick(voltage, Qt::Key_Tab);
    EXPECT_EQ(window_->focusWidget(), rt::qt::control_widget(panel_, DEMO_ADDRESS));
    QTest::keyClick(window_->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window_->focusWidget(), rt::qt::control_widget(panel_, DEMO_MODE));

    // A menu item.
    auto* bar = window_->findChild<QMenuBar*>();
    bar->actions()[1]->menu()->actions()[0]->trigger();
    EXPECT_TRUE(logged("menu " + std::to_string(DEMOBAR_HELP_ABOUT)));

    // The window's close box.
    window_->close();
    EXPECT_TRUE(logged("close"));
    EXPECT_TRUE(window_->isVisible());  // closing is the program's decision

    // The exit button ends the loop with its value.
    ut::when_idle([&] { QTest::mouseClick(widget<QPushButton>(panel_, DEMO_EXIT), Qt::LeftButton); });
    EXPECT_EQ(RunUserInterface(), 7);
}

// A numeric field commits on Enter, or when the focus leaves it with another
// value; the wheel and the arrow keys only step what it shows, and the wheel
// over a field without the focus changes nothing.
TEST_F(Gui, NumericFieldsCommitOnlyWhenMeant) {
    auto* voltage = widget<QDoubleSpinBox>(panel_, DEMO_VOLTAGE);
    auto* ok = widget<QPushButton>(panel_, DEMO_OK);
    const std::string commit = "commit " + std::to_string(DEMO_VOLTAGE);
    auto commits = [&] {
        ut::run_until_idle();
        return std::count(g_log.begin(), g_log.end(), commit);
    };
    auto wheel = [](QWidget* w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(w, &e);
    };
    EXPECT_EQ(voltage->focusPolicy(), Qt::StrongFocus);

    ok->setFocus();
    wheel(voltage);
    EXPECT_DOUBLE_EQ(voltage->value(), 230.5);
    EXPECT_EQ(commits(), 0);

    voltage->setFocus();
    wheel(voltage);
    QTest::keyClick(voltage, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(voltage->value(), 232.5);
    EXPECT_EQ(commits(), 0);
    double v = 0;
    GetCtrlVal(panel_, DEMO_VOLTAGE, &v);
    EXPECT_DOUBLE_EQ(v, 230.5);

    QTest::keyClick(voltage, Qt::Key_Return);
    EXPECT_EQ(commits(), 1);
    EXPECT_DOUBLE_EQ(g_value, 232.5);

    // Left unchanged: nothing; left changed: one commit with the new value.
    ok->setFocus();
    EXPECT_EQ(commits(), 1);
    voltage->setFocus();
    QTest::keyClick(voltage, Qt::Key_Down);
    ok->setFocus();
    EXPECT_EQ(commits(), 2);
    EXPECT_DOUBLE_EQ(g_value, 231.5);

    // A value the program shows is not the user's: leaving does not commit.
    voltage->setFocus();
    SetCtrlVal(panel_, DEMO_VOLTAGE, 12.345);
    ok->setFocus();
    EXPECT_EQ(commits(), 2);
    GetCtrlVal(panel_, DEMO_VOLTAGE, &v);
    EXPECT_DOUBLE_EQ(v, 12.345);  // kept as given, not as the field rounds it
}

// A value update sets the value only: range, precision and unit go to the
// widget when they change (setting them re-formats the field's limits, which
// cost the polling panels most of their CPU time).
TEST_F(Gui, ANumericFieldTakesItsAttributesOnlyWhenTheyChange) {
    auto* voltage = widget<QDoubleSpinBox>(panel_, DEMO_VOLTAGE);
    ASSERT_NE(voltage, nullptr);
    EXPECT_EQ(voltage->decimals(), 2);
    // Marks left on the widget behind the model's back stay through value
    // updates...
    voltage->setDecimals(4);
    voltage->setSuffix(" mark");
    SetCtrlVal(panel_, DEMO_VOLTAGE, 231.25);
    EXPECT_EQ(voltage->decimals(), 4);
    EXPECT_EQ(voltage->suffix(), " mark");
    EXPECT_DOUBLE_EQ(voltage->value(), 231.25);
    // ...and go when an attribute changes.
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_PRECISION, 3);
    EXPECT_EQ(voltage->decimals(), 3);
    EXPECT_EQ(voltage->suffix(), " V");
    EXPECT_DOUBLE_EQ(voltage->maximum(), 1000.0);
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_MAX_VALUE, 500.0);
    EXPECT_DOUBLE_EQ(voltage->maximum(), 500.0);
}

// A value never read shows as "—" in place of the number until a value
// comes. Passing through the field leaves it and commits nothing; what the
// user types over it is their entry.
TEST_F(Gui, ANumericFieldShowsItsPlaceholderInsteadOfTheNumber) {
    auto* voltage = widget<QDoubleSpinBox>(panel_, DEMO_VOLTAGE);
    auto* address = widget<QSpinBox>(panel_, DEMO_ADDRESS);
    auto* ok = widget<QPushButton>(panel_, DEMO_OK);
    ASSERT_NE(voltage, nullptr);
    ASSERT_NE(address, nullptr);
    const QString dash = QString::fromUtf8("\u2014");
    const std::string commit = "commit " + std::to_string(DEMO_VOLTAGE);
    auto commits = [&] {
        ut::run_until_idle();
        return std::count(g_log.begin(), g_log.end(), commit);
    };
    ASSERT_EQ(SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_PLACEHOLDER_TEXT, "\u2014"), 0);
    ASSERT_EQ(SetCtrlAttribute(panel_, DEMO_ADDRESS, ATTR_PLACEHOLDER_TEXT, "\u2014"), 0);
    EXPECT_EQ(voltage->text(), dash + " V");
    EXPECT_EQ(address->text(), dash);
    // A change of how the field looks keeps it.
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_PRECISION, 3);
    EXPECT_EQ(voltage->text(), dash + " V");

    voltage->setFocus();
    ok->setFocus();
    EXPECT_EQ(commits(), 0);
    EXPECT_EQ(voltage->text(), dash + " V");
    double v = 0;
    GetCtrlVal(panel_, DEMO_VOLTAGE, &v);
    EXPECT_DOUBLE_EQ(v, 230.5);
    // Enter on it commits the value underneath, never a 0 read from the dash.
    voltage->setFocus();
    QTest::keyClick(voltage, Qt::Key_Return);
    EXPECT_EQ(commits(), 1);
    EXPECT_DOUBLE_EQ(g_value, 230.5);

    // Typed over: the entry, committed as any other.
    QTest::keyClicks(voltage, "12");
    EXPECT_EQ(voltage->text(), "12 V");
    QTest::keyClick(voltage, Qt::Key_Return);
    EXPECT_EQ(commits(), 2);
    EXPECT_DOUBLE_EQ(g_value, 12.0);
    EXPECT_EQ(voltage->text(), "12.000 V");
    char text[256] = "unread";
    GetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_PLACEHOLDER_TEXT, text);
    EXPECT_STREQ(text, "");

    // A value the program sets takes its place.
    SetCtrlVal(panel_, DEMO_ADDRESS, 9);
    EXPECT_EQ(address->text(), "9");
}

// Greyed as a value that is not current, a field looks like a disabled one
// but still takes input.
TEST_F(Gui, AFadedFieldIsGreyedAndStillTakesInput) {
    auto* voltage = widget<QDoubleSpinBox>(panel_, DEMO_VOLTAGE);
    ASSERT_NE(voltage, nullptr);
    const QColor normal = voltage->palette().color(QPalette::Active, QPalette::Text);
    const QColor grey = voltage->palette().color(QPalette::Disabled, QPalette::Text);
    ASSERT_NE(normal, grey);
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_FADED, 1);
    EXPECT_TRUE(voltage->isEnabled());
    EXPECT_EQ(voltage->palette().color(QPalette::Active, QPalette::Text), grey);
    EXPECT_EQ(voltage->palette().color(QPalette::Inactive, QPalette::Text), grey);
    SetCtrlVal(panel_, DEMO_VOLTAGE, 231.0);  // a value update keeps the look
    EXPECT_EQ(voltage->palette().color(QPalette::Active, QPalette::Text), grey);
    voltage->setFocus();
    QTest::keyClick(voltage, Qt::Key_Up);
    QTest::keyClick(voltage, Qt::Key_Return);
    EXPECT_TRUE(logged("commit " + std::to_string(DEMO_VOLTAGE)));
    EXPECT_DOUBLE_EQ(g_value, 232.0);
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_FADED, 0);
    EXPECT_EQ(voltage->palette().color(QPalette::Active, QPalette::Text), normal);
}

// The menu bar's extension button gets its icon only when drawn (loading it
// from the style's files would load image plugins at every menu bar), but
// gets it then.
TEST_F(Gui, TheMenuBarExtensionIconIsThereWhenDrawn) {
    for (auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QIcon icon = QApplication::style()->standardIcon(which);
        EXPECT_FALSE(icon.isNull());
        EXPECT_FALSE(icon.pixmap(QSize(16, 16)).isNull());
    }
}

TEST_F(Gui, ATransactionsWaitRepaintsButRunsNoCallback) {
    static int paints = 0;
    static bool in_wait = false;
    static bool callback_during_wait = false;
    struct PaintCounter : QObject {
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && in_wait) ++paints;
            return false;
        }
    } counter;
    QWidget* status = rt::qt::control_widget(panel_, DEMO_STATUS);
    status->installEventFilter(&counter);
    SetCtrlAttribute(
        panel_, DEMO_OK, ATTR_CALLBACK_FUNCTION_POINTER, +[](int p, int, int e, void*, int, int) {
            if (e != EVENT_COMMIT) return 0;
            g_log.push_back("long start");
            SetCtrlVal(p, DEMO_STATUS, "Reading...");
            in_wait = true;
            Delay(0.3);  // stands for a transaction's wait
            in_wait = false;
            g_log.push_back("long end");
            return 0;
        });
    SetCtrlAttribute(
        panel_, DEMO_NAME, ATTR_CALLBACK_FUNCTION_POINTER, +[](int, int, int e, void*, int, int) {
            if (e == EVENT_COMMIT) {
                if (in_wait) callback_during_wait = true;
                g_log.push_back("name");
            }
            return 0;
        });
    // The user clicks OK, then types into the name field and presses Enter
    // while the first callback is still waiting.
    auto* ok = widget<QPushButton>(panel_, DEMO_OK);
    auto* name = widget<QLineEdit>(panel_, DEMO_NAME);
    QTest::mouseClick(ok, Qt::LeftButton);
    name->setFocus();
    for (const char* key : {"1", "0"}) {
        QCoreApplication::postEvent(name, new QKeyEvent(QEvent::KeyPress, key[0], Qt::NoModifier, key));
    }
    QCoreApplication::postEvent(name, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    EXPECT_TRUE(logged("name"));
    EXPECT_FALSE(callback_during_wait);
    EXPECT_EQ(g_log, (std::vector<std::string>{"long start", "long end", "name"}));
    EXPECT_GT(paints, 0);
    char text[256];
    GetCtrlVal(panel_, DEMO_NAME, text);
    EXPECT_STREQ(text, "127.0.0.110");
}

TEST_F(Gui, AChildPanelInstalledAsPopupIsAModalWindow) {
    const int child = LoadPanel(panel_, KV9TM_DEMO_UIR, CHILD);
    ASSERT_EQ(InstallPopup(child), 0);
    QWidget* dialog = rt::qt::panel_widget(child);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->windowTitle(), "Counters");
    // Input to the panel behind goes nowhere; the close box operates the
    // pop-up's close control.
    QTest::mouseClick(widget<QPushButton>(panel_, DEMO_OK), Qt::LeftButton);
    dialog->close();
    EXPECT_TRUE(logged("commit " + std::to_string(CHILD_CLOSE)));
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "commit " + std::to_string(DEMO_OK)), 0);
    ASSERT_EQ(RemovePopup(0), 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->isWindow());  // back inside its parent, hidden
    QTest::mouseClick(widget<QPushButton>(panel_, DEMO_OK), Qt::LeftButton);
    EXPECT_TRUE(logged("commit " + std::to_string(DEMO_OK)));
}

extern "C" char** environ;

TEST_F(Gui, RealClicksDuringAWaitComeAfterItInOrder) {
    // xdotool clicks B twice through the X server while A's callback waits:
    // Qt holds the clicks back, and they commit B after A, both of them.
    static pid_t clicker = -1;
    static std::string where;
    QWidget* b = rt::qt::control_widget(panel_, DEMO_OK);
    const QPoint at = b->mapToGlobal(b->rect().center());
    where = std::to_string(at.x()) + " " + std::to_string(at.y());
    static bool b_during_wait = false;
    static bool in_wait = false;
    b_during_wait = in_wait = false;
    SetCtrlAttribute(
        panel_, DEMO_EXIT, ATTR_CALLBACK_FUNCTION_POINTER, +[](int, int, int e, void*, int, int) {
            if (e != EVENT_COMMIT) return 0;
            g_log.push_back("A start");
            const std::string cmd = "sleep 0.2; xdotool mousemove " + where + " click 1 click 1";
            const char* args[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
            EXPECT_EQ(posix_spawn(&clicker, "/bin/sh", nullptr, nullptr, const_cast<char**>(args), environ), 0);
            in_wait = true;
            Delay(1.0);  // the clicks land in here
            in_wait = false;
            g_log.push_back("A end");
            return 0;
        });
    SetCtrlAttribute(
        panel_, DEMO_OK, ATTR_CALLBACK_FUNCTION_POINTER, +[](int, int, int e, void*, int, int) {
            if (e == EVENT_COMMIT) {
                b_during_wait = b_during_wait || in_wait;
                g_log.push_back("B");
            }
            return 0;
        });
    struct PressCounter : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) ++n;
            return false;
        }
    } presses;
    b->installEventFilter(&presses);
    QTest::mouseClick(widget<QPushButton>(panel_, DEMO_EXIT), Qt::LeftButton);
    const bool done = ut::run_until([] { return std::count(g_log.begin(), g_log.end(), "B") == 2; }, 10.0);
    int status = 0;
    if (clicker > 0) waitpid(clicker, &status, 0);
    std::string seen;
    for (const auto& l : g_log)
        seen += l + "; ";
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(done) << seen << " clicked at " << where << " presses " << presses.n;
    EXPECT_FALSE(b_during_wait);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A start", "A end", "B", "B"}));
}

TEST_F(Gui, DescriptorsAndTimersAreServedWhileQtWaits) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    static int got = 0;
    got = 0;
    rt::io_add(
        sv[0], POLLIN,
        [](int fd, short, void*) {
            char c;
            if (read(fd, &c, 1) == 1) ++got;
            QuitUserInterface(got);
        },
        nullptr);
    SetCtrlAttribute(panel_, DEMO_TICK, ATTR_INTERVAL, 0.05);
    SetCtrlAttribute(panel_, DEMO_TICK, ATTR_ENABLED, 1);
    // The peer writes once the timer has ticked twice.
    SetCtrlAttribute(panel_, DEMO_TICK, ATTR_CALLBACK_DATA, static_cast<void*>(&sv[1]));
    SetCtrlAttribute(
        panel_, DEMO_TICK, ATTR_CALLBACK_FUNCTION_POINTER, +[](int p, int c, int e, void* d, int, int) {
            static int ticks = 0;
            if (e == EVENT_TIMER_TICK && ++ticks == 2) {
                EXPECT_EQ(write(*static_cast<int*>(d), "x", 1), 1);
                SetCtrlAttribute(p, c, ATTR_ENABLED, 0);
            }
            return 0;
        });
    const double t0 = Timer();
    EXPECT_EQ(RunUserInterface(), 1);
    EXPECT_GE(Timer() - t0, 0.1 - 0.01);
    EXPECT_LT(Timer() - t0, 2.0);
    rt::io_remove(sv[0]);
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Gui, ScreenshotOfTheDemoPanel) {
    SetCtrlVal(panel_, DEMO_STATUS, "Identity: 1   Port: 1:127.0.0.1:502");
    SetCtrlAttribute(panel_, DEMO_STATUS, ATTR_SIZE_TO_TEXT, 1);
    const int child = LoadPanel(panel_, KV9TM_DEMO_UIR, CHILD);
    SetCtrlVal(child, CHILD_COUNT, 42);
    DisplayPanel(child);
    SetCtrlAttribute(panel_, DEMO_PICTURE, ATTR_IMAGE_FILE, KV9TM_ICON_DIR "/phone_a.ico");
    auto* picture = widget<QLabel>(panel_, DEMO_PICTURE);
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());
    ut::run_until_idle();
    QTest::qWait(100);
    const char* dir = std::getenv("KV9TM_SCREENSHOT_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/demo-panel.png";
    EXPECT_TRUE(window_->grab().save(QString::fromStdString(path)));
}

// A file chooser and the print dialog are open while the panel's timer goes
// on ticking: the loop waits for the user's answer, not the dialog.
TEST_F(Gui, DialogsForFilesAndPrintingLetTimersTick) {
    SetCtrlAttribute(panel_, DEMO_TICK, ATTR_INTERVAL, 0.1);
    SetCtrlAttribute(panel_, DEMO_TICK, ATTR_ENABLED, 1);
    auto ticks = [] { return std::count(g_log.begin(), g_log.end(), std::string("tick")); };
    const kv9tm_test::TempDir dir;
    const std::string chosen = dir.path() + "/readings.csv";
    // Answers the dialog once it is up and the timer ticked three times.
    auto answer_when_ticked = [&](const std::function<void(QDialog*)>& answer) {
        const long from = ticks();
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [=] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || ticks() < from + 3) return;
            poll->stop();
            poll->deleteLater();
            answer(d);
        });
        poll->start(20);
        return from;
    };

    long from = answer_when_ticked([&](QDialog* d) {
        auto* f = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(f, nullptr);
        f->selectFile(QString::fromStdString(chosen));
        static_cast<QDialog*>(f)->accept();  // QFileDialog::accept, through its public base
    });
    char path[4096] = "";
    EXPECT_EQ(FileSelectPopup("", "readings.csv", "*.csv", "Log file", VAL_SAVE_BUTTON, 0, 1, 1, 1, path),
              VAL_NEW_FILE_SELECTED);
    EXPECT_EQ(std::string(path), chosen);
    EXPECT_GE(ticks(), from + 3);

    from = answer_when_ticked([](QDialog* d) { d->reject(); });
    EXPECT_EQ(FileSelectPopup("", "", "*.csv", "Log file", VAL_SAVE_BUTTON, 0, 1, 1, 1, path), VAL_NO_FILE_SELECTED);
    EXPECT_GE(ticks(), from + 3);

    from = answer_when_ticked([](QDialog* d) { d->reject(); });
    EXPECT_EQ(PrintPanel(panel_, nullptr, "header"), 1);  // cancelled
    EXPECT_GE(ticks(), from + 3);
    SetCtrlAttribute(panel_, DEMO_TICK, ATTR_ENABLED, 0);

    // Printed to a PDF file by name, through the print module.
    const std::string pdf = dir.path() + "/panel.pdf";
    ASSERT_EQ(PrintPanel(panel_, pdf.c_str(), "KV9TM v 1.0.0\nIdentity: 1"), 0);
    std::ifstream in(pdf, std::ios::binary);
    std::string magic(5, '\0');
    in.read(magic.data(), 5);
    EXPECT_EQ(magic, "%PDF-");
}

// How many pixels of an image have this colour.
int pixels_of(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb();
    }
    return n;
}

TEST(GuiGraph, TrendAndSpectrumAreDrawnFromTheirPoints) {
    const int plot = LoadPanel(0, KV9TM_DEMO_UIR, PLOT);
    ASSERT_GT(plot, 0) << rt::ui_last_error();
    ASSERT_EQ(DisplayPanel(plot), 0);
    QWidget* window = rt::qt::panel_widget(plot);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* trend = rt::qt::control_widget(plot, PLOT_TREND);
    ASSERT_NE(trend, nullptr);
    EXPECT_FALSE(rt::qt::control_widget(plot, PLOT_SPECTRUM)->isVisible());
    const QColor voltage(0x1f, 0x77, 0xb4), current(0xd6, 0x27, 0x28), power(0x2c, 0xa0, 0x2c);
    ut::run_until_idle();
    QTest::qWait(50);
    // Before any point only the legend's names carry the series' colours.
    const QImage empty = trend->grab().toImage();
    const int names[] = {pixels_of(empty, voltage), pixels_of(empty, current), pixels_of(empty, power)};
    // Five minutes of readings every 2 s, with half a minute of failed ticks.
    const double t0 = 1798000000;  // 2026-12-23, seconds since the epoch
    for (int k = 0; k <= 150; ++k) {
        const double t = t0 + 2 * k;
        const bool failed = k >= 60 && k < 75;
        AddGraphPoint(plot, PLOT_TREND, 0, t, failed ? NAN : 230 + 3 * std::sin(k / 10.0));
        AddGraphPoint(plot, PLOT_TREND, 1, t, failed ? NAN : 4.8 + 0.4 * std::cos(k / 7.0));
        AddGraphPoint(plot, PLOT_TREND, 2, t, failed ? NAN : 1050 + 90 * std::sin(k / 13.0));
    }
    ut::run_until_idle();
    QTest::qWait(100);
    const QImage lines = trend->grab().toImage();
    EXPECT_GT(pixels_of(lines, voltage), names[0] + 100);
    EXPECT_GT(pixels_of(lines, current), names[1] + 100);
    EXPECT_GT(pixels_of(lines, power), names[2] + 100);
    const char* dir = std::getenv("KV9TM_SCREENSHOT_DIR");
    EXPECT_TRUE(window->grab().save(QString::fromStdString(std::string(dir ? dir : ".") + "/graph-trend.png")));

    // Bars: the spectrum, drawn once its points come.
    SetCtrlAttribute(plot, PLOT_TREND, ATTR_VISIBLE, 0);
    SetCtrlAttribute(plot, PLOT_SPECTRUM, ATTR_VISIBLE, 1);
    const double order[] = {1, 3, 5, 7, 9, 11, 13};
    const double l1[] = {100, 14, 8, 5, 2.5, 1.5, 1};
    const double l2[] = {100, 11, 9, 3, 2, 2, 0.5};
    SetGraphPoints(plot, PLOT_SPECTRUM, 0, order, l1, 7);
    ut::run_until_idle();
    QTest::qWait(50);
    QWidget* spectrum = rt::qt::control_widget(plot, PLOT_SPECTRUM);
    const int l2_name = pixels_of(spectrum->grab().toImage(), current);
    EXPECT_GT(pixels_of(spectrum->grab().toImage(), voltage), 500);
    EXPECT_LT(l2_name, 100);
    SetGraphPoints(plot, PLOT_SPECTRUM, 1, order, l2, 7);
    ut::run_until_idle();
    QTest::qWait(50);
    EXPECT_GT(pixels_of(spectrum->grab().toImage(), current), l2_name + 500);
    EXPECT_TRUE(window->grab().save(QString::fromStdString(std::string(dir ? dir : ".") + "/graph-spectrum.png")));
    DiscardPanel(plot);
}

// An indicator list box is a log view: lines added one at a time, the oldest
// let go, some marked in colour. What the screen shows (the X server's
// pixels, after copies of the rows already drawn) must be what a whole
// repaint draws, and the view follows the newest line only while scrolled
// to the end.
TEST(GuiLog, ALogViewDrawsWhatItHoldsAndFollowsItsEnd) {
    const int panel = NewPanel(0, "log", 50, 50, 240, 420);
    ASSERT_GT(panel, 0);
    const int list = NewCtrl(panel, CTRL_LIST_BOX, "", 10, 10);
    SetCtrlAttribute(panel, list, ATTR_WIDTH, 400);
    SetCtrlAttribute(panel, list, ATTR_HEIGHT, 203);  // not a whole number of rows
    SetCtrlAttribute(panel, list, ATTR_CTRL_MODE, VAL_INDICATOR);
    ASSERT_EQ(DisplayPanel(panel), 0);
    QWidget* window = rt::qt::panel_widget(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* log = dynamic_cast<rt::qt::LogView*>(rt::qt::control_widget(panel, list));
    ASSERT_NE(log, nullptr);

    // A bounded log of 40 lines, two lines a turn, every fifth in red.
    int next = 0;
    auto add = [&] {
        const std::string mark = next % 5 == 0 ? "\033fgB71C1C\033bgFFEBEE" : "";
        InsertListItem(panel, list, -1, (mark + "line " + std::to_string(next)).c_str(), next);
        ++next;
        int n = 0;
        GetNumListItems(panel, list, &n);
        if (n > 40) DeleteListItem(panel, list, 0, n - 40);
    };
    auto on_screen_of = [&](QWidget* w) {
        const QPoint at = w->mapTo(window, QPoint(0, 0));
        return window->screen()->grabWindow(window->winId(), at.x(), at.y(), w->width(), w->height()).toImage();
    };
    auto on_screen = [&] { return on_screen_of(log->viewport()); };
    auto settle = [] {
        ut::run_until_idle();
        QTest::qWait(30);
    };
    for (int turn = 0; turn < 30; ++turn) {
        add();
        add();
        settle();
    }
    EXPECT_EQ(log->rows(), 40);
    EXPECT_EQ(log->text(0), "line 20");
    EXPECT_EQ(log->text(39), "line 59");
    EXPECT_EQ(log->foreground(0), QColor(0xB7, 0x1C, 0x1C));
    EXPECT_EQ(log->background(0), QColor(0xFF, 0xEB, 0xEE));
    EXPECT_FALSE(log->foreground(1).isValid());
    EXPECT_TRUE(log->at_end());
    const QImage copied = on_screen();
    const QImage whole = log->viewport()->grab().toImage().convertToFormat(copied.format());
    EXPECT_EQ(copied, whole) << "the rows copied up differ from a whole repaint";
    // The scroll bar too, though it is drawn again only when its handle moves.
    const QImage bar = on_screen_of(log->verticalScrollBar());
    EXPECT_EQ(bar, log->verticalScrollBar()->grab().toImage().convertToFormat(bar.format()));

    // Scrolled back, new lines do not move the rows in view.
    log->verticalScrollBar()->setValue(5);
    settle();
    const QImage before = on_screen();
    add();
    add();
    settle();
    EXPECT_FALSE(log->at_end());
    EXPECT_EQ(log->verticalScrollBar()->value(), 3);  // the same lines, two of them gone from the start
    EXPECT_EQ(on_screen(), before);
    // Back at the end, it follows again.
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    add();
    settle();
    EXPECT_TRUE(log->at_end());
    EXPECT_EQ(on_screen(), log->viewport()->grab().toImage().convertToFormat(copied.format()));

    // Home goes to the oldest line, End back to the newest, where it follows.
    QTest::keyClick(log, Qt::Key_Home);
    EXPECT_EQ(log->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(log->at_end());
    QTest::keyClick(log, Qt::Key_End);
    EXPECT_TRUE(log->at_end());
    // Copy takes the lines in view, the newest last.
    QTest::keySequence(log, QKeySequence::Copy);
    const QStringList copied_lines = QGuiApplication::clipboard()->text().split('\n');
    ASSERT_GT(copied_lines.size(), 3);
    EXPECT_EQ(copied_lines.back(), log->text(log->rows() - 1));
    EXPECT_EQ(copied_lines.front(), log->text(log->rows() - static_cast<int>(copied_lines.size())));
    settle();
    EXPECT_EQ(on_screen(), log->viewport()->grab().toImage().convertToFormat(copied.format()));

    // Anything but lines added and let go rebuilds it.
    ReplaceListItem(panel, list, 3, "changed", 0);
    settle();
    EXPECT_EQ(log->text(3), "changed");
    EXPECT_EQ(log->rows(), 40);
    // Hot again, it is a list to choose from.
    SetCtrlAttribute(panel, list, ATTR_CTRL_MODE, VAL_HOT);
    auto* chooser = qobject_cast<QListWidget*>(rt::qt::control_widget(panel, list));
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->count(), 40);
    DiscardPanel(panel);
}

// The communication and modem icons in a real tray: trayer, an XEmbed tray
// host, is started on the test's X server (Xvfb has none of its own), and the
// modem's port is a pseudo-terminal.
class GuiTray : public ::testing::Test {
  protected:
    static constexpr int kPort = kv9tm_test::ModemMenuLine::kPort;

    void SetUp() override {
        ASSERT_TRUE(line_.set_up());
        rt::tray_clear_history();
    }
    void TearDown() override {
        line_.tear_down();
        if (host_ > 0) {
            kill(host_, SIGTERM);
            waitpid(host_, nullptr, 0);
        }
    }
    // Starts the tray host; empty when Qt sees its tray, else why not.
    std::string start_tray_host() {
        const char* args[] = {"trayer",      "--edge",        "top",      "--align", "right",
                              "--widthtype", "request",       "--height", "32",      "--SetDockType",
                              "true",        "--transparent", "false",    nullptr};
        if (posix_spawnp(&host_, "trayer", nullptr, nullptr, const_cast<char**>(args), environ) != 0) {
            host_ = -1;
            return "no tray host: trayer (Debian package trayer) could not be started";
        }
        if (!QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
            return "trayer runs, but Qt sees no system tray on this display";
        return {};
    }
    static QImage image(const QIcon& icon) { return icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32); }
    static QImage image(const char* file) { return image(QIcon(QStringLiteral(KV9TM_ICON_DIR "/") + file)); }
    static bool embedded(QSystemTrayIcon* icon) { return icon && icon->isVisible() && !icon->geometry().isEmpty(); }

    kv9tm_test::ModemMenuLine line_;
    pid_t host_ = -1;
};

TEST_F(GuiTray, IconsShowTheirImagesAndTheModemMenuHangsUp) {
    if (const std::string why = start_tray_host(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(Zorv_GEN_Presenta_iconos_comunicaciones(), 0);
    QSystemTrayIcon* light = rt::qt::tray_icon(icono_comunicaciones_barra_tareas);
    QSystemTrayIcon* phone = rt::qt::tray_icon(icono_modem_barra_tareas);
    ASSERT_NE(light, nullptr);
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return embedded(light) && embedded(phone); }, 5000));
    for (QSystemTrayIcon* icon : {light, phone})
        EXPECT_EQ(icon->toolTip(), "KV9TM v 1.0.0");
    EXPECT_EQ(image(light->icon()), image("trffc_a.ico"));
    EXPECT_EQ(image(phone->icon()), image("phone_c.ico"));
    EXPECT_EQ(light->contextMenu(), nullptr);

    // An engine's failure shows red; a missing image keeps the one shown.
    const qint64 green = light->icon().cacheKey();
    WT_SetTrayIconAttr(icono_comunicaciones_barra_tareas, WT_ATTR_TRAY_ICOFILE, "trffc_d.ico");
    EXPECT_NE(light->icon().cacheKey(), green);
    EXPECT_EQ(image(light->icon()), image("trffc_d.ico"));
    const qint64 red = light->icon().cacheKey();
    WT_SetTrayIconAttr(icono_comunicaciones_barra_tareas, WT_ATTR_TRAY_ICOFILE, "no_such.ico");
    EXPECT_EQ(light->icon().cacheKey(), red);
    EXPECT_TRUE(light->isVisible());

    // The modem menu: text 5 in bold, a separator, text 224. Choosing the
    // third item closes the remembered port although no call is recorded.
    QMenu* menu = phone->contextMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Exit");
    EXPECT_EQ(menu->defaultAction(), items[0]);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "Hang up");
    ASSERT_EQ(OpenComConfig(kPort, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
    puerto_del_modem = kPort;
    // An image change leaves the menu as it is: its items stay valid.
    WT_SetTrayIconAttr(icono_modem_barra_tareas, WT_ATTR_TRAY_ICOFILE, "phone_b.ico");
    EXPECT_EQ(image(phone->icon()), image("phone_b.ico"));
    ASSERT_EQ(menu->actions(), items);
    items[2]->trigger();  // what a click on the item does
    EXPECT_TRUE(
        ut::run_until([] { return modem_conectado == 0 && rt::tray_history().back().iconFile == "phone_c.ico"; }, 5.0));
    EXPECT_LT(ComWrt(kPort, "x", 1), 0);  // closed
    EXPECT_EQ(image(phone->icon()), image("phone_c.ico"));
}

// The modem link in a real tray: while a number is dialled its pop-up is a
// window on the screen and the modem icon shows the call; hanging up puts the
// idle image back. modem-sim on a pty plays the modem.
TEST_F(GuiTray, DiallingShowsItsPopupAndThePhoneIcon) {
    constexpr int kDialPort = 24;
    if (const std::string why = start_tray_host(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(Zorv_GEN_Presenta_iconos_comunicaciones(), 0);
    QSystemTrayIcon* phone = rt::qt::tray_icon(icono_modem_barra_tareas);
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(image(phone->icon()), image("phone_c.ico"));

    kv9tm_test::TempDir dir;
    const std::string link = dir.path() + "/modem";
    kv9tm_test::Child modem(KV9TM_MODEM_SIM_PATH, {"--pty", link, "--dial-delay", "1", "--number", "123=CONNECT 9600"});
    ASSERT_TRUE(modem.ready_line().starts_with("modem-sim ready")) << modem.ready_line();
    rt::com_set_device(kDialPort, link.c_str());
    ASSERT_EQ(OpenComConfig(kDialPort, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512), 0);

    // Looked at from a Qt timer, which runs inside the dial's waits.
    bool popup_shown = false;
    bool call_icon = false;
    QTimer probe;
    probe.setInterval(50);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const ZorvModemPopup popup = Zorv_Modem_Popup();
        QWidget* window = popup.panel > 0 ? rt::qt::panel_widget(popup.panel) : nullptr;
        if (window != nullptr && window->isVisible() && !window->geometry().isEmpty()) popup_shown = true;
        if (image(phone->icon()) == image("phone_b.ico")) call_icon = true;
    });
    probe.start();
    EXPECT_EQ(Zorv_Conectar_con_modem(kDialPort, "123"), 9600);
    probe.stop();
    EXPECT_TRUE(popup_shown);
    EXPECT_TRUE(call_icon);
    EXPECT_EQ(Zorv_Modem_Popup().panel, 0);  // gone once connected
    EXPECT_EQ(image(phone->icon()), image("phone_b.ico"));

    Zorv_Colgar_Modem();
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_EQ(image(phone->icon()), image("phone_c.ico"));
}

TEST_F(GuiTray, IconsInstalledBeforeTheTrayStartsAppearInIt) {
    // As when the program starts with the session, before the desktop's panel.
    if (!QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 5000))
        GTEST_SKIP() << "this display already has a system tray";
    ASSERT_EQ(Zorv_GEN_Presenta_iconos_comunicaciones(), 0);
    EXPECT_EQ(rt::qt::tray_icon(icono_comunicaciones_barra_tareas), nullptr);  // only recorded for now
    if (const std::string why = start_tray_host(); !why.empty()) GTEST_SKIP() << why;
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return embedded(rt::qt::tray_icon(icono_comunicaciones_barra_tareas)) &&
                   embedded(rt::qt::tray_icon(icono_modem_barra_tareas));
        },
        5000));
}

// The program's icons are read without Qt's plugin; Qt's own ICO reader is
// the reference: every image of every icon alike, pixel for pixel (compared
// premultiplied, as they are drawn: Qt's reader gives them so, and the
// straight values of faint pixels do not survive that).
TEST(IcoReader, ReadsTheProgramsIconsAsQtsPluginDoes) {
    const QDir dir(QStringLiteral(KV9TM_ICON_DIR));
    const QStringList files = dir.entryList({QStringLiteral("*.ico")});
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        const QList<QImage> ours = rt::qt::read_ico(data);
        QImageReader reader(dir.filePath(name), "ico");
        QList<QImage> theirs;
        for (int i = 0; i < 64; ++i) {
            theirs.push_back(reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied));
            if (!reader.jumpToNextImage()) break;
        }
        ASSERT_EQ(ours.size(), theirs.size()) << name.toStdString();
        for (qsizetype i = 0; i < ours.size(); ++i) {
            const QImage mine = ours[i].convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(mine.size(), theirs[i].size()) << name.toStdString() << " image " << i;
            for (int y = 0; y < mine.height(); ++y)
                for (int x = 0; x < mine.width(); ++x)
                    ASSERT_EQ(mine.pixel(x, y), theirs[i].pixel(x, y))
                        << name.toStdString() << " image " << i << " at " << x << "," << y;
        }
    }
}

// A damaged or foreign file yields nothing (and is left to Qt's reader),
// never a read past the data.
TEST(IcoReader, DamagedFilesGiveNoImage) {
    QFile file(QStringLiteral(KV9TM_ICON_DIR "/trffc_a.ico"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    ASSERT_FALSE(rt::qt::read_ico(good).isEmpty());
    const auto patched = [&](int at, std::initializer_list<unsigned char> bytes) {
        QByteArray d = good;
        for (unsigned char b : bytes)
            d[at++] = static_cast<char>(b);
        return d;
    };
    const int first = 6 + 16 * static_cast<unsigned char>(good[4]);  // first entry's data (single-byte count)
    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"empty", {}},
        {"header only", good.left(6)},
        {"cut in the directory", good.left(first - 3)},
        {"cut in the pixels", good.left(good.size() - 200)},
        {"not an icon (type 2, a cursor)", patched(2, {2, 0})},
        {"no entries", patched(4, {0, 0})},
        {"entries past the end", patched(4, {0xFF, 0x7F})},
        {"offset past the end", patched(6 + 12, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"size past the end", patched(6 + 8, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"8-bit image", patched(first + 14, {8, 0})},
        {"odd height", patched(first + 8, {33, 0, 0, 0})},
        {"huge width", patched(first + 4, {0, 0, 1, 0})},
        {"negative width", patched(first + 4, {0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(rt::qt::read_ico(c.data).isEmpty()) << c.what;
}

TEST(TextCodec, BytesShowAsUtf8OrTheCodePage) {
    using rt::qt::CodePage;
    using rt::qt::decode_text;
    struct Case {
        const char* bytes;
        CodePage page;
        std::u16string shown;
    } cases[] = {
        {"Caf\xC3\xA9", CodePage::western1252, u"Café"},  // valid UTF-8 stays UTF-8
        {"Caf\xE9", CodePage::western1252, u"Café"},      // not UTF-8: Windows-1252
        {"\x80 \x9F", CodePage::western1252, u"€ Ÿ"},
        {"\xCF\xEE\xF0\xF2", CodePage::cyrillic1251, u"Порт"},  // Windows-1251
        {"\xC0\xFF\xA8\xB8", CodePage::cyrillic1251, u"АяЁё"},
        {"\xC0\x80", CodePage::western1252, u"À€"},                  // overlong form: not UTF-8
        {"\xED\xA0\x80", CodePage::western1252, u"í\u00A0€"},        // a surrogate: not UTF-8
        {"\xF0\x9F\x93\x9E", CodePage::western1252, u"\U0001F4DE"},  // outside the BMP
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_text(c.bytes, c.page), c.shown) << c.bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    demo_register_callbacks();
    if (!rt::ui_use_qt_backend() || !InitCVIRTE(nullptr, argv, nullptr)) {
        std::fprintf(stderr, "the Qt back end did not start\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
