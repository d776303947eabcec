// The data acquisition panel: opened from the main panel, polled by its timer.
#include <string>
#include <vector>

#include "app_fixture.h"
#include "i18n/text_table.h"
#include "ui/ui_model.h"

class DataAcquisition : public App {
  protected:
    void SetUp() override {
        App::SetUp();
        start_sim();
        // Exact values the tick must show; the simulator stays frozen.
        for (const char* line : {"setf 11 230.5", "setf 13 5.25", "setf 15 1000", "setf 5 0.5", "seti32 24 2000",
                                 "seti32 26 -1", "seti32 28 3600", "seti32 30 -7"})
            ASSERT_EQ(sim_->control(line), "ok") << line;
        connect_tcp();
        ASSERT_EQ(KV9TM_Enlace_Abierto(), 1);
        ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_TOMA_DATOS));
        ut::run_until_idle();
        ASSERT_GT(panel_toma_datos, 0);
    }
    void tick() { KV9TM_TOMA_DE_DATOS_TIMER(panel_toma_datos, TOMADATOS_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0); }
};

TEST_F(DataAcquisition, OpensPollingWithStatusLinesAndNothingRead) {
    EXPECT_FALSE(ut::visible(panel_principal));
    EXPECT_TRUE(ut::visible(panel_toma_datos));
    EXPECT_EQ(panel_principal_temp, panel_principal);
    double interval = 0;
    int enabled = 0;
    GetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_INTERVAL, &interval);
    GetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, &enabled);
    EXPECT_EQ(interval, 2.0);
    EXPECT_EQ(enabled, 1);
    char title[256];
    GetPanelAttribute(panel_toma_datos, ATTR_TITLE, title);
    EXPECT_STREQ(title, Zorv_Texto(2));
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_IDENTIDAD), std::string(Zorv_Texto(7)) + ": 1");
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_PUERTO),
              std::string(Zorv_Texto(17)) + ": 99:127.0.0.1:" + std::to_string(sim_->rtu_port()));
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_VELOCIDAD), std::string(Zorv_Texto(225)) + ": TCP");
    EXPECT_EQ(ut::text(panel_toma_datos, TOMADATOS_LINEA_TELEFONO), std::string(Zorv_Texto(108)) + ": ");
    EXPECT_EQ(sim_->log().size(), 1u) << "only the base read of the switch";
}

TEST_F(DataAcquisition, TimerTickShowsValuesAndEnergiesFromTheReference) {
    const size_t m = mark();
    // The real timer, once: two seconds after opening.
    ASSERT_TRUE(ut::run_until([&] { return sim_->since(m).size() >= 3; }, 6.0));
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    EXPECT_EQ(sent_since(m),
              (std::vector<std::string>{"rtu-over-tcp 01 04 00 0B 00 06", "rtu-over-tcp 01 04 00 05 00 02",
                                        "rtu-over-tcp 01 04 00 18 00 08"}));
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 230.5f);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_CORRIENTE), 5.25f);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_POTENCIA), 1000.0f);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 1.0);  // 2000 x 0.5 / 1000
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA2), -0.0005);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 3600);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO2), -7);
}

TEST_F(DataAcquisition, FailedTransactionEndsTheTickAndKeepsTheLaterValues) {
    SetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, 0);
    tick();
    ASSERT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 1.0);
    for (const char* line : {"setf 11 231", "seti32 24 4000", "seti32 28 7200"})
        ASSERT_EQ(sim_->control(line), "ok");

    // The energy reference read fails: new instantaneous values, old counters.
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=5"), "ok");
    size_t m = mark();
    tick();
    EXPECT_EQ(sent_since(m).size(), 2u);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 231.0f);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 1.0);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 3600);

    // The first read fails: nothing changes, and the tick ends there.
    ASSERT_EQ(sim_->control("setf 11 240"), "ok");
    ASSERT_EQ(sim_->control("fault exception,fc=4,reg=11"), "ok");
    m = mark();
    tick();
    EXPECT_EQ(sent_since(m).size(), 1u);
    EXPECT_FLOAT_EQ(value(panel_toma_datos, TOMADATOS_TENSION), 231.0f);

    // The next good tick catches up.
    tick();
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_ENERGIA1), 2.0);
    EXPECT_DOUBLE_EQ(value(panel_toma_datos, TOMADATOS_TIEMPO1), 7200);
}

TEST_F(DataAcquisition, WindowCloseStopsPollingAndExitShowsTheMainPanel) {
    ASSERT_TRUE(ut::close(panel_toma_datos));
    ut::run_until_idle();
    int enabled = 1;
    GetCtrlAttribute(panel_toma_datos, TOMADATOS_TIMER, ATTR_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    EXPECT_TRUE(ut::visible(panel_toma_datos));
    EXPECT_FALSE(ut::visible(panel_principal));

    const int panel = panel_toma_datos;
    ASSERT_TRUE(ut::press(panel, TOMADATOS_SALIR));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel(panel), nullptr);
    EXPECT_TRUE(ut::visible(panel_principal));
}
