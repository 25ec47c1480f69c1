#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "PDF/Render/PathDataSource.h"
#include "PDF/Render/PathPipeline.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "PDF/Render/StrokeGenerator.h"
#include "PDF/Render/StrokeParams.h"
#include "RasterTestUtil.h"

#include <agg_conv_adaptor_vcgen.h>
#include <agg_conv_curve.h>
#include <agg_conv_transform.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

using mvn::Common::Matrix2D;
using namespace mvn::PDF::Raster;
using mvn::test::Collect;
using mvn::test::CoverageMap;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vertex {
    unsigned cmd;
    double x;
    double y;
};

template <class Source>
std::vector<Vertex> Drain(Source& src)
{
    std::vector<Vertex> out;
    src.rewind(0);
    double x = 0, y = 0;
    for (unsigned cmd; (cmd = src.vertex(&x, &y)) != e_cmd_stop;) {
        out.push_back({cmd, x, y});
        if (out.size() > 100000) break;
    }
    return out;
}

// Path data built in a test.
struct Path {
    std::vector<std::uint8_t> ops;
    std::vector<double> pts;
    Path& M(double x, double y) { return Add(1, {x, y}); }
    Path& L(double x, double y) { return Add(2, {x, y}); }
    Path& C(double x1, double y1, double x2, double y2, double x3, double y3)
    {
        return Add(3, {x1, y1, x2, y2, x3, y3});
    }
    Path& Re(double x, double y, double w, double h) { return Add(5, {x, y, w, h}); }
    Path& H() { return Add(6, {}); }
    Path& Add(std::uint8_t op, std::initializer_list<double> c)
    {
        ops.push_back(op);
        pts.insert(pts.end(), c);
        return *this;
    }
    // A circle of four cubic curves.
    Path& Circle(double cx, double cy, double r)
    {
        const double k = 0.5522847498 * r;
        M(cx + r, cy);
        C(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
        C(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
        C(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
        C(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
        return H();
    }
    // A closed ring of n cubic arcs.
    Path& Ring(double cx, double cy, double r, int n)
    {
        const double k = 4.0 / 3.0 * std::tan(kPi / (2 * n)) * r;
        M(cx + r, cy);
        for (int i = 1; i <= n; ++i) {
            const double a0 = 2 * kPi * (i - 1) / n;
            const double a1 = 2 * kPi * (i % n) / n;  // ending exactly where it began
            C(cx + r * std::cos(a0) - k * std::sin(a0), cy + r * std::sin(a0) + k * std::cos(a0),
              cx + r * std::cos(a1) + k * std::sin(a1), cy + r * std::sin(a1) - k * std::cos(a1),
              cx + r * std::cos(a1), cy + r * std::sin(a1));
        }
        return H();
    }
};

double Area(const CoverageMap& m)
{
    double sum = 0;
    for (const auto& [key, c] : m.px) sum += c;
    return sum / 255.0;
}

// The largest difference of coverage between two maps, pixel by pixel.
int WorstDifference(const CoverageMap& a, const CoverageMap& b)
{
    int worst = 0;
    for (const auto& [key, v] : a.px)
        worst = std::max(worst, std::abs(v - b.At(key.second, key.first)));
    for (const auto& [key, v] : b.px)
        worst = std::max(worst, std::abs(v - a.At(key.second, key.first)));
    return worst;
}

struct Pipeline {
    PathPipeline pipe;
    ScanlineRasterizer ras;
    Path path;

    explicit Pipeline(const Path& p, const Matrix2D& m = Matrix2D()) : path(p)
    {
        pipe.GetSource().Attach(path.ops.data(), path.ops.size(), path.pts.data(), path.pts.size());
        pipe.SetMatrix(m);
    }
    CoverageMap Fill()
    {
        ras.Reset();
        pipe.AddFillPath(ras);
        return Collect(ras);
    }
    // The stroke, at the approximation scale when one is given.
    CoverageMap Stroke(double width, int cap, int join,
                       std::optional<double> approx_scale = std::nullopt)
    {
        if (approx_scale) pipe.SetApproximationScale(*approx_scale);
        StrokeParams& sp = pipe.GetStrokeParams();
        sp.SetWidth(width);
        sp.line_cap = cap;
        sp.line_join = join;
        ras.Reset();
        pipe.AddStrokePath(ras);
        return Collect(ras);
    }
    CoverageMap Dashed(double width, const std::vector<double>& dashes, double phase,
                       bool* added = nullptr)
    {
        pipe.GetStrokeParams().SetWidth(width);
        ras.Reset();
        const bool ok = pipe.AddDashedStrokePath(ras, dashes.data(), dashes.size(), phase);
        if (added) *added = ok;
        return Collect(ras);
    }
};

// Runs of pixels of a row with coverage above a threshold.
std::vector<std::pair<int, int>> Runs(const CoverageMap& m, int y, int threshold = 0)
{
    std::vector<std::pair<int, int>> runs;
    int start = 0;
    bool in = false;
    for (int x = -50; x < 200; ++x) {
        const bool on = m.At(x, y) > threshold;
        if (on && !in) start = x;
        if (!on && in) runs.push_back({start, x - 1});
        in = on;
    }
    return runs;
}

// ---- Path data ----

TEST(PathDataSource, SegmentCodesBecomeVertexCommands)
{
    Path p;
    p.M(1, 2).L(3, 4).C(5, 6, 7, 8, 9, 10).Re(10, 20, 30, 40).H();
    p.Add(7, {99, 99}).Add(7, {98, 98}).L(11, 12).Add(4, {0, 0, 1, 1}).L(13, 14);
    PathDataSource src;
    src.Attach(p.ops.data(), p.ops.size(), p.pts.data(), p.pts.size());
    const std::vector<Vertex> v = Drain(src);
    const std::vector<Vertex> expected = {
        {1, 1, 2},   {2, 3, 4},   {4, 5, 6},   {4, 7, 8},    {4, 9, 10},   {1, 10, 20},
        {2, 40, 20}, {2, 40, 60}, {2, 10, 60}, {0x4F, 0, 0}, {0x4F, 0, 0}, {2, 11, 12},
    };
    ASSERT_EQ(v.size(), expected.size());
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].cmd, expected[i].cmd) << i;
        if (v[i].cmd != 0x4F) {
            EXPECT_EQ(v[i].x, expected[i].x) << i;
            EXPECT_EQ(v[i].y, expected[i].y) << i;
        }
    }
    // The source can be read again.
    EXPECT_EQ(Drain(src).size(), expected.size());
}

TEST(PathDataSource, MissingCoordinatesEndThePath)
{
    struct Case {
        std::vector<std::uint8_t> ops;
        std::vector<double> pts;
        size_t vertices;
    };
    const Case cases[] = {
        {{1, 2}, {0, 0, 5}, 1},  // line-to short of one coordinate
        {{1, 3},
         {0, 0, 1, 1, 2, 2, 3},
         1},                           // a curve gives nothing unless all three points are there
        {{1, 5}, {0, 0, 1, 1, 2}, 1},  // rectangle
        {{1, 7, 2}, {0, 0, 1}, 1},     // skipped code still needs its coordinates
        {{}, {}, 0},
        {{1, 2, 6, 0, 2}, {0, 0, 1, 1, 2, 2}, 3},
    };
    for (const Case& c : cases) {
        PathDataSource src;
        src.Attach(c.ops.data(), c.ops.size(), c.pts.data(), c.pts.size());
        EXPECT_EQ(Drain(src).size(), c.vertices);
    }
}

// ---- Stroke parameters ----

struct FakeGState {
    int cap;
    int join;
    double miter;
    int GetLineCap() const { return cap; }
    int GetLineJoin() const { return join; }
    double GetMiterLimit() const { return miter; }
};

TEST(StrokeParams, FromGraphicsState)
{
    StrokeParams p;
    p.SetFromGState(3.0, FakeGState{2, 0, 7.5});
    EXPECT_EQ(p.width, 1.5);
    EXPECT_EQ(p.width_abs, 1.5);
    EXPECT_EQ(p.width_sign, 1);
    EXPECT_EQ(p.width_eps, 1.5 / 1024);
    EXPECT_EQ(p.miter_limit, 7.5);
    EXPECT_EQ(p.line_cap, StrokeParams::e_square_cap);
    EXPECT_EQ(p.line_join, StrokeParams::e_miter_join_revert);

    p.SetFromGState(1.0, FakeGState{1, 1, 4});
    EXPECT_EQ(p.line_cap, StrokeParams::e_round_cap);
    EXPECT_EQ(p.line_join, StrokeParams::e_round_join);
    p.SetFromGState(1.0, FakeGState{0, 2, 4});
    EXPECT_EQ(p.line_cap, StrokeParams::e_butt_cap);
    EXPECT_EQ(p.line_join, StrokeParams::e_bevel_join);
    // Values outside the PDF range keep the previous setting.
    p.SetFromGState(1.0, FakeGState{7, -1, 4});
    EXPECT_EQ(p.line_cap, StrokeParams::e_butt_cap);
    EXPECT_EQ(p.line_join, StrokeParams::e_bevel_join);

    p.SetWidth(-4);
    EXPECT_EQ(p.width, -2);
    EXPECT_EQ(p.width_abs, 2);
    EXPECT_EQ(p.width_sign, -1);
}

// ---- Stroke generator ----

TEST(StrokeGenerator, RectangleGivesOuterAndInnerOutlines)
{
    Path p;
    p.Re(10, 10, 20, 10);
    PathDataSource src;
    src.Attach(p.ops.data(), p.ops.size(), p.pts.data(), p.pts.size());
    agg::conv_adaptor_vcgen<PathDataSource, StrokeGenerator> stroke(src);
    stroke.generator().Params().SetWidth(2);
    const std::vector<Vertex> v = Drain(stroke);
    std::vector<unsigned> ends;
    int moves = 0;
    for (const Vertex& x : v) {
        if (x.cmd == e_cmd_move_to) ++moves;
        if ((x.cmd & 0x0F) == 0x0F) ends.push_back(x.cmd);
    }
    EXPECT_EQ(moves, 2);
    EXPECT_EQ(ends, (std::vector<unsigned>{0x5F, 0x6F}));
    // Miter corners of the outer outline lie one unit outside the rectangle.
    double minx = 1e9, maxx = -1e9;
    for (const Vertex& x : v)
        if ((x.cmd & 0x0F) != 0x0F) {
            minx = std::min(minx, x.x);
            maxx = std::max(maxx, x.x);
        }
    EXPECT_DOUBLE_EQ(minx, 9);
    EXPECT_DOUBLE_EQ(maxx, 31);
}

// Round joins and caps keep within 1/32 unit of their arcs, which takes more points the wider
// the stroke; past some thousands of units the arcs keep within a share of the width instead.
TEST(StrokeGenerator, RoundJoinsOfWideStrokesTakeBoundedPoints)
{
    auto points = [](double width) {
        StrokeGenerator gen;
        gen.Params().SetWidth(width);
        gen.Params().line_join = StrokeParams::e_round_join;
        gen.Params().line_cap = StrokeParams::e_round_cap;
        gen.add_vertex(0, 0, e_cmd_move_to);
        gen.add_vertex(100, 0, e_cmd_line_to);
        gen.add_vertex(100, 100, e_cmd_line_to);
        gen.rewind(0);
        int n = 0;
        double x, y;
        while (gen.vertex(&x, &y) != e_cmd_stop) ++n;
        return n;
    };
    const int narrow = points(100);
    const int wide = points(4096);
    EXPECT_GT(wide, 4 * narrow);
    EXPECT_EQ(points(8192), points(1e35));
    EXPECT_LT(points(1e35), 2 * wide);
}

// The outline covers parts of the stroke more than once where the joins at both ends of a
// segment reach past its middle (a cap at an end of an open path reaching its half width): the
// generator gives a box about such segments and their neighbours, widened by the half width
// times the square root of 2. A curve tighter than the half width does so, a wider one not; a
// single sharp turn between long segments (two layers only) is left alone.
TEST(StrokeGenerator, OverlapAreasWhereJoinsReachPastBothEndsOfASegment)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> points;
        bool closed;
        double width;
        int cap;
        bool overlaps;
    };
    std::vector<Case> cases;
    std::vector<std::pair<double, double>> zigzag;
    for (int i = 0; i < 20; ++i) zigzag.push_back({i * 0.057, i % 2 ? 0.8 : 0});
    cases.push_back({"a zigzag within its width", zigzag, false, 2, 0, true});
    cases.push_back({"a gentle polyline", {{0, 0}, {10, 1}, {20, 0}, {30, 1}}, false, 2, 0, false});
    cases.push_back({"a sharp turn between long segments",
                     {{0, 0}, {20, 0}, {0, 0.5}},
                     false,
                     2,
                     StrokeParams::e_round_cap,
                     false});
    for (const double r : {0.9, 1.1}) {
        std::vector<std::pair<double, double>> circle;
        for (int i = 0; i < 64; ++i)
            circle.push_back({r * std::cos(2 * kPi * i / 64), r * std::sin(2 * kPi * i / 64)});
        cases.push_back(
            {r < 1 ? "a circle tighter than the half width" : "a circle wider than the half width",
             circle, true, 2, 0, r < 1});
    }
    cases.push_back(
        {"a square smaller than the width", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true, 4, 0, true});
    cases.push_back({"a U-turn through a segment shorter than the width",
                     {{0, 0}, {100, 0}, {100, 1}, {0, 1}},
                     false,
                     2,
                     0,
                     true});
    cases.push_back({"a round cap on a short segment after a turn",
                     {{0, 0}, {10, 0}, {10, 0.4}},
                     false,
                     2,
                     StrokeParams::e_round_cap,
                     true});
    cases.push_back({"a butt cap on a short segment after a turn",
                     {{0, 0}, {10, 0}, {10, 0.4}},
                     false,
                     2,
                     StrokeParams::e_butt_cap,
                     false});
    for (const Case& c : cases) {
        StrokeGenerator gen;
        gen.Params().SetWidth(c.width);
        gen.Params().line_cap = c.cap;
        gen.Params().line_join = StrokeParams::e_miter_join_revert;
        for (std::size_t i = 0; i < c.points.size(); ++i)
            gen.add_vertex(c.points[i].first, c.points[i].second,
                           i ? e_cmd_line_to : e_cmd_move_to);
        gen.add_vertex(0, 0, c.closed ? e_cmd_end_poly | e_flag_close : e_cmd_end_poly);
        gen.rewind(0);
        const std::vector<StrokeGenerator::OverlapArea>& areas = gen.GetOverlapAreas();
        EXPECT_EQ(!areas.empty(), c.overlaps) << c.name;
        if (areas.empty() || !c.overlaps) continue;
        // The box holds every point of the path and its band.
        double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
        for (const StrokeGenerator::OverlapArea& a : areas) {
            x1 = std::min(x1, a.x1);
            y1 = std::min(y1, a.y1);
            x2 = std::max(x2, a.x2);
            y2 = std::max(y2, a.y2);
        }
        for (const auto& [x, y] : c.points) {
            EXPECT_LE(x1, x - c.width / 2) << c.name;
            EXPECT_LE(y1, y - c.width / 2) << c.name;
            EXPECT_GE(x2, x + c.width / 2) << c.name;
            EXPECT_GE(y2, y + c.width / 2) << c.name;
        }
    }
}

