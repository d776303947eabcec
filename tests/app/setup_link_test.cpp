// kv9tm-setup-link run as its own process on the fixture's settings store:
// what it writes is what the program's main panel starts with, and a command
// it refuses leaves the store as it was.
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
        {{"--port", "100"}, 2},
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
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& a : c.args)
            command += " " + a;
        SCOPED_TRACE("kv9tm-setup-link" + command);
        const auto r = setup_link(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE((c.status == 0 ? r.out : r.err).empty());
        EXPECT_EQ(contents(settings), before);
    }
}
