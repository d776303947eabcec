/*
 * Wraps one libmosquitto client, whose network thread (started by start()) calls on_connect,
 * on_disconnect and on_publish back with this object as userdata. Callers' threads use publish()
 * and retain(). connected_ and the counters are atomics, while mutex_ guards the message-id sets
 * and the retained map that the callbacks share. Readings go out with QoS 1 only while connected,
 * and their ids wait in pending_ until on_publish counts them; retained messages live in
 * retained_, and on_connect sends them all again. stop() follows a successful start(): it retains
 * "offline", waits for outstanding acknowledgements and disconnects; the destructor disconnects
 * only if stop() did not.
 */
#include "tools/poll/mqtt.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "tools/common/front.h"

namespace zorv_poll {

namespace {

std::string read_password(const std::string& path) {
    std::ifstream in(path);
    std::string password;
    // Only the first line of the file is used; a file that cannot be opened gives an empty
    // password.
    std::getline(in, password);
    // Drops a trailing carriage return, so a file saved with CRLF line endings still works.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

}  // namespace

Mqtt::Mqtt(const Broker& broker, std::string will_topic) : broker_(broker), will_topic_(std::move(will_topic)) {
    // Each instance initialises the library, and its destructor balances this with
    // mosquitto_lib_cleanup().
    mosquitto_lib_init();
}

Mqtt::~Mqtt() {
    if (m_ != nullptr) {
        if (started_) {
            mosquitto_disconnect(m_);
            mosquitto_loop_stop(m_, true);
        }
        mosquitto_destroy(m_);
    }
    mosquitto_lib_cleanup();
}

bool Mqtt::start(std::string& error) {
    // Asks for a clean session and registers this object as the userdata the callbacks receive.
    m_ = mosquitto_new(broker_.client_id.c_str(), true, this);
    if (m_ == nullptr) {
        error = "cannot create the MQTT client";
        return false;
    }
    mosquitto_connect_callback_set(m_, on_connect);
    mosquitto_disconnect_callback_set(m_, on_disconnect);
    mosquitto_publish_callback_set(m_, on_publish);
    // Reconnection waits 1 s, doubling with each failure up to 30 s.
    mosquitto_reconnect_delay_set(m_, 1, 30, true);
    // The will must be set before connecting. 7 is the length of "offline", and the will is sent
    // with QoS 1, retained.
    int rc = mosquitto_will_set(m_, will_topic_.c_str(), 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !broker_.username.empty()) {
        const std::string password =
            broker_.password_file.empty() ? std::string() : read_password(broker_.password_file);
        // With no password file, the username is sent without a password.
        rc = mosquitto_username_pw_set(m_, broker_.username.c_str(),
                                       broker_.password_file.empty() ? nullptr : password.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && !broker_.tls_ca.empty())
        rc = mosquitto_tls_set(m_, broker_.tls_ca.c_str(), nullptr,
                               broker_.tls_cert.empty() ? nullptr : broker_.tls_cert.c_str(),
                               broker_.tls_key.empty() ? nullptr : broker_.tls_key.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("cannot set up the MQTT client: ") + mosquitto_strerror(rc);
        return false;
    }
    // A broker that is down at start is tried again by the network thread,
    // as after any outage.
    rc = mosquitto_connect_async(m_, broker_.host.c_str(), broker_.port, broker_.keepalive);
    // Only a warning: start() still succeeds, because the loop thread started below keeps trying
    // to connect.
    if (rc != MOSQ_ERR_SUCCESS)
        tool::warn("MQTT broker " + broker_.host + ":" + std::to_string(broker_.port) + " not reached yet: " +
                   (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc)) + "; trying again");
    rc = mosquitto_loop_start(m_);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("cannot start the MQTT client: ") + mosquitto_strerror(rc);
        return false;
    }
    started_ = true;
    return true;
}

bool Mqtt::publish(const std::string& topic, const std::string& payload) {
    // Checked before locking, so a reading is counted as dropped at once rather than queued.
    if (!connected_) {
        ++dropped_;
        return false;
    }
    std::lock_guard lock(mutex_);
    int mid = 0;
    const int rc =
        mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        ++dropped_;
        return false;
    }
    // The mutex is held across the publish call and this insert, so on_publish, which takes the
    // same mutex, cannot look for the id before it is recorded.
    pending_.insert(mid);
    return true;
}