// The stroke of a path is drawn as the union of its layers wherever its overlaps lie, whether
// the subpaths with overlaps come first (their edges kept as the outline is added) or after one
// without (the outline read again for its edges): a dense zigzag and a straight line across it,
// in either order.
TEST(Stroke, OverlapsDrawTheSameWhicheverSubpathComesFirst)
{
    Path zigzag;
    for (int i = 0; i < 400; ++i) {
        const double x = 10 + i * 0.057;
        const double y = i % 2 ? 20.8 : 20;
        if (i)
            zigzag.L(x, y);
        else
            zigzag.M(x, y);
    }
    Path line;
    line.M(0, 20.4).L(50, 20.4);
    Path line_first = line;
    Path zigzag_first = zigzag;
    for (std::size_t i = 0; i < zigzag.ops.size(); ++i) line_first.ops.push_back(zigzag.ops[i]);
    line_first.pts.insert(line_first.pts.end(), zigzag.pts.begin(), zigzag.pts.end());
    zigzag_first.ops.insert(zigzag_first.ops.end(), line.ops.begin(), line.ops.end());
    zigzag_first.pts.insert(zigzag_first.pts.end(), line.pts.begin(), line.pts.end());
    const Matrix2D scale(150 / 72.0, 0, 0, 150 / 72.0, 0, 0);
    for (const int join : {StrokeParams::e_miter_join, StrokeParams::e_round_join}) {
        Pipeline a(line_first, scale);
        Pipeline b(zigzag_first, scale);
        const CoverageMap drawn_a = a.Stroke(1.5, StrokeParams::e_butt_cap, join);
        const CoverageMap drawn_b = b.Stroke(1.5, StrokeParams::e_butt_cap, join);
        EXPECT_FALSE(drawn_a.px.empty());
        EXPECT_EQ(drawn_a.px, drawn_b.px) << "join " << join;
    }
}

TEST(StrokeGenerator, DegeneratePolygons)
{
    StrokeGenerator gen;
    gen.Params().SetWidth(2);
    gen.Params().line_cap = StrokeParams::e_round_cap;
    double x, y;

    // A single move-to yields nothing.
    gen.remove_all();
    gen.add_vertex(5, 5, e_cmd_move_to);
    gen.rewind(0);
    EXPECT_EQ(gen.vertex(&x, &y), static_cast<unsigned>(e_cmd_stop));

    // A closed single point gets a second vertex and yields both caps.
    gen.remove_all();
    gen.add_vertex(5, 5, e_cmd_move_to);
    gen.add_vertex(0, 0, 0x4F);
    gen.rewind(0);
    EXPECT_EQ(gen.GetSourceVertices().Size(), 2u);
    EXPECT_EQ(gen.vertex(&x, &y), static_cast<unsigned>(e_cmd_move_to));

    // A line to the same point keeps both points, nudged apart.
    gen.remove_all();
    gen.add_vertex(5, 5, e_cmd_move_to);
    gen.add_vertex(5, 5, e_cmd_line_to);
    gen.rewind(0);
    ASSERT_EQ(gen.GetSourceVertices().Size(), 2u);
    EXPECT_GT(gen.GetSourceVertices()[1].y, 5);
    EXPECT_LT(gen.GetSourceVertices()[1].y, 5 + 1e-13);

    // Consecutive coincident vertices are merged.
    gen.remove_all();
    gen.add_vertex(0, 0, e_cmd_move_to);
    gen.add_vertex(10, 0, e_cmd_line_to);
    gen.add_vertex(10, 0, e_cmd_line_to);
    gen.add_vertex(10, 0, e_cmd_line_to);
    gen.add_vertex(10, 10, e_cmd_line_to);
    gen.rewind(0);
    EXPECT_EQ(gen.GetSourceVertices().Size(), 3u);
}

