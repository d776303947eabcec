#include "tools/pqx7_sim/pqx7_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace pqx7_sim {

namespace {

// Below this register the input and holding banks are apart; from it up one
// configuration bank answers functions 3, 4 and 16 alike.
constexpr unsigned kConfigStart = 2048;
constexpr unsigned kRegisters = 65536;

struct Range {
    unsigned first, count;
};

// What a read may cover, per bank (the configuration bank is in both).
constexpr Range kInputMap[] = {
    {6, 68},     // 30 instantaneous values, then the four virtual values at 66..73
    {496, 4},    // DM1 configuration
    {528, 18},   // THD and harmonic distortion
    {1286, 2},   // module inputs, outputs
    {1288, 64},  // modules: DM5 (1288), DM2 (1296), DM3 (1304), DM4 (1312), DM6/DM7 (1320..1351)
    {1888, 40},  // firmware versions
};
constexpr Range kHoldingMap[] = {
    {66, 44},    // energies and times
    {110, 68},   // tariff counters
    {178, 108},  // maxima and minima
    {286, 44},   // maximum demand
    {336, 68},   // costs
    {404, 68},   // CO2 emissions
    {496, 3},    // date and time
    {512, 15},   // quality
    {546, 372},  // FFT, six blocks of 62
};
constexpr Range kConfigMap[] = {
    {2048, 2},    // modules connected
    {2050, 22},   // basic configuration (password, PLC/BR, id/baud/parity, wiring, scales, auxiliary)
    {2080, 64},   // cost and CO2 tariffs (hundredths)
    {2144, 64},   // DM5 of the four slots
    {2224, 4},    // maximum demand configuration
    {2236, 8},    // DM6/DM7/DM9 of the four slots
    {2248, 4},    // DM4 of the four slots
    {2252, 18},   // outputs' configuration (DO1 mode 2252, DO2 mode 2261)
    {2270, 72},   // DM6/DM8 of the four slots
    {2342, 13},   // DM11
    {2355, 85},   // DM12 (DM10 at its start)
    {2440, 130},  // DM13
};
// The configuration bank takes writes except for the modules connected.
constexpr unsigned kReadOnlyConfig = 2048;

bool covered(std::span<const Range> map, unsigned first, unsigned count) {
    for (unsigned r = first; r < first + count; ++r) {
        bool in = false;
        for (const Range& m : map)
            in = in || (r >= m.first && r < m.first + m.count);
        if (!in) return false;
    }
    return true;
}

bool readable(Bank bank, unsigned first, unsigned count) {
    for (unsigned r = first; r < first + count; ++r) {
        const bool in = r >= kConfigStart ? covered(kConfigMap, r, 1)
                                          : covered(bank == Bank::Input ? std::span<const Range>(kInputMap)
                                                                        : std::span<const Range>(kHoldingMap),
                                                    r, 1);
        if (!in) return false;
    }
    return true;
}

bool writable(unsigned first, unsigned count) {
    for (unsigned r = first; r < first + count; ++r) {
        if (r >= kConfigStart) {
            if (r < kReadOnlyConfig + 2 || !covered(kConfigMap, r, 1)) return false;
        } else if (!(r >= 496 && r < 499)) {  // the date and time
            return false;
        }
    }
    return true;
}

std::size_t exception(std::uint8_t function, std::uint8_t code, std::span<std::uint8_t> out) {
    out[0] = static_cast<std::uint8_t>(function | 0x80);
    out[1] = code;
    return 2;
}

unsigned be16(std::span<const std::uint8_t> b, std::size_t i) {
    return static_cast<unsigned>(b[i] << 8 | b[i + 1]);
}

constexpr double kSqrt3 = 1.7320508075688772;

// Per phase: voltage, current, power factor (frozen values; the live ones move
// around them).
constexpr double kVoltage[3] = {230.0, 231.0, 229.0};
constexpr double kCurrent[3] = {5.0, 4.0, 6.0};
constexpr double kPowerFactor[3] = {0.95, 0.90, 0.85};

// Energies and times (holding 66 + 2i): elements 9, 10, 20 and 21 are counts,
// the others kWh / kvarh / kVAh as singles.
constexpr bool kIntegerElement[22] = {false, false, false, false, false, false, false, false, false, true, true,
                                      false, false, false, false, false, false, false, false, false, true, true};

}  // namespace

