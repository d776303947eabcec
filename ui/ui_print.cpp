// The file chooser and printing: the back end asks and prints; without
// windows the test driver answers, and a panel prints as text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "rt/clock.h"
#include "ui/ui_core.h"

namespace rt::ui {

namespace {

// Precision is clamped to 0..15 digits, so 3.14159 with precision 2 gives "3.14" and a negative
// precision gives a whole number.
std::string number_text(double v, int precision) {
    char t[64];
    std::snprintf(t, sizeof t, "%.*f", std::clamp(precision, 0, 15), v);
    return t;
}

// Numeric fields show their placeholder instead of the number while it is set, either way followed
// by a space and the unit, e.g. 12.5 at precision 1 with unit "V" gives "12.5 V".
std::string control_text(const Control& c) {
    switch (c.style) {
        case CTRL_NUMERIC: {
            if (!c.placeholder.empty()) return c.placeholder + (c.unit.empty() ? "" : " " + c.unit);
            return number_text(c.num, c.precision) + (c.unit.empty() ? "" : " " + c.unit);
        }
        case CTRL_BINARY_SWITCH:
        case CTRL_LED:
            // Empty on and off labels fall back to "On" and "Off".
            return c.num != 0 ? (c.on_label.empty() ? "On" : c.on_label) : (c.off_label.empty() ? "Off" : c.off_label);
        case CTRL_RING:
        case CTRL_LIST_BOX:
            // An index of -1 or one past the items gives an empty text rather than a read out of
            // range.
            return c.index >= 0 && c.index < static_cast<int>(c.items.size()) ? c.items[c.index].label : "";
        case CTRL_STRING:
        case CTRL_TEXT_MSG:
        case CTRL_TEXT_BOX:
            return c.text;
        // Each series starts its own line indented by two spaces, so a graph's text sits below its
        // label; a newest point that is NaN, a gap, shows as a dash.
        case CTRL_GRAPH: {
            std::string t;
            for (const auto& s : c.series) {
                t += "\n  " + s.name + " [" + s.unit + "]: " + std::to_string(s.points.size()) + " points";
                if (!s.points.empty()) {
                    const double y = s.points.back().y;
                    t += ", newest " + (std::isnan(y) ? std::string("—") : number_text(y, 3));
                }
            }
            return t;
        }
        default:
            return "";
    }
}

}  // namespace

// The title, then one line per visible control, skipping timers, command buttons, pictures and
// passwords; a control with neither label nor value adds nothing, and text messages show only
// their text, e.g. a numeric labelled "Volts" holding 12.5 gives "Volts: 12.50".
std::string panel_text(int handle) {
    Panel* p = panel(handle);
    if (!p) return "";
    std::string t = p->title + "\n";
    for (const auto& c : p->controls) {
        if (!c.visible || c.style == CTRL_TIMER || c.style == CTRL_COMMAND_BUTTON || c.style == CTRL_PICTURE ||
            c.style == CTRL_PASSWORD)
            continue;
        const std::string value = control_text(c);
        if (c.label.empty() && value.empty()) continue;
        const bool shows_label = c.style != CTRL_TEXT_MSG && !c.label.empty();
        t += (shows_label ? c.label + ": " : std::string()) + value + "\n";
    }
    return t;
}

// Without a driver hook the empty path means the chooser was cancelled.
std::string Backend::file_popup(const FileRequest& request) {
    const auto& answer = driver_hooks().file_popup;
    return answer ? answer(request) : std::string();
}

int Backend::print_panel(const PrintRequest& request) {
    if (request.file.empty()) {
        const auto& take = driver_hooks().print;
        // With no file and no driver hook, 1 is returned, which PrintPanel passes on as the user's
        // cancel.
        return take ? take(request) : 1;
    }
    std::ofstream out(request.file, std::ios::binary | std::ios::trunc);
    out << request.header << "\n\n" << panel_text(request.panel);
    out.close();
    // The stream state is read after close, so a file that could not be opened or written reports
    // UIEFileNotFound.
    return out ? 0 : fail(UIEFileNotFound, request.file + ": cannot be written");
}

}  // namespace rt::ui

using namespace rt::ui;

int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                    const char* title, int buttonLabel, int, int, int, int, char* pathName) {
    if (!pathName) return UIEInvalidAttribute;
    // Cleared first so a cancel or failure leaves an empty string.
    pathName[0] = '\0';
    FileRequest r;
    r.directory = defaultDirectory ? defaultDirectory : "";
    r.name = defaultFileSpec ? defaultFileSpec : "";
    r.types = fileTypeList ? fileTypeList : "";
    r.title = title ? title : "";
    r.save = buttonLabel == VAL_SAVE_BUTTON;
    std::string path;
    if (backend().file_popup_begin(r)) {
        // The loop runs (timers tick) until the user answers.
        rt::ui_process_events_until(
            Timer() + 1e9, [](void* out) { return backend().file_popup_finished(static_cast<std::string*>(out)); },
            &path);
    } else {
        path = backend().file_popup(r);
    }
    if (path.empty()) return VAL_NO_FILE_SELECTED;
    // A path must fit 4096 bytes with its terminator, so 4095 characters is the longest copied.
    if (path.size() >= 4096) return fail(UIEInvalidAttribute, "FileSelectPopup: the path is too long");
    std::memcpy(pathName, path.c_str(), path.size() + 1);
    return FileExists(pathName, nullptr) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

int PrintPanel(int handle, const char* fileName, const char* header) {
    if (!panel(handle)) return fail(UIEInvalidPanel, "PrintPanel: no panel " + std::to_string(handle));
    const PrintRequest r{handle, fileName ? fileName : "", header ? header : ""};
    // A dialog is only offered when no file is named; result stays 1 unless finished writes the
    // answer.
    if (r.file.empty() && backend().print_dialog_begin(r)) {
        int result = 1;
        rt::ui_process_events_until(
            Timer() + 1e9, [](void* out) { return backend().print_dialog_finished(static_cast<int*>(out)); }, &result);
        return result;
    }
    return backend().print_panel(r);
}
