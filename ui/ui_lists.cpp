// List items of rings and list boxes, and the cells of tables.
#include <algorithm>
#include <string>

#include "ui/ui_core.h"

using namespace rt::ui;

namespace {

// Inserts or replaces one item of a ring or list box. fill sets the item's value and may return a
// negative error, which is passed back before the list changes. Because fill runs before the index
// is checked, a type mismatch is reported ahead of a bad index.
template <typename Fill>
int put_item(int panelHandle, int id, int index, const char* label, bool replace, Fill fill) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return fail(UIEWrongType, "the control has no list items");
    ListItem item;
    item.label = label ? label : "";
    if (int r = fill(*c, item); r < 0) return r;
    const int n = static_cast<int>(c->items.size());
    if (replace) {
        if (index < 0 || index >= n) return fail(UIEIndexOutOfRange, "no item " + std::to_string(index));
        c->items[index] = std::move(item);
    } else {
        // -1 appends. For an insert, index may equal n, the spot after the last item.
        if (index == -1) index = n;
        if (index < 0 || index > n) return fail(UIEIndexOutOfRange, "no item " + std::to_string(index));
        c->items.insert(c->items.begin() + index, std::move(item));
        // The selection stays on the item it was on; an empty list selects its first item.
        if (c->index < 0) {
            c->index = 0;
        } else if (index <= c->index) {
            // With items A B C and B selected (1), inserting at 1 moves B to 2 and the selection
            // follows it. Inserting at 2 leaves the selection at 1.
            ++c->index;
        }
    }
    changed(*p, *c, Change::items);
    return 0;
}

// coerce brings the number into the control's data type and range, and a list of text values
// refuses it. The int overloads also come here, as a double.
auto number_item(double v) {
    return [v](Control& c, ListItem& item) {
        if (c.data_type == VAL_STRING) return fail(UIEWrongType, "the list holds text values");
        item.num = coerce(c, v);
        return 0;
    };
}

// A null value becomes empty text. put_item calls the lambda at once, and the lambda copies the
// text into the item then.
auto text_item(const char* v) {
    return [v](Control& c, ListItem& item) {
        if (c.data_type != VAL_STRING) return fail(UIEWrongType, "the list holds numeric values");
        item.str = v ? v : "";
        return 0;
    };
}

}  // namespace

int InsertListItem(int p, int c, int index, const char* label, int value) {
    return put_item(p, c, index, label, false, number_item(value));
}
int InsertListItem(int p, int c, int index, const char* label, double value) {
    return put_item(p, c, index, label, false, number_item(value));
}
int InsertListItem(int p, int c, int index, const char* label, const char* value) {
    return put_item(p, c, index, label, false, text_item(value));
}
int ReplaceListItem(int p, int c, int index, const char* label, int value) {
    return put_item(p, c, index, label, true, number_item(value));
}
int ReplaceListItem(int p, int c, int index, const char* label, double value) {
    return put_item(p, c, index, label, true, number_item(value));
}
int ReplaceListItem(int p, int c, int index, const char* label, const char* value) {
    return put_item(p, c, index, label, true, text_item(value));
}

int DeleteListItem(int panelHandle, int id, int index, int count) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return UIEWrongType;
    const int n = static_cast<int>(c->items.size());
    if (index < 0 || index >= n) return fail(UIEIndexOutOfRange, "no item " + std::to_string(index));
    // A negative count, or one that runs past the end, deletes through the last item.
    if (count < 0 || count > n - index) count = n - index;
    c->items.erase(c->items.begin() + index, c->items.begin() + index + count);
    const int left = n - count;
    // A selection after the deleted range shifts down by count. A selection inside the range moves
    // to the first item after it, or to the new last item. For example, with 5 items, deleting 2
    // at index 1 turns selection 4 into 2 and selection 2 into 1, while selection 0 stays.
    if (c->index >= index + count) {
        c->index -= count;
    } else if (c->index >= index) {
        c->index = std::min(index, left - 1);
    }
    // An empty list has no selection, marked -1. put_item reads this mark to select the first item
    // inserted later.
    if (left == 0) c->index = -1;
    changed(*p, *c, Change::items);
    return 0;
}

int ClearListCtrl(int p, int c) {
    int n = 0;
    if (int r = GetNumListItems(p, c, &n); r < 0) return r;
    // DeleteListItem refuses index 0 on an empty list, so an empty control returns 0 without
    // calling it.
    return n ? DeleteListItem(p, c, 0, -1) : 0;
}

int GetNumListItems(int p, int id, int* count) {
    Control* c = control(p, id);
    if (!c || !count) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return UIEWrongType;
    *count = static_cast<int>(c->items.size());
    return 0;
}

int GetCtrlIndex(int p, int id, int* index) {
    Control* c = control(p, id);
    if (!c || !index) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return UIEWrongType;
    *index = c->index;
    return 0;
}

