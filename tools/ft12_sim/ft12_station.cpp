#include "tools/ft12_sim/ft12_station.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ft12 {

namespace {

constexpr std::uint8_t kStartFixed = 0x10;
constexpr std::uint8_t kStartVariable = 0x68;
constexpr std::uint8_t kEnd = 0x16;
constexpr std::size_t kFixedSize = 6;
// C and the two address octets: the least a variable frame's L can count.
constexpr std::size_t kMinL = 3;
// A partial frame is dropped after this long without another octet.
constexpr double kIdleDrop = 0.5;

std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

bool to_int(std::string_view text, int low, int high, int& out) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

bool to_seconds(std::string_view text, double& out) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0 || value > 3600)
        return false;
    out = value;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool parse_fault(std::string_view spec, Fault& fault, std::string& error) {
    fault = Fault{};
    std::string_view rest = spec;
    bool first = true;
    while (first || !rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view field = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (first) {
            first = false;
            const std::size_t colon = field.find(':');
            const std::string_view name = field.substr(0, colon);
            const bool has_arg = colon != std::string_view::npos;
            const std::string_view arg = has_arg ? field.substr(colon + 1) : std::string_view{};
            if (name == "silence" && !has_arg) {
                fault.kind = FaultKind::Silence;
            } else if (name == "bad-checksum" && !has_arg) {
                fault.kind = FaultKind::BadChecksum;
            } else if (name == "nack" && !has_arg) {
                fault.kind = FaultKind::Nack;
            } else if (name == "short") {
                fault.kind = FaultKind::Short;
                if (has_arg && !to_int(arg, 0, 300, fault.bytes)) return error = "short: bytes 0 to 300", false;
            } else if (name == "delay" || name == "trickle") {
                fault.kind = name == "delay" ? FaultKind::Delay : FaultKind::Trickle;
                if (!has_arg || !to_seconds(arg, fault.seconds))
                    return error = name == "delay" ? "delay needs SECONDS (0 to 3600)"
                                                   : "trickle needs SECONDS (0 to 3600)",
                           false;
            } else {
                return error = "unknown fault kind '" + std::string(field) + "'", false;
            }
            continue;
        }
        const std::size_t eq = field.find('=');
        if (eq == std::string_view::npos) return error = "expected KEY=VALUE in '" + std::string(field) + "'", false;
        const std::string_view key = field.substr(0, eq);
        const std::string_view value = field.substr(eq + 1);
        if (key == "when") {
            if (value == "once") {
                fault.when = Fault::When::Once;
            } else if (value == "always") {
                fault.when = Fault::When::Always;
            } else if (value.starts_with("every:") && to_int(value.substr(6), 1, 1000000, fault.every)) {
                fault.when = Fault::When::Every;
            } else {
                return error = "when must be once, always or every:N", false;
            }
        } else if (key == "fc") {
            if (!to_int(value, 0, 15, fault.function)) return error = "fc must be 0 to 15", false;
        } else {
            return error = "unknown key '" + std::string(key) + "'", false;
        }
    }
    return true;
}

Bytes fixed_frame(std::uint8_t control, int address) {
    Bytes f{kStartFixed, control, static_cast<std::uint8_t>(address & 0xFF),
            static_cast<std::uint8_t>((address >> 8) & 0xFF)};
    f.push_back(checksum(std::span(f).subspan(1)));
    f.push_back(kEnd);
    return f;
}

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

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

bool parse_hex(std::string_view text, Bytes& out) {
    out.clear();
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

Station::Station(Config config, Log log) : config_(std::move(config)), log_(std::move(log)) {}

double Station::deadline() const {
    return buffer_.empty() ? std::numeric_limits<double>::infinity() : last_byte_ + kIdleDrop;
}

void Station::expire(double now) {
    if (buffer_.empty() || now < deadline()) return;
    log_("incomplete " + hex(buffer_));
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
    const auto flush_noise = [&] {
        if (skipped == 0) return;
        const auto noise = std::span(buffer_).subspan(skipped_from, skipped);
        // The carriage return that some primaries put after each frame is
        // not worth a line of the log.
        if (!(noise.size() == 1 && noise[0] == 0x0D)) log_("noise " + hex(noise));
        skipped = 0;
    };
    std::size_t pos = 0;
    while (pos < buffer_.size()) {
        const auto rest = std::span(buffer_).subspan(pos);
        std::size_t size = 0;
        bool wrong = false;
        if (rest[0] == kStartFixed) {
            if (rest.size() < kFixedSize) break;
            size = kFixedSize;
            wrong = rest[5] != kEnd || checksum(rest.subspan(1, 3)) != rest[4];
        } else if (rest[0] == kStartVariable) {
            if (rest.size() < 4) break;
            const std::size_t l = rest[1];
            if (rest[2] != l || rest[3] != kStartVariable || l < kMinL) {
                wrong = true;
                size = 1;
            } else {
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
            log_("rejected " + hex(rest.first(std::min(size, rest.size()))));
            ++pos;  // resynchronise on the next start character
            continue;
        }
        auto sent = frame(rest.first(size), now);
        out.insert(out.end(), std::make_move_iterator(sent.begin()), std::make_move_iterator(sent.end()));
        pos += size;
    }
    flush_noise();
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
    return out;
}

std::vector<Transmission> Station::frame(std::span<const std::uint8_t> f, double now) {
    const bool fixed = f[0] == kStartFixed;
    const std::uint8_t control = fixed ? f[1] : f[4];
    const int address = fixed ? f[2] | (f[3] << 8) : f[5] | (f[6] << 8);
    const auto data = fixed ? std::span<const std::uint8_t>{} : f.subspan(7, f.size() - 9);
    const int function = control & 0x0F;
    std::string line = "rx " + hex(f);

    if ((control & kPrm) == 0) {
        log_(line + " (from a secondary, ignored)");
        return {};
    }
    if (address != config_.address) {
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
    if (fcv && last_fcb_ >= 0 && fcb == last_fcb_) {
        log_(line + " (repeat)");
        return transmit(last_answer_, function, now);
    }
    log_(line);
    bool replied = false;
    Bytes a = answer(control, data, replied);
    if (fcv) {
        last_fcb_ = fcb;
        last_answer_ = a;
    }
    if (!replied) return {};
    return transmit(a, function, now);
}

Bytes Station::answer(std::uint8_t control, std::span<const std::uint8_t> data, bool& replied) {
    replied = true;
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
        default:
            return fixed(kNotImplemented);
    }
}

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
    const Fault fault = *hit;
    if (fault.when == Fault::When::Once) config_.faults.erase(config_.faults.begin() + (hit - config_.faults.data()));

    switch (fault.kind) {
        case FaultKind::Silence:
            log_("fault: silence");
            return {};
        case FaultKind::Short: {
            const auto n = std::min<std::size_t>(static_cast<std::size_t>(fault.bytes), a.size());
            log_("fault: short, " + std::to_string(n) + " bytes");
            if (n == 0) return {};
            return {{now, Bytes(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n))}};
        }
        case FaultKind::BadChecksum: {
            Bytes b = a;
            b[b.size() - 2] ^= 0xFF;
            log_("fault: bad checksum");
            return {{now, b}};
        }
        case FaultKind::Nack:
            log_("fault: nack");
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