TEST(Stroke, ZeroLengthLineWithRoundCapsIsADot)
{
    Path p;
    p.M(20, 20).L(20, 20);
    Pipeline pl(p);
    // At approximation scale 1 the half circles are 15-segment polygons, within 1/32 unit of
    // the circle: a 30-gon of radius 5.
    const double polygon = 15 * 25 * std::sin(2 * kPi / 30);
    EXPECT_NEAR(Area(pl.Stroke(10, StrokeParams::e_round_cap, StrokeParams::e_miter_join)), polygon,
                0.2);
    const CoverageMap m = pl.Stroke(10, StrokeParams::e_round_cap, StrokeParams::e_miter_join, 16);
    EXPECT_NEAR(Area(m), kPi * 25, 0.2);
    EXPECT_EQ(m.At(20, 20), 255);
    EXPECT_EQ(m.At(15, 20), m.At(24, 20));  // symmetric about the point
    EXPECT_EQ(m.At(20, 14), 0);
    EXPECT_EQ(m.At(20, 25), 0);
    // Closed single point: the same dot.
    Path q;
    q.M(20, 20).H();
    Pipeline pq(q);
    EXPECT_NEAR(Area(pq.Stroke(10, StrokeParams::e_round_cap, StrokeParams::e_miter_join, 16)),
                kPi * 25, 0.2);
}

// A subpath of one point is drawn only with round caps, as a dot; butt and square caps draw
// nothing of it, whichever way the point is given.
TEST(Stroke, OnePointSubpathsAreDotsOnlyWithRoundCaps)
{
    struct Shape {
        const char* name;
        Path path;
    };
    Path line, closed, repeated, closed_line, near;
    line.M(20, 20).L(20, 20);
    closed.M(20, 20).H();
    repeated.M(20, 20).L(20, 20).L(20, 20);
    closed_line.M(20, 20).L(20, 20).H();
    near.M(20, 20).L(20 + 1.5e-14, 20);  // closer than the stroke tells points apart
    const Shape shapes[] = {{"a line to the point", line},
                            {"a closed point", closed},
                            {"the point repeated", repeated},
                            {"a closed line to the point", closed_line},
                            {"a line far shorter than the precision", near}};
    for (const Shape& s : shapes) {
        for (int cap :
             {StrokeParams::e_butt_cap, StrokeParams::e_square_cap, StrokeParams::e_round_cap}) {
            Pipeline pl(s.path);
            const CoverageMap m = pl.Stroke(10, cap, StrokeParams::e_miter_join, 16);
            if (cap == StrokeParams::e_round_cap) {
                EXPECT_NEAR(Area(m), kPi * 25, 0.2) << s.name;
                EXPECT_EQ(m.At(20, 20), 255) << s.name;
            } else {
                EXPECT_TRUE(m.px.empty()) << s.name << " cap " << cap;
            }
        }
    }
}

// A path whose last point is repeated (a line to where it is, a curve whose last control point
// is its end) ends with the cap of the line before it, across that line.
TEST(Stroke, RepeatedEndPointKeepsTheEndCap)
{
    Path plain;
    plain.M(10.5, 20.5).L(40.5, 20.5);
    Path twice;
    twice.M(10.5, 20.5).L(40.5, 20.5).L(40.5, 20.5);
    Path thrice;
    thrice.M(10.5, 20.5).L(40.5, 20.5).L(40.5, 20.5).L(40.5, 20.5);
    Path curve;  // straight, with its last control point on its end
    curve.M(10.5, 20.5).C(25.5, 20.5, 40.5, 20.5, 40.5, 20.5);
    Path bent;
    bent.M(10.5, 10.5).L(30.5, 10.5).L(30.5, 30.5);
    Path bent_twice;
    bent_twice.M(10.5, 10.5).L(30.5, 10.5).L(30.5, 30.5).L(30.5, 30.5);
    struct Case {
        const char* name;
        const Path& path;
        const Path& expected;
    };
    const Case cases[] = {{"a line to the end", twice, plain},
                          {"two lines to the end", thrice, plain},
                          {"a curve ending on its control point", curve, plain},
                          {"after a corner", bent_twice, bent}};
    for (const Case& c : cases) {
        for (int cap :
             {StrokeParams::e_butt_cap, StrokeParams::e_square_cap, StrokeParams::e_round_cap}) {
            for (int join : {StrokeParams::e_miter_join_revert, StrokeParams::e_round_join,
                             StrokeParams::e_bevel_join}) {
                Pipeline got_pl(c.path);
                Pipeline expected_pl(c.expected);
                EXPECT_LE(WorstDifference(got_pl.Stroke(8, cap, join, 16),
                                          expected_pl.Stroke(8, cap, join, 16)),
                          1)
                    << c.name << " cap " << cap << " join " << join;
                // Dashed too, the last dash reaching the end.
                EXPECT_LE(WorstDifference(got_pl.Dashed(8, {15, 5}, 0),
                                          expected_pl.Dashed(8, {15, 5}, 0)),
                          1)
                    << c.name << " dashed, cap " << cap << " join " << join;
            }
        }
    }
}

TEST(Stroke, ButtLineCoversItsRectangleExactly)
{
    Path p;
    p.M(10, 10).L(20, 10);
    Pipeline pl(p);
    const CoverageMap m = pl.Stroke(2, StrokeParams::e_butt_cap, StrokeParams::e_miter_join);
    for (int y = 7; y <= 12; ++y)
        for (int x = 7; x <= 22; ++x) {
            const bool inside = y >= 9 && y <= 10 && x >= 10 && x <= 19;
            EXPECT_EQ(m.At(x, y), inside ? 255 : 0) << x << "," << y;
        }
}

TEST(Stroke, EveryCapAddsItsArea)
{
    struct Case {
        int cap;
        double area;
    };
    // A 10-unit line of width 2: caps add nothing, a 1 x 2 rectangle, a half disc of radius
    // 1, or a triangle of height 1, at each end.
    const Case cases[] = {
        {StrokeParams::e_butt_cap, 20},
        {StrokeParams::e_square_cap, 24},
        {StrokeParams::e_round_cap, 20 + kPi},
        {StrokeParams::e_triangle_cap, 22},
    };
    for (const Case& c : cases) {
        Path p;
        p.M(10.3, 20.6).L(20.3, 20.6);
        Pipeline pl(p);
        EXPECT_NEAR(Area(pl.Stroke(2, c.cap, StrokeParams::e_miter_join, 16)), c.area, 0.1)
            << c.cap;
    }
}

TEST(Stroke, EveryJoinAddsItsCorner)
{
    struct Case {
        int join;
        double area;
    };
    // An L of two 10-unit legs, width 2, butt caps: 39 plus the outer corner (a 1 x 1
    // square for miters, half of it for a bevel, a quarter disc for a round join).
    const Case cases[] = {
        {StrokeParams::e_miter_join, 40},           {StrokeParams::e_miter_join_revert, 40},
        {StrokeParams::e_miter_join_round, 40},     {StrokeParams::e_bevel_join, 39.5},
        {StrokeParams::e_round_join, 39 + kPi / 4},
    };
    for (const Case& c : cases) {
        Path p;
        p.M(10, 10).L(20, 10).L(20, 20);
        Pipeline pl(p);
        EXPECT_NEAR(Area(pl.Stroke(2, StrokeParams::e_butt_cap, c.join, 16)), c.area, 0.1)
            << c.join;
    }
}

TEST(Stroke, EveryInnerJoinStaysInsideTheStroke)
{
    // The inner side of a turn: whatever points the inner join adds lie inside the stroke, so
    // the painted area is that of the miter-joined L (40), for a gentle and a sharp turn.
    for (int inner : {StrokeParams::e_inner_bevel, StrokeParams::e_inner_miter,
                      StrokeParams::e_inner_jag, StrokeParams::e_inner_round}) {
        Path p;
        p.M(10, 10).L(20, 10).L(20, 20);
        Pipeline pl(p);
        pl.pipe.GetStrokeParams().inner_join = inner;
        EXPECT_NEAR(Area(pl.Stroke(2, StrokeParams::e_butt_cap, StrokeParams::e_miter_join, 16)),
                    40, 0.1)
            << inner;

        // A hairpin with short legs: the inner offset lines cross far beyond the legs.
        Path q;
        q.M(10, 10).L(30, 10).L(10, 11);
        Pipeline pq(q);
        pq.pipe.GetStrokeParams().inner_join = inner;
        const CoverageMap m =
            pq.Stroke(4, StrokeParams::e_butt_cap, StrokeParams::e_bevel_join, 16);
        int minx = 1000;
        for (const auto& [key, c] : m.px) minx = std::min(minx, key.second);
        EXPECT_GE(minx, 9) << inner;
    }
}

