// zorv pqx7 ...: the PQX7 power analyser's register functions from the
// command line, over the link options (a COM port, or --ip for the TCP link:
// Modbus TCP on TCP port 502 or with --port 100, RTU frames on any other).
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <type_traits>

#include "drivers/pqx7_tabla.h"
#include "tools/common/output.h"
#include "tools/zorv/command.h"
#include "zorv/pqx7.h"

namespace zorv_tool {

namespace {

// What each PQX7 subcommand hands the library: port, address, TCP port and ip, taken from the link
// options once with_link has checked them, plus the options themselves for run's failure messages.
struct Link {
    const LinkOptions& options;
    int port;
    unsigned char id;
    const char* phone;  // the Modbus engine dials no modem
    // 0, with ip empty, when the link is a COM port rather than TCP.
    int tcp_port;
    const char* ip;
};

// Opens the link, runs the reads or writes, closes the link.
template <typename Body>
int with_link(const Call& call, Body body) {
    // Refuses an --id outside 1..247 and any --phone or --relay before opening the link. If the
    // open fails its exit code comes back and neither body nor close_link runs; otherwise the link
    // is closed after body returns, on success or failure alike, and body's status is the result.
    const LinkOptions& o = call.options.link;
    if (o.id < 1 || o.id > 247) return fail(kExitUsage, "the PQX7's address (--id) must be 1 to 247");
    if (!o.phone.empty() || !o.relay.empty())
        return fail(kExitUsage,
                    "the PQX7 commands reach the instrument on a COM port or over TCP; drop --phone and --relay");
    if (const int r = tool::open_link(o); r != kExitOk) return r;
    // phone is always empty; tcp_port and ip are filled only for a TCP link.
    const Link link{
        o, o.port, static_cast<unsigned char>(o.id), "", o.tcp() ? o.tcp_port : 0, o.tcp() ? o.ip.c_str() : ""};
    const int status = body(link);
    tool::close_link(o);
    return status;
}

// Runs one library call; false (with the message printed) when it failed.
template <typename Fn>
bool run(const Link& link, const char* what, Fn fn) {
    // begin_transaction runs before each call; only a return of exactly 1 counts as success, so 0
    // and negative results alike print the front's failure text for this link and step as a
    // warning, and callers turn false into kExitFailed.
    tool::begin_transaction();
    if (fn() == 1) return true;
    warn(tool::transaction_failure(link.options, what));
    return false;
}

// The instrument's singles and raw 32-bit values as the floats they are, in
// the shortest form that reads back as the same float; its registers and
// counts as integers.
template <typename T>
tool::Value value_of(T v) {
    // Floats and doubles become float values; every other type, including the short and unsigned
    // char arrays read here, becomes a long long, so short -3 prints as -3 and not as a float.
    if constexpr (std::is_floating_point_v<T>)
        return tool::Value(static_cast<float>(v));
    else
        return tool::Value(static_cast<long long>(v));
}

// Text form of a single through the front's number formatting, used by every text table here.
std::string number(float v) {
    return tool::format_number(v);
}

template <typename T>
std::string json_array(const T* values, std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ", ";
        out += tool::json_value(value_of(values[i]));
    }
    return out + "]";
}

std::string json_bytes(const unsigned char* b, std::size_t n) {
    // Raw bytes as decimal numbers, e.g. 1 and 255 give "[1, 255]".
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i)
        out += (i > 0 ? ", " : "") + std::to_string(b[i]);
    return out + "]";
}

// Registers of a raw block, as unsigned 16-bit values.
std::vector<unsigned> registers(const unsigned char* b, std::size_t bytes) {
    // Pairs bytes high byte first: 0x12 0x34 0x56 gives the single register 0x1234, since an odd
    // last byte has no partner and is dropped; 44 bytes give 22 registers.
    std::vector<unsigned> out;
    for (std::size_t i = 0; i + 1 < bytes; i += 2)
        out.push_back(static_cast<unsigned>(b[i] << 8 | b[i + 1]));
    return out;
}

std::string json_registers(const unsigned char* b, std::size_t bytes) {
    const auto r = registers(b, bytes);
    return json_array(r.data(), r.size());
}

