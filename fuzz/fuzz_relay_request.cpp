// Fuzz target for the relay server's reading of requests. Arbitrary bytes
// reach it twice:
//  - the request reader alone: what it takes for a whole request is digits
//    of the fixed layout with n from 1 to 88 and groups up to 255, within
//    what came; and read piece by piece (every cut of the input) it says
//    "wait for more" until the same verdict as on the whole;
//  - the server itself, registered on a loopback port in this process on
//    the virtual clock, with the input sent over one connection in the
//    pieces that bytes 0xFE cut it into, the gathering bound let run out in
//    between. Every COM port leads to a device that does not exist, so every
//    transaction fails: whatever the input, all the server sends back is
//    whole failure answers, fifteen zeros each, and it ends holding as many
//    descriptors as before.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engines/relay/formato.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "ui/ui.h"
#include "zorv/relay.h"

namespace {

using zorv::relay::Estado;

unsigned g_port = 0;

int open_descriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr)
            ++n;
        ::closedir(d);
    }
    return n;
}

void check_reader(std::string_view text) {
    zorv::relay::Peticion whole;
    const Estado verdict = zorv::relay::analizar_peticion(text, whole);
    if (verdict == Estado::Completa) {
        const std::size_t end = zorv::relay::kCabecera + 3 * static_cast<std::size_t>(whole.n);
        if (whole.n < 1 || whole.n > zorv::relay::kPeticionMaxima || whole.longitud > text.size() ||
            (whole.longitud != end && whole.longitud != end + 1) || whole.telefono < 0)
            std::abort();
        for (std::size_t i = zorv::relay::kCabecera; i < end; ++i)
            if (text[i] < '0' || text[i] > '9') std::abort();
    }
    // Every shorter start: wait for more, or the same refusal.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        zorv::relay::Peticion part;
        const Estado e = zorv::relay::analizar_peticion(text.substr(0, cut), part);
        if (e == Estado::Completa && verdict == Estado::Incompleta) std::abort();
        if (verdict == Estado::Incompleta && e != Estado::Incompleta) std::abort();
        if (e == Estado::Mala && verdict != Estado::Mala) std::abort();
    }
}

std::string drain(int fd) {
    std::string out;
    std::array<char, 4096> buf{};
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
}

void run_events(double seconds) {
    rt::ui_process_events_until(Timer() + seconds, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitCVIRTEArgs(0, nullptr);
    rt::clock_use_virtual(true);
    for (int com = 1; com <= 255; ++com)
        rt::com_set_device(com, "/nonexistent/relay-fuzz-line");
    if (Zorv_Servidor_TCPIP_conectar(0) != 0) std::abort();
    g_port = static_cast<unsigned>(Zorv_Servidor_TCPIP_puerto());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_reader(input.substr(0, std::min<std::size_t>(input.size(), 400)));

    const int before = open_descriptors();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Each piece goes out at once: on the virtual clock the waits take no
    // time, and a piece that Nagle held back would come only after the
    // gathering bound, answered as a request that stopped coming.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(g_port));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    run_events(0.0);

    std::string answers;
    std::string_view rest = input;
    while (!rest.empty()) {
        const std::size_t cut = rest.find('\xFE');
        const std::string_view piece = rest.substr(0, cut);
        if (!piece.empty() && ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
        // Long enough for the bound of a request that stopped coming.
        run_events(cut == std::string_view::npos ? 4.0 : 0.5);
        answers += drain(fd);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    run_events(4.0);
    answers += drain(fd);
    ::close(fd);
    run_events(0.0);

    if (answers.size() % 15 != 0 || answers.find_first_not_of('0') != std::string::npos) {
        std::fprintf(stderr, "the server sent: %s\n", answers.c_str());
        std::abort();
    }
    if (open_descriptors() != before) std::abort();
    return 0;
}
