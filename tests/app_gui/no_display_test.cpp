// The program started where no window can open (a terminal without a
// display, or a display nobody serves) says why and fails, rather than
// ending with status 0 as if it had run, or letting Qt abort.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

TEST(NoDisplay, TheProgramSaysWhyAndFails) {
    kv9tm_test::TempDir temp;
    struct Case {
        const char* what;
        std::string env;  // what is set besides
        const char* says;
    } cases[] = {
        {"no display at all", "", "DISPLAY"},
        {"X asked for, no DISPLAY", "QT_QPA_PLATFORM=xcb", "DISPLAY"},
        {"a display nobody serves", "DISPLAY=:54321", ":54321"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string command =
            "exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KV9TM_UI KV9TM_SETTINGS='" + temp.path() +
            "/settings.reg' " + c.env + " " + KV9TM_PROGRAM_PATH;
        const kv9tm_test::RunResult r = kv9tm_test::run({"/bin/sh", "-c", command}, 30);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("kv9tm: cannot open its windows"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
