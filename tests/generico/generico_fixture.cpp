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
    if (previous_ && previous_()) return true;
    const int panel = ut::active_popup();
    // The dialling pop-up belongs to the modem link (and its test driver).
    if (panel == 0 || panel == Zorv_Modem_Popup().panel) return false;
    Shown s;
    char text[256] = "";
    GetPanelAttribute(panel, ATTR_TITLE, text);
    s.title = text;
    int button = 0;
    for (int id = 1; id < 16; ++id) {
        int style = 0;
        if (GetCtrlAttribute(panel, id, ATTR_CTRL_STYLE, &style) < 0) continue;
        if (style == CTRL_TEXT_MSG) s.message = ut::text(panel, id);
        if (style == CTRL_COMMAND_BUTTON) button = id;
    }
    shown_.push_back(s);
    return button != 0 && ut::press(panel, button);
}

std::string title() {
    return std::string("Error - ") + NOMBRE_PROGRAMA;
}

void GenericTest::SetUp() {
    texts_ = std::make_unique<engines_test::Texts>();
    ut::reset();
    recorder_ = std::make_unique<MessageRecorder>();
    ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
    rt::tray_set_backend(&trigger_);
    rt::tray_clear_history();
    ZORV_Visualiza_errores_comunicacion = 1;
    Quitar_ECO_232 = 0;
    ZORV_CLIENTE = 0;
    rt::clock_use_virtual(true);
}

void GenericTest::TearDown() {
    rt::clock_use_virtual(false);
    rt::tray_set_backend(nullptr);
    WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
    icono_comunicaciones_barra_tareas = 0;
    ZORV_Visualiza_errores_comunicacion = 0;
    Quitar_ECO_232 = 0;
    ZORV_CLIENTE = 0;
    recorder_.reset();
    ut::reset();
    texts_.reset();
}

}  // namespace generico_test
