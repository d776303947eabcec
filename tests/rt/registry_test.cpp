// Settings store: the .reg file format, atomic private writes, the
// double-word type nuance, and what happens to a file we cannot read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rt/registry.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kLang = "SOFTWARE\\KV9TM v 1.0.0\\Language";
constexpr const char* kGsm = "SOFTWARE\\KV9TM v 1.0.0\\GSM";

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void put_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string read_string(const char* key, const char* name, int* status = nullptr, unsigned size = 300) {
    unsigned char buf[4096] = {'?'};
    unsigned real = 0;
    const int r = WT_RegReadString(WT_KEY_HKLM, key, name, buf, size, &real);
    if (status != nullptr) *status = r;
    return reinterpret_cast<const char*>(buf);
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

class Settings : public ::testing::Test {
  protected:
    kv9tm_test::ScopedSettings s_;
};

// "v3", "w1_7": built by appends, since GCC 12 at -O3 sees a false overlap in
// "literal" + std::string.
static std::string value_name(const char* prefix, int a, int b = -1) {
    std::string name(prefix);
    name += std::to_string(a);
    if (b >= 0) {
        name += '_';
        name += std::to_string(b);
    }
    return name;
}

TEST_F(Settings, RoundTripsInRegFormatWithPrivateMode) {
    EXPECT_STREQ(rt::registry_path(), s_.file().c_str());
    int st = 0;
    EXPECT_EQ(read_string(kLang, "Language", &st), "");
    EXPECT_EQ(st, WT_ERR_KEY_NOT_FOUND);  // no file yet

    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "2"), 0);
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Path", "C:\\dir \"q\""), 0);
    ASSERT_EQ(WT_RegWriteULong(WT_KEY_HKLM, kGsm, "Extra_timeout", 10, 1), 0);
    EXPECT_EQ(mode_of(s_.file()), 0600u);

    EXPECT_EQ(slurp(s_.file()),
              "Windows Registry Editor Version 5.00\n"
              "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KV9TM v 1.0.0\\Language]\n"
              "\"Language\"=\"2\"\n"
              "\"Path\"=\"C:\\\\dir \\\"q\\\"\"\n"
              "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KV9TM v 1.0.0\\GSM]\n"
              "\"Extra_timeout\"=dword:0000000a\n");

    // Names compare without regard to case, as on Windows.
    EXPECT_EQ(read_string("software\\kv9tm V 1.0.0\\LANGUAGE", "language", &st), "2");
    EXPECT_EQ(st, 0);
    EXPECT_EQ(read_string(kLang, "Path"), "C:\\dir \"q\"");
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, "SOFTWARE\\kv9tm v 1.0.0\\language", "LANGUAGE", "3"), 0);
    EXPECT_EQ(read_string(kLang, "Language"), "3");
    EXPECT_EQ(slurp(s_.file()).find("\"LANGUAGE\""), std::string::npos);  // replaced in place

    // A parent of a stored key exists; its values do not.
    EXPECT_EQ((read_string("SOFTWARE\\KV9TM v 1.0.0", "Language", &st), st), WT_ERR_VALUE_NOT_FOUND);
    EXPECT_EQ((read_string(kLang, "Missing", &st), st), WT_ERR_VALUE_NOT_FOUND);
    EXPECT_EQ((read_string("SOFTWARE\\Other", "Language", &st), st), WT_ERR_KEY_NOT_FOUND);
    unsigned long n = 7;
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKCU, kGsm, "Extra_timeout", &n, 1), WT_ERR_KEY_NOT_FOUND);

    ASSERT_EQ(WT_RegRemoveValue(WT_KEY_HKLM, kLang, "path"), 0);
    EXPECT_EQ(WT_RegRemoveValue(WT_KEY_HKLM, kLang, "path"), WT_ERR_VALUE_NOT_FOUND);
    EXPECT_EQ(WT_RegRemoveValue(WT_KEY_HKLM, "SOFTWARE\\None", "x"), WT_ERR_KEY_NOT_FOUND);
}

