/*
 * Runs the CZ2000 reader tests against the cz2000-sim process, recording each error pop-up and
 * steering the clock from the tray icon. SetUp installs the communication icon, makes this fixture
 * the tray backend and starts on the virtual clock. It also puts on_idle in front of the UI
 * driver's idle hook. Each icon change to "trffc_c.ico" moves the clock to real time. Any other
 * image first waits for the unit to log every finished write, then returns to virtual time,
 * catching up by the real time that passed. TearDown undoes each of these settings and stops the
 * simulator.
 */
#include "cz2000_fixture.h"

#include <chrono>
#include <ostream>
#include <thread>

#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "support/ui_test.h"
#include "ui/ui.h"
#include "ui/ui_model.h"
#include "zorv/errores.h"
#include "zorv/iconos.h"
#include "zorv/modem.h"

namespace cz2000_test {

namespace ut = rt::ui_test;

namespace {

// Read from the steady clock, not Timer(), so that unit_log's deadline passes in real time even
// while the virtual clock is frozen.
double real_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Lines the simulator logs with a "junk " prefix are not frames the readers wrote.
bool is_frame(const std::string& line) {
    return !line.starts_with("junk ");
}

}  // namespace

// The communication errors (texts 21 to 25) in English, the rest empty.
Cz2000Test::Cz2000Test() : ToolkitTest(kv9tm_test::kCommErrorTexts, {.virtual_clock = false}) {}

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "{\"" << s.title << "\", \"" << s.message << "\"}";
}

UnitSim::UnitSim(const std::vector<std::string>& args) : Child(KV9TM_CZ2000_SIM_PATH, args) {}

void Cz2000Test::SetUp() {
    ToolkitTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
    rt::tray_set_backend(this);
    rt::tray_clear_history();
    rt::clock_use_virtual(true);
    ZORV_Visualiza_errores_comunicacion = 1;
    // Kept so on_idle can hand over when no pop-up is open, and so TearDown can put it back.
    previous_hook_ = rt::ui::driver_hooks().idle_step;
    rt::ui::driver_hooks().idle_step = [this] { return on_idle(); };
}

void Cz2000Test::TearDown() {
    rt::ui::driver_hooks().idle_step = previous_hook_;
    ZORV_Visualiza_errores_comunicacion = 0;
    CloseCom(kCom);
    rt::com_set_device(kCom, nullptr);
    rt::tray_set_backend(nullptr);
    WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
    icono_comunicaciones_barra_tareas = 0;
    telefono_del_modem[0] = '\0';
    puerto_del_modem = velocidad_del_modem = modem_conectado = 0;
    unit_.reset();
    ToolkitTest::TearDown();
}

void Cz2000Test::start_unit(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--pty", dir_.file("cz2000"), "--log", dir_.file("unit.log")};
    args.insert(args.end(), extra.begin(), extra.end());
    unit_ = std::make_unique<UnitSim>(args);
    ASSERT_TRUE(unit_->ready()) << unit_->ready_line();
    rt::com_set_device(kCom, unit_->endpoint("pty").c_str());
}

// Re-reads the whole log on every poll; at the deadline it returns whatever it holds, even fewer
// than n, so the caller's comparison shows the gap.
std::vector<std::string> Cz2000Test::unit_log(std::size_t n) const {
    const double deadline = real_seconds() + 3.0;
    std::vector<std::string> frames;
    for (;;) {
        frames.clear();
        for (const auto& l : kv9tm_test::read_lines(dir_.file("unit.log")))
            if (is_frame(l)) frames.push_back(l);
        if (frames.size() >= n || real_seconds() > deadline) return frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string Cz2000Test::send_title() {
    return std::string(Zorv_Texto(kTextoError)) + " - " + NOMBRE_PROGRAMA;
}

std::string Cz2000Test::reader_title() {
    return Zorv_Texto(kTextoError);
}

void Cz2000Test::changed(int handle) {
    rt::TrayIconState st{};
    if (handle != icono_comunicaciones_barra_tareas || !rt::tray_state(handle, &st)) return;
    const std::string image = st.iconFile;
    // Counts each send that ends: for icon history c, c, d, c, d, writes_ goes 0, 0, 1, 1, 2.
    if (last_image_ == "trffc_c.ico" && image != "trffc_c.ico") ++writes_;
    last_image_ = image;
    if (image == "trffc_c.ico") {
        if (real_reads_ && !real_) to_real();
        return;
    }
    if (unit_) unit_log(writes_);
    if (real_) to_virtual();
}

void Cz2000Test::to_real() {
    virtual_at_switch_ = Timer();
    rt::clock_use_virtual(false);
    real_at_switch_ = Timer();
    real_ = true;
}

void Cz2000Test::to_virtual() {
    const double elapsed = Timer() - real_at_switch_;
    rt::clock_use_virtual(true);
    // Example: virtual 100.0 at the switch and 0.3 s real elapsed leaves the virtual clock at
    // 100.0, so it advances 0.3 to 100.3; it never goes back.
    const double behind = virtual_at_switch_ + elapsed - Timer();
    if (behind > 0) rt::clock_advance(behind);
    real_ = false;
}

// Records each open pop-up's title and message and confirms it, so the reader under test goes on.
bool Cz2000Test::on_idle() {
    const int panel = ut::active_popup();
    if (panel == 0) return previous_hook_ ? previous_hook_() : false;
    const ut::PopupView shown = ut::confirm_popup();
    popups_.push_back(Shown{shown.title, shown.message});
    return true;
}

}  // namespace cz2000_test
