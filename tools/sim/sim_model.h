// The simulated instrument: its register map, live values and counters, and
// the execution of one Modbus request PDU against them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

namespace sim {

enum : std::uint8_t {
    kExIllegalFunction = 1,
    kExIllegalAddress = 2,
    kExIllegalValue = 3,
    kExDeviceFailure = 4,
};

// Changes that a request asks for but that take effect only once its reply
// has left (the reply still comes from the old address and base).
struct PostAction {
    int new_base = -1;
    int new_identity = -1;
};

// Largest PDU (function code + data) of a Modbus frame.
constexpr std::size_t kMaxPdu = 253;

class Model {
  public:
    struct Options {
        bool frozen = false;
        std::uint64_t seed = 1;
        int base = 0;
        int identity = 1;
    };

    // Offsets from the base of the register groups (see the group table).
    static constexpr int kMapSize = 209;

    // Registers every instrument of the maker answers at the same absolute
    // address, whatever its base: serial number (5 registers, the text in
    // the last 6 of their 10 bytes), identity (low byte), type (3 registers,
    // 6 characters) and reset (writing 0 resets).
    static constexpr unsigned kCommonSerial = 0x32DA;
    static constexpr unsigned kCommonIdentity = 0x32E4;
    static constexpr unsigned kCommonType = 0x32E5;
    static constexpr unsigned kCommonReset = 0x3930;
    // Free registers the control socket may define, at most.
    static constexpr std::size_t kMaxFree = 1024;

    explicit Model(const Options& options);

    // Brings live values and counters up to time `now` (seconds, monotonic).
    void advance(double now);

    // Executes a request PDU (function code first) and writes the reply PDU
    // into out (at least kMaxPdu bytes). Returns the reply length. Changes of
    // identity and base are left in post for the caller to apply later.
    std::size_t execute(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out, PostAction& post);
    // Whether the request would change anything (broadcasts run only these).
    static bool is_write(std::span<const std::uint8_t> pdu) { return !pdu.empty() && pdu[0] == 16; }
    void apply(const PostAction& post);

    int identity() const { return regs_[205]; }
    int base() const { return base_; }

    // Raw access by absolute register for the control socket; false when the
    // register is not in the map. Writes take effect at once, also on
    // read-only registers; a live value written this way stays put.
    bool get_raw(unsigned reg, std::uint16_t& value) const;
    bool set_raw(unsigned reg, std::uint16_t value);

    // A float in two free registers reg, reg + 1, outside the map and the
    // common registers: high word first, or with swapped the low word first
    // (each word high byte first). Function 4 reads them, function 16 writes
    // them. False with the reason in error when they cannot be placed there.
    bool define_float(unsigned reg, float value, bool swapped, const char*& error);
    // The float that free registers reg, reg + 1 hold; false when undefined.
    bool free_float(unsigned reg, bool swapped, float& value) const;
    // Resets the instrument was asked for through the reset register.
    long resets() const { return resets_; }

  private:
    // Offset from the base of an absolute register, or -1 for register 0
    // (the base itself), or -2 when the register is not in the map.
    int offset_of(unsigned reg) const;
    // Value of an absolute register: common, free or in the map.
    bool value_of(unsigned reg, std::uint16_t& value) const;
    static bool common_value(unsigned reg, int identity, std::uint16_t& value);
    bool outside_map(unsigned reg) const;
    std::size_t write_outside_map(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out, PostAction& post);
    std::size_t read(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out);
    std::size_t write(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out, PostAction& post);
    void put_float(int offset, float value);
    float get_float(int offset) const;
    void put_i32(int offset, std::uint32_t value);
    std::uint32_t get_u32(int offset) const;
    double noise();  // uniform in [-1, 1)
    void update_live();
    void update_alarm_output();

    std::array<std::uint16_t, kMapSize> regs_{};
    std::array<bool, kMapSize> pinned_{};  // live registers set through the control socket
    int base_ = 0;
    bool frozen_ = false;
    std::uint64_t rng_ = 1;
    double last_time_ = -1;
    double current_drift_ = 0;
    std::array<double, 4> fraction_{};  // counter parts not yet counted
    std::map<unsigned, std::uint16_t> free_;
    long resets_ = 0;
};

}  // namespace sim
