// The poller: reads the configuration, starts one worker process per link,
// takes their readings and publishes them to the MQTT broker and on
// /metrics. SIGTERM and SIGINT end it cleanly (meters and the poller said
// offline, what the broker has not acknowledged waited for a moment); SIGHUP
// reads the configuration again and keeps running on the old one if the new
// one is refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorv_poll {

// The program path that workers are started from (/proc/self/exe by default).
int run_supervisor(const std::string& config_path, const std::string& self_path);

// "2026-12-14T06:30:00.123Z"
std::string iso_time(long long epoch_ms);

// The state message of one reading: {"time": "...", "voltage": 230, ...};
// fields as "key=number" (numbers that are not finite become null).
std::string state_json(long long epoch_ms, const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace zorv_poll
