// The poller's one connection to the MQTT broker (libmosquitto, its own
// network thread). Readings go out with QoS 1 and count as published when
// the broker has acknowledged them; while the broker cannot be reached they
// are dropped and counted, not queued, so that a long outage neither grows
// memory nor floods the broker with stale readings when it is back. Retained
// messages (availability) are kept here and sent again on every connection,
// so a broker that restarted without its store still has them.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "tools/poll/config.h"

struct mosquitto;

namespace zorv_poll {

class Mqtt {
  public:
    // will_topic gets "offline" (retained) from the broker should the poller
    // go away without saying so; "online" is published on every connection.
    Mqtt(const Broker& broker, std::string will_topic);
    ~Mqtt();
    Mqtt(const Mqtt&) = delete;
    Mqtt& operator=(const Mqtt&) = delete;

    // Starts connecting (reconnecting with back-off, 1 s doubling to 30 s).
    // False with the reason when the client could not be set up at all.
    bool start(std::string& error);
    // A reading: true when handed to the connection, false when dropped.
    bool publish(const std::string& topic, const std::string& payload);
    // A retained message, sent now if connected and again on each connection.
    void retain(const std::string& topic, const std::string& payload);
    // Says "offline" for the poller, waits up to timeout seconds for what is
    // unacknowledged, and disconnects.
    void stop(double timeout);

    bool connected() const { return connected_; }
    unsigned long long published() const { return published_; }  // acknowledged by the broker
    unsigned long long dropped() const { return dropped_; }
    unsigned long long unacknowledged() const;

  private:
    static void on_connect(mosquitto*, void* self, int rc);
    static void on_disconnect(mosquitto*, void* self, int rc);
    static void on_publish(mosquitto*, void* self, int mid);

    Broker broker_;
    std::string will_topic_;
    mosquitto* m_ = nullptr;
    std::atomic<bool> connected_{false};
    std::atomic<unsigned long long> published_{0}, dropped_{0};
    unsigned long long dropped_at_disconnect_ = 0;
    mutable std::mutex mutex_;
    void send_retained(mosquitto* m, const std::string& topic, const std::string& payload);

    std::set<int> pending_;           // message ids of readings awaiting the broker's acknowledgement
    std::set<int> retained_pending_;  // and of retained messages
    std::map<std::string, std::string> retained_;
    bool started_ = false;
};

}  // namespace zorv_poll
