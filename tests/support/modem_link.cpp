/*
 * Runs the ModemLink fixture against a modem-sim child on a pty. SetUp installs the modem tray
 * icon and puts on_idle in the UI driver's idle hook, keeping the previous hook to call from it.
 * dial and prepare run the engine's call on the real clock; the first idle step switches to the
 * virtual clock. Each idle step with the pop-up up records a Stage, gives the test's own hook the
 * first turn, may press Exit, and may let the pty settle in real time. TearDown puts the old hook
 * back, hangs up, closes and unmaps the port, and clears the call globals.
 */
#include "support/modem_link.h"

#include <chrono>
#include <thread>

#include "base/modem_call.h"
#include "engines/modem_popup.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "support/ui_test.h"
#include "ui/ui.h"
#include "ui/ui_model.h"

namespace kv9tm_test {

namespace ut = rt::ui_test;

namespace {

// Beside kCommErrorTexts.
constexpr Texto kTexts[] = {
    {kTextoSalir, "Exit"},
    {kTextoCancelar, "Cancel"},
    {kTextoModem, "Modem"},
    {kTextoErrorTimeout, "Time-out error"},
    {kTextoModemNoEncontrado, "Modem not found"},
    {kTextoBuscandoModem, "Looking for the modem ..."},
    {kTextoModemEncontrado, "Modem found"},
    {kTextoMarcando, "Dialling ..."},
    {kTextoConectando, "Connecting ..."},
    {kTextoNumeroOcupado, "The number is busy"},
    {kTextoModemNoResponde, "The called modem does not answer"},
    {kTextoSinTono, "No dial tone"},
    {kTextoSinPortadora, "Carrier not found"},
    {kTextoNoSePuedeMarcar, "Unable to dial through the modem"},
    {kTextoVelocidadNoSoportada, "Cannot work at the requested speed"},
};

// Real steady-clock seconds, unaffected by the virtual clock behind Timer(); settle measures its
// real-time waits with it.
double real_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::span<const Texto> modem_link_texts() {
    return kTexts;
}

ModemSim::ModemSim(const std::vector<std::string>& args) : Child(KV9TM_MODEM_SIM_PATH, args) {}

void ModemLink::SetUp() {
    ToolkitTest::SetUp();
    // Nothing more is set up when the base fixture already failed fatally.
    if (HasFatalFailure()) return;
    ASSERT_EQ(WT_InstallSysTrayIcon("phone_c.ico", "KV9TM", nullptr, &icono_modem_barra_tareas), 0);
    // Cleared after the install so tray_images starts with the engine's own image changes.
    rt::tray_clear_history();
    previous_hook_ = rt::ui::driver_hooks().idle_step;
    rt::ui::driver_hooks().idle_step = [this] { return on_idle(); };
}

void ModemLink::TearDown() {
    // The hook is restored first so that nothing called later in tear-down runs this fixture's
    // on_idle.
    rt::ui::driver_hooks().idle_step = previous_hook_;
    // Whatever the test left, the port goes and the call state is idle.
    modem_conectado = 1;
    Zorv_Colgar_Modem();
    CloseCom(kCom);
    rt::com_set_device(kCom, nullptr);
    modem_cancelado = 0;
    puerto_del_modem = velocidad_del_modem = 0;
    WT_RemoveSysTrayIcon(icono_modem_barra_tareas);
    icono_modem_barra_tareas = 0;
    // Destroying the Child stops and reaps modem-sim, after the port is closed.
    modem_.reset();
    ToolkitTest::TearDown();
}

void ModemLink::start_modem(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--pty", dir_.file("modem"), "--log", dir_.file("modem.log"), "--dial-delay", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    modem_ = std::make_unique<ModemSim>(args);
    ASSERT_TRUE(modem_->ready()) << modem_->ready_line();
    rt::com_set_device(kCom, modem_->endpoint("pty").c_str());
}

int ModemLink::open_line() {
    // No pause on the first open; every later open first waits 300 ms of real time.
    if (opens_++ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return OpenComConfig(kCom, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512);
}

int ModemLink::open_for_engine(int port, void* fixture) {
    EXPECT_EQ(port, kCom);
    // Any non-zero RS-232 result becomes -1.
    return static_cast<ModemLink*>(fixture)->open_line() == 0 ? 0 : -1;
}

bool ModemLink::port_open() const {
    return GetInQLen(kCom) >= 0;
}

std::vector<std::string> ModemLink::modem_log() const {
    return read_lines(dir_.file("modem.log"));
}

double ModemLink::first_shown(const std::string& message) const {
    for (const auto& s : stages_)
        if (s.message == message) return s.time;
    return -1;
}

// Rebuilt on every call; the reference stays valid until the next call.
const std::vector<std::string>& ModemLink::tray_images() const {
    images_.clear();
    for (const auto& c : rt::tray_history())
        if (c.handle == icono_modem_barra_tareas) images_.push_back(c.iconFile);
    return images_;
}

int ModemLink::dial(const char* number) {
    // The real clock runs until the first idle step switches to the virtual one. If the call never
    // waits, the flag is cleared here and the virtual clock is restored all the same.
    rt::clock_use_virtual(false);
    virtual_from_first_wait_ = true;
    const int r = Zorv_Conectar_con_modem(kCom, number);
    virtual_from_first_wait_ = false;
    rt::clock_use_virtual(true);
    return r;
}

int ModemLink::prepare(const char* number, int speed) {
    rt::clock_use_virtual(false);
    virtual_from_first_wait_ = true;
    const int r = Zorv_Modem_Preparar_Llamada(kCom, number, speed, open_for_engine, this);
    virtual_from_first_wait_ = false;
    rt::clock_use_virtual(true);
    return r;
}

bool ModemLink::on_idle() {
    if (virtual_from_first_wait_) {
        virtual_from_first_wait_ = false;
        rt::clock_use_virtual(true);
    }
    const ZorvModemPopup p = Zorv_Modem_Popup();
    // Every idle step with the pop-up up records a Stage, stamped with virtual time.
    if (p.panel != 0) stages_.push_back(Stage{Timer(), ut::text(p.panel, p.mensaje), ut::label(p.panel, p.boton)});
    // The test's own steps (a press of Cancel, say) come first.
    if (previous_hook_ && previous_hook_()) return true;
    // The previous hook may have closed the pop-up, so it is checked again.
    if (p.panel == 0 || !Zorv_Modem_Popup().panel) return false;
    const std::string message = stages_.back().message;
    const std::string button = stages_.back().button;

    if (!press_exit_at_.empty() && message == press_exit_at_ && button == Zorv_Texto(kTextoSalir)) {
        press_exit_at_.clear();
        ut::press(p.panel, p.boton);
        return true;
    }

    // Dialling counts only as the text followed by a space, i.e. with a number after it.
    const bool awaits_modem = message == Zorv_Texto(kTextoBuscandoModem) ||
                              message.starts_with(std::string(Zorv_Texto(kTextoMarcando)) + " ");
    // One settle per virtual instant at most.
    if (!awaits_modem || Timer() == settled_at_) return false;
    // The same stage settles again only in settle-every-wait mode while empty settles are left. A
    // flooding modem keeps the queue non-empty, so settles end by stability and never spend the
    // count. A 2 s empty settle takes it from 1 to 0, and repeats stop.
    if (message == settled_stage_ && !(settle_every_wait_ && empty_settles_left_ > 0)) return false;
    settled_stage_ = message;
    settled_at_ = Timer();
    settle();
    return true;
}

// Polls the input queue length every 5 ms of real time. Example: the length goes 0 to 12 at 30 ms
// and stays, so it returns at about 130 ms. It also returns at once when the port is closed
// (negative length).
void ModemLink::settle() {
    using namespace std::chrono_literals;
    const double start = real_seconds();
    double changed = start;
    int last = 0;
    for (;;) {
        const int n = GetInQLen(kCom);
        if (n < 0) return;
        const double now = real_seconds();
        if (n != last) {
            last = n;
            changed = now;
        } else if (n > 0 && now - changed >= 0.1) {
            return;
        }
        if (n == 0 && now - start >= 2.0) {
            --empty_settles_left_;
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace kv9tm_test
