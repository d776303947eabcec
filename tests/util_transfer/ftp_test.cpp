// The FTP transfer against a real FTP server on loopback (pyftpdlib, started
// per test by ftp_server.py), the archives checked by the independent unzip,
// on the headless user interface and the real clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "rt/clock.h"
#include "rt/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "ui/ui.h"
#include "zorv/ftp.h"
#include "zorv/registro.h"

namespace {

namespace fs = std::filesystem;
namespace ut = rt::ui_test;

// Written to the settings by configure and given to the server; kPassword is also searched for in
// messages to check that it is never shown.
constexpr const char* kUser = "maker";
constexpr const char* kPassword = "pw in the settings 7";

// A missing file reads as an empty string, since a failed stream yields an empty range.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates any previous contents.
void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Bytes that do not compress, so that the archive is as big as the database.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

// Sorted so that the result can be compared with a literal vector.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int button_of(int panel) {
    return rt::ui_test::read_popup(panel).button.id;
}

class FtpTransfer : public ::testing::Test {
  protected:
    // The real clock is used because a real server answers over the network. The working directory
    // moves into the temporary directory, so any file the transfer writes there (script.ftp, an
    // escaped datos.mdb) can be checked and is removed with it.
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        ut::reset();
        rt::clock_use_virtual(false);
        data_ = fs::path(tmp_.path()) / "data";
        served_ = fs::path(tmp_.path()) / "server";
        fs::create_directories(data_);
        fs::create_directories(served_);
        // The data directory is given as the library expects it: relative
        // to the program's directory.
        char program[4096] = "";
        // GetProjectDir returns 0 on success; the relative path in relative_ depends on it.
        ASSERT_EQ(GetProjectDir(program), 0);
        relative_ = fs::relative(data_, program).string();
        old_cwd_ = fs::current_path();
        fs::current_path(tmp_.path());
    }
    void TearDown() override {
        // The server is stopped before the working directory goes back, while its directory still
        // exists.
        server_.reset();
        fs::current_path(old_cwd_);
        ut::reset();
    }

    void start_server(std::vector<std::string> extra = {}, const char* user = kUser, const char* password = kPassword) {
        // The server serves served_ with the given login; extra options are appended after these.
        std::vector<std::string> args{KV9TM_FTP_SERVER, "--dir", served_.string(), "--user", user,
                                      "--password",     password};
        args.insert(args.end(), extra.begin(), extra.end());
        server_ = std::make_unique<kv9tm_test::Child>(KV9TM_PYTHON, args);
        // The ready line must start with "ftp-server ready" (rfind at position 0 is a prefix
        // test); the port it reports is used by configure.
        ASSERT_EQ(server_->ready_line().rfind("ftp-server ready", 0), 0u) << server_->ready_line();
        ASSERT_GT(server_->port("addr"), 0);
    }
    void configure(bool login = true) {
        ASSERT_EQ(Zorv_GEN_Escribir_char_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_SERVIDOR, "127.0.0.1"), 0);
        ASSERT_EQ(Zorv_GEN_Escribir_int_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_PUERTO, server_->port("addr")), 0);
        // Without login the user and password settings stay unwritten, so the transfer falls back
        // on its default login.
        if (!login) return;
        ASSERT_EQ(Zorv_GEN_Escribir_char_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_USUARIO, kUser), 0);
        ASSERT_EQ(Zorv_GEN_Escribir_char_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_CLAVE, kPassword), 0);
    }

    // Answers the confirmation with `button` (1 Yes, 2 No) and transfers.
    int transfer(int direction, int button = VAL_GENERIC_POPUP_BTN1, const char* name = "datos.mdb") {
        ut::clear_popups();
        ut::answer_popup(button);
        return Zorv_GEN_Enviar1_Recibir0_archivo_FTP_a_ZORV(direction, name, relative_.c_str());
    }
    // The messages shown after the confirmation.
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const auto& p : ut::popups())
            if (p.kind == ut::PopupKind::message) m.push_back(p.message);
        return m;
    }
    // True when the confirmation question was shown during the last transfer.
    bool asked() const {
        return std::any_of(ut::popups().begin(), ut::popups().end(),
                           [](const ut::Popup& p) { return p.kind == ut::PopupKind::generic; });
    }

    fs::path db() const { return data_ / "datos.mdb"; }
    // The server holds the database as an archive named datos.zip.
    fs::path on_server() const { return served_ / "datos.zip"; }

    // Members are destroyed in reverse order, so server_ goes before tmp_ and tmp_ before
    // settings_.
    kv9tm_test::ScopedSettings settings_;
    kv9tm_test::TempDir tmp_;
    fs::path data_, served_, old_cwd_;
    std::string relative_;
    std::unique_ptr<kv9tm_test::Child> server_;
};

