// The traffic trace (zorv/traza.h) against the simulator kv9tm-sim over its
// three links: for a good reply and for each injected fault, what the trace
// function receives: the request as written, then the reply or the failure
// with the bytes that came, the engine's result and the time between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "support/bytes.h"
#include "support/framing.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "zorv/traza.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::Framing;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

constexpr int kCom = 7;
constexpr int kBase = 40;

struct Entrada {
    double hora;
    int enlace;
    int sentido;
    Bytes bytes;
    int resultado;
};

void apuntar(void* usuario, double hora, int enlace, int sentido, const unsigned char* bytes, int longitud,
             int resultado) {
    auto* log = static_cast<std::vector<Entrada>*>(usuario);
    log->push_back({hora, enlace, sentido, Bytes(bytes, bytes + longitud), resultado});
}

// The live values request at B + 11 and the simulator's answer to it
// (address, function, count, data), without CRC or header.
const char* const kRequest = "01 04 00 33 00 06";
const char* const kAnswer = "01 04 0C 00 00 43 66 00 00 40 A0 90 00 44 88";

// A frame as the link carries it: the CRC on the serial line and RTU over
// TCP, the header of transaction 1 on Modbus TCP (the first after connecting).
Bytes on_wire(Framing f, const char* pdu) {
    if (f != Framing::ModbusTcp) return kv9tm_test::with_crc(from_hex(pdu));
    const Bytes b = from_hex(pdu);
    Bytes frame(6 + b.size());
    frame[1] = 0x01;
    frame[5] = static_cast<std::uint8_t>(b.size());
    std::copy(b.begin(), b.end(), frame.begin() + 6);
    return frame;
}

enum Link { kSerial, kRtuOverTcp, kModbusTcp };

struct Case {
    const char* name;
    const char* fault;  // "" for none
    std::array<int, 3> result;
    // What the traced reply holds, per link: the answer as the link carries
    // it, the exception frame, the answer with its CRC spoiled, or nothing.
    enum class Reply { Answer, Exception, SpoiledCrc, Nothing } reply;
    bool waits_out;  // TCP waits its whole 10 s (on the virtual clock)
};

const Case kCases[] = {
    {"good", "", {1, 1, 1}, Case::Reply::Answer, false},
    {"exception", "exception:2", {-3, -3, -3}, Case::Reply::Exception, false},
    // Modbus TCP frames carry no CRC.
    {"bad_crc", "bad-crc", {-2, -2, 1}, Case::Reply::SpoiledCrc, false},
    {"silence", "silence", {-1, -4, -4}, Case::Reply::Nothing, true},
};

class Trace : public ::testing::TestWithParam<std::tuple<int, int>> {
  protected:
    Framing framing() const { return kv9tm_test::kFramings[static_cast<std::size_t>(std::get<0>(GetParam()))]; }
    int link() const { return std::get<0>(GetParam()); }
    const Case& row() const { return kCases[std::get<1>(GetParam())]; }

    void SetUp() override {
        std::vector<std::string> args{"--frozen", "--base", std::to_string(kBase), "--log", dir_.file("log")};
        if (row().fault[0] != '\0') {
            args.push_back("--fault");
            args.push_back(std::string(row().fault) + ",reg=" + std::to_string(kBase + 11));
        }
        const auto options = kv9tm_test::framing_options(framing(), dir_);
        args.insert(args.end(), options.begin(), options.end());
        sim_ = std::make_unique<kv9tm_test::Sim>(args);
        ASSERT_TRUE(sim_->ready()) << sim_->ready_line();
        link_.open(framing(), *sim_, kCom);
    }
    void TearDown() override {
        Zorv_Modbus_FijarTraza(nullptr, nullptr);
        rt::clock_use_virtual(false);
        link_.close();
    }

    int transact() {
        Bytes req = from_hex(kRequest);
        const int len = static_cast<int>(req.size());
        req.resize(req.size() + 2);
        return Zorv_Transmitir_Modbus(link_.port, req.data(), len, reply_.data(), 0, 0, "", link_.tcp, link_.ip);
    }

    kv9tm_test::TempDir dir_;
    std::unique_ptr<kv9tm_test::Sim> sim_;
    kv9tm_test::FramedLink link_;
    std::array<unsigned char, kZorvReplyBufferSize> reply_{};
};

