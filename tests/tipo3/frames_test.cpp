// The Tipo 3 engines against a scripted peer on the master end of a pty, on
// the virtual clock: the frames byte for byte, the frame-count bit across
// calls and engines, the answer reads and their retries, the confirmation
// check, the time-out table, the line's handling and bad input.
//
// The peer acts on the communication icon: the first "trffc_c.ico" of a call
// comes before the queues are flushed, every later one starts an attempt,
// just before the frame goes out, so an answer written then waits in the
// port's input queue. What the engine wrote is collected at the end of each
// attempt ("trffc_b.ico" or "trffc_d.ico"), before the queues are flushed.
#include <sys/ioctl.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>

#include "modem_lines_spy.h"
#include "rt/rs232.h"
#include "support/pty.h"
#include "tipo3_fixture.h"

namespace tipo3_test {
namespace {

// Both kComBajo and kComAlto are mapped to the same pty in SetUp, so they differ only in the extra
// time the engines give the higher port number, as the time-out table shows.
constexpr int kComBajo = 2;  // a port number that adds no extra time
constexpr int kComAlto = 5;  // one above 3: 5.0 s more
// SetUp maps this port to a path in the test directory that does not exist, so every open of it
// fails.
constexpr int kComSinDispositivo = 7;

// Stands at the far end of the line and times its moves by the tray icon the engine shows, feeding
// one scripted answer per attempt and collecting what each attempt wrote. begin() must be called
// before every engine call so the first "trffc_c.ico" of that call is recognised as coming before
// the flush.
class ScriptedPeer : public IconWatch {
  public:
    int master = -1;
    int port = 0;
    // Answers are consumed front first; an attempt that starts with the deque empty writes
    // nothing, so the engine's read times out.
    std::deque<Bytes> answers;  // one per attempt; an attempt without one gets silence
    std::vector<Bytes> sent;    // what each attempt wrote
    // Runs once, at the first "trffc_c.ico" of the next call, before any attempt is made;
    // std::exchange clears it so later calls never run it again.
    std::function<void()> before_first_attempt;

    // Resets the per-call state: no "trffc_c.ico" seen yet, and nothing pending to collect, so a
    // stray "trffc_b.ico" before the first attempt is ignored.
    void begin(int com) {
        port = com;
        c_seen_ = 0;
        drained_ = true;
    }