Model::Model(const Options& options)
    : input_(kConfigStart),
      holding_(kConfigStart),
      config_(kRegisters - kConfigStart),
      pinned_input_(kConfigStart),
      pinned_holding_(kConfigStart),
      frozen_(options.frozen),
      identity_(options.identity),
      rng_(options.seed == 0 ? 1 : options.seed) {
    fill_static();
    update_live(0);
    reset_maxmin();
}

std::uint16_t& Model::at(Bank bank, unsigned reg) {
    reg &= 0xFFFF;
    if (reg >= kConfigStart) return config_[reg - kConfigStart];
    return bank == Bank::Input ? input_[reg] : holding_[reg];
}

std::uint16_t Model::at(Bank bank, unsigned reg) const {
    reg &= 0xFFFF;
    if (reg >= kConfigStart) return config_[reg - kConfigStart];
    return bank == Bank::Input ? input_[reg] : holding_[reg];
}

std::uint16_t Model::get(Bank bank, unsigned reg) const {
    return at(bank, reg);
}

void Model::set(Bank bank, unsigned reg, std::uint16_t value) {
    at(bank, reg) = value;
    if (reg < kConfigStart) (bank == Bank::Input ? pinned_input_ : pinned_holding_)[reg] = true;
}

// 32-bit values: high-order register first, each register high byte first.
void Model::put_u32(Bank bank, unsigned reg, std::uint32_t v) {
    const auto& pinned = bank == Bank::Input ? pinned_input_ : pinned_holding_;
    if (reg < kConfigStart && (pinned[reg] || pinned[reg + 1])) return;
    at(bank, reg) = static_cast<std::uint16_t>(v >> 16);
    at(bank, reg + 1) = static_cast<std::uint16_t>(v & 0xFFFF);
}

std::uint32_t Model::get_u32(Bank bank, unsigned reg) const {
    return static_cast<std::uint32_t>(at(bank, reg)) << 16 | at(bank, reg + 1);
}

void Model::put_float(Bank bank, unsigned reg, float v) {
    put_u32(bank, reg, std::bit_cast<std::uint32_t>(v));
}

float Model::get_float(Bank bank, unsigned reg) const {
    return std::bit_cast<float>(get_u32(bank, reg));
}

double Model::noise() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return static_cast<double>(rng_ >> 11) / 9007199254740992.0 * 2.0 - 1.0;
}

