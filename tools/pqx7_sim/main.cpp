// pqx7-sim: plays a PQX7 power analyser on Modbus TCP, RTU over TCP and
// pseudo-terminals, with fault injection and a control socket for tests.
// See pqx7_options.cpp for its command line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pqx7_sim/pqx7_model.h"
#include "tools/pqx7_sim/pqx7_options.h"
#include "tools/sim/sim_process.h"
#include "tools/sim/sim_server.h"

namespace {

// The PQX7 model as the server plays it. Broadcasts are not run: the
// instrument answers its own address only.
class Pqx7 final : public sim::Instrument {
  public:
    explicit Pqx7(const pqx7_sim::Model::Options& options) : model_(options) {}
    int identity() const override { return model_.identity(); }
    void advance(double now) override { model_.advance(now); }
    std::size_t execute(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out, sim::PostAction&) override {
        return model_.execute(pdu, out);
    }
    bool runs_broadcast(std::span<const std::uint8_t>) const override { return false; }
    void apply(const sim::PostAction&) override {}
    std::string control(std::string_view line, sim::FaultList& faults, bool& quit) override {
        return pqx7_sim::control_command(line, model_, faults, quit);
    }

  private:
    pqx7_sim::Model model_;
};

}  // namespace

int main(int argc, char** argv) {
    pqx7_sim::Config config;
    if (const auto status =
            sim::read_command_line(argc, argv, "pqx7-sim", pqx7_sim::kHelp, pqx7_sim::parse_options, config))
        return *status;
    if (!config.have_seed)
        config.model.seed = static_cast<std::uint64_t>(time(nullptr)) ^ static_cast<std::uint64_t>(getpid());
    Pqx7 instrument(config.model);
    sim::ServerConfig served{.program = "pqx7-sim",
                             .endpoints = std::move(config.endpoints),
                             .faults = std::move(config.faults),
                             .log = std::move(config.log)};
    sim::Server server(std::move(served), instrument);
    return sim::serve("pqx7-sim", server);
}
