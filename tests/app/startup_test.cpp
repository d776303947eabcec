// Start-up and shutdown, through the program's own main.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/ajustes_enlace.h"
#include "app_fixture.h"
#include "comm/zorv_modbus.h"
#include "i18n/idioma.h"
#include "i18n/text_table.h"
#include "rt/clock.h"
#include "rt/registry.h"
#include "rt/tray.h"
#include "ui/ui_model.h"
#include "zorv/iconos.h"

namespace fs = std::filesystem;

// Each test drives the whole program through KV9TM_Principal. It starts from a settings store in
// its own temporary directory, the language key set to "2", the real clock and a cleared UI test
// model. The tray icon handles are zeroed so a test can tell whether main ever installed one.
class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        // Redirecting the settings store to a file in dir_ keeps whatever a test or main writes
        // there inside this test; the file goes away with the directory.
        setenv("KV9TM_SETTINGS", dir_.file("settings.reg").c_str(), 1);
        WT_RegWriteString(WT_KEY_HKLM, kIdiomaClave, "Language", "2");
        rt::clock_use_virtual(false);
        ut::reset();
        // The link globals outlive a run of main in the same process. Clearing them keeps a port,
        // identity or address left by one test from passing as the next test's result.
        reset_link_globals();
        icono_comunicaciones_barra_tareas = 0;
        icono_modem_barra_tareas = 0;
    }
    void TearDown() override {
        // Undoes the program directory that the missing-catalogue test points at an empty
        // directory, so later tests load their catalogue from the usual place.
        Zorv_FijarDirectorioPrograma(nullptr);
        ut::reset();
    }
    int run_main() {
        // Static char arrays give main the writable char* argv it takes, and the trailing null
        // entry ends the list as in a C argv.
        static char name[] = "kv9tm";
        static char* argv[] = {name, nullptr};
        return KV9TM_Principal(1, argv);
    }
    // What only a proper end of the program does: the tray icons removed, the
    // panel gone, and the identity the panel showed kept for the next run.
    void expect_a_proper_end(const char* identity) {
        // A handle that tray_state no longer knows counts as removed, and so does one reported as
        // not installed; only an icon still installed fails the check.
        rt::TrayIconState icon{};
        EXPECT_FALSE(rt::tray_state(icono_comunicaciones_barra_tareas, &icon) && icon.installed);
        EXPECT_EQ(rt::ui::panel(panel_principal), nullptr);
        unsigned char stored[16] = {};
        unsigned size = 0;
        // The identity is read back from the user part of the store, where the end of the program
        // is expected to have saved what the panel showed.
        ASSERT_EQ(WT_RegReadString(WT_KEY_HKCU, kKV9TMClaveEnlace, "Identity", stored, sizeof stored, &size), 0);
        EXPECT_STREQ(reinterpret_cast<char*>(stored), identity);
    }
    kv9tm_test::TempDir dir_;
};

TEST_F(Startup, ShowsTheLabelledMainPanelSwitchedOffAndEndsOnClose) {
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "Port", "99");
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "TCPPort", "1502");
    bool checked = false;
    // when_idle runs the lambda from inside main's event loop once it has nothing else to do, so
    // the checks see the panel as the operator would. Closing the panel there is what lets
    // run_main return.
    ut::when_idle([&] {
        checked = true;
        EXPECT_TRUE(ut::visible(panel_principal));
        EXPECT_EQ(value(panel_principal, PRINCIPAL_COMUNICACIONES), 0);
        EXPECT_EQ(ut::label(panel_principal, PRINCIPAL_PUERTO), Zorv_Texto(17));
        EXPECT_EQ(ut::label(panel_principal, PRINCIPAL_MODO), Zorv_Texto(406));
        EXPECT_EQ(ut::label(panel_principal, PRINCIPAL_TCP_PUERTO), Zorv_Texto(393));
        char menu[256];
        GetMenuBarAttribute(GetPanelMenuBar(panel_principal), MENUBAR_IDIOMA, ATTR_MENU_NAME, menu);
        EXPECT_STREQ(menu, Zorv_Texto(341));
        EXPECT_EQ(value(panel_principal, PRINCIPAL_PUERTO), 99);
        EXPECT_EQ(value(panel_principal, PRINCIPAL_TCP_PUERTO), 1502);
        rt::TrayIconState icon{};
        EXPECT_TRUE(rt::tray_state(icono_comunicaciones_barra_tareas, &icon));
        EXPECT_TRUE(icon.installed);
        EXPECT_EQ(icon.iconFile, "trffc_a.ico");
        // Entering 9 just before closing shows that the value on screen at the end, not the stored
        // one, is what the next run gets.
        ut::enter(panel_principal, PRINCIPAL_IDENTIDAD, 9.0);
        ut::close(panel_principal);
    });
    EXPECT_EQ(run_main(), 0);
    EXPECT_TRUE(checked);
    expect_a_proper_end("9");
}

