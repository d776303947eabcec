// The resource loader and the model: identifiers, typed values, rings,
// attributes and the errors of malformed files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Demo.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "ui/ui.h"
#include "ui/ui_uir.h"

namespace {

struct Log {
    std::vector<std::string> lines;
} g_log;

}  // namespace

int Demo_PanelCB(int panel, int event, void*, int, int) {
    g_log.lines.push_back("panel " + std::to_string(panel) + " event " + std::to_string(event));
    return 0;
}
int Demo_Commit(int, int control, int event, void*, int, int) {
    if (event == EVENT_COMMIT) g_log.lines.push_back("commit " + std::to_string(control));
    return 0;
}
int Demo_Quit(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(7);
    return 0;
}
int Demo_Tick(int, int control, int event, void*, int, int) {
    if (event == EVENT_TIMER_TICK) g_log.lines.push_back("tick " + std::to_string(control));
    return 0;
}
void Demo_Menu(int, int item, void*, int) {
    g_log.lines.push_back("menu " + std::to_string(item));
}

namespace {

class Model : public ::testing::Test {
  protected:
    void SetUp() override {
        demo_register_callbacks();
        rt::ui_test::reset();
        g_log.lines.clear();
        panel_ = LoadPanel(0, KV9TM_DEMO_UIR, DEMO);
        ASSERT_GT(panel_, 0) << rt::ui_last_error();
    }
    void TearDown() override { rt::ui_test::reset(); }
    int panel_ = 0;
};

// Panels and menu bars count from 1 in their own sequence, while the controls of a panel and the
// menus and items of a bar count from 2, in the order they appear in the file.
TEST_F(Model, IdentifiersFollowTheFileOrder) {
    // The generated header and the loader number alike: panels and bars from
    // 1, controls and menu entries from 2, in file order.
    EXPECT_EQ(DEMO, 1);
    EXPECT_EQ(CHILD, 2);
    EXPECT_EQ(DEMO_VOLTAGE, 2);
    // DEMO_TICK at 11 means the DEMO panel holds ten controls, numbered 2 through 11.
    EXPECT_EQ(DEMO_TICK, 11);
    EXPECT_EQ(DEMOBAR_FILE, 2);
    // Menus and their items share one sequence: the File menu is 2, Open is 3, the separator is 4
    // and Quit is 5.
    EXPECT_EQ(DEMOBAR_FILE_OPEN, 3);
    EXPECT_EQ(DEMOBAR_FILE_QUIT, 5);  // the separator takes 4
    EXPECT_EQ(DEMOBAR_HELP_ABOUT, 7);
    // A lookup of a control by its name yields the same id as the generated header.
    EXPECT_EQ(rt::ui_test::find_control(panel_, "DEMO_EXIT"), DEMO_EXIT);
    char name[256];
    // ATTR_CALLBACK_NAME gives back the callback name as written in the resource file.
    ASSERT_EQ(GetCtrlAttribute(panel_, DEMO_EXIT, ATTR_CALLBACK_NAME, name), 0);
    EXPECT_STREQ(name, "Demo_Quit");
    ASSERT_EQ(GetMenuBarAttribute(GetPanelMenuBar(panel_), DEMOBAR_HELP, ATTR_MENU_NAME, name), 0);
    EXPECT_STREQ(name, "Help");
}

TEST_F(Model, ValuesAreTypedByTheControl) {
    double d = 0;
    int i = 0;
    ASSERT_EQ(GetCtrlVal(panel_, DEMO_ADDRESS, &d), 0);  // an int control read into a double
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(SetCtrlVal(panel_, DEMO_ADDRESS, 7.9), 0);  // whole types truncate
    ASSERT_EQ(GetCtrlVal(panel_, DEMO_ADDRESS, &i), 0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(SetCtrlVal(panel_, DEMO_ADDRESS, 300), 0);  // brought into the range 0..255
    GetCtrlVal(panel_, DEMO_ADDRESS, &i);
    EXPECT_EQ(i, 255);
    float f = 0;
    // This write is unchecked; the read that follows confirms that it took effect.
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_CTRL_VAL, 231.25);
    ASSERT_EQ(GetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_CTRL_VAL, &d), 0);
    EXPECT_EQ(d, 231.25);
    // 231.25 is exactly representable as a float, so reading it through the float overload
    // compares equal.
    ASSERT_EQ(GetCtrlVal(panel_, DEMO_VOLTAGE, &f), 0);
    EXPECT_EQ(f, 231.25f);

