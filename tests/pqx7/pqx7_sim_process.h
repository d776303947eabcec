// pqx7-sim as a child process of a test: started with the given options, its
// ready line read, its control socket spoken to and its request log read
// back; stopped by pid when the object goes away.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"
#include "support/sim_process.h"

namespace pqx7_test {

class Pqx7Sim : public kv9tm_test::Child {
  public:
    Pqx7Sim(const std::vector<std::string>& args, std::string log)
        : Child(PQX7_SIM_PATH, with_log(args, log)), log_(std::move(log)) {}
    bool ready() const { return ready_line().starts_with("pqx7-sim ready"); }

    // One control command; its answer line ("ok", "ok VALUE", "error ...").
    std::string control(const std::string& command) { return control_.command(port("control"), command); }

    // The requests logged so far, as hex without the transport's name.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& l : kv9tm_test::read_lines(log_))
            out.push_back(l.substr(l.find(' ') + 1));
        return out;
    }

  private:
    static std::vector<std::string> with_log(std::vector<std::string> args, const std::string& log) {
        args.insert(args.end(), {"--log", log});
        return args;
    }

    std::string log_;
    kv9tm_test::ControlLine control_;
};

}  // namespace pqx7_test
