// Fuzz target for the simulator's frame scanners and the instrument model
// behind them: arbitrary bytes arrive in chunks on Modbus TCP, on RTU over
// TCP, or on a serial line (where the line falls silent between chunks).
// Every request a scanner hands over must be well cut (Modbus TCP: the
// length its header gave; RTU: a known length or one that ended in its own
// CRC), the receive buffer must never be left full where its scan promises
// so, and the model must answer each request within a PDU, with the clock
// moving a second per request so the counters run (build with
// -DKV9TM_SANITIZE=ON to catch undefined conversions there).
//
// Input: byte 0 picks the framing (bits 0-1: 0 Modbus TCP, 1 RTU over TCP,
// 2 and 3 serial RTU) and the chunk size (bits 2-7, plus 1); the rest is the
// byte stream.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tools/sim/sim_fault.h"
#include "tools/sim/sim_frame.h"
#include "tools/sim/sim_model.h"

namespace {

class Checker final : public sim::FrameSink {
  public:
    explicit Checker(bool mbap) : mbap_(mbap), model_(options()) {
        sim::Fault fault;
        std::string error;
        if (!sim::parse_fault("exception:3,when=every:3,fc=4", fault, error)) std::abort();
        faults_.add(fault);
    }

    void frame(std::span<const std::uint8_t> adu, std::uint16_t tid) override {
        if (adu.empty() || adu.size() > sim::kMaxPdu + 1) std::abort();
        if (mbap_ ? adu.size() < 2 : (adu.size() < 2 || tid != 0)) std::abort();
        time_ += 1.0;
        model_.advance(time_);
        const auto pdu = adu.subspan(1);
        sim::Fault fault;
        faults_.match(pdu, !mbap_, fault);
        std::array<std::uint8_t, sim::kMaxPdu> reply{};
        sim::PostAction post;
        if (adu[0] == 0 && !sim::Model::is_write(pdu)) return;
        const std::size_t n = model_.execute(pdu, reply, post);
        if (n < 2 || n > reply.size() || (reply[0] | 0x80) != (pdu[0] | 0x80)) std::abort();
        model_.apply(post);
        if (post.new_identity >= 0 && (model_.identity() < 1 || model_.identity() > 247)) std::abort();
    }

  private:
    static sim::Model::Options options() {
        sim::Model::Options o;
        o.seed = 11;
        return o;
    }
    bool mbap_;
    sim::Model model_;
    sim::FaultList faults_;
    double time_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int framing = data[0] & 3;
    const std::size_t chunk = 1 + (data[0] >> 2);
    const bool mbap = framing == 0;
    const bool serial = framing >= 2;
    Checker checker(mbap);
    sim::RxBuffer rx;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    while (!rest.empty()) {
        auto piece = rest.first(std::min(chunk, rest.size()));
        rest = rest.subspan(piece.size());
        while (!piece.empty()) {
            // As the simulator reads: an RTU stream waiting for a silence
            // loses its oldest byte when the buffer is full.
            if (rx.full()) {
                if (mbap) std::abort();
                rx.consume(1);
            }
            piece = piece.subspan(rx.append(piece));
            if (mbap) {
                if (!sim::scan_mbap(rx, checker)) return 0;  // the connection would be closed
                if (rx.full()) std::abort();
            } else {
                sim::scan_rtu(rx, false, checker);
            }
        }
        if (serial) sim::scan_rtu(rx, true, checker);
    }
    if (!mbap) {
        sim::scan_rtu(rx, true, checker);
        if (!rx.empty()) std::abort();  // a silence leaves nothing behind
    }
    return 0;
}
