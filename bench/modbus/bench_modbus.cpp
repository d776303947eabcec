// Round trip of the live-value read (function 4, 6 registers at B + 11)
// against kv9tm-sim over loopback Modbus TCP: our engine and a libmodbus
// client in one run, as wall time and CPU time per transaction.
//
// Our engine pauses 0.15 s after a Modbus TCP write and 0.15 s after the
// reply, by design. Those pauses are accounted for exactly: the program is
// linked with --wrap for Delay, so every pause the engine takes goes through
// bench/common/pauses.cpp, which adds up the wall and CPU time really spent
// inside it (the kernel's wake-up lateness after a 150 ms sleep included).
// What remains of a transaction's wall and CPU time is the engine's own cost,
// compared with a libmodbus client's whole round trip. The libmodbus client
// runs twice: back to back (hot caches, as libmodbus is normally measured)
// and paced like our engine, with the same two accounted pauses around each
// read, so that both sides pay the same cold start after a sleep.
//
// Usage: bench_modbus [N] [path to kv9tm-sim]
#include <modbus.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/zorv_modbus.h"
#include "common/bench_common.h"
#include "common/pauses.h"

namespace {

using bench::cpu_seconds;
using bench::mean;
using bench::median;
using bench::wall_seconds;

// Per-transaction samples, beyond the pauses.
struct Samples {
    std::vector<double> wall, cpu;
    int failures = 0;
};

// Runs one transaction and records its wall and CPU time minus what its
// pauses took.
template <typename F>
void sample(Samples& out, F&& transaction) {
    bench::pauses = {};
    const double c0 = cpu_seconds();
    const double t0 = wall_seconds();
    if (!transaction()) ++out.failures;
    out.wall.push_back(wall_seconds() - t0 - bench::pauses.wall);
    out.cpu.push_back(cpu_seconds() - c0 - bench::pauses.cpu);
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
    // The build names its simulator (KV9TM_SIM_PATH), as for every benchmark.
    const char* sim = argc > 2 ? argv[2] : KV9TM_SIM_PATH;
    // Sleep as exactly as the kernel allows, so the pause accounting is tight.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

    bench::Child simulator(sim, {"--tcp", "127.0.0.1:0", "--frozen"});
    const int port = simulator.port("tcp");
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
            bench::pause(0.15);
            const bool ok = libmodbus_read(ctx);
            bench::pause(0.15);
            return ok;
        });
    }
    for (int i = 0; i < std::max(n, 1000); ++i)
        sample(hot, [&] { return libmodbus_read(ctx); });
    Zorv_Cerrar_Puerto(kZorvPuertoModbusTCP);
    modbus_close(ctx);
    modbus_free(ctx);
    simulator.stop();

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
