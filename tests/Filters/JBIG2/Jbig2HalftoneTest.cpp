// Pattern dictionaries and halftone regions of the JBIG2 decoder: Gray-coded bit planes, every
// template, the skip rule, rotated grids, a single pattern and a missing dictionary.

#include <gtest/gtest.h>

#include <optional>

#include "Filters/JBIG2/Jbig2TestUtil.h"

using namespace mvn::test::jbig2;

namespace {

Bytes Concat(const std::vector<Segment>& segs)
{
    Bytes b;
    for (const Segment& s : segs) Append(b, SegmentBytes(s));
    return b;
}

Segment MakeSegment(std::uint32_t number, int type, Bytes data,
                    std::vector<std::uint32_t> refs = {})
{
    Segment s;
    s.number = number;
    s.type = type;
    s.data = std::move(data);
    s.refs = std::move(refs);
    return s;
}

// Pattern g of a w x h dictionary: a distinct texture per gray value.
std::vector<Image> MakePatterns(int count, int w, int h)
{
    std::vector<Image> v;
    Rng rng(77);
    for (int g = 0; g < count; ++g) {
        Image p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (rng.Uniform(count) < g) p.Set(x, y, 1);
        v.push_back(p);
    }
    return v;
}

// The patterns side by side, as a pattern dictionary codes them.
Image Collective(const std::vector<Image>& pats)
{
    const int w = pats[0].w, h = pats[0].h;
    Image coll(w * int(pats.size()), h);
    for (std::size_t g = 0; g < pats.size(); ++g)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) coll.Set(int(g) * w + x, y, pats[g].Get(x, y));
    return coll;
}

// Pattern dictionary data: flags (template, MMR), pattern size and the largest gray value.
Bytes PatternDictHeader(const std::vector<Image>& pats, int tmpl, bool mmr)
{
    Bytes b;
    b.push_back(std::uint8_t(tmpl << 1 | (mmr ? 1 : 0)));
    b.push_back(std::uint8_t(pats[0].w));
    b.push_back(std::uint8_t(pats[0].h));
    Put32(b, std::uint32_t(pats.size() - 1));
    return b;
}

Bytes PatternDictData(const std::vector<Image>& pats, int tmpl)
{
    Bytes b = PatternDictHeader(pats, tmpl, false);
    const int at[8] = {-pats[0].w, 0, -3, -1, 2, -2, -2, -2};
    MqEncoder e;
    Contexts cx;
    EncodeGeneric(e, cx, Collective(pats), tmpl, false, at);
    Append(b, e.Finish());
    return b;
}

struct Grid {
    std::uint32_t gw = 0, gh = 0;
    std::int32_t gx = 0, gy = 0;
    std::uint16_t rx = 0, ry = 0;
    std::int64_t X(std::int64_t mg, std::int64_t ng) const
    {
        return (std::int64_t(gx) + mg * ry + ng * rx) >> 8;
    }
    std::int64_t Y(std::int64_t mg, std::int64_t ng) const
    {
        return (std::int64_t(gy) + mg * rx - ng * ry) >> 8;
    }
};

struct HalftoneLayout {
    Grid grid;
    int tmpl = 0;
    bool skip = false;
    int op = 0;
    int defpixel = 0;
    std::uint32_t w = 0, h = 0;
};

int BitLength(std::uint64_t v)
{
    int n = 0;
    while (v) ++n, v >>= 1;
    return n;
}

// The halftone region segment data up to its gray-scale image, with the flags `mmr` adds.
Bytes HalftoneHeader(const HalftoneLayout& s, bool mmr)
{
    Bytes b = RegionInfo(s.w, s.h, 0, 0);
    b.push_back(std::uint8_t((mmr ? 1 : 0) | (s.tmpl << 1) | (s.skip ? 8 : 0) | (s.op << 4) |
                             (s.defpixel << 7)));
    Put32(b, s.grid.gw);
    Put32(b, s.grid.gh);
    Put32(b, std::uint32_t(s.grid.gx));
    Put32(b, std::uint32_t(s.grid.gy));
    Put16(b, s.grid.rx);
    Put16(b, s.grid.ry);
    return b;
}

