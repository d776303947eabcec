// FTP transfer of a database on loopback, in one run: the library's send
// (pack with libzip, upload under a temporary name, rename) and fetch
// (download, check the archive, extract) against the same work done by the
// command-line programs: "zip" then "curl -T", and "curl -o" then "unzip".
// The server is the tests' pyftpdlib server; the rounds interleave ours and
// theirs so both meet the same conditions. The user interface is headless
// and answers the confirmation with Yes.
//
// Usage: bench_ftp [rounds=3] [megabytes=20]
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/bench_common.h"
#include "zorv/ftp.h"
#include "zorv/registro.h"

namespace {

namespace fs = std::filesystem;

using bench::median;
using bench::run_quietly;
using bench::wall_seconds;

// The server is started with these credentials, and they are written to the settings and given to
// curl, so all three sides agree.
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password";

// Pages of a database: half varied bytes, half a repeated record, so that
// the archive comes out at about half the size.
std::string database(std::size_t bytes) {
    // A fixed seed gives the same bytes on every run, so archive sizes and times compare across
    // runs.
    std::mt19937 gen(7);
    std::string s(bytes, '\0');
    const std::string record = "0001;Consumo;230.00;5.000;1150.0;";
    for (std::size_t i = 0; i < bytes; ++i)
        s[i] = (i % 4096) < 2048 ? static_cast<char>(gen()) : record[i % record.size()];
    return s;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A missing file yields an empty string, so the comparison with the original then fails.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char* argv[]) {
    // Non-numeric text reads as 0 and is raised to 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int megabytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    std::string templ = (fs::temp_directory_path() / "kv9tm-bench-ftp-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why templ must be writable.
    if (mkdtemp(templ.data()) == nullptr) return 1;
    const fs::path tmp = templ;
    const fs::path served = tmp / "server", data = tmp / "data", cli = tmp / "cli";
    for (const auto& d : {served, data, cli})
        fs::create_directories(d);
    // The settings file sits in the temporary directory, so remove_all deletes it at the end.
    setenv("KV9TM_SETTINGS", (tmp / "settings.reg").c_str(), 1);

    bench::Child server(KV9TM_PYTHON,
                        {KV9TM_FTP_SERVER, "--dir", served.string(), "--user", kUser, "--password", kPassword});
    const std::string& ready = server.ready_line();
    const auto colon = ready.rfind(':');
    if (ready.rfind("ftp-server ready", 0) != 0 || colon == std::string::npos) {
        std::fprintf(stderr, "the FTP server did not start: %s\n", ready.c_str());
        return 1;
    }
    // The port is the text after the last colon of the ready line, for example "2121" from a line
    // ending in ":2121".
    const std::string port = ready.substr(colon + 1);
    Zorv_GEN_Escribir_char_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_SERVIDOR, "127.0.0.1");
    Zorv_GEN_Escribir_int_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_PUERTO, std::stoi(port));
    Zorv_GEN_Escribir_char_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_USUARIO, kUser);
    Zorv_GEN_Escribir_char_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_CLAVE, kPassword);

    const std::string original = database(static_cast<std::size_t>(megabytes) * 1024 * 1024);
    std::ofstream(data / "datos.mdb", std::ios::binary) << original;
    fs::copy_file(data / "datos.mdb", cli / "datos.mdb");
    // The command-line upload goes to cli.zip, apart from the library's datos.zip.
    const std::string url = "ftp://127.0.0.1:" + port + "/cli.zip";
    const std::string login = std::string(kUser) + ":" + kPassword;

    std::vector<double> our_send, our_fetch, cli_send, cli_fetch, zip, unzip, curl_up, curl_down;
    bool all_right = true;
    for (int r = 0; r < rounds; ++r) {
        double t = wall_seconds();
        // The checks below show that 1 sends (datos.zip appears on the server) and 0 fetches
        // (datos.mdb comes back locally).
        Zorv_GEN_Enviar1_Recibir0_archivo_FTP_a_ZORV(1, "datos.mdb", data.c_str());
        our_send.push_back(wall_seconds() - t);
        all_right = all_right && fs::exists(served / "datos.zip");

        // Removing the old archive makes zip build a new one instead of updating the previous
        // round's.
        fs::remove(cli / "datos.zip");
        t = wall_seconds();
        // The command runs before all_right is tested, so every round times every program even
        // after an earlier failure.
        all_right = run_quietly({"/usr/bin/zip", "-q", "-j", (cli / "datos.zip").string(),
                                 (cli / "datos.mdb").string()}) == 0 &&
                    all_right;
        // This split point divides the send into its zip and curl parts.
        const double t_zip = wall_seconds();
        all_right =
            run_quietly({"/usr/bin/curl", "-sS", "--user", login, "-T", (cli / "datos.zip").string(), url}) == 0 &&
            all_right;
        cli_send.push_back(wall_seconds() - t);
        zip.push_back(t_zip - t);
        curl_up.push_back(wall_seconds() - t_zip);

        // The local database is removed, so the byte comparison proves that the fetch wrote it
        // again.
        fs::remove(data / "datos.mdb");
        t = wall_seconds();
        Zorv_GEN_Enviar1_Recibir0_archivo_FTP_a_ZORV(0, "datos.mdb", data.c_str());
        our_fetch.push_back(wall_seconds() - t);
        all_right = all_right && read_file(data / "datos.mdb") == original;

        fs::remove(cli / "datos.mdb");
        t = wall_seconds();
        all_right =
            run_quietly({"/usr/bin/curl", "-sS", "--user", login, "-o", (cli / "datos.zip").string(), url}) == 0 &&
            all_right;
        const double t_curl = wall_seconds();
        all_right =
            run_quietly({"/usr/bin/unzip", "-o", "-q", (cli / "datos.zip").string(), "-d", cli.string()}) == 0 &&
            all_right;
        cli_fetch.push_back(wall_seconds() - t);
        curl_down.push_back(t_curl - t);
        unzip.push_back(wall_seconds() - t_curl);
        all_right = all_right && read_file(cli / "datos.mdb") == original;
    }

    server.stop();
    // Taken from the library's upload before the temporary tree is deleted.
    const auto archive = fs::file_size(served / "datos.zip");
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing before the report.
    fs::remove_all(tmp, ec);

    std::printf("database %d MB, archive %.1f MB, %d rounds, medians in seconds\n", megabytes,
                static_cast<double>(archive) / (1024.0 * 1024.0), rounds);
    std::printf("send:  ours %.3f   zip + curl -T %.3f (zip %.3f, curl %.3f)   ratio %.2f\n", median(our_send),
                median(cli_send), median(zip), median(curl_up), median(our_send) / median(cli_send));
    std::printf("fetch: ours %.3f   curl -o + unzip %.3f (curl %.3f, unzip %.3f)   ratio %.2f\n", median(our_fetch),
                median(cli_fetch), median(curl_down), median(unzip), median(our_fetch) / median(cli_fetch));
    if (!all_right) std::printf("SOMETHING WENT WRONG: a transfer failed or brought other bytes\n");
    return all_right ? 0 : 1;
}
