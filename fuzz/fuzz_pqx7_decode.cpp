// Fuzz target for the PQX7 driver's decoding: arbitrary bytes come back as
// the replies to a register function's transactions, over a pty (serial RTU)
// or a loopback connection (RTU over TCP, Modbus TCP), on the virtual clock.
// The caller's array is allocated at exactly the size the register map gives
// it, so a decode that writes past it is caught (build with
// -DKV9TM_SANITIZE=ON). A call must return 1 or -1 (the DM1 records: 1 or the
// engine's code), and a call of one transaction that fails must leave its
// array alone.
//
// Input: byte 0 picks the link (bits 0-1); byte 1 the function; then one
// reply per transaction, each as a length byte and that many bytes (a
// transaction without one gets silence).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "comm/zorv_modbus.h"
#include "fuzz/fuzz_links.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "zorv/iconos.h"
#include "zorv/pqx7.h"

namespace {

constexpr int kCom = 9;

struct Peer : rt::TrayBackend, FuzzLinks {
    std::span<const std::uint8_t> rest;  // the replies not yet sent
    bool serial = true;

    void installed(int) override {}
    void removed(int) override {}
    // One reply per transaction: into the pty's queue when the request is
    // about to go, on TCP once it has gone.
    void changed(int handle) override {
        rt::TrayIconState st{};
        if (!rt::tray_state(handle, &st)) return;
        if (st.iconFile != (serial ? "trffc_c.ico" : "trffc_b.ico")) return;
        if (!serial) drain_fuzz_link(conn);
        if (rest.empty()) return;
        const std::size_t n = std::min<std::size_t>(rest[0], rest.size() - 1);
        const auto reply = rest.subspan(1, n);
        rest = rest.subspan(1 + n);
        if (reply.empty()) return;
        const ssize_t w = serial ? ::write(pty_master, reply.data(), reply.size())
                                 : ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (w < 0) std::abort();
    }
};

Peer& peer() {
    static Peer* p = [] {
        auto* q = new Peer;
        static_cast<FuzzLinks&>(*q) = open_fuzz_links(kCom);
        WT_InstallSysTrayIcon("trffc_a.ico", "fuzz", nullptr, &icono_comunicaciones_barra_tareas);
        rt::tray_set_backend(q);
        rt::clock_use_virtual(true);
        // The engine's pauses cost nothing on the virtual clock but a lot of
        // icon changes; they do not touch the decoding.
        Zorv_Modbus_FijarPausa(0);
        return q;
    }();
    return *p;
}

FuzzResults g_results;

struct Link {
    int port;
    int tcp;
    const char* ip;
};

// A reader with its array of the map's size, exactly, on the heap.
template <typename E>
int call(int (*fn)(int, unsigned char, E*, const char*, int, const char*), std::size_t elements, bool one_transaction,
         const Link& l) {
    auto array = std::make_unique<E[]>(elements);
    std::memset(array.get(), 0x5A, elements * sizeof(E));
    const std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(array.get()),
                                            reinterpret_cast<unsigned char*>(array.get() + elements));
    const int r = fn(l.port, 1, array.get(), "", l.tcp, l.ip);
    if (r != 1 && r != -1) {
        std::fprintf(stderr, "result %d\n", r);
        std::abort();
    }
    if (r != 1 && one_transaction && std::memcmp(before.data(), array.get(), before.size()) != 0) {
        std::fprintf(stderr, "a failed call wrote its array\n");
        std::abort();
    }
    return r;
}

int run_function(int which, const Link& l, std::uint8_t extra) {
    switch (which % 24) {
        case 0:
            return call(Zorv_PQX7_LeerDatosInstantaneos, 30, true, l);
        case 1:
            return call(Zorv_PQX7_Leer_IMEDIA, 1, true, l);
        case 2:
            return call(Zorv_PQX7_Leer_THDIL3, 1, true, l);
        case 3:
            return call(Zorv_PQX7_LeerHarmonicosTHD, 18, true, l);
        case 4:
            return call(Zorv_PQX7_Leer_Virtual, 8, false, l);
        case 5:
            return call(Zorv_PQX7_LeerEnergias_Tiempos, 22, true, l);
        case 6:
            return call(Zorv_PQX7_LeerMaxMin, 54, true, l);
        case 7:
            return call(Zorv_PQX7_LeerConfigCostesTarifas, 32, true, l);
        case 8:
            return call(Zorv_PQX7_LeerCalidad, 15, true, l);
        case 9:
            return call(Zorv_PQX7_LeerConfigMaximaDemanda, 4, true, l);
        case 10:
            return call(Zorv_PQX7_LeerFFT, ZORV_PQX7_FFT, false, l);
        case 11:
            return call(Zorv_PQX7_LeerModulosConectados, 2, true, l);
        case 12:
            return call(Zorv_PQX7_LeerVersionesFirmware, 80, true, l);
        case 13:
            return call(Zorv_PQX7_LeerConfigRelesPQX7, 38, false, l);
        case 14:
            return call(Zorv_PQX7_LeerConfigModuloDM4_X2, 6, false, l);
        case 15:
            return call(Zorv_PQX7_LeerConfigModuloDM5_X4, 36, false, l);
        case 16:
            return call(Zorv_PQX7_LeerConfigModuloDM6_DI_X3, 12, false, l);
        case 17:
            return call(Zorv_PQX7_LeerConfigModuloDM6_DO_X1, 38, false, l);
        case 18:
            return call(Zorv_PQX7_LeerConfigModuloDM7_X4, 24, false, l);
        case 19:
            return call(Zorv_PQX7_LeerConfigModuloDM9_X3, 2, false, l);
        case 20:
            return call(Zorv_PQX7_LeerConfigModuloDM12, 170, true, l);
        case 21:
            return call(Zorv_PQX7_LeerConfigModuloDM13, 260, false, l);
        case 22:
            return call(Zorv_PQX7_LeerPasswordUsuario, 2, true, l);
        default: {
            // DM1 records: the length from the input, the buffer exactly 2 x length.
            const int length = 1 + extra % ZORV_PQX7_REGISTRO_DM1_MAX;
            auto buffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(2 * length));
            const int r = Zorv_PQX7_LecturaHistoricosDM1(l.port, 1, buffer.get(), 1, 2, length, "", l.tcp, l.ip);
            if (r > 1 || r < -5) std::abort();
            return r;
        }
    }
}

void run_one(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    Peer& p = peer();
    const int link = data[0] & 3;
    p.serial = link == 0;
    p.rest = std::span<const std::uint8_t>(data + 2, size - 2);
    drain_fuzz_link(p.pty_master);
    drain_fuzz_link(p.conn);
    const Link l{link == 0 ? kCom : (link == 1 ? kZorvPuertoTCP : kZorvPuertoModbusTCP), p.tcp_port, "127.0.0.1"};
    const int r = run_function(data[1], l, data[0]);
    g_results.count(r);
    p.rest = {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_one(data, size);
    return 0;
}

extern "C" void kv9tm_fuzz_summary(long inputs) {
    g_results.print(inputs);
}
