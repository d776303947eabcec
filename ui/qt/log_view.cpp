// Qt back end: the log view of an indicator list box (see log_view.h).
#include "ui/qt/log_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

#include "ui/qt/list_rows.h"
#include "ui/qt/qt_backend.h"

namespace rt::qt {

namespace {

// A scroll bar drawn again only when what it shows changed: the handle's
// place and length in pixels, and whether it is at either end (the arrows).
// A log adding a line a second changes its range each time, and a repaint
// of the bar cost more than drawing the new lines; once the log holds
// several screenfuls the handle stays put.
class LogScrollBar final : public QScrollBar {
  public:
    using QScrollBar::QScrollBar;

  protected:
    // The view sets the range and then the value: what they show is judged
    // once both are set, when the loop next runs.
    void sliderChange(SliderChange change) override {
        const bool moves = change == SliderRangeChange || change == SliderStepsChange || change == SliderValueChange;
        if (!moves) {
            QScrollBar::sliderChange(change);
            return;
        }
        if (judging_) return;
        judging_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                judging_ = false;
                if (!drawn_ || !(*drawn_ == look())) update();
            },
            Qt::QueuedConnection);
    }
    void paintEvent(QPaintEvent* e) override {
        drawn_ = look();
        QScrollBar::paintEvent(e);
    }

  private:
    struct Look {
        QRect handle;
        bool at_min, at_max, empty;
        bool operator==(const Look&) const = default;
    };
    Look look() const {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum(), minimum() == maximum()};
    }
    std::optional<Look> drawn_;  // what the last repaint showed
    bool judging_ = false;
};

constexpr int kTextLeft = 3;  // as a list widget indents its rows' text
// Laid-out rows kept: a screenful several times over.
constexpr qsizetype kLaidOutKept = 256;

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);  // keys scroll it
    setVerticalScrollBar(new LogScrollBar(Qt::Vertical, this));
    row_height_ = fontMetrics().height() + 2;
    verticalScrollBar()->setSingleStep(1);
}

QString LogView::text(int row) const {
    return row >= 0 && row < rows() ? rows_[static_cast<std::size_t>(row)].text : QString();
}

QColor LogView::foreground(int row) const {
    return row >= 0 && row < rows() ? rows_[static_cast<std::size_t>(row)].fg : QColor();
}

QColor LogView::background(int row) const {
    return row >= 0 && row < rows() ? rows_[static_cast<std::size_t>(row)].bg : QColor();
}

int LogView::visible_rows() const {
    return std::max(viewport()->height() / std::max(row_height_, 1), 1);
}

bool LogView::at_end() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void LogView::append(const std::string& label) {
    Row r;
    r.label = label;
    const std::size_t at = split_colours(label, &r.fg, &r.bg);
    r.text = qs(label.substr(at));
    r.serial = next_serial_++;
    widest_ = std::max(widest_, fontMetrics().horizontalAdvance(r.text));
    rows_.push_back(std::move(r));
}

// The vertical bar counts rows (its value is the top row), the horizontal
// one pixels.
void LogView::update_ranges() {
    QScrollBar* v = verticalScrollBar();
    const int page = visible_rows();
    if (v->pageStep() != page) v->setPageStep(page);
    v->setRange(0, std::max(rows() - page, 0));
    QScrollBar* h = horizontalScrollBar();
    const int width = viewport()->width();
    if (h->pageStep() != width) h->setPageStep(width);
    h->setRange(0, std::max(widest_ + 2 * kTextLeft - width, 0));
}

void LogView::sync(const std::vector<rt::ui::ListItem>& items) {
    const int n = static_cast<int>(items.size());
    const int before = rows();
    int drop = rows_to_drop(before, n, [&](int row, int i) {
        return rows_[static_cast<std::size_t>(row)].label == items[static_cast<std::size_t>(i)].label;
    });
    const bool rebuilt = drop < 0;
    if (rebuilt) {
        rows_.clear();
        laid_out_.clear();
        widest_ = 0;
        drop = 0;
    }
    for (int i = 0; i < drop; ++i) {
        laid_out_.remove(rows_.front().serial);
        rows_.pop_front();
    }
    const int kept = rows();
    for (int i = kept; i < n; ++i)
        append(items[static_cast<std::size_t>(i)].label);
    if (!rebuilt && drop == 0 && n == kept) return;

    // A line is added at a time: the view is brought in step once, when
    // the loop next runs, for all the lines of that turn (a second copy of
    // the rows in view before the first was drawn would lose its lines).
    if (!pending_) {
        pending_ = Pending{};
        pending_->rows_before = before;
        pending_->top = verticalScrollBar()->value();
        pending_->following = at_end();
        QMetaObject::invokeMethod(
            this, [this] { catch_up(false); }, Qt::QueuedConnection);
    }
    pending_->rebuilt = pending_->rebuilt || rebuilt;
    pending_->dropped += drop;
}

