/*
 * Answers the control socket's text protocol. scan_lines cuts whole lines out of the receive
 * buffer and appends each answer with a newline. control_command splits a line into a command and
 * at most two arguments and acts on the model's registers or the fault list. It answers "ok", "ok
 * VALUE" or "error REASON", and leaves a quit request in the target for the caller.
 */
#include "tools/sim/sim_control.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "tools/sim/sim_options.h"

namespace sim {

namespace {

// Only spaces separate words; a tab stays part of a word.
std::string_view skip_spaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

}  // namespace

std::string control_command(std::string_view line, ControlTarget& target) {
    Model& model = target.model;
    const std::size_t space = line.find(' ');
    const std::string_view cmd = line.substr(0, space);
    // "set  10   42" gives cmd "set", args "10   42", arg1 "10" and arg2 "42". Words after the
    // second stay in arg2 and make its whole-word parse fail.
    const std::string_view args =
        skip_spaces(space == std::string_view::npos ? std::string_view{} : line.substr(space + 1));
    const std::string_view arg1 = args.substr(0, args.find(' '));
    const std::string_view arg2 =
        skip_spaces(arg1.size() < args.size() ? args.substr(arg1.size() + 1) : std::string_view{});
    unsigned reg = 0;
    // The low word goes to reg and the high word to reg+1. Both registers are probed before either
    // is written, so a refused pair changes nothing. The 0xFFFF bound keeps reg+1 within the
    // register space.
    auto set_pair = [&](std::uint32_t bits) -> std::string {
        std::uint16_t dummy = 0;
        if (reg >= 0xFFFF || !model.get_raw(reg, dummy) || !model.get_raw(reg + 1, dummy))
            return "error no such register pair";
        model.set_raw(reg, static_cast<std::uint16_t>(bits & 0xFFFF));
        model.set_raw(reg + 1, static_cast<std::uint16_t>(bits >> 16));
        return "ok";
    };
    if (cmd == "fault") {
        Fault fault;
        std::string error;
        // The whole argument text goes to parse_fault.
        if (!parse_fault(args, fault, error)) return "error " + error;
        target.faults.add(fault);
        return "ok";
    }
    // Here and for quit and resets, trailing words fall through to "error unknown command".
    if (cmd == "clear" && args.empty()) {
        target.faults.clear();
        return "ok";
    }
    if (cmd == "quit" && args.empty()) {
        target.quit = true;
        return "ok";
    }
    if (cmd == "resets" && args.empty()) return "ok " + std::to_string(model.resets());
    if (cmd == "float" || cmd == "getf") {
        // float REG VALUE [swap] | getf REG [swap]
        const std::string_view value_text = cmd == "float" ? arg2.substr(0, arg2.find(' ')) : std::string_view{};
        const std::string_view rest = skip_spaces(cmd == "float" ? arg2.substr(value_text.size()) : arg2);
        if (!rest.empty() && rest != "swap") return "error bad word order";
        const bool swapped = rest == "swap";
        // Word order is checked before the register, so a line wrong in both reports the order.
        if (!parse_number(arg1, 0u, 65535u, reg)) return "error bad register";
        if (cmd == "getf") {
            float value = 0;
            if (!model.free_float(reg, swapped, value)) return "error no such free register pair";
            char text[64];
            // Nine significant digits read back as the same float.
            std::snprintf(text, sizeof text, "ok %.9g", static_cast<double>(value));
            return text;
        }
        float value = 0;
        const auto [end, ec] = std::from_chars(value_text.data(), value_text.data() + value_text.size(), value);
        if (value_text.empty() || ec != std::errc() || end != value_text.data() + value_text.size())
            return "error bad value";
        // define_float points error at its reason when it refuses.
        const char* error = "";
        return model.define_float(reg, value, swapped, error) ? "ok" : "error " + std::string(error);
    }
    if (cmd == "get") {
        std::uint16_t value = 0;
        // The whole argument text must be the number, so "get 5 x" is a bad register.
        if (!parse_number(args, 0u, 65535u, reg)) return "error bad register";
        if (!model.get_raw(reg, value)) return "error no such register";
        return "ok " + std::to_string(value);
    }
    if (cmd == "set" || cmd == "setf" || cmd == "seti32") {
        if (!parse_number(arg1, 0u, 65535u, reg)) return "error bad register";
        if (cmd == "set") {
            unsigned value = 0;
            if (!parse_number(arg2, 0u, 65535u, value)) return "error bad value";
            return model.set_raw(reg, static_cast<std::uint16_t>(value)) ? "ok" : "error no such register";
        }
        if (cmd == "setf") {
            float value = 0;
            const auto [end, ec] = std::from_chars(arg2.data(), arg2.data() + arg2.size(), value);
            if (arg2.empty() || ec != std::errc() || end != arg2.data() + arg2.size()) return "error bad value";
            // The IEEE bits go low word first: 1.0f (0x3F800000) puts 0x0000 at reg and 0x3F80 at
            // reg+1.
            return set_pair(std::bit_cast<std::uint32_t>(value));
        }
        long long value = 0;
        // Signed and unsigned 32-bit forms are both accepted: -1 and 4294967295 both write 0xFFFF
        // to each word.
        if (!parse_number(arg2, -2147483648LL, 4294967295LL, value)) return "error bad value";
        return set_pair(static_cast<std::uint32_t>(value));
    }
    return "error unknown command";
}

std::size_t scan_control(RxBuffer& rx, ControlTarget& target, std::vector<std::uint8_t>& out) {
    return scan_lines(rx, out, [&](std::string_view line) { return control_command(line, target); });
}

std::size_t scan_lines(RxBuffer& rx, std::vector<std::uint8_t>& out,
                       const std::function<std::string(std::string_view)>& answer) {
    std::size_t lines = 0;
    for (;;) {
        // The view is taken again after each consume, so it always starts at the next unread line.
        const auto buf = rx.view();
        const auto* nl = static_cast<const std::uint8_t*>(std::memchr(buf.data(), '\n', buf.size()));
        if (nl == nullptr) break;
        const auto length = static_cast<std::size_t>(nl - buf.data());
        std::string_view line(reinterpret_cast<const char*>(buf.data()), length);
        // A trailing CR is dropped so CRLF clients work. An empty line gets no answer but is still
        // consumed and counted.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) {
            const std::string text = answer(line);
            out.insert(out.end(), text.begin(), text.end());
            out.push_back('\n');
        }
        rx.consume(length + 1);
        ++lines;
    }
    // A full buffer with no newline could never complete a line, so it is answered once with an
    // error and discarded. A partial line in a buffer that is not full waits for more bytes.
    if (rx.full()) {
        static constexpr std::string_view kTooLong = "error line too long\n";
        out.insert(out.end(), kTooLong.begin(), kTooLong.end());
        rx.clear();
        ++lines;
    }
    // The count includes empty lines and a discarded overlong one.
    return lines;
}

}  // namespace sim
