// The library's run-time dialogs in real windows: the number dialog is a
// modal window whose spin box, typed into, keeps a value out of bounds and
// returns one within; the self-closing message shows its countdown on a real
// button, and a click on it ends the wait at once.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QPushButton>
#include <QTest>
#include <string>

#include "rt/clock.h"
#include "support/ui_test.h"
#include "ui/qt/ui_qt.h"
#include "ui/ui.h"
#include "zorv/dialogos.h"

namespace {

namespace ut = rt::ui_test;

// Scans control ids 1 to 31 and returns the first visible widget of type T, or nullptr if none
// matches in that range.
template <typename T>
T* first_control(int panel) {
    for (int id = 1; id < 32; ++id) {
        if (auto* w = qobject_cast<T*>(rt::qt::control_widget(panel, id)); w != nullptr && w->isVisible()) return w;
    }
    return nullptr;
}

// selectAll makes the typed text replace the shown value instead of adding to it; Return then
// commits it.
void type_and_enter(QAbstractSpinBox* box, const char* text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

TEST(DialogsInAWindow, NumberDialogKeepsAValueOutOfBoundsAndReturnsOneWithin) {
    int panel = 0;
    bool exposed = false, modal = false, kept = false;
    QString title;
    // Queued before the blocking dialog call below. This first step checks the window and types
    // 11, above the upper bound 10, which should leave the dialog open.
    ut::when_idle([&] {
        panel = ut::active_popup();
        QWidget* window = rt::qt::panel_widget(panel);
        EXPECT_NE(window, nullptr);
        if (window == nullptr) return (void)ut::close(panel);
        exposed = QTest::qWaitForWindowExposed(window);
        modal = window->isWindow() && window->windowModality() == Qt::ApplicationModal;
        title = window->windowTitle();
        QAbstractSpinBox* field = first_control<QAbstractSpinBox>(panel);
        EXPECT_NE(field, nullptr);
        if (field == nullptr) return (void)ut::close(panel);
        type_and_enter(field, "11");
    });
    // The second step finds the window still shown and types 7, which lies within 1 to 10 and
    // should close it.
    ut::when_idle([&] {
        QWidget* window = rt::qt::panel_widget(panel);
        kept = window != nullptr && window->isVisible();
        QAbstractSpinBox* field = first_control<QAbstractSpinBox>(panel);
        EXPECT_NE(field, nullptr);
        if (field == nullptr) return (void)ut::close(panel);
        type_and_enter(field, "7");
    });
    int result = 0;
    // Blocks until the dialog ends; 1 and 10 are the bounds, and "Samples" is checked as the
    // title.
    EXPECT_EQ(Zorv_Seleccionar_Numero_Int_Generico(3, &result, "Samples", 1, 10, 0), 0);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(exposed);
    EXPECT_TRUE(modal);
    EXPECT_EQ(title, "Samples");
    EXPECT_TRUE(kept);
    // Once the call returns, the dialog's panel no longer exists.
    EXPECT_EQ(rt::qt::panel_widget(panel), nullptr);
}

TEST(DialogsInAWindow, SelfClosingMessageShowsItsCountdownAndEndsOnAClick) {
    QString caption;
    ut::when_idle([&] {
        const int panel = ut::active_popup();
        QWidget* window = rt::qt::panel_widget(panel);
        EXPECT_TRUE(window != nullptr && QTest::qWaitForWindowExposed(window));
        QPushButton* button = first_control<QPushButton>(panel);
        EXPECT_NE(button, nullptr);
        if (button == nullptr) return;  // the message closes by itself
        caption = button->text();
        QTest::mouseClick(button, Qt::LeftButton);
    });
    // The message would wait 12 s; finishing in under 10 s shows that the click, not the
    // countdown, ended it.
    const double t0 = Timer();
    EXPECT_EQ(Zorv_GEN_Visualiza_mensaje_de_AUTODESTRUCCION("Notice", "Closing by itself", "OK", 12.0, 1), -1);
    EXPECT_LT(Timer() - t0, 10.0);
    // The caption is read at the first idle point, so it still shows the full 12 s.
    EXPECT_EQ(caption, "OK (12 s)");
    // No pop-up is left after the click.
    EXPECT_EQ(ut::active_popup(), 0);
}

}  // namespace
