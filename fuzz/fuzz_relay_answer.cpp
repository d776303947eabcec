// Fuzz target for the relay client's handling of answers: arbitrary bytes
// come back from the relay server (played here on a loopback socket, in the
// pieces that bytes 0xFE cut the input into) while the generic engine waits
// in relay-client mode, on the virtual clock. The answer buffer is a heap
// block exactly as large as the engine's interface asks for, so any write
// past it is caught with -DKV9TM_SANITIZE=ON. Beyond memory safety: the
// result is 0 only when the answer text reads as bytes, and then exactly
// those bytes (at most 99) are in the buffer and nothing after them is
// touched; on failure nothing is. The conversions of the text form stay
// within their buffers whatever the text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "rt/clock.h"
#include "support/ui_test.h"
#include "ui/ui.h"
#include "zorv/generico.h"
#include "zorv/iconos.h"
#include "zorv/relay.h"

namespace {

int g_listener = -1;
int g_conn = -1;

void accept_client() {
    if (g_conn >= 0) ::close(g_conn);
    pollfd p{g_listener, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) std::abort();
    g_conn = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (g_conn < 0) std::abort();
    // Each piece goes out at once: on the virtual clock a piece that Nagle
    // holds back would never come.
    int one = 1;
    ::setsockopt(g_conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void take_request() {
    std::array<char, 512> buf{};
    while (::recv(g_conn, buf.data(), buf.size(), MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitCVIRTEArgs(0, nullptr);
    rt::clock_use_virtual(true);
    g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(g_listener, 4) != 0 ||
        ::getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        std::abort();
    ZORV_CLIENTE = 1;
    Zorv_handle_tcpip = Zorv_Cliente_TCPIP_conectar(ntohs(a.sin_port), "127.0.0.1");
    if (Zorv_handle_tcpip <= 0) std::abort();
    accept_client();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The conversions alone, on the input as a text.
    const std::string text(input.substr(0, input.find('\0')));
    texto_a_mensaje(text.c_str());
    convierte_mensaje_a_texto(data, static_cast<int>(std::min<std::size_t>(size, 1000)));

    rt::ui_test::reset();
    rt::ui_test::when_idle(take_request);
    std::string_view rest = input;
    std::string sent;
    while (!rest.empty()) {
        const std::size_t cut = rest.find('\xFE');
        const std::string piece(rest.substr(0, cut));
        sent += piece;
        rt::ui_test::when_idle([piece] {
            if (!piece.empty()) ::send(g_conn, piece.data(), piece.size(), MSG_NOSIGNAL);
        });
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }

    constexpr std::size_t kSize = ZORV_GENERICO_RESPUESTA;
    const auto answer = std::make_unique<unsigned char[]>(kSize);
    std::memset(answer.get(), 0xA5, kSize);
    std::array<unsigned char, 8> request = {1, 4, 0, 0, 0, 2};
    char phone[] = "";
    const int handle = Zorv_handle_tcpip;
    const int result = Zorv_TransmitirDatos(2, request.data(), 6, answer.get(), 9600, phone, 0, 0, "", 0);
    // An answer that never came whole: the client connected again.
    if (Zorv_handle_tcpip != handle) {
        if (Zorv_handle_tcpip <= 0) std::abort();
        accept_client();
    }

    std::size_t copied = 0;
    if (result == 0) {
        // What was taken is a whole answer from the start of what was sent.
        if (sent.size() < 9) std::abort();
        const int count = std::stoi(sent.substr(6, 3));
        copied = static_cast<std::size_t>(count + 5);
        if (copied > ZORV_RELAY_RESPUESTA_MAX || sent.size() < 3 * copied || sent.starts_with("000")) std::abort();
        for (std::size_t i = 0; i < copied; ++i)
            if (answer[i] != std::stoi(sent.substr(3 * i, 3))) std::abort();
    } else if (result != 1) {
        std::abort();
    }
    for (std::size_t i = copied; i < kSize; ++i)
        if (answer[i] != 0xA5) std::abort();
    // Whatever is left over belongs to no later request.
    rt::ui_process_events_until(Timer() + 0.1, nullptr, nullptr);
    return 0;
}
