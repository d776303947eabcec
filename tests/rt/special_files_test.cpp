// Settings store and INI reader pointed at something that is not a regular
// file: a FIFO nobody writes to, a directory, a device, each also behind a
// symlink. Each must fail with its documented error at once, and be left as
// it was; nothing may wait for a writer or read a device forever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "rt/ini.h"
#include "rt/registry.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kLang = "SOFTWARE\\KV9TM v 1.0.0\\Language";

enum class Kind { kFifo, kLinkToFifo, kDirectory, kLinkToNull, kLinkToZero };

struct Outcome {
    int read = 0, write = 0, remove = 0;
    int ini = 0;
    int ini_sections = -1;
};

// Runs every operation on path; in a thread so that a call that blocks shows
// as a failure instead of hanging the suite.
Outcome run_all(const std::string& path, const std::string& good_ini) {
    Outcome o;
    ::setenv("KV9TM_SETTINGS", path.c_str(), 1);
    unsigned char buf[64];
    unsigned real = 0;
    o.read = WT_RegReadString(WT_KEY_HKLM, kLang, "Language", buf, sizeof buf, &real);
    o.write = WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "2");
    o.remove = WT_RegRemoveValue(WT_KEY_HKLM, kLang, "Language");
    IniText ini = Ini_New(0);
    if (ini != nullptr) {
        if (Ini_ReadFromFile(ini, good_ini.c_str()) == 0) {
            o.ini = Ini_ReadFromFile(ini, path.c_str());
            o.ini_sections = Ini_NumberOfSections(ini);  // the earlier contents must be gone
        }
        Ini_Dispose(ini);
    }
    ::unsetenv("KV9TM_SETTINGS");
    return o;
}

TEST(SpecialFiles, AreRefusedPromptlyAndLeftAsTheyWere) {
    struct Case {
        Kind kind;
        const char* name;
    };
    const Case cases[] = {
        {Kind::kFifo, "fifo"},
        {Kind::kLinkToFifo, "symlink to a fifo"},
        {Kind::kDirectory, "directory"},
        {Kind::kLinkToNull, "symlink to /dev/null"},
        {Kind::kLinkToZero, "symlink to /dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv9tm_test::TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string good_ini = dir.file("good.ini");
        std::ofstream(good_ini) << "[Uno]\n0000 = a\n";
        const std::string fifo = dir.file("pipe");
        const std::string path = dir.file("settings.reg");
        switch (c.kind) {
            case Kind::kFifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case Kind::kLinkToFifo:
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                ASSERT_EQ(::symlink(fifo.c_str(), path.c_str()), 0);
                break;
            case Kind::kDirectory:
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
                break;
            case Kind::kLinkToNull:
                ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
                break;
            case Kind::kLinkToZero:
                ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
                break;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);

        auto done = std::async(std::launch::async, run_all, path, good_ini);
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "an operation blocked";
            // Give every blocked open of the FIFO a writer that goes away at
            // once, so the thread can end.
            const std::string& target = c.kind == Kind::kLinkToFifo ? fifo : path;
            while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
                const int w = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (w >= 0) ::close(w);
            }
        }
        const Outcome o = done.get();
        EXPECT_EQ(o.read, WT_ERR_STORE_IO);
        EXPECT_EQ(o.write, WT_ERR_STORE_IO);
        EXPECT_EQ(o.remove, WT_ERR_STORE_IO);
        EXPECT_LT(o.ini, 0);
        EXPECT_EQ(o.ini_sections, 0);

        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_FALSE(std::ifstream(path + ".bad").good());
    }
}

}  // namespace
