// The modem link against modem-sim on a pty: the dial's commands, every
// result word and what it leaves behind, Cancel, the exit delay, the
// inactivity hang-up, a line that misbehaves, the engines' call reuse rule,
// and a KV9TM read through a call that reaches kv9tm-sim.
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "base/modem_call.h"
#include "comm/zorv_modbus.h"
#include "engines/modem_popup.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "support/modem_link.h"
#include "support/pty.h"
#include "support/sim_process.h"
#include "support/ui_test.h"
#include "zorv/kv9tm.h"

namespace engines_test {
namespace {

namespace ut = rt::ui_test;
using kv9tm_test::ModemLink;

const std::vector<std::string> kInit = {"ATZ0", "ATQ0", "ATV1", "ATX4", "AT"};
// Hanging up closes the port and pauses 0.1 s.
constexpr double kHangUpPause = 0.1;

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Row {
    const char* name;
    std::vector<std::string> modem;  // modem-sim's options
    const char* number;
    int result;
    int text;  // shown during the exit delay; 0 for a connection
    bool flood = false;
};

std::string row_name(const testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class DialResult : public ModemLink, public testing::WithParamInterface<Row> {};

TEST_P(DialResult, EndsAsTheModemSays) {
    const Row& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_modem(row.modem));
    ASSERT_NO_FATAL_FAILURE(open_port());
    if (row.flood) settle_every_wait();

    const int r = dial(row.number);
    const double t1 = Timer();
    EXPECT_EQ(r, row.result);

    // The number goes out unchanged: ATD for a GSM number (first digit 6),
    // ATDT otherwise; nothing is dialled when no modem answered.
    const std::string dial = std::string(row.number[0] == '6' ? "ATD" : "ATDT") + row.number;
    EXPECT_EQ(modem_log(), row.result == ZORV_MODEM_NO_ENCONTRADO ? kInit : with(kInit, {dial}));
    const double looking = first_shown("Looking for the modem ...");
    ASSERT_GE(looking, 0);

    EXPECT_EQ(Zorv_Modem_Popup().panel, 0);
    EXPECT_EQ(ut::active_popup(), 0);
    const auto images = tray_images();
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images.front(), "phone_b.ico");
    if (row.text == 0) {
        // Up: the port stays open for the transactions.
        EXPECT_EQ(modem_conectado, 1);
        EXPECT_TRUE(port_open());
        EXPECT_EQ(images.back(), "phone_b.ico");
        return;
    }

    // The reason stays for the exit delay with the button relabelled, then
    // the line is hung up.
    const std::string reason = Zorv_Texto(row.text);
    const double exit_from = first_shown(reason);
    ASSERT_GE(exit_from, 0) << "never showed " << reason;
    EXPECT_EQ(stages().back().message, reason);
    EXPECT_EQ(stages().back().button, "Exit");
    EXPECT_NEAR(t1 - exit_from, 5.0 + kHangUpPause, 1e-9);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_FALSE(port_open());
    EXPECT_EQ(images.back(), "phone_c.ico");
    EXPECT_EQ(modem_cancelado, 1);

