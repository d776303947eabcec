// Qt back end: every control as its natural widget, kept in step with the
// model, and user input on them written into the model and queued.
#include <QAbstractSpinBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>
#include <cfloat>
#include <climits>
#include <string>
#include <utility>

#include "rt/clock.h"
#include "ui/qt/list_rows.h"
#include "ui/qt/log_view.h"
#include "ui/qt/qt_backend.h"
#include "ui/ui.h"

namespace rt::qt {

namespace {

void add_list_item(QListWidget* lw, const std::string& label) {
    QColor fg, bg;
    const std::size_t at = split_colours(label, &fg, &bg);
    auto* item = new QListWidgetItem(qs(label.substr(at)), lw);
    if (fg.isValid()) item->setForeground(fg);
    if (bg.isValid()) item->setBackground(bg);
    // The label as the model has it, to tell unchanged rows by.
    item->setData(Qt::UserRole, QByteArray(label.data(), static_cast<qsizetype>(label.size())));
    // The widest line so far, kept on the widget (see uniform_rows).
    const int width = lw->fontMetrics().horizontalAdvance(item->text());
    if (width > lw->property("kv9tm_widest").toInt()) lw->setProperty("kv9tm_widest", width);
}

// Rows of one height, taken from the first row: otherwise Qt measures the
// text of every row at every change, which for a log of a thousand lines is
// most of its cost. The first row's size hint then carries the widest line,
// so that the horizontal scroll bar still reaches the end of every line.
void uniform_rows(QListWidget* lw) {
    if (lw->count() == 0) return;
    const int widest = lw->property("kv9tm_widest").toInt();
    // The row's own height, as Qt would make it, measured once.
    int height = lw->property("kv9tm_row_height").toInt();
    if (height <= 0) {
        lw->item(0)->setSizeHint(QSize());
        height = lw->sizeHintForRow(0);
        lw->setProperty("kv9tm_row_height", height);
    }
    const QSize hint(widest + 8, height);
    if (lw->item(0)->sizeHint() != hint) lw->item(0)->setSizeHint(hint);
}

void sync_list_items(QListWidget* lw, const std::vector<rt::ui::ListItem>& items) {
    const int n = static_cast<int>(items.size());
    int drop = rows_to_drop(lw->count(), n, [&](int row, int i) {
        const std::string& l = items[static_cast<std::size_t>(i)].label;
        return lw->item(row)->data(Qt::UserRole).toByteArray() ==
               QByteArray::fromRawData(l.data(), static_cast<qsizetype>(l.size()));
    });
    if (drop < 0) {
        lw->clear();
        lw->setProperty("kv9tm_widest", 0);
        drop = 0;
    }
    for (int i = 0; i < drop; ++i)
        delete lw->takeItem(0);
    for (int i = lw->count(); i < n; ++i)
        add_list_item(lw, items[static_cast<std::size_t>(i)].label);
    uniform_rows(lw);
}

// What the two kinds of number field share: a text shown in place of the
// number (the model's placeholder, "—" for a value never read).
class Placeholder {
  public:
    virtual ~Placeholder() = default;
    virtual void set_placeholder(const QString& text) = 0;
    virtual bool showing_placeholder() const = 0;
};

// A spin box that shows the placeholder, prefix and suffix around it, until
// a value comes: from the program (the model drops the placeholder), or from
// the user, whose first keystroke or step drops it at once, so that an
// entry is never blanked under their hands.
template <class Box>
class NumberField final : public Box, public Placeholder {
  public:
    using Value = decltype(std::declval<const Box&>().value());
    explicit NumberField(QWidget* parent) : Box(parent) {
        QObject::connect(this->lineEdit(), &QLineEdit::textEdited, this, [this] { placeholder_.clear(); });
    }
    void set_placeholder(const QString& text) override {
        if (text == placeholder_) return;
        placeholder_ = text;
        this->setSuffix(this->suffix());  // makes the box write its text again
    }
    bool showing_placeholder() const override { return !placeholder_.isEmpty(); }
    QString textFromValue(Value v) const override {
        return placeholder_.isEmpty() ? Box::textFromValue(v) : placeholder_;
    }
    // Shown, the placeholder stands for the value underneath; what the user
    // types into it is taken without it.
    Value valueFromText(const QString& text) const override {
        return placeholder_.isEmpty() ? Box::valueFromText(text) : this->value();
    }
    QValidator::State validate(QString& text, int& pos) const override {
        if (!placeholder_.isEmpty()) {
            if (text == this->prefix() + placeholder_ + this->suffix()) return QValidator::Acceptable;
            const auto at = text.indexOf(placeholder_);
            if (at >= 0) {
                text.remove(at, placeholder_.size());
                if (pos > at) pos = std::max<int>(static_cast<int>(at), pos - static_cast<int>(placeholder_.size()));
            }
        }
        return Box::validate(text, pos);
    }
    void stepBy(int steps) override {
        placeholder_.clear();
        Box::stepBy(steps);
    }

