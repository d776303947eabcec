// Parser of the panel resource format. One statement per line; a statement
// belongs to the panel, control, menu bar or menu opened last.
#include "ui/ui_uir.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "ui/ui.h"

namespace rt::uir {
namespace {

// One unit of a statement line. Unquoted words are never empty, while a quoted text may be. The
// quoted flag keeps a text in quotes apart from a keyword spelled the same, so "numeric" in quotes
// is not a control kind.
struct Token {
    std::string text;
    bool quoted = false;
};

struct KindName {
    const char* name;
    int kind;
};
// Maps the word after a control's name to its CTRL_* kind. kind_name also reads it the other way
// round. open_control takes a result of 0 to mean that no word matched.
constexpr KindName kKinds[] = {
    {"numeric", CTRL_NUMERIC},  {"string", CTRL_STRING},        {"textmsg", CTRL_TEXT_MSG},
    {"ring", CTRL_RING},        {"switch", CTRL_BINARY_SWITCH}, {"button", CTRL_COMMAND_BUTTON},
    {"listbox", CTRL_LIST_BOX}, {"timer", CTRL_TIMER},          {"picture", CTRL_PICTURE},
    {"table", CTRL_TABLE},      {"textbox", CTRL_TEXT_BOX},     {"password", CTRL_PASSWORD},
    {"led", CTRL_LED},          {"graph", CTRL_GRAPH},
};

struct TypeName {
    const char* name;
    int type;
};
// Maps the word after 'type' to a VAL_* data type. control_statement takes a type still at 0 to
// mean that no word matched.
constexpr TypeName kTypes[] = {
    {"int", VAL_INTEGER},
    {"double", VAL_DOUBLE},
    {"float", VAL_FLOAT},
    {"uchar", VAL_UNSIGNED_CHAR},
    {"ushort", VAL_UNSIGNED_SHORT_INTEGER},
    {"uint", VAL_UNSIGNED_INTEGER},
    {"string", VAL_STRING},
};

// Builds a File in one pass. It remembers the panel, control, menu bar and menu opened last, and
// each statement goes to the innermost one open. Every identifier in the file shares one set, so a
// control, a menu item and a panel can never share a name. The first failure stops the pass and
// keeps its message.
class Parser {
  public:
    Parser(const std::string& file, File* out) : file_(file), out_(out) {}

    // Tokenizes each line and skips blank lines and comment lines. A line is a comment only when
    // its first unquoted token starts with '#'. A '#' later on a line is an ordinary word. Each
    // other line is sent to statement(). After the last line, the open panel is closed and the
    // menu bar names are checked.
    bool run(std::string_view text) {
        // Lines cut out of the text in place: no stream (the C++ locale's
        // set-up and a copy of every line) on the way to the first panel.
        while (!text.empty()) {
            const size_t nl = text.find('\n');
            std::string_view line = text.substr(0, nl);
            // When no newline is left, the rest of the text is the last line and the loop ends. A
            // file ending in "\n" therefore yields no extra empty line.
            text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
            ++line_no_;
            // Files written with CR LF line ends lose the CR here, so it never reaches a token.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            std::vector<Token> toks;
            if (!tokenize(line, &toks)) return false;
            // Taking text[0] is safe here: the tokenizer only makes an unquoted token once it has
            // at least one character.
            if (toks.empty() || (!toks[0].quoted && toks[0].text[0] == '#')) continue;
            if (toks[0].quoted) return fail("a statement begins with a word, not a text");
            if (!statement(toks)) return false;
        }
        if (!finish_panel()) return false;
        return cross_check();
    }

    const std::string& error() const { return error_; }

  private:
    // Stores the message with the current line and returns false, so callers can write "return
    // fail(...)". Only the first failure survives, because run() stops there.
    bool fail(const std::string& what) {
        error_ = file_ + ":" + std::to_string(line_no_) + ": " + what;
        return false;
    }
    // Moves the reported line back to an earlier statement, for checks that only run after that
    // statement has passed.
    bool fail_at(int line, const std::string& what) {
        line_no_ = line;
        return fail(what);
    }