TEST_F(Settings, DoubleWordTypesAndTheBigEndianRequest) {
    unsigned long n = 0;
    ASSERT_EQ(WT_RegWriteULong(WT_KEY_HKLM, kGsm, "Extra_timeout", 0xDEADBEEF, 1), 0);
    // Written as the ordinary double word whatever was asked: a big-endian
    // read still gets the number, and says the type differs.
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kGsm, "Extra_timeout", &n, 1), WT_ERR_WRONG_TYPE);
    EXPECT_EQ(n, 0xDEADBEEFul);
    n = 0;
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kGsm, "Extra_timeout", &n, 0), 0);
    EXPECT_EQ(n, 0xDEADBEEFul);

    put_file(s_.file(),
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KV9TM v 1.0.0\\GSM]\r\n"
             "\"Big\"=hex(5):00,00,01,02\r\n"
             "\"Text\"=\"12\"\r\n"
             "\"Odd\"=hex(5):01,02\r\n");
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kGsm, "Big", &n, 1), 0);
    EXPECT_EQ(n, 0x102ul);
    n = 0;
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kGsm, "Big", &n, 0), WT_ERR_WRONG_TYPE);
    EXPECT_EQ(n, 0x102ul);
    n = 5;
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kGsm, "Text", &n, 1), WT_ERR_WRONG_TYPE);
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kGsm, "Odd", &n, 1), WT_ERR_WRONG_TYPE);
    EXPECT_EQ(n, 5ul);  // a value that is no number leaves the caller's alone
    int st = 0;
    EXPECT_EQ((read_string(kGsm, "Big", &st), st), WT_ERR_WRONG_TYPE);

    EXPECT_EQ(WT_RegWriteULong(WT_KEY_HKLM, kGsm, "Huge", 0x100000000ul, 0), WT_ERR_BAD_ARGUMENT);
}

TEST_F(Settings, TextsThatDoNotFitAreNotCut) {
    const std::string t399(399, 'a'), t400(400, 'b');
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kGsm, "t399", t399.c_str()), 0);
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kGsm, "t400", t400.c_str()), 0);
    unsigned char buf[400];
    unsigned real = 0;
    EXPECT_EQ(WT_RegReadString(WT_KEY_HKLM, kGsm, "t399", buf, sizeof buf, &real), 0);
    EXPECT_EQ(reinterpret_cast<char*>(buf), t399);
    EXPECT_EQ(real, 400u);
    buf[0] = 'x';
    EXPECT_EQ(WT_RegReadString(WT_KEY_HKLM, kGsm, "t400", buf, sizeof buf, &real), WT_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(real, 401u);
}

TEST_F(Settings, BadArgumentsAreRefused) {
    EXPECT_EQ(WT_RegWriteString(7, kLang, "a", "b"), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WT_RegWriteString(WT_KEY_HKLM, nullptr, "a", "b"), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, nullptr, "b"), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "a", nullptr), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "a", "two\nlines"), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WT_RegWriteString(WT_KEY_HKLM, "SOFTWARE\\\\X", "a", "b"), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WT_RegWriteString(WT_KEY_HKLM, "\\SOFTWARE", "a", "b"), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kLang, "a", nullptr, 0), WT_ERR_BAD_ARGUMENT);
    EXPECT_FALSE(std::filesystem::exists(s_.file()));
}

TEST_F(Settings, WritesAreAtomicAndFailuresKeepTheOldFile) {
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "1"), 0);
    struct stat before {};
    ::stat(s_.file().c_str(), &before);
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "2"), 0);
    struct stat after {};
    ::stat(s_.file().c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);  // replaced by rename, not rewritten in place
    // Nothing but the store and its lock file is left in its directory.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(s_.dir().path()))
        ++entries, (void)e;
    EXPECT_EQ(entries, 2);

    // A store that cannot be written reports it.
    const std::string blocked = s_.dir().file("settings.reg") + "/sub/settings.reg";
    ::setenv("KV9TM_SETTINGS", blocked.c_str(), 1);
    EXPECT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "3"), WT_ERR_STORE_IO);
    ::setenv("KV9TM_SETTINGS", s_.file().c_str(), 1);
    EXPECT_EQ(read_string(kLang, "Language"), "2");
}

TEST_F(Settings, AFailedWriteKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only directory";
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "2"), 0);
    ::chmod(s_.dir().path().c_str(), 0500);
    EXPECT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "3"), WT_ERR_STORE_IO);
    ::chmod(s_.dir().path().c_str(), 0700);
    EXPECT_EQ(read_string(kLang, "Language"), "2");
}

TEST_F(Settings, AnUnreadableFileIsSetAsideNotLost) {
    const std::string garbage = "this is not a registry file\n[HKEY_LOCAL_MACHINE\\X]\n";
    put_file(s_.file(), garbage);
    int st = 0;
    EXPECT_EQ((read_string(kLang, "Language", &st), st), WT_ERR_STORE_IO);
    EXPECT_EQ(WT_RegRemoveValue(WT_KEY_HKLM, kLang, "Language"), WT_ERR_STORE_IO);
    EXPECT_EQ(slurp(s_.file()), garbage);  // a removal leaves it alone

    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "1"), 0);
    EXPECT_EQ(slurp(s_.file() + ".bad"), garbage);
    EXPECT_EQ(mode_of(s_.file() + ".bad"), 0600u);
    EXPECT_EQ(read_string(kLang, "Language"), "1");

    put_file(s_.file(), "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\X]\n\"v\"=dword:xyz\n");
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "1"), 0);
    EXPECT_TRUE(std::filesystem::exists(s_.file() + ".bad.1"));  // the first copy is kept too
}