TEST(Stroke, ThickStrokesOfSmallClosedShapesCoverTheirMiddle)
{
    // A stroke wider than its shape is across: the inner sides of the turns cross beyond the
    // middle, which the stroke still covers whole. Each case checks the area of the painted
    // shape and that every pixel within `solid` of the centre is covered.
    struct Case {
        const char* name;
        Path path;
        double width;
        int join;
        double area;
        double solid;
    };
    auto polygon = [](int n, double r, double turn) {
        Path p;
        for (int i = 0; i < n; ++i) {
            const double a = turn + 2 * kPi * i / n;
            const double x = 100 + r * std::cos(a);
            const double y = 100 + r * std::sin(a);
            i ? p.L(x, y) : p.M(x, y);
        }
        return p.H();
    };
    const double tri = 20 / std::sqrt(3.0);                      // circumradius of side 20
    const double hexIn = 8 * std::cos(kPi / 6);                  // inradius of the hexagon
    const double triOut = 2 * std::sqrt(3.0) * (tri / 2 + 7);    // side of the mitred outline
    const double hexOut = 2 * (hexIn + 13) * std::tan(kPi / 6);  // likewise
    const Case cases[] = {
        // Rectangles wider than their sides: a bevel on the inside would reach beyond them.
        {"square miter", Path().Re(95, 95, 10, 10), 30, StrokeParams::e_miter_join, 1600, 19},
        {"square bevel", Path().Re(95, 95, 10, 10), 30, StrokeParams::e_bevel_join,
         1600 - 4 * 112.5, 12},
        {"thin rectangle", Path().Re(85, 98, 30, 4), 34, StrokeParams::e_miter_join, 64 * 38, 16},
        // Every inner miter point lies within its segments, but they all pass the middle.
        {"triangle", polygon(3, tri, kPi / 2), 14, StrokeParams::e_miter_join,
         std::sqrt(3.0) / 4 * triOut * triOut, 10},
        {"hexagon", polygon(6, 8, 0), 26, StrokeParams::e_miter_join, 3 * hexOut * (hexIn + 13),
         18},
        {"circle", Path().Circle(100, 100, 5), 16, StrokeParams::e_round_join, kPi * 13 * 13, 12},
        // A real hole stays open.
        {"ring", Path().Re(80, 80, 40, 40), 10, StrokeParams::e_miter_join, 50 * 50 - 30 * 30, 0},
    };
    for (const Case& c : cases) {
        Pipeline pl(c.path);
        const CoverageMap m = pl.Stroke(c.width, StrokeParams::e_butt_cap, c.join, 16);
        EXPECT_NEAR(Area(m), c.area, 0.005 * c.area) << c.name;
        int holes = 0;
        for (int y = 80; y < 120; ++y)
            for (int x = 80; x < 120; ++x)
                if (std::hypot(x + 0.5 - 100, y + 0.5 - 100) < c.solid - 1 && m.At(x, y) != 255)
                    ++holes;
        EXPECT_EQ(holes, 0) << c.name;
    }
}

TEST(Stroke, SharpMiterRevertsBeyondTheLimit)
{
    // Two segments meeting at about 5.7 degrees: the miter would reach 20 half-widths out.
    Path p;
    p.M(10, 30).L(60, 30).L(10, 35);
    auto tipExtent = [&](int join, double limit) {
        Pipeline pl(p);
        pl.pipe.GetStrokeParams().miter_limit = limit;
        const CoverageMap m = pl.Stroke(2, StrokeParams::e_butt_cap, join);
        int maxx = 0;
        for (const auto& [key, c] : m.px) maxx = std::max(maxx, key.second);
        return maxx;
    };
    EXPECT_LE(tipExtent(StrokeParams::e_miter_join_revert, 4), 61);   // bevel
    EXPECT_LE(tipExtent(StrokeParams::e_miter_join_round, 4), 61);    // arc of radius 1
    EXPECT_GE(tipExtent(StrokeParams::e_miter_join_revert, 30), 79);  // the full miter fits
    // A plain miter is cut at the limit: 4 half-widths from the joint.
    const int cut = tipExtent(StrokeParams::e_miter_join, 4);
    EXPECT_GE(cut, 62);
    EXPECT_LE(cut, 64);
}

TEST(Stroke, DashesGiveSeparateRuns)
{
    Path p;
    p.M(10, 10).L(30, 10);
    Pipeline pl(p);
    const CoverageMap m = pl.Dashed(2, {3, 2}, 0);
    const std::vector<std::pair<int, int>> expected = {{10, 12}, {15, 17}, {20, 22}, {25, 27}};
    EXPECT_EQ(Runs(m, 9), expected);
    EXPECT_EQ(Runs(m, 10), expected);
    EXPECT_EQ(m.At(11, 9), 255);

    // The phase shifts the pattern: 1 unit in, the first dash has 2 units left.
    const CoverageMap shifted = pl.Dashed(2, {3, 2}, 1);
    EXPECT_EQ(Runs(shifted, 10),
              (std::vector<std::pair<int, int>>{{10, 11}, {14, 16}, {19, 21}, {24, 26}, {29, 29}}));
    // A phase of many periods is the same as its remainder, and costs nothing.
    const auto t0 = std::chrono::steady_clock::now();
    const CoverageMap far = pl.Dashed(2, {3, 2}, 1 + 5e12);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(Runs(far, 10), Runs(shifted, 10));
}

TEST(Stroke, InvalidAndTinyDashPatterns)
{
    Path p;
    p.M(10, 10).L(30, 10);
    Pipeline pl(p);
    bool added = true;
    EXPECT_TRUE(pl.Dashed(2, {0, 0}, 0, &added).px.empty());
    EXPECT_FALSE(added);
    EXPECT_TRUE(pl.Dashed(2, {3, -1}, 0, &added).px.empty());
    EXPECT_FALSE(added);
    EXPECT_TRUE(pl.Dashed(2, {NAN, 1}, 0, &added).px.empty());
    EXPECT_FALSE(added);
    EXPECT_TRUE(pl.Dashed(2, {}, 0, &added).px.empty());
    EXPECT_FALSE(added);
    // A pattern finer than the rasterizer's resolution is a whole line.
    const auto t0 = std::chrono::steady_clock::now();
    const CoverageMap tiny = pl.Dashed(2, {1e-9, 1e-9}, 0, &added);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_TRUE(added);
    EXPECT_EQ(Runs(tiny, 10), (std::vector<std::pair<int, int>>{{10, 29}}));
}

