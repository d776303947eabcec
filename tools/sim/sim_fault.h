// Fault injection: which requests get a wrong answer, and which one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The fault grammar the simulators share,
// "KIND[:ARG][,when=once|always|every:N][,fc=N][,reg=N][,nth=N]", with the
// kinds (and the keys) each simulator offers.
struct FaultKindSpec {
    std::string_view name;
    int kind = 0;  // the simulator's own value for it
    enum class Arg { None, Count, Seconds } arg = Arg::None;
    bool required = false;          // the argument must be given
    int low = 0, high = 0;          // Count: its bounds
    std::string_view bad_arg = {};  // the reason given for a bad argument
};

struct FaultGrammar {
    std::span<const FaultKindSpec> kinds;
    int max_function = 255;  // fc=0..max_function
    bool reg = true;         // reg=N offered
    bool nth = true;         // nth=N offered
};

// What a specification says, in the simulator's own kind values.
struct FaultSpec {
    int kind = 0;
    bool has_count = false;
    int count = 0;       // Count argument
    double seconds = 0;  // Seconds argument
    enum class When { Once, Always, Every } when = When::Once;
    int every = 1;
    int function = -1;  // -1: any
    int reg = -1;       // -1: any
    long nth = 0;       // 0: not given
};

// False with the reason in error.
bool parse_fault_spec(std::string_view spec, const FaultGrammar& grammar, FaultSpec& out, std::string& error);

enum class FaultKind { Exception, BadCrc, Silence, Short, Close, Delay, Late };

struct Fault {
    FaultKind kind = FaultKind::Exception;
    int code = 4;        // exception code
    int bytes = 3;       // short: bytes of the reply that are sent
    double seconds = 0;  // delay / late
    enum class When { Once, Always, Every } when = When::Once;
    int every = 1;
    int function = -1;  // -1: any function code
    int reg = -1;       // -1: any start register (absolute)
    long nth = 0;       // > 0: only the nth matching request gets it, once
    long matched = 0;   // matching requests seen so far
};

// Parses "KIND[:ARG][,when=once|always|every:N][,fc=N][,reg=N][,nth=N]".
// nth=N (1 to 1000000) picks the N-th matching request alone, once, so that a
// fault can hit the second transaction of a call; it overrides when. On
// failure returns false with a reason in error.
bool parse_fault(std::string_view spec, Fault& fault, std::string& error);

class FaultList {
  public:
    void add(const Fault& fault) { faults_.push_back(fault); }
    void clear() { faults_.clear(); }
    // The fault to apply to a request (PDU, function code first), or false.
    // rtu tells whether the reply carries a CRC (bad-crc applies only then).
    bool match(std::span<const std::uint8_t> pdu, bool rtu, Fault& out);

  private:
    std::vector<Fault> faults_;
};

}  // namespace sim