void Mqtt::retain(const std::string& topic, const std::string& payload) {
    std::lock_guard lock(mutex_);
    // The message is remembered even while disconnected, so on_connect sends it later. A later
    // call for the same topic replaces its payload.
    retained_[topic] = payload;
    if (connected_) send_retained(m_, topic, payload);
}

unsigned long long Mqtt::unacknowledged() const {
    std::lock_guard lock(mutex_);
    // Counts only readings; retained messages awaiting acknowledgement are not included.
    return pending_.size();
}

void Mqtt::stop(double timeout) {
    if (!started_) return;
    // Replaces the retained "online" with "offline", because the broker publishes the will only
    // when a connection drops without a clean disconnect.
    retain(will_topic_, "offline");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    // Ends when the connection drops, the deadline passes, or nothing awaits acknowledgement. With
    // a timeout of 2.0 the loop checks every 10 ms, about 200 times at most.
    while (connected_ && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            // Queued messages are not written yet (beyond the messages in
            // flight), so wait for the acknowledgements, not for the socket.
            if (pending_.empty() && retained_pending_.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mosquitto_disconnect(m_);
    // After the disconnect, waits for the network thread to finish on its own rather than
    // cancelling it.
    mosquitto_loop_stop(m_, false);
    // Cleared so the destructor does not disconnect a second time.
    started_ = false;
}

// With the mutex held.
void Mqtt::send_retained(mosquitto* m, const std::string& topic, const std::string& payload) {
    int mid = 0;
    const int rc = mosquitto_publish(m, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS)
        retained_pending_.insert(mid);
    else
        tool::warn("cannot publish " + topic + ": " + mosquitto_strerror(rc));
}

void Mqtt::on_connect(mosquitto* m, void* self_ptr, int rc) {
    auto* self = static_cast<Mqtt*>(self_ptr);
    // A nonzero code is the broker's refusal: the client stays disconnected and the library's
    // reconnect attempts continue.
    if (rc != 0) {
        tool::warn("MQTT broker " + self->broker_.host + ":" + std::to_string(self->broker_.port) +
                   " refused the connection: " + mosquitto_connack_string(rc));
        return;
    }
    std::lock_guard lock(self->mutex_);
    // Every connection restores "online" for the poller, replacing any "offline" stored earlier.
    self->retained_[self->will_topic_] = "online";
    self->retained_pending_.clear();  // those of the last connection are sent again here
    for (const auto& [topic, payload] : self->retained_)
        self->send_retained(m, topic, payload);
    // Set only after the retained messages are queued, so readings published from now on follow
    // the availability messages.
    self->connected_ = true;
    // For example, if 120 readings had been dropped at the disconnect and 135 have been dropped
    // now, 15 are reported as lost during the outage.
    const unsigned long long lost = self->dropped_ - self->dropped_at_disconnect_;
    tool::warn("connected to the MQTT broker " + self->broker_.host + ":" + std::to_string(self->broker_.port) +
               (lost > 0 ? "; " + std::to_string(lost) + " readings were dropped while it could not be reached" : ""));
}

void Mqtt::on_disconnect(mosquitto*, void* self_ptr, int rc) {
    auto* self = static_cast<Mqtt*>(self_ptr);
    // Cleared before taking the lock, so publish() starts dropping readings at once.
    self->connected_ = false;
    std::lock_guard lock(self->mutex_);
    // Records the dropped count so that on_connect can report how many were lost during this
    // outage.
    self->dropped_at_disconnect_ = self->dropped_;
    // A code of 0 is a disconnect that this client asked for, so no warning is given.
    if (rc != 0)
        tool::warn("lost the MQTT broker " + self->broker_.host + ":" + std::to_string(self->broker_.port) + " (" +
                   mosquitto_strerror(rc) + "); readings are dropped until it is back");
}

void Mqtt::on_publish(mosquitto*, void* self_ptr, int mid) {
    auto* self = static_cast<Mqtt*>(self_ptr);
    std::lock_guard lock(self->mutex_);
    // Only ids found in pending_ count as published readings; retained messages are tracked in
    // their own set.
    if (self->pending_.erase(mid) > 0) ++self->published_;
    self->retained_pending_.erase(mid);
}

}  // namespace zorv_poll
