// The viewer's own drawing: page frames and their rectangle arithmetic, the checkerboard of
// transparent pages aligned to the buffer offset, drawing confined to the strips of scrolling
// by copy, selection highlights that invert (and so erase themselves) or tint once, and the
// overlap-safe shift of the buffer.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Render/RenderState.h"
#include "PDF/Text/TextSelectionData.h"
#include "PDF/View/PDFViewImpl.h"
#include "ViewTestUtil.h"

namespace mvn::test {
namespace {

UString U(const char* s) { return UString(s, UString::e_utf8_bytes); }

using PDF::PDFViewImpl;
using PDF::Raster::PixelBox;
using Px = std::vector<int>;

constexpr std::uint32_t kSentinel = 0x11223344;

// A view with its protected drawing reachable, a document and a buffer of w x h pixels
// filled with a sentinel, and no render worker (nothing renders: the tests draw directly).
class OverlayView : public PDFViewImpl {
public:
    OverlayView(std::unique_ptr<PDF::PDFDoc> doc, int w, int h) : m_doc(std::move(doc))
    {
        SetDoc(*m_doc);
        OnSize(w, h, false);
        Fill(kSentinel);
    }
    ~OverlayView() override { CloseDoc(); }

    using PDFViewImpl::DrawOverlays;