// Bit plane j of the Gray-coded gray values (row-major over the grid), skipped cells 0.
Image GrayPlane(const Grid& grid, const std::vector<int>& gray, int j, const Image* skip = nullptr)
{
    Image plane(int(grid.gw), int(grid.gh));
    for (std::uint32_t mg = 0; mg < grid.gh; ++mg)
        for (std::uint32_t ng = 0; ng < grid.gw; ++ng) {
            if (skip && skip->Get(int(ng), int(mg))) continue;
            const int v = gray[mg * grid.gw + ng];
            plane.Set(int(ng), int(mg), ((v >> j) ^ (v >> (j + 1))) & 1);
        }
    return plane;
}

// The halftone region segment data for gray values `gray` (row-major over the grid).
Bytes HalftoneData(const HalftoneLayout& s, const std::vector<int>& gray, int npats, int hpw,
                   int hph)
{
    Bytes b = HalftoneHeader(s, false);
    const int bpp = BitLength(std::uint64_t(npats - 1));
    if (bpp == 0) return b;
    Image skip(int(s.grid.gw), int(s.grid.gh));
    for (std::uint32_t mg = 0; mg < s.grid.gh; ++mg)
        for (std::uint32_t ng = 0; ng < s.grid.gw; ++ng) {
            const std::int64_t x = s.grid.X(mg, ng), y = s.grid.Y(mg, ng);
            if (s.skip && (x + hpw <= 0 || x >= s.w || y + hph <= 0 || y >= s.h))
                skip.Set(int(ng), int(mg), 1);
        }
    const int at[8] = {s.tmpl <= 1 ? 3 : 2, -1, -3, -1, 2, -2, -2, -2};
    MqEncoder e;
    Contexts cx;
    for (int j = bpp - 1; j >= 0; --j)
        EncodeGeneric(e, cx, GrayPlane(s.grid, gray, j, &skip), s.tmpl, false, at, &skip);
    Append(b, e.Finish());
    return b;
}

Image ModelHalftone(const HalftoneLayout& s, const std::vector<int>& gray,
                    const std::vector<Image>& pats)
{
    Image r(int(s.w), int(s.h));
    if (s.defpixel)
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) r.Set(x, y, 1);
    for (std::uint32_t mg = 0; mg < s.grid.gh; ++mg)
        for (std::uint32_t ng = 0; ng < s.grid.gw; ++ng) {
            const Image& p = pats[std::size_t(gray[mg * s.grid.gw + ng])];
            const std::int64_t x0 = s.grid.X(mg, ng), y0 = s.grid.Y(mg, ng);
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x) {
                    const std::int64_t px = x0 + x, py = y0 + y;
                    if (px < 0 || py < 0 || px >= r.w || py >= r.h) continue;
                    const int d = r.Get(int(px), int(py)), v = p.Get(x, y);
                    r.Set(int(px), int(py),
                          s.op == 2   ? d ^ v
                          : s.op == 1 ? d & v
                          : s.op == 4 ? v
                                      : d | v);
                }
        }
    return r;
}

struct HalftoneCase {
    int tmpl;
    bool skip;
    bool rotated;
    int op;
};

class Jbig2HalftoneTest : public ::testing::TestWithParam<HalftoneCase> {};

TEST_P(Jbig2HalftoneTest, DrawsThePatternOfEachCell)
{
    const HalftoneCase& c = GetParam();
    const std::vector<Image> pats = MakePatterns(8, 4, 4);
    HalftoneLayout s;
    s.w = 40;
    s.h = 30;
    s.tmpl = c.tmpl;
    s.skip = c.skip;
    s.op = c.op;
    if (c.rotated) {
        s.grid = Grid{16, 14, -3 * 256, -10 * 256, 3 * 256 + 128, 256 + 64};
    } else {
        // Columns 0 and 1 lie at x = -8 and x = -4 (-2 and -1 pattern widths): skipped.
        s.grid = Grid{13, 9, -8 * 256, 0, 4 * 256, 0};
    }
    std::vector<int> gray(std::size_t(s.grid.gw) * s.grid.gh);
    Rng rng(std::uint64_t(c.tmpl) * 10 + c.skip);
    for (int& g : gray) g = rng.Uniform(8);
    // Skipped cells decode as 0; the model draws pattern 0 there, wholly outside the region.
    if (c.skip)
        for (std::uint32_t mg = 0; mg < s.grid.gh; ++mg)
            for (std::uint32_t ng = 0; ng < s.grid.gw; ++ng) {
                const std::int64_t x = s.grid.X(mg, ng), y = s.grid.Y(mg, ng);
                if (x + 4 <= 0 || x >= 40 || y + 4 <= 0 || y >= 30) gray[mg * s.grid.gw + ng] = 0;
            }

    Bytes page = PageInfo(40, 30);
    const Bytes stream =
        Concat({MakeSegment(0, 48, page), MakeSegment(1, 16, PatternDictData(pats, c.tmpl)),
                MakeSegment(2, 22, HalftoneData(s, gray, 8, 4, 4), {1})});
    const Image expected = ModelHalftone(s, gray, pats);
    EXPECT_EQ(Decode(stream, 40), expected);
    if (auto ref = DecodeWithJbig2dec(stream)) {
        EXPECT_EQ(*ref, expected) << "jbig2dec disagrees";
    }
}

