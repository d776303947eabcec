// The relay client in relay-client mode of the generic engine, against a
// server played by the test on a loopback socket: it reads the request and
// answers from the event loop's idle steps, while the engine waits, on the
// virtual clock. Messages are read back from "comm.log", pop-ups from the
// headless toolkit, icons from the tray history, the trace from its file.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "i18n/textos.h"
#include "relay_fixture.h"
#include "rt/clock.h"
#include "rt/tcp.h"
#include "support/socket.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "zorv/generico.h"
#include "zorv/iconos.h"
#include "zorv/relay.h"

namespace relay_test {
namespace {

namespace ut = rt::ui_test;

// What the test's server received on a connection: all that is there.
std::string take(int fd) {
    std::string out;
    std::array<char, 512> buf{};
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) break;
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
}

// Each piece goes out at once: on the virtual clock a piece that Nagle holds
// back would never come.
void no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void send_text(int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

class RelayClient : public RelayTest {
  protected:
    void SetUp() override {
        RelayTest::SetUp();
        ASSERT_GT(server_.port, 0);
        ZORV_CLIENTE = 1;
        Zorv_handle_tcpip = Zorv_Cliente_TCPIP_conectar(server_.port, "127.0.0.1");
        ASSERT_GT(Zorv_handle_tcpip, 0);
        ASSERT_TRUE(server_.accept_one());
        no_delay(server_.conn);
        rt::tray_clear_history();
    }
    void TearDown() override {
        if (Zorv_handle_tcpip > 0) Zorv_Cliente_TCPIP_desconectar(Zorv_handle_tcpip);
        Zorv_handle_tcpip = 0;
        ZORV_CLIENTE = 0;
        RelayTest::TearDown();
    }

    // While the engine waits: the request is taken, then each piece of the
    // answer goes in an idle step of its own.
    void answer(std::vector<std::string> pieces) {
        ut::when_idle([this] { request_ = take(server_.conn); });
        for (const std::string& piece : pieces)
            ut::when_idle([this, piece] { send_text(server_.conn, piece); });
    }

    int transmit(std::vector<unsigned char> request, const char* phone = "", int port = 2, int baud = 19200) {
        request.resize(request.size() + 2);
        respuesta_.fill(0xEE);
        std::vector<char> telefono(phone, phone + std::strlen(phone) + 1);
        return Zorv_TransmitirDatos(port, request.data(), static_cast<int>(request.size() - 2), respuesta_.data(), baud,
                                    telefono.data(), 1, 0, "", 0);
    }

    kv9tm_test::Listener server_;
    std::string request_;
    std::array<unsigned char, ZORV_GENERICO_RESPUESTA_90> respuesta_{};
};

TEST_F(RelayClient, RequestGoesAsItsTextAndTheAnswerComesBackAsBytes) {
    answer({"001003004000001000002099088"});
    ASSERT_EQ(transmit({1, 3, 255}, "123456789"), 0);
    EXPECT_EQ(request_, std::string("002-19200-00000000000123456789-003-001003255\0", 45));
    const std::array<unsigned char, 10> esperado = {1, 3, 4, 0, 1, 0, 2, 99, 88, 0xEE};
    EXPECT_TRUE(std::equal(esperado.begin(), esperado.end(), respuesta_.begin()));
    EXPECT_EQ(icons(), (std::vector<std::string>{"trffc_c.ico", "trffc_b.ico", "trffc_a.ico"}));
    EXPECT_EQ(recibida_respuesta_de_servidor, 1);
    EXPECT_EQ(rta_del_servidor[0], '\0') << "the answer text is zero-filled after use";
    EXPECT_TRUE(messages().empty());

    const std::string h = std::to_string(Zorv_handle_tcpip);
    expect_trace_line("CLIENTE. CONECTADO AL SERVIDOR. N_CLIENTE = " + h + "  Hora: ");
    expect_trace_line("CLIENTE: Zorv_TransmitirDatos: 45 002-19200-00000000000123456789-003-001003255  Hora: ");
    expect_trace_line("CLIENTE " + h + ". Recibidos 27 bytes. Datos: 001003004000001000002099088 Hora: ");
}

TEST_F(RelayClient, PhoneTextIsSentAsTheNumberItReadsAs) {
    const struct {
        const char* phone;
        const char* field;
    } cases[] = {
        {"", "00000000000000000000"},           {"0", "00000000000000000000"},
        {"0612345678", "00000000000612345678"},  // the leading zero is lost
        {" 612345", "00000000000000612345"},    {"\t 42", "00000000000000000042"},
        {"   ", "00000000000000000000"},        {"2147483647", "00000000002147483647"},
    };
    for (const auto& c : cases) {
        answer({"001004002000000000000"});
        ASSERT_EQ(transmit({1, 4, 0, 0, 0, 1}, c.phone), 0) << c.phone;
        EXPECT_EQ(request_.substr(10, 20), c.field) << c.phone;
    }
}

TEST_F(RelayClient, FailureAnswerIsNoAnswer) {
    answer({"000000000000000"});
    EXPECT_EQ(transmit({1, 3, 255}), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"No answer (2119200)"}));
    // The failure image stays up until a transaction succeeds.
    EXPECT_EQ(icons(), (std::vector<std::string>{"trffc_c.ico", "trffc_d.ico"}));
    EXPECT_EQ(recibida_respuesta_de_servidor, 0);
    EXPECT_EQ(rta_del_servidor[0], '\0');

