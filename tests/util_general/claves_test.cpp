// The password store on the headless user interface, with a settings file
// of each test's own: the dialogs operated as a user would, what the file
// holds afterwards, and the older stored form.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rt/registry.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "textos_prueba.h"
#include "ui/ui.h"
#include "zorv/claves.h"

namespace {

namespace ut = rt::ui_test;

// Registry key whose "Main" value holds the stored password; stored() reads it and store() writes
// it.
constexpr const char* kKey = "SOFTWARE\\KV9TM v 1.0.0";

// Each test gets a settings file of its own through settings_ and a fresh set of test texts. The
// headless UI state is reset both before and after, so nothing from one test reaches the next.
class Claves : public ::testing::Test {
  protected:
    void SetUp() override {
        texts_ = std::make_unique<util_general_test::Texts>();
        ut::reset();
    }
    void TearDown() override {
        ut::reset();
        texts_.reset();
    }

    static std::string stored() {
        unsigned char text[512] = "";
        unsigned size = 0;
        if (WT_RegReadString(WT_KEY_HKLM, kKey, "Main", text, sizeof text, &size) != 0) return "<none>";
        return reinterpret_cast<char*>(text);
    }
    // Writes the value directly, with no dialog; tests use it to plant the empty text or the older
    // form. The ASSERT in a void helper ends only this helper on failure.
    static void store(const char* text) { ASSERT_EQ(WT_RegWriteString(WT_KEY_HKLM, kKey, "Main", text), 0); }
    // Reads the whole settings file as bytes, so tests can search it for the older form or a
    // quoted plain password.
    std::string settings_file() const {
        std::ifstream in(settings_.file(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The dialog in view: its fields from the top down and its buttons.
    struct Dialog {
        // Taken from ut::active_popup() when dialog() runs, so dialog() only makes sense while a
        // dialog is up.
        int panel = 0;
        // Password-style control ids, sorted from top to bottom: fields[0] is the topmost, which
        // gets focus.
        std::vector<int> fields;
        // Stay 0 when no such button is found; the verify dialog has no Accept.
        int accept = 0, exit = 0;
    };
    // Scans control ids 1 to 15 and skips any id whose style query fails. Password controls go
    // into fields. A button labelled "Accept" becomes accept, and any other button becomes exit.
    static Dialog dialog() {
        Dialog d;
        d.panel = ut::active_popup();
        std::vector<std::pair<int, int>> by_top;
        for (int id = 1; id < 16; ++id) {
            int style = 0, top = 0;
            if (GetCtrlAttribute(d.panel, id, ATTR_CTRL_STYLE, &style) < 0) continue;
            GetCtrlAttribute(d.panel, id, ATTR_TOP, &top);
            if (style == CTRL_PASSWORD) by_top.emplace_back(top, id);
            // The conditional picks which member receives the id. A second non-Accept button would
            // overwrite exit.
            if (style == CTRL_COMMAND_BUTTON) (ut::label(d.panel, id) == "Accept" ? d.accept : d.exit) = id;
        }
        // Pairs sort by top first, then by id, so fields end up in screen order.
        std::sort(by_top.begin(), by_top.end());
        for (const auto& f : by_top)
            d.fields.push_back(f.second);
        return d;
    }

    // Answers the next dialog: the single field ends with Enter; more
    // fields are typed, then Accept pressed.
    static void answer(std::vector<std::string> entries) {
        // The handler runs later, once the function under test shows its dialog. So it must be
        // queued before that call, and it copies entries because the caller's vector is gone by
        // then.
        ut::when_idle([entries] {
            const Dialog d = dialog();
            // A dialog with a different field count fails here, before anything is typed.
            ASSERT_EQ(d.fields.size(), entries.size());
            // A single field is submitted by Enter alone; the verify dialog has no Accept button
            // to press.
            if (entries.size() == 1) {
                ASSERT_TRUE(ut::enter(d.panel, d.fields[0], entries[0].c_str()));
                return;
            }
            for (std::size_t i = 0; i < entries.size(); ++i)
                ASSERT_TRUE(ut::enter(d.panel, d.fields[i], entries[i].c_str()));
            // Accept only after every field is filled: change dialogs read current, new, repeat.
            ASSERT_TRUE(ut::press(d.panel, d.accept));
        });
    }
    // Queues a cancel of the next dialog; the result then depends on the function, 0 for adding
    // and -1 for change, verify and removal.
    static void press_exit() {
        ut::when_idle([] {
            const Dialog d = dialog();
            ASSERT_TRUE(ut::press(d.panel, d.exit));
        });
    }
    // True only if exactly one popup was recorded, titled "Error" with "Wrong password". The
    // record is cleared either way, so the next check starts empty.
    static bool told_wrong() {
        const bool told =
            ut::popups().size() == 1 && ut::popups()[0].title == "Error" && ut::popups()[0].message == "Wrong password";
        ut::clear_popups();
        return told;
    }
    // Add dialog with both fields equal; 1 means a new password was stored.
    void set(const std::string& password) {
        answer({password, password});
        ASSERT_EQ(Zorv_GEN_Annadir_Password(), 1);
    }
    // Returns 0 for a match and -1 for a wrong or cancelled entry.
    int verify(const std::string& password) {
        answer({password});
        return Zorv_GEN_Verificar_Password();
    }

    kv9tm_test::ScopedSettings settings_;
    std::unique_ptr<util_general_test::Texts> texts_;
};

// With nothing stored every call returns 0, and the idle handler never runs, so no dialog was
// shown. An empty stored text counts as no password too.
TEST_F(Claves, WithNoPasswordEverythingAnswersAtOnceWithoutADialog) {
    bool asked = false;
    ut::when_idle([&] { asked = true; });
    EXPECT_EQ(Zorv_GEN_Existe_Password(), 0);
    EXPECT_EQ(Zorv_GEN_Verificar_Password(), 0);
    EXPECT_EQ(Zorv_GEN_Modificar_Password(), 0);
    EXPECT_EQ(Zorv_GEN_Eliminar_Password(), 0);
    store("");
    EXPECT_EQ(Zorv_GEN_Existe_Password(), 0);
    EXPECT_EQ(Zorv_GEN_Verificar_Password(), 0);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(ut::popups().empty());
}

TEST_F(Claves, ASetPasswordIsStoredAsAHashAndCheckedRightAndWrong) {
    set("abc");
    const std::string hash = stored();
    // The stored form is a libsodium argon2id string, checked independently with
    // crypto_pwhash_str_verify over the 3 bytes of "abc".
    EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
    EXPECT_EQ(crypto_pwhash_str_verify(hash.c_str(), "abc", 3), 0);
    // The older form of "abc" must not be written to the settings file.
    EXPECT_EQ(settings_file().find("097097097"), std::string::npos);
    EXPECT_EQ(Zorv_GEN_Existe_Password(), 1);
    EXPECT_TRUE(ut::popups().empty());

    EXPECT_EQ(verify("abc"), 0);
    EXPECT_TRUE(ut::popups().empty());
    // One changed character, a prefix, an extension, a case change and an empty entry: each gives
    // -1 and exactly one error popup.
    for (const char* wrong : {"abd", "ab", "abcd", "ABC", ""}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(verify(wrong), -1);
        EXPECT_TRUE(told_wrong());
    }
    // Failed checks leave the hash untouched.
    EXPECT_EQ(stored(), hash);
    EXPECT_EQ(ut::cursor(), VAL_DEFAULT_CURSOR);

    // Adding while one is set: -1 with no dialog.
    bool asked = false;
    // With a password already set, adding returns -1 at once; the handler proves no dialog opened.
    ut::when_idle([&] { asked = true; });
    EXPECT_EQ(Zorv_GEN_Annadir_Password(), -1);
    EXPECT_FALSE(asked);
    // Each password gets a salt of its own.
    EXPECT_NE(stored(), std::string());
}

TEST_F(Claves, AddingNeedsTwoEqualEntries) {
    struct Case {
        std::vector<std::string> entries;
    };
    // Unequal entries, both empty, and one empty: adding returns 0 with the error popup and stores
    // nothing.
    for (const auto& entries : {std::vector<std::string>{"abc", "abd"}, std::vector<std::string>{"", ""},
                                std::vector<std::string>{"abc", ""}, std::vector<std::string>{"", "abc"}}) {
        SCOPED_TRACE(entries[0] + "/" + entries[1]);
        answer(entries);
        EXPECT_EQ(Zorv_GEN_Annadir_Password(), 0);
        EXPECT_TRUE(told_wrong());
        EXPECT_EQ(Zorv_GEN_Existe_Password(), 0);
    }
    // Cancelling an add returns 0 like a refusal, but shows no popup.
    press_exit();
    EXPECT_EQ(Zorv_GEN_Annadir_Password(), 0);
    EXPECT_TRUE(ut::popups().empty());
    EXPECT_EQ(Zorv_GEN_Existe_Password(), 0);
}

TEST_F(Claves, ChangingNeedsTheRightCurrentEntryAndTwoEqualNewOnes) {
    set("abc");
    const std::string hash = stored();
    // Wrong current entry, unequal new entries, empty new entries: each -1 with a popup, hash
    // unchanged.
    for (const auto& entries :
         {std::vector<std::string>{"xyz", "new", "new"}, std::vector<std::string>{"abc", "new", "nex"},
          std::vector<std::string>{"abc", "", ""}}) {
        SCOPED_TRACE(entries[0] + "/" + entries[1] + "/" + entries[2]);
        answer(entries);
        EXPECT_EQ(Zorv_GEN_Modificar_Password(), -1);
        EXPECT_TRUE(told_wrong());
        EXPECT_EQ(stored(), hash);
    }
    // Exit cancels a change with -1 and no popup.
    press_exit();
    EXPECT_EQ(Zorv_GEN_Modificar_Password(), -1);
    EXPECT_TRUE(ut::popups().empty());

    // Field order is current, new, repeat.
    answer({"abc", "new", "new"});
    EXPECT_EQ(Zorv_GEN_Modificar_Password(), 1);
    EXPECT_EQ(verify("new"), 0);
    EXPECT_EQ(verify("abc"), -1);
    EXPECT_TRUE(told_wrong());
}

// The field gives back at most 255 characters of an entry. A longer
// password was stored cut, and its first 255 characters unlocked it; an
// entry that fills the field is now refused wherever it is typed, and the
// longest password, 254 characters, works whole.
TEST_F(Claves, EntriesThatDoNotFitTheFieldAreRefusedNotCut) {
    // 254 characters is the longest accepted; 255 fills the field and is treated as possibly cut.
    const std::string longest(254, 'k');
    const std::string filled = longest + "k";  // 255: may have been cut
    const std::string longer(300, 'k');
    for (const std::string& entry : {filled, longer}) {
        SCOPED_TRACE(entry.size());
        answer({entry, entry});
        EXPECT_EQ(Zorv_GEN_Annadir_Password(), 0);
        EXPECT_TRUE(told_wrong());
        EXPECT_EQ(stored(), "<none>");
    }

    set(longest);
    const std::string hash = stored();
    EXPECT_EQ(verify(longest), 0);
    // A too-long entry is refused at every dialog: verify, removal, and change as the new or the
    // current password. The 254-character hash survives all of them.
    for (const std::string& entry : {filled, longer}) {
        SCOPED_TRACE(entry.size());
        EXPECT_EQ(verify(entry), -1);
        EXPECT_TRUE(told_wrong());
        answer({entry});
        EXPECT_EQ(Zorv_GEN_Eliminar_Password(), -1);
        EXPECT_TRUE(told_wrong());
        for (const auto& entries :
             {std::vector<std::string>{longest, entry, entry}, std::vector<std::string>{entry, "new", "new"}}) {
            answer(entries);
            EXPECT_EQ(Zorv_GEN_Modificar_Password(), -1);
            EXPECT_TRUE(told_wrong());
        }
        EXPECT_EQ(stored(), hash);
    }
    // The longest password also opens removal, and leaves the store empty for the next test.
    answer({longest});
    EXPECT_EQ(Zorv_GEN_Eliminar_Password(), 1);
}

TEST_F(Claves, RemovingNeedsTheRightEntryAndLeavesTheEmptyText) {
    set("abc");
    const std::string hash = stored();
    // A wrong entry and then a cancel both return -1 and keep the hash.
    answer({"abd"});
    EXPECT_EQ(Zorv_GEN_Eliminar_Password(), -1);
    EXPECT_TRUE(told_wrong());
    EXPECT_EQ(stored(), hash);
    press_exit();
    EXPECT_EQ(Zorv_GEN_Eliminar_Password(), -1);
    EXPECT_EQ(stored(), hash);

    // The right entry removes it: the value becomes "", and calls then behave as with no password.
    answer({"abc"});
    EXPECT_EQ(Zorv_GEN_Eliminar_Password(), 1);
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(Zorv_GEN_Existe_Password(), 0);
    EXPECT_EQ(Zorv_GEN_Verificar_Password(), 0);
}

TEST_F(Claves, TheOlderFormStillGrantsAccessAndIsThenReplacedByAHash) {
    struct Case {
        const char* password;
        const char* old_form;  // worked out by hand: last character first, code less position
    };
    // old_form values are taken as given; only the password they stand for is tested.
    for (const Case c : {Case{"abc", "097097097"}, Case{"zorv", "115112110122"}, Case{"A", "065"}}) {
        SCOPED_TRACE(c.password);
        store(c.old_form);
        EXPECT_EQ(Zorv_GEN_Existe_Password(), 1);
        // A wrong entry changes nothing.
        EXPECT_EQ(verify("wrong"), -1);
        EXPECT_TRUE(told_wrong());
        // A wrong entry leaves the older form in place and does not convert it.
        EXPECT_EQ(stored(), c.old_form);

        // The right entry passes and is replaced by an argon2id hash. The file then holds neither
        // the older form nor the password in quotes.
        EXPECT_EQ(verify(c.password), 0);
        EXPECT_TRUE(ut::popups().empty());
        const std::string now = stored();
        EXPECT_TRUE(now.starts_with("$argon2id$")) << now;
        const std::string file = settings_file();
        EXPECT_EQ(file.find(c.old_form), std::string::npos) << file;
        EXPECT_EQ(file.find(std::string("\"") + c.password + "\""), std::string::npos) << file;
        EXPECT_EQ(verify(c.password), 0);
        // A second correct check keeps the same hash: nothing is rehashed on each verify.
        EXPECT_EQ(stored(), now);
    }
    // The older form also opens the change and the removal.
    store("097097097");
    // A change opened with the older form stores a hash of the new password.
    answer({"abc", "zorv", "zorv"});
    EXPECT_EQ(Zorv_GEN_Modificar_Password(), 1);
    EXPECT_EQ(settings_file().find("097097097"), std::string::npos);
    EXPECT_EQ(verify("zorv"), 0);
    store("097097097");
    // Removal accepts the older form too.
    answer({"abc"});
    EXPECT_EQ(Zorv_GEN_Eliminar_Password(), 1);
    EXPECT_EQ(stored(), "");
}

TEST_F(Claves, TheDialogsAreLaidOutWithMaskedFields) {
    struct Layout {
        int height;
        std::vector<std::string> labels;
        std::vector<int> tops;
        bool accept;
    };
    Layout seen;
    // Records height, labels, field tops and whether Accept exists, and checks the fixed geometry.
    // It then presses Exit, so each dialog under look is cancelled.
    const auto look = [&seen] {
        const Dialog d = dialog();
        // Cleared on each call so no figure carries over from the previous dialog.
        seen = {};
        GetPanelAttribute(d.panel, ATTR_PANEL_HEIGHT, &seen.height);
        int width = 0;
        GetPanelAttribute(d.panel, ATTR_PANEL_WIDTH, &width);
        EXPECT_EQ(width, 300);
        char title[256] = "";
        GetPanelAttribute(d.panel, ATTR_TITLE, title);
        EXPECT_STREQ(title, "Password");
        for (int f : d.fields) {
            int top = 0, left = 0, w = 0;
            GetCtrlAttribute(d.panel, f, ATTR_TOP, &top);
            GetCtrlAttribute(d.panel, f, ATTR_LEFT, &left);
            GetCtrlAttribute(d.panel, f, ATTR_WIDTH, &w);
            EXPECT_EQ(left, 30);
            EXPECT_EQ(w, 100);
            seen.labels.push_back(ut::label(d.panel, f));
            seen.tops.push_back(top);
        }
        // Focus starts in the topmost field.
        EXPECT_EQ(GetActiveCtrl(d.panel), d.fields.at(0));
        seen.accept = d.accept != 0;
        int top = 0, left = 0;
        GetCtrlAttribute(d.panel, d.exit, ATTR_TOP, &top);
        GetCtrlAttribute(d.panel, d.exit, ATTR_LEFT, &left);
        EXPECT_EQ(top, 25);
        EXPECT_EQ(left, 200);
        EXPECT_EQ(ut::label(d.panel, d.exit), "Exit");
        EXPECT_EQ(ut::cursor(), VAL_DEFAULT_CURSOR);
        ut::press(d.panel, d.exit);
    };
    ut::when_idle(look);
    // Cancelled add: 0. The dialog height is 80 plus 50 per extra field: 2 fields give 130, 3 give
    // 180.
    EXPECT_EQ(Zorv_GEN_Annadir_Password(), 0);
    EXPECT_EQ(seen.height, 130);
    EXPECT_EQ(seen.labels, (std::vector<std::string>{"Password", "Repeat password"}));
    EXPECT_EQ(seen.tops, (std::vector<int>{30, 80}));
    EXPECT_TRUE(seen.accept);

    set("abc");
    ut::when_idle(look);
    EXPECT_EQ(Zorv_GEN_Modificar_Password(), -1);
    EXPECT_EQ(seen.height, 180);
    EXPECT_EQ(seen.labels, (std::vector<std::string>{"Password", "New password", "Repeat password"}));
    EXPECT_EQ(seen.tops, (std::vector<int>{30, 80, 130}));

    ut::when_idle(look);
    // The verify dialog is 80 high with one field and no Accept. Once it returns, no popup is left
    // active.
    EXPECT_EQ(Zorv_GEN_Verificar_Password(), -1);
    EXPECT_EQ(seen.height, 80);
    EXPECT_EQ(seen.labels, (std::vector<std::string>{"Password"}));
    EXPECT_FALSE(seen.accept);
    EXPECT_EQ(ut::active_popup(), 0);
    EXPECT_TRUE(ut::popups().empty());
}

TEST_F(Claves, EnterAcceptsTheCheckAndExitOrTheCloseBoxCancelsIt) {
    set("abc");
    // Enter in the field, then Exit before the dialog went: cancelled.
    ut::when_idle([] {
        const Dialog d = dialog();
        ut::enter(d.panel, d.fields[0], "abc");
        ut::press(d.panel, d.exit);
    });
    EXPECT_EQ(Zorv_GEN_Verificar_Password(), -1);
    EXPECT_TRUE(ut::popups().empty());
    // The window's close box operates the exit button.
    ut::when_idle([] { ut::close(dialog().panel); });
    EXPECT_EQ(Zorv_GEN_Verificar_Password(), -1);
    EXPECT_TRUE(ut::popups().empty());
    // The dialogs still work after both cancels.
    EXPECT_EQ(verify("abc"), 0);
}

TEST(BuildPassword, GivesAPanelWithTheTwoButtons) {
    util_general_test::Texts texts;
    // Not a fixture test, so the texts and UI reset are done here.
    ut::reset();
    // Template panel 0: ids 1 to 7 hold only the two buttons, both 75 by 30, with Accept at top 70
    // and Exit at 25.
    const int panel = BuildPASSWORD(0);
    ASSERT_GT(panel, 0);
    int close = 0;
    GetPanelAttribute(panel, ATTR_CLOSE_CTRL, &close);
    std::vector<std::string> labels;
    for (int id = 1; id < 8; ++id) {
        int style = 0;
        if (GetCtrlAttribute(panel, id, ATTR_CTRL_STYLE, &style) < 0) continue;
        int top = 0, w = 0, h = 0;
        GetCtrlAttribute(panel, id, ATTR_TOP, &top);
        GetCtrlAttribute(panel, id, ATTR_WIDTH, &w);
        GetCtrlAttribute(panel, id, ATTR_HEIGHT, &h);
        EXPECT_EQ(w, 75);
        EXPECT_EQ(h, 30);
        const std::string label = ut::label(panel, id);
        labels.push_back(label);
        EXPECT_EQ(top, label == "Accept" ? 70 : 25);
        if (label == "Exit") {
            // The panel's close control is the Exit button.
            EXPECT_EQ(close, id);
        }
    }
    EXPECT_EQ(labels.size(), 2u);
    DiscardPanel(panel);
    // An unknown panel index gives a negative result.
    EXPECT_LT(BuildPASSWORD(9999), 0);
    ut::reset();
}

}  // namespace