std::string HalftoneName(const ::testing::TestParamInfo<HalftoneCase>& info)
{
    std::string name = "T";
    name += std::to_string(info.param.tmpl);
    if (info.param.skip) name += "Skip";
    if (info.param.rotated) name += "Rotated";
    name += "Op";
    name += std::to_string(info.param.op);
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Grids, Jbig2HalftoneTest,
    ::testing::Values(HalftoneCase{0, false, false, 0}, HalftoneCase{0, true, false, 0},
                      HalftoneCase{1, true, false, 2}, HalftoneCase{2, false, true, 0},
                      HalftoneCase{3, true, true, 0}, HalftoneCase{0, true, true, 2}),
    HalftoneName);

TEST(Jbig2Halftone, GridFarToTheLeft)
{
    // HGX = -65536 (-256 pixels), HRX = 256, HRY = 0: cell column n lies at x = n - 256, so only
    // the columns from 256 on reach the region.
    Image black(1, 1);
    black.Set(0, 0, 1);
    const std::vector<Image> pats = {Image(1, 1), black};
    HalftoneLayout s;
    s.w = 20;
    s.h = 4;
    s.grid = Grid{270, 4, -65536, 0, 256, 0};
    std::vector<int> gray(270 * 4);
    Rng rng(3);
    for (int& g : gray) g = rng.Uniform(2);
    const Bytes stream =
        Concat({MakeSegment(0, 48, PageInfo(20, 4)), MakeSegment(1, 16, PatternDictData(pats, 0)),
                MakeSegment(2, 22, HalftoneData(s, gray, 2, 1, 1), {1})});
    const Image page = Decode(stream, 20);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(page.Get(x, y), x < 14 ? gray[std::size_t(y) * 270 + 256 + x] : 0)
                << x << "," << y;
        }
}

TEST(Jbig2Halftone, SinglePatternNeedsNoBitPlanes)
{
    const std::vector<Image> pats = {MakePatterns(2, 3, 3)[1]};
    HalftoneLayout s;
    s.w = 12;
    s.h = 9;
    s.grid = Grid{4, 3, 0, 0, 3 * 256, 0};
    const std::vector<int> gray(12, 0);
    Bytes dict = PatternDictData(pats, 0);
    const Bytes stream = Concat({MakeSegment(0, 48, PageInfo(12, 9)), MakeSegment(1, 16, dict),
                                 MakeSegment(2, 22, HalftoneData(s, gray, 1, 3, 3), {1})});
    EXPECT_EQ(Decode(stream, 12), ModelHalftone(s, gray, pats));
}

TEST(Jbig2Halftone, WithoutPatternDictionaryTheRegionIsWhite)
{
    // A black page whose operator may be overridden; the region (REPLACE, default pixel 1)
    // refers to no pattern dictionary and is composed all 0.
    HalftoneLayout s;
    s.w = 10;
    s.h = 5;
    s.defpixel = 1;
    s.grid = Grid{2, 2, 0, 0, 256, 0};
    Bytes region = HalftoneData(s, {0, 0, 0, 0}, 1, 1, 1);
    region[16] = 4;  // REPLACE
    const Bytes stream =
        Concat({MakeSegment(0, 48, PageInfo(16, 8, 0x44)), MakeSegment(2, 22, region)});
    const Image page = Decode(stream, 16);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(page.Get(x, y), x < 10 && y < 5 ? 0 : 1) << x << "," << y;
}

// --- MMR data cut short ---------------------------------------------------------------------