void Model::fill_static() {
    // Energies and times: kWh and friends as singles, counts as integers
    // (element 9: seconds powered, 10: seconds under load, 20 and 21: pulses).
    constexpr float kEnergy[22] = {15234.5f, 3120.25f, 412.75f, 16890.0f, 12.5f,   0.5f,    0.25f,   7.75f,
                                   12.5f,    0,        0,       5120.5f,  5010.0f, 5104.0f, 1040.0f, 1030.5f,
                                   1050.25f, 1710.0f,  1680.0f, 1715.5f,  0,       0};
    constexpr std::uint32_t kCounts[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 3600, 1800, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42, 7};
    for (unsigned i = 0; i < 22; ++i) {
        if (kIntegerElement[i])
            put_u32(Bank::Holding, 66 + 2 * i, kCounts[i]);
        else
            put_float(Bank::Holding, 66 + 2 * i, kEnergy[i]);
    }
    // Tariffs: four tariffs of eight counters, then two totals; costs and
    // emissions follow the counters at 0.15 per kWh and 0.25 kg per kWh.
    for (unsigned i = 0; i < 34; ++i) {
        const float kwh = 1000.0f + 125.5f * static_cast<float>(i);
        put_float(Bank::Holding, 110 + 2 * i, kwh);
        put_float(Bank::Holding, 336 + 2 * i, kwh * 0.15f);
        put_float(Bank::Holding, 404 + 2 * i, kwh * 0.25f);
    }
    for (unsigned i = 0; i < 22; ++i)
        put_float(Bank::Holding, 286 + 2 * i, 1000.0f + 10.0f * static_cast<float>(i));
    // Date and time: 14-12-2026 10:30:00 as (day, month), (year), (hour, minute) pairs.
    at(Bank::Holding, 496) = 14 << 8 | 12;
    at(Bank::Holding, 497) = 2026;
    at(Bank::Holding, 498) = 10 << 8 | 30;
    // Quality: unbalance, flicker and the like in hundredths, some negative.
    constexpr std::int16_t kQuality[15] = {120, 85, -35, 42, 40, 44, 101, 99, 100, 0, 3, -1, 250, 17, 5};
    for (unsigned i = 0; i < 15; ++i)
        at(Bank::Holding, 512 + i) = static_cast<std::uint16_t>(kQuality[i]);
    // FFT: six channels (V1, V2, V3, IL1, IL2, IL3), 62 lines each in tenths
    // of a percent of the fundamental.
    for (unsigned b = 0; b < 6; ++b) {
        const bool current = b >= 3;
        for (unsigned h = 0; h < 62; ++h) {
            unsigned v = 0;
            if (h == 0) {
                v = 1000;
            } else if (h % 2 == 0) {  // odd harmonics: line h is harmonic h + 1
                v = static_cast<unsigned>((current ? 320.0 : 28.0) / (h + 1) * (1.0 + 0.05 * b));
            } else {
                v = (h + b) % 5 == 0 ? 1 : 0;
            }
            at(Bank::Holding, 546 + 62 * b + h) = static_cast<std::uint16_t>(v);
        }
    }
    // DM1 configuration, then the modules' registers of the four slots.
    const std::uint16_t dm1[4] = {15, 1, 0, 0x0101};
    for (unsigned i = 0; i < 4; ++i)
        at(Bank::Input, 496 + i) = dm1[i];
    for (unsigned n = 0; n < 4; ++n) {
        at(Bank::Input, 1288 + 2 * n) = static_cast<std::uint16_t>(100 + n);  // DM5 state
        at(Bank::Input, 1289 + 2 * n) = 0;
        at(Bank::Input, 1296 + 2 * n) = 0x4120;  // DM2: 10.0 as a single
        at(Bank::Input, 1297 + 2 * n) = 0;
        at(Bank::Input, 1304 + 2 * n) = static_cast<std::uint16_t>(0x0300 + n);
        at(Bank::Input, 1312 + 2 * n) = static_cast<std::uint16_t>(0x0400 + n);
        for (unsigned i = 0; i < 8; ++i)
            at(Bank::Input, 1320 + 8 * n + i) = static_cast<std::uint16_t>(n << 8 | i);  // pulse counts
    }
    // Firmware versions: four 20-character fields.
    const char versions[80 + 1] = "PQX7 FW 2.10.04     DSP 1.07            BOOT 1.00           MOD-BUS 3.2         ";
    for (unsigned i = 0; i < 40; ++i)
        at(Bank::Input, 1888 + i) = static_cast<std::uint16_t>(static_cast<unsigned char>(versions[2 * i]) << 8 |
                                                               static_cast<unsigned char>(versions[2 * i + 1]));
    // Configuration bank.
    at(Bank::Input, 2048) = 2;       // modules connected
    at(Bank::Input, 2049) = 0x0006;  // in slots X2 and X3
    at(Bank::Input, 2050) = 1234;    // user password
    at(Bank::Input, 2051) = 0;       // PLC/BR
    at(Bank::Input, 2052) = 1;
    at(Bank::Input, 2053) = 15;  // DM1 recording period, minutes
    at(Bank::Input, 2054) = static_cast<std::uint16_t>(identity_);
    at(Bank::Input, 2055) = 0x0300;  // 9600, no parity
    at(Bank::Input, 2058) = 0;       // wiring: three phases, four wires
    const std::uint16_t scales[6] = {100, 5, 400, 400, 1, 1};
    for (unsigned i = 0; i < 6; ++i)
        at(Bank::Input, 2060 + i) = scales[i];
    for (unsigned i = 0; i < 32; ++i) {
        at(Bank::Input, 2080 + i) = static_cast<std::uint16_t>(i == 0 ? 1234 : 1500 + 25 * i);  // hundredths
        at(Bank::Input, 2112 + i) = static_cast<std::uint16_t>(25 + i);
    }
    const std::uint16_t demand[4] = {15, 1, 0, 0};
    for (unsigned i = 0; i < 4; ++i)
        at(Bank::Input, 2224 + i) = demand[i];
    at(Bank::Input, 2252) = 1;  // DO1: pulses
    at(Bank::Input, 2261) = 2;  // DO2: alarm
    for (unsigned n = 0; n < 4; ++n) {
        at(Bank::Input, 2236 + 2 * n) = static_cast<std::uint16_t>(0x0A00 | n);
        at(Bank::Input, 2248 + n) = static_cast<std::uint16_t>(n + 1);
    }
    at(Bank::Input, 2355) = 0x0C01;
}