    bool tokenize(std::string_view line, std::vector<Token>* toks) {
        size_t i = 0;
        while (i < line.size()) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (std::isspace(c)) {
                ++i;
                continue;
            }
            Token t;
            if (c == '"') {
                t.quoted = true;
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    char ch = line[i++];
                    if (ch == '"') {
                        closed = true;
                        break;
                    }
                    if (ch == '\\') {
                        if (i >= line.size()) break;
                        char e = line[i++];
                        switch (e) {
                            case 'n':
                                ch = '\n';
                                break;
                            case '"':
                                ch = '"';
                                break;
                            case '\\':
                                ch = '\\';
                                break;
                            default:
                                return fail(std::string("unknown escape \\") + e + " in a text");
                        }
                    }
                    t.text.push_back(ch);
                }
                if (!closed) return fail("text without its closing quote");
            } else {
                while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '"') {
                    t.text.push_back(line[i++]);
                }
            }
            toks->push_back(std::move(t));
        }
        return true;
    }

    static bool is_identifier(const std::string& s) {
        if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
        for (char c : s) {
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
        }
        return true;
    }

    // strtod must use up the whole word, so "12px" is rejected. Values strtod flags with ERANGE
    // fail, and so do "inf" and "nan", through isfinite.
    bool number(const Token& t, double* v) {
        if (t.quoted || t.text.empty()) return fail("expected a number, found \"" + t.text + "\"");
        errno = 0;
        char* end = nullptr;
        double d = std::strtod(t.text.c_str(), &end);
        if (*end != '\0' || errno == ERANGE || !std::isfinite(d)) return fail("not a number: " + t.text);
        *v = d;
        return true;
    }

    // Goes through number(), so "3.0" and "1e3" (1000) are accepted, while "2.5" is rejected. The
    // ±1e9 limit keeps the cast to int in range.
    bool integer(const Token& t, int* v) {
        double d = 0;
        if (!number(t, &d)) return false;
        if (d != std::trunc(d) || d < -1e9 || d > 1e9) return fail("expected a whole number, found " + t.text);
        *v = static_cast<int>(d);
        return true;
    }

    // Both limits are inclusive: with 0..15, both 0 and 15 pass.
    bool bounded(const Token& t, int lo, int hi, int* v) {
        if (!integer(t, v)) return false;
        if (*v < lo || *v > hi) return fail(t.text + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
        return true;
    }

    // Sizes in pixels.
    bool extent(const Token& t, int* v) { return bounded(t, 0, 10000, v); }

    // Only a token that was in quotes counts as a text; an unquoted word with the same characters
    // is refused.
    bool text(const Token& t, std::string* v) {
        if (!t.quoted) return fail("expected a text in double quotes, found " + t.text);
        *v = t.text;
        return true;
    }

    // n counts the tokens after the keyword, so args(t, 2) needs exactly three tokens.
    bool args(const std::vector<Token>& toks, size_t n) {
        if (toks.size() != n + 1) {
            return fail("'" + toks[0].text + "' takes " + std::to_string(n) + (n == 1 ? " argument" : " arguments"));
        }
        return true;
    }

    // names_ covers the whole file, so a second 'panel A', or a menu item also named A, fails.
    bool new_name(const std::string& name) {
        if (!is_identifier(name)) return fail("not an identifier: " + name);
        if (!names_.insert(name).second) return fail("identifier used twice: " + name);
        return true;
    }

    // The name must be the owner, an underscore and at least one more character. With owner MAIN,
    // "MAIN_OK" passes, while "MAIN_" and "MAINOK" fail.
    bool needs_prefix(const std::string& name, const std::string& owner) {
        if (name.size() <= owner.size() + 1 || name.compare(0, owner.size() + 1, owner + "_") != 0) {
            return fail(name + " must be named " + owner + "_<NAME>");
        }
        return true;
    }

    // Runs when a new panel or bar opens and once at the end. closectrl is therefore checked
    // against all of the panel's controls, so it may name a control declared after it. The error
    // points at the panel's own line.
    bool finish_panel() {
        if (!panel_) return true;
        if (!panel_->close_ctrl.empty()) {
            bool found = false;
            for (const auto& c : panel_->controls)
                found = found || c.name == panel_->close_ctrl;
            if (!found) return fail_at(panel_->line, "closectrl names no control of " + panel_->name);
        }
        return true;
    }

    // Runs after the whole file, so a panel may name a menu bar that is defined further down.
    bool cross_check() {
        for (const auto& p : out_->panels) {
            if (!p.menubar.empty() && !find_menubar(*out_, p.menubar)) {
                return fail_at(p.line, "panel " + p.name + " names an unknown menu bar " + p.menubar);
            }
        }
        return true;
    }

    // Sends a statement to the panel, control or menu bar open now, or opens a new panel. Panel
    // ids are 1-based positions in out_->panels.
    bool statement(const std::vector<Token>& t) {
        const std::string& w = t[0].text;
        if (w == "panel") {
            if (!args(t, 1) || !finish_panel() || !new_name(t[1].text)) return false;
            out_->panels.emplace_back();
            panel_ = &out_->panels.back();
            panel_->name = t[1].text;
            panel_->id = static_cast<int>(out_->panels.size());
            panel_->line = line_no_;
            // Clearing the control, bar and menu makes the following lines apply to the new panel,
            // not to whatever was open before.
            ctrl_ = nullptr;
            bar_ = nullptr;
            menu_ = nullptr;
            return true;
        }
        // Inside a panel, "menubar X" before the first control names the
        // panel's bar; anywhere else it opens a bar. A "menu" line right after
        // a naming line shows that the bar was being opened after all.
        if (w == "menubar" && (!panel_ || ctrl_ != nullptr)) return open_menubar(t);
        // The bar name stored by the line just before is turned into an opening after all. A
        // "menubar NAME" statement is built, and the name is taken off the panel so the panel no
        // longer refers to it. open_menubar then closes the panel. Example: in panel P, before any
        // control, "menubar BAR" and then menu BAR_FILE "File" opens BAR, and the menu line goes
        // on to menubar_statement.
        if (w == "menu" && panel_ && ctrl_ == nullptr && last_was_bar_name_) {
            std::vector<Token> open = {Token{"menubar", false}, Token{panel_->menubar, false}};
            panel_->menubar.clear();
            if (!open_menubar(open)) return false;
        }
        // Cleared for every statement, so only the line right after a naming line can turn it into
        // an opening.
        last_was_bar_name_ = false;
        // Once a bar is open, every statement goes to it until a 'panel' line, which clears bar_.
        if (bar_) return menubar_statement(t);
        if (!panel_) return fail("'" + w + "' outside a panel or menu bar");
        // Reached only inside a panel before its first control; the name is checked later by
        // cross_check.
        if (w == "menubar") {
            if (!args(t, 1)) return false;
            panel_->menubar = t[1].text;
            last_was_bar_name_ = true;
            return true;
        }
        return panel_statement(t);
    }

    // Closes any open panel and starts a bar with a 1-based id among the bars. Menus, separators
    // and items of one bar draw their ids from one counter that starts at 2. Example: menu FILE
    // gets 2, its item OPEN 3, a separator 4, and the next menu 5.
    bool open_menubar(const std::vector<Token>& t) {
        if (!args(t, 1) || !finish_panel() || !new_name(t[1].text)) return false;
        out_->menubars.emplace_back();
        bar_ = &out_->menubars.back();
        bar_->name = t[1].text;
        bar_->id = static_cast<int>(out_->menubars.size());
        bar_->line = line_no_;
        next_menu_id_ = 2;
        panel_ = nullptr;
        ctrl_ = nullptr;
        menu_ = nullptr;
        return true;
    }

    bool menubar_statement(const std::vector<Token>& t) {
        const std::string& w = t[0].text;
        // A 'menubar' line inside a bar closes it and opens another.
        if (w == "menubar") return open_menubar(t);
        if (w == "menu") {
            if (!args(t, 2) || !new_name(t[1].text) || !needs_prefix(t[1].text, bar_->name)) return false;
            MenuDef m;
            m.name = t[1].text;
            m.id = next_menu_id_++;
            m.line = line_no_;
            if (!text(t[2], &m.label)) return false;
            bar_->menus.push_back(std::move(m));
            menu_ = &bar_->menus.back();
            return true;
        }
        // Separators and items need a menu to belong to.
        if (!menu_) return fail("'" + w + "' before the first menu of " + bar_->name);
        if (w == "separator") {
            if (!args(t, 0)) return false;
            MenuItemDef it;
            it.separator = true;
            // A separator has no name but still takes an id, so the ids of the items after it skip
            // one.
            it.id = next_menu_id_++;
            it.line = line_no_;
            menu_->items.push_back(std::move(it));
            return true;
        }
        if (w == "item") {
            // Takes either three tokens (item NAME "label") or five (item NAME "label" callback
            // CB).
            if (t.size() != 3 && t.size() != 5)
                return fail("'item' takes an identifier, a label and an optional callback");
            // The item carries its menu's name as prefix, and the menu carries the bar's, so ids
            // chain as BAR_MENU_ITEM.
            if (!new_name(t[1].text) || !needs_prefix(t[1].text, menu_->name)) return false;
            MenuItemDef it;
            it.name = t[1].text;
            it.id = next_menu_id_++;
            it.line = line_no_;
            if (!text(t[2], &it.label)) return false;
            if (t.size() == 5) {
                if (t[3].quoted || t[3].text != "callback") return fail("expected 'callback' after the item's label");
                if (!is_identifier(t[4].text)) return fail("not a callback name: " + t[4].text);
                it.callback = t[4].text;
            }
            menu_->items.push_back(std::move(it));
            return true;
        }
        return fail("unknown statement in a menu bar: " + w);
    }

    // Scans every kind, so the last matching entry wins. A quoted kind word is refused even if it
    // matches.
    bool open_control(const std::vector<Token>& t) {
        if (!args(t, 2) || !new_name(t[1].text) || !needs_prefix(t[1].text, panel_->name)) return false;
        int kind = 0;
        for (const auto& k : kKinds) {
            if (t[2].text == k.name) kind = k.kind;
        }
        if (kind == 0 || t[2].quoted) return fail("unknown control kind: " + t[2].text);
        ControlDef c;
        c.name = t[1].text;
        c.kind = kind;
        // Control ids are the position in the panel plus 2: the first control gets 2 and the third
        // gets 4.
        c.id = static_cast<int>(panel_->controls.size()) + 2;
        c.line = line_no_;
        panel_->controls.push_back(std::move(c));
        ctrl_ = &panel_->controls.back();
        return true;
    }

    // 'control', 'title' and 'closectrl' belong to the panel anywhere inside it. size, pos and
    // callback apply to the panel only before its first control; after that they go to the open
    // control.
    bool panel_statement(const std::vector<Token>& t) {
        const std::string& w = t[0].text;
        if (w == "control") return open_control(t);
        if (w == "title") return args(t, 1) && text(t[1], &panel_->title);
        if (w == "closectrl") {
            if (!args(t, 1)) return false;
            panel_->close_ctrl = t[1].text;
            return true;
        }
        if (!ctrl_) {
            // Height comes first, then width, each between 0 and 10000 pixels.
            if (w == "size") return args(t, 2) && extent(t[1], &panel_->height) && extent(t[2], &panel_->width);
            if (w == "pos") {
                // "pos center" is checked before the argument count, so it needs one argument
                // where a position needs two. It undoes an earlier pos.
                if (t.size() == 2 && t[1].text == "center") {
                    panel_->has_pos = false;
                    return true;
                }
                panel_->has_pos = true;
                return args(t, 2) && integer(t[1], &panel_->top) && integer(t[2], &panel_->left);
            }
            if (w == "callback") {
                if (!args(t, 1)) return false;
                if (!is_identifier(t[1].text)) return fail("not a callback name: " + t[1].text);
                panel_->callback = t[1].text;
                return true;
            }
            return fail("unknown panel statement: " + w);
        }
        return control_statement(t);
    }

    bool value_token(const Token& tok, int type, double* num, std::string* str) {
        if (type == VAL_STRING) return text(tok, str);
        return number(tok, num);
    }

    // An explicit type wins. Otherwise numeric controls hold doubles; string, text message, text
    // box and password controls hold texts; every other kind holds integers.
    int type_of(const ControlDef& c) const {
        if (c.type) return c.type;
        switch (c.kind) {
            case CTRL_NUMERIC:
                return VAL_DOUBLE;
            case CTRL_STRING:
            case CTRL_TEXT_MSG:
            case CTRL_TEXT_BOX:
            case CTRL_PASSWORD:
                return VAL_STRING;
            default:
                return VAL_INTEGER;
        }
    }

    bool control_statement(const std::vector<Token>& t) {
        ControlDef& c = *ctrl_;
        const std::string& w = t[0].text;
        if (w == "label") return args(t, 1) && text(t[1], &c.label);
        if (w == "pos") return args(t, 2) && integer(t[1], &c.top) && integer(t[2], &c.left);
        if (w == "size") return args(t, 2) && extent(t[1], &c.height) && extent(t[2], &c.width);
        if (w == "callback") {
            if (!args(t, 1)) return false;
            if (!is_identifier(t[1].text)) return fail("not a callback name: " + t[1].text);
            c.callback = t[1].text;
            return true;
        }
        if (w == "type") {
            if (!args(t, 1)) return false;
            for (const auto& ty : kTypes) {
                if (t[1].text == ty.name) c.type = ty.type;
            }
            if (c.type == 0) return fail("unknown data type: " + t[1].text);
            // value and item values are parsed with the type in force when they are read. A later
            // 'type' would leave them stored under the wrong type, so it is refused.
            if (!c.items.empty() || c.has_value) return fail("'type' must come before the value and the items");
            // Numeric, switch and LED controls only hold numbers.
            if (c.type == VAL_STRING &&
                (c.kind == CTRL_NUMERIC || c.kind == CTRL_BINARY_SWITCH || c.kind == CTRL_LED)) {
                return fail("a " + std::string(kind_name(c.kind)) + " control cannot hold text");
            }
            return true;
        }
        if (w == "value") {
            if (!args(t, 1)) return false;
            // Marked as set before the checks; a failure below stops the whole parse in any case.
            c.has_value = true;
            const int ty = type_of(c);
            // These two checks give a clearer message than number() or text() would for a token of
            // the wrong kind.
            if (t[1].quoted && ty != VAL_STRING) return fail("a numeric control takes a number as its value");
            if (!t[1].quoted && ty == VAL_STRING) return fail("a text control takes a text in quotes as its value");
            return value_token(t[1], ty, &c.num, &c.str);
        }
        if (w == "range") {
            c.has_range = true;
            // Both limits are any finite numbers; an equal minimum and maximum is allowed.
            if (!args(t, 2) || !number(t[1], &c.min) || !number(t[2], &c.max)) return false;
            if (c.min > c.max) return fail("range minimum above its maximum");
            return true;
        }
        if (w == "precision") return args(t, 1) && bounded(t[1], 0, 15, &c.precision);
        if (w == "unit") return args(t, 1) && text(t[1], &c.unit);
        if (w == "format") return args(t, 1) && text(t[1], &c.format);
        if (w == "mode") {
            if (!args(t, 1)) return false;
            const std::string& m = t[1].text;
            // Any other word leaves mode at 0 and fails. A quoted word such as "hot" fails too,
            // even though its text matches.
            c.mode = m == "hot" ? VAL_HOT : m == "indicator" ? VAL_INDICATOR : m == "normal" ? VAL_NORMAL : 0;
            if (c.mode == 0 || t[1].quoted) return fail("mode is hot, indicator or normal");
            return true;
        }
        // The assignment evaluates to true, so the statement succeeds once args confirms there are
        // no arguments.
        if (w == "dimmed") return args(t, 0) && (c.dimmed = true);
        if (w == "hidden") return args(t, 0) && (c.hidden = true);
        if (w == "maxlength") return args(t, 1) && bounded(t[1], 0, 65535, &c.max_length);
        if (w == "item") {
            // Each item's value is parsed with type_of, so a ring of type string needs quoted
            // values, and an integer ring needs numbers.
            if (c.kind != CTRL_RING && c.kind != CTRL_LIST_BOX) return fail("'item' belongs to rings and list boxes");
            if (!args(t, 2)) return false;
            ItemDef it;
            if (!text(t[1], &it.label) || !value_token(t[2], type_of(c), &it.num, &it.str)) return false;
            c.items.push_back(std::move(it));
            return true;
        }
        // interval, enabled, image, onlabel and offlabel are accepted on any kind of control.
        if (w == "interval") {
            if (!args(t, 1) || !number(t[1], &c.interval)) return false;
            if (c.interval <= 0) return fail("a timer's interval must be above 0");
            return true;
        }
        if (w == "enabled") {
            if (!args(t, 1) || !integer(t[1], &c.enabled)) return false;
            if (c.enabled != 0 && c.enabled != 1) return fail("enabled is 0 or 1");
            return true;
        }
        if (w == "image") return args(t, 1) && text(t[1], &c.image);
        if (w == "onlabel") return args(t, 1) && text(t[1], &c.on_label);
        if (w == "offlabel") return args(t, 1) && text(t[1], &c.off_label);
        if (w == "graphmode" || w == "xaxis" || w == "xspan" || w == "maxpoints" || w == "series") {
            return graph_statement(c, t);
        }
        if (w == "rows" || w == "columns") {
            if (c.kind != CTRL_TABLE) return fail("'" + w + "' belongs to tables");
            // The same bounds, 0..1000, apply to both; the keyword picks the field.
            return args(t, 1) && bounded(t[1], 0, 1000, w == "rows" ? &c.rows : &c.columns);
        }
        return fail("unknown control statement: " + w);
    }

    // Every keyword here needs a graph. 'series' is the case left at the end; each series adds a
    // name and a unit in file order.
    bool graph_statement(ControlDef& c, const std::vector<Token>& t) {
        const std::string& w = t[0].text;
        if (c.kind != CTRL_GRAPH) return fail("'" + w + "' belongs to graphs");
        if (w == "graphmode") {
            if (!args(t, 1)) return false;
            const std::string& m = t[1].text;
            if (t[1].quoted || (m != "lines" && m != "bars")) return fail("graphmode is lines or bars");
            c.graph_mode = m == "bars" ? VAL_GRAPH_BARS : VAL_GRAPH_LINES;
            return true;
        }
        if (w == "xaxis") {
            if (!args(t, 1)) return false;
            const std::string& a = t[1].text;
            if (t[1].quoted || (a != "numbers" && a != "time")) return fail("xaxis is numbers or time");
            c.x_axis = a == "time" ? VAL_GRAPH_X_TIME : VAL_GRAPH_X_NUMBERS;
            return true;
        }
        if (w == "xspan") {
            if (!args(t, 1) || !number(t[1], &c.x_span)) return false;
            // 0 is allowed and, as the message says, means all.
            if (c.x_span < 0) return fail("xspan is 0 (all) or above");
            return true;
        }
        if (w == "maxpoints") return args(t, 1) && bounded(t[1], 1, 1000000, &c.max_points);
        if (!args(t, 2)) return false;
        SeriesDef sd;
        if (!text(t[1], &sd.name) || !text(t[2], &sd.unit)) return false;
        c.series.push_back(std::move(sd));
        return true;
    }

    std::string file_;
    File* out_;
    std::string error_;
    int line_no_ = 0;
    // Points into out_->panels and is set again after each emplace_back. Null while a menu bar is
    // open.
    PanelDef* panel_ = nullptr;
    // Points into panel_->controls. Null from the opening of a panel until its first control, and
    // while a bar is open.
    ControlDef* ctrl_ = nullptr;
    MenuBarDef* bar_ = nullptr;
    // Points into bar_->menus; null until the open bar's first menu.
    MenuDef* menu_ = nullptr;
    int next_menu_id_ = 2;
    // Set only by a 'menubar' naming line inside a panel, and cleared by the next statement.
    bool last_was_bar_name_ = false;
    std::set<std::string> names_;
};

}  // namespace

