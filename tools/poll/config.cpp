/*
 * Loads zorv-poll's INI file into a Config, and refuses anything doubtful together with its line.
 * scan reads the stream once to record where each section and key stands, and to reject malformed,
 * repeated or stray lines. The INI reader then reads the same path for the values. Values pairs
 * one scanned Section with that reader, so each value is range-checked and blamed on its own line.
 * Per-section functions fill Config, and load_config then checks meters against each other by link
 * and address. Every check throws Failure, which load_config catches and turns into the error
 * text.
 */
#include "tools/poll/config.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "rt/ini.h"
#include "tools/common/output.h"

namespace zorv_poll {

namespace {

struct Failure {
    int line;
    std::string reason;
};

// Where each section and key stands in the file. The values themselves come
// from the INI reader; this scan only finds lines and refuses the lines the
// reader would pass over in silence.
struct Key {
    std::string tag;
    int line;
};
struct Section {
    std::string name;
    int line;
    std::vector<Key> keys;
};

// Strips spaces and tabs from both ends and a carriage return from the end, so lines with CRLF
// endings compare like plain ones.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// ASCII-only lowering, used for every case-insensitive comparison of section names, keys and
// choice values; other bytes pass unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Lines are counted from 1 for messages. Blank lines and lines starting with ';' are skipped, a
// '[' line opens a section, and any other line must be 'key = value' inside a section. Section
// names are checked for repeats across the file, keys only within the current section, so [a]
// key=1 and [b] key=1 are both accepted.
std::vector<Section> scan(std::istream& in) {
    std::vector<Section> sections;
    std::set<std::string> names;
    std::string raw;
    for (int n = 1; std::getline(in, raw); ++n) {
        std::string_view line = raw;
        if (n == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        line = trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            if (close == std::string_view::npos) throw Failure{n, "a section name without its closing ']'"};
            if (!trim(line.substr(close + 1)).empty()) throw Failure{n, "text after the section name"};
            // The name is the trimmed text between '[' and the first ']', so '[ Meter:a ]' gives
            // 'Meter:a'.
            const std::string name(trim(line.substr(1, close - 1)));
            if (!names.insert(lower(name)).second) throw Failure{n, "section [" + name + "] appears twice"};
            sections.push_back({name, n, {}});
            continue;
        }
        const auto eq = line.find('=');
        // This is checked before the '=' test, so a line ahead of the first section is reported as
        // such even when it has no '='.
        if (sections.empty()) throw Failure{n, "a line before the first section"};
        if (eq == std::string_view::npos) throw Failure{n, "not a 'key = value' line"};
        // The key is the trimmed text before the first '='; the value is left to the INI reader,
        // so 'a = b = c' has the key 'a'.
        const std::string tag(trim(line.substr(0, eq)));
        if (tag.empty()) throw Failure{n, "a value without a key"};
        Section& s = sections.back();
        for (const Key& k : s.keys)
            if (lower(k.tag) == lower(tag))
                throw Failure{n, "key '" + tag + "' appears twice in [" + s.name + "] (first on line " +
                                     std::to_string(k.line) + ")"};
        s.keys.push_back({tag, n});
    }
    return sections;
}

// Lets a unique_ptr hand the reader's object to Ini_Dispose, so it is released both on success and
// when a Failure unwinds out of load_config's try block.
struct IniDeleter {
    void operator()(IniStruct* p) const { Ini_Dispose(p); }
};

// One section's values, each with the line it stands on.
class Values {
  public:
    // Holds a reference to the Section, so the scanned vector must outlive this object;
    // load_config keeps it alive for the whole loop.
    Values(IniText ini, const Section& s) : ini_(ini), section_(s) {}
    int line() const { return section_.line; }
    // Each stored key is lowered but tag is compared as given, so callers pass lowercase tags, as
    // every call here does. An absent key yields the section header's line.
    int line_of(std::string_view tag) const {
        for (const Key& k : section_.keys)
            if (lower(k.tag) == tag) return k.line;
        return section_.line;
    }
    // Presence rests on line_of: a key always stands below its header, so only a missing key
    // returns the section's own line.
    bool has(const char* tag) const { return line_of(tag) != section_.line; }
    std::string text(const char* tag, std::string fallback = {}) const {
        char* copy = nullptr;
        // A result of zero or less from the reader returns fallback; otherwise the reader's copy
        // is taken into a std::string and freed here.
        if (Ini_GetStringCopy(ini_, section_.name.c_str(), tag, &copy) <= 0) return fallback;
        std::string out = copy ? copy : "";
        std::free(copy);
        return out;
    }
    std::string required(const char* tag) const {
        // A missing key is blamed on the section header, an empty one on its own line.
        if (!has(tag)) throw Failure{line(), "[" + section_.name + "] needs '" + tag + "'"};
        const std::string v = text(tag);
        if (v.empty()) throw Failure{line_of(tag), std::string("'") + tag + "' is empty"};
        return v;
    }
    // An integer in [lo, hi] as the tools read one (decimal, or 0x and hexadecimal).
    long long integer(const char* tag, long long lo, long long hi, long long fallback) const {
        // An absent key returns fallback without a range check, so the fallback need not lie in
        // [lo, hi].
        if (!has(tag)) return fallback;
        const std::string v = text(tag);
        long long n = 0;
        if (!tool::parse_integer(v, lo, hi, n))
            throw Failure{line_of(tag), std::string("'") + tag + "' must be an integer from " + std::to_string(lo) +
                                            " to " + std::to_string(hi) + ", not '" + v + "'"};
        return n;
    }
    double number(const char* tag, double lo, double hi, double fallback) const {
        if (!has(tag)) return fallback;
        const std::string v = text(tag);
        double d = 0;
        if (!tool::parse_number(v, d) || d < lo || d > hi)
            throw Failure{line_of(tag), std::string("'") + tag + "' must be a number from " + tool::format_number(lo) +
                                            " to " + tool::format_number(hi) + ", not '" + v + "'"};
        return d;
    }
    // Every key is one of those the section takes.
    void only(std::initializer_list<std::string_view> known) const {
        // Lowered file keys are looked up in known, so known must be lowercase; the first stray
        // key in file order is reported.
        for (const Key& k : section_.keys)
            if (std::find(known.begin(), known.end(), lower(k.tag)) == known.end())
                throw Failure{k.line, "unknown key '" + k.tag + "' in [" + section_.name + "]"};
    }

