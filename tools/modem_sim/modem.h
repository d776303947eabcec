// The modem itself, without any descriptor: the Hayes command interpreter,
// the dial and its result, and the call's state. The program around it moves
// the bytes and says when the caller hangs up or the instrument goes away.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/modem_sim/modem_options.h"

namespace modem {

// What the modem does to the world around it.
class Surroundings {
  public:
    virtual ~Surroundings() = default;
    // Bytes for the caller.
    virtual void send(std::span<const std::uint8_t> bytes) = 0;
    // A command line as it came, without its carriage return.
    virtual void command(std::string_view line) = 0;
    // Reaches the instrument for a call; false when it cannot be reached.
    virtual bool connect() = 0;
};

enum class State { Command, Dialling, Online };

class Modem {
  public:
    Modem(const Config& config, Surroundings& around);

    State state() const { return state_; }
    // Bytes from the caller while not on line; on line they are data, which
    // never reach the modem.
    void receive(std::span<const std::uint8_t> bytes, double now);
    // Gives the dial its result once the dial delay has passed.
    void tick(double now);
    // When tick has something to do; infinity when nothing waits.
    double deadline() const;
    // The caller closed the port: the call, a dial under way and a half-typed
    // line are gone. The settings stay.
    void hang_up();
    // The instrument went away during a call.
    void carrier_lost();

  private:
    void end_line(double now);
    bool run_commands(std::string_view body, double now);
    void answer(std::string_view word);
    void send_junk();
    void reset_settings();

    const Config& config_;
    Surroundings& around_;
    State state_ = State::Command;
    std::string line_;
    bool overflow_ = false;
    bool echo_ = false;
    bool quiet_ = false;
    double due_ = 0;
    std::string number_;
    std::uint32_t junk_state_ = 0x9E3779B9u;
};

// The line as the log shows it: printable ASCII as it is, a backslash doubled,
// any other byte as \xNN.
std::string printable(std::string_view line);

}  // namespace modem
