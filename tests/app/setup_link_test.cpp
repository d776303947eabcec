// kv9tm-setup-link run as its own process on the fixture's settings store:
// what it writes is what the program's main panel starts with, and a command
// it refuses leaves the store as it was.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/ajustes_enlace.h"
#include "app_fixture.h"
#include "rt/registry.h"
#include "support/process.h"

namespace {

kv9tm_test::RunResult setup_link(std::vector<std::string> args) {
    args.insert(args.begin(), KV9TM_SETUP_LINK_PATH);
    return kv9tm_test::run(args);
}

// The six link settings as the store holds them now.
std::vector<std::string> link_settings() {
    std::vector<std::string> values;
    for (const char* name : {"Port", "Baud", "Mode", "Identity", "IP", "TCPPort"}) {
        unsigned char text[64] = {};
        unsigned size = 0;
        WT_RegReadString(WT_KEY_HKCU, kKV9TMClaveEnlace, name, text, sizeof text, &size);
        values.emplace_back(reinterpret_cast<char*>(text));
    }
    return values;
}

std::string contents(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_F(App, SetupLinkSetsWhatTheMainPanelStartsWith) {
    const auto r = setup_link({"--port", "99", "--ip", "127.0.0.1", "--tcp-port", "1502", "--identity", "7", "--baud",
                               "19200", "--mode", "2", "--language", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const int panel = LoadPanel(0, "KV9TM.uir", PRINCIPAL);
    ASSERT_GT(panel, 0);
    KV9TM_Cargar_Ajustes_Enlace(panel);
    EXPECT_EQ(value(panel, PRINCIPAL_PUERTO), 99);
    EXPECT_EQ(ut::text(panel, PRINCIPAL_IP), "127.0.0.1");
    EXPECT_EQ(value(panel, PRINCIPAL_TCP_PUERTO), 1502);
    EXPECT_EQ(value(panel, PRINCIPAL_IDENTIDAD), 7);
    EXPECT_EQ(value(panel, PRINCIPAL_VELOCIDAD), 19200);
    EXPECT_EQ(value(panel, PRINCIPAL_MODO), 2);
    unsigned char language[16] = {};
    unsigned size = 0;
    ASSERT_EQ(WT_RegReadString(WT_KEY_HKLM, kIdiomaClave, "Language", language, sizeof language, &size), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(language), "3");
}

TEST_F(App, SetupLinkRefusesBadCommandsWithoutWritingAnything) {
    ASSERT_EQ(setup_link({"--port", "3", "--identity", "5"}).status, 0);
    const std::string settings = dir_.file("settings.reg");
    const std::string before = contents(settings);
    ASSERT_FALSE(before.empty());
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{}, 2},
        {{"--port", "101"}, 2},
        {{"--port", "0"}, 2},
        {{"--baud", "9600x"}, 2},
        {{"--mode", "4"}, 2},
        {{"--identity", "-1"}, 2},
        {{"--ip", "1234567890123456"}, 2},
        {{"--tcp-port", "65536"}, 2},
        {{"--language", "21"}, 2},
        {{"--port"}, 2},
        {{"--colour", "red"}, 2},
        // Earlier options are not written when a later one is refused.
        {{"--port", "7", "--identity", "9", "--mode", "9"}, 2},
        {{"--port", "7", "--help"}, 0},
        {{"--port", "7", "--version"}, 0},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& a : c.args)
            command += " " + a;
        SCOPED_TRACE("kv9tm-setup-link" + command);
        const auto r = setup_link(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE((c.status == 0 ? r.out : r.err).empty());
        if (!c.args.empty() && c.args.back() == "--version") {
            EXPECT_TRUE(r.out.starts_with("kv9tm-setup-link 1.")) << r.out;
        }
        EXPECT_EQ(contents(settings), before);
    }
}

// Killed at any point of its work, the tool leaves the link settings all as
// they were or all as asked, never some of each: it writes them together.
TEST_F(App, SetupLinkKilledMidwayLeavesTheOldSettingsOrTheNewNeverAMix) {
    const std::vector<std::string> old_args{"--port",     "3", "--baud", "9600",     "--mode",     "0",
                                            "--identity", "1", "--ip",   "10.0.0.1", "--tcp-port", "502"};
    const std::vector<std::string> new_args{"--port",     "99", "--baud", "19200",     "--mode",     "2",
                                            "--identity", "7",  "--ip",   "127.0.0.1", "--tcp-port", "1502"};
    const std::vector<std::string> old_values{"3", "9600", "0", "1", "10.0.0.1", "502"};
    const std::vector<std::string> new_values{"99", "19200", "2", "7", "127.0.0.1", "1502"};
    ASSERT_EQ(setup_link(old_args).status, 0);
    ASSERT_EQ(link_settings(), old_values);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir_.path().c_str(), IN_CREATE), 0);
        std::vector<std::string> args = round % 2 == 0 ? new_args : old_args;
        args.insert(args.begin(), KV9TM_SETUP_LINK_PATH);
        const pid_t pid = kv9tm_test::spawn(args);
        ASSERT_GT(pid, 0);
        // Killed as its first file appears beside the store, or a little
        // later: while it writes.
        pollfd p{watch, POLLIN, 0};
        ::poll(&p, 1, 10000);
        ::usleep(static_cast<useconds_t>(round % 5 * 500));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(watch);
        const std::vector<std::string> now = link_settings();
        EXPECT_TRUE(now == old_values || now == new_values) << now[0] << " " << now[1] << " " << now[4];
    }
}

// Port 100, "Modbus TCP" in the port list, is one the program offers.
TEST_F(App, SetupLinkSetsModbusTcp) {
    const auto r = setup_link({"--port", "100", "--ip", "127.0.0.1", "--tcp-port", "1502"});
    ASSERT_EQ(r.status, 0) << r.err;
    const int panel = LoadPanel(0, "KV9TM.uir", PRINCIPAL);
    ASSERT_GT(panel, 0);
    KV9TM_Cargar_Ajustes_Enlace(panel);
    EXPECT_EQ(value(panel, PRINCIPAL_PUERTO), 100);
    EXPECT_EQ(ut::text(panel, PRINCIPAL_PUERTO), "Modbus TCP");
}
