// The number, identity and port dialogs and the self-closing message on the
// headless user interface and the virtual clock, operated as a user would
// from inside their nested loops.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "i18n/text_table.h"
#include "rt/clock.h"
#include "support/nested_popup.h"
#include "support/text_table.h"
#include "support/ui_test.h"
#include "ui/ui.h"
#include "zorv/dialogos.h"
#include "zorv/errores.h"

namespace {

namespace ut = rt::ui_test;

// The texts the dialogs take from the table; every other number empty.
class Texts : public kv9tm_test::TestTexts {
  public:
    // Labels the dialogs look up: the tests below compare the Exit, Accept, Identity and Port
    // strings against these, so a change here must be matched in the expectations.
    Texts() : TestTexts({{5, "Exit"}, {7, "Identity"}, {10, "Accept"}, {17, "Port"}}) {}
};

using Control = ut::ControlView;
using ut::controls;

// Reads one integer panel attribute; if GetPanelAttribute fails, v keeps its 0 and that 0 is
// returned.
int panel_int(int panel, int attribute) {
    int v = 0;
    GetPanelAttribute(panel, attribute, &v);
    return v;
}

// Fills a 256-byte buffer with the panel's title; it stays empty if the query fails.
std::string title(int panel) {
    char t[256] = "";
    GetPanelAttribute(panel, ATTR_TITLE, t);
    return t;
}

// A handle counts as living while it is positive and an attribute query on it does not return a
// negative status, so a discarded dialog reads as not alive.
bool alive(int panel) {
    int v = 0;
    return panel > 0 && GetPanelAttribute(panel, ATTR_PANEL_VISIBLE, &v) >= 0;
}

// The one top-level panel shown apart from `except` (the identity and port
// dialogs are not pop-ups).
int shown_panel(int except = 0) {
    // Only handles 1 to 63 are scanned and the lowest visible one wins; 0 means no such panel is
    // shown, which the port tests use to check that the dialog went away.
    for (int p = 1; p < 64; ++p) {
        if (p != except && alive(p) && ut::visible(p)) return p;
    }
    return 0;
}

class Dialogs : public ::testing::Test {
  protected:
    // Each test starts from an empty headless interface and a virtual clock, so timed dialogs
    // finish at once instead of waiting real seconds.
    void SetUp() override {
        ut::reset();
        rt::clock_use_virtual(true);
    }
    // Reset again and put the real clock back, so a later suite that needs real time does not
    // inherit the virtual one.
    void TearDown() override {
        ut::reset();
        rt::clock_use_virtual(false);
    }
    // Steps the user takes, one each time the dialog's loop waits.
    static void then(std::function<void()> step) { ut::when_idle(std::move(step)); }