// A dash of length 0 is its caps alone, where the pattern puts it, turned along the line there:
// nothing with butt caps, a dot as wide as the line with round caps, a square of the width across
// the line with square caps. Each case is compared with the fill of the marks it should give.
TEST(Stroke, ZeroLengthDashesAreTheirCapsAlone)
{
    struct Mark {
        double x;
        double y;
        double angle;  // of the line there, in degrees
    };
    struct Case {
        const char* name;
        Path path;
        std::vector<double> dashes;
        double phase;
        int cap;
        std::vector<Mark> marks;
    };
    const int butt = StrokeParams::e_butt_cap;
    const int round = StrokeParams::e_round_cap;
    const int square = StrokeParams::e_square_cap;
    const double r = 20 / std::sqrt(2.0);  // 20 units along a diagonal
    Path line;
    line.M(10, 20).L(45, 20);
    Path slanted;
    slanted.M(10, 10).L(50, 50);
    Path corner;
    corner.M(10, 30).L(30, 30).L(50, 10);
    Path closed;
    closed.M(10, 10).L(40, 10).L(10, 40).H();
    const std::vector<Mark> along_line = {{10, 20, 0}, {20, 20, 0}, {30, 20, 0}, {40, 20, 0}};
    // Slanted lines whose first dash the dash generator ends a rounding error off its start
    // (by 2.8e-14 and by 0.9e-14), with their marks every 30 units.
    const auto marks_every_30 = [](Path& path, double x1, double y1, double x2, double y2) {
        path.M(x1, y1).L(x2, y2);
        std::vector<Mark> marks;
        const double length = std::hypot(x2 - x1, y2 - y1);
        const double angle = std::atan2(y2 - y1, x2 - x1) * 180 / kPi;
        for (double t = 0; t <= length; t += 30)
            marks.push_back({x1 + (x2 - x1) * t / length, y1 + (y2 - y1) * t / length, angle});
        return marks;
    };
    Path rounded1, rounded2;
    const std::vector<Mark> along_rounded1 = marks_every_30(rounded1, 34.2, 162.5, 147.5, 55.9);
    const std::vector<Mark> along_rounded2 = marks_every_30(rounded2, 26.9, 15.1, 160.4, 87.9);
    const Case cases[] = {
        {"butt caps draw nothing", line, {0, 10}, 0, butt, {}},
        {"round caps draw dots", line, {0, 10}, 0, round, along_line},
        {"square caps draw squares", line, {0, 10}, 0, square, along_line},
        {"across a slanted line",
         slanted,
         {0, 20},
         0,
         square,
         {{10, 10, 45}, {10 + r, 10 + r, 45}, {10 + 2 * r, 10 + 2 * r, 45}}},
        {"at a corner, across the part that follows",
         corner,
         {0, 20},
         0,
         square,
         {{10, 30, 0}, {30, 30, -45}, {30 + r, 30 - r, -45}}},
        {"round the corners of a closed path",
         closed,
         {0, 30},
         0,
         square,
         {{10, 10, 0},
          {40, 10, 135},
          {40 - 30 / std::sqrt(2.0), 10 + 30 / std::sqrt(2.0), 135},
          {10, 40 - (60 - 30 * std::sqrt(2.0)), -90}}},
        {"the phase on one of them",
         line,
         {0, 6, 0, 4},
         6,
         square,
         {{10, 20, 0},
          {14, 20, 0},
          {20, 20, 0},
          {24, 20, 0},
          {30, 20, 0},
          {34, 20, 0},
          {40, 20, 0},
          {44, 20, 0}}},
        {"beside dashes of length, left out with butt caps", line, {0, 5, 3, 2}, 0, butt, {}},
        {"first dash rounded off the start", rounded1, {0, 30}, 0, square, along_rounded1},
        {"first dash rounded nearer the start", rounded2, {0, 30}, 0, square, along_rounded2},
        {"first dash rounded, round caps", rounded2, {0, 30}, 0, round, along_rounded2},
    };
    const double width = 4;
    for (const Case& c : cases) {
        Pipeline pl(c.path);
        pl.pipe.GetStrokeParams().line_cap = c.cap;
        bool added = false;
        const CoverageMap got = pl.Dashed(width, c.dashes, c.phase, &added);
        EXPECT_TRUE(added) << c.name;
        Path marks;
        for (const Mark& m : c.marks) {
            if (c.cap == round) {
                marks.Circle(m.x, m.y, width / 2);
                continue;
            }
            const double a = m.angle * kPi / 180;
            const double ux = std::cos(a) * width / 2;
            const double uy = std::sin(a) * width / 2;
            marks.M(m.x - ux + uy, m.y - uy - ux)
                .L(m.x + ux + uy, m.y + uy - ux)
                .L(m.x + ux - uy, m.y + uy + ux)
                .L(m.x - ux - uy, m.y - uy + ux)
                .H();
        }
        Pipeline expected_pl(marks);
        CoverageMap expected = expected_pl.Fill();
        if (c.dashes.size() > 2 && c.dashes[2] > 0) {
            // Only the dashes of length: 3 units from 5 on, every 10.
            Pipeline solid(line);
            const std::vector<double> rest = {3, 7};
            expected = solid.Dashed(width, rest, 5);
        }
        // Round caps are flattened to 1/8 unit, the circles of the marks finer: their edges and
        // areas differ by that much.
        const bool dots = c.cap == round;
        EXPECT_LE(WorstDifference(got, expected), dots ? 40 : 2) << c.name;
        EXPECT_NEAR(Area(got), Area(expected), (dots ? 0.1 : 0.01) * Area(expected) + 0.01)
            << c.name;
    }
}

// A subpath of one point under a dash pattern is drawn as without one where the pattern puts a
// dash at its start (the pattern begins anew at every subpath): a dot with round caps, nothing
// with the others; where it puts a gap, nothing. A dash covers its place from its start up to
// before its end; a dash of length 0 its own place. A closed point without a line and a lone
// move-to have no line to lay a dash along: nothing.
TEST(Stroke, OnePointSubpathsUnderADashPattern)
{
    struct Shape {
        const char* name;
        Path path;
        bool point;  // a line of one point; else never drawn under a pattern
    };
    Path line, repeated, curve, closed_line, closed, after_line, move;
    line.M(20, 20).L(20, 20);
    repeated.M(20, 20).L(20, 20).L(20, 20);
    curve.M(20, 20).C(20, 20, 20, 20, 20, 20);
    closed_line.M(20, 20).L(20, 20).H();
    closed.M(20, 20).H();
    after_line.M(60, 60).L(90, 60).M(20, 20).L(20, 20);  // the line far from the point
    move.M(20, 20);
    const Shape shapes[] = {{"m l", line, true},      {"m l l", repeated, true},
                            {"m c", curve, true},     {"m l h", closed_line, true},
                            {"m h", closed, false},   {"after a line", after_line, true},
                            {"a lone m", move, false}};
    struct Pattern {
        std::vector<double> dashes;
        double phase;
        bool in_dash;
    };
    const Pattern patterns[] = {
        {{3, 2}, 0, true},          {{2, 2}, 0, true},       {{0, 4}, 0, true},
        {{3, 2}, 2.9, true},        {{3, 2}, 3, false},      {{3, 2}, 3.5, false},
        {{3, 2}, 5, true},          {{0, 4}, 2, false},      {{1, 1, 0, 2}, 2, true},
        {{1, 1, 0, 2}, 2.5, false}, {{3, 0, 2, 2}, 3, true}, {{1, 1, 3, 4}, 5, false},
    };
    for (const Shape& s : shapes) {
        for (const Pattern& pattern : patterns) {
            for (int cap : {StrokeParams::e_butt_cap, StrokeParams::e_square_cap,
                            StrokeParams::e_round_cap}) {
                Pipeline pl(s.path);
                pl.pipe.GetStrokeParams().line_cap = cap;
                pl.pipe.SetApproximationScale(16);
                bool added = false;
                CoverageMap m = pl.Dashed(10, pattern.dashes, pattern.phase, &added);
                EXPECT_TRUE(added);
                // Only the point's surroundings.
                for (auto it = m.px.begin(); it != m.px.end();)
                    it = it->first.first > 40 || it->first.second > 40 ? m.px.erase(it) : ++it;
                std::ostringstream name;
                name << s.name << " [";
                for (double d : pattern.dashes) name << " " << d;
                name << " ] " << pattern.phase << " cap " << cap;
                if (s.point && pattern.in_dash && cap == StrokeParams::e_round_cap) {
                    EXPECT_NEAR(Area(m), kPi * 25, 0.2) << name.str();
                    EXPECT_EQ(m.At(20, 20), 255) << name.str();
                    EXPECT_EQ(m.At(20, 14) + m.At(20, 25) + m.At(14, 20) + m.At(25, 20), 0)
                        << name.str();
                } else {
                    EXPECT_TRUE(m.px.empty()) << name.str();
                }
            }
        }
    }
}

// A line whose pattern starts on the end of a dash begins with the gap after it: no dot or
// square of a dash of length 0 at its start. It is drawn as the line from the end of that gap
// with the pattern from there.
TEST(Stroke, APhaseOnADashEndStartsTheGap)
{
    struct Case {
        const char* name;
        std::vector<double> dashes;
        double phase;
        double gap;  // the rest of the gap at the start
    };
    const Case cases[] = {
        {"the first dash", {3, 7}, 3, 7},
        {"the second dash", {1, 1, 3, 4}, 5, 4},
        {"beside dashes of length 0", {0, 5, 2, 3}, 7, 3},
    };
    for (const Case& c : cases) {
        for (int cap :
             {StrokeParams::e_butt_cap, StrokeParams::e_square_cap, StrokeParams::e_round_cap}) {
            Path line;
            line.M(10, 20).L(50, 20);
            Pipeline pl(line);
            pl.pipe.GetStrokeParams().line_cap = cap;
            Path rest;
            rest.M(10 + c.gap, 20).L(50, 20);
            Pipeline expected_pl(rest);
            expected_pl.pipe.GetStrokeParams().line_cap = cap;
            const CoverageMap got = pl.Dashed(4, c.dashes, c.phase);
            const CoverageMap expected = expected_pl.Dashed(4, c.dashes, 0);
            ASSERT_FALSE(expected.px.empty()) << c.name;
            EXPECT_LE(WorstDifference(got, expected), 1) << c.name << " cap " << cap;
        }
    }
}

// Zero-length dashes of a path drawn far smaller in user space and enlarged by the matrix are
// the same marks, turned along the line: their direction does not depend on the size of the
// user coordinates.
TEST(Stroke, ZeroLengthDashesAtAnyScale)
{
    for (int cap : {StrokeParams::e_square_cap, StrokeParams::e_round_cap}) {
        Path slanted;
        slanted.M(10, 10).L(50, 50);
        Pipeline expected_pl(slanted);
        expected_pl.pipe.GetStrokeParams().line_cap = cap;
        const CoverageMap expected = expected_pl.Dashed(4, {0, 20}, 0);
        ASSERT_FALSE(expected.px.empty());
        for (double k : {1e-4, 1e-8, 1e-10}) {
            Path small;
            small.M(10 * k, 10 * k).L(50 * k, 50 * k);
            Pipeline pl(small, Matrix2D(1 / k, 0, 0, 1 / k, 0, 0));
            pl.pipe.GetStrokeParams().line_cap = cap;
            pl.pipe.SetApproximationScale(1 / k);
            EXPECT_LE(WorstDifference(pl.Dashed(4 * k, {0, 20 * k}, 0), expected), 2)
                << "cap " << cap << " scale " << k;
        }
    }
}

