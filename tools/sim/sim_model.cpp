/*
 * Simulates the instrument's register file and answers Modbus reads (fc 4) and writes (fc 16)
 * against it. Map registers sit at offsets from a movable base, common registers sit at fixed
 * addresses, and free registers are pairs that define_float adds. execute reports base and
 * identity changes in PostAction instead of making them, and apply carries them out. advance moves
 * the live readings and the counters with time, and the set_raw and get_raw methods give direct
 * access from outside Modbus.
 */
#include "tools/sim/sim_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

// A run of registers that a write must cover whole; writable false refuses Modbus writes to it.
struct Group {
    int offset;
    int count;
    bool writable;
};

// The register map, as offsets from the base. A write must cover whole groups
// (a float or the four counters are never half-written); a read may take any
// defined registers.
constexpr Group kGroups[] = {
    {1, 2, true},     // voltage scale
    {3, 2, true},     // current scale
    {5, 2, true},     // energy reference
    {9, 2, true},     // alarm reference
    {11, 6, false},   // voltage, current, active power
    {24, 8, true},    // energy 1, energy 2, time 1, time 2
    {32, 1, true},    // output mode
    {33, 1, true},    // alarm configuration
    {50, 1, true},    // output state
    {200, 5, false},  // serial number
    {205, 1, true},   // identity
    {206, 3, false},  // software version
};

constexpr int kVoltage = 11, kCurrent = 13, kPower = 15, kCounters = 24;
constexpr int kOutputMode = 32, kAlarmConfig = 33, kOutputState = 50, kIdentity = 205;
constexpr double kPowerFactor = 0.95;
constexpr double kMaxStep = 2147483647.0;  // counts a counter moves at most at a time
constexpr char kSerial[] = "KV9T000123";
constexpr char kVersion[] = "1.0.00";
// The type register's six characters: the name, then a NUL.
constexpr char kType[6] = {'K', 'V', '9', 'T', 'M', '\0'};

// Packs characters 2k and 2k+1 into one register, the first in the high byte; text must hold at
// least 2k + 2 characters.
std::uint16_t pair_of(const char* text, int k) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(text[2 * k]) << 8) |
                                      static_cast<std::uint8_t>(text[2 * k + 1]));
}

// Offsets in the gaps between groups give nullptr and count as undefined.
const Group* group_at(int offset) {
    for (const Group& g : kGroups)
        if (offset >= g.offset && offset < g.offset + g.count) return &g;
    return nullptr;
}

// A Modbus exception reply is the function code with bit 7 set, then the code; out must hold two
// bytes.
std::size_t exception(std::uint8_t function, std::uint8_t code, std::span<std::uint8_t> out) {
    out[0] = static_cast<std::uint8_t>(function | 0x80);
    out[1] = code;
    return 2;
}

}  // namespace

// A zero seed is replaced by a fixed nonzero one, because xorshift started from zero stays at
// zero. The starting power is 230 × 5 × 0.95 = 1092.5.
Model::Model(const Options& options) : base_(options.base & 0xFFFF), frozen_(options.frozen) {
    rng_ = options.seed ? options.seed : 0x9E3779B97F4A7C15ull;
    put_float(1, 1.0f);
    put_float(3, 1.0f);
    put_float(5, 1.0f);
    put_float(9, 250.0f);
    put_float(kVoltage, 230.0f);
    put_float(kCurrent, 5.0f);
    put_float(kPower, static_cast<float>(230.0 * 5.0 * kPowerFactor));
    put_i32(kCounters, 100000);
    put_i32(kCounters + 2, 2500);
    put_i32(kCounters + 4, 3600);
    put_i32(kCounters + 6, 7200);
    regs_[kOutputMode] = 0;
    regs_[kAlarmConfig] = 0x8001;  // voltage, by maximum
    regs_[kOutputState] = 0;
    // The serial number fills registers 200 to 204 and the version 206 to 208, two characters per
    // register, first character in the high byte.
    for (int i = 0; i < 10; i += 2)
        regs_[200 + i / 2] = static_cast<std::uint16_t>((kSerial[i] << 8) | static_cast<std::uint8_t>(kSerial[i + 1]));
    regs_[kIdentity] = static_cast<std::uint16_t>(options.identity);
    for (int i = 0; i < 6; i += 2)
        regs_[206 + i / 2] =
            static_cast<std::uint16_t>((kVersion[i] << 8) | static_cast<std::uint8_t>(kVersion[i + 1]));
}

