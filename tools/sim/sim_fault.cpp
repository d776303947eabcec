/*
 * Turns fault specifications into Fault records and decides, for each request, which queued fault
 * applies to it. parse_fault_spec reads the shared grammar against a table of kinds, parse_fault
 * runs it with the Modbus kinds and copies the result into a Fault, and FaultList::match walks the
 * added faults in order, counting the requests each one matches and dropping those that are spent.
 */
#include "tools/sim/sim_fault.h"

#include "tools/sim/sim_options.h"

namespace sim {

// out is reset first, so anything a spec leaves out keeps the FaultSpec defaults (any function,
// any register, once) and nothing from an earlier parse. Example: "short:5,fc=3,when=every:2"
// gives count 5 with has_count, function 3, and when Every with every 2.
bool parse_fault_spec(std::string_view spec, const FaultGrammar& grammar, FaultSpec& out, std::string& error) {
    out = FaultSpec{};
    std::string_view rest = spec;
    bool first = true;
    // first forces one pass even for an empty spec, so "" reaches the kind lookup and fails as an
    // unknown kind instead of returning true.
    while (first || !rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view field = rest.substr(0, comma);
        // Once no comma is left, rest becomes empty and the loop ends after this field; a trailing
        // comma also leaves rest empty, so "close," is accepted.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (first) {
            first = false;
            const std::size_t colon = field.find(':');
            const std::string_view name = field.substr(0, colon);
            const bool has_arg = colon != std::string_view::npos;
            const std::string_view arg = has_arg ? field.substr(colon + 1) : std::string_view{};
            const FaultKindSpec* kind = nullptr;
            // When two kinds share a name, the last one wins. An argument given to a kind that
            // takes none is reported as an unknown kind, with the whole field quoted.
            for (const FaultKindSpec& k : grammar.kinds)
                if (k.name == name) kind = &k;
            if (kind == nullptr || (has_arg && kind->arg == FaultKindSpec::Arg::None))
                return error = "unknown fault kind '" + std::string(field) + "'", false;
            out.kind = kind->kind;
            if (kind->required && !has_arg) return error = std::string(kind->bad_arg), false;
            if (has_arg && kind->arg == FaultKindSpec::Arg::Count) {
                // Count bounds come from the kind's low and high: 1 to 255 for exception, 0 to 300
                // for short.
                if (!parse_number(arg, kind->low, kind->high, out.count))
                    return error = std::string(kind->bad_arg), false;
                out.has_count = true;
            }
            // Seconds are always bounded to 0 to 3600 here; low and high play no part.
            if (has_arg && kind->arg == FaultKindSpec::Arg::Seconds && !parse_number(arg, 0.0, 3600.0, out.seconds))
                return error = std::string(kind->bad_arg), false;
            continue;
        }
        // Keys may repeat, and a later one overwrites the earlier value.
        const std::size_t eq = field.find('=');
        if (eq == std::string_view::npos) return error = "expected KEY=VALUE in '" + std::string(field) + "'", false;
        const std::string_view key = field.substr(0, eq);
        const std::string_view value = field.substr(eq + 1);
        if (key == "when") {
            if (value == "once") {
                out.when = FaultSpec::When::Once;
            } else if (value == "always") {
                out.when = FaultSpec::When::Always;
            } else if (value.starts_with("every:") && parse_number(value.substr(6), 1, 1000000, out.every)) {
                out.when = FaultSpec::When::Every;
            } else {
                return error = "when must be once, always or every:N", false;
            }
        } else if (key == "fc") {
            if (!parse_number(value, 0, grammar.max_function, out.function))
                return error = "fc must be 0 to " + std::to_string(grammar.max_function), false;
        } else if (key == "reg" && grammar.reg) {
            if (!parse_number(value, 0, 65535, out.reg)) return error = "reg must be 0 to 65535", false;
        } else if (key == "nth" && grammar.nth) {
            if (!parse_number(value, 1L, 1000000L, out.nth)) return error = "nth must be 1 to 1000000", false;
        } else {
            return error = "unknown key '" + std::string(key) + "'", false;
        }
    }
    return true;
}

