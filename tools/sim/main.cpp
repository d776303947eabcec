// kv9tm-sim: plays a KV9TM instrument on Modbus TCP, RTU over TCP, serial
// devices and pseudo-terminals at once, with fault injection and a control
// socket for tests. See sim_options.cpp for its command line.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/sim_control.h"
#include "tools/sim/sim_model.h"
#include "tools/sim/sim_options.h"
#include "tools/sim/sim_process.h"
#include "tools/sim/sim_server.h"

namespace {

// The KV9TM model as the server plays it.
class Kv9tm final : public sim::Instrument {
  public:
    // The model is built from options whose seed main has already settled, by --seed or from the
    // clock.
    explicit Kv9tm(const sim::Model::Options& options) : model_(options) {}
    int identity() const override { return model_.identity(); }
    void advance(double now) override { model_.advance(now); }
    std::size_t execute(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out,
                        sim::PostAction& post) override {
        return model_.execute(pdu, out, post);
    }
    // A broadcast request is executed only when sim::Model::is_write says its PDU writes.
    bool runs_broadcast(std::span<const std::uint8_t> pdu) const override { return sim::Model::is_write(pdu); }
    void apply(const sim::PostAction& post) override { model_.apply(post); }
    std::string control(std::string_view line, sim::FaultList& faults, bool& quit) override {
        // A fresh target over the model and the server's fault list is built for each line, so
        // only its quit flag carries news back.
        sim::ControlTarget target{model_, faults};
        std::string answer = sim::control_command(line, target);
        // OR-ed in, so a quit asked by an earlier line stays asked.
        quit = quit || target.quit;
        return answer;
    }

  private:
    sim::Model model_;
};

}  // namespace

int main(int argc, char** argv) {
    sim::Config config;
    // A value here is an exit status for help, version or a usage error, and main returns it
    // without serving.
    if (const auto status = sim::read_command_line(argc, argv, "kv9tm-sim", sim::kHelp, sim::parse_options, config))
        return *status;
    // Without a given seed, the clock XOR the process id differ even for two runs started in the
    // same second.
    if (!config.have_seed)
        config.model.seed = static_cast<std::uint64_t>(time(nullptr)) ^ static_cast<std::uint64_t>(getpid());

    // Declared before the server, so it is destroyed after it.
    Kv9tm instrument(config.model);
    // The fields are moved out of config, which is not read after this.
    sim::ServerConfig served{.program = "kv9tm-sim",
                             .endpoints = std::move(config.endpoints),
                             .baud = config.baud,
                             .mode = config.mode,
                             .faults = std::move(config.faults),
                             .log = std::move(config.log),
                             .max_connections = config.max_connections,
                             .idle_timeout = config.idle_timeout,
                             .echo = config.echo};
    sim::Server server(std::move(served), instrument);
    // Whatever serve returns becomes the program's exit status.
    return sim::serve("kv9tm-sim", server);
}
