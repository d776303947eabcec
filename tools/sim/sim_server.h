// The simulators' Modbus server: endpoints (Modbus TCP, RTU over TCP, serial
// devices, ptys, the control socket) and one event loop on one thread. Every
// buffer is bounded and so is the number of connections; the loop waits on
// epoll and serves only the endpoints that are ready or have something due,
// so idle connections cost nothing per request. The instrument it plays is
// given through the Instrument interface: kv9tm-sim and pqx7-sim each keep
// only their model and their control commands.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rt/unique_fd.h"
#include "tools/sim/sim_fault.h"
#include "tools/sim/sim_link.h"
#include "tools/sim/sim_model.h"
#include "tools/sim/sim_options.h"

namespace sim {

// What the server needs of a simulated instrument.
class Instrument {
  public:
    // The Modbus address it answers (1..247); 0 is the broadcast address.
    virtual int identity() const = 0;
    // Live values and counters brought up to `now` (seconds, monotonic).
    virtual void advance(double now) = 0;
    // Runs one request PDU (function code first); the reply PDU goes to out
    // (kMaxPdu bytes) and its length is returned. Changes that must wait for
    // the reply to leave go to post.
    virtual std::size_t execute(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out, PostAction& post) = 0;
    // Whether a broadcast of this request is run (never answered).
    virtual bool runs_broadcast(std::span<const std::uint8_t> pdu) const = 0;
    // Applies what execute left in post, once its reply has gone out (or its
    // connection went away).
    virtual void apply(const PostAction& post) = 0;
    // One control command (no line end); the answer (no line end): "ok",
    // "ok VALUE" or "error TEXT". quit turns true on "quit".
    virtual std::string control(std::string_view line, FaultList& faults, bool& quit) = 0;

  protected:
    ~Instrument() = default;
};

struct ServerConfig {
    std::string program;  // the ready line's and the messages' first word ("kv9tm-sim")
    std::vector<EndpointSpec> endpoints;
    int baud = 9600;
    int mode = 0;
    std::vector<Fault> faults;
    std::string log;
    int max_connections = kDefaultMaxConnections;
    double idle_timeout = kDefaultIdleTimeout;  // 0: never
    bool echo = false;                          // RTU endpoints send back every byte they receive
};

struct Endpoint;
struct Listener;
struct Watch;

class Server {
  public:
    Server(ServerConfig config, Instrument& instrument);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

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
    bool watch(int fd, Watch& watch, std::uint32_t events, std::string& error);
    double char_gap() const;

    void accept_on(Listener& listener, double now);
    bool evict_quietest();
    void read_from(Endpoint& ep, double now);
    void scan(Endpoint& ep, bool gap_elapsed, double now);
    void flush(Endpoint& ep, double now);
    void service(Endpoint& ep, double now);
    void mark_busy(Endpoint& ep);
    void sweep_idle(double now);
    void reap();
    double next_deadline() const;

    void handle(Endpoint& ep, std::span<const std::uint8_t> frame, std::uint16_t tid);
    void log_request(const Endpoint& ep, std::span<const std::uint8_t> frame);
    void retire(Endpoint& ep);

    ServerConfig config_;
    Instrument& instrument_;
    FaultList faults_;
    rt::UniqueFd epoll_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    // Endpoints with something to do beside waiting for input: a reply due,
    // an RTU frame waiting for its silence, bytes to send, a close. Only
    // these and the ready ones are served in a turn of the loop.
    std::vector<Endpoint*> busy_;
    bool any_dead_ = false;
    // Connections served at once: the configured number, or fewer when the
    // descriptor limit has no room for them.
    int connection_limit_ = kDefaultMaxConnections;
    // No connection's idle time-out falls before this; the connections are
    // looked through only then.
    double next_idle_check_;
    // Given up for a moment to accept, and close, a connection when the
    // process is out of descriptors; a connection left pending would wake
    // the loop for ever.
    rt::UniqueFd spare_fd_;
    LogFile log_;
    bool stop_ = false;
};

}  // namespace sim