    if (row.result == ZORV_MODEM_NO_ENCONTRADO) {
        // Five steps of a second after the last AT. The first step began on
        // the real clock and the clock turned virtual inside it, where the
        // stage was seen: a moment of it (more on a loaded machine) lies
        // before the stage. More than four steps, not more than five.
        EXPECT_GT(exit_from - looking, 4.0);
        EXPECT_LE(exit_from - looking, 5.0 + 1e-9);
    } else if (row.result == ZORV_MODEM_SIN_RESULTADO) {
        const double dialled = first_shown(std::string("Dialling ... ") + row.number);
        ASSERT_GE(dialled, 0);
        EXPECT_NEAR(exit_from - dialled, 300.0, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, DialResult,
    testing::Values(
        Row{"connect_9600", {"--default-result", "CONNECT 9600"}, "5550123", 9600, 0},
        Row{"connect_without_speed", {"--default-result", "CONNECT"}, "5550123", 0, 0},
        Row{"connect_speed_then_letters", {"--default-result", "CONNECT 115200LAPM"}, "5550123", 115200, 0},
        // Only the 8 characters after the word count: " 1234567".
        Row{"connect_long_digit_run", {"--default-result", "CONNECT 1234567890"}, "5550123", 1234567, 0},
        Row{"busy_gsm", {"--number", "612345678=BUSY"}, "612345678", ZORV_MODEM_OCUPADO, kTextoNumeroOcupado},
        Row{"no_answer", {"--default-result", "NO ANSWER"}, "5550123", ZORV_MODEM_NO_CONTESTA, kTextoModemNoResponde},
        Row{"no_dialtone", {"--default-result", "NO DIALTONE"}, "5550123", ZORV_MODEM_SIN_TONO, kTextoSinTono},
        Row{"no_dial_tone", {"--default-result", "NO DIAL TONE"}, "5550123", ZORV_MODEM_SIN_TONO, kTextoSinTono},
        Row{"no_carrier", {"--default-result", "NO CARRIER"}, "5550123", ZORV_MODEM_SIN_PORTADORA, kTextoSinPortadora},
        Row{"error", {"--default-result", "ERROR"}, "5550123", ZORV_MODEM_ERROR, kTextoNoSePuedeMarcar},
        // A failure word wins over CONNECT.
        Row{"connect_then_no_carrier",
            {"--default-result", "CONNECT 9600+NO CARRIER"},
            "5550123",
            ZORV_MODEM_SIN_PORTADORA,
            kTextoSinPortadora},
        Row{"no_result_word", {"--default-result", "none"}, "5550123", ZORV_MODEM_SIN_RESULTADO, kTextoErrorTimeout},
        Row{"silent_modem", {"--silent"}, "5550123", ZORV_MODEM_NO_ENCONTRADO, kTextoModemNoEncontrado}),
    row_name);

// A line that misbehaves: the answer buffer keeps the latest 208 characters
// (ASan watches it), and every dial ends within its time-outs.
INSTANTIATE_TEST_SUITE_P(
    BadLine, DialResult,
    testing::Values(
        Row{"flood_then_connect", {"--flood", "20000", "--default-result", "CONNECT 9600"}, "5550123", 9600, 0, true},
        Row{"flood_then_nothing",
            {"--flood", "20000", "--default-result", "none"},
            "5550123",
            ZORV_MODEM_SIN_RESULTADO,
            kTextoErrorTimeout,
            true},
        // NULs do not hide what follows them.
        Row{"binary_junk_then_busy",
            {"--before-result", "00 FF 00 0D 0A 00 FE 80", "--default-result", "BUSY"},
            "5550123",
            ZORV_MODEM_OCUPADO,
            kTextoNumeroOcupado},
        Row{"half_a_word_then_nothing",
            {"--before-result", "0D 0A 43 4F 4E", "--default-result", "none"},
            "5550123",
            ZORV_MODEM_SIN_RESULTADO,
            kTextoErrorTimeout},
        Row{"half_a_word_then_no_carrier",
            {"--before-result", "0D 0A 43 4F 4E 4E", "--default-result", "NO CARRIER"},
            "5550123",
            ZORV_MODEM_SIN_PORTADORA,
            kTextoSinPortadora}),
    row_name);

TEST_F(ModemLink, CancelWhileLookingForTheModemEndsAtTheNextStep) {
    ASSERT_NO_FATAL_FAILURE(start_modem({"--silent"}));
    ASSERT_NO_FATAL_FAILURE(open_port());
    ut::when_idle([] {
        const ZorvModemPopup p = Zorv_Modem_Popup();
        EXPECT_EQ(ut::label(p.panel, p.boton), "Cancel");
        EXPECT_TRUE(ut::press(p.panel, p.boton));
    });
    EXPECT_EQ(dial("5550123"), ZORV_MODEM_CANCELADO);
    // Cancel, pressed at the first wait, is seen when that 1 s step ends:
    // not at once (no time would pass) and not after a second step. The
    // step began on the real clock a moment before the clock turned
    // virtual, at the wait where the press came, so what is left of it is
    // up to 1 s, by how much less depends on the machine's load.
    const double after_press = Timer() - first_shown("Looking for the modem ...");
    EXPECT_GT(after_press, 0.0);
    EXPECT_LE(after_press, 1.0 + 1e-9);
    EXPECT_EQ(modem_cancelado, 1);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_FALSE(port_open());
    EXPECT_EQ(ut::active_popup(), 0);
    EXPECT_EQ(tray_images().back(), "phone_c.ico");
    for (const auto& line : modem_log())
        EXPECT_FALSE(line.starts_with("ATD")) << line;
}

TEST_F(ModemLink, ExitPressedDuringTheExitDelayEndsItAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start_modem({"--default-result", "BUSY"}));
    ASSERT_NO_FATAL_FAILURE(open_port());
    press_exit_at("The number is busy");
    EXPECT_EQ(dial("5550123"), ZORV_MODEM_OCUPADO);
    EXPECT_NEAR(Timer() - first_shown("The number is busy"), kHangUpPause, 1e-9);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_FALSE(port_open());
    EXPECT_EQ(ut::active_popup(), 0);
}

TEST_F(ModemLink, NumbersThatCannotBeDialledSendNothing) {
    ASSERT_NO_FATAL_FAILURE(start_modem({}));
    const std::string longest(ZORV_MODEM_TELEFONO_MAX, '5');
    const std::string too_long = longest + "5";
    const char* numbers[] = {nullptr, "", "555\r0123", "555\n", too_long.c_str()};
    for (const char* number : numbers) {
        SCOPED_TRACE(number ? number : "(null)");
        ASSERT_NO_FATAL_FAILURE(open_port());
        EXPECT_EQ(dial(number), ZORV_MODEM_ERROR);
        EXPECT_EQ(stages().back().message, "Unable to dial through the modem");
        EXPECT_EQ(modem_conectado, 0);
        EXPECT_FALSE(port_open());
        EXPECT_EQ(ut::active_popup(), 0);
    }
    EXPECT_TRUE(modem_log().empty());
    // The longest number allowed is dialled as it is.
    ASSERT_NO_FATAL_FAILURE(open_port());
    EXPECT_EQ(dial(longest.c_str()), 9600);
    EXPECT_EQ(modem_log().back(), "ATDT" + longest);
}

TEST_F(ModemLink, InactivityHangsUpAfterTheLastReset) {
    kv9tm_test::Pty line;
    ASSERT_FALSE(line.path.empty());
    rt::com_set_device(kCom, line.path.c_str());
    ASSERT_NO_FATAL_FAILURE(open_port());
    modem_conectado = 1;
    puerto_del_modem = kCom;

    Resetea_inactividad_modem();
    ut::advance(100);
    Resetea_inactividad_modem();  // a transaction
    ut::advance(179.5);
    EXPECT_EQ(modem_conectado, 1);
    EXPECT_TRUE(port_open());
    ut::advance(1);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_FALSE(port_open());
    EXPECT_EQ(tray_images().back(), "phone_c.ico");

    // The timer stopped with the hang-up; a new call starts it again.
    const auto hung_up = tray_images().size();
    ut::advance(400);
    EXPECT_EQ(tray_images().size(), hung_up);
    ASSERT_NO_FATAL_FAILURE(open_port());
    modem_conectado = 1;
    Resetea_inactividad_modem();
    ut::advance(180.5);
    EXPECT_FALSE(port_open());
}

// ---- The engines' call reuse rule ----

int refuse_port(int, void*) {
    return -1;
}

int open_direct(int port, void*) {
    return OpenComConfig(port, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512);
}

TEST_F(ModemLink, CallIsKeptForTheSameNumberPortAndSpeed) {
    ASSERT_NO_FATAL_FAILURE(start_modem({"--number", "5550199=CONNECT 2400", "--number", "5550166=BUSY"}));
    auto dials = [&] {
        int n = 0;
        for (const auto& l : modem_log())
            n += l.starts_with("ATD");
        return n;
    };

    ASSERT_EQ(prepare("5550123", 9600), ZORV_LLAMADA_MODEM);
    EXPECT_EQ(opens(), 1);
    EXPECT_STREQ(telefono_del_modem, "5550123");
    EXPECT_EQ(puerto_del_modem, kCom);
    EXPECT_EQ(velocidad_del_modem, 9600);
    Zorv_Modem_Terminar_Transaccion(kCom, "5550123");
    EXPECT_TRUE(port_open());

    // Same call: neither opened nor dialled again.
    ASSERT_EQ(prepare("5550123", 9600), ZORV_LLAMADA_MODEM);
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(dials(), 1);

    // Another speed hangs up and calls anew.
    ASSERT_EQ(prepare("5550123", 4800), ZORV_LLAMADA_OTRA_VELOCIDAD);
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(dials(), 2);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_FALSE(port_open());

    // Connected at 2400 where 9600 is wanted: hung up.
    EXPECT_EQ(prepare("5550199", 9600), ZORV_LLAMADA_OTRA_VELOCIDAD);
    EXPECT_FALSE(port_open());
    // A failed dial: hung up.
    EXPECT_EQ(prepare("5550166", 9600), ZORV_LLAMADA_FALLIDA);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_FALSE(port_open());
    // A port that does not open: nothing dialled.
    const int before = dials();
    EXPECT_EQ(Zorv_Modem_Preparar_Llamada(kCom, "5550123", 9600, refuse_port, nullptr), ZORV_LLAMADA_SIN_PUERTO);
    EXPECT_EQ(dials(), before);

    // A direct line: the port opened and, after the transaction, closed; a
    // call that was up is left alone until the next number is asked for.
    ASSERT_EQ(prepare("5550123", 9600), ZORV_LLAMADA_MODEM);
    constexpr int kDirect = kCom + 1;
    kv9tm_test::Pty direct;
    rt::com_set_device(kDirect, direct.path.c_str());
    EXPECT_EQ(Zorv_Modem_Preparar_Llamada(kDirect, "", 9600, open_direct, nullptr), ZORV_LLAMADA_DIRECTA);
    EXPECT_GE(GetInQLen(kDirect), 0);
    Zorv_Modem_Terminar_Transaccion(kDirect, "");
    EXPECT_LT(GetInQLen(kDirect), 0);
    EXPECT_EQ(modem_conectado, 1);
    rt::com_set_device(kDirect, nullptr);
    // An engine that never dials hangs up whatever call is up.
    Zorv_Modem_Cambiar_Llamada(kDirect, "", 9600);
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_FALSE(port_open());
    EXPECT_STREQ(telefono_del_modem, "");
}

// A whole transaction over the modem: dialled through modem-sim to
// kv9tm-sim, the live values read with the Modbus engine over the call, and
// the line hung up. Modbus waits for the reply on the port's own time-out,
// so this runs on the real clock.
TEST_F(ModemLink, ReadsTheKv9tmThroughACall) {
    rt::clock_use_virtual(false);
    kv9tm_test::Sim kv9tm({"--pty", dir_.file("kv9tm"), "--frozen"});
    ASSERT_TRUE(kv9tm.ready()) << kv9tm.ready_line();
    ASSERT_NO_FATAL_FAILURE(start_modem({"--instrument-pty", kv9tm.endpoint("pty")}));
    ASSERT_EQ(Zorv_Modem_Preparar_Llamada(kCom, "5550123", 9600, open_for_engine, this), ZORV_LLAMADA_MODEM);

    for (int transaction = 0; transaction < 2; ++transaction) {
        ASSERT_EQ(Zorv_Modem_Preparar_Llamada(kCom, "5550123", 9600, open_for_engine, this), ZORV_LLAMADA_MODEM);
        std::array<float, 3> live{};
        ASSERT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(kCom, 1, live.data(), 0, "", 0, ""), 1);
        EXPECT_EQ(live, (std::array<float, 3>{230.0f, 5.0f, 1092.5f}));
        Zorv_Modem_Terminar_Transaccion(kCom, "5550123");
    }
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(tray_images().back(), "phone_b.ico");

    Zorv_Colgar_Modem();
    EXPECT_FALSE(port_open());
    EXPECT_EQ(tray_images().back(), "phone_c.ico");
    // The modem is back in command mode: a new call dials again.
    ASSERT_EQ(Zorv_Modem_Preparar_Llamada(kCom, "5550123", 9600, open_for_engine, this), ZORV_LLAMADA_MODEM);
    std::array<float, 3> live{};
    EXPECT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(kCom, 1, live.data(), 0, "", 0, ""), 1);
    int dials = 0;
    for (const auto& l : modem_log())
        dials += l == "ATDT5550123";
    EXPECT_EQ(dials, 2);
}

}  // namespace
}  // namespace engines_test
