/*
 * Checks how two coverage sources are combined, first as single spans, then as whole scanlines,
 * then as whole shapes. Hand-made rows go through the scanline walkers and are compared with fixed
 * bytes. Random polygons, rasterized into storages by Store, are combined under operation codes 0
 * to 6 and compared pixel by pixel with Model. Model calls the same span formulas as the code
 * under test, so only the fixed table pins down the formulas themselves. The last test feeds a
 * rasterizer directly against a stored clip and stops it through a cancel flag.
 */
#include "PDF/Render/ScanlineBoolean.h"

#include "PDF/Render/ScanlineRasterizer.h"
#include "RasterTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace mvn::PDF::Raster;
using mvn::test::Collect;
using mvn::test::Contour;
using mvn::test::CoverageMap;
using mvn::test::FeedPolygon;
using mvn::test::Polygon;

namespace {

// ---- Span combiners ----

struct Operand {
    // True gives one run with a single coverage byte for all four pixels, false gives four cells
    // with a byte each. The combiners treat the two kinds differently, so the table needs both.
    bool solid;
    // Coverage from 0 to 255; MakeRow narrows it to a byte for cells.
    int cover;
};

// One 4-pixel span at x = 10 of the given kind.
void MakeRow(PackedScanline& sl, Operand op)
{
    sl.Reset(0, 40);
    if (op.solid) {
        sl.AddSpan(10, 4, unsigned(op.cover));
    } else {
        uint8_t c[4] = {uint8_t(op.cover), uint8_t(op.cover), uint8_t(op.cover), uint8_t(op.cover)};
        sl.AddCells(10, 4, c);
    }
    sl.Finalize(0);
}

// The four operations of the span level, with exclusive-or in three variants that differ only in
// the functor used where both operands overlap.
enum class Op { Intersect, Unite, Xor, XorSaddle, XorAbsDiff, Subtract };

struct CombinerCase {
    const char* name;
    Op op;
    Operand a, b;
    int expected;  // every pixel of the overlap; -1: nothing added
    bool solid;    // the result is one solid span
};

class SpanCombiners : public ::testing::TestWithParam<CombinerCase> {};

TEST_P(SpanCombiners, GiveTheFormulaValue)
{
    const CombinerCase& c = GetParam();
    PackedScanline a, b, r;
    MakeRow(a, c.a);
    MakeRow(b, c.b);
    r.Reset(0, 40);
    // Both operands cover exactly pixels 10..13, so these cases have no lone parts; the functors
    // for them are passed because UniteScanlines takes them. The lone parts are tested in
    // WalkSpanListsAndKeepCoverageAligned.
    const AddSpanAlone add;
    switch (c.op) {
    case Op::Intersect: IntersectScanlines(a, b, r, IntersectSpans()); break;
    case Op::Unite: UniteScanlines(a, b, r, UniteSpans(), add, add); break;
    case Op::Xor: UniteScanlines(a, b, r, XorSpans(), add, add); break;
    case Op::XorSaddle: UniteScanlines(a, b, r, XorSaddleSpans(), add, add); break;
    case Op::XorAbsDiff: UniteScanlines(a, b, r, XorAbsDiffSpans(), add, add); break;
    case Op::Subtract: UniteScanlines(a, b, r, SubtractSpans(), add, DropSpanAlone()); break;
    }
    // A dropped result means no span at all, which is different from a span whose coverage is 0,
    // as And_ZeroIsAdded expects.
    if (c.expected < 0) {
        EXPECT_EQ(r.GetNumSpans(), 0u);
        return;
    }
    // Fatal on failure, because the next line dereferences the first span.
    ASSERT_EQ(r.GetNumSpans(), 1u);
    const PackedScanline::Span& s = *r.begin();
    EXPECT_EQ(s.x, 10);
    // The sign of len carries the kind: -4 is a solid run of four pixels with one coverage byte, 4
    // is four cells. The loop below therefore reads only covers[0] for a solid result.
    EXPECT_EQ(s.len, c.solid ? -4 : 4);
    for (int i = 0; i < (c.solid ? 1 : 4); ++i) EXPECT_EQ(s.covers[i], c.expected) << "pixel " << i;
}

constexpr Operand S(int v) { return Operand{true, v}; }
constexpr Operand C(int v) { return Operand{false, v}; }

// Products are shifted right by 8, so 255 does not act as a neutral factor: 200 and 255 as cells
// give 51000 >> 8 = 199. A full solid run is the exception in an intersection and passes the other
// operand's 200 unchanged. Subtraction multiplies by 255 minus the second coverage: 200 * 155 =
// 31000, and 31000 >> 8 = 121. The result is solid only where both operands are, except that a
// full solid run makes a union solid over cells too.
INSTANTIATE_TEST_SUITE_P(
    Table, SpanCombiners,
    ::testing::Values(
        CombinerCase{"And_Full_Full", Op::Intersect, S(255), S(255), 255, true},
        CombinerCase{"And_Cells128", Op::Intersect, C(128), C(128), 64, false},
        CombinerCase{"And_Solid128", Op::Intersect, S(128), S(128), 64, true},
        CombinerCase{"And_FullSolidPassesCells", Op::Intersect, S(255), C(200), 200, false},
        CombinerCase{"And_CellsThenFullSolid", Op::Intersect, C(200), S(255), 200, false},
        CombinerCase{"And_Solid200_Cells255", Op::Intersect, S(200), C(255), 199, false},
        CombinerCase{"And_ZeroIsAdded", Op::Intersect, C(1), C(1), 0, false},
        CombinerCase{"Or_Cells128", Op::Unite, C(128), C(128), 191, false},
        CombinerCase{"Or_Solid128", Op::Unite, S(128), S(128), 191, true},
        CombinerCase{"Or_FullSolid", Op::Unite, C(10), S(255), 255, true},
        CombinerCase{"Or_Solid100_Cells50", Op::Unite, S(100), C(50), 129, false},
        CombinerCase{"Xor_200_100", Op::Xor, S(200), S(100), 210, true},
        CombinerCase{"Xor_128_127", Op::Xor, C(128), C(127), 255, false},
        CombinerCase{"Xor_Full_Full_Dropped", Op::Xor, S(255), S(255), -1, false},
        CombinerCase{"Xor_FullCells_Dropped", Op::Xor, C(255), S(255), -1, false},
        CombinerCase{"Saddle_Full_Empty", Op::XorSaddle, C(255), C(0), 255, false},
        CombinerCase{"Saddle_Empty_Full", Op::XorSaddle, S(0), S(255), 255, true},
        CombinerCase{"Saddle_128_128", Op::XorSaddle, C(128), S(128), 114, false},
        CombinerCase{"Saddle_Full_Full_Dropped", Op::XorSaddle, S(255), C(255), -1, false},
        CombinerCase{"AbsDiff_200_50", Op::XorAbsDiff, S(200), C(50), 150, false},
        CombinerCase{"AbsDiff_Equal_Dropped", Op::XorAbsDiff, S(80), S(80), -1, false},
        CombinerCase{"Sub_Full_Full", Op::Subtract, S(255), S(255), -1, false},
        CombinerCase{"Sub_Cells255_Cells0", Op::Subtract, C(255), C(0), 255, false},
        CombinerCase{"Sub_Cells200_Cells0", Op::Subtract, C(200), C(0), 199, false},
        CombinerCase{"Sub_Cells_FullSolid", Op::Subtract, C(200), S(255), -1, false},
        CombinerCase{"Sub_Solid200_Solid100", Op::Subtract, S(200), S(100), 121, true}),
    [](const ::testing::TestParamInfo<CombinerCase>& info) {
        // Becomes part of the test's name, so it has to be unique within the table and made of
        // letters, digits and underscores.
        return std::string(info.param.name);
    });

// Per-pixel values of a scanline (x -> coverage); also checks that spans are ordered.
std::map<int, int> Pixels(const PackedScanline& sl)
{
    std::map<int, int> m;
    int last = -1000000;
    for (const PackedScanline::Span& s : sl) {
        // Spans may touch but not overlap or step back. Without this check a pixel emitted twice
        // would go unnoticed, since the second value just overwrites the first in the map.
        EXPECT_GT(s.x, last);
        const int n = std::abs(s.len);
        for (int i = 0; i < n; ++i) m[s.x + i] = s.len < 0 ? s.covers[0] : s.covers[i];
        last = s.x + n - 1;
    }
    return m;
}

// The spans are laid out so that one operand's span ends inside the other's: b changes from 255 to
// 254 between pixels 7 and 8, in the middle of a's cells 6..8. The cells have different values, so
// reading them at a wrong offset changes the result.
TEST(ScanlineOperations, WalkSpanListsAndKeepCoverageAligned)
{
    PackedScanline a, b, r;
    a.Reset(0, 40);
    b.Reset(0, 40);
    r.Reset(0, 40);
    uint8_t ca[] = {10, 20, 30};
    a.AddSpan(0, 5, 255);    // 0..4
    a.AddCells(6, 3, ca);    // 6..8
    a.AddSpan(20, 11, 100);  // 20..30
    uint8_t cb[] = {1, 2, 3, 4, 5};
    b.AddSpan(3, 5, 255);   // 3..7
    b.AddSpan(8, 18, 254);  // 8..25
    b.AddCells(33, 5, cb);  // 33..37

    // The three calls write to the same r with no reset between them. Since the full pixel map is
    // compared each time, spans left over from the previous call would fail the test.
    IntersectScanlines(a, b, r, IntersectSpans());
    // Pixel 5 is missing because only b covers it. Under b's full run the cells 10 and 20 pass
    // through as they are; at pixel 8 the product counts, 7620 >> 8 = 29.
    std::map<int, int> expected{{3, 255}, {4, 255}, {6, 10}, {7, 20}, {8, (30 * 254) >> 8}};
    for (int x = 20; x <= 25; ++x) expected[x] = (100 * 254) >> 8;
    EXPECT_EQ(Pixels(r), expected);

    // Union: the lone parts keep their own coverage, cells from the interval's start.
    UniteScanlines(a, b, r, UniteSpans(), AddSpanAlone(), AddSpanAlone());
    std::map<int, int> u;
    // Pixels 0..4 come from a and 3..7 from b, both at 255, which also absorbs a's cells at 6 and
    // 7.
    for (int x = 0; x <= 7; ++x) u[x] = 255;
    u[6] = 255;
    u[8] = UniteSpans::Formula(30, 254);
    for (int x = 9; x <= 19; ++x) u[x] = 254;
    for (int x = 20; x <= 25; ++x) u[x] = UniteSpans::Formula(100, 254);
    for (int x = 26; x <= 30; ++x) u[x] = 100;
    for (int x = 33; x <= 37; ++x) u[x] = x - 32;
    EXPECT_EQ(Pixels(r), u);

    // Subtraction drops the lone parts of the second operand.
    UniteScanlines(a, b, r, SubtractSpans(), AddSpanAlone(), DropSpanAlone());
    // Pixels 3, 4, 6 and 7 are absent: b is 255 there, so the product is zero and nothing is
    // added. Pixel 8 has to be listed with its 0, because the maps compare keys as well as values.
    std::map<int, int> d{{0, 255}, {1, 255}, {2, 255}, {8, 0}};
    for (int x = 20; x <= 25; ++x) d[x] = 0;
    for (int x = 26; x <= 30; ++x) d[x] = 100;
    std::map<int, int> got = Pixels(r);
    // 30 * (255 - 254) and 100 * 1 are non-zero products whose >> 8 is 0.
    EXPECT_EQ(got, d);
}

// ---- Shape loops ----

Polygon RandomShape(std::mt19937& rng, double x0, double y0, double w, double h)
{
    std::uniform_real_distribution<double> dx(x0, x0 + w), dy(y0, y0 + h);
    Contour c;
    // Nine random corners usually give an outline that crosses itself, so rows hold several spans
    // of both kinds and partial coverage.
    for (int i = 0; i < 9; ++i) c.push_back({dx(rng), dy(rng)});
    return {c};
}

void Store(ScanlineStorage& st, const Polygon& poly)
{
    ScanlineRasterizer ras;
    // Wide enough to contain the shapes stored in these tests, so clipping does not alter them.
    ras.SetClipBox(-100, -100, 1000, 1000);
    FeedPolygon(ras, poly);
    PackedScanline sl;
    st.Prepare();
    st.RenderRasterizer(ras, sl);
}

// The result of an operation code for one pixel, from the operands' coverage (0 = absent);
// -1 when the pixel is absent from the result.
int Model(int op, int a, int b)
{
    // Handled by swapping the operands, so the switch below needs no case for it.
    if (op == e_shape_b_minus_a) return Model(e_shape_a_minus_b, b, a);
    const bool hasA = a > 0, hasB = b > 0;
    if (!hasA && !hasB) return -1;
    switch (op) {
    case e_shape_or: return hasA && hasB ? int(UniteSpans::Formula(a, b)) : (hasA ? a : b);
    case e_shape_and: return hasA && hasB ? int(IntersectSpans::Formula(a, b)) : -1;
    case e_shape_xor:
    case e_shape_xor_saddle:
    case e_shape_xor_abs_diff: {
        if (!(hasA && hasB)) return hasA ? a : b;
        const unsigned c = op == e_shape_xor
                               ? XorSpans::Formula(a, b)
                               : (op == e_shape_xor_saddle ? XorSaddleSpans::Formula(a, b)
                                                           : XorAbsDiffSpans::Formula(a, b));
        // The exclusive-or variants drop a zero result, unlike the intersection, which keeps it.
        return c ? int(c) : -1;
    }
    case e_shape_a_minus_b:
        if (!hasA) return -1;
        // Outside b the coverage of a stays as it is: 200 remains 200, where the formula with b =
        // 0 would give 199.
        if (!hasB) return a;
        // Presence depends on the product before the shift, not on the final value: 30 * (255 -
        // 254) = 30 is present with value 0, while b = 255 gives a zero product and no pixel.
        return SubtractSpans::Product(a, b) ? int(SubtractSpans::Formula(a, b)) : -1;
    }
    return -1;
}

TEST(CombineShapes, EveryOperationMatchesThePerPixelModel)
{
    std::mt19937 rng(99);
    PackedScanline sl1, sl2, sl;
    for (int rep = 0; rep < 30; ++rep) {
        ScanlineStorage a, b, result;
        // Overlapping shapes, partly in rows of their own (b reaches lower than a).
        Store(a, RandomShape(rng, 0, 0, 40, 30));
        Store(b, RandomShape(rng, 10, 10, 40, 35));
        const CoverageMap ma = Collect(a), mb = Collect(b);
        for (int op = 0; op <= 6; ++op) {
            result.Prepare();  // disjoint operands leave the sink as it was
            CombineShapes(op, a, b, sl1, sl2, sl, result);
            const CoverageMap got = Collect(result);
            int failures = 0;
            // Keys are (row, x), hence the swapped arguments to At below. Taking them from the
            // result as well as from both operands also catches pixels that the operation should
            // not have produced.
            std::set<std::pair<int, int>> keys;
            for (const auto& kv : ma.px) keys.insert(kv.first);
            for (const auto& kv : mb.px) keys.insert(kv.first);
            for (const auto& kv : got.px) keys.insert(kv.first);
            for (const auto& yx : keys) {
                const int ca = ma.At(yx.second, yx.first), cb = mb.At(yx.second, yx.first);
                const int expected = Model(op, ca, cb);
                const bool present = got.px.count(yx) > 0;
                // An absent pixel becomes -1 to match Model, so it stays distinct from a pixel
                // present with coverage 0.
                const int value = present ? got.px.at(yx) : -1;
                // Intersection adds zero products (present with 0 counts as nothing), and a solid
                // run of full coverage passes the other operand's cells through unchanged.
                const bool same = value == expected ||
                                  (op == e_shape_and &&
                                   ((expected <= 0 && value <= 0) || (ca == 255 && value == cb) ||
                                    (cb == 255 && value == ca)));
                if (!same && ++failures <= 3)
                    ADD_FAILURE() << "op " << op << " pixel (" << yx.second << ", " << yx.first
                                  << "): got " << value << ", expected " << expected;
            }
        }
    }
}

TEST(CombineShapes, RowsOfOneOperandOnly)
{
    ScanlineStorage a, b, result;
    Store(a, {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}});      // rows 0..4
    Store(b, {{{5, 10}, {15, 10}, {15, 15}, {5, 15}}});  // rows 10..14
    PackedScanline sl1, sl2, sl;
    // The sink is not emptied between calls. The expected rows hold only if each of these four
    // operations replaces what the previous one left.
    auto rows = [&](int op) {
        CombineShapes(op, a, b, sl1, sl2, sl, result);
        std::set<int> ys;
        for (const auto& kv : Collect(result).px) ys.insert(kv.first.first);
        return ys;
    };
    EXPECT_EQ(rows(e_shape_or), (std::set<int>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14}));
    EXPECT_EQ(rows(e_shape_xor), (std::set<int>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14}));
    EXPECT_EQ(rows(e_shape_a_minus_b), (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(rows(e_shape_b_minus_a), (std::set<int>{10, 11, 12, 13, 14}));

    // Disjoint boxes: the intersection stops before emptying the storage sink.
    ASSERT_EQ(result.GetNumRows(), 5u);
    CombineShapes(e_shape_and, a, b, sl1, sl2, sl, result);
    EXPECT_EQ(result.GetNumRows(), 5u);
    // Unknown codes do nothing.
    CombineShapes(7, a, b, sl1, sl2, sl, result);
    CombineShapes(-1, a, b, sl1, sl2, sl, result);
    EXPECT_EQ(result.GetNumRows(), 5u);
    // An empty operand: the union is the other one, the intersection nothing.
    ScanlineStorage empty;
    CombineShapes(e_shape_or, empty, b, sl1, sl2, sl, result);
    EXPECT_EQ(Collect(result).px, Collect(b).px);
    CombineShapes(e_shape_a_minus_b, a, empty, sl1, sl2, sl, result);
    EXPECT_EQ(Collect(result).px, Collect(a).px);
}

TEST(IntersectShapes, RasterizerAgainstStoredClipWithCancelFlag)
{
    ScanlineStorage clip;
    Store(clip, {{{2.5, 3.25}, {30.5, 3.25}, {30.5, 20.75}, {2.5, 20.75}}});
    // The triangle reaches beyond the clip on the left, above and below, so the clip's partial
    // edge pixels and its full interior are both met.
    const Polygon shape{{{0, 0}, {25, 1}, {18, 28}}};

    ScanlineRasterizer ras;
    FeedPolygon(ras, shape);
    const CoverageMap ms = Collect(ras);
    const CoverageMap mc = Collect(clip);

    PackedScanline sl1, sl2, sl;
    CoverageMap got;
    auto sink = [&got](const PackedScanline& row) { mvn::test::AddRow(got, row); };
    // The shape was already swept by Collect; feeding it again starts a new shape rather than
    // adding to the old one.
    FeedPolygon(ras, shape);
    IntersectShapes(ras, clip, sl1, sl2, sl, sink);
    for (const auto& [yx, v] : ms.px) {
        const int c = mc.At(yx.second, yx.first);
        if (c == 255) {
            // The clip's interior is a solid run of 255: the shape's coverage passes unchanged.
            EXPECT_EQ(got.At(yx.second, yx.first), v);
        } else if (c) {
            // Here the clip has partial coverage, for example 128 in column 2, half of which lies
            // inside. A full shape pixel then gives 255 * 128 >> 8 = 127.
            EXPECT_EQ(got.At(yx.second, yx.first), int(IntersectSpans::Formula(v, c)));
        }
    }
    EXPECT_EQ(got.rows, 18);  // rows 3..20

    // A cancel byte set during the fill stops it after the current row.
    std::atomic<std::uint8_t> cancel{0};
    int rows = 0;
    auto cancelling = [&](const PackedScanline&) {
        // The sink sets the flag itself, on the same thread, so the stopping point is exact: the
        // second row is still delivered, and the remaining 16 of the 18 rows are not.
        if (++rows == 2) cancel = 1;
    };
    FeedPolygon(ras, shape);
    IntersectShapes(ras, clip, sl1, sl2, sl, cancelling, &cancel);
    EXPECT_EQ(rows, 2);
}

}  // namespace
