// pqx7-sim's command line and control commands. The endpoints, the event loop
// and the fault specification are the simulators' shared ones (tools/sim);
// the instrument is pqx7_model.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pqx7_sim/pqx7_model.h"
#include "tools/sim/sim_fault.h"
#include "tools/sim/sim_options.h"

namespace pqx7_sim {

struct Config {
    std::vector<sim::EndpointSpec> endpoints;
    Model::Options model;
    bool have_seed = false;
    std::vector<sim::Fault> faults;
    std::string log;
};

extern const char kHelp[];

// Reads the options (without the program name) into config (sim::read_options);
// at least one endpoint is needed.
sim::ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error);

// One control command (no line end), its answer (no line end): fault SPEC |
// clear | set input|holding REG VALUE | setf input|holding REG FLOAT |
// seti32 input|holding REG INT | get input|holding REG | quit.
std::string control_command(std::string_view line, Model& model, sim::FaultList& faults, bool& quit);

}  // namespace pqx7_sim
