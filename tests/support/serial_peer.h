// A test that plays the instrument on the master end of a pty pair while the
// engine has the slave open as COM port com_ (9600 8N1), with the
// communication icon installed, trigger_ watching it, and the virtual clock on.
// (Needs kv9tm_comm.)
#pragma once

#include <gtest/gtest.h>

#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "support/icon_trigger.h"
#include "support/pty.h"
#include "zorv/iconos.h"

namespace kv9tm_test {

class SerialPeerTest : public ::testing::Test {
  protected:
    explicit SerialPeerTest(int com) : com_(com) {}

    void SetUp() override {
        ASSERT_FALSE(pty_.path.empty());
        rt::com_set_device(com_, pty_.path.c_str());
        ASSERT_GE(Zorv_Abrir_Puerto(com_, 9600, 8, RS232_PARITY_NONE, 1, 0, ""), 0);
        ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
        rt::tray_set_backend(&trigger_);
        rt::tray_clear_history();
        rt::clock_use_virtual(true);
    }
    void TearDown() override {
        rt::tray_set_backend(nullptr);
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        icono_comunicaciones_barra_tareas = 0;
        Zorv_Cerrar_Puerto(com_);
        rt::com_set_device(com_, nullptr);
    }

    const int com_;
    Pty pty_;
    IconTrigger trigger_;
};

}  // namespace kv9tm_test
