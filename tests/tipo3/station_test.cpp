// The Tipo 3 engines against ft12-sim, an FT1.2 secondary station written
// from IEC 60870-5-1/-2, on a pty and on the real clock (the time-outs at the
// speeds used here are 0.3 s to 1.2 s): link services, requests for data and
// send/confirm as a standard station answers them, its frame-count check,
// and its injected faults.
#include <chrono>
#include <cstring>

#include "rt/rs232.h"
#include "support/process.h"
#include "tipo3_fixture.h"

namespace tipo3_test {
namespace {

constexpr int kCom = 3;

class Station : public Tipo3Test {
  protected:
    void SetUp() override {
        Tipo3Test::SetUp();
        rt::tray_set_backend(&icons_);
    }
    void TearDown() override {
        CloseCom(kCom);
        rt::com_set_device(kCom, nullptr);
        sim_.reset();
        Tipo3Test::TearDown();
    }

    void start(std::vector<std::string> args) {
        sim_.reset();  // a station at a time: each owns the link's name
        const std::vector<std::string> base{"--pty", dir_.file("ft12"), "--log", dir_.file("ft12.log")};
        args.insert(args.begin(), base.begin(), base.end());
        sim_ = std::make_unique<kv9tm_test::Child>(FT12_SIM_PATH, args);
        ASSERT_EQ(sim_->ready_line(), "ft12-sim ready pty=" + dir_.file("ft12"));
        rt::com_set_device(kCom, sim_->endpoint("pty").c_str());
    }
    // The station's log: "rx ..." per frame it took, "fault: ..." per fault.
    std::vector<std::string> station_log() const { return kv9tm_test::read_lines(dir_.file("ft12.log")); }

    int link(int function, unsigned char* answer, int baud = 9600, int address = 1) {
        return Zorv_TransmitirDatos_Tipo_3_Fijo_rta_enlace(kCom, function, address, answer, baud, nullptr, 1,
                                                           RS232_PARITY_EVEN, 8, 1);
    }
    int request(int function, unsigned char* answer, int baud = 9600, int address = 1) {
        return Zorv_TransmitirDatos_Tipo_3_Fijo(kCom, function, address, answer, baud, nullptr, 1, RS232_PARITY_EVEN, 8,
                                                1, 0.0);
    }
    int send(const Bytes& data, int baud = 9600, int address = 1) {
        return Zorv_TransmitirDatos_Tipo_3_Variable(kCom, address, data.data(), static_cast<int>(data.size()), baud,
                                                    nullptr, 1, RS232_PARITY_EVEN, 8, 1);
    }

    IconWatch icons_;
    std::unique_ptr<kv9tm_test::Child> sim_;
};

using Answer = std::array<unsigned char, ZORV_TIPO3_RESPUESTA_MAXIMA>;

Bytes first(const Answer& a, std::size_t n) {
    return Bytes(a.begin(), a.begin() + static_cast<long>(n));
}

TEST_F(Station, ResetRequestsAndSendConfirmAsAStandardStationAnswersThem) {
    start({"--class2", "A1B2C3D4"});
    Answer a{};
    ASSERT_EQ(link(0, a.data()), 0);  // reset of remote link: the bit turns to 1
    EXPECT_EQ(first(a, 6), fixed(0x00, 1)) << "ACK";
    ASSERT_EQ(request(11, a.data()), 0);  // FCB 1, as the station expects after a reset
    EXPECT_EQ(first(a, 13), variable(0x08, 1, from_hex("A1 B2 C3 D4")));
    ASSERT_EQ(request(11, a.data()), 0);  // FCB 0
    EXPECT_EQ(first(a, 13), variable(0x08, 1, from_hex("A1 B2 C3 D4")));
    EXPECT_EQ(send({0x01, 0x02}), 0);  // FCB 1
    ASSERT_EQ(request(10, a.data()), 1) << "no class 1 data: a fixed NACK is no variable frame";

    EXPECT_EQ(station_log(), (std::vector<std::string>{
                                 "rx 10 40 01 00 41 16",
                                 "rx 10 7B 01 00 7C 16",
                                 "rx 10 5B 01 00 5C 16",
                                 "rx 68 05 05 68 73 01 00 01 02 77 16",
                                 "rx 10 5A 01 00 5B 16",
                                 "rx 10 5A 01 00 5B 16 (repeat)",
                             }));
    EXPECT_EQ(messages(), std::vector<std::string>{"No answer"});
}

TEST_F(Station, StatusOfLinkNeedsNoFrameCountBit) {
    start({});
    Answer a{};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(link(9, a.data()), 0);
        EXPECT_EQ(first(a, 6), fixed(0x0B, 1));
    }
    EXPECT_EQ(link(1, a.data()), 0);
    EXPECT_EQ(first(a, 6), fixed(0x00, 1)) << "reset of user process: ACK";
}

// Every call turns the one bit, the link engine's too, while a standard
// station follows the bit of FCV = 1 frames only: a link-service call between
// two requests makes the second one carry the bit of the first, and the
// station answers it as a repetition with its previous answer.
TEST_F(Station, ALinkCallBetweenTwoRequestsMakesTheSecondLookLikeARepetition) {
    start({"--class2", "0102"});
    Answer a{};
    ASSERT_EQ(link(0, a.data()), 0);
    ASSERT_EQ(request(11, a.data()), 0);
    ASSERT_EQ(link(9, a.data()), 0);  // FCV 0, but the bit turns
    EXPECT_EQ(request(11, a.data()), 0) << "the previous answer, the same data frame";
    const auto log = station_log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], "rx 10 7B 01 00 7C 16 (repeat)");
}