    char text[256];
    // The control's type decides which reads are allowed: a numeric control refuses a text buffer,
    // and a string control refuses an int.
    EXPECT_EQ(GetCtrlVal(panel_, DEMO_VOLTAGE, text), UIEWrongType);
    EXPECT_EQ(SetCtrlVal(panel_, DEMO_NAME, 3), UIEWrongType);
    ASSERT_EQ(GetCtrlVal(panel_, DEMO_NAME, text), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    // A text longer than the caller's 256 bytes is cut, never overflows.
    const std::string longer(400, 'x');
    SetCtrlVal(panel_, DEMO_NAME, longer.c_str());
    GetCtrlVal(panel_, DEMO_NAME, text);
    // 255 characters plus the terminator fill the caller's 256 bytes.
    EXPECT_EQ(std::string(text).size(), 255u);
    // No control has id 99 on this panel.
    EXPECT_EQ(GetCtrlVal(panel_, 99, &i), UIEInvalidControl);
}

TEST_F(Model, RingItemsCarryTheirValues) {
    int v = -1, index = -1;
    ASSERT_EQ(GetCtrlVal(panel_, DEMO_MODE, &v), 0);
    EXPECT_EQ(v, 1);  // "value 1" selected the item carrying 1
    EXPECT_EQ(SetCtrlVal(panel_, DEMO_MODE, 2), 0);
    // Setting value 2 selected index 2, so in this ring the item at index 2 carries the value 2.
    GetCtrlIndex(panel_, DEMO_MODE, &index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(SetCtrlVal(panel_, DEMO_MODE, 5), UIEIndexOutOfRange);  // no such value: selection kept
    GetCtrlVal(panel_, DEMO_MODE, &v);
    EXPECT_EQ(v, 2);
    // Replacing items keeps the selected index; the value follows the new item.
    ASSERT_EQ(ReplaceListItem(panel_, DEMO_MODE, 2, "Alarmas", 20), 0);
    GetCtrlVal(panel_, DEMO_MODE, &v);
    // The selection stays at index 2, so the value now read is the new item's 20.
    EXPECT_EQ(v, 20);
    char label[256];
    GetLabelFromIndex(panel_, DEMO_MODE, 2, label);
    EXPECT_STREQ(label, "Alarmas");
    // Index 3 is refused, so the ring holds exactly three items, indices 0 through 2.
    EXPECT_EQ(ReplaceListItem(panel_, DEMO_MODE, 3, "x", 1), UIEIndexOutOfRange);
    // This ring's items carry numbers, so an item carrying text is refused.
    EXPECT_EQ(InsertListItem(panel_, DEMO_MODE, 0, "first", "text"), UIEWrongType);
    // Inserting before the selection keeps the same item selected.
    ASSERT_EQ(InsertListItem(panel_, DEMO_MODE, 0, "first", 9), 0);
    GetCtrlVal(panel_, DEMO_MODE, &v);
    // The new item at index 0 pushes the selection to index 3, which still carries 20.
    EXPECT_EQ(v, 20);
    // Starting at index 0 with a count of -1 removes every item; an empty ring then has no value
    // to read.
    ASSERT_EQ(DeleteListItem(panel_, DEMO_MODE, 0, -1), 0);
    EXPECT_EQ(GetCtrlVal(panel_, DEMO_MODE, &v), UIEIndexOutOfRange);
    // A ring built at run time selects its first item.
    const int ring = NewCtrl(panel_, CTRL_RING, "", 25, 35);
    for (int k = 1; k <= 3; ++k)
        InsertListItem(panel_, ring, -1, ("Language " + std::to_string(k)).c_str(), k);
    GetCtrlVal(panel_, ring, &v);
    EXPECT_EQ(v, 1);
    int n = 0;
    GetNumListItems(panel_, ring, &n);
    EXPECT_EQ(n, 3);
}

TEST_F(Model, TablesAndAttributes) {
    const int t = NewCtrl(panel_, CTRL_TABLE, "Log", 10, 10);
    ASSERT_EQ(InsertTableRows(panel_, t, -1, 3), 0);
    ASSERT_EQ(InsertTableColumns(panel_, t, -1, 1), 0);
    ASSERT_EQ(SetTableCellVal(panel_, t, 3, 2, "last"), 0);
    // Deleting two rows from row 1 leaves a single row, so the cell written at row 3 is now read
    // at row 1.
    ASSERT_EQ(DeleteTableRows(panel_, t, 1, 2), 0);
    char cell[256];
    ASSERT_EQ(GetTableCellVal(panel_, t, 1, 2, cell), 0);
    EXPECT_STREQ(cell, "last");
    ASSERT_EQ(DeleteTableColumns(panel_, t, 1, 1), 0);
    // Once column 1 is deleted, the read at column 2 falls outside the table.
    EXPECT_EQ(GetTableCellVal(panel_, t, 1, 2, cell), UIEIndexOutOfRange);
    int rows = 0;
    GetNumTableRows(panel_, t, &rows);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(InsertTableRows(panel_, t, -1, 2000000000), UIEIndexOutOfRange);  // refused, not allocated

    // Size to text: a text message takes the width of its text.
    const int msg = NewCtrl(panel_, CTRL_TEXT_MSG, "", 18, 20);
    SetCtrlVal(panel_, msg, "a longer message text");
    SetCtrlAttribute(panel_, msg, ATTR_SIZE_TO_TEXT, 1);
    int w = 0;
    GetCtrlAttribute(panel_, msg, ATTR_WIDTH, &w);
    // The width grows from the control's starting size to fit the 21 characters of text.
    EXPECT_GT(w, 90);
    SetPanelAttribute(panel_, ATTR_PANEL_LEFT, VAL_AUTO_CENTER);
    SetPanelAttribute(panel_, ATTR_TITLE, "Idioma / Language");
    char title[256];
    GetPanelAttribute(panel_, ATTR_TITLE, title);
    EXPECT_STREQ(title, "Idioma / Language");
    SetCtrlAttribute(panel_, DEMO_OK, ATTR_LABEL_TEXT, "Aceptar");
    EXPECT_EQ(rt::ui_test::label(panel_, DEMO_OK), "Aceptar");
    EXPECT_EQ(DiscardCtrl(panel_, msg), 0);
    // A discarded control's id is invalid from then on.
    EXPECT_EQ(SetCtrlVal(panel_, msg, "x"), UIEInvalidControl);
}

TEST_F(Model, EachAttributeAnswersTheOverloadsOfItsKind) {
    // Whole attributes read as int and as double, number ones only as double,
    // text ones only as text; what an attribute cannot do is refused.
    const int num = NewCtrl(panel_, CTRL_NUMERIC, "n", 10, 10);
    const int timer = NewCtrl(panel_, CTRL_TIMER, "", 0, 0);
    const int sw = NewCtrl(panel_, CTRL_BINARY_SWITCH, "s", 40, 10);
    // Each case lists the result of the int read and whether the double and text reads succeed;
    // value holds what a successful read gives.
    struct Case {
        int control, attribute;
        int int_read;  // result of the int read (0 or an error)
        double value;  // what the double read gives when it succeeds
        bool double_read, text_read;
    } cases[] = {
        {num, ATTR_WIDTH, 0, 90, true, false},
        {num, ATTR_DATA_TYPE, 0, VAL_DOUBLE, true, false},
        {num, ATTR_CTRL_STYLE, 0, CTRL_NUMERIC, true, false},
        {num, ATTR_PRECISION, 0, 2, true, false},
        {timer, ATTR_INTERVAL, UIEInvalidAttribute, 1.0, true, false},
        {num, ATTR_MIN_VALUE, UIEInvalidAttribute, -HUGE_VAL, true, false},
        {num, ATTR_MAX_VALUE, UIEInvalidAttribute, HUGE_VAL, true, false},
        {num, ATTR_SIZE_TO_TEXT, UIEInvalidAttribute, 0, false, false},  // written only
        {num, ATTR_CALLBACK_FUNCTION_POINTER, UIEInvalidAttribute, 0, false, false},
        {num, ATTR_LABEL_TEXT, UIEInvalidAttribute, 0, false, true},
        {sw, ATTR_ON_TEXT, UIEInvalidAttribute, 0, false, true},
        {num, ATTR_CALLBACK_NAME, UIEInvalidAttribute, 0, false, true},
        {num, ATTR_PLACEHOLDER_TEXT, UIEInvalidAttribute, 0, false, true},
        {num, ATTR_FADED, 0, 0, true, false},
        {num, 9999, UIEInvalidAttribute, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("attribute " + std::to_string(c.attribute));
        int i = -1;
        double d = -1;
        char text[256] = "";
        EXPECT_EQ(GetCtrlAttribute(panel_, c.control, c.attribute, &i), c.int_read);
        if (c.int_read == 0) {
            // The int read is compared with the value truncated to int; for ATTR_WIDTH that is 90.
            EXPECT_EQ(i, static_cast<int>(c.value));
        }
        // The double read must succeed exactly when double_read is set, and then it must give
        // value unchanged.
        EXPECT_EQ(GetCtrlAttribute(panel_, c.control, c.attribute, &d), c.double_read ? 0 : UIEInvalidAttribute);
        if (c.double_read) {
            EXPECT_EQ(d, c.value);
        }
        // Text reads succeed only for the text attributes; every other attribute refuses the
        // buffer.
        EXPECT_EQ(GetCtrlAttribute(panel_, c.control, c.attribute, text), c.text_read ? 0 : UIEInvalidAttribute);
    }

    struct Write {
        int control, attribute;
        double value;
        int result;
    } writes[] = {
        {num, ATTR_CTRL_STYLE, CTRL_STRING, UIEInvalidAttribute},  // read only
        {num, ATTR_CTRL_MODE, 77, UIEInvalidAttribute},
        {num, ATTR_DATA_TYPE, VAL_STRING, UIEWrongType},  // a numeric field holds no text
        {timer, ATTR_INTERVAL, 0, UIEInvalidAttribute},
        {num, ATTR_CALLBACK_FUNCTION_POINTER, 1, UIEInvalidAttribute},
        {num, ATTR_LABEL_TEXT, 1, UIEInvalidAttribute},
        {num, ATTR_WIDTH, -5, 0},
        {num, ATTR_HEIGHT, 1e12, 0},  // whole attributes saturate
        {timer, ATTR_INTERVAL, 0.25, 0},
        {num, ATTR_MAX_VALUE, 50, 0},
        {num, ATTR_PRECISION, 99, 0},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE("attribute " + std::to_string(w.attribute) + " = " + std::to_string(w.value));
        // Every write here goes through the double overload, whatever the attribute's kind.
        EXPECT_EQ(SetCtrlAttribute(panel_, w.control, w.attribute, w.value), w.result);
    }
    EXPECT_EQ(SetCtrlAttribute(panel_, num, ATTR_CALLBACK_NAME, "x"), UIEInvalidAttribute);  // read only
    // A whole attribute refuses a text argument, even one that holds digits.
    EXPECT_EQ(SetCtrlAttribute(panel_, num, ATTR_WIDTH, "10"), UIEInvalidAttribute);
    int i = 0;
    double d = 0;
    GetCtrlAttribute(panel_, num, ATTR_WIDTH, &i);
    // The written width of -5 was stored as 0.
    EXPECT_EQ(i, 0);
    GetCtrlAttribute(panel_, num, ATTR_HEIGHT, &i);
    // The height of 1e12 exceeds the int range and is stored as INT_MAX.
    EXPECT_EQ(i, INT_MAX);
    GetCtrlAttribute(panel_, num, ATTR_PRECISION, &i);
    // The requested precision of 99 was held to 15.
    EXPECT_EQ(i, 15);
    GetCtrlAttribute(panel_, timer, ATTR_INTERVAL, &d);
    // The interval accepted 0.25 after refusing 0.
    EXPECT_EQ(d, 0.25);
    // A maximum alone bounds the value from above only.
    GetCtrlAttribute(panel_, num, ATTR_MIN_VALUE, &d);
    // Setting only the maximum left the minimum at its unbounded default.
    EXPECT_LT(d, -1e299);
    SetCtrlVal(panel_, num, 80.0);
    GetCtrlVal(panel_, num, &d);
    // 80 exceeds the maximum of 50, so the stored value is brought down to 50.
    EXPECT_EQ(d, 50.0);
    // An int write of a number attribute and a double write of a whole one.
    EXPECT_EQ(SetCtrlAttribute(panel_, timer, ATTR_INTERVAL, 3), 0);
    GetCtrlAttribute(panel_, timer, ATTR_INTERVAL, &d);
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(SetCtrlAttribute(panel_, num, ATTR_DIMMED, 1.0), 0);
    EXPECT_EQ(GetCtrlAttribute(panel_, num, ATTR_DIMMED, &i), 0);
    // The 1.0 written through the double overload reads back as the int 1.
    EXPECT_EQ(i, 1);
}

// Greyed as a value that is not current, a field still takes the user's
// entry; dimmed, it takes none.
TEST_F(Model, AFadedFieldStillTakesInput) {
    namespace ut = rt::ui_test;
    ASSERT_EQ(SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_FADED, 1), 0);
    // type reports whether the field took the typed entry.
    ASSERT_TRUE(ut::type(panel_, DEMO_VOLTAGE, 12.0));
    ASSERT_TRUE(ut::press_enter(panel_, DEMO_VOLTAGE));
    // The commit callback only runs once the queued events are dispatched.
    ut::run_until_idle();
    // Exactly one entry is logged: the commit from Demo_Commit.
    EXPECT_EQ(g_log.lines, std::vector<std::string>{"commit " + std::to_string(DEMO_VOLTAGE)});
    int on = 0;
    GetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_FADED, &on);
    EXPECT_EQ(on, 1) << "an entry does not make the look current";
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_DIMMED, 1);
    // Once dimmed, the field refuses the entry and type reports false.
    EXPECT_FALSE(ut::type(panel_, DEMO_VOLTAGE, 13.0));
}

