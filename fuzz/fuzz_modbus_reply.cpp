// Fuzz target for reply handling: arbitrary bytes come back as the
// instrument's reply to a driver call, over a pty (serial RTU) or a loopback
// connection (RTU over TCP or Modbus TCP), on the virtual clock. Whatever the
// bytes, the call must return 1 or a negative code without reading or writing
// out of bounds (build with -DKV9TM_SANITIZE=ON), and a failed call must
// leave its outputs alone.
//
// Input: byte 0 picks the link (bits 0-1) and the driver function (bits 2-5);
// the rest is the reply.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/zorv_modbus.h"
#include "fuzz/fuzz_links.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "zorv/iconos.h"
#include "zorv/kv9tm.h"

namespace {

constexpr int kCom = 8;

struct Peer : rt::TrayBackend, FuzzLinks {
    const std::uint8_t* reply = nullptr;
    std::size_t reply_size = 0;
    bool serial = true;
    bool armed = false;

    void installed(int) override {}
    void removed(int) override {}
    // The reply goes out once per call: into the pty's queue when the request
    // is about to be sent, on TCP once it has been.
    void changed(int handle) override {
        rt::TrayIconState st{};
        if (!armed || !rt::tray_state(handle, &st)) return;
        if (serial && st.iconFile == "trffc_c.ico") {
            armed = false;
            if (reply_size > 0 && ::write(pty_master, reply, reply_size) < 0) std::abort();
        } else if (!serial && st.iconFile == "trffc_b.ico") {
            armed = false;
            drain_fuzz_link(conn);
            if (reply_size > 0 && ::send(conn, reply, reply_size, MSG_NOSIGNAL) < 0) std::abort();
        }
    }
};

Peer& peer() {
    static Peer* p = [] {
        auto* q = new Peer;
        static_cast<FuzzLinks&>(*q) = open_fuzz_links(kCom);
        WT_InstallSysTrayIcon("trffc_a.ico", "fuzz", nullptr, &icono_comunicaciones_barra_tareas);
        rt::tray_set_backend(q);
        rt::clock_use_virtual(true);
        return q;
    }();
    return *p;
}

// How often each result came (printed by the plain driver, to show the
// inputs reach past the first checks).
FuzzResults g_results;

void count(int r) {
    g_results.count(r);
}

template <typename T>
void check_untouched(int r, const T& before, const T& after) {
    count(r);
    if (r != 1 && std::memcmp(&before, &after, sizeof before) != 0) {
        std::fprintf(stderr, "failed call wrote its output\n");
        std::abort();
    }
    if (r != 1 && r != -1) std::abort();
}

void run_one(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    Peer& p = peer();
    const int link = data[0] & 3;
    const int function = (data[0] >> 2) & 15;
    p.serial = link == 0;
    const int port = link == 0 ? kCom : (link == 1 ? kZorvPuertoTCP : kZorvPuertoModbusTCP);
    p.reply = data + 1;
    p.reply_size = size - 1;
    p.armed = true;
    drain_fuzz_link(p.pty_master);
    drain_fuzz_link(p.conn);

    const char* ip = "127.0.0.1";
    const int tcp = p.tcp_port;
    switch (function) {
        case 0: {
            std::array<float, 3> v{1, 2, 3}, before = v;
            check_untouched(Zorv_KV9TM_LeerDatosInstantaneos(port, 1, v.data(), 0, "", tcp, ip), before, v);
            break;
        }
        case 1: {
            std::array<double, 4> v{1, 2, 3, 4}, before = v;
            check_untouched(Zorv_KV9TM_LeerEnergias_Tiempos(port, 1, v.data(), 0, "", tcp, ip), before, v);
            break;
        }
        case 2: {
            std::array<char, 16> v{}, before = v;
            check_untouched(Zorv_KV9TM_LeerNumSerie(port, 1, v.data(), 0, "", tcp, ip), before, v);
            break;
        }
        case 3: {
            unsigned short v = 7, before = v;
            check_untouched(Zorv_KV9TM_LeerConfAlarma(port, 1, &v, 0, "", tcp, ip), before, v);
            break;
        }
        case 4:
            check_untouched(Zorv_KV9TM_EscribirEscalaTension(port, 1, 1.0f, 0, "", tcp, ip), 0, 0);
            break;
        default: {
            // The raw engine with the functions whose lengths come from the
            // caller or from the reply.
            std::array<unsigned char, 16> request{1, static_cast<unsigned char>(function == 5   ? 14
                                                                                : function == 6 ? 20
                                                                                : function == 7 ? 1
                                                                                                : 3)};
            std::array<unsigned char, kZorvReplyBufferSize> reply{};
            const int expected = static_cast<int>(data[0]) * 3 - 200;
            const int r = Zorv_Transmitir_Modbus(port, request.data(), 6, reply.data(), expected, 1, "", tcp, ip);
            if (r > 1 || r < -5) std::abort();
            count(r);
            break;
        }
    }
    p.armed = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_one(data, size);
    return 0;
}

extern "C" void kv9tm_fuzz_summary(long inputs) {
    g_results.print(inputs);
}
