// The energy counters panel, inside the configuration panel.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "ui/ui_model.h"

namespace {

// The four counters of a logged write to B+24 ("... 10 HH LL 00 08 10 <16 bytes>").
std::vector<int32_t> counters_written(const std::string& line) {
    std::vector<unsigned> bytes;
    std::istringstream in(line.substr(line.find(' ') + 1));
    for (std::string b; in >> b;)
        bytes.push_back(std::stoul(b, nullptr, 16));
    std::vector<int32_t> out;
    if (bytes.size() != 7 + 16) return out;
    for (int i = 0; i < 4; ++i) {
        const unsigned* v = &bytes[7 + 4 * i];
        out.push_back(static_cast<int32_t>((v[2] << 24) | (v[3] << 16) | (v[0] << 8) | v[1]));
    }
    return out;
}

}  // namespace

class Counters : public Configuration {
  protected:
    void SetUp() override {
        Configuration::SetUp();
        open();
        ASSERT_TRUE(ut::press(panel_configuracion, CONFIG_CONTADORES));
        ut::run_until_idle();
        ASSERT_GT(panel_contadores, 0);
    }
    void tick() { Zorv_KV9TM_CONT_timer(panel_contadores, CONTADORES_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0); }
    void stop_timer() { SetCtrlAttribute(panel_contadores, CONTADORES_TIMER, ATTR_ENABLED, 0); }
    int faded(int control) {
        int on = -1;
        GetCtrlAttribute(panel_contadores, control, ATTR_FADED, &on);
        return on;
    }
    // What a counter field shows in place of its number ("" when the number shows).
    std::string placeholder(int control) {
        char text[256] = "unread";
        GetCtrlAttribute(panel_contadores, control, ATTR_PLACEHOLDER_TEXT, text);
        return text;
    }
    // The counters of the one write that the last action sent, if any.
    std::vector<int32_t> written_since(size_t m) {
        for (const auto& line : sent_since(m)) {
            if (line.find(" 10 00 18 00 08 10 ") != std::string::npos) return counters_written(line);
        }
        return {};
    }
};

TEST_F(Counters, OpensInsideTheConfigurationPanelAndPollsEverySecond) {
    EXPECT_EQ(rt::ui::panel(panel_contadores)->parent, panel_configuracion);
    EXPECT_TRUE(ut::visible(panel_configuracion));
    expect_polling_panel(panel_contadores, CONTADORES_TIMER, 1.0, 123);
    stop_timer();
}

TEST_F(Counters, PresetConvertsEnergiesAndTruncatesTowardZero) {
    stop_timer();
    struct Case {
        const char* reference;
        int field;
        double entered;
        int index;
        int32_t counter;
    };
    const Case cases[] = {
        {"2.5", CONTADORES_ENERGIA1, 10.0, 0, 4000},
        {"3", CONTADORES_ENERGIA1, 1.0, 0, 333},
        {"3", CONTADORES_ENERGIA2, -1.0, 1, -333},
        {"1", CONTADORES_TIEMPO1, -1.9, 2, -1},
        {"1", CONTADORES_TIEMPO2, 2147483647.9, 3, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("R = ") + c.reference + ", entered " + std::to_string(c.entered));
        ASSERT_EQ(sim_->control(std::string("setf 5 ") + c.reference), "ok");
        const size_t m = mark();
        ASSERT_TRUE(ut::enter(panel_contadores, c.field, c.entered));
        ut::run_until_idle();
        auto counters = written_since(m);
        ASSERT_EQ(counters.size(), 4u);
        EXPECT_EQ(counters[c.index], c.counter);
    }
    // The next tick shows the entered energy again.
    ASSERT_EQ(sim_->control("setf 5 2.5"), "ok");
    ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_ENERGIA1, 10.0));
    ut::run_until_idle();
    tick();
    EXPECT_DOUBLE_EQ(value(panel_contadores, CONTADORES_ENERGIA1), 10.0);
}

TEST_F(Counters, UnchangedFieldsAreWrittenBackWithTheCountsRead) {
    stop_timer();
    for (const char* line : {"setf 5 0.1", "seti32 24 12345", "seti32 26 3", "seti32 28 77", "seti32 30 -5"})
        ASSERT_EQ(sim_->control(line), "ok");
    tick();
    const size_t m = mark();
    ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_TIEMPO1, 100.0));
    ut::run_until_idle();
    EXPECT_EQ(written_since(m), (std::vector<int32_t>{12345, 3, 100, -5}));
}