// A numeric field shows a text instead of its number until a value comes,
// from the program or from the user's entry; the number stays underneath.
TEST_F(Model, ANumericFieldShowsItsPlaceholderUntilAValueComes) {
    namespace ut = rt::ui_test;
    const auto shown = [&] {
        // The buffer starts out non-empty, so a read that wrote nothing would show up as "unread".
        char text[256] = "unread";
        EXPECT_EQ(GetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_PLACEHOLDER_TEXT, text), 0);
        return std::string(text);
    };
    // A new numeric field shows no placeholder.
    EXPECT_EQ(shown(), "");
    SetCtrlVal(panel_, DEMO_VOLTAGE, 5.5);
    // The placeholder is set after a value already exists, and it still shows.
    ASSERT_EQ(SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_PLACEHOLDER_TEXT, "\u2014"), 0);
    EXPECT_EQ(shown(), "\u2014");
    double d = 0;
    GetCtrlVal(panel_, DEMO_VOLTAGE, &d);
    EXPECT_EQ(d, 5.5);
    // How it looks does not drop it; a value set does, even the same one.
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_PRECISION, 3);
    EXPECT_EQ(shown(), "\u2014");
    // Setting the same 5.5 again counts as a value arriving and drops the placeholder.
    SetCtrlVal(panel_, DEMO_VOLTAGE, 5.5);
    EXPECT_EQ(shown(), "");

    // The user's entry: typing leaves it until Enter makes the entry the value.
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_DIMMED, 0);
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_PLACEHOLDER_TEXT, "\u2014");
    ASSERT_TRUE(ut::type(panel_, DEMO_VOLTAGE, 12.0));
    // Typing alone leaves the placeholder in place.
    EXPECT_EQ(shown(), "\u2014");
    ASSERT_TRUE(ut::press_enter(panel_, DEMO_VOLTAGE));
    ut::run_until_idle();
    // Enter commits the typed 12, which drops the placeholder.
    EXPECT_EQ(shown(), "");
    GetCtrlVal(panel_, DEMO_VOLTAGE, &d);
    EXPECT_EQ(d, 12.0);

    // Only a numeric field shows one; an empty text shows the number again.
    EXPECT_EQ(SetCtrlAttribute(panel_, DEMO_NAME, ATTR_PLACEHOLDER_TEXT, "\u2014"), UIEInvalidAttribute);
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_PLACEHOLDER_TEXT, "\u2014");
    SetCtrlAttribute(panel_, DEMO_VOLTAGE, ATTR_PLACEHOLDER_TEXT, "");
    EXPECT_EQ(shown(), "");
}

