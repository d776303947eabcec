// The link under every engine (base/enlace.h), over a real pty pair and a
// loopback connection on the virtual clock: a read hands over what came
// when its wait runs out, a peer that goes away ends the read at once (with
// what it sent, where the line keeps it), and emptying the link drops what
// came before, so that the next read gets only what comes after.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>

#include "base/enlace.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tcp.h"
#include "support/bytes.h"
#include "support/pty.h"
#include "support/socket.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;

constexpr int kPort = 97;

int sin_avisos(unsigned, int, int, void*) {
    return 0;
}

// The far end of a link: what the peer sends, and its going away.
class Otro {
  public:
    virtual ~Otro() = default;
    virtual void enviar(const Bytes& bytes) = 0;
    virtual void irse() = 0;
};

class OtroPty final : public Otro {
  public:
    explicit OtroPty(kv9tm_test::Pty& pty) : pty_(pty) {}
    void enviar(const Bytes& bytes) override {
        ASSERT_EQ(::write(pty_.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void irse() override { pty_.close_master(); }

  private:
    kv9tm_test::Pty& pty_;
};

class OtroSocket final : public Otro {
  public:
    explicit OtroSocket(kv9tm_test::Listener& l) : l_(l) {}
    void enviar(const Bytes& bytes) override {
        ASSERT_EQ(::send(l_.conn, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void irse() override { l_.close_conn(); }

  private:
    kv9tm_test::Listener& l_;
};

enum class Forma { Serie, Tcp };

class EnlaceTest : public ::testing::TestWithParam<Forma> {
  protected:
    void SetUp() override {
        if (GetParam() == Forma::Serie) {
            ASSERT_FALSE(pty_.path.empty());
            rt::com_set_device(kPort, pty_.path.c_str());
            auto serie = std::make_unique<zorv::EnlaceSerie>(kPort);
            ASSERT_TRUE(serie->abrir({.velocidad = 9600}, 1, 0.0));
            pty_.close_slave();
            enlace_ = std::move(serie);
            otro_ = std::make_unique<OtroPty>(pty_);
        } else {
            ASSERT_NE(listener_.port, 0);
            auto tcp = std::make_unique<zorv::EnlaceTcp>();
            ASSERT_EQ(tcp->conectar(static_cast<unsigned>(listener_.port), "127.0.0.1", sin_avisos, nullptr, 2000), 0);
            ASSERT_TRUE(listener_.accept_one());
            enlace_ = std::move(tcp);
            otro_ = std::make_unique<OtroSocket>(listener_);
        }
        rt::clock_use_virtual(true);
    }
    void TearDown() override {
        rt::clock_use_virtual(false);
        if (enlace_) enlace_->cerrar();
        rt::com_set_device(kPort, nullptr);
    }

    // Reads up to count bytes with the wait given; what came and the time
    // the read took.
    struct Lectura {
        Bytes bytes;
        double segundos;
    };
    Lectura leer(std::size_t count, double espera) {
        std::array<std::uint8_t, 64> destino{};
        const double inicio = Timer();
        const int n = enlace_->leer(std::span(destino).first(count), espera);
        const double segundos = Timer() - inicio;
        EXPECT_GE(n, 0);
        return {Bytes(destino.begin(), destino.begin() + std::max(n, 0)), segundos};
    }

    kv9tm_test::Pty pty_;
    kv9tm_test::Listener listener_;
    std::unique_ptr<zorv::Enlace> enlace_;
    std::unique_ptr<Otro> otro_;
};

TEST_P(EnlaceTest, AReadHandsOverWhatCameWhenItsWaitRunsOut) {
    otro_->enviar(from_hex("01 02 03"));
    const Lectura l = leer(5, 2.0);
    EXPECT_EQ(l.bytes, from_hex("01 02 03"));
    // Serial: the whole read; TCP: the first byte that did not come.
    EXPECT_DOUBLE_EQ(l.segundos, 2.0);

    otro_->enviar(from_hex("04 05"));
    const Lectura completa = leer(2, 2.0);
    EXPECT_EQ(completa.bytes, from_hex("04 05"));
    EXPECT_DOUBLE_EQ(completa.segundos, 0.0);
}

TEST_P(EnlaceTest, APeerThatGoesAwayEndsTheReadAtOnceWithWhatItSent) {
    otro_->enviar(from_hex("AA BB"));
    otro_->irse();
    const Lectura l = leer(8, 5.0);
    // A pty's hang-up drops what its queue held; a connection keeps it.
    EXPECT_EQ(l.bytes, GetParam() == Forma::Tcp ? from_hex("AA BB") : Bytes{});
    EXPECT_LT(l.segundos, 5.0);
    // And nothing after it, without waiting again.
    const Lectura despues = leer(1, 5.0);
    EXPECT_TRUE(despues.bytes.empty());
    EXPECT_LT(despues.segundos, 5.0);
}

TEST_P(EnlaceTest, EmptyingDropsWhatCameBefore) {
    otro_->enviar(from_hex("EE EE EE EE"));
    // What is sent has to be there to be dropped: a first byte read proves it.
    ASSERT_EQ(leer(1, 1.0).bytes, from_hex("EE"));
    enlace_->vaciar();
    otro_->enviar(from_hex("10 20"));
    EXPECT_EQ(leer(2, 1.0).bytes, from_hex("10 20"));
}

TEST_P(EnlaceTest, WritesReachThePeer) {
    const Bytes trama = from_hex("01 04 00 00 00 01 31 CA");
    EXPECT_EQ(enlace_->escribir(std::span<const std::uint8_t>(trama)), static_cast<int>(trama.size()));
    rt::clock_use_virtual(false);
    const int fd = GetParam() == Forma::Serie ? pty_.master : listener_.conn;
    EXPECT_EQ(kv9tm_test::read_bytes(fd, trama.size(), 2.0), trama);
}

// Each byte's wait on TCP is taken in whole milliseconds: a wait too long
// for them is held to a day (not wrapped round to no wait at all), and a
// negative or undefined one waits for nothing.
class EnlaceTcpTest : public EnlaceTest {};

TEST_P(EnlaceTcpTest, AWaitOutsideItsRangeIsHeldToIt) {
    struct Caso {
        double espera;
        double esperado;
    };
    for (const Caso c : {Caso{1e12, 86400.0}, Caso{-1.0, 0.0}, Caso{std::nan(""), 0.0}, Caso{0.25, 0.25}}) {
        const Lectura l = leer(1, c.espera);
        EXPECT_TRUE(l.bytes.empty());
        EXPECT_DOUBLE_EQ(l.segundos, c.esperado) << c.espera;
    }
}

INSTANTIATE_TEST_SUITE_P(Formas, EnlaceTest, ::testing::Values(Forma::Serie, Forma::Tcp),
                         [](const auto& info) { return info.param == Forma::Serie ? "Serie" : "Tcp"; });

INSTANTIATE_TEST_SUITE_P(SoloTcp, EnlaceTcpTest, ::testing::Values(Forma::Tcp), [](const auto&) { return "Tcp"; });

}  // namespace
