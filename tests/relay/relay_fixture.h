// What the relay's tests share: a text table with the texts the relay shows,
// a temporary working directory (for "comm.log"), the relay trace in a file
// of the test's own, the communication icon, the headless toolkit and the
// virtual clock.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/tray.h"
#include "support/temp_dir.h"
#include "support/toolkit_test.h"
#include "support/ui_test.h"
#include "zorv/errores.h"
#include "zorv/iconos.h"
#include "zorv/idioma.h"
#include "zorv/relay.h"

namespace relay_test {

// Beside kCommErrorTexts.
inline constexpr kv9tm_test::Texto kTexts[] = {
    {kTextoErrorRegistroServidor, "Error registering the TCP/IP server"},
    {kTextoErrorConexionServidor, "Error connecting to the TCP/IP server"},
    {kTextoClienteConectado, "New TCP/IP client connected"},
    {kTextoClienteDesconectado, "TCP/IP client disconnected"},
    {kTextoServidorDesconectado, "TCP/IP server disconnected"},
};

class RelayTest : public kv9tm_test::ToolkitTest {
  protected:
    RelayTest() : ToolkitTest(kv9tm_test::kCommErrorTexts, kTexts, {.work_in_scratch = true}) {}
    void SetUp() override {
        ToolkitTest::SetUp();
        if (HasFatalFailure()) return;
        ZORV_Loggea_errores_comunicacion = 1;
        ZORV_Visualiza_errores_comunicacion = 0;
        ZorvLog_FP = std::fopen(trace_file().c_str(), "a");
        ASSERT_NE(ZorvLog_FP, nullptr);
        ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
        rt::tray_clear_history();
    }
    void TearDown() override {
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        icono_comunicaciones_barra_tareas = 0;
        if (ZorvLog_FP != nullptr) std::fclose(ZorvLog_FP);
        ZorvLog_FP = nullptr;
        ZORV_Loggea_errores_comunicacion = 0;
        ToolkitTest::TearDown();
    }

    std::string trace_file() const { return dir_.file("relay.trace"); }

    // The communication errors reported, as "comm.log" has them, without
    // their date and time.
    std::vector<std::string> messages() const { return comm_log_messages(); }

    static std::vector<std::string> icons() {
        std::vector<std::string> out;
        for (const auto& c : rt::tray_history())
            out.push_back(c.iconFile);
        return out;
    }

    // A trace line that begins so, followed by the time text and an empty line.
    void expect_trace_line(const std::string& start) const {
        const std::vector<std::string> lines = kv9tm_test::read_lines(trace_file());
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (!lines[i].starts_with(start)) continue;
            const std::string& l = lines[i];
            EXPECT_TRUE(l.size() >= start.size() + 24 && l.compare(l.size() - 30, 6, "Hora: ") == 0) << l;
            EXPECT_EQ(lines[i + 1], "") << "no empty line after: " << lines[i];
            return;
        }
        ADD_FAILURE() << "no trace line starting '" << start << "' in:\n" << ::testing::PrintToString(lines);
    }
};

}  // namespace relay_test