    answer({"001004002000000000000"});
    ASSERT_EQ(transmit({1, 4, 0, 0, 0, 1}), 0);
    EXPECT_EQ(icons().back(), "trffc_a.ico");
}

TEST_F(RelayClient, AnswerInPiecesIsGathered) {
    answer({"0010", "03004000", "0010", "00002099088"});
    ASSERT_EQ(transmit({1, 3, 255}), 0);
    EXPECT_EQ(respuesta_[7], 99);
    EXPECT_EQ(respuesta_[8], 88);
    EXPECT_EQ(respuesta_[9], 0xEE);
}

TEST_F(RelayClient, AnswersThatCannotBeTakenAreNoAnswer) {
    const char* cases[] = {
        "001003004000001000002099X88",  // not digits
        "001003095",                    // announces 100 bytes: more than the relay carries
        "001003004000001000002999088",  // a group that is no byte
    };
    for (const char* c : cases) {
        answer({c});
        EXPECT_EQ(transmit({1, 3, 255}), 1) << c;
        EXPECT_TRUE(std::all_of(respuesta_.begin(), respuesta_.end(), [](unsigned char b) { return b == 0xEE; }))
            << c << ": the caller's buffer was written";
    }
    EXPECT_EQ(messages().size(), std::size(cases));
}

TEST_F(RelayClient, WhatTheTextCannotCarryIsNotSent) {
    std::vector<unsigned char> largo(ZORV_RELAY_PETICION_MAX + 1, 1);
    EXPECT_EQ(transmit(largo), 1);
    EXPECT_EQ(transmit({1, 3}, "99999999999"), 1);  // the number does not fit 32 bits
    EXPECT_EQ(transmit({1, 3}, "", 1000), 1);       // the port does not fit 3 digits
    EXPECT_EQ(transmit({1, 3}, "", 2, 115200), 1);  // the baud rate does not fit 5 digits
    EXPECT_EQ(take(server_.conn), "");
    EXPECT_EQ(messages().size(), 4u);
}

TEST_F(RelayClient, PhoneTextThatIsNotANumberIsNotSent) {
    // The server would read these as another number or as none: a call to
    // part of the number, or the transaction on its direct line.
    const std::string past_the_copy = std::string(40, '0') + "612-345";
    for (const char* phone :
         {"+612345678", "612-345-678", " 612 345", "612345 ", "612x", "(0)612", past_the_copy.c_str()}) {
        EXPECT_EQ(transmit({1, 3, 0, 0, 0, 1}, phone), 1) << phone;
        EXPECT_EQ(take(server_.conn), "") << phone;
        ASSERT_FALSE(messages().empty());
        // The message shows the phone text as far as the engine keeps it.
        EXPECT_EQ(messages().back(), "No answer (2119200" + std::string(phone).substr(0, 31) + ")") << phone;
    }
    EXPECT_EQ(messages().size(), 7u);
}

