// Tray icon model: recorded image changes, menus, events, the back end seam.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rt/tray.h"

namespace {

// Keeps only the given handle's entries from the shared tray history, in recorded order, so one
// icon's image sequence can be compared whole.
std::vector<std::string> images(int handle) {
    std::vector<std::string> out;
    for (const auto& c : rt::tray_history())
        if (c.handle == handle) out.push_back(c.iconFile);
    return out;
}

// Event callback handed to the install call; it stores what tray_deliver passed so a test can
// check the event and datum afterwards.
int g_last_event = 0, g_last_datum = 0;
int remember(int, int event, int datum) {
    g_last_event = event;
    g_last_datum = datum;
    return 0;
}

// Records each notification as "verb handle" in call order, so a test can compare the whole
// sequence at once.
struct Backend : rt::TrayBackend {
    std::vector<std::string> calls;
    void installed(int h) override { calls.push_back("installed " + std::to_string(h)); }
    void changed(int h) override { calls.push_back("changed " + std::to_string(h)); }
    void removed(int h) override { calls.push_back("removed " + std::to_string(h)); }
};

// Installing records its image too, so four changes give five entries that start and end on
// "trffc_a.ico".
TEST(Tray, ImageChangesAreRecordedInOrder) {
    rt::tray_clear_history();
    int comm = 0;
    ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "KV9TM v 1.0.0", remember, &comm), 0);
    EXPECT_GT(comm, 0);
    for (const char* f : {"trffc_c.ico", "trffc_b.ico", "trffc_d.ico", "trffc_a.ico"})
        EXPECT_EQ(WT_SetTrayIconAttr(comm, WT_ATTR_TRAY_ICOFILE, f), 0);
    EXPECT_EQ(images(comm),
              (std::vector<std::string>{"trffc_a.ico", "trffc_c.ico", "trffc_b.ico", "trffc_d.ico", "trffc_a.ico"}));

    // Handle 0 (icons never installed) changes nothing and records nothing;
    // neither does a file that does not exist stop a change.
    rt::tray_clear_history();
    EXPECT_NE(WT_SetTrayIconAttr(0, WT_ATTR_TRAY_ICOFILE, "trffc_c.ico"), 0);
    EXPECT_TRUE(rt::tray_history().empty());
    // A missing icon file is still accepted and stored; the tooltip given at install is left as it
    // was.
    EXPECT_EQ(WT_SetTrayIconAttr(comm, WT_ATTR_TRAY_ICOFILE, "no_such.ico"), 0);
    rt::TrayIconState st{};
    ASSERT_TRUE(rt::tray_state(comm, &st));
    EXPECT_EQ(st.iconFile, "no_such.ico");
    EXPECT_EQ(st.toolTip, "KV9TM v 1.0.0");

    // Once removed, the handle is unknown: state lookup, attribute changes and a second removal
    // all fail.
    EXPECT_EQ(WT_RemoveSysTrayIcon(comm), 0);
    EXPECT_FALSE(rt::tray_state(comm, &st));
    EXPECT_NE(WT_SetTrayIconAttr(comm, WT_ATTR_TRAY_ICOFILE, "trffc_a.ico"), 0);
    EXPECT_NE(WT_RemoveSysTrayIcon(comm), 0);
}

// Items can only be inserted after a menu is attached. A null text inserts a separator that takes
// a number and reads back as "". Default item 4 is rejected because only items 1 to 3 exist.
TEST(Tray, MenuItemsCountFromOneWithSeparators) {
    int modem = 0;
    ASSERT_EQ(WT_InstallSysTrayIcon("phone_c.ico", "KV9TM v 1.0.0", remember, &modem), 0);
    int item = 0;
    EXPECT_EQ(WT_InsertTrayIconMenuItem(modem, "Exit", &item), WT_ERR_TRAY_NO_MENU);
    ASSERT_EQ(WT_AttachTrayIconMenu(modem), 0);
    EXPECT_EQ(WT_InsertTrayIconMenuItem(modem, "Exit", &item), 0);
    EXPECT_EQ(item, 1);
    EXPECT_EQ(WT_InsertTrayIconMenuItem(modem, nullptr, &item), 0);
    EXPECT_EQ(item, 2);
    EXPECT_EQ(WT_InsertTrayIconMenuItem(modem, "Hang up", &item), 0);
    EXPECT_EQ(item, 3);
    EXPECT_EQ(WT_SetTrayIconMenuAttr(modem, WT_ATTR_POPUP_DEFAULT_ITEM, 1), 0);
    EXPECT_EQ(WT_SetTrayIconMenuAttr(modem, WT_ATTR_POPUP_DEFAULT_ITEM, 4), WT_ERR_TRAY_BAD_ARGUMENT);

    rt::TrayIconState st{};
    ASSERT_TRUE(rt::tray_state(modem, &st));
    EXPECT_EQ(st.menuItems, (std::vector<std::string>{"Exit", "", "Hang up"}));
    EXPECT_EQ(st.defaultItem, 1);

    // The event and datum reach the callback given at install; a handle that was never installed
    // gives a non-zero result.
    EXPECT_EQ(rt::tray_deliver(modem, WT_EVENT_MENU_ITEM, 3), 0);
    EXPECT_EQ(g_last_event, WT_EVENT_MENU_ITEM);
    EXPECT_EQ(g_last_datum, 3);
    EXPECT_NE(rt::tray_deliver(modem + 100, WT_EVENT_LEFT_CLICK, 0), 0);
    WT_RemoveSysTrayIcon(modem);
}

// The change on handle 0 fails and must not reach the back end. Unsetting the back end before the
// local b goes out of scope leaves the tray no pointer to it.
TEST(Tray, BackendSeesEveryChange) {
    Backend b;
    rt::tray_set_backend(&b);
    int h = 0;
    ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "t", nullptr, &h), 0);
    WT_SetTrayIconAttr(h, WT_ATTR_TRAY_ICOFILE, "trffc_b.ico");
    WT_SetTrayIconAttr(0, WT_ATTR_TRAY_ICOFILE, "trffc_b.ico");
    WT_RemoveSysTrayIcon(h);
    rt::tray_set_backend(nullptr);
    const std::string n = std::to_string(h);
    EXPECT_EQ(b.calls, (std::vector<std::string>{"installed " + n, "changed " + n, "removed " + n}));
}

// 100000 alternating changes; the last one (i = 99999, odd) sets "trffc_a.ico", which must still
// be the history's final entry while the history holds at most 4096 entries.
TEST(Tray, HistoryStaysBoundedInALongRun) {
    int h = 0;
    ASSERT_EQ(WT_InstallSysTrayIcon("trffc_a.ico", "t", nullptr, &h), 0);
    for (int i = 0; i < 100000; ++i)
        WT_SetTrayIconAttr(h, WT_ATTR_TRAY_ICOFILE, i % 2 ? "trffc_a.ico" : "trffc_c.ico");
    EXPECT_LE(rt::tray_history().size(), 4096u);
    EXPECT_EQ(rt::tray_history().back().iconFile, "trffc_a.ico");  // the latest change is kept
    WT_RemoveSysTrayIcon(h);
}

}  // namespace
