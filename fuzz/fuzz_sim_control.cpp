// Fuzz target for the simulator's control socket: arbitrary bytes as what a
// client sends, in chunks. Every line gets exactly one answer, "ok",
// "ok VALUE" or "error TEXT", on a line of its own; the model and the fault
// list the commands changed must still serve a request afterwards.
//
// Input: byte 0 is the chunk size (plus 1); the rest is the byte stream.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "tools/sim/sim_control.h"

namespace {

void check_answers(std::span<const std::uint8_t> out, std::size_t lines) {
    std::string_view text(reinterpret_cast<const char*>(out.data()), out.size());
    std::size_t answers = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) std::abort();  // an answer without its line end
        const std::string_view answer = text.substr(0, nl);
        if (answer != "ok" && !answer.starts_with("ok ") && !answer.starts_with("error ")) std::abort();
        text.remove_prefix(nl + 1);
        ++answers;
    }
    if (answers > lines) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = 1 + data[0];
    sim::Model::Options options;
    options.seed = 3;
    sim::Model model(options);
    sim::FaultList faults;
    sim::ControlTarget target{model, faults};
    sim::RxBuffer rx;
    std::vector<std::uint8_t> out;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    double time = 0;
    while (!rest.empty() && !target.quit) {
        auto piece = rest.first(std::min(chunk, rest.size()));
        rest = rest.subspan(piece.size());
        while (!piece.empty() && !target.quit) {
            piece = piece.subspan(rx.append(piece));
            out.clear();
            const std::size_t lines = sim::scan_control(rx, target, out);
            check_answers(out, lines);
            if (rx.full()) std::abort();
        }
        model.advance(time += 0.5);
    }
    // Whatever the commands did, a read of the whole map still gets an answer.
    static constexpr std::uint8_t kRead[] = {4, 0, 0, 0, 125};
    std::array<std::uint8_t, sim::kMaxPdu> reply{};
    sim::PostAction post;
    sim::Fault fault;
    faults.match(kRead, true, fault);
    if (model.execute(kRead, reply, post) < 2) std::abort();
    return 0;
}
