// The graph control: series loaded from a resource file, points kept within
// the graph's limits and read back as plotted, gaps kept as gaps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Demo.h"
#include "support/ui_test.h"
#include "ui/ui.h"
#include "ui/ui_uir.h"

namespace {

// Holds one series as read back, with x and y always resized to the same length.
struct Points {
    std::vector<double> x, y;
};

// Asks for the count first and sizes both buffers to it; n starts at -1 and is clamped by max, so
// a failed count gives two empty vectors instead of a negative resize. EXPECT rather than ASSERT
// lets the calling test go on and fail on the contents.
Points points_of(int panel, int control, int series) {
    int n = -1;
    EXPECT_EQ(GetNumGraphPoints(panel, control, series, &n), 0);
    Points p;
    p.x.resize(static_cast<size_t>(std::max(n, 0)));
    p.y.resize(p.x.size());
    EXPECT_EQ(GetGraphPoints(panel, control, series, p.x.data(), p.y.data(), n), n);
    return p;
}

// Each test starts from a freshly loaded PLOT panel, with the UI test state reset before loading
// and again afterwards so no panel or point carries over.
class Graph : public ::testing::Test {
  protected:
    void SetUp() override {
        demo_register_callbacks();
        rt::ui_test::reset();
        panel_ = LoadPanel(0, KV9TM_DEMO_UIR, PLOT);
        // On a failed load the message from the UI layer is printed, and the ASSERT stops the test
        // before any graph call runs on panel 0.
        ASSERT_GT(panel_, 0) << rt::ui_last_error();
    }
    void TearDown() override { rt::ui_test::reset(); }
    int panel_ = 0;
};

TEST_F(Graph, TheResourceFileGivesSeriesAxisAndLimits) {
    int n = 0;
    ASSERT_EQ(GetNumGraphSeries(panel_, PLOT_TREND, &n), 0);
    ASSERT_EQ(n, 3);
    const char* names[] = {"U", "I", "P"};
    for (int i = 0; i < 3; ++i) {
        char name[256];
        ASSERT_EQ(GetGraphSeriesName(panel_, PLOT_TREND, i, name), 0);
        EXPECT_STREQ(name, names[i]);
    }
    int v = -1;
    double span = 0;
    EXPECT_EQ(GetCtrlAttribute(panel_, PLOT_TREND, ATTR_GRAPH_X_AXIS, &v), 0);
    EXPECT_EQ(v, VAL_GRAPH_X_TIME);
    EXPECT_EQ(GetCtrlAttribute(panel_, PLOT_TREND, ATTR_GRAPH_MODE, &v), 0);
    EXPECT_EQ(v, VAL_GRAPH_LINES);
    EXPECT_EQ(GetCtrlAttribute(panel_, PLOT_TREND, ATTR_GRAPH_MAX_POINTS, &v), 0);
    EXPECT_EQ(v, 200);
    EXPECT_EQ(GetCtrlAttribute(panel_, PLOT_TREND, ATTR_GRAPH_X_SPAN, &span), 0);
    EXPECT_EQ(span, 300.0);
    EXPECT_EQ(GetCtrlAttribute(panel_, PLOT_SPECTRUM, ATTR_GRAPH_MODE, &v), 0);
    EXPECT_EQ(v, VAL_GRAPH_BARS);
    EXPECT_EQ(GetCtrlAttribute(panel_, PLOT_SPECTRUM, ATTR_CTRL_MODE, &v), 0);
    EXPECT_EQ(v, VAL_INDICATOR);
    // A graph takes no input.
    EXPECT_FALSE(rt::ui_test::press(panel_, PLOT_TREND));
}

// A NaN y is stored and read back as NaN, a gap, while x must not go back within a series; a point
// on series 2 leaves series 1 empty.
TEST_F(Graph, PointsAreKeptInOrderWithTheirGaps) {
    ASSERT_EQ(AddGraphPoint(panel_, PLOT_TREND, 0, 100, 230.5), 0);
    ASSERT_EQ(AddGraphPoint(panel_, PLOT_TREND, 0, 102, NAN), 0);  // a failed reading
    ASSERT_EQ(AddGraphPoint(panel_, PLOT_TREND, 0, 104, 229.0), 0);
    ASSERT_EQ(AddGraphPoint(panel_, PLOT_TREND, 2, 104, 1150.0), 0);
    const Points u = points_of(panel_, PLOT_TREND, 0);
    ASSERT_EQ(u.x.size(), 3u);
    EXPECT_EQ(u.x, (std::vector<double>{100, 102, 104}));
    EXPECT_EQ(u.y[0], 230.5);
    EXPECT_TRUE(std::isnan(u.y[1]));
    EXPECT_EQ(u.y[2], 229.0);
    EXPECT_TRUE(points_of(panel_, PLOT_TREND, 1).x.empty());  // each series its own
    EXPECT_EQ(points_of(panel_, PLOT_TREND, 2).y, (std::vector<double>{1150.0}));
    // Time does not go back within a series.
    EXPECT_EQ(AddGraphPoint(panel_, PLOT_TREND, 0, 103, 1), UIEIndexOutOfRange);
    // The refused point at x 103 was not stored: series 0 still has its three points.
    EXPECT_EQ(points_of(panel_, PLOT_TREND, 0).x.size(), 3u);
    // Only as many points as asked for are copied.
    double x[2] = {-1, -1};
    // With a null y buffer and a count of 1, only x[0] is written; the -1 in x[1] shows nothing
    // past the count was copied.
    EXPECT_EQ(GetGraphPoints(panel_, PLOT_TREND, 0, x, nullptr, 1), 1);
    EXPECT_EQ(x[0], 100);
    EXPECT_EQ(x[1], -1);
}

TEST_F(Graph, ATrendKeepsItsSpanAndNoMoreThanItsLimit) {
    // Every 2 s for an hour: the 300 s span keeps the last 151 points.
    for (int k = 0; k <= 1800; ++k)
        ASSERT_EQ(AddGraphPoint(panel_, PLOT_TREND, 0, 1000.0 + 2 * k, k), 0);
    // Points run from x 1000 to 4600 in 2 s steps; the 300 s span keeps x from 4300 to 4600, which
    // is (4600 - 4300) / 2 + 1 = 151 points.
    Points u = points_of(panel_, PLOT_TREND, 0);
    ASSERT_EQ(u.x.size(), 151u);
    EXPECT_EQ(u.x.front(), 1000.0 + 3600 - 300);
    EXPECT_EQ(u.x.back(), 1000.0 + 3600);
    EXPECT_EQ(u.y.back(), 1800.0);
    // The point limit bounds it too, oldest first, and applies at once.
    ASSERT_EQ(SetCtrlAttribute(panel_, PLOT_TREND, ATTR_GRAPH_MAX_POINTS, 10), 0);
    // Lowering the limit to 10 drops the oldest at once, leaving 4582 to 4600, so the front is
    // 4600 - 18.
    u = points_of(panel_, PLOT_TREND, 0);
    ASSERT_EQ(u.x.size(), 10u);
    EXPECT_EQ(u.x.front(), 1000.0 + 3600 - 18);
    // A narrower span applies at once; 0 keeps what the limit lets stay.
    ASSERT_EQ(SetCtrlAttribute(panel_, PLOT_TREND, ATTR_GRAPH_X_SPAN, 4.0), 0);
    // A 4 s span keeps only x from 4596 up, which is the last three of the ten points.
    EXPECT_EQ(points_of(panel_, PLOT_TREND, 0).x, (std::vector<double>{4596, 4598, 4600}));
    // With the span at 0 only the limit trims: three old points plus twenty at 6000 to 25000 make
    // 23, and the limit of 10 keeps 16000 to 25000.
    ASSERT_EQ(SetCtrlAttribute(panel_, PLOT_TREND, ATTR_GRAPH_X_SPAN, 0.0), 0);
    for (int k = 1; k <= 20; ++k)
        ASSERT_EQ(AddGraphPoint(panel_, PLOT_TREND, 0, 5000.0 + k * 1000, k), 0);
    u = points_of(panel_, PLOT_TREND, 0);
    ASSERT_EQ(u.x.size(), 10u);
    EXPECT_EQ(u.x.front(), 16000.0);
}

// SetGraphPoints replaces a series whole rather than appending: the second call, with a count of
// 2, leaves orders 1 and 3 with the levels taken from level + 2, which are 4.25 and 1.
TEST_F(Graph, ASpectrumIsReplacedWholeAndClearingKeepsTheSeries) {
    const double order[] = {1, 3, 5, 7};
    const double level[] = {100, 12.5, 4.25, 1};
    ASSERT_EQ(SetGraphPoints(panel_, PLOT_SPECTRUM, 1, order, level, 4), 0);
    EXPECT_EQ(points_of(panel_, PLOT_SPECTRUM, 1).y, (std::vector<double>{100, 12.5, 4.25, 1}));
    ASSERT_EQ(SetGraphPoints(panel_, PLOT_SPECTRUM, 1, order, level + 2, 2), 0);
    EXPECT_EQ(points_of(panel_, PLOT_SPECTRUM, 1).x, (std::vector<double>{1, 3}));
    EXPECT_EQ(points_of(panel_, PLOT_SPECTRUM, 1).y, (std::vector<double>{4.25, 1}));
    EXPECT_TRUE(points_of(panel_, PLOT_SPECTRUM, 0).x.empty());
    // ClearGraph empties the points of every series but keeps the series themselves, so the count
    // stays at 2.
    ASSERT_EQ(ClearGraph(panel_, PLOT_SPECTRUM), 0);
    EXPECT_TRUE(points_of(panel_, PLOT_SPECTRUM, 1).x.empty());
    int n = 0;
    ASSERT_EQ(GetNumGraphSeries(panel_, PLOT_SPECTRUM, &n), 0);
    EXPECT_EQ(n, 2);
    // Series added at run time, on a graph made at run time.
    const int g = NewCtrl(panel_, CTRL_GRAPH, "Run time", 10, 10);
    ASSERT_GT(g, 0);
    EXPECT_EQ(AddGraphSeries(panel_, g, "THD", "%"), 0);
    EXPECT_EQ(AddGraphSeries(panel_, g, "K", ""), 1);
    ASSERT_EQ(AddGraphPoint(panel_, g, 1, 0, 2.5), 0);
    EXPECT_EQ(points_of(panel_, g, 1).y, (std::vector<double>{2.5}));
}

// Series 3 and -1 fall outside the trend's 0..2, and a NaN x is refused although a NaN y is kept.
// Graph calls on a text control give UIEWrongType, but a graph attribute set on it gives
// UIEInvalidAttribute.
TEST_F(Graph, WrongControlsAndSeriesAreRefused) {
    int n = 0;
    EXPECT_EQ(AddGraphPoint(panel_, PLOT_TREND, 3, 0, 0), UIEIndexOutOfRange);
    EXPECT_EQ(AddGraphPoint(panel_, PLOT_TREND, -1, 0, 0), UIEIndexOutOfRange);
    EXPECT_EQ(AddGraphPoint(panel_, PLOT_TREND, 0, NAN, 0), UIEInvalidAttribute);
    EXPECT_EQ(GetNumGraphPoints(panel_, 999, 0, &n), UIEInvalidControl);
    EXPECT_EQ(SetCtrlAttribute(panel_, PLOT_TREND, ATTR_GRAPH_MODE, 7), UIEInvalidAttribute);
    EXPECT_EQ(SetCtrlAttribute(panel_, PLOT_TREND, ATTR_GRAPH_MAX_POINTS, 0), UIEInvalidAttribute);
    EXPECT_EQ(SetCtrlAttribute(panel_, PLOT_TREND, ATTR_GRAPH_X_SPAN, -1.0), UIEInvalidAttribute);
    const int text = NewCtrl(panel_, CTRL_TEXT_MSG, "x", 0, 0);
    EXPECT_EQ(AddGraphSeries(panel_, text, "U", "V"), UIEWrongType);
    EXPECT_EQ(GetNumGraphSeries(panel_, text, &n), UIEWrongType);
    EXPECT_EQ(SetCtrlAttribute(panel_, text, ATTR_GRAPH_X_SPAN, 10.0), UIEInvalidAttribute);
}

TEST(GraphResource, MalformedGraphLinesAreNamed) {
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"panel P\n  control P_A numeric\n    series \"U\" \"V\"\n", "g.uir:3: 'series' belongs to graphs"},
        {"panel P\n  control P_G graph\n    graphmode pie\n", "g.uir:3: graphmode is lines or bars"},
        {"panel P\n  control P_G graph\n    xaxis dates\n", "g.uir:3: xaxis is numbers or time"},
        {"panel P\n  control P_G graph\n    xspan -2\n", "g.uir:3: xspan is 0 (all) or above"},
        {"panel P\n  control P_G graph\n    maxpoints 0\n", "g.uir:3: 0 is outside 1..1000000"},
        {"panel P\n  control P_G graph\n    series \"U\"\n", "g.uir:3: 'series' takes 2 arguments"},
        {"panel P\n  control P_G graph\n    series U \"V\"\n", "g.uir:3: expected a text in double quotes"},
    };
    for (const auto& c : cases) {
        rt::uir::File f;
        std::string err;
        EXPECT_FALSE(rt::uir::parse(c.text, "g.uir", &f, &err)) << c.text;
        // The expected text is looked for with find, so the error may carry more words around it.
        EXPECT_NE(err.find(c.expect), std::string::npos) << "text: " << c.text << "\nerror: " << err;
    }
}

}  // namespace