TEST_F(Settings, HandEditedFilesAreReadAndTheirValuesKept) {
    put_file(s_.file(),
             "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
             "; written by hand\r\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KV9TM\\Ports]\r\n"
             "@=\"default\"\r\n"
             "\"COM3\" = \"/dev/ttyUSB0\"\r\n"
             "\"Blob\"=hex:01,02,\\\r\n"
             "  03,04\r\n"
             "\"Multi\"=hex(7):41,00,00,00\r\n");
    EXPECT_EQ(read_string("SOFTWARE\\KV9TM\\Ports", "COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(read_string("SOFTWARE\\KV9TM\\Ports", ""), "default");
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, "SOFTWARE\\KV9TM\\Ports", "COM4", "/dev/ttyUSB1"), 0);
    const std::string now = slurp(s_.file());
    EXPECT_NE(now.find("@=\"default\"\n"), std::string::npos);
    EXPECT_NE(now.find("\"Blob\"=hex:01,02,03,04\n"), std::string::npos);
    EXPECT_NE(now.find("\"Multi\"=hex(7):41,00,00,00\n"), std::string::npos);
    EXPECT_EQ(read_string("SOFTWARE\\KV9TM\\Ports", "COM3"), "/dev/ttyUSB0");
}

// The raw forms of a double word and a string: read for what they hold, and
// never rewritten as something else. Anything else in those forms is kept
// byte for byte.
TEST_F(Settings, RawDoubleWordsAndStringsKeepTheirValues) {
    put_file(s_.file(),
             "Windows Registry Editor Version 5.00\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KV9TM v 1.0.0\\GSM]\n"
             "\"Extra_timeout\"=hex(4):0a,00,00,00\n"
             "\"Odd\"=hex(4):01,02\n"
             "\"Name\"=hex(1):41,00,42,00,00,00\n");
    unsigned long n = 0;
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kGsm, "Extra_timeout", &n, 0), 0);
    EXPECT_EQ(n, 10u);
    n = 7;
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kGsm, "Odd", &n, 0), WT_ERR_WRONG_TYPE);
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kGsm, "Other", "x"), 0);
    const std::string now = slurp(s_.file());
    EXPECT_NE(now.find("\"Extra_timeout\"=dword:0000000a\n"), std::string::npos) << now;
    EXPECT_NE(now.find("\"Odd\"=hex(4):01,02\n"), std::string::npos) << now;
    EXPECT_NE(now.find("\"Name\"=hex(1):41,00,42,00,00,00\n"), std::string::npos) << now;
}

// Temporary files of a write: "<store>.tmp.<host>.<pid>.XXXXXX", the host
// name with anything but letters, digits and '-' made '_'.
std::string temp_name(const std::string& store, const std::string& host, pid_t pid, const char* suffix = "Ab3xY9") {
    return store + ".tmp." + host + "." + std::to_string(pid) + "." + suffix;
}

std::string this_host() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    std::string tag;
    for (const char* p = name; *p != '\0' && tag.size() < 64; ++p)
        tag.push_back(std::isalnum(static_cast<unsigned char>(*p)) != 0 || *p == '-' ? *p : '_');
    return tag.empty() ? "_" : tag;
}

pid_t dead_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

void make_old(const std::string& path) {
    const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), an_hour_ago, AT_SYMLINK_NOFOLLOW);
}