TEST_F(Startup, SwitchStartsOffEvenWhenThePanelDefinitionHasItOn) {
    // A KV9TM.uir in the working directory comes before the program's own.
    char program_dir[4096];
    ASSERT_EQ(GetProjectDir(program_dir), 0);
    std::ifstream in(std::string(program_dir) + "/KV9TM.uir");
    std::string uir((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's own definition is copied with the switch's initial value changed from 0 to 1.
    // The ASSERT stops the test if that text is not found, rather than running it against an
    // unchanged copy.
    const std::string off = "    value 0\n    callback KV9TM_Seleccionar_Puerto";
    ASSERT_NE(uir.find(off), std::string::npos);
    uir.replace(uir.find(off), off.size(), "    value 1\n    callback KV9TM_Seleccionar_Puerto");
    std::ofstream(dir_.file("KV9TM.uir")) << uir;
    const fs::path before = fs::current_path();
    // Moving the working directory to dir_ makes the patched copy the one found. It is moved back
    // right after main returns, before the expectation, so later tests run from the original
    // directory.
    fs::current_path(dir_.path());
    double on = -1;
    ut::when_idle([&] {
        on = value(panel_principal, PRINCIPAL_COMUNICACIONES);
        ut::close(panel_principal);
    });
    EXPECT_EQ(run_main(), 0);
    fs::current_path(before);
    EXPECT_EQ(on, 0);
}

TEST_F(Startup, ExitButtonEndsTheProgramLikeTheCloseBox) {
    // A loop that ends for want of events also returns 0 from main, so what
    // shows that Exit ended it is what only a proper end does: the tray icons
    // removed and the link settings kept.
    bool pressed = false;
    ut::when_idle([&] {
        ut::enter(panel_principal, PRINCIPAL_IDENTIDAD, 7.0);
        pressed = ut::press(panel_principal, PRINCIPAL_SALIR);
    });
    EXPECT_EQ(run_main(), 0);
    EXPECT_TRUE(pressed);
    // No queued idle step is left over, so the press happened inside the loop before it ended.
    EXPECT_EQ(ut::idle_steps_left(), 0u);
    expect_a_proper_end("7");
}

TEST_F(Startup, WithoutACatalogueNothingIsShownAndMainReturnsMinusOne) {
    // An empty directory holds no catalogue, so main shows one error pop-up and returns -1. The
    // panel has been loaded by then but never shown, and no tray icon is installed.
    Zorv_FijarDirectorioPrograma(dir_.path().c_str());  // no language.ini there
    EXPECT_EQ(run_main(), -1);
    ASSERT_EQ(ut::popups().size(), 1u);
    EXPECT_EQ(ut::popups()[0].title, "Error");
    ASSERT_GT(panel_principal, 0);
    EXPECT_FALSE(ut::visible(panel_principal));
    EXPECT_EQ(icono_comunicaciones_barra_tareas, 0);
}

TEST_F(Startup, LinkOptionsFillTheSettingsForThatRunAndConnectSwitchesTheLinkOn) {
    // A shortcut to one meter: kv9tm --port 99 --ip ... --tcp-port ... --id 1 --connect.
    simproc::Sim sim(dir_.path(), std::vector<std::string>{});
    // The stored TCP port differs from the one given on the command line. The check after main
    // therefore shows that the options served this run only and did not overwrite the store.
    WT_RegWriteString(WT_KEY_HKCU, kKV9TMClaveEnlace, "TCPPort", "1502");
    std::vector<std::string> args{
        "kv9tm", "--port", "99",       "--ip", "127.0.0.1", "--tcp-port", std::to_string(sim.rtu_port()),
        "--id",  "1",      "--connect"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    bool checked = false;
    ut::when_idle([&] {
        checked = true;
        EXPECT_EQ(KV9TM_Enlace_Abierto(), 1);
        EXPECT_EQ(value(panel_principal, PRINCIPAL_COMUNICACIONES), 1);
        EXPECT_EQ(Puerto, 99);
        EXPECT_EQ(TCP_Puerto, sim.rtu_port());
        EXPECT_STREQ(IP, "127.0.0.1");
        // Switching off inside the loop and closing on the next idle step lets the switch-off be
        // handled before the panel goes away.
        ut::toggle(panel_principal, PRINCIPAL_COMUNICACIONES, 0);
        ut::when_idle([] { ut::close(panel_principal); });
    });
    EXPECT_EQ(KV9TM_Principal(static_cast<int>(args.size()), argv.data()), 0);
    EXPECT_TRUE(checked);
    // The settings of the store stay for the next ordinary start.
    unsigned char stored[16] = {};
    unsigned size = 0;
    ASSERT_EQ(WT_RegReadString(WT_KEY_HKCU, kKV9TMClaveEnlace, "TCPPort", stored, sizeof stored, &size), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(stored), "1502");
}

// An identity of 300 is refused before anything is shown: main returns 2 and installs no tray
// icon.
TEST_F(Startup, ABadLinkOptionEndsTheProgramWithStatus2) {
    static char name[] = "kv9tm", option[] = "--id", bad[] = "300";
    static char* argv[] = {name, option, bad, nullptr};
    EXPECT_EQ(KV9TM_Principal(3, argv), 2);
    EXPECT_EQ(icono_comunicaciones_barra_tareas, 0);
}