TEST_F(FtpTransfer, SendThenFetchGivesBackTheSameBytes) {
    start_server();
    configure();
    // 500000 bytes: 300000 that do not compress followed by 200000 that do.
    const std::string original = random_bytes(300000, 1) + std::string(200000, 'x');
    write_file(db(), original);
    { std::ofstream("script.ftp") << "USER old\nold password\n"; }

    EXPECT_EQ(transfer(1), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    ASSERT_FALSE(ut::popups().empty());
    // The first pop-up is the confirmation, with Yes and No.
    const ut::Popup& ask = ut::popups().front();
    EXPECT_EQ(ask.title, "FTP Service");
    EXPECT_EQ(
        ask.message,
        "Do you really want to use the FTP connection to upload/download your database?\nIf not sure, answer NO.");
    EXPECT_EQ(ask.buttons, (std::vector<std::string>{"Yes", "No"}));
    // The archive on the server is a sound ZIP for an independent reader,
    // holding the database under its own name, and nothing is left over.
    const auto test = kv9tm_test::run({"/usr/bin/unzip", "-t", on_server().string()});
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    const auto content = kv9tm_test::run({"/usr/bin/unzip", "-Z1", on_server().string()});
    EXPECT_EQ(content.out, "datos.mdb\n");
    EXPECT_EQ(kv9tm_test::run({"/usr/bin/unzip", "-p", on_server().string(), "datos.mdb"}).out, original);
    // Only the archive is on the server: no partial file is left behind.
    EXPECT_EQ(names_in(served_), (std::vector<std::string>{"datos.zip"}));
    // The send leaves its local archive beside the database.
    EXPECT_EQ(names_in(data_), (std::vector<std::string>{"datos.mdb", "datos.zip"}));
    EXPECT_FALSE(fs::exists("script.ftp"));

    // A second send replaces the server's copy.
    const std::string newer = random_bytes(1000, 2);
    write_file(db(), newer);
    EXPECT_EQ(transfer(1), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(kv9tm_test::run({"/usr/bin/unzip", "-p", on_server().string(), "datos.mdb"}).out, newer);

    // The local database is changed and its archive removed, so the fetch must bring back exactly
    // the bytes last sent and make the archive again.
    write_file(db(), "changed since");
    fs::remove(data_ / "datos.zip");
    EXPECT_EQ(transfer(0), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(read_file(db()), newer);
    EXPECT_EQ(names_in(data_), (std::vector<std::string>{"datos.mdb", "datos.zip"}));
    EXPECT_EQ(ut::active_popup(), 0);
}

TEST_F(FtpTransfer, ServerThatWillNotRenameOverAFileStillGetsTheNewCopy) {
    // The server refuses to rename onto an existing file; the send must still end with the new
    // archive as the only file there.
    start_server({"--no-rename-over"});
    configure();
    write_file(on_server(), "old archive");
    write_file(db(), "new database");
    EXPECT_EQ(transfer(1), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(kv9tm_test::run({"/usr/bin/unzip", "-p", on_server().string(), "datos.mdb"}).out, "new database");
    EXPECT_EQ(names_in(served_), (std::vector<std::string>{"datos.zip"}));
}

TEST_F(FtpTransfer, LoginDefaultsToTheMakersFixedText) {
    // Server login set to the text the transfer is expected to use when the settings hold none.
    start_server({}, "QZB_Mervolin", "QZB_Mervolin");
    configure(false);
    write_file(db(), "database");
    EXPECT_EQ(transfer(1), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(on_server()));
}

TEST_F(FtpTransfer, FetchThatBringsNoSoundArchiveLeavesTheDatabase) {
    start_server();
    configure();
    // Archives made by the independent zip.
    const fs::path work = fs::path(tmp_.path()) / "work";
    fs::create_directories(work);
    write_file(work / "datos.mdb", random_bytes(50000, 3));
    write_file(work / "otros.mdb", "another database");
    // zip -j stores the file without its directory, so the entry is named datos.mdb alone.
    ASSERT_EQ(kv9tm_test::run({"/usr/bin/zip", "-q", "-j", (work / "good.zip").string(), (work / "datos.mdb").string()})
                  .status,
              0);
    ASSERT_EQ(
        kv9tm_test::run({"/usr/bin/zip", "-q", "-j", (work / "other.zip").string(), (work / "otros.mdb").string()})
            .status,
        0);
    // Kept to build an archive cut in half below.
    const std::string good = read_file(work / "good.zip");
    // An entry that names a place outside the data directory.
    const auto evil = kv9tm_test::run({KV9TM_PYTHON, "-c",
                                       "import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                       "    z.writestr('../datos.mdb', 'escaped')\n",
                                       (work / "evil.zip").string()});
    ASSERT_EQ(evil.status, 0) << evil.err;

    struct Case {
        const char* name;
        std::string on_server;  // empty: no archive there
        const char* said;
    };
    const Case cases[] = {
        {"no archive on the server", "", "there is no datos.zip on the server"},
        {"archive without the database", read_file(work / "other.zip"), "does not hold datos.mdb"},
        {"entry outside the data directory", read_file(work / "evil.zip"), "does not hold datos.mdb"},
        {"cut short", good.substr(0, good.size() / 2), "not a sound ZIP archive"},
        {"not an archive", "PK\3\4 this is no archive", "not a sound ZIP archive"},
    };
    const std::string before = "the database as it was";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's archive is removed each time; the first case writes none.
        fs::remove(on_server());
        if (!c.on_server.empty()) write_file(on_server(), c.on_server);
        write_file(db(), before);
        // The call returns 0 even when the fetch fails; the failure shows only in the message.
        EXPECT_EQ(transfer(0), 0);
        EXPECT_EQ(read_file(db()), before);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find(c.said), std::string::npos) << messages()[0];
        EXPECT_NE(messages()[0].find("The database is unchanged."), std::string::npos) << messages()[0];
        // The message must not contain the password from the settings.
        EXPECT_EQ(messages()[0].find(kPassword), std::string::npos);
        // No partial file left beside the database, nothing outside it.
        const auto left = names_in(data_);
        EXPECT_TRUE(std::all_of(left.begin(), left.end(),
                                [](const std::string& n) { return n == "datos.mdb" || n == "datos.zip"; }));
        // The ../datos.mdb entry would have gone here, one level above the data directory.
        EXPECT_FALSE(fs::exists(fs::path(tmp_.path()) / "datos.mdb"));
    }
}

// Archives made with Python's zipfile: entries (name, contents, Unix mode
// bits or 0 for zipfile's default), written to `to`.
void python_zip(const fs::path& to, const std::vector<std::tuple<std::string, std::string, unsigned>>& entries) {
    std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n";
    // Names and contents are passed as arguments, not written into the script; args[2] is filled
    // once the script is complete.
    std::vector<std::string> args{KV9TM_PYTHON, "-c", "", to.string()};
    for (const auto& [name, contents, mode] : entries) {
        // Index k of args is sys.argv[k - 2] in Python, which sees "-c" as sys.argv[0] and the
        // archive as sys.argv[1]; for the first entry n is 4, so the name is sys.argv[2] and its
        // contents sys.argv[3].
        const std::size_t n = args.size();
        script += "    i = zipfile.ZipInfo(sys.argv[" + std::to_string(n - 2) + "])\n";
        script += "    i.compress_type = zipfile.ZIP_DEFLATED\n";
        // Unix archives keep the mode bits in the high 16 bits of the external attributes, with
        // create_system 3 marking Unix; a mode of 0 leaves zipfile's default.
        if (mode != 0) script += "    i.create_system = 3\n    i.external_attr = " + std::to_string(mode) + " << 16\n";
        // latin-1 turns each character below 256 into one byte, so contents passed as text arrive
        // as the same bytes.
        script += "    z.writestr(i, sys.argv[" + std::to_string(n - 1) + "].encode('latin-1'))\n";
        args.push_back(name);
        args.push_back(contents);
    }
    args[2] = script;
    const auto r = kv9tm_test::run(args);
    ASSERT_EQ(r.status, 0) << r.err;
}

// Only a plain file of the database's name, once in the archive, becomes the
// database: a symbolic link of that name (its target's path would become
// the database), a directory or a device of it, or two entries of it, leave
// the database as it was.
TEST_F(FtpTransfer, OnlyAPlainFileEntryBecomesTheDatabase) {
    start_server();
    configure();
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, std::string, unsigned>> entries;
        const char* said;
    };
    // Modes 0120777, 040755 and 020644 mark a symbolic link (its contents the target path), a
    // directory and a device; the last case has two entries of the same name.
    const Case cases[] = {
        {"symbolic link", {{"datos.mdb", "/etc/passwd", 0120777}}, "is not a plain file"},
        {"directory", {{"datos.mdb", "", 040755}}, "is not a plain file"},
        {"device", {{"datos.mdb", "", 020644}}, "is not a plain file"},
        {"twice", {{"datos.mdb", "one", 0100644}, {"datos.mdb", "two", 0100644}}, "not a sound ZIP archive"},
    };
    const std::string before = "the database as it was";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        python_zip(on_server(), c.entries);
        write_file(db(), before);
        EXPECT_EQ(transfer(0), 0);
        EXPECT_EQ(read_file(db()), before);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find(c.said), std::string::npos) << messages()[0];
        // Nothing is left beside the database after a refusal.
        EXPECT_EQ(names_in(data_), (std::vector<std::string>{"datos.mdb", "datos.zip"}));
    }
    // A plain file, with Unix mode bits or without, is the database.
    for (const unsigned mode : {0100600u, 0u}) {
        python_zip(on_server(), {{"datos.mdb", "fetched " + std::to_string(mode), mode}});
        EXPECT_EQ(transfer(0), 0);
        EXPECT_EQ(messages(), std::vector<std::string>{});
        EXPECT_EQ(read_file(db()), "fetched " + std::to_string(mode));
    }
}