    void Fill(std::uint32_t word)
    {
        for (std::size_t i = 0; i + 4 <= m_buffer.size(); i += 4)
            std::memcpy(&m_buffer[i], &word, 4);
    }
    Px At(int x, int y) const
    {
        const std::uint8_t* p = m_buffer.data() + static_cast<std::size_t>(y) * m_stride + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    bool IsSentinel(int x, int y) const
    {
        std::uint32_t w = 0;
        std::memcpy(&w, m_buffer.data() + static_cast<std::size_t>(y) * m_stride + x * 4, 4);
        return w == kSentinel;
    }
    std::vector<std::uint8_t>& Buffer() { return m_buffer; }
    void SetOffset(int dx, int dy)
    {
        m_buffer_dx = dx;
        m_buffer_dy = dy;
    }
    void SetStrips(double left, double top, double right, double bottom)
    {
        m_blit_enabled = m_blit_active = true;
        m_strip_left = left;
        m_strip_top = top;
        m_strip_right = right;
        m_strip_bottom = bottom;
    }
    void SetTiled(bool on) { m_tiled_mode = on; }
    void AttachRegion(std::vector<std::uint8_t>& pixels, int w, int h)
    {
        m_region_buffer.Attach(pixels.data(), static_cast<unsigned>(w), static_cast<unsigned>(h),
                               w * 4);
    }
    // Draws one page record of the given pixel geometry at zoom 1 over the whole buffer.
    void DrawPage(double x, double y, double w, double h, bool borders, bool page_only)
    {
        DrawPages({{x, y, w, h}}, borders, page_only);
    }
    // The same for records of pages 1, 2, ... (x, y, width, height each).
    void DrawPages(const std::vector<std::array<double, 4>>& cells, bool borders, bool page_only)
    {
        std::vector<PDF::PageLayout::PageRect> pages;
        for (const auto& c : cells) {
            PDF::PageLayout::PageRect r;
            r.page = static_cast<int>(pages.size()) + 1;
            r.x = c[0];
            r.y = c[1];
            r.width = c[2];
            r.height = c[3];
            pages.push_back(r);
        }
        DrawOverlays(PDF::Rect(0, 0, GetWidth(), GetHeight()), 0, 0, 1, pages, borders, page_only);
    }
    // Selects the quads (eight page-space numbers each) on page n.
    void Select(int n, const std::vector<std::vector<double>>& quads)
    {
        const PDF::Page page = *m_doc->GetPageIterator(n);
        for (const auto& q : quads) GetSelection().AddPiece(q.data(), U("x"), page, n);
    }

private:
    std::unique_ptr<PDF::PDFDoc> m_doc;
};

// Colours of the frame pass, distinct from each other and from the sentinel.
void SetColours(OverlayView& v)
{
    v.SetViewColor(10, 20, 30);
    v.SetPageColor(200, 210, 220);
    v.SetBorderColor(0x010203ff);
    v.SetShadowColor(0x405060ff);
}

const Px kView{30, 20, 10, 255}, kPage{220, 210, 200, 255}, kBorder{3, 2, 1, 255},
    kShadow{96, 80, 64, 255};

TEST(ViewOverlays, FrameRectanglesAndWhatEachPartPaints)
{
    // A page 100.5 x 50.25 pixels at (10.25, 20.75): inflated by half a pixel and truncated
    // it covers (9, 20) to (111, 71).
    struct Case {
        bool borders, page_only;
        std::vector<int> frame;
    };
    const Case cases[] = {{true, false, {9, 20, 111, 71}},
                          {false, false, {10, 21, 110, 70}},
                          {true, true, {9, 20, 111, 71}},
                          {false, true, {9, 20, 111, 71}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "borders " << c.borders << " page_only " << c.page_only);
        OverlayView v(MakeViewDoc({{100.5, 50.25}}), 140, 90);
        SetColours(v);
        v.DrawPage(10.25, 20.75, 100.5, 50.25, c.borders, c.page_only);
        EXPECT_EQ(v.GetPageFrames(), c.frame);
        EXPECT_NE(v.GetBuffer(), nullptr);  // buffer_ready
        // Around the pages: the view colour, or nothing with page_only.
        EXPECT_EQ(v.IsSentinel(0, 0), c.page_only);
        EXPECT_EQ(v.IsSentinel(139, 89), c.page_only);
        if (!c.page_only) {
            EXPECT_EQ(v.At(5, 5), kView);
        }
        // The interior always has the page colour.
        EXPECT_EQ(v.At(10, 21), kPage);
        EXPECT_EQ(v.At(110, 70), kPage);
        if (c.page_only) {
            EXPECT_EQ(v.At(9, 20), kPage);
            EXPECT_EQ(v.At(111, 71), kPage);
            EXPECT_TRUE(v.IsSentinel(112, 72));
        } else if (c.borders) {
            // Outline on (9, 20)-(111, 71); shadow on row 72 from 9 to 112 and column 112
            // from 20 to 71.
            for (const auto& [x, y] : {std::pair{9, 20}, {111, 20}, {111, 71}, {9, 71}, {60, 20}})
                EXPECT_EQ(v.At(x, y), kBorder) << x << "," << y;
            for (const auto& [x, y] : {std::pair{9, 72}, {112, 72}, {112, 20}, {112, 71}})
                EXPECT_EQ(v.At(x, y), kShadow) << x << "," << y;
            EXPECT_EQ(v.At(8, 72), kView);
            EXPECT_EQ(v.At(112, 19), kView);
        } else {
            // Without borders the frame's ring keeps the view colour.
            EXPECT_EQ(v.At(9, 20), kView);
            EXPECT_EQ(v.At(111, 71), kView);
        }
    }
}

TEST(ViewOverlays, TransparentPagesShowACheckerboardAlignedToTheBufferOffset)
{
    for (const auto& [dx, dy] : {std::pair{0, 0}, {3, -5}, {-17, 30}}) {
        OverlayView v(MakeViewDoc({{80, 60}}), 100, 80);
        SetColours(v);
        v.SetPageTransparent(true);
        v.SetOffset(dx, dy);
        v.DrawPage(5, 5, 80, 60, false, false);
        int checked = 0;
        for (int y = 6; y < 64; ++y) {
            for (int x = 6; x < 84; ++x) {
                const int cx = ((x - dx) % 14 + 14) % 14;
                const int cy = ((y - dy) % 14 + 14) % 14;
                const int gray = (cx < 7) != (cy < 7) ? 253 : 204;
                ASSERT_EQ(v.At(x, y), (Px{gray, gray, gray, 255})) << x << "," << y;
                ++checked;
            }
        }
        EXPECT_GT(checked, 4000);
        EXPECT_EQ(v.At(1, 1), kView);  // around the page: the view colour, not the pattern
    }
}

TEST(ViewOverlays, ScrollingByCopyPaintsOnlyTheExposedStrips)
{
    OverlayView v(MakeViewDoc({{300, 300}}), 120, 100);
    SetColours(v);
    // 9.5 pixels exposed at the top (10 rows) and 3 at the right (4 columns).
    v.SetStrips(0, 9.5, 3, 0);
    v.DrawPage(-50, -50, 300, 300, true, false);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 120; ++x) {
            const bool exposed = y < 10 || x >= 116;
            ASSERT_EQ(!v.IsSentinel(x, y), exposed) << x << "," << y;
        }
    }
}

// The view colour is painted around the page backdrops, not under them: with pages cut by
// every edge of the window, side by side and above each other, every pixel has the colour of
// the part of a frame it lies in, or the view colour, or (outside the strips of scrolling by
// copy) stays as it was.
TEST(ViewOverlays, EveryPixelHasTheColourOfItsPartOfTheFrames)
{
    const std::vector<std::array<double, 4>> cells = {
        {-20, 10, 60, 40}, {50, -6, 30, 130}, {95, 5, 40, 30}, {95, 50, 80, 30}};
    for (const bool borders : {true, false}) {
        for (const bool strips : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "borders " << borders << " strips " << strips);
            OverlayView v(MakeViewDoc({{60, 40}, {30, 130}, {40, 30}, {80, 30}}), 160, 120);
            SetColours(v);
            if (strips) v.SetStrips(10, 0, 0, 25);  // 11 columns at the left, 26 rows below
            v.DrawPages(cells, borders, false);
            const std::vector<std::int32_t>& f = v.GetPageFrames();
            ASSERT_EQ(f.size(), 16u);
            int pages = 0;
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 160; ++x) {
                    if (strips && x > 10 && y < 120 - 26) {
                        ASSERT_TRUE(v.IsSentinel(x, y)) << x << "," << y;
                        continue;
                    }
                    Px want = kView;
                    for (std::size_t i = 0; i < f.size(); i += 4) {
                        const int x1 = f[i], y1 = f[i + 1], x2 = f[i + 2], y2 = f[i + 3];
                        if (!borders) {
                            if (x >= x1 && x <= x2 && y >= y1 && y <= y2) want = kPage;
                        } else if (x > x1 && x < x2 && y > y1 && y < y2) {
                            want = kPage;
                        } else if (x >= x1 && x <= x2 && y >= y1 && y <= y2) {
                            want = kBorder;
                        } else if ((y == y2 + 1 && x >= x1 && x <= x2 + 1) ||
                                   (x == x2 + 1 && y >= y1 && y <= y2)) {
                            want = kShadow;
                        }
                    }
                    ASSERT_EQ(v.At(x, y), want) << x << "," << y;
                    pages += want == kPage;
                }
            }
            EXPECT_GT(pages, strips ? 1000 : 8000);
        }
    }
}