    // Built with the fixture, so every test in it has the table above while it runs.
    Texts texts_;
};

TEST_F(Dialogs, NumberDialogIsLaidOutAsAModalChildWithTheCloseBoxOnItsHiddenCancel) {
    // A caller's panel is passed as the dialog's parent; the end of the test checks that the
    // dialog's closing leaves it alive.
    const int parent = NewPanel(0, "caller", 0, 0, 300, 300);
    DisplayPanel(parent);
    int panel = 0;
    std::vector<Control> fields, buttons;
    // Runs the first time the dialog's loop waits: it records the pop-up and its controls, then
    // uses the close box, which is what ends the call.
    then([&] {
        panel = ut::active_popup();
        fields = controls(panel, CTRL_NUMERIC);
        buttons = controls(panel, CTRL_COMMAND_BUTTON);
        ut::close(panel);
    });
    // Preset to 5 so that the zero written on cancel can be told apart from an untouched result.
    int result = 5;
    // Initial value 42 with bounds 1 to 100; -1 is the cancelled return.
    EXPECT_EQ(Zorv_Seleccionar_Numero_Int_Generico(42, &result, "Samples", 1, 100, parent), -1);
    ASSERT_NE(panel, 0);
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(fields[0].top, 25);
    EXPECT_EQ(fields[0].left, 35);
    EXPECT_EQ(fields[0].width, 75);
    EXPECT_EQ(fields[0].label, "");
    EXPECT_EQ(buttons[0].label, "Accept");
    EXPECT_EQ(buttons[0].top, 80);
    EXPECT_EQ(buttons[0].left, 35);
    EXPECT_EQ(buttons[0].width, 75);
    EXPECT_EQ(buttons[0].visible, 1);
    // The second button is the hidden Exit: the close box works through it, so it must exist even
    // though it is never shown.
    EXPECT_EQ(buttons[1].label, "Exit");
    EXPECT_EQ(buttons[1].top, 90);
    EXPECT_EQ(buttons[1].left, 50);
    EXPECT_EQ(buttons[1].visible, 0);
    // On cancel the result is 0, not the initial 42 nor the caller's 5.
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(alive(panel));
    EXPECT_TRUE(alive(parent));
}

TEST_F(Dialogs, NumberDialogKeepsTheFocusOnTheFieldUntilAValueWithinBounds) {
    struct Case {
        const char* name;
        int minimum, maximum;
        std::vector<double> refused;
        double accepted;
    };
    // Worked cases: with bounds 0 to 100, -1 compares as 4294967295 and is refused; with 2 to -1
    // the upper bound is 4294967295, so -7 (4294967289) passes while 1 is below 2 and is refused.
    const Case cases[] = {
        {"1 to 10", 1, 10, {0, 11}, 10},
        {"1 to 10, lower bound", 1, 10, {-5}, 1},
        // Compared unsigned: -1 is 4294967295.
        {"0 to 100", 0, 100, {-1, 101}, 0},
        // An upper bound of -1 is the largest unsigned number: negatives pass.
        {"2 to -1", 2, -1, {1}, -7},
    };
    // The interface is reset per case so that no step queued for one case is left over for the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ut::reset();
        int panel = 0, field = 0;
        std::vector<bool> kept;
        std::vector<int> focus;
        then([&] {
            panel = ut::active_popup();
            field = controls(panel, CTRL_NUMERIC).at(0).id;
        });
        // Each refused value is entered in one step and checked in the next, once the dialog has
        // handled it and is waiting again; v is captured by value because the step runs after this
        // iteration ends.
        for (double v : c.refused) {
            then([&, v] { ut::enter(panel, field, v); });
            then([&] {
                kept.push_back(ut::active_popup() == panel);
                focus.push_back(GetActiveCtrl(panel));
            });
        }
        // The last step enters the accepted value, which ends the dialog's loop.
        then([&] { ut::enter(panel, field, c.accepted); });
        int result = 12345;
        const int r = Zorv_Seleccionar_Numero_Int_Generico(5, &result, "n", c.minimum, c.maximum, 0);
        EXPECT_EQ(r, 0);
        // The cast keeps negative results as they are: the 2 to -1 case expects -7 back.
        EXPECT_EQ(result, static_cast<int>(c.accepted));
        EXPECT_EQ(kept, std::vector<bool>(c.refused.size(), true));
        EXPECT_EQ(focus, std::vector<int>(c.refused.size(), field));
        EXPECT_FALSE(alive(panel));
        // No steps left means every queued step ran, so none of the refused values ended the
        // dialog early.
        EXPECT_EQ(ut::idle_steps_left(), 0u);
    }
}

TEST_F(Dialogs, NumberDialogAcceptButtonReadsTheFieldAndRefusesAsTheFieldDoes) {
    int panel = 0, field = 0, accept = 0, focus_after_refusal = 0;
    then([&] {
        panel = ut::active_popup();
        field = controls(panel, CTRL_NUMERIC).at(0).id;
        accept = controls(panel, CTRL_COMMAND_BUTTON).at(0).id;
        // The value is set directly, without an entry event, so only the Accept button can
        // validate it; 11 is above the upper bound of 10.
        SetCtrlVal(panel, field, 11);
        ut::focus(panel, accept);
        ut::press(panel, accept);
    });
    then([&] {
        // After the refusal the focus must be back on the field, as with a refused entry.
        focus_after_refusal = GetActiveCtrl(panel);
        // 3 lies within 1 to 10, so this press ends the dialog with it.
        SetCtrlVal(panel, field, 3);
        ut::press(panel, accept);
    });
    int result = 0;
    EXPECT_EQ(Zorv_Seleccionar_Numero_Int_Generico(7, &result, "n", 1, 10, 0), 0);
    EXPECT_EQ(focus_after_refusal, field);
    EXPECT_EQ(result, 3);
}