namespace {

using Arg = FaultKindSpec::Arg;
// exception and short take an optional count, delay and late need seconds, and bad-crc, silence
// and close keep the defaults Arg::None and not required.
constexpr FaultKindSpec kModbusKinds[] = {
    {.name = "exception",
     .kind = static_cast<int>(FaultKind::Exception),
     .arg = Arg::Count,
     .required = false,
     .low = 1,
     .high = 255,
     .bad_arg = "bad exception code"},
    {.name = "bad-crc", .kind = static_cast<int>(FaultKind::BadCrc)},
    {.name = "silence", .kind = static_cast<int>(FaultKind::Silence)},
    {.name = "close", .kind = static_cast<int>(FaultKind::Close)},
    {.name = "short",
     .kind = static_cast<int>(FaultKind::Short),
     .arg = Arg::Count,
     .required = false,
     .low = 0,
     .high = 300,
     .bad_arg = "bad byte count"},
    {.name = "delay",
     .kind = static_cast<int>(FaultKind::Delay),
     .arg = Arg::Seconds,
     .required = true,
     .low = 0,
     .high = 0,
     .bad_arg = "needs SECONDS (0 to 3600)"},
    {.name = "late",
     .kind = static_cast<int>(FaultKind::Late),
     .arg = Arg::Seconds,
     .required = true,
     .low = 0,
     .high = 0,
     .bad_arg = "needs SECONDS (0 to 3600)"},
};

}  // namespace

// The grammar keeps its defaults: fc up to 255, with reg and nth offered. Because fault is reset,
// an omitted count leaves code 4 or bytes 3. A count goes to code for exception and to bytes for
// the only other counted kind, short.
bool parse_fault(std::string_view spec, Fault& fault, std::string& error) {
    FaultSpec f;
    if (!parse_fault_spec(spec, FaultGrammar{kModbusKinds}, f, error)) return false;
    fault = Fault{};
    fault.kind = static_cast<FaultKind>(f.kind);
    if (f.has_count) (fault.kind == FaultKind::Exception ? fault.code : fault.bytes) = f.count;
    fault.seconds = f.seconds;
    fault.when = f.when == FaultSpec::When::Once     ? Fault::When::Once
                 : f.when == FaultSpec::When::Always ? Fault::When::Always
                                                     : Fault::When::Every;
    fault.every = f.every;
    fault.function = f.function;
    fault.reg = f.reg;
    fault.nth = f.nth;
    return true;
}

// Faults are tried in the order they were added, and the first one that fires wins; faults after
// it see nothing of this request. The filters are: bad-crc only on RTU, the function against
// pdu[0], and reg against bytes 1 and 2 read big-endian.
bool FaultList::match(std::span<const std::uint8_t> pdu, bool rtu, Fault& out) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind == FaultKind::BadCrc && !rtu) continue;
        if (it->function >= 0 && (pdu.empty() || pdu[0] != it->function)) continue;
        if (it->reg >= 0 && (pdu.size() < 3 || ((pdu[1] << 8) | pdu[2]) != it->reg)) continue;
        // matched also counts requests that then skip because of nth or every. So with nth=2 the
        // second matching request fires, and with every=3 the fault fires at matched 3, 6, 9 and
        // so on.
        ++it->matched;
        if (it->nth > 0) {
            if (it->matched != it->nth) continue;
            out = *it;
            // A fault with nth goes once it has fired, whatever its when. The function returns at
            // once, so the iterator that erase invalidated is never used again.
            faults_.erase(it);
            return true;
        }
        if (it->when == Fault::When::Every && it->matched % it->every != 0) continue;
        out = *it;
        // Always and Every faults stay in the list, and only Once is removed.
        if (it->when == Fault::When::Once) faults_.erase(it);
        return true;
    }
    return false;
}

}  // namespace sim