// ---- Paths reaching far beyond the drawn area ----

// A dash pattern along a line far longer than the page: only the part near the clip box is
// dashed, in the phase it has there.
TEST(Stroke, DashesOnlyNearTheClipBox)
{
    Path near_line;
    near_line.M(0, 50).L(100, 50);
    Pipeline near(near_line);
    near.ras.SetClipBox(0, 0, 100, 100);
    const CoverageMap expected = near.Dashed(2, {3, 3}, 0);

    // Starts a whole number of periods (6) before x = 0 and reaches far beyond.
    for (const auto& [from, to] : {std::pair{-6e8, 1e9}, std::pair{-6e14, 1e300}}) {
        Path far_line;
        far_line.M(from, 50).L(to, 50);
        Pipeline far(far_line);
        far.ras.SetClipBox(0, 0, 100, 100);
        const CoverageMap m = far.Dashed(2, {3, 3}, 0);
        // The 100 units in the box and the stroke's reach beyond it: about 20 dashes.
        EXPECT_LT(far.pipe.GetDashCount(), 30) << from;
        if (from == -6e8) {
            for (int y : {49, 50}) EXPECT_EQ(Runs(m, y), Runs(expected, y)) << y;
        } else {
            EXPECT_FALSE(Runs(m, 50).empty());
        }
    }

    // A segment between two far points crossing the box: its part in the box is found though
    // it is some 1e-28 of the segment.
    Path across;
    across.M(1e30, 40).L(-1e30, 60);
    Pipeline a(across);
    a.ras.SetClipBox(0, 0, 100, 100);
    const CoverageMap crossing = a.Dashed(2, {3, 3}, 0);
    EXPECT_LT(a.pipe.GetDashCount(), 30);
    EXPECT_GE(Runs(crossing, 49).size(), 15u);

    // The same along a curve: the pattern keeps its phase over the part left out.
    Path curve;
    curve.M(-600, 50).C(-400, 50, -200, 50, 100, 50);
    Pipeline c(curve);
    const CoverageMap whole = c.Dashed(2, {3, 3}, 0);
    c.ras.SetClipBox(0, 0, 100, 100);
    const CoverageMap clipped = c.Dashed(2, {3, 3}, 0);
    std::vector<std::pair<int, int>> inside = Runs(whole, 50);
    std::erase_if(inside, [](const std::pair<int, int>& run) { return run.first < 0; });
    EXPECT_EQ(Runs(clipped, 50), inside);
    EXPECT_LT(c.pipe.GetDashCount(), 30);
}

// A path that would give more dashes than the bound inside the box is stroked solid.
TEST(Stroke, TooManyDashesStrokeSolid)
{
    // 100 lines of 100 units with a period of 0.006 units: 1.7 million dashes.
    Path p;
    for (int y = 0; y < 100; ++y) p.M(0, y + 0.5).L(100, y + 0.5);
    Pipeline pl(p);
    pl.ras.SetClipBox(0, 0, 100, 100);
    const CoverageMap solid = pl.Stroke(0.5, StrokeParams::e_butt_cap, StrokeParams::e_miter_join);
    const CoverageMap dashed = pl.Dashed(0.5, {0.003, 0.003}, 0);
    EXPECT_GT(pl.pipe.GetDashCount(), mvn::Limits::kMaxStrokeDashes);
    EXPECT_EQ(dashed.px, solid.px);
    // A coarser pattern along the same path is dashed.
    const CoverageMap coarse = pl.Dashed(0.5, {3, 3}, 0);
    EXPECT_LT(pl.pipe.GetDashCount(), mvn::Limits::kMaxStrokeDashes);
    EXPECT_LT(Area(coarse), Area(solid) * 0.6);
}

// A curve of huge radius passing through the box is flattened finely only near the box.
TEST(Stroke, HugeCurvesAreFlattenedNearTheClipBox)
{
    // Circles touching x = 50 from the right; near the box they are a vertical line.
    for (double r : {1e7, 1e16}) {
        Path p;
        p.Circle(50 + r, 50, r);
        Pipeline pl(p);
        pl.ras.SetClipBox(0, 0, 100, 100);
        const CoverageMap m = pl.Stroke(2, StrokeParams::e_butt_cap, StrokeParams::e_miter_join);
        EXPECT_LT(pl.pipe.GetCurveSegments(), 20000u) << r;
        for (int y : {10, 50, 90})
            EXPECT_EQ(Runs(m, y, 128), (std::vector<std::pair<int, int>>{{49, 50}}))
                << r << " " << y;
    }
    // A curve along y = 50 reaching 1e100 units to both sides.
    Path p;
    p.M(-1e100, 50).C(-1e99, 40, 1e99, 60, 1e100, 50);
    Pipeline pl(p);
    pl.ras.SetClipBox(0, 0, 100, 100);
    const CoverageMap m = pl.Stroke(2, StrokeParams::e_butt_cap, StrokeParams::e_miter_join);
    EXPECT_LT(pl.pipe.GetCurveSegments(), 20000u);
    EXPECT_EQ(Runs(m, 49, 128), (std::vector<std::pair<int, int>>{{0, 99}}));
    EXPECT_EQ(Runs(m, 50, 128), Runs(m, 49, 128));
    EXPECT_TRUE(Runs(m, 48).empty());
}

// Lines from the box to points far outside are stroked where they run: inside the box they
// equal the same lines ending 1000 units out.
TEST(Stroke, LinesToFarPointsAreStrokedWhereTheyRun)
{
    const std::pair<double, double> directions[] = {{1, 0.3}, {-0.4, -1}, {-1, 0.7}};
    for (const auto& [dx, dy] : directions) {
        for (double far : {1e17, 1e20, 1e25}) {
            Path p;
            p.M(100.5, 100.25).L(100.5 + far * dx, 100.25 + far * dy);
            Path q;
            q.M(100.5, 100.25).L(100.5 + 1000 * dx, 100.25 + 1000 * dy);
            Pipeline pl(p);
            pl.ras.SetClipBox(0, 0, 200, 200);
            const CoverageMap m =
                pl.Stroke(20, StrokeParams::e_butt_cap, StrokeParams::e_miter_join);
            Pipeline ql(q);
            ql.ras.SetClipBox(0, 0, 200, 200);
            const CoverageMap expected =
                ql.Stroke(20, StrokeParams::e_butt_cap, StrokeParams::e_miter_join);
            ASSERT_GT(Area(expected), 1000);
            int differ = 0;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 200; ++x)
                    if (std::abs(m.At(x, y) - expected.At(x, y)) > 1) ++differ;
            EXPECT_EQ(differ, 0) << dx << " " << dy << " " << far;
        }
    }
}

// The joins at a vertex beside a line running far out are placed from the vertex: in the box
// the stroke equals that of the same lines ending 1e9 units out, for every join and width.
TEST(Stroke, JoinsBesideFarLinesAreExactAtTheirVertex)
{
    struct Case {
        const char* name;
        Path (*path)(double far);  // the lines reaching `far` units out
        Matrix2D m;
    };
    const Matrix2D rotated(0.8, 0.6, -0.6, 0.8, 100, -20);
    const Case cases[] = {
        // Three lines, one of them running far to the right, closed: the joins at (-1000, 0)
        // and (-10, 0) turn back from the far line.
        {"closed", [](double t) { return Path().M(100, 100).L(t, 0).L(-1000, 0).H(); }, {}},
        {"closed short", [](double t) { return Path().M(100, 100).L(t, 0).L(-10, 0).H(); }, {}},
        {"closed rotated", [](double t) { return Path().M(100, 100).L(t, 0).L(-1000, 0).H(); },
         rotated},
        {"from far",
         [](double t) { return Path().M(100.5 + t, 100.25).L(100.5, 100.25).L(30, 160); },
         {}},
        {"to far",
         [](double t) {
             return Path().M(30, 160).L(100.5, 100.25).L(100.5 + 0.6 * t, 100.25 - 0.8 * t);
         },
         {}},
        {"between far lines",
         [](double t) { return Path().M(100.5 + t, 100.25).L(100.5, 100.25).L(100.5, 100.25 + t); },
         {}},
        {"nearly straight",
         [](double t) { return Path().M(100.5 - t, 100.25).L(100.5, 100.25).L(190, 101.25); },
         {}},
        {"curve",
         [](double t) {
             return Path().M(100.5 + t, 100.25 - t).L(100.5, 100.25).C(60, 120, 40, 60, 20, 150);
         },
         {}},
    };
    const int joins[] = {StrokeParams::e_miter_join, StrokeParams::e_miter_join_revert,
                         StrokeParams::e_miter_join_round, StrokeParams::e_round_join,
                         StrokeParams::e_bevel_join};
    for (const Case& c : cases) {
        for (int join : joins) {
            for (double width : {1.0, 8.0}) {
                Pipeline ql(c.path(1e9), c.m);
                ql.ras.SetClipBox(0, 0, 200, 200);
                const CoverageMap expected = ql.Stroke(width, StrokeParams::e_butt_cap, join);
                ASSERT_GT(Area(expected), 100) << c.name;
                for (double far : {1e18, 1e20, 1e30, 1e38}) {
                    Pipeline pl(c.path(far), c.m);
                    pl.ras.SetClipBox(0, 0, 200, 200);
                    const CoverageMap m = pl.Stroke(width, StrokeParams::e_butt_cap, join);
                    int differ = 0;
                    for (int y = 0; y < 200; ++y)
                        for (int x = 0; x < 200; ++x)
                            if (std::abs(m.At(x, y) - expected.At(x, y)) > 1) ++differ;
                    EXPECT_EQ(differ, 0)
                        << c.name << " join " << join << " width " << width << " far " << far;
                }
            }
        }
    }
}

