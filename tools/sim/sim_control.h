// The control socket's line protocol: one command per line, answered "ok",
// "ok VALUE" or "error TEXT". Tests drive the instrument and its faults
// through it without touching the Modbus side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/sim_fault.h"
#include "tools/sim/sim_frame.h"
#include "tools/sim/sim_model.h"

namespace sim {

// What the commands act on. quit turns true on "quit"; the caller ends the
// simulator once the answer has gone out.
struct ControlTarget {
    Model& model;
    FaultList& faults;
    bool quit = false;
};

// Runs one command (without its line end) and returns the answer (without
// its line end):
//   fault SPEC | clear | set REG VALUE | setf REG FLOAT | seti32 REG INT |
//   get REG | float REG FLOAT [swap] | getf REG [swap] | resets | quit
// Registers are absolute and must be in the map.
std::string control_command(std::string_view line, ControlTarget& target);

// Answers every complete line in rx (LF or CR LF; an empty line gets no
// answer), appending the answers to out. A line that fills the whole buffer
// without ending is answered "error line too long" and dropped. Returns the
// number of lines taken.
std::size_t scan_control(RxBuffer& rx, ControlTarget& target, std::vector<std::uint8_t>& out);

// The same for any simulator's commands: each complete line goes to answer.
std::size_t scan_lines(RxBuffer& rx, std::vector<std::uint8_t>& out,
                       const std::function<std::string(std::string_view)>& answer);

}  // namespace sim