std::set<std::string> dir_entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// What a killed writer left is removed by the next write: its temporary file
// when its process is gone, or any of the pattern too old to be a write in
// progress. A fresh file of a live process, another machine's fresh file and
// every name off the pattern stay, however old.
TEST_F(Settings, StaleTemporaryFilesOfDeadWritersAreRemovedByTheNextWrite) {
    const std::string host = this_host();
    const pid_t dead = dead_pid();
    const std::string store = "settings.reg";
    const std::string d = std::to_string(dead);
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        {temp_name(store, host, dead), false, true},
        {temp_name(store, host, ::getpid(), "Qq1234"), false, true},  // an earlier process of our pid
        {temp_name(store, host, 1), false, false},                    // a live process
        {temp_name(store, host, 1, "Zz0000"), true, true},
        {temp_name(store, "other-host", dead), false, false},
        {temp_name(store, "other-host", dead, "Zz0001"), true, true},
        {store + ".tmp." + host + "." + d + ".Ab3xY", true, false},
        {store + ".tmp." + host + "." + d + ".Ab3xY9z", true, false},
        {store + ".tmp." + host + "." + d + ".Ab3-Y9", true, false},
        {store + ".tmp." + host + ".0" + d + ".Ab3xY9", true, false},
        {store + ".tmp." + host + "." + d + "x.Ab3xY9", true, false},
        {store + ".tmp.." + d + ".Ab3xY9", true, false},
        {store + ".tmp." + d + ".Ab3xY9", true, false},
        {"other.reg.tmp." + host + "." + d + ".Ab3xY9", true, false},
        {store + ".Ab3xY9", true, false},
        {store + ".backup", true, false},
        {store + ".bad", true, false},
    };
    for (const Case& c : cases) {
        put_file(s_.dir().file(c.name), "partial");
        if (c.old) make_old(s_.dir().file(c.name));
    }
    // A directory of the pattern is nobody's temporary file.
    const std::string dir_name = temp_name(store, host, dead, "Dd0000");
    ASSERT_EQ(::mkdir(s_.dir().file(dir_name).c_str(), 0700), 0);
    make_old(s_.dir().file(dir_name));

    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "2"), 0);
    const std::set<std::string> left = dir_entries(s_.dir().path());
    for (const Case& c : cases)
        EXPECT_EQ(left.count(c.name) == 0, c.removed) << c.name;
    EXPECT_EQ(left.count(dir_name), 1u);
    EXPECT_EQ(left.count(store), 1u);
    EXPECT_EQ(read_string(kLang, "Language"), "2");
}

// Writers killed at points of a write from its temporary file's creation
// on: the store always reads whole (the old contents or the new), what one
// killed writer left is gone after the next one wrote, and after a last write
// no temporary file is left.
TEST_F(Settings, KilledWritersLeaveNeitherTornStoreNorTemporaryFiles) {
    constexpr size_t kSize = 200000;  // a write long enough to be cut
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kGsm, "Big", std::string(kSize, 'a').c_str()), 0);
    const std::string dir = s_.dir().path();
    std::vector<unsigned char> buf(kSize + 1);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 100000; ++i) {
                const std::string text(kSize, static_cast<char>('a' + (round + i) % 26));
                WT_RegWriteString(WT_KEY_HKLM, kGsm, "Big", text.c_str());
            }
            ::_exit(0);
        }
        // The kill follows the creation of a file in the directory (the
        // temporary file) at once or a little later: while it is written,
        // synced or renamed.
        pollfd p{watch, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 10000), 1);
        ::usleep(static_cast<useconds_t>(round % 6 * 2000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(watch);

        unsigned real = 0;
        ASSERT_EQ(WT_RegReadString(WT_KEY_HKLM, kGsm, "Big", buf.data(), static_cast<unsigned>(buf.size()), &real), 0);
        const std::string got(reinterpret_cast<const char*>(buf.data()));
        ASSERT_EQ(got.size(), kSize);
        EXPECT_EQ(got.find_first_not_of(got[0]), std::string::npos);
        // The store, its lock file and at most the last writer's temporary file.
        EXPECT_LE(dir_entries(dir).size(), 3u);
    }
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "1"), 0);
    EXPECT_EQ(dir_entries(dir), (std::set<std::string>{"settings.reg", "settings.reg.lock"}));
}

// Writers in processes of their own, all at once, each writing values of its
// own into the same key: every value of every writer is in the store after.
// Without the lock a writer rewrote the file from what it had read before
// another's rename, and that one's value was lost (every writer reporting
// success).
TEST_F(Settings, ConcurrentWritersLoseNoValue) {
    constexpr int kWriters = 8;
    constexpr int kValuesEach = 15;
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kGsm, "Start", "1"), 0);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char c;
            (void)::read(go[0], &c, 1);  // all start together, at the close
            int failures = 0;
            for (int i = 0; i < kValuesEach; ++i) {
                const std::string name = value_name("w", w, i);
                if (i % 2 == 0)
                    failures += WT_RegWriteString(WT_KEY_HKLM, kGsm, name.c_str(), name.c_str()) != 0;
                else
                    failures +=
                        WT_RegWriteULong(WT_KEY_HKLM, kGsm, name.c_str(), static_cast<unsigned long>(i), 0) != 0;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        writers.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int missing = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i) {
            const std::string name = value_name("w", w, i);
            unsigned long n = 99;
            if (i % 2 == 0) {
                int st = 0;
                missing += read_string(kGsm, name.c_str(), &st) != name;
            } else {
                missing +=
                    WT_RegReadULong(WT_KEY_HKLM, kGsm, name.c_str(), &n, 0) != 0 || n != static_cast<unsigned long>(i);
            }
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(read_string(kGsm, "Start"), "1");
}