int SetCtrlIndex(int panelHandle, int id, int index) {
    Panel* p = panel(panelHandle);
    Control* c = control(panelHandle, id);
    if (!c) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return UIEWrongType;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return UIEIndexOutOfRange;
    c->index = index;
    // This is reported as a value change, and the headless back end then drops any edit the user
    // had in progress.
    changed(*p, *c, Change::value);
    return 0;
}

int GetLabelFromIndex(int p, int id, int index, char* label) {
    Control* c = control(p, id);
    if (!c || !label) return UIEInvalidControl;
    if (!is_list_kind(c->style)) return UIEWrongType;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return UIEIndexOutOfRange;
    copy_out(c->items[index].label, label);
    return 0;
}

// ---- tables (rows and columns count from 1) ----

namespace {
// Cells a table may grow to: a bad count must not exhaust memory.
constexpr long kMaxTableCells = 1000000;

// Returns null both for a missing control and for a control that is not a table, so callers report
// either case as UIEInvalidControl.
Control* table(int p, int id) {
    Control* c = control(p, id);
    return c && c->style == CTRL_TABLE ? c : nullptr;
}
}  // namespace

int InsertTableRows(int p, int id, int index, int count) {
    Control* c = table(p, id);
    if (!c) return UIEInvalidControl;
    const int n = static_cast<int>(c->cells.size());
    // -1 appends after the last row.
    if (index == -1) index = n + 1;
    if (index < 1 || index > n + 1 || count < 0) return UIEIndexOutOfRange;
    // Refuses growth past kMaxTableCells, counting a table with no columns as one column. For
    // example, 3 columns and 300000 rows refuse 40000 more rows, since that would make 1020000
    // cells.
    if ((static_cast<long>(n) + count) * std::max(c->columns, 1) > kMaxTableCells) return UIEIndexOutOfRange;
    // Each new row gets as many empty cells as the table has columns.
    c->cells.insert(c->cells.begin() + (index - 1), count, std::vector<std::string>(c->columns));
    changed(*panel(p), *c, Change::items);
    return 0;
}

int DeleteTableRows(int p, int id, int index, int count) {
    Control* c = table(p, id);
    if (!c) return UIEInvalidControl;
    const int n = static_cast<int>(c->cells.size());
    if (index < 1 || index > n) return UIEIndexOutOfRange;
    if (count < 0 || count > n - index + 1) count = n - index + 1;
    c->cells.erase(c->cells.begin() + (index - 1), c->cells.begin() + (index - 1 + count));
    changed(*panel(p), *c, Change::items);
    return 0;
}

int InsertTableColumns(int p, int id, int index, int count) {
    Control* c = table(p, id);
    if (!c) return UIEInvalidControl;
    // columns is stored apart from the rows, so a table with no rows still has a width, and rows
    // added later take that width.
    if (index == -1) index = c->columns + 1;
    if (index < 1 || index > c->columns + 1 || count < 0) return UIEIndexOutOfRange;
    // A table with no rows counts as one row here, so its column count is still capped.
    if ((static_cast<long>(c->columns) + count) * std::max<long>(static_cast<long>(c->cells.size()), 1) >
        kMaxTableCells) {
        return UIEIndexOutOfRange;
    }
    for (auto& row : c->cells)
        row.insert(row.begin() + (index - 1), count, std::string());
    c->columns += count;
    changed(*panel(p), *c, Change::items);
    return 0;
}

int DeleteTableColumns(int p, int id, int index, int count) {
    Control* c = table(p, id);
    if (!c) return UIEInvalidControl;
    if (index < 1 || index > c->columns) return UIEIndexOutOfRange;
    // A negative count, or one that runs past the end, deletes through the last column.
    if (count < 0 || count > c->columns - index + 1) count = c->columns - index + 1;
    for (auto& row : c->cells)
        row.erase(row.begin() + (index - 1), row.begin() + (index - 1 + count));
    c->columns -= count;
    changed(*panel(p), *c, Change::items);
    return 0;
}

int SetTableCellVal(int p, int id, int row, int column, const char* value) {
    Control* c = table(p, id);
    if (!c) return UIEInvalidControl;
    // Rows and columns count from 1 and are checked against the stored sizes, then shifted to
    // index the zero-based vectors.
    if (row < 1 || row > static_cast<int>(c->cells.size()) || column < 1 || column > c->columns) {
        return UIEIndexOutOfRange;
    }
    // A null value clears the cell to empty text.
    c->cells[row - 1][column - 1] = value ? value : "";
    changed(*panel(p), *c, Change::items);
    return 0;
}

int GetTableCellVal(int p, int id, int row, int column, char* value) {
    Control* c = table(p, id);
    if (!c || !value) return UIEInvalidControl;
    if (row < 1 || row > static_cast<int>(c->cells.size()) || column < 1 || column > c->columns) {
        return UIEIndexOutOfRange;
    }
    // At most 255 bytes come back, so value must hold at least 256.
    copy_out(c->cells[row - 1][column - 1], value);
    return 0;
}

int GetNumTableRows(int p, int id, int* rows) {
    Control* c = table(p, id);
    if (!c || !rows) return UIEInvalidControl;
    *rows = static_cast<int>(c->cells.size());
    return 0;
}