// Drawn again only where the rows in view changed: following, the lines in
// view move up by those added (a copy) and only the new ones are drawn;
// scrolled back, the same lines stay in view.
void LogView::catch_up(bool draw_all) {
    if (!pending_) return;
    const Pending was = *pending_;
    pending_.reset();
    adjusting_ = true;
    update_ranges();
    QScrollBar* v = verticalScrollBar();
    const int page = visible_rows();
    if (was.rebuilt) {
        v->setValue(was.following ? v->maximum() : std::min(was.top, v->maximum()));
        draw_all = true;
    } else if (was.following) {
        v->setValue(v->maximum());
        // Rows move up by how far the top row's index moved on the lines.
        const int moved = v->maximum() + was.dropped - was.top;
        if (was.rows_before < page || moved >= page) {
            draw_all = true;  // less than a screenful before, or all of it new
        } else if (moved > 0 && !draw_all) {
            viewport()->scroll(0, -moved * row_height_);
            // The copy exposes the viewport's bottom, which is not a whole
            // number of rows: the new rows are drawn whole.
            const int from = (page - moved) * row_height_;
            viewport()->update(0, from, viewport()->width(), viewport()->height() - from);
        }
    } else {
        // Scrolled back: the same lines stay in view, unless they went.
        const int wanted = was.top - was.dropped;
        v->setValue(std::max(wanted, 0));
        if (wanted < 0 || was.rows_before < page) draw_all = true;
    }
    adjusting_ = false;
    if (draw_all) viewport()->update();
}

void LogView::scrollContentsBy(int dx, int dy) {
    if (adjusting_) return;
    viewport()->scroll(dx, dy * row_height_);
}

// Home and End go to the oldest and the newest line (at the end, the view
// follows the traffic again); the other keys scroll as in any scroll area.
// Copy (Ctrl+C) puts the lines in view on the clipboard, one per line, as a
// list box gave its current line: a few frames to paste into a report.
void LogView::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy)) {
        const int top = verticalScrollBar()->value();
        QStringList lines;
        for (int i = top; i < std::min(rows(), top + visible_rows()); ++i)
            lines << rows_[static_cast<std::size_t>(i)].text;
        QGuiApplication::clipboard()->setText(lines.join('\n'));
        return;
    }
    if (e->key() == Qt::Key_Home || e->key() == Qt::Key_End) {
        QScrollBar* v = verticalScrollBar();
        v->setValue(e->key() == Qt::Key_Home ? v->minimum() : v->maximum());
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void LogView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() != QEvent::FontChange) return;
    // Rows and their laid-out text follow the font.
    row_height_ = fontMetrics().height() + 2;
    laid_out_.clear();
    widest_ = 0;
    for (const Row& r : rows_)
        widest_ = std::max(widest_, fontMetrics().horizontalAdvance(r.text));
    refit();
}

void LogView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    catch_up(true);
    refit();
}

// The ranges set again for a new size or font, still following the newest
// line when it did, and everything drawn again.
void LogView::refit() {
    const bool following = at_end();
    adjusting_ = true;
    update_ranges();
    if (following) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    adjusting_ = false;
    viewport()->update();
}

void LogView::paintEvent(QPaintEvent* e) {
    // Drawn before the view caught up with its rows (another paint came
    // first): the rows are drawn where they now belong, so all of them.
    if (pending_) catch_up(true);
    QPainter p(viewport());
    const QRect area = e->rect();
    p.fillRect(area, palette().brush(QPalette::Base));
    const int top = verticalScrollBar()->value();
    const int first = top + area.top() / row_height_;
    const int last = std::min(rows(), top + area.bottom() / row_height_ + 1);
    const int x = kTextLeft - horizontalScrollBar()->value();
    const QColor text = palette().color(QPalette::Text);
    if (laid_out_.size() > kLaidOutKept) laid_out_.clear();
    for (int i = std::max(first, 0); i < last; ++i) {
        const Row& r = rows_[static_cast<std::size_t>(i)];
        const int y = (i - top) * row_height_;
        if (r.bg.isValid()) p.fillRect(QRect(0, y, viewport()->width(), row_height_), r.bg);
        auto it = laid_out_.find(r.serial);
        if (it == laid_out_.end()) {
            QStaticText t(r.text);
            t.setTextFormat(Qt::PlainText);
            it = laid_out_.insert(r.serial, t);
        }
        p.setPen(r.fg.isValid() ? r.fg : text);
        p.drawStaticText(x, y + 1, *it);
    }
}

}  // namespace rt::qt