// The gray values of a region whose MMR-coded planes stop in plane `cut_plane` (0 the most
// significant) after `cells` cells of the grid (row by row): the planes before it are whole,
// the planes after it and the rest of it white, and they are Gray-decoded as they stand.
std::vector<int> GrayDecodedSoFar(const std::vector<int>& gray, int bpp, int cut_plane,
                                  std::size_t cells)
{
    std::vector<int> out(gray.size());
    for (std::size_t i = 0; i < gray.size(); ++i) {
        int value = 0, bit = 0;
        for (int k = 0; k < bpp; ++k) {
            const int j = bpp - 1 - k;
            const bool decoded = k < cut_plane || (k == cut_plane && i < cells);
            bit ^= decoded ? ((gray[i] >> j) ^ (gray[i] >> (j + 1))) & 1 : 0;
            value |= bit << j;
        }
        out[i] = value;
    }
    return out;
}

// A w x h region tiled by square cells of `side` pixels, as many as fit.
HalftoneLayout Tiled(std::uint32_t w, std::uint32_t h, int side)
{
    HalftoneLayout s;
    s.w = w;
    s.h = h;
    s.grid =
        Grid{w / std::uint32_t(side), h / std::uint32_t(side), 0, 0, std::uint16_t(side * 256), 0};
    return s;
}

// Random gray values below `levels`, one per cell of the grid.
std::vector<int> RandomGray(const Grid& grid, int levels, std::uint64_t seed)
{
    std::vector<int> gray(std::size_t(grid.gw) * grid.gh);
    Rng rng(seed);
    for (int& g : gray) g = rng.Uniform(levels);
    return gray;
}

// `region` at the top of a page of `below`'s width, `below` under it.
Image Stack(const Image& region, const Image& below)
{
    Image page(region.w, region.h + below.h);
    std::copy(region.data.begin(), region.data.end(), page.data.begin());
    std::copy(below.data.begin(), below.data.end(),
              page.data.begin() + std::ptrdiff_t(region.data.size()));
    return page;
}

struct PlaneCutCase {
    const char* name;
    int plane;    // the plane whose data the cut falls in, 0 the most significant
    int percent;  // of that plane's data kept
    bool stream_ends;
    bool damaged = false;  // four bytes zeroed there instead, the data after them kept
};

void PrintTo(const PlaneCutCase& c, std::ostream* os) { *os << c.name; }

class Jbig2HalftoneMmrCutTest : public ::testing::TestWithParam<PlaneCutCase> {};

// A halftone region whose MMR-coded gray-scale planes are cut short (the segment's data length
// set short with the segments after it kept, or the stream ending inside it) or damaged draws
// the gray values of the planes decoded so far, and the segments after it (a region below) are
// decoded.
TEST_P(Jbig2HalftoneMmrCutTest, DrawsThePlanesDecodedBeforeTheCut)
{
    const PlaneCutCase& c = GetParam();
    constexpr int kBpp = 4;
    const std::vector<Image> pats = MakePatterns(1 << kBpp, 4, 4);
    const HalftoneLayout s = Tiled(96, 80, 4);
    const std::vector<int> gray = RandomGray(s.grid, 1 << kBpp, 9);

    Bytes region = HalftoneHeader(s, true);
    std::vector<std::size_t> plane_start;
    for (int j = kBpp - 1; j >= 0; --j) {
        plane_start.push_back(region.size());
        Append(region, MmrData(GrayPlane(s.grid, gray, j)));
    }
    plane_start.push_back(region.size());
    const std::size_t start = plane_start[std::size_t(c.plane)];
    const std::size_t in_plane =
        (plane_start[std::size_t(c.plane) + 1] - start) * std::size_t(c.percent) / 100;
    const std::size_t kept = start + in_plane;

    const Image below = MakePatterns(2, 96, 20)[1];
    Bytes stream;
    if (c.stream_ends) {
        stream =
            Concat({MakeSegment(0, 48, PageInfo(96, 100)),
                    MakeSegment(1, 16, PatternDictData(pats, 0)), MakeSegment(2, 22, region, {1})});
        stream.resize(stream.size() - (region.size() - kept));
    } else {
        if (c.damaged)
            std::fill_n(region.begin() + std::ptrdiff_t(kept), 4, 0);
        else
            region.resize(kept);
        stream =
            Concat({MakeSegment(0, 48, PageInfo(96, 100)),
                    MakeSegment(1, 16, PatternDictData(pats, 0)), MakeSegment(2, 22, region, {1}),
                    MakeSegment(3, 38, GenericRegionData(below, 0, 80, 0, false)),
                    MakeSegment(4, 49, {})});
    }
    Image page;
    ASSERT_NO_THROW(page = Decode(stream, 96));
    // The cells of the plane the cut falls in that the page shows decoded (row by row): at
    // least those of its rows whose codes lie wholly before the cut.
    const Image cut_plane = GrayPlane(s.grid, gray, kBpp - 1 - c.plane);
    const Image under = c.stream_ends ? Image(96, 20) : below;
    std::optional<std::size_t> cells;
    for (std::size_t n = gray.size() + 1; n-- > 0 && !cells;)
        if (page == Stack(ModelHalftone(s, GrayDecodedSoFar(gray, kBpp, c.plane, n), pats), under))
            cells = n;
    ASSERT_TRUE(cells) << "the page is no region decoded up to a cell";
    EXPECT_GE(*cells, std::size_t(MmrRowsWithin(cut_plane, in_plane)) * s.grid.gw);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, Jbig2HalftoneMmrCutTest,
    ::testing::Values(PlaneCutCase{"InsideTheFirstPlane", 0, 50, false},
                      PlaneCutCase{"AfterTheFirstPlane", 1, 0, false},
                      PlaneCutCase{"InsideTheThirdPlane", 2, 60, false},
                      PlaneCutCase{"StreamEndsInsideTheThirdPlane", 2, 60, true},
                      PlaneCutCase{"Whole", 3, 100, false},
                      PlaneCutCase{"DamagedInsideTheSecondPlane", 1, 40, false, true}),
    [](const ::testing::TestParamInfo<PlaneCutCase>& info) {
        return std::string(info.param.name);
    });

