// Inside of the toolkit's model, shared by the files that carry it out
// (ui_core.cpp, ui_build.cpp, ui_attributes.cpp, ui_lists.cpp, ui_menus.cpp).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui.h"
#include "ui/ui_model.h"

namespace rt::ui {

struct State {
    std::map<int, std::unique_ptr<Panel>> panels;
    std::map<int, std::unique_ptr<MenuBar>> bars;
    std::vector<int> popups;
    int next_panel = 1;
    int next_bar = 1;
    int active_panel = 0;
    std::string error;
    std::map<std::string, CtrlCallbackPtr> ctrl_callbacks;
    std::map<std::string, PanelCallbackPtr> panel_callbacks;
    std::map<std::string, MenuCallbackPtr> menu_callbacks;
};

State& st();

bool is_numeric_kind(int style);
bool is_text_kind(int style);
bool is_list_kind(int style);
// Gives a new control of this kind its natural size, data type and mode.
void init_control(Control& c, int style);
// A number as the control's data type holds it: whole types truncate toward
// zero and saturate, float rounds to float. Out-of-range numbers are brought
// into the control's range.
double coerce(const Control& c, double v);
// Copies at most 255 bytes and the terminator (callers give at least 256).
void copy_out(const std::string& s, char* out);
// Sets the last error text and returns code.
int fail(int code, const std::string& what);
// Tells the back end what changed on the control.
void changed(const Panel& p, const Control& c, Change what);
Panel& make_panel(int parent);
MenuItem* find_item(MenuBar& bar, int id, Menu** menu_out);
Menu* find_menu(MenuBar& bar, int id);
// Drops the points of a graph's series that its limits leave out (ui_graph.cpp).
void trim_series(const Control& c, GraphSeries& s);

}  // namespace rt::ui