// A fetch brings at most the setting's size: a small archive that unpacks
// to more (2 MiB of zeros under a bound of 1 MiB), or an archive that is
// itself bigger, leaves the database as it was, and nothing beside it.
TEST_F(FtpTransfer, AFetchBringsNoMoreThanTheLargestDatabaseSet) {
    start_server();
    configure();
    const fs::path work = fs::path(tmp_.path()) / "work";
    fs::create_directories(work);
    // 2 MiB of zeros, which zip compresses far below 64 KiB.
    const std::string zeros(2u << 20, '\0');
    write_file(work / "datos.mdb", zeros);
    ASSERT_EQ(kv9tm_test::run({"/usr/bin/zip", "-q", "-j", (work / "bomb.zip").string(), (work / "datos.mdb").string()})
                  .status,
              0);
    ASSERT_LT(fs::file_size(work / "bomb.zip"), 64u * 1024);
    // 1.5 MiB of random bytes stored without compression (-0), so the archive itself is over 1
    // MiB.
    write_file(work / "datos.mdb", random_bytes(1536u << 10, 5));
    ASSERT_EQ(
        kv9tm_test::run({"/usr/bin/zip", "-q", "-0", "-j", (work / "big.zip").string(), (work / "datos.mdb").string()})
            .status,
        0);

    // The largest database set to 1; the messages below read it as 1 MiB.
    ASSERT_EQ(Zorv_GEN_Escribir_int_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_MAXIMO, 1), 0);
    const std::string before = "the database as it was";
    struct Case {
        const char* archive;
        const char* said;
    };
    // The bomb is caught by its unpacked size, the big archive by its own size.
    for (const Case c : {Case{"bomb.zip", "more than the 1 MiB a database may have"},
                         Case{"big.zip", "larger than the 1 MiB a database may have"}}) {
        SCOPED_TRACE(c.archive);
        fs::copy_file(work / c.archive, on_server(), fs::copy_options::overwrite_existing);
        write_file(db(), before);
        EXPECT_EQ(transfer(0), 0);
        EXPECT_EQ(read_file(db()), before);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find(c.said), std::string::npos) << messages()[0];
        EXPECT_NE(messages()[0].find("The database is unchanged."), std::string::npos) << messages()[0];
        const auto left = names_in(data_);
        EXPECT_TRUE(std::all_of(left.begin(), left.end(),
                                [](const std::string& n) { return n == "datos.mdb" || n == "datos.zip"; }));
    }

    // The default, 1 GiB, takes both.
    ASSERT_EQ(WT_RegRemoveValue(WT_KEY_HKLM, "SOFTWARE\\KV9TM v 1.0.0\\FTP", ZORV_FTP_MAXIMO), 0);
    fs::copy_file(work / "bomb.zip", on_server(), fs::copy_options::overwrite_existing);
    EXPECT_EQ(transfer(0), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(read_file(db()), zeros);
    // A size that is no size is said, and nothing is fetched.
    ASSERT_EQ(Zorv_GEN_Escribir_int_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_MAXIMO, -5), 0);
    write_file(db(), before);
    EXPECT_EQ(transfer(0), 0);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("is not a size"), std::string::npos) << messages()[0];
    EXPECT_EQ(read_file(db()), before);
}

