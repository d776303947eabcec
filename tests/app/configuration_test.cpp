// The configuration panel: read at opening, written back on validation.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "ui/ui_model.h"

namespace {

// A float the simulator holds at a register pair, low-order register first.
float meter_float(simproc::Sim& sim, int reg) {
    auto word = [&](int r) -> std::uint32_t {
        const std::string reply = sim.control("get " + std::to_string(r));
        return reply.starts_with("ok ") ? static_cast<std::uint32_t>(std::stoul(reply.substr(3))) : 0xFFFFFFFFu;
    };
    return std::bit_cast<float>(word(reg) | (word(reg + 1) << 16));
}

}  // namespace

TEST_F(Configuration, OpensWithTheInstrumentsSettings) {
    ASSERT_EQ(sim_->control("setf 1 2.5"), "ok");
    const size_t m = mark();
    open();
    EXPECT_EQ(sent_since(m),
              (std::vector<std::string>{"rtu-over-tcp 01 04 00 01 00 06", "rtu-over-tcp 01 04 00 00 00 01",
                                        "rtu-over-tcp 01 04 00 CD 00 01", "rtu-over-tcp 01 04 00 C8 00 05",
                                        "rtu-over-tcp 01 04 00 CE 00 03"}));
    EXPECT_TRUE(ut::visible(panel_configuracion));
    EXPECT_FALSE(ut::visible(panel_principal));
    EXPECT_FLOAT_EQ(value(panel_configuracion, CONFIG_ESCALA_V), 2.5f);
    EXPECT_EQ(value(panel_configuracion, CONFIG_IDENTIDAD), 1);
    EXPECT_EQ(value(panel_configuracion, CONFIG_DIRBASE), 0);
    EXPECT_EQ(ut::text(panel_configuracion, CONFIG_NUMSERIE), "KV9T000123");
    EXPECT_EQ(ut::text(panel_configuracion, CONFIG_VERSION), "1.0.00");
    EXPECT_EQ(ut::label(panel_configuracion, CONFIG_ESCALA_V), Zorv_Texto(27));
    EXPECT_EQ(ut::label(panel_configuracion, CONFIG_CONTADORES), Zorv_Texto(123));

    const int panel = panel_configuracion;
    ASSERT_TRUE(ut::press(panel, CONFIG_SALIR));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel(panel), nullptr);
    EXPECT_TRUE(ut::visible(panel_principal));
}

TEST_F(Configuration, FailedReadAtOpeningDiscardsThePanelSilently) {
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=200"), "ok");  // the serial number
    const auto before = rt::ui::panel_handles();
    ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_CONFIGURACION));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel_handles(), before);
    EXPECT_TRUE(ut::visible(panel_principal));
    EXPECT_TRUE(ut::popups().empty());
}

TEST_F(Configuration, ValidatingWithNothingChangedSendsNothingAndPausesFiveTimes) {
    open();
    const size_t m = mark();
    // No transaction runs, so the virtual clock measures the pauses alone.
    rt::clock_use_virtual(true);
    const double t0 = Timer();
    validate();
    EXPECT_NEAR(Timer() - t0, 5 * 0.3, 1e-9);
    rt::clock_use_virtual(false);
    EXPECT_TRUE(sent_since(m).empty());
}

TEST_F(Configuration, OnlyTheChangedCurrentScaleIsWritten) {
    open();
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_ESCALA_I, 2.5));
    const size_t m = mark();
    validate();
    // What the instrument holds is read just before the write.
    EXPECT_EQ(sent_since(m), (std::vector<std::string>{"rtu-over-tcp 01 04 00 01 00 06",
                                                       "rtu-over-tcp 01 10 00 03 00 02 04 00 00 40 20"}));
    EXPECT_EQ(sim_->control("get 4"), "ok 16416");  // high word of 2.5f
}

// Set to 2, validated, set back to what it was, validated: both are
// written, and the instrument ends with what the panel shows.
TEST_F(Configuration, AScaleSetAndSetBackIsWrittenBothTimes) {
    open();
    const double original = value(panel_configuracion, CONFIG_ESCALA_V);
    ASSERT_NE(original, 2.0);
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_ESCALA_V, 2.0));
    validate();
    ASSERT_EQ(meter_float(*sim_, 1), 2.0f);
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_ESCALA_V, original));
    const size_t m = mark();
    validate();
    ASSERT_EQ(sent_since(m).size(), 2u);
    EXPECT_EQ(sent_since(m)[0], "rtu-over-tcp 01 04 00 01 00 06");
    EXPECT_TRUE(sent_since(m)[1].starts_with("rtu-over-tcp 01 10 00 01 00 02 04")) << sent_since(m)[1];
    EXPECT_EQ(meter_float(*sim_, 1), static_cast<float>(original));
    // Validated again unchanged: nothing more goes out.
    const size_t m2 = mark();
    validate();
    EXPECT_TRUE(sent_since(m2).empty());
}

