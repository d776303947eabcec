// Round trip of the live-value read (function 4, 6 registers at B + 11)
// against kv9tm-sim over loopback Modbus TCP: our engine and a libmodbus
// client in one run, as wall time and CPU time per transaction.
//
// Our engine pauses 0.15 s after a Modbus TCP write and 0.15 s after the
// reply, by design. Those pauses are accounted for exactly: the program is
// linked with --wrap for Delay, so every pause the engine takes goes through
// pause_accounting below, which adds up the wall and CPU time really spent
// inside it (the kernel's wake-up lateness after a 150 ms sleep included).
// What remains of a transaction's wall and CPU time is the engine's own cost,
// compared with a libmodbus client's whole round trip. The libmodbus client
// runs twice: back to back (hot caches, as libmodbus is normally measured)
// and paced like our engine, with the same two accounted pauses around each
// read, so that both sides pay the same cold start after a sleep.
//
// Usage: bench_modbus [N] [path to kv9tm-sim]
#include <modbus.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/zorv_modbus.h"

extern char** environ;

namespace {

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Time spent inside pauses since the last reset.
double g_pause_wall = 0;
double g_pause_cpu = 0;

}  // namespace

// The engine's pauses land here (linked with -Wl,--wrap=_Z5Delayd).
extern "C" void __real__Z5Delayd(double seconds);
extern "C" void __wrap__Z5Delayd(double seconds) {
    const double w0 = wall_seconds();
    const double c0 = cpu_seconds();
    __real__Z5Delayd(seconds);
    g_pause_wall += wall_seconds() - w0;
    g_pause_cpu += cpu_seconds() - c0;
}

namespace {

// Per-transaction samples, beyond the pauses.
struct Samples {
    std::vector<double> wall, cpu;
    int failures = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// Runs one transaction and records its wall and CPU time minus what its
// pauses took.
template <typename F>
void sample(Samples& out, F&& transaction) {
    g_pause_wall = g_pause_cpu = 0;
    const double c0 = cpu_seconds();
    const double t0 = wall_seconds();
    if (!transaction()) ++out.failures;
    out.wall.push_back(wall_seconds() - t0 - g_pause_wall);
    out.cpu.push_back(cpu_seconds() - c0 - g_pause_cpu);
}

// Starts the simulator on an ephemeral Modbus TCP port; returns its port.
int start_sim(const char* path, pid_t* pid) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> args{path, "--tcp", "127.0.0.1:0", "--frozen"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(pid, path, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) return -1;
    std::string line;
    char c;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0 || read(out[0], &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    close(out[0]);
    const auto at = line.find("tcp=");
    if (at == std::string::npos) return -1;
    return std::atoi(line.c_str() + line.find(':', at) + 1);
}

bool ours_read(int port) {
    std::array<unsigned char, 8> request{};
    std::array<unsigned char, kZorvReplyBufferSize> reply{};
    Zorv_Comando_Lectura(1, 4, 11, 6, request.data());
    return Zorv_Transmitir_Modbus(kZorvPuertoModbusTCP, request.data(), 6, reply.data(), 12, 1, "", port,
                                  "127.0.0.1") == 1;
}

bool libmodbus_read(modbus_t* ctx) {
    std::array<uint16_t, 6> regs{};
    return modbus_read_input_registers(ctx, 11, 6, regs.data()) == 6;
}

void print(const char* name, const Samples& s) {
    std::printf("  %-26s %5zu tx  wall %8.1f (mean %8.1f)   cpu %6.1f (mean %6.1f)\n", name, s.wall.size(),
                median(s.wall) * 1e6, mean(s.wall) * 1e6, median(s.cpu) * 1e6, mean(s.cpu) * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
#ifdef KV9TM_SIM_PATH
    const char* sim = argc > 2 ? argv[2] : KV9TM_SIM_PATH;
#else
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s N path-to-kv9tm-sim\n", argv[0]);
        return 2;
    }
    const char* sim = argv[2];
#endif
    // Sleep as exactly as the kernel allows, so the pause accounting is tight.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

    pid_t pid = -1;
    const int port = start_sim(sim, &pid);
    if (port <= 0) {
        std::fprintf(stderr, "kv9tm-sim did not start (%s)\n", sim);
        return 1;
    }
    if (Zorv_Abrir_Puerto(kZorvPuertoModbusTCP, 0, 8, 0, 1, static_cast<unsigned short>(port), "127.0.0.1") != 0) {
        std::fprintf(stderr, "cannot connect to kv9tm-sim\n");
        return 1;
    }
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (ctx == nullptr || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus cannot connect to kv9tm-sim\n");
        return 1;
    }
    modbus_set_slave(ctx, 1);

    // Warm-up, then the two paced runs interleaved so that both meet the same
    // conditions, then libmodbus back to back.
    ours_read(port);
    libmodbus_read(ctx);
    Samples ours, paced, hot;
    for (int i = 0; i < n; ++i) {
        sample(ours, [&] { return ours_read(port); });
        sample(paced, [&] {
            __wrap__Z5Delayd(0.15);
            const bool ok = libmodbus_read(ctx);
            __wrap__Z5Delayd(0.15);
            return ok;
        });
    }
    for (int i = 0; i < std::max(n, 1000); ++i)
        sample(hot, [&] { return libmodbus_read(ctx); });
    Zorv_Cerrar_Puerto(kZorvPuertoModbusTCP);
    modbus_close(ctx);
    modbus_free(ctx);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    std::printf("per transaction beyond the pauses, microseconds (median, mean):\n");
    print("ours", ours);
    print("libmodbus paced like ours", paced);
    print("libmodbus back to back", hot);
    std::printf("ratios ours/libmodbus paced (medians):         wall %.2f (target <= 1.2), cpu %.2f (target <= 1.0)\n",
                median(ours.wall) / median(paced.wall), median(ours.cpu) / median(paced.cpu));
    std::printf("ratios ours/libmodbus back to back (medians):  wall %.2f (target <= 1.2), cpu %.2f (target <= 1.0)\n",
                median(ours.wall) / median(hot.wall), median(ours.cpu) / median(hot.cpu));
    const int failures = ours.failures + paced.failures + hot.failures;
    if (failures != 0) std::printf("failed transactions: %d\n", failures);
    return failures == 0 ? 0 : 1;
}