void Model::update_live(double t) {
    const bool still = frozen_;
    double v[3], i[3], pf[3], p[3], q[3], s[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = kVoltage[k] + (still ? 0 : 1.5 * std::sin(t / 30.0 + k) + 0.2 * noise());
        i[k] = kCurrent[k] * (still ? 1 : 1.0 + 0.15 * std::sin(t / 45.0 + 2 * k) + 0.01 * noise());
        pf[k] = std::clamp(kPowerFactor[k] + (still ? 0 : 0.02 * std::sin(t / 60.0 + k)), 0.0, 1.0);
        s[k] = v[k] * i[k];
        p[k] = s[k] * pf[k];
        q[k] = std::sqrt(std::max(0.0, s[k] * s[k] - p[k] * p[k]));
    }
    // Line voltages of a balanced star, and the neutral current as the sum of
    // three currents 120 degrees apart.
    const double v12 = kSqrt3 * (v[0] + v[1]) / 2, v23 = kSqrt3 * (v[1] + v[2]) / 2, v31 = kSqrt3 * (v[2] + v[0]) / 2;
    const double re = i[0] - 0.5 * i[1] - 0.5 * i[2], im = kSqrt3 / 2 * (i[1] - i[2]);
    const double in = std::sqrt(re * re + im * im);
    const double p123 = p[0] + p[1] + p[2], q123 = q[0] + q[1] + q[2], s123 = s[0] + s[1] + s[2];
    const double fr = 50.0 + (still ? 0 : 0.02 * std::sin(t / 10.0));
    const double values[30] = {v[0],
                               v[1],
                               v[2],
                               v12,
                               v23,
                               v31,
                               i[0],
                               i[1],
                               i[2],
                               in,
                               p[0],
                               p[1],
                               p[2],
                               p123,
                               q[0],
                               q[1],
                               q[2],
                               q123,
                               s[0],
                               s[1],
                               s[2],
                               s123,
                               pf[0],
                               pf[1],
                               pf[2],
                               p123 / s123,
                               fr,
                               (v[0] + v[1] + v[2]) / 3,
                               (v12 + v23 + v31) / 3,
                               (i[0] + i[1] + i[2]) / 3};
    for (unsigned k = 0; k < 30; ++k)
        put_float(Bank::Input, 6 + 2 * k, static_cast<float>(values[k]));
    // Virtual values: total powers and power factor.
    const double virt[4] = {p123, q123, s123, p123 / s123};
    for (unsigned k = 0; k < 4; ++k)
        put_float(Bank::Input, 66 + 2 * k, static_cast<float>(virt[k]));
    // THD in hundredths of a percent (s16), then the odd and even parts.
    const double thd[6] = {2.35, 2.40, 2.28, 8.12, 7.90, 8.45};
    for (unsigned k = 0; k < 6; ++k) {
        if (pinned_input_[528 + k]) continue;
        const double x = thd[k] + (still ? 0 : 0.05 * noise());
        input_[528 + k] = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(x * 100)));
        if (!pinned_input_[534 + k]) input_[534 + k] = static_cast<std::uint16_t>(std::lround(x * 95));
        if (!pinned_input_[540 + k]) input_[540 + k] = static_cast<std::uint16_t>(std::lround(x * 12));
    }
}

void Model::reset_maxmin() {
    // 27 pairs (maximum, minimum) of the first 27 instantaneous values.
    for (unsigned k = 0; k < 27; ++k) {
        const float now = get_float(Bank::Input, 6 + 2 * k);
        put_float(Bank::Holding, 178 + 4 * k, now * (frozen_ ? 1.05f : 1.0f));
        put_float(Bank::Holding, 180 + 4 * k, now * (frozen_ ? 0.95f : 1.0f));
    }
}

