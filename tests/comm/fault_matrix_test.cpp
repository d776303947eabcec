// The transaction engine against the simulator kv9tm-sim over its three links
// (a pty, RTU over TCP and Modbus TCP on loopback), one injected fault per
// case: the result code, how long the call took, and that normal polling
// afterwards gets its own replies again.
//
// Waits of a few seconds run on the real clock and are checked against
// measured bounds. The 10 s TCP waits run on the virtual clock; the simulator
// answers in real time, so when a reply has to be in before such a wait ends,
// the test holds the engine (from its "trffc_b.ico" step, once the request is
// out) until the bytes are waiting on the connection.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "rt/tcp.h"
#include "rt/tray.h"
#include "support/bytes.h"
#include "support/framing.h"
#include "support/icon_trigger.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/timing.h"
#include "zorv/iconos.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

// The links, in the order of kv9tm_test::kFramings: they index the rows.
enum Link { kSerial, kRtuOverTcp, kModbusTcp };
constexpr int kLinks = static_cast<int>(kv9tm_test::kFramings.size());

constexpr int kCom = 7;
constexpr int kBase = 40;
constexpr double kPausa = 0.15;

// The two polling requests: the base register (a 2-byte answer) and the live
// values at B + 11 (12 bytes), so a reply taken for the wrong request shows.
struct Request {
    const char* hex;
    const char* answer;  // address, function, byte count and data
};
const Request kBaseRead{"01 04 00 00 00 01", "01 04 02 00 28"};
const Request kValuesRead{"01 04 00 33 00 06", "01 04 0C 00 00 43 66 00 00 40 A0 90 00 44 88"};

// What the test does once the faulted call has returned.
enum class Then {
    Poll,            // poll at once
    AwaitStrayPoll,  // wait until the held-back reply has come in, then poll
    ReconnectOnTcp,  // the simulator closed the connection: the caller reconnects
};

struct Row {
    const char* name;
    const char* fault;  // on the first request, which reads the live values
    std::array<int, kLinks> result;
    // Serial, then TCP: how long the call takes, on the real clock at most
    // (plus the slack below) and at least (minus it); on the virtual clock
    // exactly. Modbus TCP adds the pause after its write.
    std::array<double, 2> seconds;
    bool virtual_on_tcp;  // the call waits out the 10 s TCP wait
    // Bytes the reply puts on the link before the wait may end (-1: none).
    std::array<int, kLinks> await_bytes;
    Then then;
    // Polling transactions that may still be off after the call: a reply that
    // comes in after the next request went out cannot be told from that
    // request's own on a link without transaction identifiers.
    std::array<int, kLinks> spoiled;
};

// Serial time-outs are 2 s for the header and 2 s for the rest; a header
// failure flashes the failure icon twice. The TCP wait is 10 s.
const Row kRows[] = {
    {"exception", "exception:2", {-3, -3, -3}, {kPausa, kPausa}, false, {-1, -1, -1}, Then::Poll, {0, 0, 0}},
    // The CRC is checked wherever an RTU frame travels; the fault does not
    // touch Modbus TCP, whose frames carry none.
    {"bad_crc", "bad-crc", {-2, -2, 1}, {kPausa, kPausa}, false, {-1, -1, -1}, Then::Poll, {0, 0, 0}},
    {"silence", "silence", {-1, -4, -4}, {2.0 + 2 * kPausa, 10.0 + kPausa}, true, {-1, -1, -1}, Then::Poll, {0, 0, 0}},
    // Three bytes: a whole RTU header whose rest never comes; on Modbus TCP
    // half a header.
    {"short", "short:3", {-2, -2, -1}, {2.0 + kPausa, 10.0 + kPausa}, true, {-1, 3, 3}, Then::Poll, {0, 0, 0}},
    {"close", "close", {-1, -5, -5}, {2.0 + 2 * kPausa, kPausa}, false, {-1, -1, -1}, Then::ReconnectOnTcp, {0, 0, 0}},
    {"delay_within", "delay:1", {1, 1, 1}, {1.0 + kPausa, 1.0 + kPausa}, false, {-1, -1, -1}, Then::Poll, {0, 0, 0}},
    // The reply comes in during the next transaction.
    {"delay_beyond",
     "delay:3",
     {-1, -4, -4},
     {2.0 + 2 * kPausa, 10.0 + kPausa},
     true,
     {-1, -1, -1},
     Then::Poll,
     {1, 1, 0}},
    // The reply is already waiting when the next request goes out.
    {"late",
     "late:2.8",
     {-1, -4, -4},
     {2.0 + 2 * kPausa, 10.0 + kPausa},
     true,
     {-1, -1, -1},
     Then::AwaitStrayPoll,
     {0, 0, 0}},
};

// Real-clock bounds leave room for a loaded machine and the sanitizers.
constexpr double kSlack = 0.75;

class FaultMatrix : public ::testing::TestWithParam<std::tuple<int, int>> {
  protected:
    int link() const { return std::get<0>(GetParam()); }
    kv9tm_test::Framing framing() const { return kv9tm_test::kFramings[static_cast<std::size_t>(link())]; }
    const Row& row() const { return kRows[std::get<1>(GetParam())]; }
    bool tcp() const { return link() != kSerial; }

