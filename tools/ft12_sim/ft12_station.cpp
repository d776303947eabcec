/*
 * Simulates an FT1.2 secondary station. receive() buffers octets and scans them for whole fixed or
 * variable frames, logging noise and rejects. frame() drops frames that are not from a primary or
 * are for another address, and replays the last answer for a repeated frame-count bit. answer()
 * builds the reply for the function code, and transmit() applies the first matching configured
 * fault and stamps each piece with its due time. Partial frames stay in buffer_ until completed or
 * dropped by expire() once last_byte_ plus kIdleDrop has passed.
 */
#include "tools/ft12_sim/ft12_station.h"

#include <cmath>
#include <limits>

#include "tools/sim/sim_fault.h"
#include "tools/sim/sim_frame.h"

namespace ft12 {

namespace {

constexpr std::uint8_t kStartFixed = 0x10;
constexpr std::uint8_t kStartVariable = 0x68;
constexpr std::uint8_t kEnd = 0x16;
// The start octet, C, two address octets, CS and the end octet.
constexpr std::size_t kFixedSize = 6;
// C and the two address octets: the least a variable frame's L can count.
constexpr std::size_t kMinL = 3;
// A partial frame is dropped after this long without another octet.
constexpr double kIdleDrop = 0.5;

// For example, C 0x49 with address octets 01 00 sums to 0x4A.
std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

using Arg = sim::FaultKindSpec::Arg;
// Each spec name maps to a FaultKind value cast to int, which parse_fault casts back. "short"
// takes an optional byte count from 0 to 300; "delay" and "trickle" require seconds.
constexpr sim::FaultKindSpec kKinds[] = {
    {.name = "silence", .kind = static_cast<int>(FaultKind::Silence)},
    {.name = "bad-checksum", .kind = static_cast<int>(FaultKind::BadChecksum)},
    {.name = "nack", .kind = static_cast<int>(FaultKind::Nack)},
    {.name = "short",
     .kind = static_cast<int>(FaultKind::Short),
     .arg = Arg::Count,
     .required = false,
     .low = 0,
     .high = 300,
     .bad_arg = "short: bytes 0 to 300"},
    {.name = "delay",
     .kind = static_cast<int>(FaultKind::Delay),
     .arg = Arg::Seconds,
     .required = true,
     .low = 0,
     .high = 0,
     .bad_arg = "delay needs SECONDS (0 to 3600)"},
    {.name = "trickle",
     .kind = static_cast<int>(FaultKind::Trickle),
     .arg = Arg::Seconds,
     .required = true,
     .low = 0,
     .high = 0,
     .bad_arg = "trickle needs SECONDS (0 to 3600)"},
};

}  // namespace

bool parse_fault(std::string_view spec, Fault& fault, std::string& error) {
    // FT1.2 function codes are four bits; faults match no register.
    const sim::FaultGrammar grammar{kKinds, 15, false, false};
    sim::FaultSpec f;
    if (!sim::parse_fault_spec(spec, grammar, f, error)) return false;
    // Resetting first leaves bytes at its default of 3 when "short" has no count.
    fault = Fault{};
    fault.kind = static_cast<FaultKind>(f.kind);
    if (f.has_count) fault.bytes = f.count;
    fault.seconds = f.seconds;
    // Any schedule other than once or always is taken as every N.
    fault.when = f.when == sim::FaultSpec::When::Once     ? Fault::When::Once
                 : f.when == sim::FaultSpec::When::Always ? Fault::When::Always
                                                          : Fault::When::Every;
    fault.every = f.every;
    fault.function = f.function;
    return true;
}

// For example, control 0x0B and address 1 give 10 0B 01 00 0C 16; the checksum covers the last
// three of the first four octets.
Bytes fixed_frame(std::uint8_t control, int address) {
    Bytes f{kStartFixed, control, static_cast<std::uint8_t>(address & 0xFF),
            static_cast<std::uint8_t>((address >> 8) & 0xFF)};
    f.push_back(checksum(std::span(f).subspan(1)));
    f.push_back(kEnd);
    return f;
}

// L counts C, both address octets and the data. For data 01 02 03, control 0x08 and address 1, L
// is 6, CS is 0x0F, and the frame has 12 octets.
Bytes variable_frame(std::uint8_t control, int address, std::span<const std::uint8_t> data) {
    const auto l = static_cast<std::uint8_t>(data.size() + kMinL);
    Bytes f;
    f.reserve(data.size() + 9);  // header 7, checksum, end
    for (const std::uint8_t b :
         {kStartVariable, l, l, kStartVariable, control, static_cast<std::uint8_t>(address & 0xFF),
          static_cast<std::uint8_t>((address >> 8) & 0xFF)})
        f.push_back(b);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(checksum(std::span(f).subspan(4)));
    f.push_back(kEnd);
    return f;
}

Station::Station(Config config, Log log) : config_(std::move(config)), log_(std::move(log)) {}

double Station::deadline() const {
    return buffer_.empty() ? std::numeric_limits<double>::infinity() : last_byte_ + kIdleDrop;
}

// Does nothing before the deadline, so callers may call it on every wake-up.
void Station::expire(double now) {
    if (buffer_.empty() || now < deadline()) return;
    log_("incomplete " + sim::hex(buffer_));
    buffer_.clear();
}

std::vector<Transmission> Station::receive(std::span<const std::uint8_t> bytes, double now) {
    std::vector<Transmission> out;
    if (bytes.empty()) return out;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    last_byte_ = now;
    // Scans from the front: a frame is taken whole; an octet that starts no
    // frame is noise; a start character whose frame turns out wrong is
    // dropped alone, so that a frame behind it is still found.
    std::size_t skipped_from = 0, skipped = 0;
    // Must run before a frame or reject is logged, so the log follows the order of the line; it
    // resets the run so the next noise starts a new one.
    const auto flush_noise = [&] {
        if (skipped == 0) return;
        const auto noise = std::span(buffer_).subspan(skipped_from, skipped);
        // The carriage return that some primaries put after each frame is
        // not worth a line of the log.
        if (!(noise.size() == 1 && noise[0] == 0x0D)) log_("noise " + sim::hex(noise));
        skipped = 0;
    };
    std::size_t pos = 0;
    while (pos < buffer_.size()) {
        const auto rest = std::span(buffer_).subspan(pos);
        std::size_t size = 0;
        bool wrong = false;
        if (rest[0] == kStartFixed) {
            // Too few octets yet: the scan stops and the rest waits in buffer_ for the next call.
            if (rest.size() < kFixedSize) break;
            size = kFixedSize;
            wrong = rest[5] != kEnd || checksum(rest.subspan(1, 3)) != rest[4];
        } else if (rest[0] == kStartVariable) {
            if (rest.size() < 4) break;
            const std::size_t l = rest[1];
            // With a bad header, L cannot be trusted, so only the start octet is dropped.
            if (rest[2] != l || rest[3] != kStartVariable || l < kMinL) {
                wrong = true;
                size = 1;
            } else {
                // Four header octets, L counted octets, CS and the end octet; L = 6 gives 12.
                size = l + 6;
                if (rest.size() < size) break;
                wrong = rest[size - 1] != kEnd || checksum(rest.subspan(4, l)) != rest[size - 2];
            }
        } else {
            if (skipped == 0) skipped_from = pos;
            ++skipped;
            ++pos;
            continue;
        }
        flush_noise();
        if (wrong) {
            log_("rejected " + sim::hex(rest.first(std::min(size, rest.size()))));
            ++pos;  // resynchronise on the next start character
            continue;
        }
        auto sent = frame(rest.first(size), now);
        out.insert(out.end(), std::make_move_iterator(sent.begin()), std::make_move_iterator(sent.end()));
        pos += size;
    }
    flush_noise();
    // Only consumed octets go, so a frame cut across two reads is completed by the next call.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
    return out;
}

std::vector<Transmission> Station::frame(std::span<const std::uint8_t> f, double now) {
    const bool fixed = f[0] == kStartFixed;
    const std::uint8_t control = fixed ? f[1] : f[4];
    const int address = fixed ? f[2] | (f[3] << 8) : f[5] | (f[6] << 8);
    // The data lies between the second address octet and CS.
    const auto data = fixed ? std::span<const std::uint8_t>{} : f.subspan(7, f.size() - 9);
    const int function = control & 0x0F;
    std::string line = "rx " + sim::hex(f);

    if ((control & kPrm) == 0) {
        log_(line + " (from a secondary, ignored)");
        return {};
    }
    if (address != config_.address) {
        // A broadcast is kept only as send/no reply, and it is never answered.
        if (address == 0xFFFF && function == kSendNoReply) {
            user_data_.emplace_back(data.begin(), data.end());
            log_(line + " (broadcast)");
        } else {
            log_(line + " (other address)");
        }
        return {};
    }

    const bool fcv = (control & kFcv) != 0;
    const int fcb = (control & kFcb) != 0 ? 1 : 0;
    // A repeat does not run answer() again, so user data is not stored twice. The stored answer
    // goes through transmit(), so faults can hit it again.
    if (fcv && last_fcb_ >= 0 && fcb == last_fcb_) {
        log_(line + " (repeat)");
        return transmit(last_answer_, function, now);
    }
    log_(line);
    bool replied = false;
    Bytes a = answer(control, data, replied);
    // Send/no reply stores an empty answer here, which transmit() turns into no reply on a repeat.
    if (fcv) {
        last_fcb_ = fcb;
        last_answer_ = a;
    }
    if (!replied) return {};
    return transmit(a, function, now);
}

Bytes Station::answer(std::uint8_t control, std::span<const std::uint8_t> data, bool& replied) {
    replied = true;
    // ACD is set on every answer while class 1 data is configured.
    const std::uint8_t acd = config_.class1.empty() ? 0 : kAcd;
    const auto fixed = [&](std::uint8_t function) { return fixed_frame(acd | function, config_.address); };
    switch (control & 0x0F) {
        case kResetRemoteLink: {
            // The next new frame must carry FCB = 1.
            last_fcb_ = 0;
            last_answer_ = fixed(kAck);
            return last_answer_;
        }
        case kResetUserProcess:
            return fixed(kAck);
        case kSendConfirm:
            user_data_.emplace_back(data.begin(), data.end());
            return fixed(config_.nack_send ? kNack : kAck);
        case kSendNoReply:
            user_data_.emplace_back(data.begin(), data.end());
            replied = false;
            return {};
        case kRequestAccessDemand:
        case kRequestStatusOfLink:
            return fixed(kStatusOfLink);
        case kRequestClass1:
            if (config_.class1.empty()) return fixed(kNackNoData);
            return variable_frame(acd | kUserData, config_.address, config_.class1);
        case kRequestClass2:
            if (config_.class2.empty()) return fixed(kNackNoData);
            return variable_frame(acd | kUserData, config_.address, config_.class2);
        // Covers function codes 2, 5 to 7 and 12 to 15.
        default:
            return fixed(kNotImplemented);
    }
}

// Faults are tried in list order. Each one whose function filter matches has its count raised
// until one hits, and later ones are not counted. With every:3, the 3rd, 6th and 9th counted
// answers are hit.
std::vector<Transmission> Station::transmit(const Bytes& a, int function, double now) {
    if (a.empty()) return {};
    Fault* hit = nullptr;
    for (auto it = config_.faults.begin(); it != config_.faults.end(); ++it) {
        if (it->function >= 0 && it->function != function) continue;
        ++it->matched;
        if (it->when == Fault::When::Every && it->matched % it->every != 0) continue;
        hit = &*it;
        break;
    }
    if (hit == nullptr) return {{now, a}};
    // Copied first because the erase invalidates hit.
    const Fault fault = *hit;
    if (fault.when == Fault::When::Once) config_.faults.erase(config_.faults.begin() + (hit - config_.faults.data()));

    switch (fault.kind) {
        case FaultKind::Silence:
            log_("fault: silence");
            return {};
        case FaultKind::Short: {
            // Clamped to the answer's length; a count of 0 sends nothing.
            const auto n = std::min<std::size_t>(static_cast<std::size_t>(fault.bytes), a.size());
            log_("fault: short, " + std::to_string(n) + " bytes");
            if (n == 0) return {};
            return {{now, Bytes(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n))}};
        }
        case FaultKind::BadChecksum: {
            Bytes b = a;
            // CS is the second-to-last octet in both frame formats.
            b[b.size() - 2] ^= 0xFF;
            log_("fault: bad checksum");
            return {{now, b}};
        }
        case FaultKind::Nack:
            log_("fault: nack");
            // A plain NACK to the configured address, without ACD.
            return {{now, fixed_frame(kNack, config_.address)}};
        case FaultKind::Delay:
            log_("fault: delay");
            return {{now + fault.seconds, a}};
        case FaultKind::Trickle: {
            log_("fault: trickle");
            std::vector<Transmission> out;
            for (std::size_t i = 0; i < a.size(); ++i)
                out.push_back({now + static_cast<double>(i) * fault.seconds, Bytes{a[i]}});
            return out;
        }
    }
    return {{now, a}};
}

}  // namespace ft12