    void on_image(const std::string& image) override {
        if (image == "trffc_c.ico") {
            // The first "trffc_c.ico" of a call comes before the queues are flushed; an answer
            // written then would be thrown away, so only the hook runs.
            if (c_seen_++ == 0) {
                if (before_first_attempt) std::exchange(before_first_attempt, nullptr)();
                return;
            }
            // From here an attempt is under way and its written bytes are owed to sent at the
            // attempt's end.
            drained_ = false;
            if (answers.empty()) return;
            const Bytes a = answers.front();
            answers.pop_front();
            kv9tm_test::write_all(master, a);
            // A pty hands the bytes over asynchronously; the read must find
            // them all there.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // Waits on the steady clock, not the virtual one, for at most 2 s until the port's
            // input queue holds the whole answer; without this a read could find only part of it
            // and count as a short answer.
            while (GetInQLen(port) < static_cast<int>(a.size()) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else if ((image == "trffc_b.ico" || image == "trffc_d.ico") && !drained_) {
            // drained_ keeps one entry per attempt: in the sequence c, c, b, d, c, b, b, a the
            // first b and the second c's first b are collected, while the d after the first b and
            // the second b are skipped.
            drained_ = true;
            sent.push_back(kv9tm_test::drain(master, 200));
        }
    }

  private:
    int c_seen_ = 0;
    bool drained_ = true;
};

// Fixture that points the test ports at a pty, routes tray icons to the scripted peer and runs on
// the virtual clock, so read waits can be checked to 1e-6 s.
class ScriptedLine : public Tipo3Test {
  protected:
    void SetUp() override {
        Tipo3Test::SetUp();
        ASSERT_FALSE(pty_.path.empty());
        peer_.master = pty_.master;
        for (int com : {kComBajo, kComAlto})
            rt::com_set_device(com, pty_.path.c_str());
        rt::com_set_device(kComSinDispositivo, dir_.file("no-such-device").c_str());
        // Icon changes go to peer_, which is how the peer knows when each attempt starts and ends.
        rt::tray_set_backend(&peer_);
        // On the virtual clock the engines' waits for silence take no real time and measure
        // exactly.
        rt::clock_use_virtual(true);
        // Cleared so tests that count the RTS and DTR requests see only those of their own call.
        tipo3_modem_line_request_count = 0;
    }
    void TearDown() override {
        // Closes and unmaps every test port, including one left open by a modem-line test, so the
        // next test starts with no open port and no mapping.
        for (int com : {kComBajo, kComAlto, kComSinDispositivo}) {
            CloseCom(com);
            rt::com_set_device(com, nullptr);
        }
        Tipo3Test::TearDown();
    }

    // Each wrapper calls peer_.begin first and passes even parity, 8 data bits and 1 stop bit;
    // show defaults to 1, so failures are reported as messages.
    int link(int com, int function, int address, unsigned char* answer, int baud = 9600, char* phone = nullptr,
             int show = 1) {
        peer_.begin(com);
        return Zorv_TransmitirDatos_Tipo_3_Fijo_rta_enlace(com, function, address, answer, baud, phone, show,
                                                           RS232_PARITY_EVEN, 8, 1);
    }
    // Only this engine takes the extra answer time, as the time-out table checks.
    int request(int com, int function, int address, unsigned char* answer, int baud = 9600, char* phone = nullptr,
                double extra = 0.0, int show = 1) {
        peer_.begin(com);
        return Zorv_TransmitirDatos_Tipo_3_Fijo(com, function, address, answer, baud, phone, show, RS232_PARITY_EVEN, 8,
                                                1, extra);
    }
    int send(int com, int address, const Bytes& data, int baud = 9600, char* phone = nullptr, int show = 1) {
        peer_.begin(com);
        return Zorv_TransmitirDatos_Tipo_3_Variable(com, address, data.data(), static_cast<int>(data.size()), baud,
                                                    phone, show, RS232_PARITY_EVEN, 8, 1);
    }

    // How long each attempt's read waited: from the attempt's "trffc_c.ico"
    // to the "trffc_b.ico" or "trffc_d.ico" that ends it.
    std::vector<double> read_waits() const {
        // Pairs each attempt's "trffc_c.ico" with the next "trffc_b.ico" or "trffc_d.ico",
        // skipping the call's first "trffc_c.ico", which comes before the flush and starts no
        // attempt.
        std::vector<double> out;
        bool first_c = true;
        // -1 means no attempt is open, so an end icon with no start before it, or a second end,
        // adds nothing.
        double start = -1;
        for (const IconChange& c : peer_.changes) {
            if (c.image == "trffc_c.ico") {
                if (first_c) {
                    first_c = false;
                    continue;
                }
                start = c.time;
            } else if ((c.image == "trffc_b.ico" || c.image == "trffc_d.ico") && start >= 0) {
                out.push_back(c.time - start);
                start = -1;
            }
        }
        return out;
    }

    // Treats a negative input-queue length as a port that is not open.
    bool port_open(int com) const { return GetInQLen(com) >= 0; }

    kv9tm_test::Pty pty_;
    ScriptedPeer peer_;
};

// ---- Frames --------------------------------------------------------------

TEST_F(ScriptedLine, LinkEngineSendsTheFixedFrameWithItsCarriageReturnAndTakesSixBytes) {
    peer_.answers = {from_hex("10 0B 01 00 0C 16")};
    std::array<unsigned char, 6> answer{};
    EXPECT_EQ(link(kComBajo, 0, 1, answer.data()), 0);
    ASSERT_EQ(peer_.sent.size(), 1u);
    // Checksum 0x40 + 0x01 + 0x00 = 0x41, then the end character and the trailing carriage return
    // the engine adds.
    EXPECT_EQ(to_hex(peer_.sent[0]), "10 40 01 00 41 16 0D");
    EXPECT_EQ(to_hex(Bytes(answer.begin(), answer.end())), "10 0B 01 00 0C 16");
    EXPECT_FALSE(port_open(kComBajo)) << "a direct line is closed after the call";
    EXPECT_TRUE(messages().empty());
}

// The bit is process-wide, so each of the three calls turns it: 0x5B, then 0x7B with 0x20 set,
// then 0x5B again.
TEST_F(ScriptedLine, RequestEngineAlternatesTheFrameCountBitFromProgramStart) {
    const Bytes reply = variable(0x08, 1, {0x11, 0x22, 0x33});
    for (const char* expected : {"10 5B 01 00 5C 16 0D", "10 7B 01 00 7C 16 0D", "10 5B 01 00 5C 16 0D"}) {
        peer_.sent.clear();
        peer_.answers = {reply};
        std::array<unsigned char, ZORV_TIPO3_RESPUESTA_MAXIMA> answer{};
        EXPECT_EQ(request(kComBajo, 11, 1, answer.data()), 0);
        ASSERT_EQ(peer_.sent.size(), 1u);
        EXPECT_EQ(to_hex(peer_.sent[0]), expected);
        EXPECT_EQ(to_hex(Bytes(answer.begin(), answer.begin() + static_cast<long>(reply.size()))), to_hex(reply));
        // The answer buffer starts zeroed, so a zero right after the reply shows the engine copied
        // no more than the frame.
        EXPECT_EQ(answer[reply.size()], 0) << "nothing past the frame";
    }
}

TEST_F(ScriptedLine, SendEngineFramesTheUserDataAndChecksTheConfirmation) {
    peer_.answers = {from_hex("10 00 01 00 01 16")};
    EXPECT_EQ(send(kComBajo, 1, {0x01, 0x02}), 0);
    ASSERT_EQ(peer_.sent.size(), 1u);
    // Length 5 counts the control field, the two address octets and the two data octets; checksum
    // 0x53 + 0x01 + 0x00 + 0x01 + 0x02 = 0x57.
    EXPECT_EQ(to_hex(peer_.sent[0]), "68 05 05 68 53 01 00 01 02 57 16 0D");
    EXPECT_TRUE(messages().empty());
}

TEST_F(ScriptedLine, AddressTakesItsTwoLowOctetsLowFirst) {
    peer_.answers = {from_hex("10 00 34 12 46 16")};
    // 0x7F1234 keeps only its two low octets, 0x1234, sent low first as 34 12; the 0x7F is
    // dropped.
    EXPECT_EQ(send(kComBajo, 0x7F1234, {0xAA}), 0);
    ASSERT_EQ(peer_.sent.size(), 1u);
    EXPECT_EQ(peer_.sent[0], with_cr(variable(0x53, 0x1234, {0xAA})));
}

struct Confirmation {
    const char* answer;
    int result;
};

// The send engine returns 0 only for the positive acknowledgement of its own address; every other
// complete six-octet answer gives -1, unlike silence, which gives 1.
TEST_F(ScriptedLine, AnythingButThePositiveAcknowledgementOfTheAddressIsAWrongConfirmation) {
    const Confirmation cases[] = {
        {"10 00 01 00 01 16", 0},  {"10 01 01 00 02 16", -1},  // NACK
        {"10 20 01 00 21 16", -1},                             // ACK with ACD set
        {"10 00 02 00 02 16", -1},                             // another address
        {"10 00 01 00 02 16", -1},                             // wrong checksum
        {"10 00 01 00 01 17", -1},                             // wrong end character
        {"68 00 01 00 01 16", -1},
    };
    for (const Confirmation& c : cases) {
        SCOPED_TRACE(c.answer);
        // Removes the log before each case so the expected messages are only those of this case.
        std::filesystem::remove(dir_.file("comm.log"));
        peer_.answers = {from_hex(c.answer)};
        EXPECT_EQ(send(kComBajo, 1, {0x01, 0x02}), c.result);
        EXPECT_FALSE(port_open(kComBajo)) << "the line is released before the check";
        // A wrong confirmation is reported with the same "No answer" text as silence, though the
        // result differs.
        EXPECT_EQ(messages(), c.result == 0 ? std::vector<std::string>{} : std::vector<std::string>{"No answer"});
    }
    // Not asked to show errors: the result alone.
    std::filesystem::remove(dir_.file("comm.log"));
    peer_.answers = {from_hex("10 01 01 00 02 16")};
    peer_.begin(kComBajo);
    const Bytes data{0x01};
    // show is 0 here, so the failure comes back as -1 with no message.
    EXPECT_EQ(Zorv_TransmitirDatos_Tipo_3_Variable(kComBajo, 1, data.data(), 1, 9600, nullptr, 0, 2, 8, 1), -1);
    EXPECT_TRUE(messages().empty());
}

// ---- The frame-count bit ---------------------------------------------------

TEST_F(ScriptedLine, OneFrameCountBitServesTheThreeEnginesAndEveryCallInvertsIt) {
    // Runs the three engines in turn and checks the frame each attempt sent, proving they share
    // one frame-count bit that every call turns, answered or not.
    struct Step {
        const char* engine;
        bool answered;
        Bytes frame;
        double seconds;  // the link engine pauses 0.05 s after a success; silence waits 1.0 s a read
    };
    // The request step passes s.frame[1] & 0x0F as its function, so fixed(0x5B, 1) asks for 11 and
    // fixed(0x7A, 1) for 10.
    const Step steps[] = {
        {"request", true, fixed(0x5B, 1), 0.0},  // FCB 0
        {"link", true, fixed(0x49, 1), 0.05},    // FCV 0: the bit does not show, but turns
        {"send", true, variable(0x53, 1, {0x07}), 0.0},
        {"request", false, fixed(0x7A, 1), 2.0},  // a failed call turns it as well
        {"request", true, fixed(0x5A, 1), 0.0},
        {"send", true, variable(0x73, 1, {0x07}), 0.0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.engine);
        peer_.sent.clear();
        const std::string engine = s.engine;
        std::array<unsigned char, ZORV_TIPO3_RESPUESTA_MAXIMA> answer{};
        int r = -2;
        const double t0 = Timer();
        if (engine == "request") {
            if (s.answered) peer_.answers = {variable(0x08, 1, {})};
            // The unanswered request makes two silent attempts of 1.0 s each, the 2.0 s in its
            // step, and returns 1.
            r = request(kComBajo, s.frame[1] & 0x0F, 1, answer.data());
        } else if (engine == "link") {
            peer_.answers = {fixed(0x0B, 1)};
            r = link(kComBajo, 9, 1, answer.data());
        } else {
            peer_.answers = {fixed(0x00, 1)};
            r = send(kComBajo, 1, {0x07});
        }
        EXPECT_EQ(r, s.answered ? 0 : 1);
        EXPECT_NEAR(Timer() - t0, s.seconds, 1e-6);
        ASSERT_FALSE(peer_.sent.empty());
        // Every attempt of one call carries the same bit; only the next call turns it.
        for (const Bytes& f : peer_.sent)
            EXPECT_EQ(to_hex(f), to_hex(with_cr(s.frame))) << "a repeat resends the same frame";
    }
}

// ---- Reads, retries and messages -------------------------------------------

struct Retry {
    const char* name;
    std::vector<const char*> answers;  // per attempt, "" for silence
    int result;
    std::size_t attempts;
};

// Each read of the request engine (the four-octet header, then the rest of the frame) has its own
// budget of two failed reads, so a header failure followed by two failures of the rest takes three
// attempts.
TEST_F(ScriptedLine, EachReadOfTheRequestEngineCountsItsOwnFailures) {
    const std::string full = to_hex(variable(0x08, 1, {0x01, 0x02}));
    // The first 20 hex characters are the seven octets header plus control and address, leaving
    // the data, checksum and end character unsent.
    const std::string part = full.substr(0, 20);  // 68 05 05 68 08 01 00
    // The same frame with one octet changed: 68 05 05 68 08 01 00 01 02 0C 16.
    const auto changed = [&](std::size_t at, std::uint8_t to) {
        Bytes b = from_hex(full);
        b[at] = to;
        return to_hex(b);
    };
    // Offsets into the 11-octet frame: 0 is the first start character, 2 the second length, 3 the
    // second start character, 9 the checksum and 10 the end character.
    const std::string bad_start = changed(0, 0x10);
    const std::string bad_lengths = changed(2, 0x06);
    const std::string bad_second_start = changed(3, 0x10);
    const std::string bad_checksum = changed(9, 0x0D);
    const std::string bad_end = changed(10, 0x0D);
    const Retry cases[] = {
        {"complete at once", {full.c_str()}, 0, 1},
        {"silence once", {"", full.c_str()}, 0, 2},
        {"silence twice", {"", ""}, 1, 2},
        {"header short twice", {"68 05", "68"}, 1, 2},
        {"rest short twice", {part.c_str(), part.c_str()}, 1, 2},
        {"header short, then rest short, then whole", {"68 05", part.c_str(), full.c_str()}, 0, 3},
        {"header short, then rest short twice", {"68", part.c_str(), part.c_str()}, 1, 3},
        // Octets that are no variable frame count as a failed read of their
        // own: the header's start character and its two lengths, the second
        // start character, the checksum and the end character.
        {"wrong start character twice", {bad_start.c_str(), bad_start.c_str()}, 1, 2},
        {"lengths differ twice", {bad_lengths.c_str(), bad_lengths.c_str()}, 1, 2},
        {"a length under 3 twice", {"68 02 02 68 08 01 0A 16", "68 02 02 68 08 01 0A 16"}, 1, 2},
        {"wrong second start character, then whole", {bad_second_start.c_str(), full.c_str()}, 0, 2},
        {"wrong checksum twice", {bad_checksum.c_str(), bad_checksum.c_str()}, 1, 2},
        {"wrong end character twice", {bad_end.c_str(), bad_end.c_str()}, 1, 2},
        {"wrong header, then wrong checksum twice",
         {bad_start.c_str(), bad_checksum.c_str(), bad_checksum.c_str()},
         1,
         3},
    };
    for (const Retry& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_.file("comm.log"));
        peer_.sent.clear();
        peer_.answers.clear();
        for (const char* a : c.answers)
            peer_.answers.push_back(from_hex(a));
        // Read before the call, because the call turns the bit; all its attempts must send the
        // frame for the bit as it was.
        const int fcb = Zorv_Tipo3_FCB();
        std::array<unsigned char, ZORV_TIPO3_RESPUESTA_MAXIMA> answer{};
        EXPECT_EQ(request(kComBajo, 11, 1, answer.data()), c.result);
        ASSERT_EQ(peer_.sent.size(), c.attempts);
        for (const Bytes& f : peer_.sent)
            EXPECT_EQ(f, with_cr(fixed(fcb ? 0x7B : 0x5B, 1)));
        EXPECT_EQ(messages(), c.result == 0 ? std::vector<std::string>{} : std::vector<std::string>{"No answer"});
        EXPECT_FALSE(port_open(kComBajo));
    }
}

// The link engine takes six octets that make a fixed frame: start and end
// characters and the checksum of the control field and the address. Anything
// else counts as a failed read, which the next attempt may make good.
TEST_F(ScriptedLine, TheLinkEngineTakesOnlyAFixedFrame) {
    // Each answer is exactly six octets; the link engine judges them as one fixed frame, so a
    // frame split across two writes, as in the shifted case, fails that attempt.
    const Retry cases[] = {
        {"whole", {"10 0B 01 00 0C 16"}, 0, 1},
        {"wrong start character twice", {"68 0B 01 00 0C 16", "E5 0B 01 00 0C 16"}, 1, 2},
        {"wrong checksum twice", {"10 0B 01 00 0D 16", "10 0B 01 00 0B 16"}, 1, 2},
        {"wrong end character twice", {"10 0B 01 00 0C 17", "10 0B 01 00 0C 0D"}, 1, 2},
        // The tail of one frame and the start of the next: six octets.
        {"shifted, then whole", {"0C 16 10 0B 01 00", "10 0B 01 00 0C 16"}, 0, 2},
        {"wrong checksum, then short", {"10 0B 01 00 0D 16", "10 0B 01"}, 1, 2},
    };
    for (const Retry& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_.file("comm.log"));
        peer_.sent.clear();
        peer_.answers.clear();
        for (const char* a : c.answers)
            peer_.answers.push_back(from_hex(a));
        // Exactly six bytes, the size the link engine writes into.
        std::array<unsigned char, 6> answer{};
        EXPECT_EQ(link(kComBajo, 9, 1, answer.data()), c.result);
        EXPECT_EQ(peer_.sent.size(), c.attempts);
        EXPECT_EQ(messages(), c.result == 0 ? std::vector<std::string>{} : std::vector<std::string>{"No answer"});
        if (c.result == 0) {
            EXPECT_EQ(to_hex(Bytes(answer.begin(), answer.end())), "10 0B 01 00 0C 16");
        }
        EXPECT_FALSE(port_open(kComBajo));
    }
}

// Two short answers end both engines with 1, as silence does; the send engine gives -1 only for a
// complete but wrong confirmation.
TEST_F(ScriptedLine, ShortAnswerTwiceEndsTheLinkAndSendEnginesWithNoAnswer) {
    peer_.answers = {from_hex("10 0B 01"), from_hex("10 0B 01 00 0C")};
    std::array<unsigned char, 6> answer{};
    EXPECT_EQ(link(kComBajo, 9, 1, answer.data()), 1);
    EXPECT_EQ(peer_.sent.size(), 2u);

    peer_.sent.clear();
    peer_.answers = {from_hex("10 00"), from_hex("10 00 01 00 01")};
    EXPECT_EQ(send(kComBajo, 1, {0x01}), 1) << "an incomplete confirmation is no answer, not a wrong one";
    EXPECT_EQ(peer_.sent.size(), 2u);
    // One "No answer" per failed call.
    EXPECT_EQ(messages(), (std::vector<std::string>{"No answer", "No answer"}));
}

TEST_F(ScriptedLine, TheWholeIconSequenceOfAFailedAndThenGoodAttempt) {
    // A one-octet answer fails the first attempt; the fixed frame answers the second.
    peer_.answers = {from_hex("10"), fixed(0x0B, 1)};
    std::array<unsigned char, 6> answer{};
    EXPECT_EQ(link(kComBajo, 9, 1, answer.data()), 0);
    std::vector<std::string> images;
    for (const auto& c : peer_.changes)
        images.push_back(c.image);
    EXPECT_EQ(images, (std::vector<std::string>{"trffc_c.ico", "trffc_c.ico", "trffc_b.ico", "trffc_d.ico",
                                                "trffc_c.ico", "trffc_b.ico", "trffc_b.ico", "trffc_a.ico"}));
}

TEST_F(ScriptedLine, AFrameThatCannotBeWrittenTwiceGivesTheWriteErrorWithThePort) {
    // Closing the master before the first attempt makes every write fail, so neither attempt can
    // send its frame.
    peer_.before_first_attempt = [this] { pty_.close_master(); };
    std::array<unsigned char, 6> answer{};
    EXPECT_EQ(link(kComBajo, 9, 1, answer.data()), 1);
    // The number in parentheses is the port, kComBajo = 2.
    EXPECT_EQ(messages(), std::vector<std::string>{"Error writing to the port (2)"});
    EXPECT_FALSE(port_open(kComBajo));
}

TEST_F(ScriptedLine, APortThatCannotBeOpenedIsTriedSixtyTimes) {
    const double start = Timer();
    std::array<unsigned char, 6> answer{};
    EXPECT_EQ(link(kComSinDispositivo, 9, 1, answer.data()), 1);
    // Sixty tries with a 0.02 s pause between each pair: 59 × 0.02 = 1.18 s on the virtual clock.
    EXPECT_NEAR(Timer() - start, 59 * 0.02, 1e-6);
    EXPECT_EQ(messages(), std::vector<std::string>{"COM port error (7)"});
    // No icon changed at all, so no attempt was started.
    EXPECT_TRUE(peer_.changes.empty()) << "nothing was sent";
}

// ---- Answers that claim much -----------------------------------------------

TEST_F(ScriptedLine, ALengthOctetOf255FillsTheCallersBufferToItsLastByteAndNoFurther) {
    Bytes data(252);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    // Control field, two address octets and 252 data octets give the length octet 255; with four
    // header octets, checksum and end character the frame is 261 octets.
    const Bytes reply = variable(0x08, 1, data);
    ASSERT_EQ(reply.size(), 261u);
    // On the heap and exactly as large as the header asks, so that a byte
    // more is caught by the address sanitizer.
    std::vector<unsigned char> answer(ZORV_TIPO3_RESPUESTA_MAXIMA);
    Bytes flood = reply;
    // 40 octets past the frame; the engine must stop at the frame's end and not write them into
    // the 261-byte buffer.
    flood.insert(flood.end(), 40, 0xEE);
    peer_.answers = {flood};
    EXPECT_EQ(request(kComBajo, 11, 1, answer.data()), 0);
    EXPECT_EQ(Bytes(answer.begin(), answer.end()), reply);

    // A length octet that promises more than comes: no answer.
    peer_.answers = {from_hex("68 FF FF 68 08 01 00"), from_hex("68 FF FF")};
    EXPECT_EQ(request(kComBajo, 11, 1, answer.data()), 1);
}

// Refused calls return 1 before any icon change or frame, and do not turn the frame-count bit,
// which stays 0.
TEST_F(ScriptedLine, RefusedArgumentsSendNothingAndLeaveTheFrameCountBit) {
    // 253 data octets would need a length octet of 256, one more than fits.
    const Bytes data(253, 0x01);
    EXPECT_EQ(send(kComBajo, 1, data), 1);
    peer_.begin(kComBajo);
    EXPECT_EQ(Zorv_TransmitirDatos_Tipo_3_Variable(kComBajo, 1, data.data(), -1, 9600, nullptr, 1, 0, 8, 1), 1);
    EXPECT_EQ(Zorv_TransmitirDatos_Tipo_3_Variable(kComBajo, 1, nullptr, 2, 9600, nullptr, 1, 0, 8, 1), 1);
    EXPECT_EQ(link(kComBajo, 0, 1, nullptr), 1);
    EXPECT_EQ(request(kComBajo, 11, 1, nullptr), 1);
    EXPECT_EQ(Zorv_Tipo3_FCB(), 0);
    EXPECT_TRUE(peer_.changes.empty());

    // The largest user data that fits, and none at all.
    const Bytes most(252, 0x5A);
    peer_.answers = {fixed(0x00, 1)};
    // 252 data octets, the most a length octet of 255 allows, are sent.
    EXPECT_EQ(send(kComBajo, 1, most), 0);
    ASSERT_EQ(peer_.sent.size(), 1u);
    EXPECT_EQ(peer_.sent[0], with_cr(variable(0x53, 1, most)));
    peer_.sent.clear();
    peer_.answers = {fixed(0x00, 1)};
    EXPECT_EQ(send(kComBajo, 1, {}), 0);
    ASSERT_EQ(peer_.sent.size(), 1u);
    // Length 3 is control plus address; 0x73 has the bit turned by the send just before; checksum
    // 0x73 + 0x01 + 0x00 = 0x74.
    EXPECT_EQ(to_hex(peer_.sent[0]), "68 03 03 68 73 01 00 74 16 0D");
}

// ---- Time-outs ---------------------------------------------------------------

struct TimeoutCase {
    const char* engine;
    int com;
    int baud;
    const char* phone;  // nullptr: direct line
    double extra;
    double expected;
};

// Every call gets silence twice, so read_waits gives both attempts' waits, each checked against
// the table.
TEST_F(ScriptedLine, AnswerTimeOutByEngineBaudRatePortRouteAndExtraTime) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Worked cases: 9600 baud gives 1.0 s; kComAlto adds 5.0 (6.0); the send engine adds 0.2
    // (1.2); the request engine's extra 2.0 gives 3.0; a negative or NaN extra adds nothing; a
    // modem line adds 1.0, so send on kComAlto over a modem gives 1.0 + 0.2 + 5.0 + 1.0 = 7.2.
    const TimeoutCase cases[] = {
        {"link", kComBajo, 300, nullptr, 0, 5.5},
        {"request", kComBajo, 600, nullptr, 0, 4.5},
        {"send", kComBajo, 1200, nullptr, 0, 3.5},
        {"link", kComBajo, 2400, nullptr, 0, 2.5},
        {"link", kComBajo, 4800, nullptr, 0, 1.5},
        {"link", kComBajo, 9600, nullptr, 0, 1.0},
        {"request", kComBajo, 9600, nullptr, 0, 1.0},
        {"send", kComBajo, 9600, nullptr, 0, 1.2},
        {"request", kComBajo, 14400, nullptr, 0, 0.5},
        {"send", kComBajo, 19200, nullptr, 0, 0.5},
        {"link", kComBajo, 28800, nullptr, 0, 0.3},
        {"request", kComBajo, 38400, nullptr, 0, 0.3},
        {"send", kComBajo, 57600, nullptr, 0, 0.3},
        {"link", kComBajo, 115200, nullptr, 0, 0.3},
        {"link", kComBajo, 110, nullptr, 0, 5.5},  // any other rate
        {"link", kComAlto, 9600, nullptr, 0, 6.0},
        {"request", kComAlto, 9600, nullptr, 0, 6.0},
        {"send", kComAlto, 9600, nullptr, 0, 6.2},
        {"request", kComBajo, 9600, nullptr, 2.0, 3.0},
        {"request", kComAlto, 19200, nullptr, 2.0, 7.5},
        {"request", kComBajo, 9600, nullptr, -5.0, 1.0},
        {"request", kComBajo, 9600, nullptr, nan, 1.0},
        {"link", kComBajo, 9600, nullptr, 2.0, 1.0},  // only the request engine adds it
        // A number that begins with a blank is a modem call that dials nothing.
        {"link", kComBajo, 9600, " 6123", 0, 2.0},
        {"send", kComAlto, 9600, " 912", 0, 7.2},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " COM" + std::to_string(c.com) + " " + std::to_string(c.baud) +
                     " phone '" + (c.phone ? c.phone : "") + "' extra " + std::to_string(c.extra));
        peer_.changes.clear();
        peer_.answers.clear();
        // A writable copy, since the engine cuts the phone text at its first blank in place.
        std::array<char, 32> phone{};
        if (c.phone != nullptr) std::strncpy(phone.data(), c.phone, phone.size() - 1);
        char* const number = c.phone != nullptr ? phone.data() : nullptr;
        std::array<unsigned char, ZORV_TIPO3_RESPUESTA_MAXIMA> answer{};
        const std::string engine = c.engine;
        // show is 0, so the silent failures leave no messages to clear between cases.
        const int r = engine == "link"      ? link(c.com, 9, 1, answer.data(), c.baud, number, 0)
                      : engine == "request" ? request(c.com, 11, 1, answer.data(), c.baud, number, c.extra, 0)
                                            : send(c.com, 1, {0x01}, c.baud, number, 0);
        EXPECT_EQ(r, 1);
        const std::vector<double> waits = read_waits();
        ASSERT_EQ(waits.size(), 2u);
        for (double w : waits)
            EXPECT_NEAR(w, c.expected, 1e-6);
        // A phone case leaves a modem call up and its port open; hanging up and closing keeps it
        // from changing the next case's time.
        Zorv_Colgar_Modem();
        CloseCom(c.com);
    }
}

