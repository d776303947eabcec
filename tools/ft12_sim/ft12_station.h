// An FT1.2 secondary station in unbalanced mode, after IEC 60870-5-1
// (frame formats FT1.2: fixed length 10H C A A CS 16H, variable length
// 68H L L 68H C A A data CS 16H, CS the sum modulo 256 of C to the last data
// octet) and IEC 60870-5-2 (link services and the frame-count bit), with a
// link address of two octets, low octet first.
//
// Written from the standards alone; it shares nothing with the library's
// engines, so that a misreading on one side shows against the other.
//
// The station touches no descriptor: bytes go in through receive(), answers
// come out as Transmissions with the time they are due, so that faults such
// as a delay or a trickle are only a matter of timing.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft12 {

using Bytes = std::vector<std::uint8_t>;

// Primary functions of the control field (PRM = 1), IEC 60870-5-2 table 1.
enum PrimaryFunction : std::uint8_t {
    kResetRemoteLink = 0,
    kResetUserProcess = 1,
    kSendConfirm = 3,
    kSendNoReply = 4,
    kRequestAccessDemand = 8,
    kRequestStatusOfLink = 9,
    kRequestClass1 = 10,
    kRequestClass2 = 11,
};

// Secondary functions (PRM = 0), table 2.
enum SecondaryFunction : std::uint8_t {
    kAck = 0,
    kNack = 1,
    kUserData = 8,
    kNackNoData = 9,
    kStatusOfLink = 11,
    kNotFunctioning = 14,
    kNotImplemented = 15,
};

constexpr std::uint8_t kPrm = 0x40, kFcb = 0x20, kFcv = 0x10, kAcd = 0x20, kDfc = 0x10;

enum class FaultKind { Silence, Short, BadChecksum, Nack, Delay, Trickle };

struct Fault {
    FaultKind kind = FaultKind::Silence;
    int bytes = 3;       // short: octets of the answer that go out
    double seconds = 0;  // delay: before the answer; trickle: between octets
    enum class When { Once, Always, Every } when = When::Once;
    int every = 1;
    int function = -1;  // -1: any primary function
    long matched = 0;
};

// "KIND[:ARG][,when=once|always|every:N][,fc=N]"; false with a reason.
bool parse_fault(std::string_view spec, Fault& fault, std::string& error);

struct Config {
    int address = 1;  // link address, 0..65535
    Bytes class1;     // user data of a class 1 request (none: NACK, no data)
    Bytes class2{0x01, 0x02, 0x03};
    bool nack_send = false;  // answer every send/confirm with NACK
    std::vector<Fault> faults;
};

// Octets to put on the line at a time.
struct Transmission {
    double at;
    Bytes bytes;
};

class Station {
  public:
    using Log = std::function<void(const std::string&)>;

    Station(Config config, Log log);

    // Takes received octets (at time now) and returns what to send, in order.
    // Bytes between frames (such as a carriage return after each frame) are
    // line noise and skipped.
    std::vector<Transmission> receive(std::span<const std::uint8_t> bytes, double now);
    // A partial frame that has waited this long since its last octet is
    // dropped: the primary gave up on it.
    void expire(double now);
    // Deadline of expire(), or infinity when nothing is pending.
    double deadline() const;

    // User data received with send/confirm and send/no reply, oldest first.
    const std::vector<Bytes>& received_user_data() const { return user_data_; }

  private:
    std::vector<Transmission> frame(std::span<const std::uint8_t> f, double now);
    Bytes answer(std::uint8_t control, std::span<const std::uint8_t> data, bool& replied);
    std::vector<Transmission> transmit(const Bytes& answer, int function, double now);

    Config config_;
    Log log_;
    Bytes buffer_;
    double last_byte_ = 0;
    // The frame-count bit of the last accepted FCV = 1 frame, -1 before the
    // first one. A reset of the remote link sets it to 0, so that the next
    // new frame must carry FCB = 1; a frame with the same bit again is a
    // repetition and gets the last answer again.
    int last_fcb_ = -1;
    Bytes last_answer_;
    std::vector<Bytes> user_data_;
};

// Frame helpers of the secondary's side.
Bytes fixed_frame(std::uint8_t control, int address);
Bytes variable_frame(std::uint8_t control, int address, std::span<const std::uint8_t> data);

}  // namespace ft12
