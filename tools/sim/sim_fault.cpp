#include "tools/sim/sim_fault.h"

#include <charconv>
#include <cmath>

namespace sim {

namespace {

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

}  // namespace

bool parse_fault(std::string_view spec, Fault& fault, std::string& error) {
    fault = Fault{};
    std::string_view rest = spec;
    bool first = true;
    while (first || !rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view field = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const std::size_t colon = field.find(':');
        const std::string_view name = field.substr(0, colon);
        const bool has_arg = colon != std::string_view::npos;
        const std::string_view arg = has_arg ? field.substr(colon + 1) : std::string_view{};
        if (first) {
            first = false;
            if (name == "exception") {
                fault.kind = FaultKind::Exception;
                if (has_arg && !to_int(arg, 1, 255, fault.code)) return error = "bad exception code", false;
            } else if (name == "bad-crc" && !has_arg) {
                fault.kind = FaultKind::BadCrc;
            } else if (name == "silence" && !has_arg) {
                fault.kind = FaultKind::Silence;
            } else if (name == "close" && !has_arg) {
                fault.kind = FaultKind::Close;
            } else if (name == "short") {
                fault.kind = FaultKind::Short;
                if (has_arg && !to_int(arg, 0, 300, fault.bytes)) return error = "bad byte count", false;
            } else if (name == "delay" || name == "late") {
                fault.kind = name == "delay" ? FaultKind::Delay : FaultKind::Late;
                if (!has_arg || !to_seconds(arg, fault.seconds)) return error = "needs SECONDS (0 to 3600)", false;
            } else {
                return error = "unknown fault kind '" + std::string(field) + "'", false;
            }
            continue;
        }
        const std::size_t eq = field.find('=');
        const std::string_view key = field.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : field.substr(eq + 1);
        if (eq == std::string_view::npos) return error = "expected KEY=VALUE in '" + std::string(field) + "'", false;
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
            if (!to_int(value, 0, 255, fault.function)) return error = "fc must be 0 to 255", false;
        } else if (key == "nth") {
            int nth = 0;
            if (!to_int(value, 1, 1000000, nth)) return error = "nth must be 1 to 1000000", false;
            fault.nth = nth;
        } else if (key == "reg") {
            if (!to_int(value, 0, 65535, fault.reg)) return error = "reg must be 0 to 65535", false;
        } else {
            return error = "unknown key '" + std::string(key) + "'", false;
        }
    }
    return true;
}

bool FaultList::match(std::span<const std::uint8_t> pdu, bool rtu, Fault& out) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind == FaultKind::BadCrc && !rtu) continue;
        if (it->function >= 0 && (pdu.empty() || pdu[0] != it->function)) continue;
        if (it->reg >= 0 && (pdu.size() < 3 || ((pdu[1] << 8) | pdu[2]) != it->reg)) continue;
        ++it->matched;
        if (it->nth > 0) {
            if (it->matched != it->nth) continue;
            out = *it;
            faults_.erase(it);
            return true;
        }
        if (it->when == Fault::When::Every && it->matched % it->every != 0) continue;
        out = *it;
        if (it->when == Fault::When::Once) faults_.erase(it);
        return true;
    }
    return false;
}

}  // namespace sim