TEST_F(Model, MenuChoicesReachTheirCallbackOrAreReported) {
    const int bar = GetPanelMenuBar(panel_);
    ASSERT_GT(bar, 0);
    // The Quit item is enabled, so choose_menu accepts it.
    EXPECT_TRUE(rt::ui_test::choose_menu(panel_, DEMOBAR_FILE_QUIT));
    EXPECT_FALSE(rt::ui_test::choose_menu(panel_, DEMOBAR_FILE_QUIT - 1));  // the separator
    // Dimming the Help menu also blocks its About item.
    SetMenuBarAttribute(bar, DEMOBAR_HELP, ATTR_MENU_DIMMED, 1);
    EXPECT_FALSE(rt::ui_test::choose_menu(panel_, DEMOBAR_HELP_ABOUT));
    rt::ui_test::run_until_idle();
    // Only the Quit choice reached Demo_Menu.
    EXPECT_EQ(g_log.lines, (std::vector<std::string>{"menu " + std::to_string(DEMOBAR_FILE_QUIT)}));
    // GetUserEvent reports a menu choice without calling it.
    SetMenuBarAttribute(bar, DEMOBAR_HELP, ATTR_MENU_DIMMED, 0);
    ASSERT_EQ(SetMenuBarAttribute(bar, DEMOBAR_HELP_ABOUT, ATTR_ITEM_NAME, "Acerca de"), 0);
    ASSERT_TRUE(rt::ui_test::choose_menu(panel_, DEMOBAR_HELP_ABOUT));
    int p = 0, item = 0;
    // The About choice comes back as an EVENT_MENU_ITEM carrying the panel and the item id.
    EXPECT_EQ(GetUserEvent(GET_USER_EVENT_NO_WAIT, &p, &item), EVENT_MENU_ITEM);
    EXPECT_EQ(p, panel_);
    EXPECT_EQ(item, DEMOBAR_HELP_ABOUT);
    // The log still holds the single Quit entry, so the About choice was reported without its
    // callback being called.
    EXPECT_EQ(g_log.lines.size(), 1u);
    char name[256];
    GetMenuBarAttribute(bar, DEMOBAR_HELP_ABOUT, ATTR_ITEM_NAME, name);
    EXPECT_STREQ(name, "Acerca de");
}

