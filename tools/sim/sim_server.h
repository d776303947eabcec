// The simulator's endpoints and its event loop: one thread, one poll() over
// the listening sockets, the connections, serial lines and ptys; every buffer
// is bounded and so is the number of connections.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rt/unique_fd.h"
#include "tools/sim/sim_fault.h"
#include "tools/sim/sim_model.h"
#include "tools/sim/sim_options.h"

namespace sim {

struct Endpoint;
struct Listener;

class Simulator {
  public:
    explicit Simulator(Config config);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Sets every endpoint up and prints the ready line; false with the reason
    // in error when one cannot be.
    bool start(std::string& error);
    // Serves until "quit" or until wake_fd becomes readable (the signal pipe).
    void run(int wake_fd);

  private:
    class Dispatch;

    bool add_listener(Transport kind, const std::string& text, std::string& error);
    bool add_serial(const std::string& device, std::string& error);
    bool add_pty(const std::string& link, std::string& error);
    void remove_link(const std::string& link);
    double char_gap() const;

    void accept_on(Listener& listener, double now);
    bool evict_quietest();
    void read_from(Endpoint& ep, double now);
    void scan(Endpoint& ep, bool gap_elapsed, double now);
    void flush(Endpoint& ep, double now);
    void service(Endpoint& ep, double now);
    double next_deadline() const;

    void handle(Endpoint& ep, std::span<const std::uint8_t> frame, std::uint16_t tid);
    void log_request(const Endpoint& ep, std::span<const std::uint8_t> frame);
    void retire(Endpoint& ep);

    Config config_;
    Model model_;
    FaultList faults_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    // Given up for a moment to accept, and close, a connection when the
    // process is out of descriptors; a connection left pending would wake
    // poll() for ever.
    rt::UniqueFd spare_fd_;
    std::vector<std::string> pty_links_;
    std::FILE* log_ = nullptr;
    bool stop_ = false;
};

}  // namespace sim
