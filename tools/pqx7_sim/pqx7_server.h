// pqx7-sim's command line, fault list and event loop: Modbus TCP, RTU over
// TCP and ptys served at once, and a control socket for tests. Frame
// scanning, the fault specification and the stop signal are kv9tm-sim's
// (tools/sim); the instrument is pqx7_model.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pqx7_sim/pqx7_model.h"
#include "tools/sim/sim_fault.h"

namespace pqx7_sim {

enum class Transport { Tcp, RtuTcp, Pty, Control };

struct EndpointSpec {
    Transport kind;
    std::string text;  // HOST:PORT or link path
};

// A fault of kv9tm-sim's form, plus "nth=N": only the N-th matching request
// gets it (once), so a fault can hit the second transaction of a call.
struct Fault {
    sim::Fault fault;
    long nth = 0;
};

// Parses kv9tm-sim's "KIND[:ARG][,when=...][,fc=N][,reg=N]" with an optional
// ",nth=N" anywhere after the kind.
bool parse_fault(std::string_view spec, Fault& fault, std::string& error);

class Faults {
  public:
    void add(const Fault& f) { list_.push_back(f); }
    void clear() { list_.clear(); }
    // The fault for this request (PDU, function code first), if any.
    bool match(std::span<const std::uint8_t> pdu, bool rtu, sim::Fault& out);

  private:
    std::vector<Fault> list_;
};

struct Config {
    std::vector<EndpointSpec> endpoints;
    Model::Options model;
    bool have_seed = false;
    std::vector<Fault> faults;
    std::string log;
};

extern const char kHelp[];

enum class ParseOutcome { Run, Help, Error };
ParseOutcome parse_options(std::span<const std::string_view> args, Config& config, std::string& error);

// One control command (no line end), its answer (no line end): fault SPEC |
// clear | set input|holding REG VALUE | setf input|holding REG FLOAT |
// seti32 input|holding REG INT | get input|holding REG | quit.
std::string control_command(std::string_view line, Model& model, Faults& faults, bool& quit);

class Server {
  public:
    explicit Server(Config config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start(std::string& error);
    void run(int wake_fd);

  private:
    struct Endpoint;
    struct Listener;
    class Sink;

    bool listen_on(Transport kind, const std::string& text, std::string& error);
    bool add_pty(const std::string& link, std::string& error);
    void handle(Endpoint& ep, std::span<const std::uint8_t> adu, std::uint16_t tid);
    void scan(Endpoint& ep, bool gap_elapsed);
    void read_from(Endpoint& ep, double now);
    void service(Endpoint& ep, double now);

    Config config_;
    Model model_;
    Faults faults_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    std::vector<std::string> links_;
    std::FILE* log_ = nullptr;
    bool quit_ = false;
};

}  // namespace pqx7_sim
