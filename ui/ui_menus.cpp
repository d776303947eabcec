// Menu bars: their menus and items, as the resource file built them.
#include <string>

#include "ui/ui_core.h"

namespace rt::ui {

// Searches the menus in order and, within each, the items in order, returning the first item whose
// id matches; when menu_out is given it receives that item's menu, and it is left untouched when
// nothing matches and null is returned.
MenuItem* find_item(MenuBar& bar, int id, Menu** menu_out) {
    for (auto& m : bar.menus) {
        for (auto& it : m.items) {
            if (it.id == id) {
                if (menu_out) *menu_out = &m;
                return &it;
            }
        }
    }
    return nullptr;
}

Menu* find_menu(MenuBar& bar, int id) {
    for (auto& m : bar.menus) {
        if (m.id == id) return &m;
    }
    return nullptr;
}

}  // namespace rt::ui

using namespace rt::ui;

// A panel without a menu bar gives the model's default of 0; only an unknown panel gives
// UIEInvalidPanel.
int GetPanelMenuBar(int p) {
    Panel* pp = panel(p);
    return pp ? pp->menubar : UIEInvalidPanel;
}

// Only text attributes: a menu name is looked up among menus only and an item name among items
// only. A null value becomes an empty label. The back end hears of the change only after one
// succeeded.
int SetMenuBarAttribute(int bar, int id, int attribute, const char* value) {
    MenuBar* mb = menubar(bar);
    if (!mb) return fail(UIEInvalidMenuBar, "no menu bar " + std::to_string(bar));
    const std::string v = value ? value : "";
    if (attribute == ATTR_MENU_NAME) {
        Menu* m = find_menu(*mb, id);
        if (!m) return fail(UIEInvalidMenuBar, "no menu " + std::to_string(id));
        m->label = v;
    } else if (attribute == ATTR_ITEM_NAME) {
        MenuItem* it = find_item(*mb, id, nullptr);
        if (!it) return fail(UIEInvalidMenuBar, "no menu item " + std::to_string(id));
        it->label = v;
    } else {
        // Returned directly, so unlike the lookup failures no error text is set through fail.
        return UIEInvalidAttribute;
    }
    backend().menubar_changed(mb->panel);
    return 0;
}

int SetMenuBarAttribute(int bar, int id, int attribute, int value) {
    MenuBar* mb = menubar(bar);
    if (!mb) return UIEInvalidMenuBar;
    // An id is looked up both as a menu and as an item; for dimming the menu wins when both match.
    Menu* m = find_menu(*mb, id);
    MenuItem* it = find_item(*mb, id, nullptr);
    if (attribute == ATTR_MENU_DIMMED) {
        if (m) {
            m->dimmed = value != 0;
        } else if (it) {
            it->dimmed = value != 0;
        } else {
            return UIEInvalidMenuBar;
        }
    } else if (attribute == ATTR_CHECKED && it) {
        it->checked = value != 0;
    } else {
        return UIEInvalidAttribute;
    }
    backend().menubar_changed(mb->panel);
    return 0;
}

int GetMenuBarAttribute(int bar, int id, int attribute, char* value) {
    MenuBar* mb = menubar(bar);
    // A null buffer is reported as an invalid menu bar, not as a bad argument.
    if (!mb || !value) return UIEInvalidMenuBar;
    if (attribute == ATTR_MENU_NAME) {
        Menu* m = find_menu(*mb, id);
        if (!m) return UIEInvalidMenuBar;
        copy_out(m->label, value);
        return 0;
    }
    if (attribute == ATTR_ITEM_NAME) {
        MenuItem* it = find_item(*mb, id, nullptr);
        if (!it) return UIEInvalidMenuBar;
        copy_out(it->label, value);
        return 0;
    }
    return UIEInvalidAttribute;
}
