// The driver's serial frames byte for byte, and its checks on replies, with a
// scripted instrument on a pty (virtual clock, see tests/support/icon_trigger.h).
#include <gtest/gtest.h>

#include <array>

#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "support/bytes.h"
#include "support/serial_peer.h"
#include "zorv/iconos.h"
#include "zorv/kv9tm.h"

namespace {

using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

constexpr int kCom = 6;

class Kv9tmFrames : public kv9tm_test::SerialPeerTest {
  protected:
    Kv9tmFrames() : SerialPeerTest(kCom) {}

    // The instrument's answers, one per transaction, in order. Each request
    // is collected while its reply is read ("trffc_b.ico"): the next
    // transaction's output flush would drop it from the pty otherwise.
    void answers(std::initializer_list<const char*> replies) {
        sent_.clear();
        for (const char* r : replies) {
            trigger_.arm("trffc_c.ico", [this, bytes = from_hex(r)] { kv9tm_test::write_all(pty_.master, bytes); });
            trigger_.arm("trffc_b.ico", [this] {
                const auto got = kv9tm_test::drain(pty_.master, 200);
                sent_.insert(sent_.end(), got.begin(), got.end());
            });
        }
    }
    std::string sent() const { return to_hex(sent_); }

    kv9tm_test::Bytes sent_;
};

TEST_F(Kv9tmFrames, LiveValuesWithBaseLookup) {
    answers({"01 04 02 00 00 B9 30", "01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F 18 B3"});
    std::array<float, 3> live{};
    ASSERT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(kCom, 1, live.data(), -1, "", 0, ""), 1);
    EXPECT_EQ(sent(), "01 04 00 00 00 01 31 CA 01 04 00 0B 00 06 01 CA");
    EXPECT_EQ(live, (std::array<float, 3>{230.0f, 5.0f, 1144.0f}));

    // The looked-up base is used for this call only: B = 100 reads at 111.
    answers({"01 04 02 00 64 B8 DB", "01 04 0C 00 00 43 66 00 00 40 A0 00 00 44 8F 18 B3"});
    ASSERT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(kCom, 1, live.data(), -1, "", 0, ""), 1);
    EXPECT_EQ(sent(), "01 04 00 00 00 01 31 CA 01 04 00 6F 00 06 40 15");
}

TEST_F(Kv9tmFrames, VoltageScaleWriteOfOne) {
    answers({"01 10 00 01 00 02 10 08"});
    ASSERT_EQ(Zorv_KV9TM_EscribirEscalaTension(kCom, 1, 1.0f, 0, "", 0, ""), 1);
    EXPECT_EQ(sent(), "01 10 00 01 00 02 04 00 00 3F 80 22 33");
}

// A reply that passes its CRC but carries fewer data than were asked for is
// not decoded: the outputs stay as they were.
TEST_F(Kv9tmFrames, WrongByteCountLeavesOutputs) {
    answers({"01 04 04 00 00 43 66 4A 9E"});
    std::array<float, 3> live{-1.0f, -2.0f, -3.0f};
    EXPECT_EQ(Zorv_KV9TM_LeerDatosInstantaneos(kCom, 1, live.data(), 0, "", 0, ""), -1);
    EXPECT_EQ(live, (std::array<float, 3>{-1.0f, -2.0f, -3.0f}));
}

}  // namespace
