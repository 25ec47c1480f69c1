#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/BlockVector.h"
#include "PDF/Render/PackedScanline.h"
#include "PDF/Render/RenderingBuffer.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "PDF/Render/ScanlineStorage.h"
#include "RasterTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

using namespace mvn::PDF::Raster;
using mvn::test::Collect;
using mvn::test::CoverageMap;
using mvn::test::FeedPolygon;

namespace {

// Spans of a scanline as (x, len, first coverage byte).
std::vector<std::tuple<int, int, int>> Spans(const PackedScanline& sl)
{
    std::vector<std::tuple<int, int, int>> v;
    for (const PackedScanline::Span& s : sl) v.emplace_back(s.x, s.len, s.covers[0]);
    return v;
}

TEST(PackedScanline, MergesOnlyWhatContinuesASpanOfItsKind)
{
    PackedScanline sl;
    sl.Reset(0, 100);
    sl.AddSpan(10, 3, 200);  // solid 10..12
    sl.AddSpan(13, 2, 200);  // same coverage, adjacent: merged
    sl.AddCell(15, 200);     // a cell after a solid run starts a new span
    sl.AddCell(16, 90);      // continues the cell run
    uint8_t covers[] = {1, 2, 3};
    sl.AddCells(17, 3, covers);  // continues the cell run
    sl.AddSpan(20, 2, 40);       // solid after cells: new span
    sl.AddSpan(22, 1, 41);       // another coverage: new span
    sl.AddSpan(24, 1, 41);       // not adjacent: new span
    sl.AddCell(30, 7);
    sl.AddCell(32, 8);  // not adjacent: new span
    sl.Finalize(5);

    EXPECT_EQ(sl.GetY(), 5);
    using T = std::tuple<int, int, int>;
    EXPECT_EQ(Spans(sl), (std::vector<T>{T{10, -5, 200}, T{15, 5, 200}, T{20, -2, 40},
                                         T{22, -1, 41}, T{24, -1, 41}, T{30, 1, 7}, T{32, 1, 8}}));
    const PackedScanline::Span& cells = *(sl.begin() + 1);
    EXPECT_EQ(std::vector<int>(cells.covers, cells.covers + 5),
              (std::vector<int>{200, 90, 1, 2, 3}));

    sl.ResetSpans();
    EXPECT_EQ(sl.GetNumSpans(), 0u);
    sl.AddCell(0, 1);  // x = 0 does not continue anything after a reset
    EXPECT_EQ(Spans(sl), (std::vector<T>{T{0, 1, 1}}));
}

TEST(PackedScanline, ResetSizesForTheWholeRange)
{
    PackedScanline sl;
    sl.Reset(-20000, 20000);
    EXPECT_GE(sl.GetSpanCapacity(), 40001u);
    // Alternating cells and solid runs: the most spans a row of that range can hold.
    for (int x = -20000; x <= 20000; x += 2) {
        sl.AddCell(x, 1);
        if (x < 20000) sl.AddSpan(x + 1, 1, 2);
    }
    EXPECT_EQ(sl.GetNumSpans(), 40001u);
}

TEST(BinaryScanline, AdjacentPixelsAndRunsExtendTheLastRun)
{
    BinaryScanline sl;
    sl.Reset(0, 100);
    sl.AddCell(3);
    sl.AddCell(4);
    sl.AddSpan(5, 10);
    sl.AddCell(20);
    sl.AddSpan(22, 3);
    sl.Finalize(9);
    std::vector<std::pair<int, int>> v;
    for (const BinaryScanline::Span& s : sl) v.emplace_back(s.x, s.len);
    EXPECT_EQ(v, (std::vector<std::pair<int, int>>{{3, 12}, {20, 1}, {22, 3}}));
    EXPECT_EQ(sl.GetY(), 9);
}

TEST(BlockVector, ElementsNeverMoveAndBlocksAreKept)
{
    BlockVector<int, 4> v(2);  // blocks of 16, table grows by at least 2
    v.PushBack(0);
    int* first = &v[0];
    for (int i = 1; i < 1000; ++i) v.PushBack(i);
    EXPECT_EQ(&v[0], first);
    EXPECT_EQ(v.Size(), 1000u);
    EXPECT_EQ(v[999], 999);
    EXPECT_EQ(v.GetNumBlocks(), 63u);

    BlockVector<int, 4> copy(v);
    v.RemoveAll();
    EXPECT_EQ(v.Size(), 0u);
    EXPECT_EQ(v.GetNumBlocks(), 63u);
    EXPECT_EQ(copy.Size(), 1000u);
    EXPECT_EQ(copy[500], 500);

    // A continuous run that does not fit into the rest of a block starts the next one.
    BlockVector<uint8_t, 4> bytes;
    EXPECT_EQ(bytes.AllocateContinuous(10), 0);
    EXPECT_EQ(bytes.AllocateContinuous(6), 10);
    EXPECT_EQ(bytes.AllocateContinuous(1), 16);
    EXPECT_EQ(bytes.AllocateContinuous(16), 32);
    EXPECT_EQ(bytes.AllocateContinuous(17), -1);
}

// The block table grows in proportion to its size: grown by a fixed step, filling it would
// copy it once per step, some two billion entries for these 65536 blocks (the vertices of a
// long stroked path fill such a table).
TEST(BlockVector, ManyBlocksFillInLinearTime)
{
    BlockVector<std::uint8_t, 0> v(1);  // blocks of one element
    const auto t0 = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < (1u << 16); ++i) v.PushBack(static_cast<std::uint8_t>(i));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(v.GetNumBlocks(), 1u << 16);
    EXPECT_EQ(v[1000], 1000 % 256);
}