  private:
    IniText ini_;
    const Section& section_;
};

// ADDR:PORT, ADDR a numeric IPv4 address or "localhost"; PORT 0 takes a free one.
void listen_address(const Values& v, Config& config) {
    // The last ':' splits host from port, so 'localhost:0' gives port 0. A text with no ':' leaves
    // port at -1 and is refused below.
    const std::string text = v.required("listen");
    const auto colon = text.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : text.substr(0, colon);
    if (host == "localhost") host = "127.0.0.1";
    int addr[4] = {};
    int port = -1;
    if (colon != std::string::npos) {
        const std::string p = text.substr(colon + 1);
        const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
        // The port must be all digits; '9100x' or nothing after ':' leaves port at -1.
        if (p.empty() || ec != std::errc() || end != p.data() + p.size()) port = -1;
    }
    int parts = 0;
    std::string_view rest = host;
    while (parts < 4) {
        unsigned n = 256;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        if (ec != std::errc() || n > 255 || end == rest.data()) break;
        addr[parts++] = static_cast<unsigned char>(n);
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        if (parts < 4) {
            if (!rest.starts_with('.')) break;
            rest.remove_prefix(1);
        }
    }
    if (parts != 4 || addr[0] > 255 || !rest.empty() || port < 0 || port > 65535)
        throw Failure{v.line_of("listen"),
                      "'listen' must be ADDR:PORT with a numeric IPv4 address (or localhost) "
                      "and a port from 0 to 65535, not '" +
                          text + "'"};
    config.metrics_host = host;
    config.metrics_port = port;
}

void broker(const Values& v, Config& config) {
    // Unknown keys are refused before any value is read, so a misspelt key never falls silently to
    // its default.
    v.only({"host", "port", "client_id", "topic_prefix", "username", "password_file", "tls_ca", "tls_cert", "tls_key",
            "keepalive"});
    Broker& b = config.broker;
    b.host = v.required("host");
    b.port = static_cast<int>(v.integer("port", 1, 65535, 1883));
    // The buffer starts zeroed and gethostname gets one byte less than it holds, so the name stays
    // terminated even when cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    b.client_id = v.text("client_id", std::string("zorv-poll-") + host);
    if (b.client_id.empty() || b.client_id.size() > 23 * 4)
        throw Failure{v.line_of("client_id"), "'client_id' must be 1 to 92 characters"};
    b.topic_prefix = v.text("topic_prefix", "zorv");
    if (b.topic_prefix.empty() || b.topic_prefix.find_first_of("+#") != std::string::npos ||
        b.topic_prefix.back() == '/')
        throw Failure{
            v.line_of("topic_prefix"),
            "'topic_prefix' must be a topic without '+', '#' or a trailing '/', not '" + b.topic_prefix + "'"};
    b.username = v.text("username");
    b.password_file = v.text("password_file");
    if (!b.password_file.empty() && b.username.empty())
        throw Failure{v.line_of("password_file"), "'password_file' needs 'username'"};
    b.tls_ca = v.text("tls_ca");
    b.tls_cert = v.text("tls_cert");
    b.tls_key = v.text("tls_key");
    if (b.tls_cert.empty() != b.tls_key.empty())
        throw Failure{v.line_of(b.tls_cert.empty() ? "tls_key" : "tls_cert"), "'tls_cert' and 'tls_key' go together"};
    if (!b.tls_cert.empty() && b.tls_ca.empty())
        throw Failure{v.line_of("tls_cert"), "a client certificate needs 'tls_ca'"};
    // Each named file is checked for read access at load time, so an unreadable certificate or
    // password file is reported at its line.
    for (const char* key : {"password_file", "tls_ca", "tls_cert", "tls_key"}) {
        const std::string file = v.text(key);
        if (!file.empty() && ::access(file.c_str(), R_OK) != 0)
            throw Failure{v.line_of(key), std::string("'") + key + "': cannot read " + file};
    }
    b.keepalive = static_cast<int>(v.integer("keepalive", 5, 3600, 30));
}

bool good_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// m.line is the header's line, which load_config cites later when two meters clash.
Meter meter(const Values& v, std::string name) {
    v.only({"driver", "port", "device", "baud", "mode", "ip", "tcp_port", "id", "interval"});
    Meter m;
    m.name = std::move(name);
    m.line = v.line();
    // The driver is matched in lowercase, so 'KV9TM' is accepted; the message quotes the value as
    // written.
    const std::string driver = lower(v.required("driver"));
    if (driver == "kv9tm")
        m.driver = Driver::Kv9tm;
    else if (driver == "pqx7")
        m.driver = Driver::Pqx7;
    else
        throw Failure{v.line_of("driver"), "'driver' must be kv9tm or pqx7, not '" + v.text("driver") + "'"};
    tool::LinkOptions& l = m.link;
    l.ip = v.text("ip");
    l.device = v.text("device");
    l.port_given = v.has("port");
    // ip is read first because port's default depends on it: 1 without ip, tool::kPortTcp with
    // one. port_given records whether the file named a port at all.
    l.port = static_cast<int>(v.integer("port", 1, tool::kPortModbusTcp, l.ip.empty() ? 1 : tool::kPortTcp));
    l.baud = static_cast<int>(v.integer("baud", 50, 4000000, 9600));
    l.mode = static_cast<int>(v.integer("mode", 0, 3, 0));
    l.tcp_port = static_cast<int>(v.integer("tcp_port", 1, 65535, 502));
    l.id = static_cast<int>(v.integer("id", 1, 247, 1));
    if (l.ip.size() > 15) throw Failure{v.line_of("ip"), "'ip' must be at most 15 characters"};
    if (l.tcp()) {
        if (l.ip.empty()) throw Failure{v.line_of("port"), "the TCP link (port 99 or 100) needs 'ip'"};
        if (!l.device.empty()) throw Failure{v.line_of("device"), "'device' is for a serial port, not the TCP link"};
    } else {
        if (!l.ip.empty())
            throw Failure{v.line_of("ip"), "'ip' is for the TCP link; port " + std::to_string(l.port) +
                                               " is a serial port (leave 'port' out, or make it 99 or 100)"};
        // tcp_port is refused only when written; its default of 502 is still stored on serial
        // links.
        if (v.has("tcp_port")) throw Failure{v.line_of("tcp_port"), "'tcp_port' is for the TCP link"};
    }
    // The interval is in seconds, from 0.1 up to one day.
    m.interval = v.number("interval", 0.1, 86400, 10);
    return m;
}

}  // namespace

std::string Meter::link_key() const {
    if (link.tcp()) return "tcp " + link.ip + ":" + std::to_string(link.tcp_port);
    return "com " + std::to_string(link.port);
}

// The file is opened once to prove it readable and to report errno's text. It is then scanned, and
// read again by path through the INI reader.
std::optional<Config> load_config(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot read the file (" + std::string(std::strerror(errno)) + ")";
        return std::nullopt;
    }
    Config config;
    config.path = path;
    try {
        const std::vector<Section> sections = scan(in);
        std::unique_ptr<IniStruct, IniDeleter> ini(Ini_New(0));
        if (Ini_ReadFromFile(ini.get(), path.c_str()) < 0) throw Failure{0, "cannot read the file"};
        bool have_broker = false;
        std::map<std::string, const Meter*> by_link;
        // Section names are compared in lowercase, but a meter's name is cut from the name as
        // written, so [Meter:Pump1] yields the meter 'Pump1'.
        for (const Section& s : sections) {
            const Values v(ini.get(), s);
            const std::string name = lower(s.name);
            if (name == "broker") {
                broker(v, config);
                have_broker = true;
            } else if (name == "metrics") {
                v.only({"listen"});
                listen_address(v, config);
            } else if (name == "poller") {
                v.only({"processes", "pause_ms"});
                const std::string p = lower(v.text("processes", "per-link"));
                if (p == "per-link")
                    config.processes = Processes::PerLink;
                else if (p == "single")
                    config.processes = Processes::Single;
                else
                    throw Failure{v.line_of("processes"), "'processes' must be per-link or single, not '" + p + "'"};
                // pause_ms stays unset unless written, so a Config without it carries no pause
                // rather than the 150 fallback.
                if (v.has("pause_ms")) config.pause_ms = v.number("pause_ms", 0, tool::kMaxPauseMs, 150);
            } else if (name.starts_with("meter:")) {
                const std::string meter_name(trim(std::string_view(s.name).substr(6)));
                if (!good_name(meter_name))
                    throw Failure{s.line,
                                  "a meter's name is 1 to 64 letters, digits, '_' or '-', not '" + meter_name + "'"};
                config.meters.push_back(meter(v, meter_name));
            } else {
                throw Failure{s.line, "unknown section [" + s.name + "] (broker, metrics, poller, meter:NAME)"};
            }
        }
        // These checks run after all sections, so they report no line.
        if (!have_broker) throw Failure{0, "no [broker] section"};
        if (config.meters.empty()) throw Failure{0, "no [meter:NAME] section"};
        // Meters that share a link have addresses of their own on it, and
        // those that share a serial port share its settings.
        std::map<std::string, const Meter*> by_address;
        // The pointers kept in both maps stay valid because config.meters takes no more elements
        // after the section loop.
        for (const Meter& m : config.meters) {
            // The address key is the link key plus the unit id, e.g. 'com 1 5', so two meters may
            // share id 5 only on different links.
            const auto [at, unique] = by_address.emplace(m.link_key() + " " + std::to_string(m.link.id), &m);
            if (!unique)
                throw Failure{m.line, "meter " + m.name + " has the address (id " + std::to_string(m.link.id) +
                                          ") of " + at->second->name + " (line " + std::to_string(at->second->line) +
                                          ") on the same link"};
            // by_link keeps the first meter on each link, and every later one is compared with
            // that first one.
            const auto [it, fresh] = by_link.emplace(m.link_key(), &m);
            const Meter& first = *it->second;
            if (fresh) continue;
            if (m.link.tcp()) {
                // One connection carries one framing.
                if (m.link.modbus_tcp() != first.link.modbus_tcp())
                    throw Failure{m.line, "meter " + m.name + " shares " + m.link.ip + ":" +
                                              std::to_string(m.link.tcp_port) + " with " + first.name + " (line " +
                                              std::to_string(first.line) + ") but not its framing (port 99 or 100)"};
                continue;
            }
            if (m.link.device != first.link.device || m.link.baud != first.link.baud || m.link.mode != first.link.mode)
                throw Failure{m.line, "meter " + m.name + " shares COM" + std::to_string(m.link.port) + " with " +
                                          first.name + " (line " + std::to_string(first.line) +
                                          ") but not its device, baud and mode"};
        }
    } catch (const Failure& f) {
        error = f.line > 0 ? path + ":" + std::to_string(f.line) + ": " + f.reason : path + ": " + f.reason;
        return std::nullopt;
    }
    return config;
}

std::vector<std::vector<const Meter*>> worker_groups(const Config& config) {
    std::vector<std::vector<const Meter*>> groups;
    if (config.processes == Processes::Single) {
        groups.emplace_back();
        for (const Meter& m : config.meters)
            groups.back().push_back(&m);
        return groups;
    }
    std::map<std::string, std::size_t> index;
    for (const Meter& m : config.meters) {
        const auto [it, fresh] = index.emplace(m.link_key(), groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(&m);
    }
    return groups;
}

}  // namespace zorv_poll