// Fills a fresh File and moves it into *out only on success, so a failed parse leaves *out as it
// was. error may be null.
bool parse(const std::string& text, const std::string& file_name, File* out, std::string* error) {
    // The parser points at the last panel, control, bar and menu it opened;
    // it re-points after every growth, so a vector may move freely between.
    File fresh;
    Parser p(file_name, &fresh);
    if (!p.run(text)) {
        if (error) *error = p.error();
        return false;
    }
    *out = std::move(fresh);
    return true;
}

// Reads the whole file in binary, so CR characters reach run(), which strips them. An open failure
// or a read error gives "<path>: cannot be read". An empty file parses to an empty File.
bool parse_file(const std::string& path, File* out, std::string* error) {
    std::string text;
    bool read = false;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[16384];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            text.append(chunk, n);
        read = std::ferror(f) == 0;
        std::fclose(f);
    }
    if (!read) {
        if (error) *error = path + ": cannot be read";
        return false;
    }
    return parse(text, path, out, error);
}

// Linear search; ids are 1-based positions, so the first panel is found with id 1.
const PanelDef* find_panel(const File& file, int id) {
    for (const auto& p : file.panels) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// Returns the first bar with that name; new_name keeps bar names unique.
const MenuBarDef* find_menubar(const File& file, const std::string& name) {
    for (const auto& b : file.menubars) {
        if (b.name == name) return &b;
    }
    return nullptr;
}

// Gives "?" for any kind that is not in kKinds.
const char* kind_name(int kind) {
    for (const auto& k : kKinds) {
        if (k.kind == kind) return k.name;
    }
    return "?";
}

}  // namespace rt::uir