// ---- Highlights ----

// Quads in page space of the 200 x 100 page (y up); at zoom 1 without margins, page point
// (x, y) is pixel (x, 100 - y).
const std::vector<double> kQuadA{20, 70, 90, 70, 90, 90, 20, 90};
const std::vector<double> kQuadB{60, 60, 150, 60, 150, 80, 60, 80};

OverlayView& Bare(OverlayView& v)
{
    v.SetPageSpacing(0, 0, 0, 0);
    v.SetZoom(100, 50, 1, false);
    v.RecomputeLayout(false);
    return v;
}

TEST(ViewOverlays, SelectionInvertsItsQuadsAndClearingRestoresTheBuffer)
{
    OverlayView v(MakeViewDoc({{200, 100}}), 200, 100);
    Bare(v);
    std::mt19937 rng(7);
    for (auto& b : v.Buffer()) b = static_cast<std::uint8_t>(rng());
    const std::vector<std::uint8_t> before = v.Buffer();
    v.Select(1, {kQuadA, kQuadB});
    v.DrawSelection(false);
    // Pixels inside exactly one quad are inverted (RGB), alpha kept; the overlap of the two
    // is inverted twice, so it is as before; everything else is untouched.
    const auto inside = [](const std::vector<double>& q, int x, int y) {
        const double px = x + 0.5, py = 100 - (y + 0.5);
        return px > q[0] && px < q[2] && py > q[1] && py < q[5];
    };
    int inverted = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 800 + x * 4;
            const bool flip = inside(kQuadA, x, y) != inside(kQuadB, x, y);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(v.Buffer()[i + k], flip ? 255 - before[i + k] : before[i + k])
                    << x << "," << y;
            ASSERT_EQ(v.Buffer()[i + 3], before[i + 3]);
            inverted += flip;
        }
    }
    EXPECT_EQ(inverted, 70 * 20 + 90 * 20 - 2 * 30 * 10);
    v.ClearSelection();
    EXPECT_FALSE(v.GetSelection().HasSelection());
    EXPECT_EQ(v.Buffer(), before);
}

