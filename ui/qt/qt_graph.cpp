// Qt back end: the graph control, drawn with QPainter from the model's
// points at each repaint (no chart library: it would cost start-up time and
// memory for one widget). Series of one unit share a band with its own
// scale, so volts, amperes and watts read side by side without one
// flattening the others.
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "ui/qt/qt_backend.h"

namespace rt::qt {

namespace {

const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2)};

QColor colour(size_t series) {
    return kColours[series % std::size(kColours)];
}

struct Band {
    std::string unit;
    std::vector<size_t> series;
    double lo = 0, hi = 0;
};

QString number(double v) {
    if (v == 0) return "0";
    const double mag = std::fabs(v);
    const int decimals = mag >= 1000 ? 0 : mag >= 100 ? 1 : mag >= 10 ? 2 : 3;
    return QString::number(v, 'f', decimals);
}

QString x_text(const Control& c, double x) {
    if (c.x_axis == VAL_GRAPH_X_TIME) {
        // The C library's local time: QDateTime's was a tenth of a repaint.
        const auto seconds = static_cast<std::time_t>(std::floor(x));
        std::tm local{};
        char text[16] = "";
        if (localtime_r(&seconds, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
        return QString::fromLatin1(text);
    }
    return QString::number(x, 'g', 6);
}

// The x range shown: the span back from the newest point (all points while
// they cover less), or all points.
bool x_range(const Control& c, double* lo, double* hi) {
    bool any = false;
    for (const auto& s : c.series) {
        for (const auto& p : s.points) {
            if (!any) *lo = *hi = p.x;
            *lo = std::min(*lo, p.x);
            *hi = std::max(*hi, p.x);
            any = true;
        }
    }
    if (!any) return false;
    // A trend younger than its span fills the width; then it scrolls.
    if (c.x_span > 0) *lo = std::max(*lo, *hi - c.x_span);
    if (c.graph_mode == VAL_GRAPH_BARS) {
        *lo -= 0.5;
        *hi += 0.5;
    }
    if (*hi <= *lo) {
        *lo -= 0.5;
        *hi += 0.5;
    }
    return true;
}

}  // namespace

void paint_graph(QPainter& g, const QRect& area, const Control& c) {
    g.save();
    // Lines of the axes and the grid run along the pixels, and the trend's
    // are one pixel wide: none is antialiased (the raster engine's fast
    // paths; antialiased lines were most of a repaint).
    g.setRenderHint(QPainter::Antialiasing, false);
    g.fillRect(area, Qt::white);
    g.setPen(QColor(0x90, 0x90, 0x90));
    g.drawRect(area.adjusted(0, 0, -1, -1));

    const QFontMetrics fm(g.font());
    const int line = fm.height();
    double xlo = 0, xhi = 1;
    const bool any = x_range(c, &xlo, &xhi);

    // Bands: one per unit, in the order the series name them.
    std::vector<Band> bands;
    for (size_t i = 0; i < c.series.size(); ++i) {
        auto it = std::find_if(bands.begin(), bands.end(), [&](const Band& b) { return b.unit == c.series[i].unit; });
        if (it == bands.end()) {
            bands.push_back(Band{c.series[i].unit, {}, 0, 0});
            it = bands.end() - 1;
        }
        it->series.push_back(i);
    }
    for (auto& b : bands) {
        bool seen = false;
        for (size_t i : b.series) {
            for (const auto& p : c.series[i].points) {
                if (std::isnan(p.y) || p.x < xlo || p.x > xhi) continue;
                if (!seen) b.lo = b.hi = p.y;
                b.lo = std::min(b.lo, p.y);
                b.hi = std::max(b.hi, p.y);
                seen = true;
            }
        }
        if (c.graph_mode == VAL_GRAPH_BARS) {
            b.lo = std::min(b.lo, 0.0);
            b.hi = std::max(b.hi, 0.0);
        }
        const double pad = b.hi > b.lo ? (b.hi - b.lo) * 0.08 : std::max(std::fabs(b.hi) * 0.05, 1.0);
        if (c.graph_mode != VAL_GRAPH_BARS || b.lo < 0) b.lo -= pad;
        b.hi += pad;
    }

    const int left = area.left() + fm.horizontalAdvance("-00000.0 kvar") + 6;
    const int right = area.right() - 8;
    const int top = area.top() + 4;
    const int bottom = area.bottom() - line - 4;
    const int nbands = std::max<int>(static_cast<int>(bands.size()), 1);
    const double band_h = static_cast<double>(bottom - top) / nbands;
    auto px = [&](double x) { return left + (x - xlo) / (xhi - xlo) * (right - left); };

    // The x axis: bars are labelled at their x (the harmonic's order) while
    // the labels fit, anything else at five even steps; grid lines at each.
    std::vector<double> ticks;
    if (c.graph_mode == VAL_GRAPH_BARS) {
        for (const auto& s : c.series) {
            for (const auto& p : s.points) {
                if (std::find(ticks.begin(), ticks.end(), p.x) == ticks.end()) ticks.push_back(p.x);
            }
        }
        std::sort(ticks.begin(), ticks.end());
        const int room = std::max((right - left) / std::max(fm.horizontalAdvance("0000"), 1), 1);
        if (static_cast<int>(ticks.size()) > room) {
            std::vector<double> fewer;
            const size_t step = (ticks.size() + static_cast<size_t>(room) - 1) / static_cast<size_t>(room);
            for (size_t k = 0; k < ticks.size(); k += step)
                fewer.push_back(ticks[k]);
            ticks.swap(fewer);
        }
    } else if (any) {
        for (int k = 0; k <= 4; ++k)
            ticks.push_back(xlo + (xhi - xlo) * k / 4.0);
    }
    for (double x : ticks) {
        const int at = static_cast<int>(px(x));
        if (c.graph_mode != VAL_GRAPH_BARS) {
            g.setPen(QColor(0xe4, 0xe4, 0xe4));
            g.drawLine(at, top, at, bottom);
        }
        g.setPen(QColor(0x30, 0x30, 0x30));
        const QString t = x_text(c, x);
        const int w = fm.horizontalAdvance(t);
        const int tx = std::clamp(at - w / 2, area.left() + 2, area.right() - w - 2);
        g.drawText(tx, bottom + line, t);
    }

    for (size_t bi = 0; bi < bands.size(); ++bi) {
        const Band& b = bands[bi];
        const double btop = top + band_h * static_cast<double>(bi);
        const double bbot = btop + band_h;
        const double plot_top = btop + line + 2;  // the legend's line above the plot
        auto py = [&](double y) { return bbot - 2 - (y - b.lo) / (b.hi - b.lo) * (bbot - 2 - plot_top); };

        g.setPen(QColor(0xc8, 0xc8, 0xc8));
        g.drawLine(QPointF(left, bbot), QPointF(right, bbot));
        g.drawLine(QPointF(left, btop), QPointF(left, bbot));
        g.setPen(QColor(0x30, 0x30, 0x30));
        const QString unit = b.unit.empty() ? QString() : " " + qs(b.unit);
        g.drawText(QRectF(area.left() + 2, plot_top - line / 2.0, left - area.left() - 6, line),
                   Qt::AlignRight | Qt::AlignVCenter, number(b.hi) + unit);
        g.drawText(QRectF(area.left() + 2, bbot - 2 - line, left - area.left() - 6, line),
                   Qt::AlignRight | Qt::AlignVCenter, number(b.lo) + unit);

        // Legend: each series' name in its colour, with its newest value on
        // a trend.
        double lx = left + 4;
        for (size_t i : b.series) {
            const auto& s = c.series[i];
            QString t = qs(s.name);
            if (!s.points.empty() && c.graph_mode != VAL_GRAPH_BARS) {
                const double y = s.points.back().y;
                t += " " + (std::isnan(y) ? QString::fromUtf8("—") : number(y)) + unit;
            }
            g.setPen(colour(i));
            g.drawText(QPointF(lx, btop + line - 2), t);
            lx += fm.horizontalAdvance(t) + 14;
        }

        // The points: lines broken at each gap, or bars grouped by x.
        size_t nth = 0;
        for (size_t i : b.series) {
            const auto& pts = c.series[i].points;
            if (c.graph_mode == VAL_GRAPH_BARS) {
                const double slot = (right - left) / (xhi - xlo);
                const double w = std::max(slot * 0.8 / static_cast<double>(b.series.size()), 1.0);
                for (const auto& p : pts) {
                    if (std::isnan(p.y) || p.x < xlo || p.x > xhi) continue;
                    const double x0 = px(p.x) - slot * 0.4 + w * static_cast<double>(nth);
                    const double y0 = py(0), y1 = py(p.y);
                    g.fillRect(QRectF(x0, std::min(y0, y1), w, std::fabs(y1 - y0)), colour(i));
                }
            } else {
                // A cosmetic pen of one pixel, not antialiased, takes the
                // raster engine's fast stroker: a wider one strokes the whole
                // path into polygons at every repaint, which a trend redrawn
                // each tick feels. The line keeps its colour's own pixels.
                QPen pen(colour(i), 1);
                pen.setCosmetic(true);
                g.setPen(pen);
                QPainterPath path;
                bool pen_down = false;
                for (size_t k = 0; k < pts.size(); ++k) {
                    const auto& p = pts[k];
                    if (std::isnan(p.y) || p.x < xlo) {
                        pen_down = false;
                        continue;
                    }
                    const QPointF at(px(p.x), py(p.y));
                    if (pen_down) {
                        path.lineTo(at);
                    } else {
                        path.moveTo(at);
                        // A reading alone between gaps shows as a dot.
                        const bool alone = k + 1 >= pts.size() || std::isnan(pts[k + 1].y);
                        if (alone) path.addEllipse(at, 1.5, 1.5);
                    }
                    pen_down = true;
                }
                g.drawPath(path);
            }
            ++nth;
        }
    }
    g.restore();
}

namespace {

class GraphWidget final : public QWidget {
  public:
    GraphWidget(int handle, int id, QWidget* parent) : QWidget(parent), handle_(handle), id_(id) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const Control* c = rt::ui::control(handle_, id_);
        if (!c) return;
        QPainter g(this);
        paint_graph(g, rect(), *c);
    }

  private:
    int handle_, id_;
};

}  // namespace

QWidget* make_graph_widget(int handle, int id, QWidget* parent) {
    return new GraphWidget(handle, id, parent);
}

}  // namespace rt::qt
