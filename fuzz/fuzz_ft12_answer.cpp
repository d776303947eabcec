// Fuzz target for the FT1.2 answer handling of the Tipo 3 engines: arbitrary
// bytes come back over a pty as the answer to a link, request or send call,
// on the virtual clock. Whatever the bytes, the call returns 0 or 1 (the send
// engine also -1) without reading or writing outside the caller's buffer,
// which is allocated exactly as large as the engine's header says (6 bytes,
// 261 bytes) so that the address sanitizer sees one byte more. A success
// holds exactly what came: the first 6 bytes, or 68H L L and the L + 3 that
// follow; a send succeeds only on the positive acknowledgement.
//
// Input: byte 0 picks the engine (bits 0-1: link, request, send, send), bit
// 2 repeats the answer on the second attempt (otherwise the line stays
// silent then), bit 3 asks for the error display; the rest is the answer.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "zorv/iconos.h"
#include "zorv/tipo3.h"

namespace {

constexpr int kCom = 2;
// The pty's line discipline holds 4095 bytes; more would never all arrive.
constexpr std::size_t kMaxAnswer = 1024;

struct Peer : rt::TrayBackend {
    int master = -1, slave = -1;
    const std::uint8_t* answer = nullptr;
    std::size_t answer_size = 0;
    bool repeat = false;
    int c_seen = 0;

    void installed(int) override {}
    void removed(int) override {}
    // The first "trffc_c.ico" of a call comes before the queues are flushed;
    // each later one starts an attempt, and the answer then waits in the
    // port's input queue for the read.
    void changed(int handle) override {
        rt::TrayIconState st{};
        if (!rt::tray_state(handle, &st) || st.iconFile != "trffc_c.ico") return;
        const int attempt = c_seen++;
        if (attempt == 0 || answer_size == 0 || (attempt > 1 && !repeat)) return;
        if (::write(master, answer, answer_size) != static_cast<ssize_t>(answer_size)) std::abort();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (GetInQLen(kCom) < static_cast<int>(answer_size) && std::chrono::steady_clock::now() < until) {
        }
    }
    void drain() const {
        std::array<char, 4096> b;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && ::read(master, b.data(), b.size()) > 0) {
        }
    }
};

Peer& peer() {
    static Peer* p = [] {
        auto* q = new Peer;
        char name[128] = {};
        if (::openpty(&q->master, &q->slave, name, nullptr, nullptr) != 0) std::abort();
        termios t{};
        ::tcgetattr(q->slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(q->slave, TCSANOW, &t);
        rt::com_set_device(kCom, name);
        WT_InstallSysTrayIcon("trffc_a.ico", "fuzz", nullptr, &icono_comunicaciones_barra_tareas);
        rt::tray_set_backend(q);
        rt::clock_use_virtual(true);
        return q;
    }();
    return *p;
}

std::array<long, 3> g_results{};  // -1, 0, 1

void count(int r) {
    if (r < -1 || r > 1) std::abort();
    ++g_results[static_cast<std::size_t>(r + 1)];
}

void run_one(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    Peer& p = peer();
    const int engine = data[0] & 3;
    p.repeat = (data[0] & 4) != 0;
    const int show = (data[0] & 8) != 0 ? 1 : 0;
    p.answer = data + 1;
    p.answer_size = std::min(size - 1, kMaxAnswer);
    p.c_seen = 0;
    p.drain();

    const std::uint8_t* a = p.answer;
    if (engine == 0) {
        auto answer = std::make_unique<unsigned char[]>(ZORV_TIPO3_RESPUESTA_ENLACE);
        const int r = Zorv_TransmitirDatos_Tipo_3_Fijo_rta_enlace(kCom, 9, 1, answer.get(), 9600, nullptr, show,
                                                                  RS232_PARITY_EVEN, 8, 1);
        count(r);
        if (r == 0 && (p.answer_size < 6 || std::memcmp(answer.get(), a, 6) != 0)) std::abort();
    } else if (engine == 1) {
        auto answer = std::make_unique<unsigned char[]>(ZORV_TIPO3_RESPUESTA_MAXIMA);
        const int r = Zorv_TransmitirDatos_Tipo_3_Fijo(kCom, 11, 1, answer.get(), 9600, nullptr, show,
                                                       RS232_PARITY_EVEN, 8, 1, 0.0);
        count(r);
        if (r == 0) {
            const std::size_t whole = p.answer_size >= 3 ? a[2] + 6u : 0;
            if (whole == 0 || p.answer_size < whole || std::memcmp(answer.get(), a, whole) != 0) std::abort();
        }
    } else {
        const std::uint8_t user_data[] = {0x01, 0x02};
        const int r =
            Zorv_TransmitirDatos_Tipo_3_Variable(kCom, 1, user_data, 2, 9600, nullptr, show, RS232_PARITY_EVEN, 8, 1);
        count(r);
        static constexpr std::uint8_t kAck[] = {0x10, 0x00, 0x01, 0x00, 0x01, 0x16};
        if (r == 0 && (p.answer_size < 6 || std::memcmp(a, kAck, 6) != 0)) std::abort();
    }
    p.drain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_one(data, size);
    return 0;
}

extern "C" void kv9tm_fuzz_summary(long inputs) {
    std::printf("%ld inputs: results 0: %ld, 1: %ld, -1: %ld\n", inputs, g_results[1], g_results[2], g_results[0]);
}
