// Headless back end: the model without a window. Waiting sleeps on the TCP
// library's descriptors until the next timer (or advances the virtual
// clock); message boxes return at once. This is the back end of every
// program that does not install another (tests, tools).
#include "rt/io.h"
#include "ui/ui.h"
#include "ui/ui_model.h"

namespace rt::ui {
namespace {

class Headless final : public Backend {
  public:
    bool init(int, char*[]) override { return true; }
    void panel_created(int) override {}
    void panel_discarded(int) override {}
    void panel_changed(int) override {}
    void control_created(int, int) override {}
    void control_changed(int panel, int control, Change what) override {
        // A value the program sets replaces what the user was editing, as
        // it does in a window.
        if (what != Change::value && what != Change::all) return;
        if (Control* c = rt::ui::control(panel, control)) c->edit.reset();
    }
    void control_discarded(int, int) override {}
    void menubar_changed(int) override {}
    void focus(int, int) override {}
    void tray_result(int, int, int) override {}
    void poll() override {}
    int text_width(const std::string& text) override { return default_text_width(text); }
    void cursor(int style) override { headless_settings().cursor = style; }

    PopupAnswer popup(const PopupRequest& r) override {
        const auto& answer = driver_hooks().popup;
        return answer ? answer(r) : PopupAnswer{};
    }

    bool wait(double timeout) override {
        if (timeout >= 0) {
            rt::io_dispatch(timeout);
            return true;
        }
        // Nothing scheduled: only a descriptor can still bring work.
        return rt::io_dispatch(headless_settings().idle_limit) > 0;
    }
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend() {
    return std::make_unique<Headless>();
}

HeadlessSettings& headless_settings() {
    static HeadlessSettings s;
    return s;
}

DriverHooks& driver_hooks() {
    static DriverHooks h;
    return h;
}

bool run_idle_step() {
    const auto& step = driver_hooks().idle_step;
    return step && step();
}

}  // namespace rt::ui
