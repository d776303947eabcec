/*
 * Implements the shared fixture for the generic engine's tests. MessageRecorder puts itself in the
 * ui driver's idle step and keeps the earlier hook, both to run it first and to restore it later.
 * On each idle pass it reads any open pop-up except the modem's dialling one, records its title
 * and message, and presses its button. GenericTest sets up the recorder, the communication icon
 * with the trigger as tray backend, and the engine's flags. TearDown resets them before the
 * toolkit's own tear-down.
 */
#include "generico_fixture.h"

#include <ostream>

#include "engines/modem_popup.h"
#include "i18n/text_table.h"
#include "rt/clock.h"
#include "rt/tray.h"
#include "support/ui_test.h"
#include "ui/ui.h"
#include "ui/ui_model.h"
#include "zorv/errores.h"
#include "zorv/generico.h"
#include "zorv/iconos.h"

namespace generico_test {

namespace ut = rt::ui_test;

void PrintTo(const Shown& s, std::ostream* out) {
    *out << '"' << s.title << "\" / \"" << s.message << '"';
}

MessageRecorder::MessageRecorder() : previous_(rt::ui::driver_hooks().idle_step) {
    rt::ui::driver_hooks().idle_step = [this] { return on_idle(); };
}

MessageRecorder::~MessageRecorder() {
    rt::ui::driver_hooks().idle_step = previous_;
}

std::vector<std::string> MessageRecorder::messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown_)
        out.push_back(s.message);
    return out;
}

bool MessageRecorder::on_idle() {
    // When an earlier hook acted on this pass, the recorder leaves the pop-up to it.
    if (previous_ && previous_()) return true;
    const int panel = ut::active_popup();
    // The dialling pop-up belongs to the modem link (and its test driver).
    if (panel == 0 || panel == Zorv_Modem_Popup().panel) return false;
    const ut::PopupView v = ut::read_popup(panel);
    shown_.push_back(Shown{v.title, v.message});
    // Returns true only when the pop-up had a button and the press went through.
    return v.button.id != 0 && ut::press(panel, v.button.id);
}

std::string title() {
    return std::string("Error - ") + NOMBRE_PROGRAMA;
}

void GenericTest::SetUp() {
    ToolkitTest::SetUp();
    if (HasFatalFailure()) return;
    recorder_ = std::make_unique<MessageRecorder>();
    ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
    rt::tray_set_backend(&trigger_);
    rt::tray_clear_history();
    ZORV_Visualiza_errores_comunicacion = 1;
    Quitar_ECO_232 = 0;
    ZORV_CLIENTE = 0;
}

void GenericTest::TearDown() {
    rt::tray_set_backend(nullptr);
    WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
    icono_comunicaciones_barra_tareas = 0;
    ZORV_Visualiza_errores_comunicacion = 0;
    Quitar_ECO_232 = 0;
    ZORV_CLIENTE = 0;
    recorder_.reset();
    ToolkitTest::TearDown();
}

}  // namespace generico_test