// A fetch killed while it writes the database leaves its temporary file;
// the next fetch removes it, since the process that wrote it is gone.
TEST_F(FtpTransfer, WhatAKilledFetchLeftIsRemovedByTheNextOne) {
    start_server();
    configure();
    // 8 MiB, so that writing it takes long enough to be caught in progress.
    const std::string fetched = random_bytes(8u << 20, 6);
    write_file(db(), fetched);
    ASSERT_EQ(transfer(1), 0);
    ASSERT_EQ(messages(), std::vector<std::string>{});
    // Names in the data directory other than the database and its archive.
    const auto leftovers = [&] {
        std::vector<std::string> temps;
        for (const std::string& n : names_in(data_))
            if (n != "datos.mdb" && n != "datos.zip") temps.push_back(n);
        return temps;
    };
    // Killed as the database's temporary file appears: a few tries, in case
    // one fetch ends before its kill.
    for (int attempt = 0; attempt < 5 && leftovers().empty(); ++attempt) {
        write_file(db(), "the database as it was");
        // The watch is set before the fork, so the creation of the temporary file cannot be
        // missed.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, data_.c_str(), IN_CREATE), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child inherits the queued answer and runs the fetch; _exit ends it without running
        // the parent's exit handlers.
        if (pid == 0) {
            transfer(0);
            ::_exit(0);
        }
        // Twenty seconds on the real clock to see the temporary file appear.
        const double deadline = Timer() + 20;
        bool seen = false;
        while (!seen && Timer() < deadline) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            // inotify records are read into a buffer aligned for them; each record is a header
            // followed by len bytes of name.
            alignas(inotify_event) char buf[4096];
            const ssize_t n = ::read(watch, buf, sizeof buf);
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                // Temporary files of the database begin with datos.mdb.tmp.
                if (e->len > 0 && std::string(e->name).rfind("datos.mdb.tmp.", 0) == 0) seen = true;
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(watch);
        EXPECT_TRUE(seen);
    }
    ASSERT_FALSE(leftovers().empty());
    // The killed fetch left the database as it was.
    EXPECT_EQ(read_file(db()), "the database as it was");

    // The next fetch succeeds and removes the temporary file of the dead process.
    EXPECT_EQ(transfer(0), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(read_file(db()), fetched);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(FtpTransfer, FailedSendsSayWhyAndLeaveTheServersCopy) {
    start_server();
    configure();
    write_file(on_server(), "old archive");
    write_file(db(), "new database");
    // A wrong password in the settings makes the login fail.
    ASSERT_EQ(Zorv_GEN_Escribir_char_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_CLAVE, "wrong password"), 0);
    EXPECT_EQ(transfer(1), 0);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("Sending datos.zip to 127.0.0.1 failed"), std::string::npos) << messages()[0];
    // The configured password must not appear in the message.
    EXPECT_EQ(messages()[0].find("wrong password"), std::string::npos);
    EXPECT_EQ(read_file(on_server()), "old archive");

    // Nobody listens any more.
    server_->stop();
    EXPECT_EQ(transfer(1), 0);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("failed"), std::string::npos) << messages()[0];

    // No database to send: nothing reaches the server.
    fs::remove(db());
    EXPECT_EQ(transfer(1), 0);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("does not exist"), std::string::npos) << messages()[0];
    EXPECT_EQ(read_file(on_server()), "old archive");
}