// Past the bound, the curves of one path are flattened coarsely.
TEST(Stroke, CurveSegmentsOfOnePathAreBounded)
{
    // An absurd precision would ask for some 10^11 points; the device shows no more than a
    // precision of its pixels.
    Path ring;
    ring.Circle(50, 50, 40);
    Pipeline pl(ring);
    pl.ras.SetClipBox(0, 0, 100, 100);
    pl.pipe.SetApproximationScale(1e20);
    const CoverageMap m = pl.Stroke(2, StrokeParams::e_butt_cap, StrokeParams::e_miter_join);
    EXPECT_LT(pl.pipe.GetCurveSegments(), 1000u);
    // Still the ring: 2 * pi * 40 * 2.
    EXPECT_NEAR(Area(m), 2 * kPi * 80, 2 * kPi * 80 * 0.01);

    // Countless small waves along y = 50, each flattened as finely as that precision asks;
    // dashed, so that the waves outside the box keep their length.
    constexpr int kWaves = 21000;
    const double d = 2100.0 / kWaves;
    Path waves;
    waves.M(-1000, 50);
    for (int i = 0; i < kWaves; ++i) {
        const double x = -1000 + i * d;
        waves.C(x + d / 3, 50 + d / 8, x + 2 * d / 3, 50 - d / 8, x + d, 50);
    }
    Pipeline many(waves);
    many.ras.SetClipBox(0, 0, 100, 100);
    many.pipe.SetApproximationScale(30000 / d);
    const CoverageMap dashes = many.Dashed(2, {3, 3}, 0);
    EXPECT_GE(many.pipe.GetCurveSegments(), mvn::Limits::kMaxStrokeCurveSegments);
    EXPECT_LT(many.pipe.GetCurveSegments(), mvn::Limits::kMaxStrokeCurveSegments + 100000);
    // Still dashes along the line: half of 100 units, 2 wide.
    EXPECT_NEAR(Area(dashes), 100, 100 * 0.1);
}

// Columns of a row, or rows of a column, whose coverage passes the threshold (a box of 200).
std::vector<int> CoveredColumns(const CoverageMap& m, int y, int threshold)
{
    std::vector<int> out;
    for (int x = 0; x < 200; ++x)
        if (m.At(x, y) > threshold) out.push_back(x);
    return out;
}

std::vector<int> CoveredRows(const CoverageMap& m, int x, int threshold)
{
    std::vector<int> out;
    for (int y = 0; y < 200; ++y)
        if (m.At(x, y) > threshold) out.push_back(y);
    return out;
}

// A ring of a dozen curves under a matrix that stretches it to some 1e30 pixels: the curves
// are flattened only as finely as the device shows them, whether the stroke is narrow on the
// device or far wider than the box, solid or dashed, with round or sharp ends and corners.
TEST(Stroke, HugelyScaledCurvesAreFlattenedToTheDevice)
{
    const double c = 1.9e10 * 1.9e10 * 1.9e10;
    enum Expect { e_columns, e_rows, e_all, e_none };
    struct Case {
        const char* name;
        Matrix2D m;
        double cx, cy, r;
        double width;
        int cap;
        int join;
        std::vector<double> dashes;  // none: solid
        Expect expect;
    };
    constexpr int kButt = StrokeParams::e_butt_cap;
    constexpr int kRoundCap = StrokeParams::e_round_cap;
    constexpr int kRevert = StrokeParams::e_miter_join_revert;
    constexpr int kRoundJoin = StrokeParams::e_round_join;
    const Case cases[] = {
        // The ring crosses y = 0 upright at x = 20 and 180: two lines a unit wide, each over
        // two half-covered columns.
        {"vertical", Matrix2D(1, 0, 0, c, 0, 0), 100, 0, 80, 1, kButt, kRevert, {}, e_columns},
        {"horizontal", Matrix2D(c, 0, 0, 1, 0, 0), 0, 100, 80, 1, kButt, kRevert, {}, e_rows},
        // The stroke around the user origin is some 1e30 pixels wide.
        {"uniform", Matrix2D(c, 0, 0, c, 0, 0), 80, 0, 80, 1, kButt, kRevert, {}, e_all},
        {"rotated", Matrix2D(c, c, -c, c, 0, 0), 80, 0, 80, 1, kButt, kRevert, {}, e_all},
        {"uniform round",
         Matrix2D(c, 0, 0, c, 0, 0),
         80,
         0,
         80,
         20,
         kRoundCap,
         kRoundJoin,
         {},
         e_all},
        // The origin is in a gap, 2.3 units from the nearest dash's round end.
        {"uniform dashed round",
         Matrix2D(c, 0, 0, c, 0, 0),
         80,
         0,
         80,
         10,
         kRoundCap,
         kRoundJoin,
         {3, 3},
         e_all},
        // The box holds less than 1e-28 units of the ring's height around its bottom.
        {"skewed", Matrix2D(1, 0, c, 1, 0, 0), 100, 80, 80, 1, kButt, kRevert, {}, e_none},
    };
    for (const Case& k : cases) {
        Path p;
        p.Ring(k.cx, k.cy, k.r, 12);
        Pipeline pl(p, k.m);
        pl.pipe.SetApproximationScale(0);
        pl.pipe.SetAngleTolerance(0.2);
        pl.ras.SetClipBox(0, 0, 200, 200);
        StrokeParams& sp = pl.pipe.GetStrokeParams();
        sp.line_cap = k.cap;
        sp.line_join = k.join;
        const CoverageMap m =
            k.dashes.empty() ? pl.Stroke(k.width, k.cap, k.join) : pl.Dashed(k.width, k.dashes, 0);
        EXPECT_LT(pl.pipe.GetCurveSegments(), 5000u) << k.name;
        for (int at : {0, 100, 199}) {
            switch (k.expect) {
            case e_columns:
                EXPECT_EQ(CoveredColumns(m, at, 0), (std::vector<int>{19, 20, 179, 180}))
                    << k.name << " " << at;
                for (int x : {19, 20, 179, 180}) EXPECT_NEAR(m.At(x, at), 128, 8) << k.name;
                break;
            case e_rows:
                EXPECT_EQ(CoveredRows(m, at, 0), (std::vector<int>{19, 20, 179, 180}))
                    << k.name << " " << at;
                for (int y : {19, 20, 179, 180}) EXPECT_NEAR(m.At(at, y), 128, 8) << k.name;
                break;
            case e_all:
                EXPECT_EQ(CoveredColumns(m, at, 254).size(), 200u) << k.name << " " << at;
                break;
            case e_none: EXPECT_TRUE(CoveredColumns(m, at, 2).empty()) << k.name; break;
            }
        }
    }
}

// Curves far larger than the box but of ordinary scale: only their parts near the box are
// flattened finely.
TEST(Stroke, LongCurvesAreFlattenedNearTheClipBox)
{
    // Circles of radius 300000 touching the lines x = 10, 20, ..., 190 from the right; near
    // the box each is a line two units wide.
    Path p;
    for (int x = 10; x < 200; x += 10) p.Circle(x + 3e5, 100, 3e5);
    Pipeline pl(p);
    pl.ras.SetClipBox(0, 0, 200, 200);
    const CoverageMap m = pl.Stroke(2, StrokeParams::e_butt_cap, StrokeParams::e_miter_join);
    EXPECT_LT(pl.pipe.GetCurveSegments(), 10000u);
    std::vector<int> expected;
    for (int x = 10; x < 200; x += 10) expected.insert(expected.end(), {x - 1, x});
    for (int y : {50, 100, 150}) EXPECT_EQ(CoveredColumns(m, y, 128), expected) << y;
}

// ---- Curves ----

TEST(Fill, CurvesAreFlattenedInDeviceSpace)
{
    // A unit circle in user space, 100 device pixels in radius.
    Path p;
    p.Circle(0, 0, 1);
    Pipeline pl(p, Matrix2D(100, 0, 0, 100, 150, 150));
    const CoverageMap m = pl.Fill();
    EXPECT_NEAR(Area(m), kPi * 1e4, kPi * 1e4 * 0.001);
    // The circle's rightmost point is at x = 250.
    EXPECT_GE(m.At(249, 150), 250);
    EXPECT_EQ(m.At(250, 150), 0);
    // At 45 degrees the edge crosses pixel (220, 220) (x + y = 441.42): about 0.83 of it lies
    // inside; the chords of the flattened curve stay within a fraction of a pixel.
    EXPECT_NEAR(m.At(220, 220), 212, 25);
}