TEST(RenderingBuffer, RowsTopDownAndBottomUp)
{
    std::vector<uint8_t> mem(12 * 5);
    RenderingBuffer down(mem.data(), 3, 5, 12);
    EXPECT_EQ(down.RowPtr(0), mem.data());
    EXPECT_EQ(down.RowPtr(2), mem.data() + 24);
    RenderingBuffer up(mem.data(), 3, 5, -12);
    EXPECT_EQ(up.RowPtr(0), mem.data() + 12 * 4);
    EXPECT_EQ(up.RowPtr(4), mem.data());
    EXPECT_EQ(up.GetStrideAbs(), 12u);
}

// A storage filled row by row from hand-made scanlines.
void StoreRow(ScanlineStorage& st, PackedScanline& sl, int y,
              const std::vector<std::tuple<int, int, int>>& spans)
{
    sl.ResetSpans();
    for (const auto& [x, len, cover] : spans) {
        if (len < 0) {
            sl.AddSpan(x, unsigned(-len), unsigned(cover));
        } else {
            std::vector<uint8_t> c(static_cast<size_t>(len));
            for (int i = 0; i < len; ++i) c[size_t(i)] = uint8_t(cover + i);
            sl.AddCells(x, unsigned(len), c.data());
        }
    }
    sl.Finalize(y);
    st.Render(sl);
}

TEST(ScanlineStorage, LongRunsRoundTrip)
{
    PackedScanline sl;
    sl.Reset(0, 50000);
    ScanlineStorage st;
    std::vector<uint8_t> covers(5000);
    for (size_t i = 0; i < covers.size(); ++i) covers[i] = uint8_t(i * 7 + 1);
    sl.ResetSpans();
    sl.AddCells(100, 5000, covers.data());
    sl.AddSpan(6000, 40000, 255);  // a long solid run keeps one byte
    sl.Finalize(3);
    st.Render(sl);
    EXPECT_EQ(st.GetNumLongRuns(), 1u);
    EXPECT_EQ(st.GetMinX(), 100);
    EXPECT_EQ(st.GetMaxX(), 45999);
    EXPECT_EQ(st.GetMinY(), 3);

    PackedScanline out;
    out.Reset(st.GetMinX(), st.GetMaxX());
    ASSERT_TRUE(st.RewindScanlines());
    ASSERT_TRUE(st.SweepScanline(out));
    EXPECT_EQ(out.GetY(), 3);
    ASSERT_EQ(out.GetNumSpans(), 2u);
    const PackedScanline::Span& a = *out.begin();
    EXPECT_EQ(a.x, 100);
    EXPECT_EQ(a.len, 5000);
    EXPECT_EQ(std::vector<uint8_t>(a.covers, a.covers + 5000), covers);
    const PackedScanline::Span& b = *(out.begin() + 1);
    EXPECT_EQ(b.x, 6000);
    EXPECT_EQ(b.len, -40000);
    EXPECT_EQ(b.covers[0], 255);
    EXPECT_FALSE(st.SweepScanline(out));
}