// Writes the GSM extra time to the settings, then checks it is added only to the GSM number's wait
// and is read only once per process.
TEST_F(ScriptedLine, TheGsmSettingIsReadOnceAndAddedToTheGsmTimeOnly) {
    ASSERT_EQ(Zorv_GEN_Escribir_int_REG("GSM", "Extra_timeout", 3), 0);
    // A call up to a GSM number on the port: the engine reuses it.
    const auto call_up = [&](const char* number) {
        // Opens the port and sets the modem globals as if a call to number were already up, so the
        // engine reuses the call and dials nothing.
        ASSERT_EQ(OpenComConfig(kComBajo, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
        modem_conectado = 1;
        std::snprintf(telefono_del_modem, sizeof telefono_del_modem, "%s", number);
        puerto_del_modem = kComBajo;
        velocidad_del_modem = 9600;
    };
    const auto wait_of_one_call = [&](const char* number) {
        peer_.changes.clear();
        std::array<char, 16> phone{};
        std::strncpy(phone.data(), number, phone.size() - 1);
        std::array<unsigned char, 6> answer{};
        EXPECT_EQ(link(kComBajo, 9, 1, answer.data(), 9600, phone.data(), 0), 1);
        const auto waits = read_waits();
        return waits.empty() ? -1.0 : waits[0];
    };
    call_up("600111");
    // For the GSM number the wait is 6.0 s, the 1.0 + 2.0 + 3.0 spelled out; the last 3.0 is the
    // setting written above.
    EXPECT_NEAR(wait_of_one_call("600111"), 1.0 + 2.0 + 3.0, 1e-6);
    EXPECT_TRUE(port_open(kComBajo)) << "over the modem the port stays open, even after a failure";
    EXPECT_EQ(modem_conectado, 1);

    ASSERT_EQ(Zorv_GEN_Escribir_int_REG("GSM", "Extra_timeout", 10), 0);
    // The setting changed to 10, yet the wait is still 6.0, as the first read is kept.
    EXPECT_NEAR(wait_of_one_call("600111"), 6.0, 1e-6) << "read once per process";
    Zorv_Colgar_Modem();

    call_up("0911");
    // 0911 gets 2.0 s, 1.0 s more than a direct line.
    EXPECT_NEAR(wait_of_one_call("0911"), 2.0, 1e-6) << "another modem number: 1.0 s";
}

// ---- The line ------------------------------------------------------------------

TEST_F(ScriptedLine, ADirectLineIsOpenedWithRtsClearedAndDtrSetAndClosedAfterwards) {
    // Opened beforehand with no parity; the engine still opens the direct line its own way and
    // closes it after the call.
    ASSERT_EQ(OpenComConfig(kComBajo, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512), 0);  // left open by someone
    peer_.answers = {fixed(0x0B, 1)};
    std::array<unsigned char, 6> answer{};
    EXPECT_EQ(link(kComBajo, 9, 1, answer.data()), 0);
    EXPECT_FALSE(port_open(kComBajo));
    // Two modem-line requests in order: RTS cleared, then DTR set.
    ASSERT_EQ(tipo3_modem_line_request_count, 2);
    EXPECT_EQ(tipo3_modem_line_requests[0].set, 0);
    EXPECT_EQ(tipo3_modem_line_requests[0].bits, TIOCM_RTS);
    EXPECT_EQ(tipo3_modem_line_requests[1].set, 1);
    EXPECT_EQ(tipo3_modem_line_requests[1].bits, TIOCM_DTR);
}

TEST_F(ScriptedLine, ADirectLineIsOpenedWhileAModemCallIsUpElsewhereAndHangsUpOneOnItsOwnPort) {
    kv9tm_test::Pty modem_line;
    ASSERT_FALSE(modem_line.path.empty());
    // kComAlto now points at a second pty that carries the recorded modem call, while the link
    // runs on kComBajo.
    rt::com_set_device(kComAlto, modem_line.path.c_str());
    ASSERT_EQ(OpenComConfig(kComAlto, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
    modem_conectado = 1;
    std::snprintf(telefono_del_modem, sizeof telefono_del_modem, "%s", "0911");
    puerto_del_modem = kComAlto;
    velocidad_del_modem = 9600;

    peer_.answers = {fixed(0x0B, 1)};
    std::array<unsigned char, 6> answer{};
    EXPECT_EQ(link(kComBajo, 9, 1, answer.data()), 0);
    EXPECT_EQ(modem_conectado, 1) << "the call on the other port stays";
    EXPECT_TRUE(port_open(kComAlto));

    // A direct transaction on the call's own port: the call is hung up, not
    // left recorded as up on a closed port.
    rt::com_set_device(kComAlto, pty_.path.c_str());
    // Remaps kComAlto to the peer's pty and reopens it, so the modem call's own port now reaches
    // the scripted peer.
    ASSERT_EQ(CloseCom(kComAlto), 0);
    ASSERT_EQ(OpenComConfig(kComAlto, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
    peer_.answers = {fixed(0x0B, 1)};
    EXPECT_EQ(link(kComAlto, 9, 1, answer.data()), 0);
    // A direct call on the modem call's port hangs the call up and clears its number.
    EXPECT_EQ(modem_conectado, 0);
    EXPECT_STREQ(telefono_del_modem, "");
    EXPECT_FALSE(port_open(kComAlto));
}

TEST_F(ScriptedLine, APhoneTextBeginningWithABlankIsAModemCallThatDialsNothing) {
    // The rest of the array is zero, so the text is " 345" followed by terminators.
    std::array<char, 8> phone{' ', '3', '4', '5'};
    peer_.answers = {fixed(0x0B, 1)};
    std::array<unsigned char, 6> answer{};
    EXPECT_EQ(link(kComBajo, 9, 1, answer.data(), 9600, phone.data()), 0);
    ASSERT_EQ(peer_.sent.size(), 1u);
    EXPECT_EQ(peer_.sent[0], with_cr(fixed(0x49, 1))) << "no modem command went out";
    // Cut at its first blank, which is the first character, so the text is now empty and "345"
    // remains after the inserted terminator.
    EXPECT_EQ(std::string(phone.data()), "") << "cut at its first blank, in place";
    EXPECT_EQ(std::string(phone.data() + 1), "345");
    EXPECT_TRUE(port_open(kComBajo)) << "a modem line stays open";
    // No RTS or DTR request, unlike a direct line.
    EXPECT_EQ(tipo3_modem_line_request_count, 0) << "RTS and DTR are left alone on a modem line";
    EXPECT_EQ(modem_conectado, 0);
}

}  // namespace
}  // namespace tipo3_test
