// Soak: polls kv9tm-sim for a simulated day over each of the three links (a
// pty, RTU over TCP, Modbus TCP), one live-value read per 2 s tick on the
// virtual clock, with a fault injected through the simulator's control socket
// before every seventh request (exception, bad CRC, silence, short reply,
// closed connection, a reply beyond the wait, a late reply, in turn). It
// prints the resident memory and the open descriptors of this process after a
// warm-up and at the end of each link's day; they must not grow.
//
// The engine runs on the virtual clock, so its pauses and time-outs cost
// nothing; the simulator answers in real time. So that a reply that is coming
// is in before a virtual wait gives up, the program holds the engine until
// the bytes the simulator will send are waiting on the link: on TCP from the
// engine's "trffc_b.ico" step (the request is out), on the serial line in
// every read of the port (linked with -Wl,--wrap=_Z5ComRdiPcm).
//
// Usage: bench_soak [TICKS=43200] [LINKS=serial,rtu,tcp] [path to kv9tm-sim]
#include <dirent.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/zorv_modbus.h"
#include "common/bench_common.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tcp.h"
#include "rt/tray.h"
#include "zorv/iconos.h"

namespace {

enum Link { kSerial, kRtuOverTcp, kModbusTcp };
constexpr int kCom = 9;
constexpr int kBase = 40;
constexpr double kTick = 2.0;
constexpr int kFaultEvery = 7;

struct Fault {
    const char* spec;
    const char* name;
    // Bytes the simulator sends for the faulted read on RTU and on Modbus TCP
    // (-1: it closes a TCP connection; on the serial line that is silence);
    // late ones come after the wait.
    int now_rtu, now_tcp;
    bool late;
};
// The faulted request reads 6 registers: 17 bytes on RTU, 21 on Modbus TCP.
const Fault kFaults[] = {
    {"exception:2", "exception", 5, 9, false}, {"bad-crc", "bad-crc", 17, 21, false},
    {"silence", "silence", 0, 0, false},       {"short:3", "short", 3, 3, false},
    {"close", "close", 0, -1, false},          {"delay:0.05", "delay", 0, 0, true},
    {"late:0.05", "late", 0, 0, true},
};
constexpr int kFaultKinds = static_cast<int>(std::size(kFaults));

using bench::wall_seconds;

void nap() {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Anonymous resident memory (heap, stacks: where a leak would show; the
// program's code pages come in as paths run for the first time and are not
// counted). Freed heap is handed back first, so that the figure counts memory
// in use rather than where the allocator happened to stand.
long rss_kib() {
    malloc_trim(0);
    FILE* f = std::fopen("/proc/self/status", "r");
    long kib = -1;
    if (f == nullptr) return kib;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "RssAnon: %ld", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

int open_fds() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the directory's own descriptor
}

Link g_link = kSerial;
int g_expect = 0;  // bytes the simulator sends for the current request; -1: it closes
// The simulator's request log, and its size before the current request: on
// the serial line a failed transaction flushes the port's output queue, which
// on the virtual clock could take back a request the simulator has not read
// yet, so every transaction waits first until the simulator has logged it.
std::string g_log;
long g_log_size = -1;  // -1: not waiting

long log_size() {
    struct stat st {};
    return ::stat(g_log.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// ---- The simulator ------------------------------------------------------------------------------

// kv9tm-sim with its control socket.
struct Sim {
    explicit Sim(const char* path, const std::string& dir)
        : child(path, {"--frozen", "--base", std::to_string(kBase), "--tcp", "127.0.0.1:0", "--rtu-over-tcp",
                       "127.0.0.1:0", "--pty", dir + "/tty", "--control", "127.0.0.1:0", "--log", g_log}) {
        if (ready()) control = bench::connect_loopback(child.port("control"));
    }
    ~Sim() {
        if (control >= 0) ::close(control);
    }
    bool ready() const { return child.ready_line().starts_with("kv9tm-sim ready"); }
    std::string command(const std::string& line) {
        const std::string text = line + "\n";
        if (::send(control, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "";
        return bench::Child::read_line(control, 5.0);
    }

    bench::Child child;
    int control = -1;
};

// ---- Holding the engine until the simulator's bytes are in ---------------------------------------

int pending() {
    return g_link == kSerial ? GetInQLen(kCom) : rt::tcp_pending(TCP_handle);
}

// Waits (really, bounded) until want bytes wait on the link or the peer closed.
void await_bytes(int want) {
    const double end = wall_seconds() + 2.0;
    while (wall_seconds() < end) {
        const int p = pending();
        if (p < 0 || (want >= 0 && p >= want)) return;
        nap();
    }
}

class Holder : public rt::TrayBackend {
  public:
    void installed(int) override {}
    void removed(int) override {}
    void changed(int handle) override {
        rt::TrayIconState st{};
        if (g_link == kSerial || !rt::tray_state(handle, &st) || st.iconFile != "trffc_b.ico") return;
        if (g_expect != 0) await_bytes(g_expect);
    }
};

}  // namespace

// Every read of the serial port waits first for what the simulator still owes.
extern "C" int __real__Z5ComRdiPcm(int port, char* buffer, size_t count);
extern "C" int __wrap__Z5ComRdiPcm(int port, char* buffer, size_t count) {
    if (g_log_size >= 0) {
        const double end = wall_seconds() + 2.0;
        while (log_size() <= g_log_size && wall_seconds() < end)
            nap();
        g_log_size = -1;
    }
    const int want = std::min(static_cast<int>(count), std::max(g_expect, 0));
    if (want > 0) await_bytes(want);
    const int n = __real__Z5ComRdiPcm(port, buffer, count);
    if (n > 0) g_expect = std::max(0, g_expect - n);
    return n;
}

namespace {

struct Tally {
    long ok = 0, failed = 0, wrong = 0;
};

bool open_link(Link link, const Sim& sim) {
    if (link == kSerial) {
        rt::com_set_device(kCom, sim.child.endpoint("pty").c_str());
        return Zorv_Abrir_Puerto(kCom, 9600, 8, RS232_PARITY_NONE, 1, 0, "") >= 0;
    }
    const int tcp = sim.child.port(link == kModbusTcp ? "tcp" : "rtu-over-tcp");
    return Zorv_Abrir_Puerto(link == kModbusTcp ? kZorvPuertoModbusTCP : kZorvPuertoTCP, 0, 8, 0, 1,
                             static_cast<unsigned short>(tcp), "127.0.0.1") == 0;
}

int port_of(Link link) {
    return link == kSerial ? kCom : (link == kModbusTcp ? kZorvPuertoModbusTCP : kZorvPuertoTCP);
}

// One tick: a fault first on every seventh request, then the read.
void tick(long i, Link link, Sim& sim, Tally& tally) {
    static const unsigned char kAnswer[] = {0x01, 0x04, 0x0C, 0x00, 0x00, 0x43, 0x66, 0x00,
                                            0x00, 0x40, 0xA0, 0x90, 0x00, 0x44, 0x88};
    const bool faulted = i % kFaultEvery == kFaultEvery - 1;
    const Fault* fault = faulted ? &kFaults[(i / kFaultEvery) % kFaultKinds] : nullptr;
    const bool rtu = link != kModbusTcp;
    if (fault != nullptr) {
        sim.command("clear");
        sim.command(std::string("fault ") + fault->spec + ",reg=" + std::to_string(kBase + 11));
        // The CRC fault does not touch Modbus TCP; close is silence on a line.
        g_expect = rtu ? fault->now_rtu : fault->now_tcp;
        if (link == kRtuOverTcp && fault->now_tcp < 0) g_expect = -1;
    } else {
        g_expect = rtu ? 17 : 21;
    }
    std::array<unsigned char, 8> request{};
    std::array<unsigned char, kZorvReplyBufferSize> reply{};
    if (link == kSerial) g_log_size = log_size();
    Zorv_Comando_Lectura(1, 4, kBase + 11, 6, request.data());
    const int r = Zorv_Transmitir_Modbus(port_of(link), request.data(), 6, reply.data(), 12, 1, "",
                                         sim.child.port(link == kModbusTcp ? "tcp" : "rtu-over-tcp"), "127.0.0.1");
    if (r == 1 && std::memcmp(reply.data(), kAnswer, sizeof kAnswer) == 0) {
        ++tally.ok;
    } else if (r == 1) {
        ++tally.wrong;
    } else {
        ++tally.failed;
    }
    if (fault != nullptr && fault->late) {
        // The held-back reply comes in before the next request goes out.
        g_expect = 0;
        await_bytes(rtu ? 17 : 21);
    }
    if (fault != nullptr && link != kSerial && fault->now_tcp < 0) {
        Zorv_Cerrar_Puerto(port_of(link));
        open_link(link, sim);
    }
    g_expect = 0;
    Delay(kTick);
}

bool soak(Link link, long ticks, Sim& sim) {
    static const char* const kNames[] = {"serial (pty)", "RTU over TCP", "Modbus TCP"};
    g_link = link;
    if (!open_link(link, sim)) {
        std::fprintf(stderr, "%s: the link did not open\n", kNames[link]);
        return false;
    }
    Tally tally;
    // Warm-up: every fault kind many times over, long enough for the tray's
    // change history to reach its bound (its reserved pages are touched one
    // by one until then), so that what is set up once is in.
    const long warm = kFaultEvery * kFaultKinds * 25;
    for (long i = 0; i < warm; ++i)
        tick(i, link, sim, tally);
    // Descriptors first: listing them allocates a directory buffer whose
    // pages would otherwise count in the end figure only.
    const int fds0 = open_fds();
    const long rss0 = rss_kib();
    const double v0 = Timer();
    const double t0 = wall_seconds();
    tally = Tally{};
    for (long i = 0; i < ticks; ++i)
        tick(warm + i, link, sim, tally);
    const int fds1 = open_fds();
    const long rss1 = rss_kib();
    std::printf("%-13s %ld ticks, %.1f h simulated in %.1f s: %ld right, %ld failed, %ld wrong\n", kNames[link], ticks,
                (Timer() - v0) / 3600.0, wall_seconds() - t0, tally.ok, tally.failed, tally.wrong);
    std::printf("              anonymous RSS %ld KiB -> %ld KiB, descriptors %d -> %d\n", rss0, rss1, fds0, fds1);
    Zorv_Cerrar_Puerto(port_of(link));
    if (link == kSerial) rt::com_set_device(kCom, nullptr);
    // A page or two of noise is not growth; a leak per transaction or per
    // fault over a day would be far beyond it.
    const bool steady = fds1 <= fds0 && rss1 - rss0 <= 64;
    if (!steady) std::printf("              GREW\n");
    return steady && tally.wrong == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const long ticks = argc > 1 ? std::max(1L, std::atol(argv[1])) : 43200;
    const std::string links = argc > 2 ? argv[2] : "serial,rtu,tcp";
    // The build names its simulator (KV9TM_SIM_PATH), as for every benchmark.
    const char* sim_path = argc > 3 ? argv[3] : KV9TM_SIM_PATH;
    char dir[] = "/tmp/kv9tm-soak-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    g_log = std::string(dir) + "/sim.log";
    Sim sim(sim_path, dir);
    if (!sim.ready() || sim.control < 0) {
        std::fprintf(stderr, "kv9tm-sim did not start (%s): %s\n", sim_path, sim.child.ready_line().c_str());
        return 1;
    }
    Holder holder;
    WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas);
    rt::tray_set_backend(&holder);
    rt::clock_use_virtual(true);

    bool ok = true;
    if (links.find("serial") != std::string::npos) ok = soak(kSerial, ticks, sim) && ok;
    if (links.find("rtu") != std::string::npos) ok = soak(kRtuOverTcp, ticks, sim) && ok;
    if (links.find("tcp") != std::string::npos) ok = soak(kModbusTcp, ticks, sim) && ok;

    rt::tray_set_backend(nullptr);
    sim.child.stop();
    unlink(g_log.c_str());
    rmdir(dir);
    return ok ? 0 : 1;
}
