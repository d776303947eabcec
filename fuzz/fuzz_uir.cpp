// Fuzz target for the panel resource parser and the loader built on it:
// arbitrary bytes as a .uir file. A file is either refused with
// "<file>:<line>: <what>", or parsed with its panels and menu bars numbered
// 1, 2, ... in file order and its controls 2, 3, ... in each panel; parsing
// is repeatable; and every panel it holds loads into the headless user
// interface (the callbacks "cb", "panel_cb" and "menu_cb" are registered, so
// files that use them get past the callback check).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/fuzz_scratch.h"
#include "ui/ui.h"
#include "ui/ui_uir.h"

namespace {

int ctrl_cb(int, int, int, void*, int, int) {
    return 0;
}
int panel_cb(int, int, void*, int, int) {
    return 0;
}
void menu_cb(int, int, void*, int) {}

// The error's "<file>:<line>: " prefix, with a line inside the file.
void check_error(const std::string& error, std::string_view text) {
    constexpr std::string_view prefix = "fuzz.uir:";
    if (error.compare(0, prefix.size(), prefix) != 0) fuzz::fault("error does not name the file");
    size_t i = prefix.size();
    long line = 0;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9' && line < 1000000)
        line = line * 10 + (error[i++] - '0');
    if (i == prefix.size() || error.compare(i, 2, ": ") != 0 || error.size() == i + 2)
        fuzz::fault("error has no line and reason");
    long lines = 1;
    for (const char c : text)
        lines += c == '\n';
    if (line < 1 || line > lines) fuzz::fault("error names a line outside the file");
}

std::string summary(const rt::uir::File& f) {
    std::string out;
    for (const auto& p : f.panels) {
        out += p.name + ":" + std::to_string(p.id) + ":" + std::to_string(p.controls.size()) + ";";
        for (const auto& c : p.controls)
            out += c.name + ":" + std::to_string(c.id) + ":" + std::to_string(c.kind) + ":" + c.label + ";";
    }
    for (const auto& m : f.menubars)
        out += m.name + ":" + std::to_string(m.id) + ":" + std::to_string(m.menus.size()) + ";";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        rt::ui_register_ctrl_callback("cb", ctrl_cb);
        rt::ui_register_panel_callback("panel_cb", panel_cb);
        rt::ui_register_menu_callback("menu_cb", menu_cb);
        return true;
    }();
    (void)registered;
    const std::string text(reinterpret_cast<const char*>(data), size);

    rt::uir::File file;
    std::string error;
    if (!rt::uir::parse(text, "fuzz.uir", &file, &error)) {
        check_error(error, text);
        return 0;
    }
    if (!error.empty()) fuzz::fault("a parsed file reports an error");
    for (size_t i = 0; i < file.panels.size(); ++i) {
        const auto& p = file.panels[i];
        if (p.id != static_cast<int>(i) + 1 || rt::uir::find_panel(file, p.id) != &p) fuzz::fault("panel numbering");
        for (size_t j = 0; j < p.controls.size(); ++j) {
            if (p.controls[j].id != static_cast<int>(j) + 2) fuzz::fault("control numbering");
            if (rt::uir::kind_name(p.controls[j].kind) == nullptr) fuzz::fault("control of no kind");
        }
    }
    for (size_t i = 0; i < file.menubars.size(); ++i) {
        const auto& m = file.menubars[i];
        if (m.id != static_cast<int>(i) + 1 || rt::uir::find_menubar(file, m.name) != &m) fuzz::fault("bar numbering");
    }
    rt::uir::File again;
    if (!rt::uir::parse(text, "fuzz.uir", &again, &error) || summary(again) != summary(file))
        fuzz::fault("parsing twice gives two answers");
    if (rt::uir::find_panel(file, static_cast<int>(file.panels.size()) + 1) != nullptr)
        fuzz::fault("panel found past the last");

    const std::string path = fuzz::put_file("fuzz.uir", text);
    for (const auto& p : file.panels) {
        const int handle = LoadPanel(0, path.c_str(), p.id);
        if (handle == UIEBadResourceFile || handle == UIEResourceNotFound || handle == UIEFileNotFound)
            fuzz::fault("the loader reads the file otherwise than the parser");
        if (handle > 0 && DiscardPanel(handle) < 0) fuzz::fault("a loaded panel does not discard");
    }
    return 0;
}