void Model::advance(double now) {
    if (start_ < 0) start_ = now;
    if (frozen_) {
        last_ = now;
        return;
    }
    const double t = now - start_;
    const double dt = last_ < 0 ? 0 : std::max(0.0, now - last_);
    last_ = now;
    update_live(t);
    for (unsigned k = 0; k < 27; ++k) {
        const float v = get_float(Bank::Input, 6 + 2 * k);
        if (v > get_float(Bank::Holding, 178 + 4 * k)) put_float(Bank::Holding, 178 + 4 * k, v);
        if (v < get_float(Bank::Holding, 180 + 4 * k)) put_float(Bank::Holding, 180 + 4 * k, v);
    }
    // Energies in kWh (kvarh, kVAh) from the powers; times in seconds.
    const double p = get_float(Bank::Input, 32), q = get_float(Bank::Input, 40), s = get_float(Bank::Input, 48);
    const double rate[22] = {p,     q,     0,     s,     0,     0,     0,     0,     0,     1, 1,
                             p / 3, p / 3, p / 3, q / 3, q / 3, q / 3, s / 3, s / 3, s / 3, 0, 0};
    for (unsigned k = 0; k < 22; ++k) {
        const unsigned reg = 66 + 2 * k;
        if (kIntegerElement[k]) {
            fraction_[k] += rate[k] * dt;
            const double whole = std::floor(fraction_[k]);
            fraction_[k] -= whole;
            put_u32(Bank::Holding, reg, get_u32(Bank::Holding, reg) + static_cast<std::uint32_t>(whole));
        } else if (rate[k] != 0) {
            put_float(Bank::Holding, reg, static_cast<float>(get_float(Bank::Holding, reg) + rate[k] * dt / 3.6e6));
        }
    }
}

std::size_t Model::execute(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out) {
    if (pdu.empty()) return 0;
    switch (pdu[0]) {
        case 1:
            return read_coils(pdu, out);
        case 3:
            return read_registers(Bank::Holding, pdu, out);
        case 4:
            return read_registers(Bank::Input, pdu, out);
        case 5:
            return write_coil(pdu, out);
        case 14:
            return command(pdu, out);
        case 16:
            return write_registers(pdu, out);
        case 20:
            return read_record(pdu, out);
        default:
            return exception(pdu[0], kIllegalFunction, out);
    }
}

std::size_t Model::read_registers(Bank bank, std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out) {
    if (pdu.size() != 5) return exception(pdu[0], kIllegalValue, out);
    const unsigned first = be16(pdu, 1), count = be16(pdu, 3);
    if (count < 1 || count > 125) return exception(pdu[0], kIllegalValue, out);
    if (first + count > kRegisters || !readable(bank, first, count)) return exception(pdu[0], kIllegalAddress, out);
    out[0] = pdu[0];
    out[1] = static_cast<std::uint8_t>(2 * count);
    for (unsigned k = 0; k < count; ++k) {
        const std::uint16_t v = at(bank, first + k);
        out[2 + 2 * k] = static_cast<std::uint8_t>(v >> 8);
        out[3 + 2 * k] = static_cast<std::uint8_t>(v & 0xFF);
    }
    return 2 + 2 * count;
}

std::size_t Model::write_registers(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out) {
    if (pdu.size() < 6) return exception(pdu[0], kIllegalValue, out);
    const unsigned first = be16(pdu, 1), count = be16(pdu, 3), bytes = pdu[5];
    if (count < 1 || count > 123 || bytes != 2 * count || pdu.size() != 6 + bytes)
        return exception(pdu[0], kIllegalValue, out);
    if (first + count > kRegisters || !writable(first, count)) return exception(pdu[0], kIllegalAddress, out);
    for (unsigned k = 0; k < count; ++k)
        at(Bank::Holding, first + k) = static_cast<std::uint16_t>(be16(pdu, 6 + 2 * k));
    std::copy_n(pdu.begin(), 5, out.begin());
    return 5;
}

