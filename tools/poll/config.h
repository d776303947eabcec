// zorv-poll's configuration: one INI file with a [broker] section, an
// optional [metrics] and [poller] section, and one [meter:NAME] section per
// meter. The values are read with the platform's INI reader (rt/ini.h);
// what that reader forgives (a line without "=", a repeated key or section,
// an unknown key) a service must not run with, so the file is refused with
// its name, line and reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/common/front.h"

namespace zorv_poll {

enum class Driver { Kv9tm, Pqx7 };

struct Meter {
    std::string name;  // [meter:NAME]: letters, digits, '_' and '-'
    Driver driver = Driver::Kv9tm;
    tool::LinkOptions link;  // port, device, baud, mode, ip, tcp_port, id as the tools take them
    double interval = 10;    // seconds between two readings
    int line = 0;            // the section's line, for messages

    // The link this meter is reached over: meters with the same key share one
    // link (a serial bus, or one TCP endpoint) and are served in turn.
    std::string link_key() const;
};

struct Broker {
    std::string host;
    int port = 1883;
    std::string client_id;
    std::string topic_prefix = "zorv";
    std::string username;
    std::string password_file;
    std::string tls_ca, tls_cert, tls_key;
    int keepalive = 30;
};

// How meters on different links are served: a worker process per link
// (default), or one worker that reopens the TCP link for each meter.
enum class Processes { PerLink, Single };

struct Config {
    std::string path;
    Broker broker;
    std::optional<std::string> metrics_host;  // [metrics] listen = ADDR:PORT
    int metrics_port = 0;
    Processes processes = Processes::PerLink;
    std::optional<double> pause_ms;  // [poller] pause_ms: the Modbus engine's pause
    std::vector<Meter> meters;
};

// Reads and checks the file. On failure returns nullopt and sets error to
// "FILE:LINE: reason" (or "FILE: reason" when no line is at fault).
std::optional<Config> load_config(const std::string& path, std::string& error);

// Meters grouped as the workers serve them, in file order.
std::vector<std::vector<const Meter*>> worker_groups(const Config& config);

}  // namespace zorv_poll
