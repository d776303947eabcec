// Qt back end: what the two list box widgets (QListWidget, LogView) share in
// turning the model's items into rows.
#pragma once

#include <QColor>
#include <QString>
#include <cstddef>
#include <string>

namespace rt::qt {

// A list item's label may start with the run-time's colour escapes,
// "\033fgRRGGBB" (text) and "\033bgRRGGBB" (background), as a log view marks
// its failed lines; they are not shown. Sets the colours given and returns
// where the shown text starts.
inline std::size_t split_colours(const std::string& label, QColor* fg, QColor* bg) {
    std::size_t at = 0;
    while (label.size() >= at + 9 && label[at] == '\033' &&
           (label.compare(at + 1, 2, "fg") == 0 || label.compare(at + 1, 2, "bg") == 0)) {
        const QColor colour(QString::fromLatin1("#") + QString::fromLatin1(label.data() + at + 3, 6));
        *(label[at + 1] == 'f' ? fg : bg) = colour;
        at += 9;
    }
    return at;
}

// Rows a view keeps when the model only lost items at its start and gained
// items at its end, as a bounded log does with every line: a view of a
// thousand lines then costs its new lines, not a thousand. Returns how many
// rows to take from the start (the rest then match the first items, and the
// items beyond them are added), or -1 when the list must be rebuilt.
// same(row, item) tells whether a shown row has that item's label.
template <class Same>
int rows_to_drop(int shown, int items, Same same) {
    if (shown == 0) return 0;
    // A few candidates at most: a list of equal labels must not cost n * n.
    for (int d = 0, tries = 0; d < shown && tries < 4; ++d) {
        if (items == 0 || !same(d, 0)) continue;
        ++tries;
        int k = 1;
        while (d + k < shown && k < items && same(d + k, k))
            ++k;
        if (d + k == shown) return d;
    }
    return -1;
}

}  // namespace rt::qt