TEST(ViewOverlays, SelectionInTheStripsOnlyWhileScrollingByCopy)
{
    OverlayView v(MakeViewDoc({{200, 100}}), 200, 100);
    Bare(v);
    v.Fill(0);
    v.Select(1, {kQuadA});
    v.SetStrips(0, 0, 0, 25.2);  // rows 74 to 99
    v.DrawSelection(true);
    // kQuadA covers rows 10 to 29: outside the strip, nothing is drawn.
    EXPECT_EQ(v.Buffer(), std::vector<std::uint8_t>(v.Buffer().size(), 0));
    v.SetStrips(0, 15.5, 0, 0);  // rows 0 to 15
    v.DrawSelection(true);
    EXPECT_EQ(v.At(30, 12), (Px{255, 255, 255, 0}));
    EXPECT_EQ(v.At(30, 16), (Px{0, 0, 0, 0}));
}

TEST(ViewOverlays, TiledHighlightsTintOverlapsOnce)
{
    OverlayView v(MakeViewDoc({{200, 100}}), 200, 100);
    Bare(v);
    std::vector<std::uint8_t> region(200 * 100 * 4, 200);
    v.AttachRegion(region, 200, 100);
    v.SetTiled(true);
    v.Select(1, {kQuadA, kQuadB});
    for (int round = 0; round < 2; ++round) {
        if (round == 1) std::fill(region.begin(), region.end(), 200);
        v.DrawSelectionTiled();
        // 200 * 218 / 255 = 171, * 193 / 255 = 151, * 153 / 255 = 120 (B, G, R).
        const Px tinted{171, 151, 120, 200}, plain{200, 200, 200, 200};
        const auto at = [&](int x, int y) {
            const std::uint8_t* p = region.data() + (y * 200 + x) * 4;
            return Px{p[0], p[1], p[2], p[3]};
        };
        EXPECT_EQ(at(30, 15), tinted);   // A only
        EXPECT_EQ(at(70, 25), tinted);   // A and B: once
        EXPECT_EQ(at(140, 35), tinted);  // B only
        EXPECT_EQ(at(5, 5), plain);
    }
    // The normal view's pass does nothing in tiled mode.
    const std::vector<std::uint8_t> buffer = v.Buffer();
    v.DrawSelection(false);
    EXPECT_EQ(v.Buffer(), buffer);
}

// ---- Shifting ----

TEST(ViewOverlays, ShiftBufferEqualsAMemmoveReference)
{
    constexpr int W = 37, H = 23;
    struct Case {
        int dx, dy;
        bool with_rect;
        PixelBox rect;
        PixelBox box;
    };
    const PixelBox whole{0, 0, W - 1, H - 1};
    const Case cases[] = {
        {0, 5, false, {}, whole},
        {0, -5, false, {}, whole},
        {7, 0, false, {}, whole},
        {-7, 0, false, {}, whole},
        {3, 4, false, {}, whole},
        {-3, -4, false, {}, whole},
        {5, -2, true, {4, 3, 20, 15}, whole},
        {-2, 6, true, {4, 3, 20, 15}, whole},
        {4, 4, false, {}, {2, 2, 30, 18}},
        {40, 0, false, {}, whole},
        {0, -23, false, {}, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
        std::vector<std::uint8_t> pixels(W * H * 4);
        std::mt19937 rng(c.dx * 100 + c.dy);
        for (auto& b : pixels) b = static_cast<std::uint8_t>(rng());
        // Reference: each destination pixel inside the box takes the source pixel when the
        // source lies in the rectangle (and the buffer).
        const std::vector<std::uint8_t> src = pixels;
        std::vector<std::uint8_t> want = pixels;
        const PixelBox r = c.with_rect ? c.rect : whole;
        for (int y = r.y1; y <= r.y2; ++y) {
            for (int x = r.x1; x <= r.x2; ++x) {
                const int tx = x + c.dx, ty = y + c.dy;
                if (tx < c.box.x1 || tx > c.box.x2 || ty < c.box.y1 || ty > c.box.y2) continue;
                std::memcpy(&want[(ty * W + tx) * 4], &src[(y * W + x) * 4], 4);
            }
        }
        PDF::Raster::RenderingBuffer rb(pixels.data(), W, H, W * 4);
        PDF::RenderState state(&rb, 4, 3);
        PDF::Raster::BaseRenderer ren(state);
        ren.SetClipBox(c.box.x1, c.box.y1, c.box.x2, c.box.y2);
        PDFViewImpl::ShiftBuffer(c.with_rect ? &c.rect : nullptr, ren, rb, c.dx, c.dy);
        EXPECT_EQ(pixels, want);
    }
}

}  // namespace
}  // namespace mvn::test