// A row of a table: a label and right-aligned cells.
std::string row(std::string_view label, const std::vector<std::string>& cells) {
    // The label is left-aligned in 14 columns and kept whole when longer; everything goes through
    // the 32-byte buffer, so a label beyond 31 characters or a cell beyond 29 is cut short.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-14.*s", static_cast<int>(label.size()), label.data());
    std::string out = buf;
    // Two blanks before every cell, however long it is, so that cells never
    // run together.
    for (const std::string& c : cells) {
        // Each cell is right-aligned in 10 columns: "50" becomes the 2 blanks, 8 padding blanks
        // and "50", 12 characters.
        std::snprintf(buf, sizeof buf, "  %10s", c.c_str());
        out += buf;
    }
    return out + "\n";
}

std::string lower(std::string_view s) {
    // Lowercases ASCII A to Z only; every other byte passes through unchanged.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---- values ------------------------------------------------------------------------------------

int values(const Call& call) {
    // Reads the instantaneous block in one call. JSON names each value after the matching entry of
    // pqx7::kInstantaneos, lowercased, so that table needs at least as many entries as the array;
    // the text table picks array positions by hand, as the row labels tell.
    return with_link(call, [&](const Link& l) {
        std::array<float, ZORV_PQX7_INSTANTANEOS> v{};
        if (!run(l, "reading the instantaneous values",
                 [&] { return Zorv_PQX7_LeerDatosInstantaneos(l.port, l.id, v.data(), l.phone, l.tcp_port, l.ip); }))
            return kExitFailed;
        if (call.options.json) {
            std::vector<tool::Field> fields;
            for (std::size_t k = 0; k < v.size(); ++k)
                fields.push_back({lower(pqx7::kInstantaneos[k]), v[k]});
            print(tool::render_fields(fields, true));
            return kExitOk;
        }
        // Phases in columns; the last column is the total or the mean.
        auto cells = [&](int a, int b, int c, int total) {
            return std::vector<std::string>{number(v[a]), number(v[b]), number(v[c]), number(v[total])};
        };
        std::string out = row("", {"L1", "L2", "L3", "total/mean"});
        out += row("V (V)", cells(0, 1, 2, 27));
        out += row("V 12/23/31 (V)", cells(3, 4, 5, 28));
        out += row("I (A)", cells(6, 7, 8, 29));
        out += row("P (W)", cells(10, 11, 12, 13));
        out += row("Q (var)", cells(14, 15, 16, 17));
        out += row("S (VA)", cells(18, 19, 20, 21));
        out += row("PF", cells(22, 23, 24, 25));
        // Neutral current and frequency have no per-phase values, so their rows carry a single
        // cell.
        out += row("I neutral (A)", {number(v[9])});
        out += row("f (Hz)", {number(v[26])});
        print(out);
        return kExitOk;
    });
}

// ---- energies ----------------------------------------------------------------------------------

// Element i of the energies and times: 9, 10, 20 and 21 are counts (signed
// 32-bit), the others singles, all handed over as doubles.
tool::Value energy(const std::array<double, 22>& e, std::size_t i) {
    // The count elements are converted to long long, which drops any fraction; the rest are
    // narrowed back to float so they print as singles.
    if (i == 9 || i == 10 || i == 20 || i == 21) return tool::Value(static_cast<long long>(e[i]));
    return tool::Value(static_cast<float>(e[i]));
}

int energies(const Call& call) {
    // Four reads chained with ||: the first failure skips the rest and prints nothing but its
    // warning. The three tariff arrays share one length, so the text table indexes all of them
    // with the same i.
    return with_link(call, [&](const Link& l) {
        std::array<double, 22> e{};
        std::array<float, 34> tariffs{}, costs{}, co2{};
        if (!run(l, "reading the energies and times",
                 [&] { return Zorv_PQX7_LeerEnergias_Tiempos(l.port, l.id, e.data(), l.phone, l.tcp_port, l.ip); }) ||
            !run(l, "reading the tariff counters",
                 [&] {
                     return Zorv_PQX7_LeerContadoresTarifas(l.port, l.id, tariffs.data(), l.phone, l.tcp_port, l.ip);
                 }) ||
            !run(l, "reading the tariff costs",
                 [&] { return Zorv_PQX7_LeerCostesTarifas(l.port, l.id, costs.data(), l.phone, l.tcp_port, l.ip); }) ||
            !run(l, "reading the tariff emissions", [&] {
                return Zorv_PQX7_LeerEmisionesCO2Tarifas(l.port, l.id, co2.data(), l.phone, l.tcp_port, l.ip);
            }))
            return kExitFailed;
        if (call.options.json) {
            // Built by hand because json_array would pass every double through value_of and print
            // the counts as floats.
            std::string times = "[";
            for (std::size_t i = 0; i < e.size(); ++i)
                times.append(i > 0 ? ", " : "").append(tool::json_value(energy(e, i)));
            print("{\"energies_times\": " + times + "]" +
                  ", \"tariffs\": " + json_array(tariffs.data(), tariffs.size()) + ", \"costs\": " +
                  json_array(costs.data(), costs.size()) + ", \"co2\": " + json_array(co2.data(), co2.size()) + "}\n");
            return kExitOk;
        }
        std::string out = "Energies and times (elements 9, 10, 20, 21 are counts):\n";
        for (std::size_t i = 0; i < e.size(); ++i)
            out += row("  " + std::to_string(i), {tool::text_value(energy(e, i))});
        out += row("Tariff", {"counter", "cost", "CO2"});
        for (std::size_t i = 0; i < tariffs.size(); ++i)
            out += row("  " + std::to_string(i), {number(tariffs[i]), number(costs[i]), number(co2[i])});
        print(out);
        return kExitOk;
    });
}

// ---- harmonics and FFT -------------------------------------------------------------------------

int harmonics(const Call& call) {
    // Six single THD reads, one per phase of voltage and current, then the 18-value block; any
    // failure ends the command before any output.
    return with_link(call, [&](const Link& l) {
        using Reader = int (*)(int, unsigned char, float*, const char*, int, const char*);
        // The order V1, V2, V3, IL1, IL2, IL3 fixes thd[0..5], which the text rows and the labels
        // from pqx7::kThd must follow.
        constexpr Reader kThd[] = {Zorv_PQX7_Leer_THDV1,  Zorv_PQX7_Leer_THDV2,  Zorv_PQX7_Leer_THDV3,
                                   Zorv_PQX7_Leer_THDIL1, Zorv_PQX7_Leer_THDIL2, Zorv_PQX7_Leer_THDIL3};
        std::array<float, 6> thd{};
        std::array<float, 18> all{};
        for (std::size_t k = 0; k < thd.size(); ++k)
            if (!run(l, "reading the THD", [&] { return kThd[k](l.port, l.id, &thd[k], l.phone, l.tcp_port, l.ip); }))
                return kExitFailed;
        if (!run(l, "reading the harmonic distortion",
                 [&] { return Zorv_PQX7_LeerHarmonicosTHD(l.port, l.id, all.data(), l.phone, l.tcp_port, l.ip); }))
            return kExitFailed;
        if (call.options.json) {
            std::vector<tool::Field> fields;
            for (std::size_t k = 0; k < thd.size(); ++k)
                fields.push_back({"thd" + lower(pqx7::kThd[k]), thd[k]});
            // render_fields ends its object with "}\n"; the two pop_back calls strip those so one
            // more member can be appended, and "}\n" is written back after it. A change in how
            // render_fields ends its output breaks this.
            std::string out = tool::render_fields(fields, true);
            out.pop_back();  // "}\n"
            out.pop_back();
            print(out + ", \"harmonics_thd\": " + json_array(all.data(), all.size()) + "}\n");
            return kExitOk;
        }
        std::string out = row("THD (%)", {"L1", "L2", "L3"});
        out += row("  V", {number(thd[0]), number(thd[1]), number(thd[2])});
        out += row("  I", {number(thd[3]), number(thd[4]), number(thd[5])});
        // Registers 528 to 533 are the THD above; the rest as read.
        out += "Registers 534 to 545 as read:\n";
        // Skips all[0..5], the THD shown above, and prints the rest in rows of six labelled 528 +
        // i: i = 6 gives 534, i = 12 gives 540, and the loop stops at 18.
        for (std::size_t i = 6; i < all.size(); i += 6)
            out += row("  " + std::to_string(528 + i), {number(all[i]), number(all[i + 1]), number(all[i + 2]),
                                                        number(all[i + 3]), number(all[i + 4]), number(all[i + 5])});
        print(out);
        return kExitOk;
    });
}

// Reads the whole spectrum into one array and splits it into pqx7::kBloquesFFT blocks, block b
// starting at pqx7::kSaltoFFT * b and kLineasFFT long, so kSaltoFFT * (kBloquesFFT - 1) +
// kLineasFFT must not exceed ZORV_PQX7_FFT.
int fft(const Call& call) {
    return with_link(call, [&](const Link& l) {
        std::array<float, ZORV_PQX7_FFT> f{};
        if (!run(l, "reading the FFT",
                 [&] { return Zorv_PQX7_LeerFFT(l.port, l.id, f.data(), l.phone, l.tcp_port, l.ip); }))
            return kExitFailed;
        if (call.options.json) {
            std::string out = "{\"blocks\": [";
            for (int b = 0; b < pqx7::kBloquesFFT; ++b)
                out += (b > 0 ? ", " : "") + json_array(f.data() + pqx7::kSaltoFFT * b, pqx7::kLineasFFT);
            print(out + "]}\n");
            return kExitOk;
        }
        // The header names six blocks by hand while the rows follow pqx7::kBloquesFFT, so the two
        // must agree.
        std::string out = row("line", {"block 0", "block 1", "block 2", "block 3", "block 4", "block 5"});
        // The text transposes the blocks: row line holds element line of every block.
        for (int line = 0; line < pqx7::kLineasFFT; ++line) {
            std::vector<std::string> cells;
            for (int b = 0; b < pqx7::kBloquesFFT; ++b)
                cells.push_back(number(f[pqx7::kSaltoFFT * b + line]));
            out += row(std::to_string(line), cells);
        }
        print(out);
        return kExitOk;
    });
}

// ---- maxima, demand, configuration -------------------------------------------------------------

int maxmin(const Call& call) {
    // 54 floats read at once; text shows them as 27 numbered pairs, pair i / 2 holding m[i] and
    // m[i + 1], while JSON keeps the flat array.
    return with_link(call, [&](const Link& l) {
        std::array<float, 54> m{};
        if (!run(l, "reading the maxima and minima",
                 [&] { return Zorv_PQX7_LeerMaxMin(l.port, l.id, m.data(), l.phone, l.tcp_port, l.ip); }))
            return kExitFailed;
        if (call.options.json) {
            print("{\"maxmin\": " + json_array(m.data(), m.size()) + "}\n");
            return kExitOk;
        }
        std::string out = row("pair", {"first", "second"});
        for (std::size_t i = 0; i < m.size(); i += 2)
            out += row(std::to_string(i / 2), {number(m[i]), number(m[i + 1])});
        print(out);
        return kExitOk;
    });
}

// Two reads, the second only when the first succeeds; the four configuration values are shorts,
// printed as integers in both forms.
int demand(const Call& call) {
    return with_link(call, [&](const Link& l) {
        std::array<float, 22> d{};
        std::array<short, 4> config{};
        if (!run(l, "reading the maximum demand",
                 [&] { return Zorv_PQX7_LeerMaximaDemanda(l.port, l.id, d.data(), l.phone, l.tcp_port, l.ip); }) ||
            !run(l, "reading the demand configuration", [&] {
                return Zorv_PQX7_LeerConfigMaximaDemanda(l.port, l.id, config.data(), l.phone, l.tcp_port, l.ip);
            }))
            return kExitFailed;
        if (call.options.json) {
            print("{\"demand\": " + json_array(d.data(), d.size()) +
                  ", \"config\": " + json_array(config.data(), config.size()) + "}\n");
            return kExitOk;
        }
        std::string out;
        for (std::size_t i = 0; i < d.size(); ++i)
            out += row(std::to_string(i), {number(d[i])});
        out += row("config", {std::to_string(config[0]), std::to_string(config[1]), std::to_string(config[2]),
                              std::to_string(config[3])});
        print(out);
        return kExitOk;
    });
}

int config(const Call& call) {
    // Read before the lambda and captured by reference; without --show-password the first basic
    // register prints as null in JSON and "hidden" in text.
    const bool show_password = call.has("--show-password");
    return with_link(call, [&](const Link& l) {
        std::array<unsigned char, 44> basic{};
        std::array<unsigned char, 38> outputs{};
        std::array<float, 32> costs{}, co2{};
        if (!run(l, "reading the basic configuration",
                 [&] {
                     return Zorv_PQX7_LeerConfiguracionBasica(l.port, l.id, basic.data(), l.phone, l.tcp_port, l.ip);
                 }) ||
            !run(l, "reading the outputs' configuration",
                 [&] {
                     return Zorv_PQX7_LeerConfigRelesPQX7(l.port, l.id, outputs.data(), l.phone, l.tcp_port, l.ip);
                 }) ||
            !run(l, "reading the cost tariffs",
                 [&] {
                     return Zorv_PQX7_LeerConfigCostesTarifas(l.port, l.id, costs.data(), l.phone, l.tcp_port, l.ip);
                 }) ||
            !run(l, "reading the CO2 tariffs", [&] {
                return Zorv_PQX7_LeerConfigEmisionesCO2Tarifas(l.port, l.id, co2.data(), l.phone, l.tcp_port, l.ip);
            }))
            return kExitFailed;
        // 44 bytes give the 22 basic registers b and 38 bytes the 19 output registers r, each high
        // byte first.
        const auto b = registers(basic.data(), basic.size());
        const auto r = registers(outputs.data(), outputs.size());
        if (call.options.json) {
            // The user password (register 2050) only when asked for.
            std::string basic_json = "[" + (show_password ? std::to_string(b[0]) : std::string("null"));
            for (std::size_t i = 1; i < b.size(); ++i)
                basic_json.append(", ").append(std::to_string(b[i]));
            print("{\"basic\": " + basic_json + "]" +
                  ", \"outputs\": " + json_registers(outputs.data(), outputs.size()) +
                  ", \"cost_tariffs\": " + json_array(costs.data(), costs.size()) +
                  ", \"co2_tariffs\": " + json_array(co2.data(), co2.size()) + "}\n");
            return kExitOk;
        }
        // Text labels register i as 2050 + i, so b[1] shows as 2051 and b[21] as 2071.
        std::string out = "Basic configuration (input 2050..2071):\n";
        out += row("  2050 password", {show_password ? std::to_string(b[0]) : std::string("hidden")});
        for (std::size_t i = 1; i < b.size(); ++i)
            out += row("  " + std::to_string(2050 + i), {std::to_string(b[i])});
        // Only three output registers appear in text, r[0], r[9] and r[18], while JSON carries all
        // 19.
        out += row("DO1 mode", {std::to_string(r[0])});
        out += row("DO2 mode", {std::to_string(r[9])});
        out += row("outputs (1287)", {std::to_string(r[18])});
        out += row("Tariff", {"cost", "CO2"});
        // costs and co2 both have 32 entries, so one index walks both.
        for (std::size_t i = 0; i < costs.size(); ++i)
            out += row("  " + std::to_string(i), {number(costs[i]), number(co2[i])});
        print(out);
        return kExitOk;
    });
}

// ---- modules and versions ----------------------------------------------------------------------

int modules(const Call& call) {
    // Reads the connected-modules pair, then each of the four slots' input and output
    // configuration in slot order; a failure anywhere ends the command with nothing printed.
    return with_link(call, [&](const Link& l) {
        using Reader = int (*)(int, unsigned char, unsigned char*, const char*, int, const char*);
        constexpr Reader kInputs[] = {Zorv_PQX7_LeerConfigModuloDM7_X1, Zorv_PQX7_LeerConfigModuloDM7_X2,
                                      Zorv_PQX7_LeerConfigModuloDM7_X3, Zorv_PQX7_LeerConfigModuloDM7_X4};
        constexpr Reader kOutputs[] = {Zorv_PQX7_LeerConfigModuloDM6_DO_X1, Zorv_PQX7_LeerConfigModuloDM6_DO_X2,
                                       Zorv_PQX7_LeerConfigModuloDM6_DO_X3, Zorv_PQX7_LeerConfigModuloDM6_DO_X4};
        std::array<short, 2> connected{};
        if (!run(l, "reading the modules connected", [&] {
                return Zorv_PQX7_LeerModulosConectados(l.port, l.id, connected.data(), l.phone, l.tcp_port, l.ip);
            }))
            return kExitFailed;
        // Per slot 24 input bytes and 38 output bytes are read; only in[n][0..3] and
        // out[n][36..37] are shown, in JSON and in text.
        std::array<std::array<unsigned char, 24>, 4> in{};
        std::array<std::array<unsigned char, 38>, 4> out{};
        for (int n = 0; n < 4; ++n) {
            if (!run(l, "reading the slot's inputs",
                     [&] { return kInputs[n](l.port, l.id, in[n].data(), l.phone, l.tcp_port, l.ip); }) ||
                !run(l, "reading the slot's outputs",
                     [&] { return kOutputs[n](l.port, l.id, out[n].data(), l.phone, l.tcp_port, l.ip); }))
                return kExitFailed;
        }
        if (call.options.json) {
            std::string text = "{\"connected\": " + json_array(connected.data(), connected.size()) + ", \"slots\": [";
            for (int n = 0; n < 4; ++n)
                text += std::string(n > 0 ? ", " : "") + "{\"slot\": " + std::to_string(n + 1) +
                        ", \"inputs\": " + json_bytes(in[n].data(), 4) +
                        ", \"outputs\": " + json_bytes(out[n].data() + 36, 2) + "}";
            print(text + "]}\n");
            return kExitOk;
        }
        // Text has one column per slot, X1 to X4, with rows for inputs 1 to 4 and outputs 1 to 2.
        std::string text = row("connected", {std::to_string(connected[0]), std::to_string(connected[1])});
        text += row("", {"X1", "X2", "X3", "X4"});
        for (int i = 0; i < 4; ++i)
            text += row("input " + std::to_string(i + 1), {std::to_string(in[0][i]), std::to_string(in[1][i]),
                                                           std::to_string(in[2][i]), std::to_string(in[3][i])});
        for (int i = 0; i < 2; ++i)
            text += row("output " + std::to_string(i + 1),
                        {std::to_string(out[0][36 + i]), std::to_string(out[1][36 + i]), std::to_string(out[2][36 + i]),
                         std::to_string(out[3][36 + i])});
        print(text);
        return kExitOk;
    });
}

// The firmware versions arrive as 80 raw bytes turned into a string; trailing blanks and NULs are
// trimmed, NULs further in are kept.
int versions(const Call& call) {
    return with_link(call, [&](const Link& l) {
        std::array<unsigned char, 80> v{};
        if (!run(l, "reading the firmware versions",
                 [&] { return Zorv_PQX7_LeerVersionesFirmware(l.port, l.id, v.data(), l.phone, l.tcp_port, l.ip); }))
            return kExitFailed;
        std::string text(v.begin(), v.end());
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        // JSON gets the trimmed bytes as they are; only the text form replaces control and
        // non-ASCII bytes, so an inner NUL prints as '.'.
        if (call.options.json) {
            print(tool::render_fields({{"versions", text}}, true));
        } else {
            // Printable characters only: the bytes are the instrument's.
            for (char& c : text)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '.';
            print(text + "\n");
        }
        return kExitOk;
    });
}

// ---- output, clear, records --------------------------------------------------------------------

int output(const Call& call) {
    // Argument checks come before with_link, so a bad output, state or slot is refused without
    // opening the link; slot stays 0, the PQX7 itself, when --slot is absent.
    long long which = 0, slot = 0;
    if (!parse_int(call.args[0], 1, 2, which)) return fail(kExitUsage, "the output is 1 or 2");
    bool on = false;
    // on and 1 switch on, off and 0 switch off; any other word, "ON" included, is refused.
    if (call.args[1] == "on" || call.args[1] == "1") {
        on = true;
    } else if (call.args[1] != "off" && call.args[1] != "0") {
        return fail(kExitUsage, "the state is on or off");
    }
    std::string_view slot_text;
    if (call.value("--slot", slot_text) && !parse_int(slot_text, 1, 4, slot))
        return fail(kExitUsage, "--slot must be 1 to 4");
    using Switch = int (*)(int, unsigned char, int, const char*, int, const char*);
    // [slot][output - 1]; slot 0 is the PQX7's own.
    constexpr Switch kSwitches[5][2] = {
        {Zorv_PQX7_Cambia_Estado_DO1, Zorv_PQX7_Cambia_Estado_DO2},
        {Zorv_PQX7_Cambia_Estado_DO1_X1, Zorv_PQX7_Cambia_Estado_DO2_X1},
        {Zorv_PQX7_Cambia_Estado_DO1_X2, Zorv_PQX7_Cambia_Estado_DO2_X2},
        {Zorv_PQX7_Cambia_Estado_DO1_X3, Zorv_PQX7_Cambia_Estado_DO2_X3},
        {Zorv_PQX7_Cambia_Estado_DO1_X4, Zorv_PQX7_Cambia_Estado_DO2_X4},
    };
    // Indexes the table with the checked values: "output 2 on --slot 3" calls kSwitches[3][1], the
    // DO2 of X3, with 1.
    return with_link(call, [&](const Link& l) {
        if (!run(l, "switching the output",
                 [&] { return kSwitches[slot][which - 1](l.port, l.id, on ? 1 : 0, l.phone, l.tcp_port, l.ip); }))
            return kExitFailed;
        // JSON reports slot 0 when the PQX7's own output was switched.
        if (call.options.json)
            print(tool::render_fields({{"output", which}, {"slot", slot}, {"state", std::string(on ? "on" : "off")}},
                                      true));
        return kExitOk;
    });
}

// Maps the word to its library call before the link opens, so an unknown word is a usage error
// with nothing sent.
int clear(const Call& call) {
    using Command = int (*)(int, unsigned char, int, const char*, int, const char*);
    static constexpr struct {
        std::string_view what;
        Command fn;
    } kClears[] = {
        {"energy", Zorv_PQX7_BorrarContadoresEnergia},
        {"demand", Zorv_PQX7_BorrarMaxDemanda},
        {"maxmin", Zorv_PQX7_BorrarMaxMin},
        {"pulses", Zorv_PQX7_BorrarContadoresPulsos},
        {"hours", Zorv_PQX7_BorrarCuentaHoras},
        {"dm1", Zorv_PQX7_DM1BorrarRegistros},
    };
    Command fn = nullptr;
    // No break: the names are distinct, so at most one entry matches and fn ends up as that
    // entry's call.
    for (const auto& c : kClears)
        if (c.what == call.args[0]) fn = c.fn;
    if (fn == nullptr)
        return fail(kExitUsage, "clear what? energy, demand, maxmin, pulses, hours or dm1, not '" +
                                    std::string(call.args[0]) + "'");
    return with_link(call, [&](const Link& l) {
        if (!run(l, "the clear command", [&] { return fn(l.port, l.id, 0, l.phone, l.tcp_port, l.ip); }))
            return kExitFailed;
        if (call.options.json) print(tool::render_fields({{"cleared", std::string(call.args[0])}}, true));
        return kExitOk;
    });
}

// All three arguments are range-checked before the link opens; LENGTH counts 16-bit registers.
int dm1_records(const Call& call) {
    long long file = 0, record = 0, length = 0;
    if (!parse_int(call.args[0], 0, 65535, file)) return fail(kExitUsage, "FILE must be 0 to 65535");
    if (!parse_int(call.args[1], 0, 65535, record)) return fail(kExitUsage, "RECORD must be 0 to 65535");
    if (!parse_int(call.args[2], 1, ZORV_PQX7_REGISTRO_DM1_MAX, length))
        return fail(kExitUsage, "LENGTH (registers) must be 1 to " + std::to_string(ZORV_PQX7_REGISTRO_DM1_MAX));
    return with_link(call, [&](const Link& l) {
        // Sized for the largest LENGTH so any valid request fits; only the first 2 * length bytes
        // are used, e.g. LENGTH 16 reads 32 bytes into 16 registers.
        std::array<unsigned char, 2 * ZORV_PQX7_REGISTRO_DM1_MAX> buf{};
        const std::size_t bytes = static_cast<std::size_t>(2 * length);
        if (!run(l, "reading the DM1 record", [&] {
                return Zorv_PQX7_LecturaHistoricosDM1(l.port, l.id, buf.data(), static_cast<int>(file),
                                                      static_cast<int>(record), static_cast<int>(length), l.phone,
                                                      l.tcp_port, l.ip);
            }))
            return kExitFailed;
        if (call.options.json) {
            print("{\"file\": " + std::to_string(file) + ", \"record\": " + std::to_string(record) +
                  ", \"registers\": " + json_registers(buf.data(), bytes) + "}\n");
            return kExitOk;
        }
        std::string out;
        char word[8];
        const auto r = registers(buf.data(), bytes);
        // Four hex digits per register, eight to a line: i = 0 starts the text, each other
        // multiple of 8 starts a new line, the rest get one blank; 10 registers give a line of 8
        // and a line of 2.
        for (std::size_t i = 0; i < r.size(); ++i) {
            std::snprintf(word, sizeof word, "%04X", r[i]);
            out += i % 8 == 0 ? (i > 0 ? "\n" : "") : " ";
            out += word;
        }
        print(out + "\n");
        return kExitOk;
    });
}

// Declared with a trailing '=' while output reads it through call.value("--slot"); it is the only
// flag here that takes a value.
constexpr std::string_view kSlotFlag[] = {"--slot="};
constexpr std::string_view kPasswordFlag[] = {"--show-password"};

// The argument counts guard the unchecked call.args indexes in output (2), clear (1) and
// dm1_records (3).
constexpr Subcommand kSubcommands[] = {
    {"values",
     "",
     "the 30 instantaneous values, phases in columns; --json: {\"v1\": ..., \"v2\":\n"
     "..., \"il1\": ..., \"pf\": ..., \"fr\": ..., \"imedia\": ...}",
     "zorv --ip 192.168.1.20 pqx7 values",
     {},
     0,
     0,
     values},
    {"energies",
     "",
     "energies and times (22), tariff counters, costs and CO2 (34 each); --json:\n"
     "{\"energies_times\": [...], \"tariffs\": [...], \"costs\": [...], \"co2\": [...]}",
     "zorv --port 3 --device /dev/ttyUSB0 --id 5 pqx7 energies",
     {},
     0,
     0,
     energies},
    {"harmonics",
     "",
     "THD of the voltages and currents (%), and registers 528 to 545; --json:\n"
     "{\"thdv1\": ..., \"thdil3\": ..., \"harmonics_thd\": [...]}",
     "zorv --ip 192.168.1.20 pqx7 harmonics",
     {},
     0,
     0,
     harmonics},
    {"fft",
     "",
     "the spectrum: six blocks of 62 lines in columns; --json: {\"blocks\": [[...], ...]}",
     "zorv --ip 192.168.1.20 pqx7 fft --json",
     {},
     0,
     0,
     fft},
    {"maxmin",
     "",
     "maxima and minima, 54 values in pairs; --json: {\"maxmin\": [...]}",
     "zorv --ip 192.168.1.20 pqx7 maxmin",
     {},
     0,
     0,
     maxmin},
    {"demand",
     "",
     "maximum demand (22) and its configuration (4); --json: {\"demand\": [...], \"config\": [...]}",
     "zorv --ip 192.168.1.20 pqx7 demand",
     {},
     0,
     0,
     demand},
    {"config", "",
     "basic configuration, outputs' configuration, cost and CO2 tariffs; --json:\n"
     "{\"basic\": [22 registers], \"outputs\": [19], \"cost_tariffs\": [...], \"co2_tariffs\": [...]}.\n"
     "The user password (register 2050, the first of basic) shows as hidden\n"
     "(null) unless --show-password is given.",
     "zorv --ip 192.168.1.20 pqx7 config", kPasswordFlag, 0, 0, config},
    {"modules",
     "",
     "modules connected, and the inputs and outputs of slots X1 to X4; --json:\n"
     "{\"connected\": [a, b], \"slots\": [{\"slot\": 1, \"inputs\": [4], \"outputs\": [2]}, ...]}",
     "zorv --ip 192.168.1.20 pqx7 modules",
     {},
     0,
     0,
     modules},
    {"versions",
     "",
     "the firmware versions (80 characters); --json: {\"versions\": \"...\"}",
     "zorv --ip 192.168.1.20 pqx7 versions",
     {},
     0,
     0,
     versions},
    {"output", "1|2 on|off",
     "switch the PQX7's output 1 or 2 (coil 0 or 1), or with --slot N that of the\n"
     "module in slot N (coil 2N or 2N + 1); --json: {\"output\": 1, \"slot\": 0, \"state\": \"on\"}",
     "zorv --ip 192.168.1.20 pqx7 output 2 on --slot 3", kSlotFlag, 2, 2, output},
    {"clear",
     "energy|demand|maxmin|pulses|hours|dm1",
     "clear stored values (function 14 commands 1, 2, 3, 5, 6 and 7); --json:\n"
     "{\"cleared\": \"energy\"}",
     "zorv --ip 192.168.1.20 pqx7 clear maxmin",
     {},
     1,
     1,
     clear},
    {"dm1-records",
     "FILE RECORD LENGTH",
     "read LENGTH registers (1 to 124) of a DM1 record (function 20), shown as\n"
     "hexadecimal registers; --json: {\"file\": F, \"record\": R, \"registers\": [...]}",
     "zorv --ip 192.168.1.20 pqx7 dm1-records 1 0 16",
     {},
     3,
     3,
     dm1_records},
};

// The false fills the engine's relay field; with_link refuses --relay besides.
constexpr Engine kEngine{
    "pqx7",
    "The PQX7 three-phase power analyser. Exit 1 when a transaction fails (the\n"
    "message tells which and what came back). --id is the PQX7's address (1 to 247).",
    kSubcommands,
    false,  // no relay
};

}  // namespace

const Engine& pqx7_engine() {
    return kEngine;
}

}  // namespace zorv_tool
