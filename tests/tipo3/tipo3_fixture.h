// What the Tipo 3 tests share: a text table in English, a scratch working
// directory where "comm.log" collects the engines' messages (logging on,
// display off), the communication tray icon watched with the virtual time of
// each change, and the FT1.2 frames as the standard lays them out, written
// here so that no expectation comes from the code under test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/tiempos_extra.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/tray.h"
#include "support/bytes.h"
#include "support/temp_dir.h"
#include "support/toolkit_test.h"
#include "support/ui_test.h"
#include "zorv/errores.h"
#include "zorv/iconos.h"
#include "zorv/modem.h"
#include "zorv/registro.h"
#include "zorv/tipo3.h"

namespace tipo3_test {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

inline std::uint8_t sum(const Bytes& b, std::size_t from, std::size_t count) {
    unsigned s = 0;
    for (std::size_t i = from; i < from + count; ++i)
        s += b[i];
    return static_cast<std::uint8_t>(s);
}

// 10H C A-low A-high CS 16H.
inline Bytes fixed(std::uint8_t control, int address) {
    Bytes f{0x10, control, static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8)};
    f.push_back(sum(f, 1, 3));
    f.push_back(0x16);
    return f;
}

// 68H L L 68H C A-low A-high data CS 16H.
inline Bytes variable(std::uint8_t control, int address, const Bytes& data) {
    const auto l = static_cast<std::uint8_t>(data.size() + 3);
    Bytes f;
    f.reserve(data.size() + 9);  // header 7, checksum, end
    for (const std::uint8_t b : {std::uint8_t{0x68}, l, l, std::uint8_t{0x68}, control,
                                 static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8)})
        f.push_back(b);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(sum(f, 4, l));
    f.push_back(0x16);
    return f;
}

inline Bytes with_cr(Bytes f) {
    f.push_back(0x0D);
    return f;
}

// Beside kCommErrorTexts.
inline constexpr kv9tm_test::Texto kTexts[] = {
    {kTextoSalir, "Exit"},
    {kTextoCancelar, "Cancel"},
    {kTextoModem, "Modem"},
    {kTextoVelocidadNoSoportada, "Cannot work at the requested speed"},
};

// One change of the communication icon, at a time of the rt clock.
struct IconChange {
    double time;
    std::string image;
};

// Records the communication icon's images; subclasses act on them.
class IconWatch : public rt::TrayBackend {
  public:
    void installed(int) override {}
    void removed(int) override {}
    void changed(int handle) override {
        rt::TrayIconState st{};
        if (handle != icono_comunicaciones_barra_tareas || !rt::tray_state(handle, &st)) return;
        changes.push_back({Timer(), st.iconFile});
        on_image(st.iconFile);
    }
    virtual void on_image(const std::string&) {}

    std::vector<IconChange> changes;
};

// The common state of a test: texts, the scratch directory as working
// directory with its own settings store, comm.log on, the icon watched, the
// frame-count bit and the extra times as at program start, no modem call.
class Tipo3Test : public kv9tm_test::ToolkitTest {
  protected:
    Tipo3Test() : ToolkitTest(kv9tm_test::kCommErrorTexts, kTexts, {.work_in_scratch = true, .virtual_clock = false}) {}
    void SetUp() override {
        ToolkitTest::SetUp();
        if (HasFatalFailure()) return;
        ZORV_Loggea_errores_comunicacion = 1;
        ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
        Zorv_Tipo3_Fijar_FCB(0);
        zorv_tiempos_extra_reiniciar();
    }
    void TearDown() override {
        rt::tray_set_backend(nullptr);
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        icono_comunicaciones_barra_tareas = 0;
        modem_conectado = 1;  // whatever the test left, the call is dropped
        Zorv_Colgar_Modem();
        puerto_del_modem = velocidad_del_modem = 0;
        ZORV_Loggea_errores_comunicacion = 0;
        ZORV_Visualiza_errores_comunicacion = 0;
        zorv_tiempos_extra_reiniciar();
        ToolkitTest::TearDown();
    }

    // Lines of comm.log, each "dd-mm-yyyy hh:mm:ss message" cut to the
    // message.
    std::vector<std::string> messages() const { return comm_log_messages(); }

    kv9tm_test::ScopedSettings settings_;
};

}  // namespace tipo3_test
