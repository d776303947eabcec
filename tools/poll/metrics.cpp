/*
 * Turns the meters' last readings and counters into Prometheus's text exposition format and serves
 * that text over HTTP with libmicrohttpd. exposition() builds the page from maps the caller passes
 * in, and metric_name() with the kUnits table picks each value's gauge name and scale from its
 * key's prefix. MetricsServer::start() binds a daemon whose internal thread calls
 * MetricsHandler::answer() for every request. answer() asks the server's snapshot_ callback for
 * the body of /metrics, returns 404 for any other path and returns 405 for methods other than GET
 * and HEAD.
 */
#include "tools/poll/metrics.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/common/output.h"

namespace zorv_poll {

namespace {

// The unit of each value a driver publishes, as Prometheus names units: its
// base units, so the energies, published in kWh and kvarh, are shown in
// joules and var-seconds.
struct Unit {
    const char* prefix;  // key prefix
    const char* unit;
    const char* help;
    double scale = 1;
};
// Order matters here, because unit_of() takes the first prefix that matches: "pf1" must reach "pf"
// (ratio) before "p" (watts), and "vfmedia" must reach its own entry before "v".
constexpr Unit kUnits[] = {
    {"voltage", "volts", "voltage"},
    {"current", "amperes", "current"},
    {"power", "watts", "active power"},
    {"energy1", "joules", "first (active) energy counter", 3.6e6},
    {"energy2", "var_seconds", "second (reactive) energy counter", 3.6e6},
    {"time", "seconds", "time counter"},
    {"vfmedia", "volts", "mean phase voltage"},
    {"vlmedia", "volts", "mean line voltage"},
    {"imedia", "amperes", "mean current"},
    {"ifn", "amperes", "neutral current"},
    {"pf", "ratio", "power factor"},
    {"fr", "hertz", "frequency"},
    {"v", "volts", "voltage"},
    {"il", "amperes", "current"},
    {"p", "watts", "active power"},
    {"q", "vars", "reactive power"},
    {"s", "volt_amperes", "apparent power"},
};

// A linear search that returns the first match. It returns nullptr when no prefix fits, and then
// the gauge has no unit suffix and the key itself serves as its help text.
const Unit* unit_of(const std::string& key) {
    for (const Unit& u : kUnits)
        if (key.starts_with(u.prefix)) return &u;
    return nullptr;
}

// A number as the exposition format writes it, in the unit's base.
std::string sample(const std::string& number, const Unit* unit) {
    // The non-finite text forms nan, -nan, inf and -inf become the spellings the exposition format
    // uses, and they are never scaled.
    if (number == "nan" || number == "-nan") return "NaN";
    if (number == "inf") return "+Inf";
    if (number == "-inf") return "-Inf";
    // Unscaled values pass through as text, so the worker's digits are kept exactly.
    if (unit == nullptr || unit->scale == 1) return number;
    // For example, energy1 "1.5" (kWh) becomes 1.5 * 3.6e6 = 5400000 joules. Text that strtod
    // cannot parse counts as 0.
    return tool::format_number(std::strtod(number.c_str(), nullptr) * unit->scale);
}

// Meter names are letters, digits, '_' and '-': nothing to escape in a label.
std::string label(const std::string& meter) {
    // For example, meter "m1" gives {meter="m1"}.
    return "{meter=\"" + meter + "\"}";
}

// Writes the HELP and TYPE lines that must come once, before all samples of a family.
void family(std::string& out, const std::string& name, const char* type, const std::string& help) {
    out += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string metric_name(const std::string& key) {
    const Unit* u = unit_of(key);
    // For example, key "voltage1" gives "zorv_meter_voltage1_volts", and a key no prefix matches,
    // such as "xyz", gives "zorv_meter_xyz".
    return "zorv_meter_" + key + (u ? std::string("_") + u->unit : std::string());
}

std::string exposition(const std::map<std::string, MeterMetrics>& meters, const PollerMetrics& poller) {
    std::string out;
    // The gauges of the values, each family once with a sample per meter.
    std::vector<std::string> keys;
    // Collects the distinct keys in first-seen order, walking meters in name order, so that each
    // family is written once even when meters report different sets of keys.
    for (const auto& [name, m] : meters)
        for (const auto& [key, value] : m.values)
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    for (const std::string& key : keys) {
        const Unit* u = unit_of(key);
        family(out, metric_name(key), "gauge",
               std::string("Last reading: ") + (u ? u->help : key.c_str()) + " (" + key + ")");
        // For each key, every meter is scanned again; a meter without that key simply has no
        // sample in the family.
        for (const auto& [name, m] : meters)
            for (const auto& [k, value] : m.values)
                if (k == key) out += metric_name(key) + label(name) + " " + sample(value, u) + "\n";
    }
    family(out, "zorv_meter_up", "gauge", "1 when the meter's last reading succeeded");
    for (const auto& [name, m] : meters)
        out += "zorv_meter_up" + label(name) + (m.up ? " 1\n" : " 0\n");
    family(out, "zorv_meter_transactions_good_total", "counter", "Modbus transactions that succeeded");
    for (const auto& [name, m] : meters)
        out += "zorv_meter_transactions_good_total" + label(name) + " " + std::to_string(m.good) + "\n";
    family(out, "zorv_meter_transactions_failed_total", "counter", "Modbus transactions that failed");
    for (const auto& [name, m] : meters)
        out += "zorv_meter_transactions_failed_total" + label(name) + " " + std::to_string(m.failed) + "\n";
    family(out, "zorv_meter_last_success_timestamp_seconds", "gauge",
           "Time of the last good reading (seconds since the epoch; 0 never)");
    for (const auto& [name, m] : meters) {
        const long long ms = m.last_success_ms;
        char buf[32];
        // Splits milliseconds into seconds with three decimals: 1700000000123 becomes
        // "1700000000.123", and the never-succeeded value 0 becomes "0.000".
        std::snprintf(buf, sizeof buf, "%lld.%03lld", ms / 1000, ms % 1000);
        out += "zorv_meter_last_success_timestamp_seconds" + label(name) + " " + buf + "\n";
    }
    family(out, "zorv_poll_mqtt_connected", "gauge", "1 while the MQTT broker is connected");
    // Poller-wide families carry no meter label and have a single sample.
    out += std::string("zorv_poll_mqtt_connected ") + (poller.mqtt_connected ? "1\n" : "0\n");
    family(out, "zorv_poll_mqtt_published_total", "counter", "Readings the MQTT broker acknowledged");
    out += "zorv_poll_mqtt_published_total " + std::to_string(poller.published) + "\n";
    family(out, "zorv_poll_mqtt_dropped_total", "counter", "Readings dropped while the MQTT broker was unreachable");
    out += "zorv_poll_mqtt_dropped_total " + std::to_string(poller.dropped) + "\n";
    return out;
}

struct MetricsHandler {
    static MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* /*version*/, const char* /*upload_data*/, size_t* /*upload_data_size*/,
                             void** /*con_cls*/) {
        // cls is the MetricsServer that start() passed as the handler's argument.
        auto* self = static_cast<MetricsServer*>(cls);
        unsigned status = MHD_HTTP_OK;
        std::string body;
        const char* type = "text/plain; version=0.0.4; charset=utf-8";
        if (std::strcmp(url, "/metrics") != 0) {
            status = MHD_HTTP_NOT_FOUND;
            body = "not found: try /metrics\n";
            type = "text/plain; charset=utf-8";
        } else if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
            status = MHD_HTTP_METHOD_NOT_ALLOWED;
            body = "only GET\n";
            type = "text/plain; charset=utf-8";
        } else {
            // snapshot_ runs here, on the daemon's thread, so whatever it reads must be guarded
            // against the polling thread.
            body = self->snapshot_();
        }
        // MUST_COPY makes libmicrohttpd copy the body, so the local string may go away when this
        // returns.
        MHD_Response* response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
        MHD_add_response_header(response, "Content-Type", type);
        // A 405 response names the allowed methods in an Allow header.
        if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, "Allow", "GET, HEAD");
        const MHD_Result r = MHD_queue_response(connection, status, response);
        // Queueing takes its own reference to the response, so destroying it here only drops this
        // function's reference.
        MHD_destroy_response(response);
        return r;
    }
};

MetricsServer::~MetricsServer() {
    // Stops the daemon's thread before snapshot_ and this object go away, so no scrape can run
    // against a destroyed server.
    if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
}

bool MetricsServer::start(const std::string& host, int port, std::string& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port, which is read back after the daemon starts.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Only numeric IPv4 addresses are accepted; a host name such as "localhost" is refused here.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        error = "bad metrics address " + host;
        return false;
    }
    // errno is cleared so that the message adds a system reason only when the daemon start set
    // one.
    errno = 0;
    // SOCK_ADDR binds to the given address rather than to every interface. One internal thread
    // serves all requests, idle connections close after 10 s, and at most 64 connections are open
    // at once.
    daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, static_cast<uint16_t>(port),
                               nullptr, nullptr, &MetricsHandler::answer, this, MHD_OPTION_SOCK_ADDR, &addr,
                               MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_CONNECTION_LIMIT, 64u, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + " for /metrics" +
                (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string());
        return false;
    }
    // Reads back the port actually bound, which differs from the requested one when port 0 was
    // asked for; if no info is returned, the requested port is kept.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : port;
    return true;
}

}  // namespace zorv_poll
