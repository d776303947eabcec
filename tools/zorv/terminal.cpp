#include "tools/zorv/terminal.h"

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "rt/io.h"
#include "ui/ui.h"
#include "ui/ui_model.h"
#include "zorv/errores.h"
#include "zorv/idioma.h"

namespace zorv_tool {

namespace {

// Section of language.ini in the language menu's fixed order.
constexpr int kIngles = 2;

// The headless toolkit's behaviour (no window, waits sleep on the
// descriptors), plus the echo of what the library's windows say.
class Terminal final : public rt::ui::Backend {
  public:
    explicit Terminal(bool echo) : echo_(echo) {}

    bool init(int, char*[]) override { return true; }
    void panel_created(int) override {}
    void panel_discarded(int panel) override { shown_.erase(panel); }
    void control_created(int, int) override {}
    void control_discarded(int, int) override {}
    void menubar_changed(int) override {}
    void focus(int, int) override {}
    void tray_result(int, int, int) override {}
    void poll() override {}
    void cursor(int style) override { rt::ui::headless_settings().cursor = style; }
    int text_width(const std::string& text) override { return rt::ui::default_text_width(text); }

    // A window comes up when it becomes a pop-up: what it says then is told
    // once, and each later change of its message.
    void panel_changed(int panel) override {
        if (!rt::ui::is_popup(panel)) {
            shown_.erase(panel);
            return;
        }
        if (!shown_.insert(panel).second) return;
        const rt::ui::Panel* p = rt::ui::panel(panel);
        if (p == nullptr) return;
        for (const rt::ui::Control& c : p->controls)
            if (c.style == CTRL_TEXT_MSG) tell(p->title, c.text);
    }

    void control_changed(int panel, int control, rt::ui::Change what) override {
        if (what != rt::ui::Change::value || !shown_.contains(panel)) return;
        const rt::ui::Panel* p = rt::ui::panel(panel);
        const rt::ui::Control* c = rt::ui::control(panel, control);
        if (p != nullptr && c != nullptr && c->style == CTRL_TEXT_MSG) tell(p->title, c->text);
    }

    rt::ui::PopupAnswer popup(const rt::ui::PopupRequest& request) override {
        tell(request.title, request.message);
        return {};
    }

    bool wait(double timeout) override {
        if (timeout >= 0) {
            rt::io_dispatch(timeout);
            return true;
        }
        return rt::io_dispatch(rt::ui::headless_settings().idle_limit) > 0;
    }

  private:
    // One line each: the library's messages put a location on a second line.
    void tell(const std::string& title, const std::string& text) {
        if (!echo_ || text.empty()) return;
        std::string line = text;
        for (char& ch : line)
            if (ch == '\n' || ch == '\r') ch = ' ';
        std::fprintf(stderr, "zorv: %s: %s\n", title.c_str(), line.c_str());
        std::fflush(stderr);
    }

    bool echo_;
    std::set<int> shown_;
};

}  // namespace

int load_texts() {
    return Zorv_CargarIdiomaGuardado(kIngles);
}

void start_terminal(const TerminalSettings& settings) {
    rt::ui::set_backend(std::make_unique<Terminal>(settings.echo_windows));
    InitCVIRTEArgs(0, nullptr);
    load_texts();
    ZORV_Visualiza_errores_comunicacion = settings.show_errors ? 1 : 0;
    ZORV_Loggea_errores_comunicacion = settings.log_errors ? 1 : 0;
}

}  // namespace zorv_tool
