// The relay's cost and the server's footprint, in one run:
//
// 1. Overhead: the serial number read (function 4, 5 registers at 32DAh)
//    made directly on a pty to kv9tm-sim at 19200 baud with
//    Zorv_TransmitirDatos, and the same read through the relay (this process
//    in relay-client mode -> zorv relay-server -> the same pty), interleaved
//    transaction by transaction. The relay client pauses 0.2 s after each
//    answer by design; the program is linked with --wrap for Delay, so that
//    pause is accounted for exactly and taken out, as bench_modbus does.
// 2. Footprint: a second server in front of kv9tm-sim at 57600 baud serves
//    REQUESTS requests from CLIENTS concurrent connections (raw sockets, one
//    thread each, each waiting for its answer before the next request); the
//    server's resident memory and open descriptors are read from /proc
//    before and after.
//
// Usage: bench_relay [N=100] [REQUESTS=10000] [CLIENTS=50]
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/bench_common.h"
#include "common/pauses.h"
#include "rt/rs232.h"
#include "zorv/generico.h"
#include "zorv/iconos.h"
#include "zorv/relay.h"

namespace {

using bench::Child;
using bench::median;
using bench::wall_seconds;

constexpr std::array<unsigned char, 6> kRequest = {1, 4, 0x32, 0xDA, 0, 5};

bool read_serial(int baud) {
    std::array<unsigned char, 8> request{};
    std::copy(kRequest.begin(), kRequest.end(), request.begin());
    std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90> reply{};
    char phone[] = "";
    return Zorv_TransmitirDatos(2, request.data(), 6, reply.data(), baud, phone, 0, 0, "", 0) == 0 && reply[2] == 10;
}

// Per transaction, its wall time beyond its pauses.
bool sample(std::vector<double>& out, int baud) {
    bench::pauses = {};
    const double t0 = wall_seconds();
    const bool ok = read_serial(baud);
    out.push_back(wall_seconds() - t0 - bench::pauses.wall);
    return ok;
}

struct Footprint {
    long rss_kb = -1;
    long hwm_kb = -1;
    int descriptors = 0;
};

Footprint footprint(pid_t pid) {
    Footprint f;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) f.rss_kb = std::atol(line.c_str() + 6);
        if (line.starts_with("VmHWM:")) f.hwm_kb = std::atol(line.c_str() + 6);
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        (void)e;
        ++f.descriptors;
    }
    return f;
}

// One client: its requests one after the other, each answer read whole.
int client_run(int port, int requests, const std::string& text) {
    const int fd = bench::connect_loopback(port);
    if (fd < 0) return requests;
    int failures = 0;
    for (int i = 0; i < requests; ++i) {
        if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
            failures += requests - i;
            break;
        }
        std::string answer;
        while (answer.size() < 45) {
            char buf[64];
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) break;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, static_cast<std::size_t>(n));
            if (answer.starts_with("000000000000000")) break;
        }
        if (answer.size() != 45) ++failures;
    }
    close(fd);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int clients = argc > 3 ? std::atoi(argv[3]) : 50;
    char dir_template[] = "/tmp/bench-relay-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) return 1;
    const std::string line = std::string(dir) + "/line";
    const std::string line2 = std::string(dir) + "/line2";

    // ---- 1. Overhead --------------------------------------------------------
    Child sim(KV9TM_SIM_PATH, {"--pty", line, "--baud", "19200", "--frozen"});
    Child server(KV9TM_ZORV_PATH, {"--port", "2", "--device", line, "relay-server", "--listen", "127.0.0.1:0"});
    if (sim.pid() <= 0 || server.port("listen") <= 0) {
        std::fprintf(stderr, "bench_relay: could not start kv9tm-sim or zorv relay-server\n");
        return 1;
    }
    rt::com_set_device(2, line.c_str());
    Zorv_handle_tcpip = Zorv_Cliente_TCPIP_conectar(server.port("listen"), "127.0.0.1");

    std::vector<double> direct, relay;
    int failures = 0;
    for (int i = 0; i < n; ++i) {
        ZORV_CLIENTE = 0;
        failures += sample(direct, 19200) ? 0 : 1;
        ZORV_CLIENTE = 1;
        failures += sample(relay, 19200) ? 0 : 1;
    }
    Zorv_Cliente_TCPIP_desconectar(Zorv_handle_tcpip);
    ZORV_CLIENTE = 0;
    server.stop();
    sim.stop();

    const double d = median(direct) * 1000.0;
    const double r = median(relay) * 1000.0;
    std::printf("serial number read at 19200 baud, %d transactions each, %d failed\n", n, failures);
    std::printf("  direct on the pty:          %8.2f ms (median)\n", d);
    std::printf("  through the relay:          %8.2f ms (median, beyond the client's 0.2 s pause)\n", r);
    std::printf("  relay overhead:             %8.2f ms, ratio %.2f\n", r - d, d > 0 ? r / d : 0.0);

    // ---- 2. Footprint ---------------------------------------------------------
    Child sim2(KV9TM_SIM_PATH, {"--pty", line2, "--baud", "57600", "--frozen"});
    Child server2(KV9TM_ZORV_PATH, {"--port", "3", "--device", line2, "relay-server", "--listen", "127.0.0.1:0"});
    const int port2 = server2.port("listen");
    if (sim2.pid() <= 0 || port2 <= 0) return 1;
    const char text[] = "003-57600-00000000000000000000-006-001004050218000005";
    const std::string request(text, sizeof text);
    // Warm: the first connection's notice, the trace, the line opened once.
    client_run(port2, 5, request);
    usleep(2500 * 1000);
    const Footprint before = footprint(server2.pid());

    std::atomic<int> lost{0};
    const double t0 = wall_seconds();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        const int share = requests / clients + (c < requests % clients ? 1 : 0);
        threads.emplace_back([&, share] { lost += client_run(port2, share, request); });
    }
    for (auto& t : threads)
        t.join();
    const double elapsed = wall_seconds() - t0;
    usleep(2500 * 1000);
    const Footprint after = footprint(server2.pid());
    server2.stop();
    sim2.stop();

    std::printf("%d requests from %d concurrent clients at 57600 baud: %.1f s, %.2f ms each, %d failed\n", requests,
                clients, elapsed, elapsed * 1000.0 / requests, lost.load());
    std::printf("  server resident memory:     %ld kB before, %ld kB after (peak %ld kB)\n", before.rss_kb,
                after.rss_kb, after.hwm_kb);
    std::printf("  server open descriptors:    %d before, %d after\n", before.descriptors, after.descriptors);
    std::filesystem::remove_all(dir);
    return failures == 0 && lost == 0 ? 0 : 2;
}
