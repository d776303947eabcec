// The polling status line: state, counts, the last error with its time and
// the age of the last good reading, on the virtual clock.
#include "ui/poll_status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "rt/clock.h"
#include "support/ui_test.h"
#include "ui/ui.h"

namespace {

// TZ is set to UTC0 and tzset is called, so the error times in the status line are formatted the
// same on any machine; the virtual clock lets Delay move time without waiting.
class PollStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        rt::clock_use_virtual(true);
        // This fixed wall time is what makes the error times come out as 09:30:06 and 09:30:08.
        rt::clock_set_virtual_wall(1797240600.0);  // 2026-12-14 09:30:00 UTC
    }
    void TearDown() override { rt::clock_use_virtual(false); }
};

// Ages are counted from the last reading() call and shown as whole seconds: 1.5 s shows as 1 s,
// and 1.5 + 5 = 6.5 s shows as 6 s. The link state reads "—" until one transaction has been tried.
TEST_F(PollStatusTest, TellsStateCountsErrorAndAge) {
    rt::PollStatus s;
    const rt::PollWords w;
    EXPECT_EQ(s.line(w), "Link: closed · Good: 0 · Failed: 0\nReading age: —");
    s.set_link_open(true);
    EXPECT_EQ(s.line(w), "Link: — · Good: 0 · Failed: 0\nReading age: —");  // nothing tried yet

    s.good();
    s.good();
    s.reading();
    Delay(1.5);
    EXPECT_EQ(s.line(w), "Link: answering · Good: 2 · Failed: 0\nReading age: 1 s");

    Delay(5.0);
    s.failed("No answer");
    EXPECT_EQ(s.line(w),
              "Link: not answering · Good: 2 · Failed: 1\nReading age: 6 s\n"
              "Last error: No answer (09:30:06)");
    Delay(2.0);
    s.failed("Refused by the instrument (2)");
    EXPECT_EQ(s.failed_count(), 2u);
    EXPECT_EQ(s.last_error(), "Refused by the instrument (2)");
    // 1.5 + 5 + 2 = 8.5 s since reading(); failures do not reset the age.
    EXPECT_NEAR(s.reading_age(), 8.5, 1e-9);

    // A good transaction puts the state back; the last error stays to read.
    s.good();
    s.reading();
    EXPECT_EQ(s.line(w),
              "Link: answering · Good: 3 · Failed: 2\nReading age: 0 s\n"
              "Last error: Refused by the instrument (2) (09:30:08)");
    s.set_link_open(false);
    EXPECT_EQ(s.line(w).substr(0, 13), "Link: closed ");
    s.reset();
    EXPECT_EQ(s.good_count(), 0u);
    // After reset the reading age is negative, which the line shows as no reading yet.
    EXPECT_LT(s.reading_age(), 0);
}

// Only the words set here change; the line is built as in line() and written into the text control
// by show.
TEST_F(PollStatusTest, WordsComeFromTheProgramAndTheLineGoesToATextControl) {
    rt::ui_test::reset();
    const int panel = NewPanel(0, "p", 0, 0, 100, 400);
    const int line = NewCtrl(panel, CTRL_TEXT_MSG, "", 10, 10);
    rt::PollWords w;
    w.link = "Enlace";
    w.answering = "contesta";
    w.good = "Correctas";
    w.failed = "Fallidas";
    w.reading_age = "Edad de la lectura";
    rt::PollStatus s;
    s.set_link_open(true);
    s.good();
    s.show(panel, line, w);
    EXPECT_EQ(rt::ui_test::text(panel, line), "Enlace: contesta · Correctas: 1 · Fallidas: 0\nEdad de la lectura: —");
    rt::ui_test::reset();
}

}  // namespace
