// The simulated PQX7: its registers (an input bank and a holding bank below
// 2048, one configuration bank from 2048 up that functions 3, 4 and 16 share),
// three-phase values that move with time, counters, coils, the function 14
// commands and the DM1's records (function 20).
//
// Written apart from drivers/pqx7 on purpose: both follow the register map,
// neither borrows the other's reading of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pqx7_sim {

enum : std::uint8_t {
    kIllegalFunction = 1,
    kIllegalAddress = 2,
    kIllegalValue = 3,
};

enum class Bank { Input, Holding };

constexpr std::size_t kMaxPdu = 253;

class Model {
  public:
    struct Options {
        bool frozen = false;
        std::uint64_t seed = 1;
        int identity = 1;
    };

    explicit Model(const Options& options);

    // Live values and counters brought up to `now` (seconds, monotonic).
    void advance(double now);

    // Runs one request PDU (function code first); the reply PDU goes to out
    // (kMaxPdu bytes) and its length is returned.
    std::size_t execute(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out);

    int identity() const { return identity_; }

    // The control socket's view: any register of a bank, also outside the
    // map. A live value set this way stays put.
    std::uint16_t get(Bank bank, unsigned reg) const;
    void set(Bank bank, unsigned reg, std::uint16_t value);

  private:
    std::uint16_t& at(Bank bank, unsigned reg);
    std::uint16_t at(Bank bank, unsigned reg) const;
    void put_float(Bank bank, unsigned reg, float v);
    float get_float(Bank bank, unsigned reg) const;
    void put_u32(Bank bank, unsigned reg, std::uint32_t v);
    std::uint32_t get_u32(Bank bank, unsigned reg) const;
    void fill_static();
    void update_live(double t);
    void reset_maxmin();
    double noise();

    std::size_t read_registers(Bank bank, std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out);
    std::size_t write_registers(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out);
    std::size_t write_coil(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out);
    std::size_t read_coils(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out);
    std::size_t command(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out);
    std::size_t read_record(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out);

    std::vector<std::uint16_t> input_, holding_, config_;
    std::vector<bool> pinned_input_, pinned_holding_;
    bool frozen_;
    int identity_;
    std::uint64_t rng_;
    double last_ = -1;
    double start_ = -1;
    bool records_cleared_ = false;
    // Counts not yet whole (energies in Wh, times in s).
    std::array<double, 22> fraction_{};
};

}  // namespace pqx7_sim