  private:
    QString placeholder_;
};

// Greyed text as a disabled widget has, on a widget that stays enabled; off,
// the widget inherits its palette again.
void fade(QWidget* w, bool on) {
    QPalette pal;  // what is not set here stays inherited
    if (on) {
        const QPalette& now = w->palette();
        for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            for (auto group : {QPalette::Active, QPalette::Inactive})
                pal.setColor(group, role, now.color(QPalette::Disabled, role));
        }
    }
    w->setPalette(pal);
}

}  // namespace

void QtBackend::build_control(int handle, Control& c) {
    PanelView* v = view(handle);
    if (!v) return;
    ControlView cv;
    QWidget* s = v->surface;
    const int id = c.id;
    switch (c.style) {
        case CTRL_NUMERIC: {
            // A numeric field commits only when the user means it: Enter, or
            // leaving the field with a changed value (eventFilter). Stepping
            // it (wheel, arrow keys, its arrows) only changes what it shows,
            // and a wheel over a field without the focus leaves it alone, so
            // that scrolling over a panel never writes to an instrument.
            const bool whole = c.data_type != VAL_DOUBLE && c.data_type != VAL_FLOAT;
            QAbstractSpinBox* box = nullptr;
            if (whole && c.data_type != VAL_UNSIGNED_INTEGER) {
                box = new NumberField<QSpinBox>(s);
            } else {
                box = new NumberField<QDoubleSpinBox>(s);
            }
            box->setKeyboardTracking(false);
            box->setFocusPolicy(Qt::StrongFocus);  // no focus (and no change) from the wheel
            box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
            cv.widget = box;
            break;
        }
        case CTRL_STRING:
        case CTRL_PASSWORD: {
            auto* le = new QLineEdit(s);
            if (c.style == CTRL_PASSWORD) le->setEchoMode(QLineEdit::Password);
            QObject::connect(le, &QLineEdit::returnPressed, le, [this, handle, id, le] {
                rt::ui::user_set_text(handle, id, bytes(le->text()));
                commit(handle, id);
            });
            QObject::connect(le, &QLineEdit::editingFinished, le, [this, handle, id, le] {
                Control* m = rt::ui::control(handle, id);
                if (updating_ || !m || le->hasFocus()) return;  // Enter is handled above
                const std::string now = bytes(le->text());
                if (now == m->text) return;
                rt::ui::user_set_text(handle, id, now);
                commit(handle, id);
            });
            cv.widget = le;
            break;
        }
        case CTRL_TEXT_MSG: {
            auto* l = new QLabel(s);
            l->setTextFormat(Qt::PlainText);
            cv.widget = l;
            break;
        }
        case CTRL_RING: {
            auto* cb = new QComboBox(s);
            QObject::connect(cb, &QComboBox::activated, cb, [this, handle, id](int index) {
                rt::ui::user_set_index(handle, id, index);
                commit(handle, id);
            });
            cv.widget = cb;
            break;
        }
        case CTRL_BINARY_SWITCH: {
            auto* b = new QPushButton(s);
            b->setCheckable(true);
            QObject::connect(b, &QPushButton::clicked, b, [this, handle, id](bool on) {
                rt::ui::user_set_number(handle, id, on ? 1 : 0);
                // The caption follows the new state before the callback runs,
                // which may take a while (opening a link).
                if (Control* m = rt::ui::control(handle, id)) sync_control(handle, *m);
                commit(handle, id);
            });
            cv.widget = b;
            break;
        }
        case CTRL_COMMAND_BUTTON: {
            auto* b = new QPushButton(s);
            b->installEventFilter(this);  // Enter presses a focused button
            QObject::connect(b, &QPushButton::clicked, b, [this, handle, id] { commit(handle, id); });
            cv.widget = b;
            break;
        }
        case CTRL_LIST_BOX:
            cv.widget = make_list_box(handle, id, s, c.mode == VAL_INDICATOR);
            break;
        case CTRL_TIMER:
            break;
        case CTRL_PICTURE: {
            auto* l = new QLabel(s);
            l->setAlignment(Qt::AlignCenter);
            cv.widget = l;
            break;
        }
        case CTRL_TABLE: {
            auto* t = new QTableWidget(s);
            t->setEditTriggers(QAbstractItemView::NoEditTriggers);
            cv.widget = t;
            break;
        }
        case CTRL_TEXT_BOX: {
            auto* te = new QPlainTextEdit(s);
            te->installEventFilter(this);  // leaving the box commits a change
            cv.widget = te;
            break;
        }
        case CTRL_LED: {
            auto* l = new QLabel(s);
            cv.widget = l;
            break;
        }
        case CTRL_GRAPH:
            cv.widget = make_graph_widget(handle, id, s);
            break;
        default:
            break;
    }
    const bool captioned =
        c.style != CTRL_COMMAND_BUTTON && c.style != CTRL_TEXT_MSG && c.style != CTRL_TIMER && c.style != CTRL_PICTURE;
    if (captioned) cv.label = new QLabel(s);
    if (cv.widget) {
        cv.widget->setObjectName(QString::fromStdString(c.name));
        cv.widget->installEventFilter(this);
    }
    v->controls[id] = cv;
    // Shown or not as the model says: a control hidden in its resource file
    // stays hidden.
    sync_control(handle, c);
}

