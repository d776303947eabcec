// A pop-up of the error display that shows inside another wait: a timer on a
// panel of its own fires `after` seconds into the next wait, shows the error
// pop-up from its callback, and the user confirms that at once. The test
// links the error display (kv9tm_engines_ui) and kv9tm_ui_test_support.
#pragma once

#include <string>

#include "support/ui_test.h"
#include "ui/ui.h"
#include "zorv/errores.h"

namespace kv9tm_test {

struct NestedPopup {
    int panel = 0;         // the inner pop-up's panel; 0 until it showed
    double closed_at = 0;  // rt clock when its call returned
    std::string message;
};

// One at a time: the callback has no context, so the state is this one.
inline NestedPopup& error_popup_from_timer(const std::string& message, double after = 0.5) {
    static NestedPopup state;
    state = NestedPopup{};
    state.message = message;
    const int host = NewPanel(0, "host", 0, 0, 50, 50);
    const int timer = NewCtrl(host, CTRL_TIMER, "", 0, 0);
    SetCtrlAttribute(host, timer, ATTR_INTERVAL, after);
    SetCtrlAttribute(host, timer, ATTR_CALLBACK_FUNCTION_POINTER,
                     static_cast<CtrlCallbackPtr>([](int p, int c, int event, void*, int, int) {
                         if (event != EVENT_TIMER_TICK) return 0;
                         SetCtrlAttribute(p, c, ATTR_ENABLED, 0);
                         rt::ui_test::when_idle([] { state.panel = rt::ui_test::confirm_popup().panel; });
                         Zorv_Visualiza_mensaje_de_error("Error", state.message.c_str());
                         state.closed_at = Timer();
                         return 0;
                     }));
    ResetTimer(host, timer);
    return state;
}

}  // namespace kv9tm_test