void Model::put_float(int offset, float value) {
    put_i32(offset, std::bit_cast<std::uint32_t>(value));
}

float Model::get_float(int offset) const {
    return std::bit_cast<float>(get_u32(offset));
}

// Example: 0x12345678 stores 0x5678 at offset and 0x1234 at offset + 1.
void Model::put_i32(int offset, std::uint32_t value) {
    // Low-order register first, as the instrument sends every 32-bit value.
    regs_[offset] = static_cast<std::uint16_t>(value & 0xFFFF);
    regs_[offset + 1] = static_cast<std::uint16_t>(value >> 16);
}

std::uint32_t Model::get_u32(int offset) const {
    return static_cast<std::uint32_t>(regs_[offset]) | (static_cast<std::uint32_t>(regs_[offset + 1]) << 16);
}

double Model::noise() {
    // xorshift64*: small, seedable and the same on every platform.
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    const std::uint64_t r = rng_ * 0x2545F4914F6CDD1Dull;
    // r >> 11 keeps 53 bits, and dividing by 2^52 gives [0, 2), so the result lies in [-1, 1).
    return static_cast<double>(r >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// The current drifts as a random walk bounded to ±0.3. A pinned float keeps the value set_raw gave
// it, and power is recomputed from whatever voltage and current result, so pinning voltage alone
// still lets power follow the current.
void Model::update_live() {
    current_drift_ = std::clamp(current_drift_ + 0.02 * noise(), -0.3, 0.3);
    const double v = pinned_[kVoltage] ? get_float(kVoltage) : 230.0 + 0.5 * noise();
    const double i = pinned_[kCurrent] ? get_float(kCurrent) : 5.0 + current_drift_ + 0.01 * noise();
    if (!pinned_[kVoltage]) put_float(kVoltage, static_cast<float>(v));
    if (!pinned_[kCurrent]) put_float(kCurrent, static_cast<float>(i));
    if (!pinned_[kPower]) put_float(kPower, static_cast<float>(v * i * kPowerFactor));
}

// Acts only in output mode 2. The low three bits of the alarm configuration choose voltage,
// current or power (1 to 3 give offsets 11, 13, 15), and bit 15 chooses above or below. Only bit 0
// of the output state changes. The default 0x8001 watches voltage against 250, so at about 230 the
// output stays off.
void Model::update_alarm_output() {
    if (regs_[kOutputMode] != 2) return;
    const int variable = regs_[kAlarmConfig] & 7;
    if (variable < 1 || variable > 3) return;
    const float value = get_float(kVoltage + 2 * (variable - 1));
    const float threshold = get_float(9);
    const bool by_maximum = (regs_[kAlarmConfig] & 0x8000) != 0;
    const bool on = by_maximum ? value > threshold : value < threshold;
    regs_[kOutputState] = static_cast<std::uint16_t>((regs_[kOutputState] & ~1u) | (on ? 1u : 0u));
}

void Model::advance(double now) {
    // The first call only records the time; a frozen model only tracks the time and never changes.
    if (last_time_ < 0 || frozen_) {
        last_time_ = now;
        return;
    }
    // A jump in time is capped at an hour of accumulation, and time that does not move forward
    // changes nothing.
    const double dt = std::min(now - last_time_, 3600.0);
    if (dt <= 0) return;
    last_time_ = now;
    update_live();

    // Energies count in units of the energy reference: count = Wh / reference,
    // so count x reference / 1000 is kWh. Times count seconds: time 1 while
    // powered, time 2 while the output is on.
    const double p = get_float(kPower);
    // Reactive power from the fixed power factor: tan(acos 0.95) ≈ 0.329 of p.
    const double q = p * std::tan(std::acos(kPowerFactor));
    const double reference = get_float(5);
    // Time 2 uses the output state from before this step, because the alarm output is updated only
    // at the end.
    std::array<double, 4> delta{0, 0, dt, (regs_[kOutputState] & 1) ? dt : 0};
    if (std::isfinite(reference) && reference > 0) {
        // Example: p = 1092.5 W, dt = 1 s and reference 1 give 0.3035 counts, so energy 1 gains
        // one count about every 3.3 s. A reference that is not finite and positive leaves both
        // energies still.
        delta[0] = p * dt / 3600.0 / reference;
        delta[1] = q * dt / 3600.0 / reference;
    }
    for (int k = 0; k < 4; ++k) {
        // A tiny energy reference (or a huge pinned power) asks for more
        // counts than any integer holds, up to infinity; converting that
        // would be undefined. The step is clamped so the counter keeps moving
        // forward, as a signed 32-bit reader sees it.
        if (std::isnan(delta[k]) || delta[k] < 0) continue;
        fraction_[k] += std::min(delta[k], kMaxStep);
        // Only whole counts reach the register, and the rest carries over to the next advance.
        const double whole = std::floor(fraction_[k]);
        fraction_[k] -= whole;
        const int offset = kCounters + 2 * k;
        // Counters wrap like the instrument's 32-bit registers.
        put_i32(offset, get_u32(offset) + static_cast<std::uint32_t>(std::min(whole, kMaxStep)));
    }
    update_alarm_output();
}

// Register 0 is the base register itself (-1), whatever the base is. Otherwise the offset is (reg
// − base) mod 65536: with base 1000, reg 1011 gives offset 11. A register below the base wraps to
// a large offset and yields -2.
int Model::offset_of(unsigned reg) const {
    if (reg == 0) return -1;
    const int offset = static_cast<int>((reg - static_cast<unsigned>(base_)) & 0xFFFF);
    if (offset >= kMapSize || group_at(offset) == nullptr) return -2;
    return offset;
}

// pdu must hold at least the function code, and only functions 4 and 16 are served.
std::size_t Model::execute(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out, PostAction& post) {
    switch (pdu[0]) {
        case 4:
            return read(pdu, out);
        case 16:
            return write(pdu, out, post);
        default:
            return exception(pdu[0], kExIllegalFunction, out);
    }
}

// These addresses do not depend on the base. Identity reads back in the low byte only, and the
// reset register reads 0.
bool Model::common_value(unsigned reg, int identity, std::uint16_t& value) {
    if (reg >= kCommonSerial && reg < kCommonSerial + 5)
        return value = pair_of(kSerial, int(reg - kCommonSerial)), true;
    if (reg == kCommonIdentity) return value = static_cast<std::uint16_t>(identity & 0xFF), true;
    if (reg >= kCommonType && reg < kCommonType + 3) return value = pair_of(kType, int(reg - kCommonType)), true;
    if (reg == kCommonReset) return value = 0, true;
    return false;
}

// write uses this to pick the common and free path. The identity passed in makes no difference to
// whether a register counts.
bool Model::outside_map(unsigned reg) const {
    std::uint16_t unused = 0;
    return common_value(reg, 0, unused) || free_.contains(reg);
}

// The lookup order is common, then free, then map, so a defined free register hides nothing in the
// map, since define_float refuses taken registers.
bool Model::value_of(unsigned reg, std::uint16_t& value) const {
    // The common registers sit at fixed addresses and win over a map that a
    // base moved onto them.
    if (common_value(reg, regs_[kIdentity], value)) return true;
    if (const auto it = free_.find(reg); it != free_.end()) return value = it->second, true;
    const int offset = offset_of(reg);
    if (offset == -2) return false;
    value = offset == -1 ? static_cast<std::uint16_t>(base_) : regs_[offset];
    return true;
}

// Every register is checked before any output is written, so a refused read leaves no partial
// reply, and each value is fetched twice. Example: start 11, count 2 answers 04 04 followed by
// four data bytes, 6 bytes in all.
std::size_t Model::read(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out) {
    if (pdu.size() != 5) return exception(4, kExIllegalValue, out);
    const unsigned start = (pdu[1] << 8) | pdu[2];
    const unsigned count = (pdu[3] << 8) | pdu[4];
    if (count < 1 || count > 125) return exception(4, kExIllegalValue, out);
    // start 65535 with count 1 passes; count 2 would run past the last address.
    if (start + count > 0x10000) return exception(4, kExIllegalAddress, out);
    std::uint16_t value = 0;
    for (unsigned k = 0; k < count; ++k)
        if (!value_of(start + k, value)) return exception(4, kExIllegalAddress, out);
    out[0] = 4;
    out[1] = static_cast<std::uint8_t>(2 * count);
    for (unsigned k = 0; k < count; ++k) {
        value_of(start + k, value);
        out[2 + 2 * k] = static_cast<std::uint8_t>(value >> 8);
        out[3 + 2 * k] = static_cast<std::uint8_t>(value & 0xFF);
    }
    return 2 + 2 * count;
}

// A write to the common or free registers; one that also touches the map is
// refused, as is one of the read-only serial number and type.
std::size_t Model::write_outside_map(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out, PostAction& post) {
    // A first pass checks every register, so a refused write changes nothing. Free registers take
    // any value, identity takes 1 to 247 and reset takes only 0. The second pass defers identity
    // to post and counts one reset for each reset register written.
    const unsigned start = (pdu[1] << 8) | pdu[2];
    const unsigned count = (pdu[3] << 8) | pdu[4];
    auto value_at = [&](unsigned k) { return static_cast<std::uint16_t>((pdu[6 + 2 * k] << 8) | pdu[7 + 2 * k]); };
    for (unsigned k = 0; k < count; ++k) {
        const unsigned reg = start + k;
        if (free_.contains(reg)) continue;
        if (reg == kCommonIdentity) {
            if (value_at(k) < 1 || value_at(k) > 247) return exception(16, kExIllegalValue, out);
        } else if (reg == kCommonReset) {
            if (value_at(k) != 0) return exception(16, kExIllegalValue, out);
        } else {
            return exception(16, kExIllegalAddress, out);
        }
    }
    for (unsigned k = 0; k < count; ++k) {
        const unsigned reg = start + k;
        if (const auto it = free_.find(reg); it != free_.end()) {
            it->second = value_at(k);
        } else if (reg == kCommonIdentity) {
            post.new_identity = value_at(k);
        } else {
            ++resets_;
        }
    }
    // The reply echoes the function code, start and count, the first five bytes of the request.
    std::memcpy(out.data(), pdu.data(), 5);
    return 5;
}

std::size_t Model::write(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out, PostAction& post) {
    if (pdu.size() < 6) return exception(16, kExIllegalValue, out);
    const unsigned start = (pdu[1] << 8) | pdu[2];
    const unsigned count = (pdu[3] << 8) | pdu[4];
    // 123 is the most registers one fc 16 PDU can carry, and the byte count must match both count
    // and the actual length.
    if (count < 1 || count > 123 || pdu[5] != 2 * count || pdu.size() != 6 + 2 * count)
        return exception(16, kExIllegalValue, out);
    if (start + count > 0x10000) return exception(16, kExIllegalAddress, out);
    bool outside = false, inside = false;
    for (unsigned k = 0; k < count; ++k)
        (outside_map(start + k) ? outside : inside) = true;
    if (outside && inside) return exception(16, kExIllegalAddress, out);
    if (outside) return write_outside_map(pdu, out, post);

    auto value_at = [&](unsigned k) { return static_cast<std::uint16_t>((pdu[6 + 2 * k] << 8) | pdu[7 + 2 * k]); };
    // All checks run before any change. A write must begin at its group's first register and cover
    // the whole group: offsets 24 and 25 alone fail because the counter group spans 8 registers.
    for (unsigned k = 0; k < count; ++k) {
        const int offset = offset_of(start + k);
        if (offset == -2) return exception(16, kExIllegalAddress, out);
        // Register 0 moves the base, which happens later through post, and no group rule applies
        // to it.
        if (offset == -1) continue;
        const Group* g = group_at(offset);
        const unsigned group_start = start + k - static_cast<unsigned>(offset - g->offset);
        if (!g->writable || group_start < start || group_start + g->count > start + count)
            return exception(16, kExIllegalAddress, out);
        if (offset == kOutputMode && value_at(k) > 2) return exception(16, kExIllegalValue, out);
        if (offset == kIdentity && (value_at(k) < 1 || value_at(k) > 247)) return exception(16, kExIllegalValue, out);
    }
    for (unsigned k = 0; k < count; ++k) {
        const int offset = offset_of(start + k);
        if (offset == -1) {
            post.new_base = value_at(k);
        } else if (offset == kIdentity) {
            post.new_identity = value_at(k);
        } else {
            regs_[offset] = value_at(k);
            // Writing a counter also drops the fraction it carried.
            if (offset >= kCounters && offset < kCounters + 8) fraction_[(offset - kCounters) / 2] = 0;
        }
    }
    // A new mode, alarm configuration or threshold changes the output state at once, not only at
    // the next advance.
    update_alarm_output();
    std::memcpy(out.data(), pdu.data(), 5);
    return 5;
}

void Model::apply(const PostAction& post) {
    // A negative value means no change.
    if (post.new_base >= 0) base_ = post.new_base & 0xFFFF;
    if (post.new_identity >= 0) regs_[kIdentity] = static_cast<std::uint16_t>(post.new_identity);
}

bool Model::get_raw(unsigned reg, std::uint16_t& value) const {
    if (reg > 0xFFFF) return false;
    return value_of(reg, value);
}

// Access from outside Modbus skips the group and read-only rules, so any single map register can
// be set. Writing a live reading pins its whole float against update_live. Register 0 changes the
// base at once instead of through PostAction, and of the common registers only identity is
// writable, from 1 to 247.
bool Model::set_raw(unsigned reg, std::uint16_t value) {
    if (reg > 0xFFFF) return false;
    if (const auto it = free_.find(reg); it != free_.end()) return it->second = value, true;
    std::uint16_t unused = 0;
    if (common_value(reg, 0, unused)) {
        if (reg != kCommonIdentity || value < 1 || value > 247) return false;
        regs_[kIdentity] = value;
        return true;
    }
    const int offset = offset_of(reg);
    if (offset == -2) return false;
    if (offset == -1) {
        base_ = value;
        return true;
    }
    regs_[offset] = value;
    if (offset >= kVoltage && offset < kVoltage + 6)
        pinned_[kVoltage + ((offset - kVoltage) & ~1)] = true;  // pins the whole float
    if (offset >= kCounters && offset < kCounters + 8) fraction_[(offset - kCounters) / 2] = 0;
    return true;
}

// reg + 1 must also exist, so 0xFFFF is refused. Both registers must be unused by the common
// registers and the map, and an existing free pair may be redefined without counting against
// kMaxFree. Example: 1.0f (0x3F800000) stores 0x3F80 then 0x0000, or the reverse when swapped.
bool Model::define_float(unsigned reg, float value, bool swapped, const char*& error) {
    if (reg >= 0xFFFF) return error = "no such register pair", false;
    for (unsigned r : {reg, reg + 1}) {
        std::uint16_t unused = 0;
        const bool taken = common_value(r, 0, unused) || (!free_.contains(r) && offset_of(r) != -2);
        if (taken) return error = "register in use", false;
    }
    if (free_.size() + 2 > kMaxFree && !(free_.contains(reg) && free_.contains(reg + 1)))
        return error = "too many free registers", false;
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto high = static_cast<std::uint16_t>(bits >> 16), low = static_cast<std::uint16_t>(bits & 0xFFFF);
    free_[reg] = swapped ? low : high;
    free_[reg + 1] = swapped ? high : low;
    return true;
}

// Reads the pair back in the same word order that define_float used with the same swapped flag.
// false unless both registers are free ones.
bool Model::free_float(unsigned reg, bool swapped, float& value) const {
    const auto first = free_.find(reg);
    const auto second = free_.find(reg + 1);
    if (first == free_.end() || second == free_.end()) return false;
    const std::uint32_t high = swapped ? second->second : first->second;
    const std::uint32_t low = swapped ? first->second : second->second;
    value = std::bit_cast<float>((high << 16) | low);
    return true;
}

}  // namespace sim