// The field being edited is not refreshed, so what it shows can be far behind
// the instrument; committing without changing it must not roll the count back.
TEST_F(Counters, AFieldLeftAsShownIsWrittenWithTheCountTheInstrumentHasNow) {
    stop_timer();
    for (const char* line : {"setf 5 1", "seti32 24 7", "seti32 26 8", "seti32 28 50", "seti32 30 60"})
        ASSERT_EQ(sim_->control(line), "ok");
    tick();
    ASSERT_TRUE(ut::focus(panel_contadores, CONTADORES_TIEMPO1));
    ut::run_until_idle();
    for (const char* line : {"seti32 24 17", "seti32 28 110"})
        ASSERT_EQ(sim_->control(line), "ok");
    tick();
    ASSERT_EQ(value(panel_contadores, CONTADORES_TIEMPO1), 50);
    ASSERT_EQ(sim_->control("seti32 28 111"), "ok");
    size_t m = mark();
    ASSERT_TRUE(ut::press(panel_contadores, CONTADORES_TIEMPO1));  // Enter, value untouched
    ut::run_until_idle();
    EXPECT_EQ(written_since(m), (std::vector<int32_t>{17, 8, 111, 60}));

    // Before the first tick the fields hold no counts at all: entering one
    // leaves the other three as the instrument has them.
    ASSERT_TRUE(ut::press(panel_contadores, CONTADORES_SALIR));
    ut::run_until_idle();
    ASSERT_TRUE(ut::press(panel_configuracion, CONFIG_CONTADORES));
    ut::run_until_idle();
    stop_timer();
    m = mark();
    ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_TIEMPO2, 5.0));
    ut::run_until_idle();
    EXPECT_EQ(written_since(m), (std::vector<int32_t>{17, 8, 111, 5}));
}

TEST_F(Counters, UnrepresentableValuesWriteNothing) {
    stop_timer();
    for (const char* line : {"setf 5 0", "seti32 24 1234"})
        ASSERT_EQ(sim_->control(line), "ok");
    tick();
    EXPECT_DOUBLE_EQ(value(panel_contadores, CONTADORES_ENERGIA1), 0.0);

    // An energy cannot be turned into a count with a reference of 0...
    size_t m = mark();
    ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_ENERGIA1, 5.0));
    ut::run_until_idle();
    EXPECT_EQ(sent_since(m), std::vector<std::string>{"rtu-over-tcp 01 04 00 05 00 02"});
    // ...but the times can still be set, the energies keeping their counts.
    tick();
    m = mark();
    ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_TIEMPO2, 9.0));
    ut::run_until_idle();
    auto counters = written_since(m);
    ASSERT_EQ(counters.size(), 4u);
    EXPECT_EQ(counters[0], 1234);
    EXPECT_EQ(counters[3], 9);

    // A count beyond 32 bits is not written wrapped.
    for (double entered : {3e9, -2147483649.0}) {
        m = mark();
        ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_TIEMPO1, entered));
        ut::run_until_idle();
        EXPECT_EQ(sent_since(m).size(), 1u) << entered;
    }
}

TEST_F(Counters, TickLeavesTheFieldBeingEditedAlone) {
    stop_timer();
    EXPECT_EQ(GetActiveCtrl(panel_contadores), CONTADORES_SALIR);
    for (const char* line : {"setf 5 1", "seti32 28 50", "seti32 30 60"})
        ASSERT_EQ(sim_->control(line), "ok");
    ASSERT_TRUE(ut::focus(panel_contadores, CONTADORES_TIEMPO1));
    ut::run_until_idle();
    tick();
    EXPECT_EQ(value(panel_contadores, CONTADORES_TIEMPO1), 0);
    EXPECT_EQ(value(panel_contadores, CONTADORES_TIEMPO2), 60);
    ASSERT_TRUE(ut::focus(panel_contadores, CONTADORES_SALIR));
    ut::run_until_idle();
    tick();
    EXPECT_EQ(value(panel_contadores, CONTADORES_TIEMPO1), 50);
}

TEST_F(Counters, SuccessfulTickRestartsTheTimerAndAFailedOneLeavesIt) {
    rt::ui::Control* timer = rt::ui::control(panel_contadores, CONTADORES_TIMER);
    ASSERT_NE(timer, nullptr);
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=5"), "ok");
    const double due = timer->next_due;
    tick();
    EXPECT_EQ(timer->next_due, due);
    tick();
    EXPECT_NEAR(timer->next_due - Timer(), 1.0, 0.05);
    stop_timer();
}

TEST_F(Counters, ExitLeavesTheConfigurationPanelShown) {
    const int panel = panel_contadores;
    ASSERT_TRUE(ut::press(panel, CONTADORES_SALIR));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel(panel), nullptr);
    EXPECT_TRUE(ut::visible(panel_configuracion));
}