    void SetUp() override {
        rt::clock_use_virtual(false);
        std::vector<std::string> args{"--frozen",
                                      "--base",
                                      std::to_string(kBase),
                                      "--log",
                                      dir_.file("log"),
                                      "--fault",
                                      std::string(row().fault) + ",reg=" + std::to_string(kBase + 11)};
        const auto options = kv9tm_test::framing_options(framing(), dir_);
        args.insert(args.end(), options.begin(), options.end());
        sim_ = std::make_unique<kv9tm_test::Sim>(args);
        ASSERT_TRUE(sim_->ready()) << sim_->ready_line();
        open_link();
        ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM", nullptr, &icono_comunicaciones_barra_tareas), 0);
        rt::tray_set_backend(&trigger_);
    }
    void TearDown() override {
        rt::clock_use_virtual(false);
        rt::tray_set_backend(nullptr);
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        icono_comunicaciones_barra_tareas = 0;
        link_.close();
    }

    void open_link() { link_.open(framing(), *sim_, kCom); }

    // Bytes waiting on our end of the link (negative: the peer closed).
    int pending() const { return link() == kSerial ? GetInQLen(kCom) : rt::tcp_pending(TCP_handle); }

    // Holds the engine, once its request is out, until at least n bytes wait
    // on the link (real time, bounded).
    void hold_until_pending(int n) {
        trigger_.arm("trffc_b.ico", [this, n] {
            EXPECT_TRUE(kv9tm_test::eventually([&] { return pending() >= n; }, 5.0)) << "no " << n << " bytes";
        });
    }

    int transact(const Request& r, double* elapsed = nullptr) {
        Bytes req = from_hex(r.hex);
        const int len = static_cast<int>(req.size());
        req.resize(req.size() + 2);
        reply_.fill(0xEE);
        const double t0 = Timer();
        const int result =
            Zorv_Transmitir_Modbus(link_.port, req.data(), len, reply_.data(), 0, 0, "", link_.tcp, link_.ip);
        if (elapsed != nullptr) *elapsed = Timer() - t0;
        return result;
    }

    // The reply as far as the expected answer goes, and whether it is that
    // answer.
    bool answered(const Request& r) const {
        const Bytes want = from_hex(r.answer);
        return to_hex(Bytes(reply_.begin(), reply_.begin() + static_cast<long>(want.size()))) == r.answer;
    }

    kv9tm_test::TempDir dir_;
    std::unique_ptr<kv9tm_test::Sim> sim_;
    kv9tm_test::IconTrigger trigger_;
    kv9tm_test::FramedLink link_;
    std::array<unsigned char, kZorvReplyBufferSize> reply_{};
};

TEST_P(FaultMatrix, ResultTimeAndRecovery) {
    const Row& r = row();
    const int l = link();
    const bool on_virtual = tcp() && r.virtual_on_tcp;
    double expected = r.seconds[tcp() ? 1 : 0];
    if (l == kModbusTcp) expected += kPausa;

    if (r.await_bytes[l] >= 0) hold_until_pending(r.await_bytes[l]);
    rt::clock_use_virtual(on_virtual);
    double elapsed = 0;
    EXPECT_EQ(transact(kValuesRead, &elapsed), r.result[l]);
    rt::clock_use_virtual(false);
    if (on_virtual) {
        EXPECT_NEAR(elapsed, expected, 0.02);
    } else {
        EXPECT_LE(elapsed, expected + kSlack);
        EXPECT_GE(elapsed, expected - kSlack);
    }
    if (r.result[l] == 1) {
        EXPECT_TRUE(answered(kValuesRead)) << to_hex(Bytes(reply_.begin(), reply_.begin() + 17));
    }

    if (r.then == Then::AwaitStrayPoll) {
        // The held-back reply: 3 + 12 bytes and a CRC, or the same behind the
        // 6-byte Modbus TCP header.
        const int stray = l == kModbusTcp ? 6 + 15 : 15 + 2;
        ASSERT_TRUE(kv9tm_test::eventually([&] { return pending() >= stray; }, 10.0))
            << "the late reply did not come in";
    }
    if (r.then == Then::ReconnectOnTcp && tcp()) {
        link_.close();
        open_link();
    }

    // Normal polling, alternating the two requests.
    int off = 0;
    const Request* polls[] = {&kBaseRead, &kValuesRead, &kBaseRead, &kValuesRead};
    for (int i = 0; i < 4; ++i) {
        const Request& p = *polls[i];
        const int result = transact(p);
        const bool right = result == 1 && answered(p);
        if (!right) ++off;
        if (i >= r.spoiled[l]) {
            EXPECT_TRUE(right) << "poll " << i << " gave " << result << ": "
                               << to_hex(Bytes(reply_.begin(), reply_.begin() + 8));
        }
    }
    EXPECT_LE(off, r.spoiled[l]);
}

std::string case_name(const testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(
               kv9tm_test::framing_name(kv9tm_test::kFramings[static_cast<std::size_t>(std::get<0>(info.param))])) +
           "_" + kRows[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Links, FaultMatrix,
                         ::testing::Combine(::testing::Values(kSerial, kRtuOverTcp, kModbusTcp),
                                            ::testing::Range(0, static_cast<int>(std::size(kRows)))),
                         case_name);

}  // namespace