TEST_F(Model, PasswordFieldGivesBackWhatWasTyped) {
    // A password control is created directly on the loaded panel.
    const int pw = PasswordCtrl_Create(panel_, "Password", 30, 30);
    ASSERT_GT(pw, 0);
    ASSERT_TRUE(rt::ui_test::enter(panel_, pw, "abc"));
    char out[256];
    // ATTR_PASSWORD_VAL returns the typed text as entered.
    ASSERT_EQ(PasswordCtrl_GetAttribute(panel_, pw, ATTR_PASSWORD_VAL, out), 0);
    EXPECT_STREQ(out, "abc");
}

TEST_F(Model, ChildPanelsGoWithTheirParent) {
    // Loading with panel_ as the first argument makes the CHILD panel a child of panel_.
    const int child = LoadPanel(panel_, KV9TM_DEMO_UIR, CHILD);
    ASSERT_GT(child, 0);
    DisplayPanel(child);
    // Discarding the parent also discards its child.
    EXPECT_EQ(DiscardPanel(panel_), 0);
    // The child's handle is no longer valid afterwards.
    EXPECT_EQ(DisplayPanel(child), UIEInvalidPanel);
    // A load whose parent handle is no existing panel is refused.
    EXPECT_EQ(LoadPanel(12345, KV9TM_DEMO_UIR, CHILD), UIEInvalidPanel);
}

