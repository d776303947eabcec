// The PQX7 program as its main leaves it, with the link options of its
// command line, against pqx7-sim: the live picture on the main panel over
// each link, every panel opening with the simulator's values, writes and
// clears reaching the instrument only on the operator's confirmation, and a
// silent meter greying the values instead of showing them as current.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "PQX7.h"
#include "app/pqx7/pqx7_app.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "pqx7_app_fixture.h"
#include "rt/clock.h"
#include "rt/registry.h"
#include "rt/registry_keys.h"
#include "rt/rs232.h"
#include "support/framing.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "tests/pqx7/pqx7_sim_process.h"
#include "ui/ui.h"
#include "zorv/pqx7_paneles.h"

namespace {

using namespace pqx7_app_test;

// The suite runs once per framing in kFramings, and the test names come from framing_param_name.
class Pqx7AppLinks : public Pqx7App, public ::testing::WithParamInterface<Framing> {};

TEST_P(Pqx7AppLinks, ConnectsFromTheCommandLineAndShowsTheLivePicture) {
    start_over(GetParam());
    const int p = pqx7_panel_principal;
    int on = 0;
    GetCtrlVal(p, PRINCIPAL_COMUNICACIONES, &on);
    EXPECT_EQ(on, 1);
    char title[256];
    GetPanelAttribute(p, ATTR_TITLE, title);
    EXPECT_STREQ(title, "PQX7 v 1.0.0");
    // The English label depends on the language value that SetUp writes into the settings store.
    EXPECT_EQ(ut::text(p, PRINCIPAL_FILA_V), "Phase voltage");

    // The frozen instrument: 230, 231, 229 V; 5, 4, 6 A; power factors 0.95,
    // 0.90, 0.85; 50 Hz.
    EXPECT_NEAR(value(p, PRINCIPAL_V1), 230.0, 1e-3);
    EXPECT_NEAR(value(p, PRINCIPAL_V2), 231.0, 1e-3);
    EXPECT_NEAR(value(p, PRINCIPAL_V3), 229.0, 1e-3);
    EXPECT_NEAR(value(p, PRINCIPAL_V12), 398.4, 1.0);
    EXPECT_NEAR(value(p, PRINCIPAL_IL3), 6.0, 1e-4);
    // P1 = 230 V x 5 A x 0.95 = 1092.5 W.
    EXPECT_NEAR(value(p, PRINCIPAL_P1), 1092.5, 0.01);
    // 1150 + 924 + 1374 = 3448 VA.
    EXPECT_NEAR(value(p, PRINCIPAL_S123), 230 * 5 + 231 * 4 + 229 * 6, 0.1);
    EXPECT_NEAR(value(p, PRINCIPAL_P123), value(p, PRINCIPAL_P1) + value(p, PRINCIPAL_P2) + value(p, PRINCIPAL_P3),
                0.1);
    EXPECT_NEAR(value(p, PRINCIPAL_FR), 50.0, 1e-4);
    // Only a lower bound is checked for the neutral current of the unbalanced 5, 4 and 6 A.
    EXPECT_GT(value(p, PRINCIPAL_IN), 0.5);
    EXPECT_EQ(attribute(p, PRINCIPAL_V1, ATTR_FADED), 0);
    // The status text stays empty while reads succeed.
    EXPECT_EQ(ut::text(p, PRINCIPAL_LECTURA), "");

    // The timer keeps reading: a value the instrument changes shows.
    ASSERT_EQ(sim_->control("setf input 6 235.5"), "ok");
    ASSERT_TRUE(ut::run_until([&] { return std::abs(value(p, PRINCIPAL_V1) - 235.5) < 1e-3; }, 5.0));

    // Switching off greys the values.
    ASSERT_TRUE(ut::toggle(p, PRINCIPAL_COMUNICACIONES, 0));
    ut::run_until_idle();
    EXPECT_EQ(attribute(p, PRINCIPAL_V1, ATTR_FADED), 1);
    // Once switched off, the main panel's timer is disabled as well as its values being greyed.
    EXPECT_EQ(attribute(p, PRINCIPAL_TIMER, ATTR_ENABLED), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, Pqx7AppLinks, testing::ValuesIn(kv9tm_test::kFramings), kv9tm_test::framing_param_name);

TEST_F(Pqx7App, StartsWithTheLinkOffAndItsValuesMarkedNotRead) {
    // With no options the link stays off, so no read has happened yet.
    ASSERT_EQ(start_program({}), 0);
    const int p = pqx7_panel_principal;
    EXPECT_EQ(PQX7_Enlace()->abierto, 0);
    EXPECT_EQ(attribute(p, PRINCIPAL_TIMER, ATTR_ENABLED), 0);
    EXPECT_EQ(attribute(p, PRINCIPAL_V1, ATTR_FADED), 1);
    EXPECT_EQ(ut::text(p, PRINCIPAL_LECTURA), Zorv_Texto(kTextoAunSinLectura));
}

TEST_F(Pqx7App, ABadLinkOptionEndsTheProgramBeforeItShowsAnything) {
    // 70000 is above the highest TCP port, 65535. A bare --id lacks its value. Both return 2, and
    // the main panel is never made, so its handle stays 0.
    EXPECT_EQ(start_program({"--tcp-port", "70000"}), 2);
    EXPECT_EQ(start_program({"--id"}), 2);
    EXPECT_EQ(pqx7_panel_principal, 0);
}

TEST_P(Pqx7AppLinks, EveryPanelOpensWithTheSimulatorsValues) {
    start_over(GetParam());
    const int p = pqx7_panel_principal;

    int q = open(PRINCIPAL_CALIDAD, CALIDAD);
    EXPECT_NEAR(value(q, CALIDAD_THDV1), 2.35, 1e-4);
    EXPECT_NEAR(value(q, CALIDAD_THDIL3), 8.45, 1e-4);
    EXPECT_EQ(cell(q, CALIDAD_INDICADORES, 1, 2), "1.20");
    EXPECT_EQ(cell(q, CALIDAD_INDICADORES, 3, 2), "-0.35");
    EXPECT_EQ(attribute(q, CALIDAD_TIMER, ATTR_ENABLED), 1);
    // The main panel does not poll while out of sight.
    EXPECT_EQ(attribute(p, PRINCIPAL_TIMER, ATTR_ENABLED), 0);
    close(q, CALIDAD_SALIR, p);
    EXPECT_EQ(PQX7_Panel_Abierto(CALIDAD), 0);
    EXPECT_EQ(attribute(p, PRINCIPAL_TIMER, ATTR_ENABLED), 1);

    q = open(PRINCIPAL_TOMA_DATOS, TOMADATOS);
    EXPECT_NEAR(value(q, TOMADATOS_VFMEDIA), 230.0, 1e-3);
    EXPECT_EQ(cell(q, TOMADATOS_VALORES, 1, 1), "V1");
    EXPECT_EQ(cell(q, TOMADATOS_VALORES, 1, 2), "230.000");
    // Row 27 of the data table is the frequency.
    EXPECT_EQ(cell(q, TOMADATOS_VALORES, 27, 2), "50.000");
    close(q, TOMADATOS_SALIR, p);

    q = open(PRINCIPAL_ENERGIAS, ENERGIAS);
    EXPECT_NEAR(value(q, ENERGIAS_ACTIVA), 15234.5, 1e-3);
    EXPECT_NEAR(value(q, ENERGIAS_TIEMPO_ALIMENTADO), 3600.0, 1e-9);
    int t = open_from(q, ENERGIAS_TARIFAS, TARIFAS);
    EXPECT_EQ(cell(t, TARIFAS_CONTADORES, 1, 1), "1000.00");  // counter 1 of tariff 1
    EXPECT_EQ(cell(t, TARIFAS_CONTADORES, 1, 2), "2004.00");  // counter 1 of tariff 2: element 8
    EXPECT_EQ(cell(t, TARIFAS_CONTADORES, 9, 2), "5141.50");  // the second total: element 33
    close(t, TARIFAS_SALIR, q);
    t = open_from(q, ENERGIAS_COSTES, COSTES);
    EXPECT_EQ(cell(t, COSTES_PRECIOS, 1, 1), "12.34");
    close(t, COSTES_SALIR, q);
    t = open_from(q, ENERGIAS_CO2, CO2);
    EXPECT_EQ(cell(t, CO2_FACTORES, 1, 1), "0.25");
    close(t, CO2_SALIR, q);
    close(q, ENERGIAS_SALIR, p);

    q = open(PRINCIPAL_DEMANDA, DEMANDA);
    EXPECT_EQ(value(q, DEMANDA_PERIODO), 15);
    EXPECT_EQ(cell(q, DEMANDA_MAXIMA, 2, 2), "1010.0");
    close(q, DEMANDA_SALIR, p);

    q = open(PRINCIPAL_HARMONICOS, HARMONICOS);
    EXPECT_EQ(cell(q, HARMONICOS_THD, 1, 2), "235");
    t = open_from(q, HARMONICOS_ESPECTRO, HARMGRAPH);
    EXPECT_EQ(cell(t, HARMGRAPH_ESPECTRO, 1, 2), "100.0");  // the fundamental
    EXPECT_EQ(cell(t, HARMGRAPH_ESPECTRO, 3, 2), "0.9");    // V1's third harmonic: 28 / 3 tenths
    ASSERT_TRUE(ut::select(t, HARMGRAPH_CANAL, 3));         // IL1
    ut::run_until_idle();
    // 106.67 x 1.15 = 122.67 tenths; the fraction is dropped, leaving 122, shown as 12.2.
    EXPECT_EQ(cell(t, HARMGRAPH_ESPECTRO, 3, 2), "12.2");  // 320 / 3 x 1.15, whole tenths
    // The bar graph holds the same lines from the second harmonic on, by order.
    int points = 0;
    GetNumGraphPoints(t, HARMGRAPH_GRAFICO, 0, &points);
    // Orders 2 to 62 make 62 - 2 + 1 = 61 points.
    ASSERT_EQ(points, 61);
    double x[61] = {}, y[61] = {};
    ASSERT_EQ(GetGraphPoints(t, HARMGRAPH_GRAFICO, 0, x, y, 61), 61);
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(x[1], 3.0);
    // Point 1 is order 3, the same line as table row 3 above.
    EXPECT_NEAR(y[1], 12.2, 1e-4);
    EXPECT_EQ(x[60], 62.0);
    close(t, HARMGRAPH_SALIR, q);
    close(q, HARMONICOS_SALIR, p);

    q = open(PRINCIPAL_MAXMIN, MAXMIN);
    EXPECT_EQ(cell(q, MAXMIN_VALORES, 1, 1), "V1");
    EXPECT_EQ(cell(q, MAXMIN_VALORES, 1, 2), "241.500");
    EXPECT_EQ(cell(q, MAXMIN_VALORES, 1, 3), "218.500");
    close(q, MAXMIN_SALIR, p);

    q = open(PRINCIPAL_CONFIGURACION, CONFIGURACION);
    EXPECT_EQ(value(q, CONFIGURACION_IDENTIDAD), 1);
    EXPECT_EQ(value(q, CONFIGURACION_BAUDIOS), 9600);
    EXPECT_EQ(value(q, CONFIGURACION_PRIMARIO_I), 100);
    EXPECT_EQ(value(q, CONFIGURACION_SECUNDARIO_I), 5);
    EXPECT_EQ(value(q, CONFIGURACION_PRIMARIO_V), 400);
    t = open_from(q, CONFIGURACION_RELES, RELES);
    EXPECT_EQ(value(t, RELES_MODO1), 1);
    EXPECT_EQ(value(t, RELES_MODO2), 2);
    close(t, RELES_SALIR, q);
    close(q, CONFIGURACION_SALIR, p);

    q = open(PRINCIPAL_VERSION, VERSION);
    EXPECT_EQ(ut::text(q, VERSION_1), "PQX7 FW 2.10.04");
    EXPECT_EQ(ut::text(q, VERSION_4), "MOD-BUS 3.2");
    close(q, VERSION_SALIR, p);

    q = open(PRINCIPAL_MODULOS, MODULOS);
    EXPECT_EQ(value(q, MODULOS_CONECTADOS), 2);
    // Modules in X2 and X3 only.
    EXPECT_EQ(attribute(q, MODULOS_ABRIR_X1, ATTR_DIMMED), 1);
    EXPECT_EQ(attribute(q, MODULOS_ABRIR_X2, ATTR_DIMMED), 0);
    EXPECT_EQ(attribute(q, MODULOS_ABRIR_X3, ATTR_DIMMED), 0);
    EXPECT_EQ(attribute(q, MODULOS_ABRIR_X4, ATTR_DIMMED), 1);
    t = open_from(q, MODULOS_ABRIR_X3, DM7);  // the kind the ring says
    // The shifts bind tighter than |, so this is (2 << 24) | 513 = 33554944.
    EXPECT_EQ(value(t, DM7_PULSOS1), 2 << 8 << 16 | (2 << 8 | 1));
    close(t, DM7_SALIR, q);
    ASSERT_TRUE(ut::select(q, MODULOS_TIPO_X2, 0));  // DM5
    t = open_from(q, MODULOS_ABRIR_X2, DM5);
    // 101 << 16 = 6619136.
    EXPECT_EQ(value(t, DM5_ESTADO), 101u << 16);
    close(t, DM5_SALIR, q);
    t = open_from(q, MODULOS_DM1, DM1);
    EXPECT_EQ(value(t, DM1_PERIODO), 15);
    ASSERT_TRUE(ut::press(t, DM1_LEER));
    ut::run_until_idle();
    int rows = 0;
    GetNumTableRows(t, DM1_DATOS, &rows);
    EXPECT_EQ(rows, 8);
    close(t, DM1_SALIR, q);
    ASSERT_TRUE(ut::select(q, MODULOS_TIPO_X2, 1));  // DM6
    t = open_from(q, MODULOS_ABRIR_X2, DM6);
    // (1 << 24) | 257 = 16777473.
    EXPECT_EQ(value(t, DM6_PULSOS1), 1u << 8 << 16 | (1 << 8 | 1));  // slot 2's first count
    EXPECT_EQ(cell(t, DM6_CONFIG, 1, 2), "0000");
    close(t, DM6_SALIR, q);
    ASSERT_TRUE(ut::select(q, MODULOS_TIPO_X3, 3));  // DM9
    t = open_from(q, MODULOS_ABRIR_X3, DM9);
    // 0x0A is 10.
    EXPECT_EQ(value(t, DM9_CONFIG), 0x0A);  // the high byte of 0A02
    close(t, DM9_SALIR, q);
    t = open_from(q, MODULOS_DM11, DM11);
    int rows11 = 0;
    GetNumTableRows(t, DM11_CONFIG, &rows11);
    EXPECT_EQ(rows11, 13);
    close(t, DM11_SALIR, q);
    t = open_from(q, MODULOS_DM13, DM13);
    EXPECT_EQ(cell(t, DM13_CONFIG, 130, 1), "130");
    close(t, DM13_SALIR, q);
    t = open_from(q, MODULOS_DM12, DM12);
    EXPECT_EQ(cell(t, DM12_CONFIG, 1, 2), "0C01");
    close(t, DM12_SALIR, q);
    close(q, MODULOS_SALIR, p);
}

// The popup answer queued before a press declines that one confirmation; with no answer queued,
// the next confirmation is taken as Yes.
TEST_F(Pqx7App, WritesAndClearsReachTheInstrumentOnlyOnConfirmation) {
    start_over_tcp();
    const int p = pqx7_panel_principal;
    int q = open(PRINCIPAL_CONFIGURACION, CONFIGURACION);
    ASSERT_TRUE(ut::enter(q, CONFIGURACION_PRIMARIO_I, 200.0));
    ut::run_until_idle();
    size_t mark = sim_->requests().size();
    ut::answer_popup(2);  // No
    ASSERT_TRUE(ut::press(q, CONFIGURACION_VALIDAR));
    ut::run_until_idle();
    // 0x10 is Modbus "write multiple registers". None was sent after the No.
    EXPECT_EQ(requests_with(0x10, mark), 0);
    // Input register 2060 keeps the primary current of 100.
    EXPECT_EQ(get("input", 2060), 100);

    ASSERT_TRUE(ut::enter(q, CONFIGURACION_PRIMARIO_I, 200.0));
    ut::run_until_idle();
    mark = sim_->requests().size();
    ASSERT_TRUE(ut::press(q, CONFIGURACION_VALIDAR));  // Yes
    ut::run_until_idle();
    EXPECT_EQ(requests_with(0x10, mark), 2);  // the wiring, the scales
    EXPECT_EQ(get("input", 2060), 200);
    // Read back from the instrument.
    ASSERT_EQ(sim_->control("set input 2061 7"), "ok");
    ASSERT_TRUE(ut::press(q, CONFIGURACION_VALIDAR));
    ut::run_until_idle();
    EXPECT_EQ(value(q, CONFIGURACION_SECUNDARIO_I), 5);  // what the panel held was written again
    EXPECT_EQ(get("input", 2061), 5);

    // An output switched only once confirmed.
    int r = open_from(q, CONFIGURACION_RELES, RELES);
    ut::answer_popup(2);
    ASSERT_TRUE(ut::toggle(r, RELES_ESTADO1, 1));
    ut::run_until_idle();
    // Bit 0 of input register 1287 is output 1. After the No, it stays clear and the control
    // reverts.
    EXPECT_EQ(get("input", 1287) & 1, 0);
    EXPECT_EQ(value(r, RELES_ESTADO1), 0);  // back to what the instrument holds
    ASSERT_TRUE(ut::toggle(r, RELES_ESTADO1, 1));
    ut::run_until_idle();
    EXPECT_EQ(get("input", 1287) & 1, 1);
    EXPECT_EQ(value(r, RELES_ESTADO1), 1);
    close(r, RELES_SALIR, q);
    close(q, CONFIGURACION_SALIR, p);

    // Clearing the energy counters.
    q = open(PRINCIPAL_ENERGIAS, ENERGIAS);
    ut::answer_popup(2);
    ASSERT_TRUE(ut::press(q, ENERGIAS_BORRAR));
    ut::run_until_idle();
    EXPECT_NEAR(value(q, ENERGIAS_ACTIVA), 15234.5, 1e-3);
    ASSERT_TRUE(ut::press(q, ENERGIAS_BORRAR));
    ut::run_until_idle();
    EXPECT_EQ(value(q, ENERGIAS_ACTIVA), 0.0);
    // The count starts at 0, over the whole run, so the declined first press sent no request with
    // this code.
    EXPECT_EQ(requests_with(0x0E), 1);
    close(q, ENERGIAS_SALIR, p);
}

TEST_F(Pqx7App, ASilentMeterGreysTheValuesAndTheLineSaysSinceWhen) {
    start_over_tcp();
    const int p = pqx7_panel_principal;
    const int q = open(PRINCIPAL_ENERGIAS, ENERGIAS);
    EXPECT_EQ(attribute(q, ENERGIAS_ACTIVA, ATTR_FADED), 0);
    // Each silent transaction waits out its time-out: on the virtual clock.
    rt::clock_use_virtual(true);
    ASSERT_EQ(sim_->control("fault silence,when=always"), "ok");
    ut::advance(2.0);
    EXPECT_EQ(attribute(q, ENERGIAS_ACTIVA, ATTR_FADED), 1);
    EXPECT_NEAR(value(q, ENERGIAS_ACTIVA), 15234.5, 1e-3);  // the last good value stays
    // A result of 0 from rfind at position 0 means the text begins with the "no new reading" text;
    // what follows says since when.
    EXPECT_EQ(ut::text(q, ENERGIAS_LECTURA).rfind(Zorv_Texto(kTextoSinLecturaNueva), 0), 0u)
        << ut::text(q, ENERGIAS_LECTURA);
    // The exit still works at once.
    close(q, ENERGIAS_SALIR, p);
    // Back on the main panel, its timer resumes, meets the same silence and greys its values too.
    ut::advance(2.0);
    EXPECT_EQ(attribute(p, PRINCIPAL_V1, ATTR_FADED), 1);
}

TEST_F(Pqx7App, ValuesAFailedReadLeftBehindLightAgainWithTheNextGoodOne) {
    start_over_tcp();
    const int p = pqx7_panel_principal;
    // The instrument refuses the reads (at once, so the real clock will do).
    ASSERT_EQ(sim_->control("fault exception,when=always"), "ok");
    // Refused reads come back at once, so the real clock is enough within 5 s.
    ASSERT_TRUE(ut::run_until([&] { return attribute(p, PRINCIPAL_V1, ATTR_FADED) == 1; }, 5.0));
    EXPECT_NEAR(value(p, PRINCIPAL_V1), 230.0, 1e-3);
    EXPECT_EQ(ut::text(p, PRINCIPAL_LECTURA).rfind(Zorv_Texto(kTextoSinLecturaNueva), 0), 0u);
    // Once the fault is cleared, the next good read lights the values and empties the status text.
    ASSERT_EQ(sim_->control("clear"), "ok");
    ASSERT_TRUE(ut::run_until([&] { return attribute(p, PRINCIPAL_V1, ATTR_FADED) == 0; }, 5.0));
    EXPECT_EQ(ut::text(p, PRINCIPAL_LECTURA), "");
}

TEST_F(Pqx7App, CommandLineSettingsAreForThatRunOnly) {
    start_over_tcp();
    // The program is ended with true, and the test then checks that the TCP port from the command
    // line was not stored.
    PQX7_Terminar(true);
    unsigned char stored[32] = {};
    unsigned size = 0;
    // A nonzero return is expected: the link key holds no TCPPort value.
    EXPECT_NE(WT_RegReadString(WT_KEY_HKCU, rt::registry_keys::kPqx7LinkKey, "TCPPort", stored, sizeof stored, &size),
              0);
}

}  // namespace
