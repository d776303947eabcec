// The digital output and alarm panel.
#include <string>
#include <vector>

#include "app_fixture.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "ui/ui_model.h"

// Fixture that seeds the simulator's registers before the link comes up, so each test starts from
// the same settings: mode 1, variable 3, activation 1, output on and a threshold of 250, as the
// opening test checks.
class DigitalOutput : public App {
  protected:
    void SetUp() override {
        App::SetUp();
        start_sim();
        // Registers 32, 33, 50 and 9 are the ones the panel reads on opening (20h, 21h, 32h and 9h
        // in the frames below). setf stores 250 as a float across two registers. Each command must
        // answer "ok", or the setup stops and names the command.
        for (const char* line : {"set 32 1", "set 33 33011", "set 50 3", "setf 9 250"})  // 33011 = 80F3h
            ASSERT_EQ(sim_->control(line), "ok") << line;
        connect_tcp();
        // The link must be open at this point, since opening the panel reads from the instrument
        // at once.
        ASSERT_EQ(KV9TM_Enlace_Abierto(), 1);
    }
    void open() {
        // run_until_idle lets the button callback run, which loads the panel and reads the
        // instrument; a positive handle shows that the panel stayed loaded.
        ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_SALIDA_DIGITAL));
        ut::run_until_idle();
        ASSERT_GT(panel_salida_digital, 0);
    }
};

TEST_F(DigitalOutput, OpensWithTheFourSettingsRead) {
    // mark takes the simulator log's position, so sent_since returns only the frames of the
    // opening.
    const size_t m = mark();
    open();
    // The reads go out in this order. Each is a Modbus function 04 read of one register, except
    // the threshold at register 9, which takes two registers for its float.
    EXPECT_EQ(sent_since(m),
              (std::vector<std::string>{"rtu-over-tcp 01 04 00 21 00 01", "rtu-over-tcp 01 04 00 20 00 01",
                                        "rtu-over-tcp 01 04 00 32 00 01", "rtu-over-tcp 01 04 00 09 00 02"}));
    EXPECT_EQ(value(panel_salida_digital, DIGITAL_MODO), 1);
    EXPECT_EQ(value(panel_salida_digital, DIGITAL_VARIABLE), 3);
    EXPECT_EQ(value(panel_salida_digital, DIGITAL_ACTIVACION), 1);
    EXPECT_EQ(value(panel_salida_digital, DIGITAL_SALIDA), 1);
    EXPECT_FLOAT_EQ(value(panel_salida_digital, DIGITAL_REF_ALARMA), 250.0f);
    // Ring texts are matched against catalogue entries rather than literals, so the check holds in
    // whichever language the table is.
    EXPECT_EQ(ut::text(panel_salida_digital, DIGITAL_VARIABLE), Zorv_Texto(49));
    EXPECT_EQ(ut::text(panel_salida_digital, DIGITAL_ACTIVACION), Zorv_Texto(80));
    EXPECT_EQ(ut::text(panel_salida_digital, DIGITAL_MODO), Zorv_Texto(73));
    EXPECT_EQ(ut::label(panel_salida_digital, DIGITAL_MODO), Zorv_Texto(71));
    EXPECT_FALSE(ut::visible(panel_principal));

    // Copied to a local so the check after leaving looks at the handle the panel had.
    const int panel = panel_salida_digital;
    ASSERT_TRUE(ut::press(panel, DIGITAL_SALIR));
    ut::run_until_idle();
    // Leaving discards the panel rather than hiding it, and shows the main panel again.
    EXPECT_EQ(rt::ui::panel(panel), nullptr);
    EXPECT_TRUE(ut::visible(panel_principal));
}

TEST_F(DigitalOutput, FailedReadAtOpeningDiscardsThePanel) {
    // Function 04 on register 50 (32h) is the third read of the opening. Refusing it must leave
    // the set of panel handles as it was and keep the main panel shown.
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=50"), "ok");
    const auto before = rt::ui::panel_handles();
    ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_SALIDA_DIGITAL));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel_handles(), before);
    EXPECT_TRUE(ut::visible(panel_principal));
}