// Broken resource files, written to a directory of the test's own.
class ResourceErrors : public ::testing::Test {
  protected:
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before LoadPanel reads it.
    std::string write_temp(const std::string& name, const std::string& text) {
        const std::string path = dir_.file(name);
        std::ofstream(path) << text;
        return path;
    }

  private:
    // Each test gets its own directory, so repeated writes of one file name stay isolated.
    kv9tm_test::TempDir dir_;
};

TEST_F(ResourceErrors, NameFileAndLine) {
    // Each case pairs a file's text with a piece of the expected error; only that piece has to
    // appear in the last error.
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"panel P\n  control P_A numeric\n    pos 10\n", "bad.uir:3:"},
        {"panel P\n  control P_A gauge\n", "bad.uir:2: unknown control kind"},
        {"panel P\n  control A numeric\n", "bad.uir:2: A must be named P_<NAME>"},
        {"panel P\n  title \"open\n", "bad.uir:2: text without its closing quote"},
        {"panel P\n  control P_A numeric\n  value \"x\"\n", "bad.uir:3:"},
        {"panel P\n  control P_A numeric\n  control P_A string\n", "bad.uir:3: identifier used twice"},
        {"panel P\n  menubar NONE\n", "bad.uir:1: panel P names an unknown menu bar NONE"},
        {"panel P\n  closectrl P_X\n  control P_A button\n", "bad.uir:1: closectrl names no control"},
        {"  label \"x\"\n", "bad.uir:1: 'label' outside a panel"},
        {"panel P\n  control P_R ring\n  item \"a\" one\n", "bad.uir:3: not a number"},
        {"panel P\n  control P_T table\n    rows 99999999\n", "bad.uir:3: 99999999 is outside 0..1000"},
        {"panel P\n  size -5 10\n", "bad.uir:2: -5 is outside"},
        {"panel P\n  control P_A numeric\n    value 3\n    type int\n", "bad.uir:4: 'type' must come before"},
        {"panel P\n  control P_S string\n    item \"a\" \"b\"\n", "bad.uir:3: 'item' belongs to rings"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same bad.uir before it is loaded.
        const std::string path = write_temp("bad.uir", c.text);
        EXPECT_EQ(LoadPanel(0, path.c_str(), 1), UIEBadResourceFile) << c.text;
        EXPECT_NE(std::string(rt::ui_last_error()).find(c.expect), std::string::npos)
            << "text: " << c.text << "\nerror: " << rt::ui_last_error();
    }
}

