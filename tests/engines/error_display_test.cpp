// The error display on the headless user interface and the virtual clock:
// what reaches "comm.log" (in a temporary working directory), when a pop-up
// shows, its geometry, and how it closes.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "i18n/text_table.h"
#include "rt/clock.h"
#include "support/modem_link.h"
#include "support/nested_popup.h"
#include "support/temp_dir.h"
#include "support/toolkit_test.h"
#include "support/ui_test.h"
#include "ui/ui.h"
#include "zorv/errores.h"

namespace engines_test {
namespace {

namespace ut = rt::ui_test;

class ErrorDisplay : public kv9tm_test::ToolkitTest {
  protected:
    ErrorDisplay()
        : ToolkitTest(kv9tm_test::kCommErrorTexts, kv9tm_test::modem_link_texts(), {.work_in_scratch = true}) {}
    void TearDown() override {
        ZORV_Loggea_errores_comunicacion = 0;
        ZORV_Visualiza_errores_comunicacion = 0;
        ToolkitTest::TearDown();
    }

    std::vector<std::string> log() const { return kv9tm_test::read_lines(dir_.file("comm.log")); }

    // The pop-up in view: its size and its button's and message's places.
    using Shown = ut::PopupView;
    static Shown look() { return ut::look(); }
    static int button_of(int panel) { return ut::read_popup(panel).button.id; }
};

TEST_F(ErrorDisplay, LogsCommunicationErrorsOnlyOneLineEach) {
    struct Case {
        const char* message;
        const char* entry;  // nullptr: nothing logged, and shown
    };
    const Case cases[] = {
        {"No answer\n(3 1 9600)", "No answer (3 1 9600)"},
        {"CRC error", "CRC error"},
        {"COM port error\n(4)", "COM port error (4)"},
        {"Error writing to the port\n(4)", "Error writing to the port (4)"},
        // Only the first line break goes: the rest of the message follows.
        {"No answer\n(1)\n(2)", "No answer (1)"},
        {"Relay client connected\n(1)", nullptr},
        {"no answer\n(1)", nullptr},  // the texts match as written
        {"", nullptr},
    };
    ZORV_Loggea_errores_comunicacion = 1;
    { std::ofstream(dir_.file("comm.log")) << "earlier entry\n"; }
    const std::regex form(R"((\d\d-\d\d-\d{4}) \d\d:\d\d:\d\d (.*))");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto before = log();
        char day_before[11];
        Zorv_Trae_Fecha_dd_mm_aaaa(day_before);
        const double t0 = Timer();
        Zorv_Visualiza_mensaje_de_error("Error - KV9TM", c.message);
        char day_after[11];
        Zorv_Trae_Fecha_dd_mm_aaaa(day_after);

        // Display off: a communication error shows no pop-up, and the call
        // does not wait; another message is shown for its 2 s.
        EXPECT_EQ(ut::active_popup(), 0);
        EXPECT_NEAR(Timer() - t0, c.entry == nullptr ? 2.0 : 0.0, 1e-9);

        const auto after = log();
        ASSERT_EQ(std::vector<std::string>(after.begin(), after.begin() + static_cast<long>(before.size())), before);
        if (c.entry == nullptr) {
            EXPECT_EQ(after.size(), before.size());
            continue;
        }
        ASSERT_GE(after.size(), before.size() + 1);
        std::smatch m;
        const std::string line = after[before.size()];
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        EXPECT_TRUE(m[1] == day_before || m[1] == day_after) << line;
        EXPECT_EQ(m[2], c.entry);
    }
    // The last line of the file ends with its line break.
    std::ifstream in(dir_.file("comm.log"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(whole.ends_with("(2)\n")) << whole;
}

TEST_F(ErrorDisplay, LogsNothingUnlessSwitchedOnWithTheTexts) {
    struct Case {
        const char* name;
        int logging;
        bool texts;
    };
    const Case cases[] = {
        {"logging off", 0, true},
        {"logging 2 is not on", 2, true},
        // No table: an empty text is no communication error.
        {"no text table", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZORV_Loggea_errores_comunicacion = c.logging;
        if (!c.texts) drop_texts();
        ut::when_idle([] { ut::press(ut::active_popup(), button_of(ut::active_popup())); });
        Zorv_Visualiza_mensaje_de_error("Error", "No answer\n(1)");
        EXPECT_FALSE(std::filesystem::exists(dir_.file("comm.log")));
    }
}

TEST_F(ErrorDisplay, LogThatCannotBeOpenedIsPassedOver) {
    std::filesystem::create_directory(dir_.file("comm.log"));
    ZORV_Loggea_errores_comunicacion = 1;
    Zorv_Visualiza_mensaje_de_error("Error", "No answer\n(1)");
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file("comm.log")));
    EXPECT_EQ(ut::active_popup(), 0);
}

TEST_F(ErrorDisplay, PopUpSizesItselfToTheMessageAndClosesAfterTwoSeconds) {
    struct Case {
        const char* message;
        int visualiza;
        int width, button_left;
    };
    const Case cases[] = {
        // One word: the message counts as 90 wide.
        {"Connected", 0, 130, 27},
        // Another kind of message shows whatever the switch says.
        {"Connected", 1, 130, 27},
        // Communication errors show when the switch is on; two lines, the
        // longer one counting (7 pixels a character, headless).
        {"No answer\n(1 2 9600 555)", 1, 14 * 7 + 40, 31},
        {"TCP/IP client disconnected from the relay server", 0, 48 * 7 + 40, 150},
        // An odd width: (131 / 2) - 37.5 = 27.5, cut to 27.
        {"Relay stopped", 0, 13 * 7 + 40, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ZORV_Visualiza_errores_comunicacion = c.visualiza;
        Shown shown;
        double shown_at = 0;
        ut::when_idle([&] {
            shown = look();
            shown_at = Timer();
        });
        const double t0 = Timer();
        Zorv_Visualiza_mensaje_de_error("Error - KV9TM v 1.0.0", c.message);

        ASSERT_NE(shown.panel, 0);
        EXPECT_EQ(shown.title, "Error - KV9TM v 1.0.0");
        EXPECT_EQ(shown.message, c.message);
        EXPECT_EQ(shown.width, c.width);
        EXPECT_EQ(shown.height, 95);
        EXPECT_EQ(shown.button.left, c.button_left);
        EXPECT_EQ(shown.button.top, 55);
        EXPECT_EQ(shown.button.width, 75);
        EXPECT_EQ(shown.button.height, 25);
        EXPECT_EQ(shown.text.top, 18);
        EXPECT_EQ(shown.text.left, 20);
        EXPECT_EQ(shown_at, t0);
        // Gone by itself 2 s after it appeared, its panel discarded.
        EXPECT_NEAR(Timer() - t0, 2.0, 1e-9);
        EXPECT_EQ(ut::active_popup(), 0);
        EXPECT_FALSE(ut::visible(shown.panel));
        int visible = 0;
        EXPECT_LT(GetPanelAttribute(shown.panel, ATTR_PANEL_VISIBLE, &visible), 0);
        EXPECT_EQ(error_COM_validado, 0);
    }
}

TEST_F(ErrorDisplay, OkClosesThePopUpAtOnce) {
    int panel = 0;
    ut::when_idle([&] {
        panel = ut::active_popup();
        ut::press(panel, button_of(panel));
    });
    const double t0 = Timer();
    Zorv_Visualiza_mensaje_de_error("Error", "Connected");
    EXPECT_NE(panel, 0);
    EXPECT_EQ(Timer(), t0);
    EXPECT_EQ(error_COM_validado, 1);
    EXPECT_EQ(ut::active_popup(), 0);
    int visible = 0;
    EXPECT_LT(GetPanelAttribute(panel, ATTR_PANEL_VISIBLE, &visible), 0);
}

// A timer callback that reports while a pop-up waits shows its pop-up above;
// confirming the inner one leaves the outer one up for its own 2 s.
TEST_F(ErrorDisplay, PopUpShownFromACallbackInsideTheWaitClosesOnItsOwn) {
    const kv9tm_test::NestedPopup& inner = kv9tm_test::error_popup_from_timer("Inner", 0.5);
    int outer = 0;
    ut::when_idle([&] { outer = ut::active_popup(); });
    const double t0 = Timer();
    Zorv_Visualiza_mensaje_de_error("Error", "Outer");

    ASSERT_NE(outer, 0);
    ASSERT_NE(inner.panel, 0);
    EXPECT_NE(outer, inner.panel);
    EXPECT_NEAR(inner.closed_at - t0, 0.5, 1e-9);
    EXPECT_NEAR(Timer() - t0, 2.0, 1e-9);
    EXPECT_EQ(ut::active_popup(), 0);
}

extern "C" int engines_c_headers(void);

TEST(EngineHeaders, ServeC) {
    EXPECT_EQ(engines_c_headers(), 0);
}

}  // namespace
}  // namespace engines_test