TEST_F(DigitalOutput, AlarmWordCarriesActivationAndVariableOnly) {
    open();
    struct Case {
        int variable_index, activation_index;
        const char* word;
    };
    for (const Case& c : {Case{1, 0, "80 02"}, Case{2, 1, "00 03"}}) {
        ASSERT_TRUE(ut::select(panel_salida_digital, DIGITAL_VARIABLE, c.variable_index));
        ASSERT_TRUE(ut::select(panel_salida_digital, DIGITAL_ACTIVACION, c.activation_index));
        const size_t m = mark();
        ASSERT_TRUE(ut::press(panel_salida_digital, DIGITAL_VALIDAR));
        ut::run_until_idle();
        // Each case writes two frames, threshold first. The first is 250 as 437A0000h, low word
        // first. The second is register 21h with a word built from the two selections: variable
        // index 1 with activation 0 gives 8002h, and index 2 with activation 1 gives 0003h. The
        // F0h bits of the seeded 80F3h are not carried over.
        EXPECT_EQ(sent_since(m),
                  (std::vector<std::string>{"rtu-over-tcp 01 10 00 09 00 02 04 00 00 43 7A",
                                            std::string("rtu-over-tcp 01 10 00 21 00 01 02 ") + c.word}));
    }
    // A refused threshold keeps the configuration from being written.
    ASSERT_EQ(sim_->control("fault exception,fc=16,reg=9"), "ok");
    const size_t m = mark();
    ASSERT_TRUE(ut::press(panel_salida_digital, DIGITAL_VALIDAR));
    ut::run_until_idle();
    // Only the threshold frame is sent, because once it is refused the configuration word is not
    // tried.
    EXPECT_EQ(sent_since(m).size(), 1u);
}

TEST_F(DigitalOutput, OutputStateIsWrittenInDigitalModeOnly) {
    open();
    // In modes 0 and 2, selecting the mode writes its index to register 20h (mode 2 gives "... 02
    // 00 02"), and toggling the output either way sends nothing.
    for (int mode : {0, 2}) {
        ASSERT_TRUE(ut::select(panel_salida_digital, DIGITAL_MODO, mode));
        ut::run_until_idle();
        EXPECT_EQ(sim_->log().back(), "rtu-over-tcp 01 10 00 20 00 01 02 00 0" + std::to_string(mode));
        const size_t m = mark();
        ASSERT_TRUE(ut::toggle(panel_salida_digital, DIGITAL_SALIDA, 0));
        ut::run_until_idle();
        ASSERT_TRUE(ut::toggle(panel_salida_digital, DIGITAL_SALIDA, 1));
        ut::run_until_idle();
        EXPECT_TRUE(sent_since(m).empty()) << "mode " << mode;
    }
    // Back in mode 1, both toggles reach the instrument as writes of register 32h.
    ASSERT_TRUE(ut::select(panel_salida_digital, DIGITAL_MODO, 1));
    ut::run_until_idle();
    const size_t m = mark();
    ASSERT_TRUE(ut::toggle(panel_salida_digital, DIGITAL_SALIDA, 0));
    ut::run_until_idle();
    ASSERT_TRUE(ut::toggle(panel_salida_digital, DIGITAL_SALIDA, 1));
    ut::run_until_idle();
    EXPECT_EQ(sent_since(m), (std::vector<std::string>{"rtu-over-tcp 01 10 00 32 00 01 02 00 00",
                                                       "rtu-over-tcp 01 10 00 32 00 01 02 00 01"}));
}

// Each write of the panel that the instrument refuses is said.
TEST_F(DigitalOutput, WritesThatAreRefusedAreShown) {
    open();
    struct Case {
        const char* what;
        int text;
        bool (*act)();
    };
    // Each action changes what the preceding steps set: mode 1 becomes 2, output 1 becomes 0, and
    // the alarm button writes again. Every case therefore produces a write.
    const Case cases[] = {
        {"mode", kTextoTipoSalida, [] { return ut::select(panel_salida_digital, DIGITAL_MODO, 2); }},
        {"output", kTextoSalida, [] { return ut::toggle(panel_salida_digital, DIGITAL_SALIDA, 0); }},
        {"alarm", kTextoAlarmas, [] { return ut::press(panel_salida_digital, DIGITAL_VALIDAR); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The output is the operator's to drive in digital mode only.
        ASSERT_TRUE(ut::select(panel_salida_digital, DIGITAL_MODO, 1));
        ASSERT_TRUE(ut::toggle(panel_salida_digital, DIGITAL_SALIDA, 1));
        ut::run_until_idle();
        // Every function 16 write is now refused with exception code 3, which is the "(3)" in the
        // message.
        ASSERT_EQ(sim_->control("fault exception:3,fc=16"), "ok");
        std::vector<ShownError> shown;
        // Armed before the action, so the error dialog that the action raises is collected into
        // shown; exactly one is expected.
        confirm_next_error(shown);
        ASSERT_TRUE(c.act());
        ut::run_until_idle();
        ASSERT_EQ(shown.size(), 1u);
        // The message names the setting that was not written, then the refusal with its exception
        // code and the simulator's RTU-over-TCP address.
        EXPECT_EQ(shown[0].message, std::string(Zorv_Texto(kTextoNoEscrito)) + ": " + Zorv_Texto(c.text) + "\n" +
                                        Zorv_Texto(kTextoRechazado) +
                                        " (3) (127.0.0.1:" + std::to_string(sim_->rtu_port()) + ")");
        // The fault is cleared so that the next case's resets to mode 1 and output on are
        // accepted.
        ASSERT_EQ(sim_->control("clear"), "ok");
    }
}
