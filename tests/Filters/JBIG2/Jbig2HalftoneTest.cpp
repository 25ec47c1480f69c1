// Pattern dictionaries and halftone regions of the JBIG2 decoder: Gray-coded bit planes, every
// template, the skip rule, rotated grids, a single pattern and a missing dictionary.

#include <gtest/gtest.h>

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

Bytes PatternDictData(const std::vector<Image>& pats, int tmpl)
{
    const int w = pats[0].w, h = pats[0].h;
    Bytes b;
    b.push_back(std::uint8_t(tmpl << 1));
    b.push_back(std::uint8_t(w));
    b.push_back(std::uint8_t(h));
    Put32(b, std::uint32_t(pats.size() - 1));
    Image coll(w * int(pats.size()), h);
    for (std::size_t g = 0; g < pats.size(); ++g)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) coll.Set(int(g) * w + x, y, pats[g].Get(x, y));
    const int at[8] = {-w, 0, -3, -1, 2, -2, -2, -2};
    MqEncoder e;
    Contexts cx;
    EncodeGeneric(e, cx, coll, tmpl, false, at);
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

// The halftone region segment data for gray values `gray` (row-major over the grid).
Bytes HalftoneData(const HalftoneLayout& s, const std::vector<int>& gray, int npats, int hpw,
                   int hph)
{
    Bytes b = RegionInfo(s.w, s.h, 0, 0);
    b.push_back(std::uint8_t((s.tmpl << 1) | (s.skip ? 8 : 0) | (s.op << 4) | (s.defpixel << 7)));
    Put32(b, s.grid.gw);
    Put32(b, s.grid.gh);
    Put32(b, std::uint32_t(s.grid.gx));
    Put32(b, std::uint32_t(s.grid.gy));
    Put16(b, s.grid.rx);
    Put16(b, s.grid.ry);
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
    for (int j = bpp - 1; j >= 0; --j) {
        Image plane(int(s.grid.gw), int(s.grid.gh));
        for (std::uint32_t mg = 0; mg < s.grid.gh; ++mg)
            for (std::uint32_t ng = 0; ng < s.grid.gw; ++ng) {
                if (skip.Get(int(ng), int(mg))) continue;
                const int v = gray[mg * s.grid.gw + ng];
                plane.Set(int(ng), int(mg), ((v >> j) ^ (v >> (j + 1))) & 1);  // Gray code
            }
        EncodeGeneric(e, cx, plane, s.tmpl, false, at, &skip);
    }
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

}  // namespace
