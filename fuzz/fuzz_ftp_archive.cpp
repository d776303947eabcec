// Fuzz target for the archive an FTP fetch brings: arbitrary bytes as the
// archive, from which the database "datos.mdb" is taken with a bound of
// 64 KiB. Checks: the entry chosen is named exactly "datos.mdb" and is no
// symbolic link, directory or device by its Unix mode; a database taken is
// that entry, whole, within the bound; a refused archive leaves the database
// byte for byte as it was; either way nothing but the archive and the
// database is left in the directory.
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/fuzz_scratch.h"
#include "util/ftp_archivo.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kLimit = 64 * 1024;
constexpr const char* kName = "datos.mdb";
constexpr std::string_view kBefore = "the database as it was";

void check_entry(const std::string& archive) {
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (za == nullptr) return;
    std::string why;
    const std::int64_t index = zorv::detail::entrada_de_la_base(za, kName, kLimit, &why);
    if (index < 0 && why.empty()) fuzz::fault("refused without a reason");
    if (index >= 0) {
        const auto i = static_cast<zip_uint64_t>(index);
        const char* name = zip_get_name(za, i, ZIP_FL_ENC_RAW);
        if (name == nullptr || std::string_view(name) != kName) fuzz::fault("entry of another name");
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, i, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
            const zip_uint32_t type = (attributes >> 16) & S_IFMT;
            if (type != 0 && type != S_IFREG) fuzz::fault("entry that is no regular file");
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 && st.size > kLimit)
            fuzz::fault("entry over the bound");
    }
    zip_discard(za);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path dir = fs::path(fuzz::scratch_dir()) / "archive";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    const std::string archive = (dir / "datos.zip").string();
    const std::string base = (dir / kName).string();
    {
        const std::string a = fuzz::put_file("archive.tmp-in", {reinterpret_cast<const char*>(data), size});
        fs::rename(a, archive);
        const std::string b = fuzz::put_file("base.tmp-in", kBefore);
        fs::rename(b, base);
    }
    check_entry(archive);
    const std::string why = zorv::detail::extraer_base(archive, kName, base, kLimit);
    const std::string now = fuzz::get_file(base);
    if (why.empty()) {
        if (now.size() > kLimit) fuzz::fault("database over the bound");
        // The database is what the entry holds, read again.
        int error = 0;
        zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
        if (za == nullptr) fuzz::fault("taken from an archive that does not open");
        zip_file_t* f = zip_fopen(za, kName, 0);
        if (f == nullptr) fuzz::fault("taken from an entry that does not open");
        std::string entry(now.size() + 1, '\0');
        const zip_int64_t n = zip_fread(f, entry.data(), entry.size());
        zip_fclose(f);
        zip_discard(za);
        if (n < 0 || static_cast<std::size_t>(n) != now.size() || entry.compare(0, now.size(), now) != 0)
            fuzz::fault("database is not the entry whole");
    } else if (now != kBefore) {
        fuzz::fault("refused archive changed the database");
    }
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    if (entries != 2) fuzz::fault("a file left beside the database");
    return 0;
}