// An entry that the instrument already holds (set from elsewhere since the
// panel opened) is read and not written again.
TEST_F(Configuration, AnEntryTheInstrumentAlreadyHoldsIsNotWritten) {
    open();
    ASSERT_EQ(sim_->control("setf 3 4.5"), "ok");
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_ESCALA_I, 4.5));
    const size_t m = mark();
    validate();
    EXPECT_EQ(sent_since(m), std::vector<std::string>{"rtu-over-tcp 01 04 00 01 00 06"});
}

// A write that the instrument refuses, or that gets no answer, is shown
// through the error display, naming the setting, why and where.
TEST_F(Configuration, AWriteThatFailsIsShown) {
    open();
    struct Case {
        const char* fault;
        std::string why;
    };
    const Case cases[] = {
        {"fault exception:3,fc=16", std::string(Zorv_Texto(kTextoRechazado)) + " (3)"},
        {"fault close,fc=16", Zorv_Texto(kTextoRespuestaNoValida)},
    };
    float scale = 3.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(sim_->control(c.fault), "ok");
        ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_ESCALA_I, static_cast<double>(scale)));
        std::vector<ShownError> shown;
        confirm_next_error(shown);
        validate();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, std::string(Zorv_Texto(kTextoError)) + " - KV9TM v 1.0.0");
        EXPECT_EQ(shown[0].message, std::string(Zorv_Texto(kTextoNoEscrito)) + ": " + Zorv_Texto(kTextoCorriente) +
                                        "\n" + c.why + " (127.0.0.1:" + std::to_string(sim_->rtu_port()) + ")");
        // The panel keeps the entry; validating again (the fault spent, the
        // connection made again where it was closed) writes it.
        const size_t m = mark();
        validate();
        EXPECT_EQ(sent_since(m).size(), 2u);
        EXPECT_EQ(meter_float(*sim_, 3), scale);
        scale += 1.0f;
    }
}

TEST_F(Configuration, IdentityChangeMovesEveryLaterTransactionToTheNewAddress) {
    open();
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_IDENTIDAD, 7.0));
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_ESCALA_V, 3.0));
    const size_t m = mark();
    validate();
    EXPECT_EQ(sent_since(m), (std::vector<std::string>{
                                 "rtu-over-tcp 01 04 00 CD 00 01", "rtu-over-tcp 01 10 00 CD 00 01 02 00 07",
                                 "rtu-over-tcp 07 04 00 01 00 06", "rtu-over-tcp 07 10 00 01 00 02 04 00 00 40 40"}));
    EXPECT_EQ(Identidad, 7);
    // The main panel follows, so the next switch-on reaches the instrument.
    EXPECT_EQ(value(panel_principal, PRINCIPAL_IDENTIDAD), 7);
    ASSERT_TRUE(ut::press(panel_configuracion, CONFIG_SALIR));
    ut::run_until_idle();
    switch_link(0);
    switch_link(1);
    EXPECT_EQ(Identidad, 7);
    EXPECT_EQ(sim_->log().back(), "rtu-over-tcp 07 04 00 00 00 01");
}

TEST_F(Configuration, BaseChangeIsFollowedAndItsFailureStopsTheValidation) {
    open();
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_DIRBASE, 40.0));
    ASSERT_TRUE(ut::enter(panel_configuracion, CONFIG_ESCALA_I, 2.0));
    ASSERT_EQ(sim_->control("fault exception,fc=16,reg=0"), "ok");
    size_t m = mark();
    std::vector<ShownError> shown;
    confirm_next_error(shown);
    validate();
    EXPECT_EQ(sent_since(m),
              (std::vector<std::string>{"rtu-over-tcp 01 04 00 00 00 01", "rtu-over-tcp 01 10 00 00 00 01 02 00 28"}));
    EXPECT_EQ(Dirbase, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].message.starts_with(std::string(Zorv_Texto(kTextoNoEscrito)) + ": " +
                                             Zorv_Texto(kTextoDireccionBase) + "\n" + Zorv_Texto(kTextoRechazado)))
        << shown[0].message;

    // Again without the fault: the scale goes to the moved register map.
    m = mark();
    validate();
    EXPECT_EQ(sent_since(m), (std::vector<std::string>{
                                 "rtu-over-tcp 01 04 00 00 00 01", "rtu-over-tcp 01 10 00 00 00 01 02 00 28",
                                 "rtu-over-tcp 01 04 00 29 00 06", "rtu-over-tcp 01 10 00 2B 00 02 04 00 00 40 00"}));
    EXPECT_EQ(Dirbase, 40);
    EXPECT_EQ(sim_->control("get 44"), "ok 16384");  // high word of 2.0f at B+3 = 43
    // Both written: validating again sends nothing.
    m = mark();
    validate();
    EXPECT_TRUE(sent_since(m).empty());
}
