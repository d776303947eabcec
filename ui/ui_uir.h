// Parser of the panel resource format (docs/uir-format.md), shared by the
// run-time loader and the header generator so that both number the
// identifiers the same way.
#pragma once

#include <string>
#include <vector>

namespace rt::uir {

struct ItemDef {
    std::string label;
    double num = 0;
    std::string str;
};

struct SeriesDef {
    std::string name, unit;
};

struct ControlDef {
    std::string name;
    int id = 0;
    int line = 0;
    int kind = 0;  // CTRL_* of ui/ui.h
    std::string label;
    int top = 0, left = 0;
    int height = -1, width = -1;  // -1: the kind's natural size
    std::string callback;
    int type = 0;  // VAL_* data type; 0: the kind's default
    bool has_value = false;
    double num = 0;
    std::string str;
    bool has_range = false;
    double min = 0, max = 0;
    int precision = -1;
    std::string unit, format;
    int mode = 0;  // 0: the kind's default
    bool dimmed = false, hidden = false;
    int max_length = 0;
    std::vector<ItemDef> items;
    double interval = 1.0;
    int enabled = 1;
    std::string image, on_label, off_label;
    int rows = 0, columns = 0;
    // Graphs.
    int graph_mode = 0, x_axis = 0;
    double x_span = 0;
    int max_points = 0;  // 0: the toolkit's default
    std::vector<SeriesDef> series;
};

struct PanelDef {
    std::string name;
    int id = 0;
    int line = 0;
    std::string title;
    int height = 200, width = 300;
    bool has_pos = false;
    int top = 0, left = 0;
    std::string callback, menubar, close_ctrl;
    std::vector<ControlDef> controls;
};

struct MenuItemDef {
    std::string name;
    int id = 0;
    int line = 0;
    bool separator = false;
    std::string label, callback;
};

struct MenuDef {
    std::string name;
    int id = 0;
    int line = 0;
    std::string label;
    std::vector<MenuItemDef> items;
};

struct MenuBarDef {
    std::string name;
    int id = 0;
    int line = 0;
    std::vector<MenuDef> menus;
};

struct File {
    std::vector<PanelDef> panels;
    std::vector<MenuBarDef> menubars;
};

// Parses text; on failure returns false with "<file>:<line>: <what>" in error.
bool parse(const std::string& text, const std::string& file_name, File* out, std::string* error);
// Reads and parses a file.
bool parse_file(const std::string& path, File* out, std::string* error);

const PanelDef* find_panel(const File& file, int id);
const MenuBarDef* find_menubar(const File& file, const std::string& name);
const char* kind_name(int kind);

}  // namespace rt::uir
