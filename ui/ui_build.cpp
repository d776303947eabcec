// Panels built from a resource file: every callback it names is bound
// through the registry before anything is built.
#include <algorithm>
#include <string>

#include "rt/clock.h"
#include "ui/ui_core.h"
#include "ui/ui_uir.h"

namespace rt::ui {
namespace {

// Tries the name as given, then, for a name not starting with '/', the project directory joined
// with the name. An empty result means neither file exists. The name is dereferenced, so LoadPanel
// rejects null first.
std::string resolve_resource(const char* name) {
    if (FileExists(name, nullptr)) return name;
    if (name[0] != '/') {
        char dir[4096];
        // A nonzero result from GetProjectDir skips the second try.
        if (GetProjectDir(dir) == 0) {
            std::string alt = std::string(dir) + "/" + name;
            if (FileExists(alt.c_str(), nullptr)) return alt;
        }
    }
    return {};
}

// Checks every callback name first, then builds. It returns the new panel handle, or an error code
// with nothing created; the error text names the path and the definition's line.
int build_from_def(int parent, const uir::File& file, const uir::PanelDef& def, const std::string& path) {
    // Every callback the panel names must be known before anything is built.
    auto unknown = [&](int line, const std::string& name, const char* what) {
        return fail(UIEUnknownCallback, path + ":" + std::to_string(line) + ": unknown " + what + " callback " + name);
    };
    if (!def.callback.empty() && !st().panel_callbacks.count(def.callback)) {
        return unknown(def.line, def.callback, "panel");
    }
    for (const auto& c : def.controls) {
        if (!c.callback.empty() && !st().ctrl_callbacks.count(c.callback)) {
            return unknown(c.line, c.callback, "control");
        }
    }
    // A menu bar name that find_menubar cannot resolve leaves the panel without a bar and raises
    // no error.
    const uir::MenuBarDef* bar = def.menubar.empty() ? nullptr : uir::find_menubar(file, def.menubar);
    if (bar) {
        for (const auto& m : bar->menus) {
            for (const auto& it : m.items) {
                if (!it.callback.empty() && !st().menu_callbacks.count(it.callback)) {
                    return unknown(it.line, it.callback, "menu");
                }
            }
        }
    }

    // No step after this returns early, so a panel is either fully built or not created at all.
    Panel& p = make_panel(parent);
    p.name = def.name;
    p.title = def.title;
    p.height = def.height;
    p.width = def.width;
    // A definition without an explicit position gives a centred panel.
    p.centred = !def.has_pos;
    p.top = def.top;
    p.left = def.left;
    if (!def.callback.empty()) {
        // operator[] is only reached for names checked above, so it never inserts an empty entry.
        p.callback = st().panel_callbacks[def.callback];
        p.callback_name = def.callback;
    }
    for (const auto& cd : def.controls) {
        Control c;
        init_control(c, cd.kind);
        c.id = cd.id;
        c.name = cd.name;
        c.label = cd.label;
        c.top = cd.top;
        c.left = cd.left;
        // A negative size in the definition keeps the natural size that init_control chose for the
        // kind.
        if (cd.height >= 0) c.height = cd.height;
        if (cd.width >= 0) c.width = cd.width;
        if (!cd.callback.empty()) {
            c.callback = st().ctrl_callbacks[cd.callback];
            c.callback_name = cd.callback;
        }
        if (cd.type) c.data_type = cd.type;
        // Numeric fields of a whole type default to 0 decimals instead of the 2 set by
        // init_control; an explicit precision on the next line still wins.
        if (cd.kind == CTRL_NUMERIC && cd.precision < 0 && c.data_type != VAL_DOUBLE && c.data_type != VAL_FLOAT) {
            c.precision = 0;
        }
        if (cd.precision >= 0) c.precision = cd.precision;
        c.has_range = cd.has_range;
        c.min = cd.min;
        c.max = cd.max;
        c.unit = cd.unit;
        c.format = cd.format;
        if (cd.mode) c.mode = cd.mode;
        c.dimmed = cd.dimmed;
        c.visible = !cd.hidden;
        c.max_length = cd.max_length;
        for (const auto& it : cd.items)
            c.items.push_back(ListItem{it.label, coerce(c, it.num), it.str});
        // The first item is selected by default; a stated value below may pick another.
        if (!c.items.empty()) c.index = 0;
        c.interval = cd.interval;
        c.enabled = cd.enabled != 0;
        c.next_due = Timer() + c.interval;
        c.image = cd.image;
        c.on_label = cd.on_label;
        c.off_label = cd.off_label;
        if (cd.kind == CTRL_TABLE) {
            // At least one column, while the row count may be 0.
            c.columns = std::max(cd.columns, 1);
            c.cells.assign(cd.rows, std::vector<std::string>(c.columns));
        }
        if (cd.kind == CTRL_GRAPH) {
            c.graph_mode = cd.graph_mode;
            c.x_axis = cd.x_axis;
            c.x_span = cd.x_span;
            // A non-positive max_points keeps the control's default.
            if (cd.max_points > 0) c.max_points = cd.max_points;
            for (const auto& sd : cd.series)
                c.series.push_back(GraphSeries{sd.name, sd.unit, {}});
        }
        // A text message without a value shows its label.
        if (cd.kind == CTRL_TEXT_MSG && !cd.has_value) c.text = cd.label;
        if (cd.has_value) {
            if (is_list_kind(c.style)) {
                for (size_t i = 0; i < c.items.size(); ++i) {
                    // The loop does not stop at a match, so the last matching item is selected.
                    // With no match, the first item stays selected.
                    if (c.data_type == VAL_STRING ? c.items[i].str == cd.str : c.items[i].num == coerce(c, cd.num)) {
                        c.index = static_cast<int>(i);
                    }
                }
            } else if (is_text_kind(c.style)) {
                c.text = cd.str;
            } else {
                c.num = coerce(c, cd.num);
            }
        }
        // The close control is named in the definition and is recorded here by its id.
        if (cd.name == def.close_ctrl) p.close_ctrl = c.id;
        p.controls.push_back(std::move(c));
    }
    if (bar) {
        auto mb = std::make_unique<MenuBar>();
        // Bar handles come from their own counter, separate from panel handles.
        mb->handle = st().next_bar++;
        mb->panel = p.handle;
        for (const auto& md : bar->menus) {
            Menu m;
            m.id = md.id;
            m.name = md.name;
            m.label = md.label;
            for (const auto& id : md.items) {
                // Filled in where it stays: a local copy moved in afterwards is a
                // false -Werror=maybe-uninitialized for GCC 12 at -O3.
                MenuItem& it = m.items.emplace_back();
                it.id = id.id;
                it.name = id.name;
                it.label = id.label;
                it.separator = id.separator;
                if (!id.callback.empty()) {
                    it.callback = st().menu_callbacks[id.callback];
                    it.callback_name = id.callback;
                }
            }
            mb->menus.push_back(std::move(m));
        }
        p.menubar = mb->handle;
        st().bars[mb->handle] = std::move(mb);
    }
    // The back end learns of the panel only once its controls and menu bar are in place.
    backend().panel_created(p.handle);
    return p.handle;
}

}  // namespace
}  // namespace rt::ui

using namespace rt::ui;

int LoadPanel(int parent, const char* fileName, int panelResourceId) {
    // A null name is refused here because resolve_resource reads the name's first character.
    if (!fileName) return fail(UIEFileNotFound, "no resource file named");
    if (parent != 0 && !panel(parent))
        return fail(UIEInvalidPanel, "LoadPanel: no parent panel " + std::to_string(parent));
    const std::string path = resolve_resource(fileName);
    if (path.empty()) return fail(UIEFileNotFound, std::string(fileName) + ": file not found");
    rt::uir::File file;
    std::string err;
    // The parser's message becomes the error text.
    if (!rt::uir::parse_file(path, &file, &err)) return fail(UIEBadResourceFile, err);
    const rt::uir::PanelDef* def = rt::uir::find_panel(file, panelResourceId);
    if (!def) return fail(UIEResourceNotFound, path + ": no panel number " + std::to_string(panelResourceId));
    return build_from_def(parent, file, *def, path);
}