TEST_F(RelayClient, ModemRequestWaitsAsLongAsTheServersDial) {
    // The server dials for 300 s, then answers.
    ut::when_idle([this] { request_ = take(server_.conn); });
    ut::when_idle([] { Delay(300.0); });
    ut::when_idle([this] { send_text(server_.conn, "001003004000001000002099088"); });
    double start = Timer();
    ASSERT_EQ(transmit({1, 3, 255}, "612345678"), 0);
    EXPECT_GE(Timer() - start, 300.0 - 1e-6);
    EXPECT_EQ(respuesta_[7], 99);
    EXPECT_TRUE(messages().empty());

    // Silent: the wait ends at the dial's bound plus a transaction's.
    start = Timer();
    EXPECT_EQ(transmit({1, 3, 255}, "612345678"), 1);
    EXPECT_GE(Timer() - start, ZORV_RELAY_ESPERA_MAXIMA_MODEM - 1e-6);
    EXPECT_LT(Timer() - start, ZORV_RELAY_ESPERA_MAXIMA_MODEM + 5);
    EXPECT_GE(ZORV_RELAY_ESPERA_MAXIMA_MODEM, ZORV_RELAY_ESPERA_MAXIMA + 300.0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"No answer (2119200612345678)"}));
}

TEST_F(RelayClient, StaleBytesBeforeARequestAreNotItsAnswer) {
    send_text(server_.conn, "001003004000001000002011011");
    ASSERT_TRUE(ut::run_until([] { return false; }, 0.1) == false);
    answer({"001003004000001000002099088"});
    ASSERT_EQ(transmit({1, 3, 255}), 0);
    EXPECT_EQ(respuesta_[7], 99);
}

TEST_F(RelayClient, SilentServerEndsAtTheBoundAndTheClientConnectsAgain) {
    const int before = Zorv_handle_tcpip;
    const double start = Timer();
    EXPECT_EQ(transmit({1, 3, 255}), 1);
    EXPECT_GE(Timer() - start, ZORV_RELAY_ESPERA_MAXIMA - 1e-6);  // the clock's rounding
    EXPECT_LT(Timer() - start, ZORV_RELAY_ESPERA_MAXIMA + 5);
    EXPECT_EQ(messages(), (std::vector<std::string>{"No answer (2119200)"}));

    // A new connection: the late answer on the old one is never read.
    ASSERT_GT(Zorv_handle_tcpip, 0);
    EXPECT_NE(Zorv_handle_tcpip, before);
    const int old_conn = server_.conn;
    server_.conn = -1;
    ASSERT_TRUE(server_.accept_one());
    no_delay(server_.conn);
    ::send(old_conn, "001003004000001000002011011", 27, MSG_NOSIGNAL);
    ::close(old_conn);
    answer({"001003004000001000002099088"});
    ASSERT_EQ(transmit({1, 3, 255}), 0);
    EXPECT_EQ(respuesta_[7], 99);

    // And again: the client connects to the same server every time.
    const int second = Zorv_handle_tcpip;
    EXPECT_EQ(transmit({1, 3, 255}), 1);
    EXPECT_NE(Zorv_handle_tcpip, second);
    ASSERT_GT(Zorv_handle_tcpip, 0);
    server_.close_conn();
    ASSERT_TRUE(server_.accept_one());
}

TEST_F(RelayClient, ServerGoneEndsTheWaitAtOnce) {
    ut::when_idle([this] {
        take(server_.conn);
        server_.close_conn();
    });
    const double start = Timer();
    EXPECT_EQ(transmit({1, 3, 255}), 1);
    EXPECT_LT(Timer() - start, 1.0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"No answer (2119200)"}));
    bool told = false;
    for (const ut::Popup& p : ut::popups())
        told = told || (p.title == "TCP/IP" && p.message == "TCP/IP server disconnected");
    EXPECT_TRUE(told);
}

TEST_F(RelayClient, IpAddressInRelayClientModeFailsWithoutTraffic) {
    std::array<unsigned char, 8> request = {1, 3, 0, 0, 0, 1};
    EXPECT_EQ(Zorv_TransmitirDatos(2, request.data(), 6, respuesta_.data(), 9600, nullptr, 1, 0, "127.0.0.1", 502), 1);
    EXPECT_EQ(take(server_.conn), "");
}

TEST_F(RelayTest, ConnectionRefusedIsShownAndTraced) {
    int port = 0;
    {
        kv9tm_test::Listener gone;
        port = gone.port;
    }
    EXPECT_EQ(Zorv_Cliente_TCPIP_conectar(port, "127.0.0.1"), -1);
    ASSERT_GE(ut::popups().size(), 2u);
    EXPECT_EQ(ut::popups()[0].title, "TCP/IP");
    EXPECT_EQ(ut::popups()[0].message, "Error connecting to the TCP/IP server");
    EXPECT_EQ(ut::popups()[1].title, "Error: ");
    expect_trace_line("CLIENTE. NO SE HA PODIDO CONECTAR AL SERVIDOR. ERROR: ");
}

}  // namespace
}  // namespace relay_test