// Values written in one batch: all there after the commit, in one rewrite;
// a refused one in the batch writes none of them.
TEST_F(Settings, ABatchWritesAllItsValuesOrNone) {
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "1"), 0);
    struct stat before {};
    ::stat(s_.file().c_str(), &before);
    rt::RegistryBatch batch;
    EXPECT_EQ(batch.commit(), 0);  // nothing queued, nothing written
    EXPECT_EQ(batch.write_string(WT_KEY_HKLM, kLang, "Language", "2"), 0);
    EXPECT_EQ(batch.write_ulong(WT_KEY_HKLM, kGsm, "Extra_timeout", 12), 0);
    EXPECT_EQ(batch.write_string(WT_KEY_HKCU, "SOFTWARE\\\\Link", "Port", "3"), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(batch.commit(), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(read_string(kLang, "Language"), "1");
    unsigned long n = 0;
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kGsm, "Extra_timeout", &n, 0), WT_ERR_KEY_NOT_FOUND);
    struct stat after {};
    ::stat(s_.file().c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // The queue was emptied: a new batch starts clean.
    EXPECT_EQ(batch.write_string(WT_KEY_HKLM, kLang, "Language", "2"), 0);
    EXPECT_EQ(batch.write_ulong(WT_KEY_HKLM, kGsm, "Extra_timeout", 12), 0);
    EXPECT_EQ(batch.write_string(WT_KEY_HKCU, kLang, "Language", "5"), 0);
    EXPECT_EQ(batch.write_ulong(WT_KEY_HKLM, kGsm, "Huge", 0x100000000ul), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(batch.commit(), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(read_string(kLang, "Language"), "1");

    EXPECT_EQ(batch.write_string(WT_KEY_HKLM, kLang, "Language", "2"), 0);
    EXPECT_EQ(batch.write_ulong(WT_KEY_HKLM, kGsm, "Extra_timeout", 12), 0);
    EXPECT_EQ(batch.write_string(WT_KEY_HKLM, kLang, "LANGUAGE", "3"), 0);  // the later write of a name wins
    EXPECT_EQ(batch.commit(), 0);
    EXPECT_EQ(read_string(kLang, "Language"), "3");
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, kGsm, "Extra_timeout", &n, 0), 0);
    EXPECT_EQ(n, 12ul);
    EXPECT_EQ(slurp(s_.file()).find("LANGUAGE"), std::string::npos);
}

// A writer that commits batches of many values, killed again and again at
// points of its writes: the store always holds one whole batch, never some
// values of one and some of another.
TEST_F(Settings, AKilledBatchWriterLeavesNoMixOfBatches) {
    constexpr int kValues = 40;
    const auto write_batch = [](int generation) {
        rt::RegistryBatch batch;
        for (int i = 0; i < kValues; ++i) {
            const std::string name = value_name("v", i);
            batch.write_string(WT_KEY_HKLM, kLang, name.c_str(), std::to_string(generation).c_str());
        }
        return batch.commit();
    };
    ASSERT_EQ(write_batch(0), 0);
    const std::string dir = s_.dir().path();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int g = 1; g < 100000; ++g)
                write_batch(round * 100000 + g);
            ::_exit(0);
        }
        pollfd p{watch, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 10000), 1);
        ::usleep(static_cast<useconds_t>(round % 5 * 1000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(watch);
        std::set<std::string> generations;
        for (int i = 0; i < kValues; ++i)
            generations.insert(read_string(kLang, value_name("v", i).c_str()));
        EXPECT_EQ(generations.size(), 1u);
        EXPECT_EQ(generations.count(""), 0u);
    }
}

TEST(SettingsPath, XdgConfigHomeAndPrivateDirectory) {
    kv9tm_test::TempDir dir;
    ::unsetenv("KV9TM_SETTINGS");
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const std::string expected = dir.path() + "/kv9tm/settings.reg";
    EXPECT_EQ(std::string(rt::registry_path()), expected);
    ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kLang, "Language", "1"), 0);
    EXPECT_EQ(mode_of(dir.path() + "/kv9tm"), 0700u);
    EXPECT_EQ(mode_of(expected), 0600u);

    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
    ::setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(std::string(rt::registry_path()), dir.path() + "/.config/kv9tm/settings.reg");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