// The server slows uploads down, so that the upload is still under way
// when the server dies or the user cancels.
class FtpCutOff : public FtpTransfer {
  protected:
    void SetUp() override {
        FtpTransfer::SetUp();
        // The server is started with a read limit of 100000, so the 3000000-byte upload stays
        // under way long enough to be cut off.
        start_server({"--read-limit", "100000"});
        configure();
        write_file(on_server(), "the old archive");
        write_file(db(), random_bytes(3000000, 4));
    }
    void TearDown() override {
        // The static callback is cleared, so its captures do not outlive the test.
        under_way() = nullptr;
        FtpTransfer::TearDown();
    }
    // Once the server is writing the new archive: act, once. A timer looks,
    // since a loop busy with the upload never runs out of work.
    void when_upload_under_way(std::function<void()> act) {
        const fs::path part = served_ / "datos.zip.part";
        under_way() = [part, act] {
            std::error_code ec;
            if (!fs::exists(part, ec) || fs::file_size(part, ec) == 0) return false;
            act();
            return true;
        };
        const int host = NewPanel(0, "host", 0, 0, 50, 50);
        const int timer = NewCtrl(host, CTRL_TIMER, "", 0, 0);
        // Ticks every 2 ms, within the transfer's own loop.
        SetCtrlAttribute(host, timer, ATTR_INTERVAL, 0.002);
        SetCtrlAttribute(host, timer, ATTR_CALLBACK_FUNCTION_POINTER,
                         static_cast<CtrlCallbackPtr>([](int p, int c, int event, void*, int, int) {
                             // After act has run, the timer disables itself, so act runs once.
                             if (event == EVENT_TIMER_TICK && under_way() && under_way()()) {
                                 SetCtrlAttribute(p, c, ATTR_ENABLED, 0);
                             }
                             return 0;
                         }));
        ResetTimer(host, timer);
    }
    // Static storage, because the timer callback is a captureless lambda and cannot hold the
    // function itself.
    static std::function<bool()>& under_way() {
        static std::function<bool()> f;
        return f;
    }
};