QWidget* QtBackend::make_list_box(int handle, int id, QWidget* parent, bool log) {
    if (log) return new LogView(parent);
    auto* lw = new QListWidget(parent);
    lw->setUniformItemSizes(true);
    QObject::connect(lw, &QListWidget::currentRowChanged, lw, [this, handle, id](int row) {
        if (updating_ || row < 0) return;
        rt::ui::user_set_index(handle, id, row);
        commit(handle, id);
    });
    return lw;
}

void QtBackend::sync_control(int handle, Control& c, Change what) {
    PanelView* v = view(handle);
    if (!v) return;
    auto it = v->controls.find(c.id);
    if (it == v->controls.end()) return;
    ControlView& cv = it->second;
    Guard g(updating_);
    // A list box shows its rows in a log view while it is an indicator (see
    // log_view.h): the widget changes with the mode.
    if (c.style == CTRL_LIST_BOX && cv.widget &&
        (c.mode == VAL_INDICATOR) != (dynamic_cast<LogView*>(cv.widget) != nullptr)) {
        QWidget* old = cv.widget;
        cv.widget = make_list_box(handle, c.id, old->parentWidget(), c.mode == VAL_INDICATOR);
        cv.widget->setObjectName(old->objectName());
        cv.widget->installEventFilter(this);
        cv.faded = false;
        QWidget::setTabOrder(old, cv.widget);
        delete old;
    }
    // A new value leaves the caption, the place and the state as they were:
    // measuring the caption again at every value was a tenth of a polling
    // panel's time.
    const bool look = what != Change::value;
    if (cv.label && look) {
        cv.label->setText(qs(c.label));
        cv.label->setGeometry(c.left, c.top - kLabelHeight, std::max(c.width, cv.label->sizeHint().width()),
                              kLabelHeight);
        cv.label->setVisible(c.visible && !c.label.empty());
        cv.label->setEnabled(!c.dimmed);
    }
    QWidget* w = cv.widget;
    if (!w) return;
    if (look) {
        w->setGeometry(c.left, c.top, c.width, c.height);
        w->setVisible(c.visible);
        w->setEnabled(!c.dimmed);
        if (c.faded != cv.faded) {
            cv.faded = c.faded;
            fade(w, c.faded);
        }
    }
    const bool indicator = c.mode == VAL_INDICATOR;
    switch (c.style) {
        case CTRL_NUMERIC: {
            // The field's attributes are applied only when they change: a
            // spin box re-formats its limits at each range or precision set
            // (the 309 digits of DBL_MAX), which on every value update was
            // most of the polling panels' CPU time.
            const double lo = c.has_range ? c.min : -DBL_MAX;
            const double hi = c.has_range ? c.max : DBL_MAX;
            NumericLook look{lo, hi, 0, 10, c.unit.empty() ? QString() : " " + qs(c.unit), indicator};
            auto* sb = qobject_cast<QSpinBox*>(w);
            auto* db = qobject_cast<QDoubleSpinBox*>(w);
            if (sb) {
                double tlo = INT_MIN, thi = INT_MAX;
                if (c.data_type == VAL_UNSIGNED_CHAR) tlo = 0, thi = 255;
                if (c.data_type == VAL_UNSIGNED_SHORT_INTEGER) tlo = 0, thi = 65535;
                look.lo = std::max(lo, tlo);
                look.hi = std::min(hi, thi);
                look.base = c.format == "hex" ? 16 : 10;
            } else if (c.data_type == VAL_UNSIGNED_INTEGER) {
                look.lo = std::max(lo, 0.0);
                look.hi = std::min(hi, 4294967295.0);
            } else {
                look.decimals = c.precision;
            }
            auto* box = static_cast<QAbstractSpinBox*>(w);
            if (!cv.look || !(*cv.look == look)) {
                if (sb) {
                    sb->setRange(static_cast<int>(look.lo), static_cast<int>(look.hi));
                    sb->setDisplayIntegerBase(look.base);
                    sb->setSuffix(look.suffix);
                } else if (db) {
                    db->setDecimals(look.decimals);
                    db->setRange(look.lo, look.hi);
                    db->setSuffix(look.suffix);
                }
                box->setReadOnly(indicator);
                box->setButtonSymbols(indicator ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
                box->setAlignment(Qt::AlignRight);
                cv.look = look;
            }
            // The placeholder goes to the box only when the model's changes:
            // the user may have typed over it since.
            if (c.placeholder != cv.placeholder) {
                cv.placeholder = c.placeholder;
                if (auto* ph = dynamic_cast<Placeholder*>(box)) ph->set_placeholder(qs(c.placeholder));
            }
            if (sb) sb->setValue(static_cast<int>(c.num));
            if (db) db->setValue(c.num);
            cv.shown = spin_value(box);
            break;
        }
        case CTRL_STRING:
        case CTRL_PASSWORD: {
            auto* le = static_cast<QLineEdit*>(w);
            if (le->text() != qs(c.text)) le->setText(qs(c.text));
            le->setMaxLength(c.max_length > 0 ? c.max_length : 255);
            le->setReadOnly(indicator);
            le->setEchoMode(c.style == CTRL_PASSWORD ? QLineEdit::Password : QLineEdit::Normal);
            break;
        }
        case CTRL_TEXT_MSG: {
            // A text message grows to show its whole text.
            auto* l = static_cast<QLabel*>(w);
            l->setText(qs(c.text));
            l->resize(std::max(c.width, l->sizeHint().width()), std::max(c.height, l->sizeHint().height()));
            break;
        }
        case CTRL_RING: {
            auto* cb = static_cast<QComboBox*>(w);
            if (cb->count() != static_cast<int>(c.items.size())) {
                cb->clear();
                for (const auto& item : c.items)
                    cb->addItem(qs(item.label));
            } else {
                for (int i = 0; i < cb->count(); ++i)
                    cb->setItemText(i, qs(c.items[i].label));
            }
            cb->setCurrentIndex(c.index);
            cb->setEnabled(!c.dimmed && !indicator);
            break;
        }
        case CTRL_BINARY_SWITCH: {
            auto* b = static_cast<QPushButton*>(w);
            const bool on = c.num != 0;
            b->setChecked(on);
            // Green when on, through the palette: a style sheet would load
            // Qt's style-sheet engine for one widget (most of a megabyte).
            QPalette pal = b->style()->standardPalette();
            if (on) {
                pal.setColor(QPalette::Button, QColor(0x43, 0xa0, 0x47));
                pal.setColor(QPalette::ButtonText, Qt::white);
            }
            b->setPalette(pal);
            const std::string& t = on ? c.on_label : c.off_label;
            b->setText(t.empty() ? (on ? "On" : "Off") : qs(t));
            b->setEnabled(!c.dimmed && !indicator);
            break;
        }
        case CTRL_COMMAND_BUTTON:
            static_cast<QPushButton*>(w)->setText(qs(c.label));
            break;
        case CTRL_LIST_BOX: {
            if (auto* log = dynamic_cast<LogView*>(w)) {
                log->sync(c.items);
                break;
            }
            auto* lw = static_cast<QListWidget*>(w);
            sync_list_items(lw, c.items);
            lw->setCurrentRow(c.index);
            break;
        }
        case CTRL_PICTURE: {
            auto* l = static_cast<QLabel*>(w);
            // Through QIcon, so that an .ico file gives its image closest
            // to the control's size rather than its first one.
            const QIcon icon = load_icon(c.image);
            const QPixmap pm = icon.isNull() ? QPixmap() : icon.pixmap(QSize(c.width, c.height));
            if (pm.isNull()) {
                l->clear();
            } else {
                l->setPixmap(pm.scaled(c.width, c.height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
            break;
        }
        case CTRL_TABLE: {
            auto* t = static_cast<QTableWidget*>(w);
            t->setRowCount(static_cast<int>(c.cells.size()));
            t->setColumnCount(c.columns);
            for (int r = 0; r < static_cast<int>(c.cells.size()); ++r) {
                for (int k = 0; k < c.columns; ++k)
                    t->setItem(r, k, new QTableWidgetItem(qs(c.cells[r][k])));
            }
            break;
        }
        case CTRL_TEXT_BOX: {
            auto* te = static_cast<QPlainTextEdit*>(w);
            if (te->toPlainText() != qs(c.text)) te->setPlainText(qs(c.text));
            te->setReadOnly(indicator);
            break;
        }
        case CTRL_GRAPH:
            w->update();  // painted from the model's points
            break;
        case CTRL_LED: {
            const int d = std::min(c.width, c.height);
            w->setStyleSheet(QString("background: %1; border: 1px solid #555; border-radius: %2px;")
                                 .arg(c.num != 0 ? "#e53935" : "#5d4037")
                                 .arg(d / 2));
            w->setFixedSize(d, d);
            break;
        }
        default:
            break;
    }
}

void QtBackend::control_created(int handle, int id) {
    if (!app_) return;
    Control* c = rt::ui::control(handle, id);
    if (!c) return;
    build_control(handle, *c);
    tab_order(handle);
}

void QtBackend::control_changed(int handle, int id, Change what) {
    if (Control* c = rt::ui::control(handle, id)) sync_control(handle, *c, what);
}

void QtBackend::control_discarded(int handle, int id) {
    PanelView* v = view(handle);
    if (!v) return;
    auto it = v->controls.find(id);
    if (it == v->controls.end()) return;
    delete it->second.widget;
    delete it->second.label;
    v->controls.erase(it);
}

void QtBackend::focus(int handle, int id) {
    PanelView* v = view(handle);
    if (!v) return;
    auto it = v->controls.find(id);
    if (it != v->controls.end() && it->second.widget) it->second.widget->setFocus(Qt::OtherFocusReason);
}

double spin_value(const QAbstractSpinBox* box) {
    if (auto* sb = qobject_cast<const QSpinBox*>(box)) return sb->value();
    if (auto* db = qobject_cast<const QDoubleSpinBox*>(box)) return db->value();
    return 0;
}

void QtBackend::commit_number(int handle, int id, QAbstractSpinBox* box, bool always) {
    PanelView* v = view(handle);
    if (!v || !v->controls.contains(id) || updating_) return;
    ControlView& cv = v->controls[id];
    // A placeholder the user did not type over is no entry: read as a
    // number it would be 0.
    const auto* ph = dynamic_cast<const Placeholder*>(box);
    if (!(ph && ph->showing_placeholder())) box->interpretText();
    const double now = spin_value(box);
    // What the field shows is the model's value rounded to the field's
    // precision: unchanged, it leaves the model's value as it is.
    const bool changed = now != cv.shown;
    if (!changed && !always) return;
    if (changed) {
        cv.shown = now;
        rt::ui::user_set_number(handle, id, now);
    }
    commit(handle, id);
}

bool QtBackend::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::KeyPress && type != QEvent::Wheel)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    if (type == QEvent::Wheel) {
        // Only a field the user is in takes the wheel; elsewhere it would
        // step a value the user is not looking at.
        if (qobject_cast<QAbstractSpinBox*>(w) && !w->hasFocus()) {
            event->ignore();
            return true;
        }
        return false;
    }
    // Which control is this?
    int handle = 0, id = 0;
    for (auto& [h, v] : views_) {
        for (auto& [cid, cv] : v.controls) {
            if (cv.widget == w) {
                handle = h;
                id = cid;
            }
        }
    }
    if (!handle) return false;
    switch (event->type()) {
        case QEvent::FocusIn:
            if (Panel* p = rt::ui::panel(handle)) p->active_ctrl = id;
            rt::ui::post(QueuedEvent{EventKind::focus_in, handle, id, 0, 0});
            break;
        case QEvent::FocusOut: {
            if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) {
                commit_number(handle, id, box, false);
            } else if (auto* te = qobject_cast<QPlainTextEdit*>(w)) {
                Control* m = rt::ui::control(handle, id);
                const std::string now = bytes(te->toPlainText());
                if (m && now != m->text && !updating_) {
                    rt::ui::user_set_text(handle, id, now);
                    commit(handle, id);
                }
            }
            rt::ui::post(QueuedEvent{EventKind::focus_out, handle, id, 0, 0});
            break;
        }
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) break;
            if (auto* b = qobject_cast<QPushButton*>(w)) {
                b->click();
                return true;
            }
            if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) {
                // Enter commits the field even when its value did not change.
                Control* m = rt::ui::control(handle, id);
                if (m && m->mode != VAL_INDICATOR) commit_number(handle, id, box, true);
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace rt::qt