TEST_F(Dialogs, NumberDialogCancelledGivesMinusOneAndZero) {
    struct Case {
        const char* name;
        std::function<void(int panel, int field)> act;
    };
    // Three ways out, each expected to give -1 and a result of 0 and to leave no pop-up behind.
    const Case cases[] = {
        {"close box", [](int panel, int) { ut::close(panel); }},
        // The mark of a cancel, accepted, is taken as one.
        {"value equal to the mark", [](int panel, int field) { ut::enter(panel, field, ZORV_NUMERO_CANCELADO); }},
        // Another callback ends the loop: the dialog goes with it.
        {"loop ended elsewhere", [](int, int) { QuitUserInterface(3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ut::reset();
        int panel = 0;
        then([&] {
            panel = ut::active_popup();
            c.act(panel, controls(panel, CTRL_NUMERIC).at(0).id);
        });
        int result = 99;
        // Bounds INT_MIN to -1 span 2147483648 to 4294967295 when compared unsigned, so the
        // entered cancel mark is not refused as out of range and reaches the cancel check.
        EXPECT_EQ(Zorv_Seleccionar_Numero_Int_Generico(5, &result, "n", INT_MIN, -1, 0), -1);
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(alive(panel));
        EXPECT_EQ(ut::active_popup(), 0);
    }
}

TEST_F(Dialogs, IdentityDialogTakesZeroTo255) {
    int panel = 0, field = 0, initial = -1;
    std::vector<int> refused_kept;
    bool closable = true, modal = true;
    Control accept;
    then([&] {
        // The identity dialog is not a pop-up, so it is found by scanning shown panels rather than
        // through active_popup.
        panel = shown_panel();
        field = controls(panel, CTRL_NUMERIC).at(0).id;
        accept = controls(panel, CTRL_COMMAND_BUTTON).at(0);
        // Only the low byte of the given value is shown: 0x1234 gives 0x34.
        GetCtrlVal(panel, field, &initial);
        modal = ut::active_popup() == panel;
        // The close box must be refused: closable is expected false afterwards.
        closable = ut::close(panel);
        // 256 is one past the largest byte and must be refused with the focus kept on the field.
        ut::enter(panel, field, 256);
    });
    then([&] {
        refused_kept.push_back(alive(panel) && GetActiveCtrl(panel) == field);
        // -1 is refused as well; the next step records that the dialog is still up with the field
        // focused.
        ut::enter(panel, field, -1);
    });
    then([&] {
        refused_kept.push_back(alive(panel) && GetActiveCtrl(panel) == field);
        ut::enter(panel, field, 255);
    });
    unsigned char result = 0;
    // The accepted 255 comes back both as the return value and in the result byte.
    EXPECT_EQ(Zorv_Seleccionar_Identidad(0x1234, &result), 255);
    EXPECT_EQ(result, 255);
    ASSERT_NE(panel, 0);
    EXPECT_EQ(initial, 0x34);
    EXPECT_FALSE(modal);
    EXPECT_FALSE(closable);
    EXPECT_EQ(refused_kept, (std::vector<int>{1, 1}));
    EXPECT_EQ(accept.label, "Accept");
    EXPECT_EQ(accept.top, 80);
    EXPECT_EQ(accept.width, 75);
    EXPECT_FALSE(alive(panel));
}

TEST_F(Dialogs, IdentityDialogLayout) {
    std::string shown_title;
    int width = 0, height = 0;
    then([&] {
        const int panel = shown_panel();
        shown_title = title(panel);
        width = panel_int(panel, ATTR_PANEL_WIDTH);
        height = panel_int(panel, ATTR_PANEL_HEIGHT);
        // Accept is pressed with the initial value untouched, so the dialog returns that value,
        // 17.
        ut::press(panel, controls(panel, CTRL_COMMAND_BUTTON).at(0).id);
    });
    // Preset to 9 so that the written 17 is visible.
    unsigned char result = 9;
    EXPECT_EQ(Zorv_Seleccionar_Identidad(17, &result), 17);
    EXPECT_EQ(result, 17);
    EXPECT_EQ(shown_title, "Identity");
    EXPECT_EQ(width, 150);
    EXPECT_EQ(height, 120);
}

TEST_F(Dialogs, PortDialogOffersSixteenComPortsAndTcpIp) {
    struct Case {
        int index;
        int value;
    };
    // Ring index i below 16 is COM port i + 1 (index 0 gives 1, index 15 gives 16); index 16, the
    // TCP/IP entry, gives 99.
    for (const Case c : {Case{16, 99}, Case{0, 1}, Case{15, 16}}) {
        SCOPED_TRACE(c.index);
        ut::reset();
        std::vector<std::string> labels;
        std::string shown_title;
        then([&] {
            const int panel = shown_panel();
            shown_title = title(panel);
            const Control ring = controls(panel, CTRL_RING).at(0);
            EXPECT_EQ(ring.top, 25);
            EXPECT_EQ(ring.left, 35);
            EXPECT_EQ(ring.width, 75);
            int n = 0;
            // The ring's labels are read in order so that the seventeen entries can be checked
            // after the dialog has gone.
            GetNumListItems(panel, ring.id, &n);
            for (int i = 0; i < n; ++i) {
                char label[256] = "";
                GetLabelFromIndex(panel, ring.id, i, label);
                labels.emplace_back(label);
            }
            // The close box is refused, so only Accept ends this dialog.
            EXPECT_FALSE(ut::close(panel));
            ut::select(panel, ring.id, c.index);
            ut::press(panel, controls(panel, CTRL_COMMAND_BUTTON).at(0).id);
        });
        int result = 0;
        EXPECT_EQ(Zorv_Seleccionar_Puerto(&result), c.value);
        EXPECT_EQ(result, c.value);
        EXPECT_EQ(shown_title, "Port");
        ASSERT_EQ(labels.size(), 17u);
        EXPECT_EQ(labels[0], "COM 1");
        EXPECT_EQ(labels[15], "COM 16");
        EXPECT_EQ(labels[16], "TCP/IP");
        // Nothing is shown once the call returns: the dialog was discarded, not merely hidden.
        EXPECT_EQ(shown_panel(), 0);
    }
}

// A dialog whose loop another callback ends does not stay behind to end the
// caller's loop later.
TEST_F(Dialogs, IdentityAndPortDialogsGoWithALoopEndedElsewhere) {
    // QuitUserInterface from another callback gives its code to the dialog's loop; the dialog
    // returns it and must not leave itself behind.
    then([] { QuitUserInterface(300); });
    unsigned char identity = 0;
    EXPECT_EQ(Zorv_Seleccionar_Identidad(1, &identity), 300);
    // The result byte keeps the low eight bits of the code: 300 & 0xFF is 44.
    EXPECT_EQ(identity, 300 & 0xFF);
    EXPECT_EQ(shown_panel(), 0);
    // A negative code passes through the port dialog unchanged.
    then([] { QuitUserInterface(-4); });
    int port = 0;
    EXPECT_EQ(Zorv_Seleccionar_Puerto(&port), -4);
    EXPECT_EQ(shown_panel(), 0);
}

// The self-closing message.
class SelfClosing : public Dialogs {
  protected:
    using Shown = ut::PopupView;
    // A snapshot of the current pop-up's title, message, size and button, taken inside the wait
    // since the pop-up is gone by the time the call returns.
    static Shown look() { return ut::look(); }
};

TEST_F(SelfClosing, ClosesItselfWhenTheTimeRunsOut) {
    struct Case {
        const char* message;
        double seconds;
        int width, button_left;
    };
    // Widths and button positions as laid out: a short message gives a 130-wide pop-up, the long
    // one 285 (35 * 7 + 40) with its button moved right to 104.
    const Case cases[] = {
        {"Saved", 3.0, 130, 27},
        {"The database was sent to the server", 2.5, 35 * 7 + 40, 104},
        {"Zero", 0.0, 130, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Shown shown;
        then([&] { shown = look(); });
        // On the virtual clock the wait advances time exactly, so the elapsed time matches the
        // given seconds to 1e-9.
        const double t0 = Timer();
        EXPECT_EQ(Zorv_GEN_Visualiza_mensaje_de_AUTODESTRUCCION("Notice", c.message, "OK", c.seconds, 0), 0);
        EXPECT_NEAR(Timer() - t0, c.seconds, 1e-9);
        EXPECT_EQ(ut::active_popup(), 0);
        // With zero seconds only the return, the elapsed time and the absence of a pop-up are
        // checked; the layout checks are skipped.
        if (c.seconds == 0) continue;
        ASSERT_NE(shown.panel, 0);
        EXPECT_FALSE(alive(shown.panel));
        EXPECT_EQ(shown.title, "Notice");
        EXPECT_EQ(shown.message, c.message);
        EXPECT_EQ(shown.width, c.width);
        EXPECT_EQ(shown.height, 95);
        EXPECT_EQ(shown.button.label, "OK");
        EXPECT_EQ(shown.button.top, 55);
        EXPECT_EQ(shown.button.left, c.button_left);
        EXPECT_EQ(shown.button.width, 75);
        EXPECT_EQ(shown.button.height, 25);
    }
}

TEST_F(SelfClosing, ItsButtonEndsItAtOnce) {
    int panel = 0;
    then([&] {
        panel = ut::active_popup();
        ut::press(panel, controls(panel, CTRL_COMMAND_BUTTON).at(0).id);
    });
    const double t0 = Timer();
    // Pressing the button ends the wait at once: -1 is returned, no time passes and the global
    // error_COM_validado is 1.
    EXPECT_EQ(Zorv_GEN_Visualiza_mensaje_de_AUTODESTRUCCION("Notice", "Saved", "OK", 3.0, 1), -1);
    EXPECT_EQ(Timer(), t0);
    EXPECT_EQ(error_COM_validado, 1);
    EXPECT_FALSE(alive(panel));
    EXPECT_EQ(ut::active_popup(), 0);
}

// The countdown is renewed once a second, paced by the clock: a timer on
// another panel looks at the caption half-way through each second.
TEST_F(SelfClosing, CountdownShowsTheWholeSecondsLeftOnceASecond) {
    // Static because the timer callback is a captureless lambda turned into a function pointer;
    // cleared so that a repeated run starts empty.
    static std::vector<std::string> seen;
    seen.clear();
    const int host = NewPanel(0, "host", 0, 0, 50, 50);
    const int timer = NewCtrl(host, CTRL_TIMER, "", 0, 0);
    // One tick per second on a separate host panel, so the ticks do not depend on the message's
    // own timer.
    SetCtrlAttribute(host, timer, ATTR_INTERVAL, 1.0);
    SetCtrlAttribute(host, timer, ATTR_CALLBACK_FUNCTION_POINTER,
                     static_cast<CtrlCallbackPtr>([](int, int, int event, void*, int, int) {
                         if (event != EVENT_TIMER_TICK) return 0;
                         const int popup = ut::active_popup();
                         seen.push_back(popup == 0 ? "" : controls(popup, CTRL_COMMAND_BUTTON).at(0).label);
                         return 0;
                     }));
    ResetTimer(host, timer);
    // Starting the message half a second after the timer's reset puts the ticks at 0.5, 1.5 and
    // 2.5 s into the 3 s message.
    ut::advance(0.5);  // the ticks fall half-way through each second of the message
    EXPECT_EQ(Zorv_GEN_Visualiza_mensaje_de_AUTODESTRUCCION("Notice", "Leaving", "Close", 3.0, 1), 0);
    // Each tick sees the caption set at the last whole second: 03 at 0.5 s, 02 at 1.5 s, 01 at 2.5
    // s; no tick falls after the end.
    EXPECT_EQ(seen, (std::vector<std::string>{"Close (03 s)", "Close (02 s)", "Close (01 s)"}));
}

// A pop-up of the error display shown by a callback inside the wait, and
// confirmed, leaves this message up for its own time.
TEST_F(SelfClosing, AnotherPopUpsOkDoesNotEndIt) {
    // An error pop-up raised by a timer half a second into the wait, within the message's own
    // loop.
    const kv9tm_test::NestedPopup& inner = kv9tm_test::error_popup_from_timer("Relay server stopped", 0.5);
    const double t0 = Timer();
    EXPECT_EQ(Zorv_GEN_Visualiza_mensaje_de_AUTODESTRUCCION("Notice", "Outer", "OK", 2.0, 0), 0);
    EXPECT_NE(inner.panel, 0);
    // The message still runs its full 2 seconds after the inner pop-up is confirmed.
    EXPECT_NEAR(Timer() - t0, 2.0, 1e-9);
    EXPECT_EQ(ut::active_popup(), 0);
}

// On the real clock the wait sleeps: half a second of message costs next to
// no processor time.
TEST_F(SelfClosing, TheWaitSleeps) {
    // The real clock is needed to measure processor time; TearDown restores the virtual setting
    // for the fixture anyway.
    rt::clock_use_virtual(false);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double t0 = Timer();
    EXPECT_EQ(Zorv_GEN_Visualiza_mensaje_de_AUTODESTRUCCION("Notice", "Wait", "OK", 0.5, 1), 0);
    EXPECT_GE(Timer() - t0, 0.5);
    getrusage(RUSAGE_SELF, &after);
    const auto cpu = [](const rusage& u) {
        // User and system time together, in seconds.
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    // Under 0.2 s of processor time for a 0.5 s wait shows the wait sleeps instead of polling.
    EXPECT_LT(cpu(after) - cpu(before), 0.2);
}

// Defined in a file compiled as C; linking it here also shows that its name has C linkage.
extern "C" int util_transfer_c_headers(void);

TEST(UtilTransferHeaders, ServeC) {
    EXPECT_EQ(util_transfer_c_headers(), 0);
}

}  // namespace