TEST_F(FtpCutOff, ServerKilledHalfWayKeepsItsOldCopy) {
    // The server dies on its own schedule, as a real one would: a thread kills
    // it as soon as the new archive has begun to arrive, whatever the
    // transfer's loop is doing then.
    const pid_t server = server_->pid();
    const fs::path part = served_ / "datos.zip.part";
    std::atomic<bool> killed{false};
    std::atomic<bool> stop{false};
    // Polls every millisecond for the partial archive and kills the server once it is non-empty.
    std::thread killer([&] {
        while (!stop) {
            std::error_code ec;
            if (fs::exists(part, ec) && fs::file_size(part, ec) > 0) {
                ::kill(server, SIGKILL);
                killed = true;
                return;
            }
            ::usleep(1000);
        }
    });
    const int result = transfer(1);
    // Set after the transfer, so the thread also ends if the partial file never appeared.
    stop = true;
    killer.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(killed);
    // The old archive survives because the new one was only ever the partial file.
    EXPECT_EQ(read_file(on_server()), "the old archive");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("The server's copy is unchanged."), std::string::npos) << messages()[0];
}

// A callback run during the upload cannot start another transfer; then the
// user cancels.
TEST_F(FtpCutOff, CancelStopsTheUploadAndKeepsTheServersCopy) {
    bool pressed = false;
    when_upload_under_way([&] {
        // The second call, from inside the first transfer, returns 0 at once with an in-progress
        // message.
        EXPECT_EQ(Zorv_GEN_Enviar1_Recibir0_archivo_FTP_a_ZORV(0, "datos.mdb", relative_.c_str()), 0);
        const int popup = ut::active_popup();
        // The pop-up then active is the one whose button cancels the upload.
        pressed = popup != 0 && ut::press(popup, button_of(popup));
    });
    const double t0 = Timer();
    EXPECT_EQ(transfer(1), 0);
    EXPECT_TRUE(pressed);
    // Cancelling ends the transfer within 20 seconds, well before the slowed upload would finish.
    EXPECT_LT(Timer() - t0, 20.0);
    EXPECT_EQ(ut::active_popup(), 0);
    EXPECT_EQ(read_file(on_server()), "the old archive");
    // The second call asked nothing.
    EXPECT_EQ(std::count_if(ut::popups().begin(), ut::popups().end(),
                            [](const ut::Popup& p) { return p.kind == ut::PopupKind::generic; }),
              1);
    // One message from the refused second call, one saying the upload was cancelled.
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], "An FTP transfer is already in progress.");
    EXPECT_NE(messages()[1].find("cancelled"), std::string::npos) << messages()[1];
}