TEST_F(ResourceErrors, UnknownCallbackIsNamed) {
    const std::string path = write_temp(
        "cb.uir", "panel P\n  control P_A button\n  control P_B button\n    callback Nobody_Registered_This\n");
    // An unregistered callback name fails the load with its own error code, at the line of the
    // callback entry.
    EXPECT_EQ(LoadPanel(0, path.c_str(), 1), UIEUnknownCallback);
    EXPECT_NE(std::string(rt::ui_last_error()).find("cb.uir:3: unknown control callback Nobody_Registered_This"),
              std::string::npos)
        << rt::ui_last_error();
    EXPECT_EQ(LoadPanel(0, "/nonexistent/x.uir", 1), UIEFileNotFound);
    // The file defines only panel 1, so asking for panel 2 finds no resource.
    EXPECT_EQ(LoadPanel(0, path.c_str(), 2), UIEResourceNotFound);
}

TEST_F(ResourceErrors, MenuBarAfterAPanelIsOpenedNotNamed) {
    // A "menubar" line followed by "menu" lines opens a bar even inside a panel.
    rt::uir::File f;
    std::string err;
    // The indented "menubar B" inside panel P is accepted, and the top-level "menubar B" with its
    // menu lines then parses as a bar of its own.
    ASSERT_TRUE(rt::uir::parse("panel P\n  menubar B\npanel Q\nmenubar B\n  menu B_M \"m\"\n", "x.uir", &f, &err))
        << err;
    ASSERT_TRUE(rt::uir::parse("panel P\nmenubar B\n  menu B_M \"m\"\n    item B_M_I \"i\"\n", "y.uir", &f, &err))
        << err;
    // In this text the "menubar B" after panel P opens a bar, so the panel names none.
    EXPECT_EQ(f.panels[0].menubar, "");
    ASSERT_EQ(f.menubars.size(), 1u);
    // The menu B_M takes 2 and its item takes 3, matching the numbering from 2.
    EXPECT_EQ(f.menubars[0].menus[0].items[0].id, 3);
}