// Curves of ordinary size give the pixels of the whole curve flattened on the device, inside
// the box, across its edges and wholly outside it (where they may become their chords).
TEST(Fill, OrdinaryCurvesGiveThePixelsOfTheirFlattening)
{
    using Transformed = agg::conv_transform<PathDataSource, agg::trans_affine>;
    Path p;
    p.Circle(100, 100, 60);      // inside
    p.Circle(10.3, 150.7, 40);   // across the left edge
    p.Circle(120, 205.5, 30.2);  // across the bottom
    p.Circle(-50, 80, 20);       // wholly left
    p.Circle(260, 30, 25);       // wholly right
    p.Circle(90, 300, 70);       // wholly below
    p.Ring(150, 60, 90, 7);      // around the others and past the right and top edges
    const Matrix2D matrices[] = {Matrix2D(), Matrix2D(0.9, 0.3, -0.2, 1.1, 7.25, -3.5)};
    const double clips[][4] = {{0, 0, 200, 200}, {0.5, 3.25, 180.75, 199.5}};
    for (const Matrix2D& m : matrices) {
        for (const auto& c : clips) {
            for (bool even_odd : {false, true}) {
                const int rule = even_odd ? ScanlineRasterizer::e_fill_even_odd
                                          : ScanlineRasterizer::e_fill_non_zero;
                Pipeline pl(p, m);
                pl.ras.SetClipBox(c[0], c[1], c[2], c[3]);
                pl.ras.SetFillingRule(rule);
                const CoverageMap fill = pl.Fill();

                // The curves flattened whole on the device.
                PathDataSource src;
                src.Attach(p.ops.data(), p.ops.size(), p.pts.data(), p.pts.size());
                agg::trans_affine matrix(m.m_a, m.m_b, m.m_c, m.m_d, m.m_h, m.m_v);
                Transformed transformed(src, matrix);
                agg::conv_curve<Transformed> whole(transformed);
                whole.approximation_scale(1.0);
                ScanlineRasterizer ras;
                ras.SetClipBox(c[0], c[1], c[2], c[3]);
                ras.SetFillingRule(rule);
                ras.AddPath(whole);
                const CoverageMap expected = Collect(ras);
                ASSERT_GT(expected.px.size(), 1000u);
                EXPECT_EQ(fill.px, expected.px) << c[0] << " " << m.m_a << " " << even_odd;
            }
        }
    }
}

// Curves stretched to some 1e30 pixels, or onto one line by a matrix of huge entries that
// flattens the plane: flattened only as finely as the device shows them near the box.
TEST(Fill, HugelyScaledCurvesAreFlattenedToTheDevice)
{
    const double c = 1.9e10 * 1.9e10 * 1.9e10;
    enum Expect { e_columns, e_rows, e_all, e_none, e_above };
    struct Case {
        const char* name;
        Matrix2D m;
        Path path;
        Expect expect;
    };
    auto ring = [](double cx, double cy) {
        Path p;
        p.Ring(cx, cy, 80, 12);
        return p;
    };
    // A curve whose middle is its lowest point, at the user origin and level there (halves of
    // it keep exact coordinates), closed above it.
    Path bowl;
    bowl.M(-3, 3).C(-1, -1, 1, -1, 3, 3).L(3, 5).L(-3, 5).H();
    const Case cases[] = {
        // The ring crosses y = 0 upright at x = 20 and 180.
        {"vertical", Matrix2D(1, 0, 0, c, 0, 0), ring(100, 0), e_columns},
        {"horizontal", Matrix2D(c, 0, 0, 1, 0, 0), ring(0, 100), e_rows},
        // The box lies deep inside the ring.
        {"uniform", Matrix2D(c, 0, 0, c, 0, 0), ring(0, 0), e_all},
        {"rotated", Matrix2D(c, c, -c, c, 0, 0), ring(0, 0), e_all},
        // The box holds less than 1e-28 units of the ring's height around its bottom.
        {"skewed", Matrix2D(1, 0, c, 1, 0, 0), ring(100, 80), e_none},
        // Every point on one line through the box: no area.
        {"flattened", Matrix2D(0, 0, 7.1e166, -2.3e178, 100 - 7.1e167, 100 + 2.3e179), ring(100, 0),
         e_none},
        // The bowl's bottom lies in the middle of row 100: the rows above are inside.
        {"crossing", Matrix2D(c, 0, 0, c, 100, 100.5), bowl, e_above},
    };
    for (const Case& k : cases) {
        Pipeline pl(k.path, k.m);
        pl.ras.SetClipBox(0, 0, 200, 200);
        const CoverageMap m = pl.Fill();
        EXPECT_GT(pl.pipe.GetCurveSegments(), 0u) << k.name;
        EXPECT_LT(pl.pipe.GetCurveSegments(), 5000u) << k.name;
        for (int at : {0, 100, 199}) {
            switch (k.expect) {
            case e_columns: {
                std::vector<int> inside;
                for (int x = 20; x < 180; ++x) inside.push_back(x);
                EXPECT_EQ(CoveredColumns(m, at, 0), inside) << k.name << " " << at;
                EXPECT_EQ(CoveredColumns(m, at, 254), inside) << k.name << " " << at;
                break;
            }
            case e_rows: {
                std::vector<int> inside;
                for (int y = 20; y < 180; ++y) inside.push_back(y);
                EXPECT_EQ(CoveredRows(m, at, 0), inside) << k.name << " " << at;
                EXPECT_EQ(CoveredRows(m, at, 254), inside) << k.name << " " << at;
                break;
            }
            case e_all:
                EXPECT_EQ(CoveredColumns(m, at, 254).size(), 200u) << k.name << " " << at;
                break;
            case e_none: EXPECT_TRUE(CoveredColumns(m, at, 0).empty()) << k.name; break;
            case e_above: {
                std::vector<int> above;
                for (int y = 100; y < 200; ++y) above.push_back(y);
                EXPECT_EQ(CoveredRows(m, at, 0), above) << k.name << " " << at;
                above.erase(above.begin());
                EXPECT_EQ(CoveredRows(m, at, 254), above) << k.name << " " << at;
                EXPECT_NEAR(m.At(at, 100), 128, 8) << k.name << " " << at;
                break;
            }
            }
        }
    }
}

TEST(Stroke, CurvesAreFlattenedToDevicePrecision)
{
    Path p;
    p.Circle(0, 0, 1);
    const double expected = 2 * kPi * 100 * 10;  // ring of radius 100, width 10
    for (double scale : {100.0, 0.0}) {          // 0: taken from the matrix
        Pipeline pl(p, Matrix2D(100, 0, 0, 100, 150, 150));
        pl.pipe.SetApproximationScale(scale);
        const CoverageMap m = pl.Stroke(0.1, StrokeParams::e_butt_cap, StrokeParams::e_round_join);
        EXPECT_NEAR(Area(m), expected, expected * 0.002) << scale;
    }
}

// Round caps and joins keep within 1/32 pixel of their arcs on the device whatever the scale
// of the units the stroke is built in, the approximation scale given or taken from the matrix:
// a dot of radius 10 pixels and an L of round caps and a round join cover their exact areas.
TEST(Stroke, RoundCapsAndJoinsAreFlattenedToTheDevice)
{
    for (double k : {1e-3, 0.125, 1.0, 600.0 / 72, 1e3}) {  // pixels per unit
        Path dot;
        dot.M(40 / k, 40 / k).L(40 / k, 40 / k);
        Path ell;  // legs of 40 pixels, 40 wide
        ell.M(30 / k, 30 / k).L(70 / k, 30 / k).L(70 / k, 70 / k);
        const double ell_area = 2 * 40 * 40 - 400 + 5 * kPi * 400 / 4;
        for (double scale : {0.0, k}) {
            Pipeline pd(dot, Matrix2D(k, 0, 0, k, 0, 0));
            EXPECT_NEAR(Area(pd.Stroke(20 / k, StrokeParams::e_round_cap,
                                       StrokeParams::e_miter_join, scale)) /
                            (kPi * 100),
                        1, 0.005)
                << "dot, " << k << " pixels a unit, scale " << scale;
            Pipeline pe(ell, Matrix2D(k, 0, 0, k, 0, 0));
            EXPECT_NEAR(Area(pe.Stroke(40 / k, StrokeParams::e_round_cap,
                                       StrokeParams::e_round_join, scale)) /
                            ell_area,
                        1, 0.0015)
                << "L, " << k << " pixels a unit, scale " << scale;
        }
    }
}

TEST(Stroke, TransformedWidthAndDashesAreInUserUnits)
{
    Path p;
    p.M(1, 1).L(3, 1);
    Pipeline pl(p, Matrix2D(10, 0, 0, 10, 0, 0));
    // Width 0.2 user units = 2 pixels; dashes 0.5 on, 0.5 off = 5 pixels each.
    const CoverageMap m = pl.Dashed(0.2, {0.5, 0.5}, 0);
    EXPECT_EQ(Runs(m, 9), (std::vector<std::pair<int, int>>{{10, 14}, {20, 24}}));
    EXPECT_EQ(Runs(m, 10), Runs(m, 9));
    EXPECT_TRUE(Runs(m, 11).empty());
}

}  // namespace