TEST_F(FtpTransfer, AnsweringNoWritesNothing) {
    start_server();
    configure();
    write_file(db(), "database");
    for (int direction : {1, 0}) {
        SCOPED_TRACE(direction);
        // Button 2 is No: the transfer stops after the question, for both directions.
        EXPECT_EQ(transfer(direction, VAL_GENERIC_POPUP_BTN2), 0);
        EXPECT_TRUE(asked());
        EXPECT_EQ(messages(), std::vector<std::string>{"FTP not used"});
        // Nothing is created beside the database, nothing on the server.
        EXPECT_EQ(names_in(data_), std::vector<std::string>{"datos.mdb"});
        EXPECT_TRUE(names_in(served_).empty());
        EXPECT_EQ(read_file(db()), "database");
    }
}

TEST_F(FtpTransfer, RefusesWhatItCannotUseBeforeTouchingAnything) {
    write_file(db(), "database");
    // No server configured: the message names the setting.
    EXPECT_EQ(transfer(1), 0);
    ASSERT_EQ(messages().size(), 1u);
    // The message names the missing setting, "Host", and the key it lives under.
    EXPECT_NE(messages()[0].find("\"Host\" under SOFTWARE\\KV9TM v 1.0.0\\FTP"), std::string::npos) << messages()[0];
    EXPECT_EQ(names_in(data_), std::vector<std::string>{"datos.mdb"});

    struct Case {
        const char* host;
        int port;
        const char* said;
    };
    // A host with path and query characters, and a port above 65535.
    const Case settings[] = {
        {"ftp.example.com/evil?", 21, "is not a host name"},
        {"127.0.0.1", 70000, "is not a port number"},
    };
    for (const auto& c : settings) {
        SCOPED_TRACE(c.host);
        // Return values are not checked: only the refusals that follow matter.
        Zorv_GEN_Escribir_char_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_SERVIDOR, c.host);
        Zorv_GEN_Escribir_int_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_PUERTO, c.port);
        EXPECT_EQ(transfer(0), 0);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find(c.said), std::string::npos) << messages()[0];
        EXPECT_EQ(read_file(db()), "database");
    }

    // A name that is a path is not asked about.
    for (const char* name : {"../datos.mdb", "", "sub/datos.mdb", "..", "a\r\nDELE x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(transfer(1, VAL_GENERIC_POPUP_BTN1, name), 0);
        EXPECT_FALSE(asked());
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find("is not the name of a database file"), std::string::npos);
    }
}

}  // namespace
