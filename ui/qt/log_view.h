// Qt back end: the widget of a list box in indicator mode, a view of lines
// that only grows at its end and lets go of its oldest lines (a traffic
// log). A QListWidget repaints and re-shapes every visible row whenever a
// row is added; here an added line scrolls the rows already drawn (a copy)
// and draws only itself, from text laid out once while it is in view. The
// view follows the newest line while it is scrolled to the end, and stays
// where the user scrolled it otherwise.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QStaticText>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_model.h"

namespace rt::qt {

class LogView final : public QAbstractScrollArea {
  public:
    explicit LogView(QWidget* parent);

    // Brings the rows in step with the model's items (same labels, colour
    // escapes and all; see add_list_item in qt_controls.cpp).
    void sync(const std::vector<rt::ui::ListItem>& items);

    // What a row shows, for tests.
    int rows() const { return static_cast<int>(rows_.size()); }
    QString text(int row) const;
    QColor foreground(int row) const;
    QColor background(int row) const;
    // True while the view shows the newest line.
    bool at_end() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    struct Row {
        std::string label;  // as the model has it, to tell unchanged rows by
        QString text;
        QColor fg, bg;
        std::uint64_t serial;  // key of its laid-out text
    };
    void append(const std::string& label);
    void catch_up(bool draw_all);
    void update_ranges();
    void refit();
    int visible_rows() const;

    std::deque<Row> rows_;
    std::uint64_t next_serial_ = 0;
    int row_height_ = 0;
    int widest_ = 0;
    // What the view showed before the rows changed, until it catches up.
    struct Pending {
        int rows_before = 0, top = 0, dropped = 0;
        bool following = false, rebuilt = false;
    };
    std::optional<Pending> pending_;
    bool adjusting_ = false;  // ranges set by the view itself: no scroll copy
    // Laid-out text of rows drawn lately (those in view, mostly).
    QHash<std::uint64_t, QStaticText> laid_out_;
};

}  // namespace rt::qt