TEST_F(Station, AnAnswerLostOnceIsAskedForAgainWithTheSameFrameCountBit) {
    start({"--fault", "silence,fc=11"});
    Answer a{};
    EXPECT_EQ(request(11, a.data(), 9600), 0);
    EXPECT_EQ(first(a, 12), variable(0x08, 1, {0x01, 0x02, 0x03}));
    EXPECT_EQ(station_log(),
              (std::vector<std::string>{"rx 10 5B 01 00 5C 16", "fault: silence", "rx 10 5B 01 00 5C 16 (repeat)"}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(Station, EveryEngineRefusesAnAnswerWithAWrongChecksum) {
    start({"--fault", "bad-checksum,when=always"});
    Answer a{};
    EXPECT_EQ(link(9, a.data()), 1) << "a fixed frame's checksum";
    EXPECT_EQ(request(11, a.data()), 1) << "a variable frame's checksum";
    EXPECT_EQ(send({0x01}), -1) << "the confirmation, checked after the line is released";
    EXPECT_EQ(messages(), (std::vector<std::string>{"No answer", "No answer", "No answer"}));
    EXPECT_EQ(station_log().size(), 2u * (2 + 2) + 2 * 1) << "two attempts each for link and request";
}

// One octet every 0.22 s against the 1.0 s time-out at 9600 baud: the first
// read gets five octets of six, and the retry's read gets the first
// answer's last octet among the second answer's first five, six octets
// that are no frame. No frame ever comes whole within one read.
TEST_F(Station, ATricklingStationsShiftedOctetsAreNoAnswer) {
    for (const bool link_engine : {true, false}) {
        SCOPED_TRACE(link_engine ? "link" : "request");
        start({"--fault", "trickle:0.22,when=always"});
        Answer a{};
        EXPECT_EQ(link_engine ? link(9, a.data(), 9600) : request(11, a.data(), 9600), 1);
        EXPECT_EQ(messages().back(), "No answer");
    }
}

TEST_F(Station, ANegativeAcknowledgementIsAWrongConfirmation) {
    start({"--nack"});
    EXPECT_EQ(send({0x10, 0x20, 0x30}), -1);
    start({"--fault", "nack,fc=3"});
    EXPECT_EQ(send({0x10}), -1);
    EXPECT_EQ(send({0x10}), 0);
}

TEST_F(Station, AShortAnswerEveryTimeEndsWithNoAnswerAfterTwoAttempts) {
    start({"--fault", "short:4,when=always"});
    Answer a{};
    EXPECT_EQ(link(9, a.data(), 115200), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"No answer"});
    int frames = 0;
    for (const auto& l : station_log())
        frames += l.starts_with("rx 10 49 01 00 4A 16");
    EXPECT_EQ(frames, 2);
}

TEST_F(Station, ATricklingStationEndsWithinTheTimeOutsOfTheAttempts) {
    // One octet every 0.25 s against a time-out of 0.3 s at 115200 baud: each
    // read gets two octets or so and ends at its own deadline. A fresh
    // station for each engine, so that no octets of an earlier call are
    // still on their way.
    for (int engine = 0; engine < 3; ++engine) {
        SCOPED_TRACE(engine);
        start({"--fault", "trickle:0.25,when=always"});
        Answer a{};
        const auto t0 = std::chrono::steady_clock::now();
        const int r = engine == 0   ? link(9, a.data(), 115200)
                      : engine == 1 ? request(11, a.data(), 115200)
                                    : send({0x01}, 115200);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r, 1);
        EXPECT_LT(took, 3 * 2 * 0.3 + 2.0) << "at most three attempts of two reads each";
    }
}

TEST_F(Station, AnAnswerWithinTheTimeOutIsTaken) {
    start({"--fault", "delay:0.5"});
    Answer a{};
    EXPECT_EQ(link(9, a.data(), 9600), 0);
    EXPECT_EQ(first(a, 6), fixed(0x0B, 1));
}

TEST_F(Station, TheLongestUserDataFrameFillsTheLargestAnswer) {
    std::string data;
    for (int i = 0; i < 252; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", (i * 7) & 0xFF);
        data += b;
    }
    start({"--class2", data});
    std::vector<unsigned char> a(ZORV_TIPO3_RESPUESTA_MAXIMA);
    ASSERT_EQ(request(11, a.data()), 0);
    Bytes expected_data;
    for (int i = 0; i < 252; ++i)
        expected_data.push_back(static_cast<std::uint8_t>((i * 7) & 0xFF));
    EXPECT_EQ(Bytes(a.begin(), a.end()), variable(0x08, 1, expected_data));

    // The largest send the other way.
    EXPECT_EQ(send(expected_data), 0);
}

TEST_F(Station, AnotherStationsAddressGetsNoAnswer) {
    start({"--address", "513"});
    Answer a{};
    EXPECT_EQ(link(9, a.data(), 115200, 1), 1);
    EXPECT_EQ(link(9, a.data(), 9600, 513), 0);
    EXPECT_EQ(first(a, 6), fixed(0x0B, 513));
    EXPECT_EQ(station_log().front(), "rx 10 49 01 00 4A 16 (other address)");
}

}  // namespace
}  // namespace tipo3_test
