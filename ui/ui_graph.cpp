// Graphs: named series of points that the back end plots. The model keeps
// what is plotted, bounded by the graph's limits, so that a trend polled for
// days holds a fixed amount of memory and tests can read the points back.
#include <algorithm>
#include <cmath>
#include <string>

#include "ui/ui_core.h"

namespace rt::ui {

// A max_points below 1 counts as 1, so a series always keeps at least its newest point; points
// leave from the oldest end.
void trim_series(const Control& c, GraphSeries& s) {
    const size_t limit = static_cast<size_t>(std::max(c.max_points, 1));
    while (s.points.size() > limit)
        s.points.pop_front();
    // With a positive x_span, only points within x_span of the newest x stay: x 0, 5, 12, 15 with
    // span 10 gives oldest 5, so 0 goes and 5 stays. The newest point always passes the test, so
    // the loop stops before the deque is empty.
    if (c.x_span > 0 && !s.points.empty()) {
        const double oldest = s.points.back().x - c.x_span;
        while (s.points.front().x < oldest)
            s.points.pop_front();
    }
}

namespace {

// The graph control, or null with the error set.
Control* graph(int panelHandle, int id, int* error) {
    Control* c = control(panelHandle, id);
    if (!c) {
        *error =
            fail(UIEInvalidControl, "no control " + std::to_string(id) + " on panel " + std::to_string(panelHandle));
        return nullptr;
    }
    if (c->style != CTRL_GRAPH) {
        *error = fail(UIEWrongType, "control " + std::to_string(id) + " is no graph");
        return nullptr;
    }
    return c;
}

// Checks index against the graph's series list. The pointer it returns points into that vector, so
// it is valid only until the list next grows.
GraphSeries* series_of(Control& c, int index, int* error) {
    if (index < 0 || index >= static_cast<int>(c.series.size())) {
        *error = fail(UIEIndexOutOfRange, "the graph has no series " + std::to_string(index));
        return nullptr;
    }
    return &c.series[static_cast<size_t>(index)];
}

}  // namespace
}  // namespace rt::ui

using namespace rt::ui;

int AddGraphSeries(int panelHandle, int id, const char* name, const char* unit) {
    int error = 0;
    Control* c = graph(panelHandle, id, &error);
    if (!c) return error;
    // A null name or unit becomes empty text. The new series starts with no points, and its index,
    // the last in the list, is returned in place of an error code.
    c->series.push_back(GraphSeries{name ? name : "", unit ? unit : "", {}});
    changed(*panel(panelHandle), *c, Change::points);
    return static_cast<int>(c->series.size()) - 1;
}

int AddGraphPoint(int panelHandle, int id, int index, double x, double y) {
    int error = 0;
    Control* c = graph(panelHandle, id, &error);
    // series_of runs only when the graph was found, so error holds the code of whichever lookup
    // failed.
    GraphSeries* s = c ? series_of(*c, index, &error) : nullptr;
    if (!s) return error;
    if (!std::isfinite(x)) return fail(UIEInvalidAttribute, "a graph point's x must be a number");
    // Points must come in order of x, and an equal x is accepted. A y that is not finite is stored
    // as NaN rather than rejected.
    if (!s->points.empty() && x < s->points.back().x)
        return fail(UIEIndexOutOfRange, "a graph point's x goes back from the series' last");
    s->points.push_back(GraphPoint{x, std::isfinite(y) ? y : NAN});
    // Trimming after every point keeps the series within max_points and x_span, so a long poll
    // holds a fixed amount of memory.
    trim_series(*c, *s);
    changed(*panel(panelHandle), *c, Change::points);
    return 0;
}

int SetGraphPoints(int panelHandle, int id, int index, const double* x, const double* y, int count) {
    int error = 0;
    Control* c = graph(panelHandle, id, &error);
    GraphSeries* s = c ? series_of(*c, index, &error) : nullptr;
    if (!s) return error;
    // A count of 0 with null arrays is accepted and just empties the series.
    if (count < 0 || (count > 0 && (!x || !y))) return fail(UIEInvalidAttribute, "SetGraphPoints: no points given");
    s->points.clear();
    for (int i = 0; i < count; ++i) {
        // A point whose x is not finite is skipped, so fewer than count points may be stored. The
        // series' old points are already gone by then.
        if (!std::isfinite(x[i])) continue;
        s->points.push_back(GraphPoint{x[i], std::isfinite(y[i]) ? y[i] : NAN});
    }
    trim_series(*c, *s);
    changed(*panel(panelHandle), *c, Change::points);
    return 0;
}

int ClearGraph(int panelHandle, int id) {
    int error = 0;
    Control* c = graph(panelHandle, id, &error);
    if (!c) return error;
    // The series stay, with their names and units; only their points are dropped.
    for (auto& s : c->series)
        s.points.clear();
    changed(*panel(panelHandle), *c, Change::points);
    return 0;
}

int GetNumGraphSeries(int panelHandle, int id, int* count) {
    int error = 0;
    Control* c = graph(panelHandle, id, &error);
    if (!c) return error;
    if (count) *count = static_cast<int>(c->series.size());
    return 0;
}

int GetGraphSeriesName(int panelHandle, int id, int index, char* name) {
    int error = 0;
    Control* c = graph(panelHandle, id, &error);
    GraphSeries* s = c ? series_of(*c, index, &error) : nullptr;
    if (!s) return error;
    if (name) copy_out(s->name, name);
    return 0;
}

int GetNumGraphPoints(int panelHandle, int id, int index, int* count) {
    int error = 0;
    Control* c = graph(panelHandle, id, &error);
    GraphSeries* s = c ? series_of(*c, index, &error) : nullptr;
    if (!s) return error;
    if (count) *count = static_cast<int>(s->points.size());
    return 0;
}

int GetGraphPoints(int panelHandle, int id, int index, double* x, double* y, int max) {
    int error = 0;
    Control* c = graph(panelHandle, id, &error);
    GraphSeries* s = c ? series_of(*c, index, &error) : nullptr;
    if (!s) return error;
    // A negative max copies nothing. The return value is the number of points copied, not an error
    // code. Either array may be null to read only the other coordinate.
    const int n = std::min(std::max(max, 0), static_cast<int>(s->points.size()));
    for (int i = 0; i < n; ++i) {
        if (x) x[i] = s->points[static_cast<size_t>(i)].x;
        if (y) y[i] = s->points[static_cast<size_t>(i)].y;
    }
    return n;
}