// Never read, the counters show "—" instead of a number, and stay open for
// an entry; the first good tick puts the counts in their place, except in
// the field being typed in, which keeps what the operator typed.
TEST_F(Counters, CountersNeverReadShowADashAndStayOpenForAnEntry) {
    stop_timer();
    for (const char* line : {"setf 5 1", "seti32 24 10", "seti32 26 20", "seti32 28 50", "seti32 30 60"})
        ASSERT_EQ(sim_->control(line), "ok");
    for (int c : {CONTADORES_ENERGIA1, CONTADORES_ENERGIA2, CONTADORES_TIEMPO1, CONTADORES_TIEMPO2}) {
        EXPECT_EQ(placeholder(c), "\u2014");
        EXPECT_EQ(faded(c), 1);
        EXPECT_EQ(dimmed(panel_contadores, c), 0) << "open for an entry";
    }
    ASSERT_EQ(sim_->control("fault exception,fc=4,when=always"), "ok");
    ASSERT_TRUE(ut::type(panel_contadores, CONTADORES_TIEMPO1, 77.0));
    ut::run_until_idle();
    tick();
    EXPECT_EQ(placeholder(CONTADORES_TIEMPO2), "\u2014");
    EXPECT_EQ(rt::ui::control(panel_contadores, CONTADORES_TIEMPO1)->edit, 77.0) << "the entry stays";
    ASSERT_EQ(sim_->control("clear"), "ok");
    tick();
    EXPECT_EQ(placeholder(CONTADORES_TIEMPO2), "");
    EXPECT_EQ(value(panel_contadores, CONTADORES_TIEMPO2), 60);
    EXPECT_EQ(rt::ui::control(panel_contadores, CONTADORES_TIEMPO1)->edit, 77.0) << "the entry stays";
    // Committed, the entry is the field's value and is written.
    const size_t m = mark();
    ASSERT_TRUE(ut::press_enter(panel_contadores, CONTADORES_TIEMPO1));
    ut::run_until_idle();
    EXPECT_EQ(placeholder(CONTADORES_TIEMPO1), "");
    EXPECT_EQ(written_since(m), (std::vector<int32_t>{10, 20, 77, 60}));
}

// A failed tick greys the counters where they stand and says since when; they
// still take an entry, and the field being typed in is left alone; the next
// good tick lights them again.
TEST_F(Counters, AFailedTickGreysTheCountersWithTheirAge) {
    stop_timer();
    EXPECT_EQ(ut::text(panel_contadores, CONTADORES_LECTURA), Zorv_Texto(kTextoAunSinLectura));
    tick();
    for (int c : {CONTADORES_ENERGIA1, CONTADORES_ENERGIA2, CONTADORES_TIEMPO1, CONTADORES_TIEMPO2})
        EXPECT_EQ(placeholder(c), "") << "read once, numbers from then on";
    EXPECT_EQ(ut::text(panel_contadores, CONTADORES_LECTURA), "");
    ASSERT_EQ(sim_->control("fault exception,fc=4,when=always"), "ok");
    ASSERT_TRUE(ut::focus(panel_contadores, CONTADORES_TIEMPO2));
    tick();
    for (int c : {CONTADORES_ENERGIA1, CONTADORES_ENERGIA2, CONTADORES_TIEMPO1}) {
        EXPECT_EQ(faded(c), 1);
        EXPECT_EQ(dimmed(panel_contadores, c), 0) << "open for an entry";
    }
    EXPECT_EQ(faded(CONTADORES_TIEMPO2), 0) << "the field being typed in";
    EXPECT_EQ(placeholder(CONTADORES_ENERGIA1), "") << "the last good value stays";
    EXPECT_EQ(ut::text(panel_contadores, CONTADORES_LECTURA), std::string(Zorv_Texto(kTextoSinLecturaNueva)) + " 0 s");
    ASSERT_EQ(sim_->control("clear"), "ok");
    tick();
    for (int c : {CONTADORES_ENERGIA1, CONTADORES_ENERGIA2, CONTADORES_TIEMPO1, CONTADORES_TIEMPO2})
        EXPECT_EQ(faded(c), 0);
    EXPECT_EQ(ut::text(panel_contadores, CONTADORES_LECTURA), "");
}

// Setting the counters when the instrument refuses, or when a read before
// the write fails: said, not left to pass for done.
TEST_F(Counters, ASettingThatIsNotWrittenIsShown) {
    stop_timer();
    tick();
    const std::string where = " (127.0.0.1:" + std::to_string(sim_->rtu_port()) + ")";
    const std::string not_written = std::string(Zorv_Texto(kTextoNoEscrito)) + ": " + Zorv_Texto(kTextoContadores);
    struct Case {
        const char* fault;
        std::string message;
    };
    const Case cases[] = {
        {"fault exception:4,fc=16", not_written + "\n" + Zorv_Texto(kTextoRechazado) + " (4)" + where},
        {"fault exception:2,fc=4,reg=5", not_written + "\n" + Zorv_Texto(kTextoRechazado) + " (2)" + where},
    };
    double seconds = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(sim_->control(c.fault), "ok");
        std::vector<ShownError> shown;
        confirm_next_error(shown);
        ASSERT_TRUE(ut::enter(panel_contadores, CONTADORES_TIEMPO1, seconds));
        ut::run_until_idle();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, c.message);
        seconds += 1;
    }
}