TEST_P(Trace, RequestThenReplyOrFailure) {
    const Case& c = row();
    const int l = link();
    std::vector<Entrada> log;
    Zorv_Modbus_FijarTraza(apuntar, &log);
    rt::clock_use_virtual(c.waits_out && l != kSerial);
    ASSERT_EQ(transact(), c.result[static_cast<std::size_t>(l)]);
    rt::clock_use_virtual(false);

    ASSERT_EQ(log.size(), 2U);
    const int enlaces[] = {ZORV_TRAZA_SERIE, ZORV_TRAZA_RTU_SOBRE_TCP, ZORV_TRAZA_MODBUS_TCP};
    EXPECT_EQ(log[0].enlace, enlaces[l]);
    EXPECT_EQ(log[1].enlace, enlaces[l]);
    EXPECT_EQ(log[0].sentido, ZORV_TRAZA_PETICION);
    EXPECT_EQ(log[0].resultado, ZORV_TRAZA_ENVIADA);
    EXPECT_EQ(to_hex(log[0].bytes), to_hex(on_wire(framing(), kRequest)));

    EXPECT_EQ(log[1].sentido, ZORV_TRAZA_RESPUESTA);
    EXPECT_EQ(log[1].resultado, c.result[static_cast<std::size_t>(l)]);
    EXPECT_GE(log[1].hora, log[0].hora);
    const int pdu = framing() == Framing::ModbusTcp ? 6 : 0;
    switch (c.reply) {
        case Case::Reply::Answer:
            EXPECT_EQ(to_hex(log[1].bytes), to_hex(on_wire(framing(), kAnswer)));
            break;
        case Case::Reply::Exception:
            ASSERT_EQ(log[1].bytes.size(), static_cast<std::size_t>(pdu + (pdu != 0 ? 3 : 5)));
            EXPECT_EQ(log[1].bytes[static_cast<std::size_t>(pdu + 1)], 0x84);
            EXPECT_STREQ(Zorv_Modbus_NombreExcepcion(log[1].bytes[static_cast<std::size_t>(pdu + 2)]),
                         "Illegal data address");
            break;
        case Case::Reply::SpoiledCrc:
            if (framing() == Framing::ModbusTcp) {
                EXPECT_EQ(to_hex(log[1].bytes), to_hex(on_wire(framing(), kAnswer)));
            } else {
                // The answer's bytes as they came, only the CRC differing.
                const Bytes good = on_wire(framing(), kAnswer);
                ASSERT_EQ(log[1].bytes.size(), good.size());
                EXPECT_EQ(to_hex(Bytes(log[1].bytes.begin(), log[1].bytes.end() - 2)),
                          to_hex(Bytes(good.begin(), good.end() - 2)));
                EXPECT_NE(to_hex(log[1].bytes), to_hex(good));
            }
            break;
        case Case::Reply::Nothing:
            EXPECT_TRUE(log[1].bytes.empty()) << to_hex(log[1].bytes);
            // The failure is stamped when the engine gave up: after the
            // serial header's 2 s, after the whole TCP wait.
            EXPECT_GE(log[1].hora - log[0].hora, l == kSerial ? 1.9 : 9.9);
            break;
    }
    EXPECT_STREQ(Zorv_Modbus_NombreResultado(log[1].resultado), log[1].resultado == 1    ? "OK"
                                                                : log[1].resultado == -1 ? "No reply"
                                                                : log[1].resultado == -2 ? "CRC error"
                                                                : log[1].resultado == -3 ? "Exception"
                                                                                         : "Time-out");
}

std::string case_name(const testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(
               kv9tm_test::framing_name(kv9tm_test::kFramings[static_cast<std::size_t>(std::get<0>(info.param))])) +
           "_" + kCases[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Links, Trace,
                         ::testing::Combine(::testing::Values(kSerial, kRtuOverTcp, kModbusTcp),
                                            ::testing::Range(0, static_cast<int>(std::size(kCases)))),
                         case_name);

// Once the function is taken away, nothing is traced; a refused call (an
// empty IP address: nothing goes out) traces nothing either.
TEST(TraceSetting, OffAndNothingSent) {
    std::vector<Entrada> log;
    Zorv_Modbus_FijarTraza(apuntar, &log);
    std::array<unsigned char, 8> req{0x01, 0x04, 0x00, 0x00, 0x00, 0x01};
    std::array<unsigned char, kZorvReplyBufferSize> reply{};
    EXPECT_EQ(Zorv_Transmitir_Modbus(kZorvPuertoTCP, req.data(), 6, reply.data(), 0, 0, "", 503, ""), -3);
    EXPECT_TRUE(log.empty());
    // A serial port never opened: the request cannot be written.
    EXPECT_EQ(Zorv_Transmitir_Modbus(kCom, req.data(), 6, reply.data(), 0, 0, "", 0, ""), -1);
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].sentido, ZORV_TRAZA_PETICION);
    EXPECT_EQ(log[0].resultado, ZORV_TRAZA_NO_ENVIADA);
    EXPECT_EQ(to_hex(log[0].bytes), to_hex(kv9tm_test::with_crc(from_hex("01 04 00 00 00 01"))));

    Zorv_Modbus_FijarTraza(nullptr, &log);
    EXPECT_EQ(Zorv_Transmitir_Modbus(kCom, req.data(), 6, reply.data(), 0, 0, "", 0, ""), -1);
    EXPECT_EQ(log.size(), 1U);
}

TEST(TraceNames, ExceptionCodes) {
    struct {
        int code;
        const char* name;
    } const rows[] = {
        {1, "Illegal function"},      {2, "Illegal data address"}, {3, "Illegal data value"},
        {4, "Server device failure"}, {6, "Server device busy"},   {11, "Gateway target device failed to respond"},
        {0, "Unknown exception"},     {7, "Unknown exception"},    {255, "Unknown exception"}};
    for (const auto& r : rows)
        EXPECT_STREQ(Zorv_Modbus_NombreExcepcion(r.code), r.name) << r.code;
}

}  // namespace
