// A fault-injecting peer acts at a chosen step of the engine's tray icon
// sequence: on "trffc_c.ico" the serial queues have just been flushed, so a
// reply written then waits in the port's input queue; on "trffc_b.ico" the
// request is out, so the peer can read it and answer. Acting from the icon
// change keeps the test single-threaded, so it runs on the virtual clock
// without races. (Needs kv9tm_rt.)
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rt/tray.h"

namespace kv9tm_test {

// Runs actions when the communication icon takes a given image: each armed
// action once, in the order armed (one per transaction of a multi-step call).
class IconTrigger : public rt::TrayBackend {
  public:
    void arm(std::string image, std::function<void()> action) {
        queue_.push_back({std::move(image), std::move(action)});
    }
    void installed(int) override {}
    void removed(int) override {}
    void changed(int handle) override {
        rt::TrayIconState st{};
        if (queue_.empty() || !rt::tray_state(handle, &st) || st.iconFile != queue_.front().first) return;
        auto action = std::move(queue_.front().second);
        queue_.pop_front();
        action();
    }

  private:
    std::deque<std::pair<std::string, std::function<void()>>> queue_;
};

// The images the icons took, in order.
inline std::vector<std::string> icon_history() {
    std::vector<std::string> out;
    for (const auto& c : rt::tray_history())
        out.push_back(c.iconFile);
    return out;
}

}  // namespace kv9tm_test