TEST(Jbig2Halftone, MmrPatternDictionaryCutShortKeepsTheRowsDecoded)
{
    // A pattern dictionary whose MMR data is cut short (its data length set short, the segments
    // after it kept): its patterns keep the rows decoded before the cut, white below them, and
    // the halftone region after it draws them.
    const std::vector<Image> pats = MakePatterns(16, 8, 8);
    const Image coll = Collective(pats);
    const Bytes header = PatternDictHeader(pats, 0, true);
    Bytes dict = header;
    Append(dict, MmrData(coll));
    const HalftoneLayout s = Tiled(96, 80, 8);
    const std::vector<int> gray = RandomGray(s.grid, 16, 4);
    for (int percent : {0, 50, 80, 100}) {
        SCOPED_TRACE(percent);
        const std::size_t in_data = (dict.size() - header.size()) * std::size_t(percent) / 100;
        const Bytes cut(dict.begin(), dict.begin() + std::ptrdiff_t(header.size() + in_data));
        const Bytes stream = Concat({MakeSegment(0, 48, PageInfo(96, 80)), MakeSegment(1, 16, cut),
                                     MakeSegment(2, 22, HalftoneData(s, gray, 16, 8, 8), {1}),
                                     MakeSegment(3, 49, {})});
        Image page;
        ASSERT_NO_THROW(page = Decode(stream, 96));
        // The pixels of the collective bitmap (row by row) that the page shows decoded: at
        // least those of its rows whose codes lie wholly before the cut.
        std::optional<int> pixels;
        for (int n = coll.w * coll.h; n >= 0 && !pixels; --n) {
            std::vector<Image> cut_pats;
            for (std::size_t g = 0; g < pats.size(); ++g) {
                Image p(pats[g].w, pats[g].h);
                for (int y = 0; y < p.h; ++y)
                    for (int x = 0; x < p.w; ++x)
                        if (y * coll.w + int(g) * p.w + x < n) p.Set(x, y, pats[g].Get(x, y));
                cut_pats.push_back(p);
            }
            if (page == ModelHalftone(s, gray, cut_pats)) pixels = n;
        }
        ASSERT_TRUE(pixels) << "the page is no dictionary decoded up to a pixel";
        EXPECT_GE(*pixels, MmrRowsWithin(coll, in_data) * coll.w);
        // jbig2dec reads on past a cut into the segment after it.
        if (percent < 100) continue;
        EXPECT_EQ(*pixels, coll.w * coll.h);
        if (auto ref = DecodeWithJbig2dec(stream)) {
            EXPECT_EQ(*ref, page) << "jbig2dec disagrees";
        }
    }
}

}  // namespace