TEST(Files, ProjectDirIsTheExecutablesDirectory) {
    char dir[4096];
    // GetProjectDir must give the directory that holds the running executable.
    ASSERT_EQ(GetProjectDir(dir), 0);
    char exe[4096];
    // readlink does not add a terminator, so one byte is kept free and the terminator is written
    // below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    EXPECT_EQ(std::filesystem::path(exe).parent_path().string(), dir);
    long size = 0;
    // FileExists returns 1 for an existing file and reports its size through the pointer.
    EXPECT_EQ(FileExists(exe, &size), 1);
    EXPECT_GT(size, 0);
    EXPECT_EQ(FileExists("/no/such/file", &size), 0);
}

TEST(Files, ResourceFilesAreFoundInTheProgramsDirectory) {
    // Not in the working directory, but beside the executable.
    demo_register_callbacks();
    char dir[4096];
    ASSERT_EQ(GetProjectDir(dir), 0);
    // The process id in the name keeps simultaneous runs from using the same file.
    const std::string name = "ui-lookup-" + std::to_string(getpid()) + ".uir";
    const std::string beside = std::string(dir) + "/" + name;
    std::filesystem::copy_file(KV9TM_DEMO_UIR, beside, std::filesystem::copy_options::overwrite_existing);
    const kv9tm_test::TempDir elsewhere;
    const auto cwd = std::filesystem::current_path();
    // The working directory moves to an empty temp directory, so the bare file name cannot be
    // found there.
    std::filesystem::current_path(elsewhere.path());
    const int p = LoadPanel(0, name.c_str(), CHILD);
    // The working directory is restored and the copy removed before the checks, so both happen
    // whatever the load returned.
    std::filesystem::current_path(cwd);
    std::filesystem::remove(beside);
    EXPECT_GT(p, 0) << rt::ui_last_error();
    // The loaded panel is discarded so it does not outlive the test.
    DiscardPanel(p);
}

}  // namespace