// Coils: 0 and 1 the PQX7's outputs, 2n and 2n + 1 those of slot n; they are
// bits 0 to 9 of input register 1287.
std::size_t Model::write_coil(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out) {
    if (pdu.size() != 5) return exception(pdu[0], kIllegalValue, out);
    const unsigned coil = be16(pdu, 1), value = be16(pdu, 3);
    if (value != 0xFF00 && value != 0) return exception(pdu[0], kIllegalValue, out);
    if (coil > 9) return exception(pdu[0], kIllegalAddress, out);
    std::uint16_t& outputs = input_[1287];
    outputs = static_cast<std::uint16_t>(value ? outputs | 1u << coil : outputs & ~(1u << coil));
    std::copy_n(pdu.begin(), 5, out.begin());
    return 5;
}

std::size_t Model::read_coils(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out) {
    if (pdu.size() != 5) return exception(pdu[0], kIllegalValue, out);
    const unsigned first = be16(pdu, 1), count = be16(pdu, 3);
    if (count < 1 || count > 10) return exception(pdu[0], kIllegalValue, out);
    if (first + count > 10) return exception(pdu[0], kIllegalAddress, out);
    out[0] = 1;
    out[1] = static_cast<std::uint8_t>((count + 7) / 8);
    out[2] = out[3] = 0;
    for (unsigned k = 0; k < count; ++k)
        if (input_[1287] >> (first + k) & 1) out[2 + k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
    return 2 + out[1];
}

// Function 14, AA CC form: AA CC value(2) command FF, answered by its echo.
std::size_t Model::command(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out) {
    if (pdu.size() != 7 || pdu[1] != 0xAA || pdu[2] != 0xCC || pdu[6] != 0xFF)
        return exception(pdu[0], kIllegalFunction, out);
    switch (pdu[5]) {
        case 1:  // energy counters (the singles of the energies and times)
            for (unsigned k = 0; k < 22; ++k)
                if (!kIntegerElement[k]) put_float(Bank::Holding, 66 + 2 * k, 0.0f);
            for (unsigned k = 0; k < 34; ++k) {
                put_float(Bank::Holding, 110 + 2 * k, 0.0f);
                put_float(Bank::Holding, 336 + 2 * k, 0.0f);
                put_float(Bank::Holding, 404 + 2 * k, 0.0f);
            }
            break;
        case 2:  // maximum demand
            for (unsigned k = 0; k < 22; ++k)
                put_float(Bank::Holding, 286 + 2 * k, 0.0f);
            break;
        case 3:
            reset_maxmin();
            break;
        case 5:  // pulse counters
            put_u32(Bank::Holding, 66 + 2 * 20, 0);
            put_u32(Bank::Holding, 66 + 2 * 21, 0);
            break;
        case 6:  // hour counters
            put_u32(Bank::Holding, 66 + 2 * 9, 0);
            put_u32(Bank::Holding, 66 + 2 * 10, 0);
            break;
        case 7:
            records_cleared_ = true;
            break;
        default:
            return exception(pdu[0], kIllegalValue, out);
    }
    std::copy_n(pdu.begin(), 7, out.begin());
    return 7;
}

// Function 20, one sub-request of reference type 6. The DM1 keeps files 1 to
// 16 of 10000 records; a record's registers count up from its file and
// record numbers. Cleared records read as FFFFH.
std::size_t Model::read_record(std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out) {
    if (pdu.size() != 9 || pdu[1] != 7 || pdu[2] != 6) return exception(pdu[0], kIllegalValue, out);
    const unsigned file = be16(pdu, 3), record = be16(pdu, 5), length = be16(pdu, 7);
    if (length < 1 || length > 124) return exception(pdu[0], kIllegalValue, out);
    if (file < 1 || file > 16 || record + length > 10000) return exception(pdu[0], kIllegalAddress, out);
    out[0] = 20;
    out[1] = static_cast<std::uint8_t>(2 * length + 2);
    out[2] = static_cast<std::uint8_t>(2 * length + 1);
    out[3] = 6;
    for (unsigned k = 0; k < length; ++k) {
        const unsigned v = records_cleared_ ? 0xFFFF : (file << 12 | ((record + k) & 0x0FFF));
        out[4 + 2 * k] = static_cast<std::uint8_t>(v >> 8);
        out[5 + 2 * k] = static_cast<std::uint8_t>(v & 0xFF);
    }
    return 4 + 2 * length;
}

}  // namespace pqx7_sim
