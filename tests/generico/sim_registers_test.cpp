// kv9tm-sim's registers of every instrument of the maker, its free float
// registers and its echo, spoken to with raw RTU frames over TCP (the CRCs
// from tests/support, not from the engine), and the control commands that
// set them up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/sim_process.h"
#include "support/socket.h"
#include "support/temp_dir.h"

namespace generico_test {
namespace {

using kv9tm_test::from_hex;
using kv9tm_test::to_hex;
using kv9tm_test::with_crc;

class SimRegisters : public ::testing::Test {
  protected:
    void start(const std::vector<std::string>& extra) {
        sim_ = std::make_unique<kv9tm_test::Sim>(dir_.path(), extra);
        client_ = std::make_unique<kv9tm_test::Client>(sim_->rtu_port());
        ASSERT_TRUE(client_->connected());
    }
    // The answer to one request (address + PDU), without its CRC once that
    // is checked; "" when nothing came.
    std::string ask(const std::string& request_hex, std::size_t expected_bytes) {
        client_->send(with_crc(from_hex(request_hex)));
        const auto got = client_->receive(expected_bytes, 2.0);
        if (got.size() < 3) return to_hex(got);
        const kv9tm_test::Bytes body(got.begin(), got.end() - 2);
        EXPECT_EQ(to_hex(with_crc(body)), to_hex(got)) << "CRC of the answer";
        return to_hex(body);
    }

    kv9tm_test::TempDir dir_;
    std::unique_ptr<kv9tm_test::Sim> sim_;
    std::unique_ptr<kv9tm_test::Client> client_;
};

TEST_F(SimRegisters, CommonRegistersWhateverTheBase) {
    ASSERT_NO_FATAL_FAILURE(start({"--base", "13000", "--id", "5"}));
    struct Case {
        const char* request;
        const char* answer;
    };
    const Case cases[] = {
        {"05 04 32 DA 00 05", "05 04 0A 4B 56 39 54 30 30 30 31 32 33"},
        {"05 04 32 E4 00 01", "05 04 02 00 05"},
        {"05 04 32 E5 00 03", "05 04 06 4B 56 39 54 4D 00"},
        {"05 04 39 30 00 01", "05 04 02 00 00"},
        // Read-only, out of range, or half in the map: refused.
        {"05 10 32 DA 00 01 02 00 00", "05 90 02"},
        {"05 10 39 30 00 01 02 00 01", "05 90 03"},
        {"05 10 32 E4 00 01 02 00 F8", "05 90 03"},
        {"05 10 39 30 00 02 04 00 00 00 00", "05 90 02"},
        {"05 10 39 30 00 01 02 00 00", "05 10 39 30 00 01"},
        {"05 10 32 E4 00 01 02 00 09", "05 10 32 E4 00 01"},
        // The new identity answers from then on.
        {"09 04 32 E4 00 01", "09 04 02 00 09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ask(c.request, from_hex(c.answer).size() + 2), c.answer);
    }
    EXPECT_EQ(sim_->control("resets"), "ok 1");
    EXPECT_EQ(sim_->control("get 13028"), "ok 9");
}

TEST_F(SimRegisters, FreeFloatsInBothWordOrders) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    EXPECT_EQ(sim_->control("float 4096 10.0"), "ok");
    EXPECT_EQ(sim_->control("float 4098 10.0 swap"), "ok");
    EXPECT_EQ(ask("01 04 10 00 00 04", 13), "01 04 08 41 20 00 00 00 00 41 20");
    EXPECT_EQ(ask("01 10 10 00 00 02 04 C0 20 00 00", 8), "01 10 10 00 00 02");
    EXPECT_EQ(sim_->control("getf 4096"), "ok -2.5");
    EXPECT_EQ(sim_->control("getf 4098 swap"), "ok 10");
    // The map, the common registers and half-defined pairs are not free.
    EXPECT_EQ(sim_->control("float 11 1.0"), "error register in use");
    EXPECT_EQ(sim_->control("float 13028 1.0"), "error register in use");
    EXPECT_EQ(sim_->control("float 65535 1.0"), "error no such register pair");
    EXPECT_EQ(sim_->control("float 5000 1.0 backwards"), "error bad word order");
    EXPECT_EQ(sim_->control("float 5000 x"), "error bad value");
    EXPECT_EQ(sim_->control("getf 4097"), "ok 0");  // one free pair overlapping two
    EXPECT_EQ(sim_->control("getf 6000"), "error no such free register pair");
    // Registers next to the free ones stay undefined.
    EXPECT_EQ(ask("01 04 10 03 00 02", 5), "01 84 02");
}

TEST_F(SimRegisters, EchoComesBeforeTheReply) {
    ASSERT_NO_FATAL_FAILURE(start({"--echo"}));
    const auto request = with_crc(from_hex("01 04 32 E4 00 01"));
    client_->send(request);
    const auto got = client_->receive(request.size() + 7, 2.0);
    EXPECT_EQ(to_hex(got), to_hex(request) + " " + to_hex(with_crc(from_hex("01 04 02 00 01"))));
}

}  // namespace
}  // namespace generico_test