TEST(ScanlineStorage, EmptyStorageSweepsNothing)
{
    ScanlineStorage st;
    PackedScanline sl;
    EXPECT_FALSE(st.RewindScanlines());
    EXPECT_FALSE(st.SweepScanline(sl));
    EXPECT_GT(st.GetMinX(), st.GetMaxX());
    EXPECT_EQ(st.GetRow(7).numSpans, 0u);  // out-of-range rows read as empty
    EXPECT_EQ(st.GetSpan(7).len, 0);

    // An empty rasterizer leaves the storage as it was.
    StoreRow(st, sl, 4, {{1, -3, 9}});
    ScanlineRasterizer ras;
    st.RenderRasterizer(ras, sl);
    EXPECT_EQ(st.GetNumRows(), 1u);
}

TEST(ScanlineStorage, CopiesSurviveEmptyingTheOriginal)
{
    PackedScanline sl;
    sl.Reset(0, 10000);
    ScanlineStorage st;
    StoreRow(st, sl, 1, {{2, -5, 100}, {7, 3, 10}});
    StoreRow(st, sl, 2, {{0, 4500, 1}});  // a long run
    StoreRow(st, sl, 5, {{9, -1, 255}});

    ScanlineStorage byValue(st);
    ScanlineStorage byRows;
    StoreRow(byRows, sl, 40, {{1, -1, 1}});  // replaced by the copy
    byRows.CopyFrom(st, sl);
    const CoverageMap expected = Collect(st);
    st.Prepare();
    EXPECT_FALSE(st.RewindScanlines());

    EXPECT_EQ(Collect(byValue).px, expected.px);
    EXPECT_EQ(Collect(byRows).px, expected.px);
    EXPECT_EQ(expected.rows, 3);
    EXPECT_EQ(expected.At(3, 1), 100);
    EXPECT_EQ(expected.At(8, 1), 11);
    EXPECT_EQ(expected.At(4499, 2), uint8_t(1 + 4499));
    EXPECT_EQ(byRows.GetMinY(), 1);
    EXPECT_EQ(byRows.GetMaxY(), 5);

    // Copying an empty source leaves the target as it was.
    byRows.CopyFrom(st, sl);
    EXPECT_EQ(byRows.GetNumRows(), 3u);
}

TEST(ScanlineStorage, SolidRunsCostOneCoverageByte)
{
    // A 40,000-px-wide rectangle: every row is one solid run, stored without its pixel area.
    ScanlineRasterizer ras;
    FeedPolygon(ras, {{{0, 0}, {40000, 0}, {40000, 200}, {0, 200}}});
    ScanlineStorage st;
    PackedScanline sl;
    st.RenderRasterizer(ras, sl);
    EXPECT_EQ(st.GetNumRows(), 200u);
    EXPECT_EQ(st.GetNumSpans(), 200u);
    EXPECT_EQ(st.GetNumLongRuns(), 0u);
    EXPECT_EQ(st.GetSpan(0).len, -40000);
    EXPECT_EQ(st.GetSpan(199).coversId, 199);  // one byte per run
}

TEST(ScanlineStorage, ShapeWiderThan32767PixelsSweepsAndStoresCorrectly)
{
    // Fractional left and right edges: a cell at each end, a solid run of 39,998 px between.
    ScanlineRasterizer ras;
    ras.SetClipBox(0, 0, 50000, 10);
    FeedPolygon(ras, {{{0.5, 1}, {40000.25, 1}, {40000.25, 4}, {0.5, 4}}});
    ScanlineStorage st;
    PackedScanline sl;
    st.RenderRasterizer(ras, sl);
    ASSERT_EQ(st.GetNumRows(), 3u);
    EXPECT_EQ(st.GetMinX(), 0);
    EXPECT_EQ(st.GetMaxX(), 40000);

    for (int pass = 0; pass < 2; ++pass) {
        int rows = 0;
        PackedScanline out;
        out.Reset(st.GetMinX(), st.GetMaxX());
        bool ok = pass == 0 ? ras.RewindScanlines() : st.RewindScanlines();
        ASSERT_TRUE(ok);
        while (pass == 0 ? ras.SweepScanline(out) : st.SweepScanline(out)) {
            ++rows;
            using T = std::tuple<int, int, int>;
            EXPECT_EQ(Spans(out),
                      (std::vector<T>{T{0, 1, 128}, T{1, -39999, 255}, T{40000, 1, 64}}));
        }
        EXPECT_EQ(rows, 3);
    }
}

}  // namespace
