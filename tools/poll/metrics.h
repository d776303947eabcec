// What /metrics shows: the last reading of every meter as gauges, its
// transaction counters and last success, and the poller's MQTT counters, in
// Prometheus's text exposition format (version 0.0.4); served by
// libmicrohttpd on its own thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace zorv_poll {

// "zorv_meter_voltage_volts": the gauge a published value becomes.
std::string metric_name(const std::string& key);

struct MeterMetrics {
    std::vector<std::pair<std::string, std::string>> values;  // key and number text, of the last good reading
    bool up = false;
    unsigned long long good = 0, failed = 0;
    long long last_success_ms = 0;  // 0: never
};

struct PollerMetrics {
    bool mqtt_connected = false;
    unsigned long long published = 0, dropped = 0;
};

// The exposition text: every family once, its samples together.
std::string exposition(const std::map<std::string, MeterMetrics>& meters, const PollerMetrics& poller);

class MetricsServer {
  public:
    // snapshot() runs on the server's thread for each scrape.
    explicit MetricsServer(std::function<std::string()> snapshot) : snapshot_(std::move(snapshot)) {}
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;
    // Listens on host:port (port 0 takes a free one); false with the reason.
    bool start(const std::string& host, int port, std::string& error);
    int port() const { return port_; }

  private:
    std::function<std::string()> snapshot_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;

    friend struct MetricsHandler;
};

}  // namespace zorv_poll
