// The viewer's state and motion with the headless host: the buffer against direct renders of
// the pages, scrolling by copy against a full repaint, zoom about a point, current-page
// tracking, the buffer size rules, saved view states, stopping a long render, document and
// view lifecycles on the worker thread, and the forwarding of the rasterizer settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "PDF/Annots/Annot.h"
#include "PDF/PDFDraw.h"
#include "PDF/PageIterator.h"
#include "PDF/Render/PDFAGG/RasterizerBase.h"
#include "PDF/View/PDFViewImpl.h"
#include "ViewTestUtil.h"

namespace mvn::test {
namespace {

using PDF::PDFView;
using PDF::PDFViewImpl;
using PDF::ViewHost;

PDF::Page PageOf(PDF::PDFDoc& doc, int n) { return *doc.GetPageIterator(n); }

// Differences between two pictures: pixels that differ and the largest byte difference.
struct PixelDiff {
    int count = 0;
    int max = 0;
    int compared = 0;
    void Add(const std::uint8_t* a, const std::uint8_t* b)
    {
        ++compared;
        int d = 0;
        for (int i = 0; i < 4; ++i) d = std::max(d, std::abs(a[i] - b[i]));
        count += d > 0;
        max = std::max(max, d);
    }
};

// The view buffer against the direct render of the page placed at (left, top), frames of
// `frame` pixels aside.
PixelDiff CompareWithDirect(PDFViewImpl& view, PDF::PDFDoc& doc, int page, double zoom, int left,
                            int top, int frame)
{
    PDF::PDFDraw draw(72 * zoom);
    int w = 0, h = 0, stride = 0;
    double dpi = 0;
    const std::uint8_t* direct =
        draw.GetBitmap(PageOf(doc, page), PDF::PDFDraw::e_bgra, w, h, stride, dpi);
    const std::uint8_t* buffer = view.GetBuffer();
    PixelDiff diff;
    if (!buffer) return diff;
    for (int y = frame; y < h - frame; ++y) {
        const int by = top + y;
        if (by < 0 || by >= view.GetHeight()) continue;
        for (int x = frame; x < w - frame; ++x) {
            const int bx = left + x;
            if (bx < 0 || bx >= view.GetWidth()) continue;
            diff.Add(buffer + static_cast<std::size_t>(by) * view.GetStride() + bx * 4,
                     direct + static_cast<std::size_t>(y) * stride + x * 4);
        }
    }
    return diff;
}

PixelDiff CompareBuffers(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    PixelDiff diff;
    for (std::size_t i = 0; i + 4 <= std::min(a.size(), b.size()); i += 4)
        diff.Add(a.data() + i, b.data() + i);
    return diff;
}

std::vector<std::uint8_t> Snapshot(PDFViewImpl& view)
{
    const std::uint8_t* b = view.GetBuffer();
    return b ? std::vector<std::uint8_t>(b, b + view.GetBufferSize()) : std::vector<std::uint8_t>();
}

TEST(PDFView, BufferEqualsDirectRenderOfEachVisiblePage)
{
    struct Case {
        const char* name;
        bool synchronous;
        bool framed;  // margins, gaps and borders of 8 pixels
        double zoom;
        int width, height;
        double scroll_y;  // pixels
    };
    const Case cases[] = {
        {"bare, zoom 1", true, false, 1, 300, 400, 0},
        {"bare, zoom 2, worker", false, false, 2, 500, 700, 0},
        {"bare, zoom 1.5, scrolled into page 2", true, false, 1.5, 400, 300, 180},
        {"framed, zoom 1, worker", false, true, 1, 260, 420, 0},
        {"framed, zoom 2, scrolled", true, true, 2, 520, 500, 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderCounts counts;
        ViewHost::Options o = BareOptions(c.synchronous);
        if (c.framed) {
            o.hgap = o.vgap = o.hmargin = o.vmargin = 8;
            o.page_borders = true;
        } else {
            o.page_only = true;
        }
        o.zoom = c.zoom;
        std::unique_ptr<PDFView> view = MakeView(counts, o);
        PDFViewImpl& v = view->GetImpl();
        std::unique_ptr<PDF::PDFDoc> owned = MakeViewDoc({{200, 150}, {180, 240}, {200, 150}});
        PDF::PDFDoc& doc = *owned;
        view->SetDoc(std::move(owned));
        v.SetVAlign(-1);
        v.SetHAlign(-1);
        v.OnSize(c.width, c.height, false);
        if (c.scroll_y > 0) v.SetVScrollPos(c.scroll_y);
        v.Update();
        v.WaitUntilIdle();
        ASSERT_NE(v.GetBuffer(), nullptr);
        ASSERT_FALSE(v.GetVisiblePages().empty());
        for (const auto& r : v.GetVisiblePages()) {
            const double left = (r.x - v.GetH()) * v.GetZoom();
            const double top = (r.y - v.GetV()) * v.GetZoom();
            ASSERT_EQ(left, std::round(left));
            ASSERT_EQ(top, std::round(top));
            const PixelDiff d = CompareWithDirect(v, doc, r.page, c.zoom, static_cast<int>(left),
                                                  static_cast<int>(top), c.framed ? 1 : 0);
            const bool whole = left >= 0 && top >= 0 &&
                               left + std::floor(r.width * c.zoom) <= v.GetWidth() &&
                               top + std::floor(r.height * c.zoom) <= v.GetHeight();
            SCOPED_TRACE("page " + std::to_string(r.page) + (whole ? " whole" : " cut") + ": " +
                         std::to_string(d.count) + " of " + std::to_string(d.compared) +
                         " differ, by up to " + std::to_string(d.max));
            ASSERT_GT(d.compared, 0);
            // A page cut by the window's edge too: its pixels are those of the whole page.
            EXPECT_EQ(d.count, 0);
        }
        EXPECT_TRUE(counts.WaitFinished(1));
    }
}

TEST(PDFView, ScrollByCopyEqualsFullRepaint)
{
    for (const bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "worker");
        RenderCounts counts;
        ViewHost::Options o;
        o.synchronous = synchronous;
        o.zoom = 1.5;
        std::unique_ptr<PDFView> view = MakeView(counts, o);
        PDFViewImpl& v = view->GetImpl();
        view->SetDoc(MakeViewDoc({{200, 150}, {240, 180}, {200, 300}, {220, 150}}));
        v.OnSize(300, 200, false);
        v.Update();
        v.WaitUntilIdle();
        const std::pair<double, double> steps[] = {{0, 10}, {0, 37}, {12, 0}, {-5, 3}, {0, -20}};
        for (const auto& [dx, dy] : steps) {
            SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
            const double h = v.GetH();
            const double vpos = v.GetV();
            v.Scroll(dx, dy);
            v.WaitUntilIdle();
            ASSERT_TRUE(v.IsBlitActive());
            EXPECT_DOUBLE_EQ(v.GetH(), h + dx / 1.5);
            EXPECT_DOUBLE_EQ(v.GetV(), vpos + dy / 1.5);
            const std::vector<std::uint8_t> copied = Snapshot(v);
            v.Update();  // a full repaint at the same position
            v.WaitUntilIdle();
            ASSERT_FALSE(v.IsBlitActive());
            EXPECT_EQ(v.GetH(), h + dx / 1.5);
            ASSERT_EQ(copied.size(), v.GetBufferSize());
            const PixelDiff d = CompareBuffers(copied, Snapshot(v));
            EXPECT_EQ(d.count, 0) << "differ by up to " << d.max;
            // The next scroll copies again from this full picture.
        }
    }
}

// An update at the same size draws over the window buffer it has, uncleared: after any run of
// updates the buffer equals that of a view made afresh in the same state, also where only the
// pages are drawn (the rest stays blank) and where a translucent view colour is blended on a
// transparent page's view.
TEST(PDFView, RepeatedUpdatesEqualAFreshView)
{
    struct State {
        double scroll_y;  // pixels
        bool page_only;
        bool transparent;
    };
    const State states[] = {{0, false, false}, {130, false, false}, {130, true, false},
                            {20, true, false}, {20, false, true},   {300, false, false}};
    for (const std::uint32_t view_color : {0x808080ffu, 0x4080c080u}) {
        SCOPED_TRACE(view_color);
        const auto make = [&](RenderCounts& counts) {
            ViewHost::Options o;
            o.synchronous = true;
            o.zoom = 1.5;
            o.view_color = view_color;
            std::unique_ptr<PDFView> view = MakeView(counts, o);
            view->SetDoc(MakeViewDoc({{200, 150}, {240, 180}, {200, 300}}));
            view->GetImpl().OnSize(330, 260, false);
            return view;
        };
        const auto apply = [](PDFViewImpl& v, const State& s) {
            v.SetPageOnly(s.page_only);
            v.SetPageTransparent(s.transparent);
            v.SetVScrollPos(s.scroll_y);
            v.Update();
            v.WaitUntilIdle();
        };
        RenderCounts kept_counts;
        std::unique_ptr<PDFView> kept = make(kept_counts);
        for (const State& s : states) {
            SCOPED_TRACE(::testing::Message() << "at " << s.scroll_y << " page_only " << s.page_only
                                              << " transparent " << s.transparent);
            apply(kept->GetImpl(), s);
            RenderCounts fresh_counts;
            std::unique_ptr<PDFView> fresh = make(fresh_counts);
            apply(fresh->GetImpl(), s);
            ASSERT_NE(fresh->GetImpl().GetBuffer(), nullptr);
            const PixelDiff d =
                CompareBuffers(Snapshot(kept->GetImpl()), Snapshot(fresh->GetImpl()));
            EXPECT_EQ(d.count, 0) << "differ by up to " << d.max;
        }
    }
}

// A page of 200 by 200 turned by its Rotate, with a red note 80 wide and 20 high at
// [70 80 150 100], flagged Print, NoZoom and NoRotate (or Print alone); a blue appearance is
// object 6. The note is drawn turned back about the upper-left corner of its rectangle, which
// leaves most of it outside the rectangle.
std::unique_ptr<PDF::PDFDoc> NoteDoc(int rotate, int flags, bool blue)
{
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate " +
            std::to_string(rotate) + " /Annots [4 0 R] >>");
    pdf.Add("<< /Type /Annot /Subtype /Text /F " + std::to_string(flags) +
            " /Rect [70 80 150 100] /AP << /N " + (blue ? "6" : "5") + " 0 R >> >>");
    pdf.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 80 20] >>",
                  "1 0 0 rg 0 0 80 20 re f");
    pdf.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 80 20] >>",
                  "0 0 1 rg 0 0 80 20 re f");
    return std::make_unique<PDF::PDFDoc>(MemoryInput(pdf.Bytes()));
}

// A host that changes an annotation's appearance and calls UpdateAnnot sees the view as a
// fresh view of the changed document shows it, in the plain and the tiled view: the view
// redraws where the annotation is drawn, which for a NoRotate annotation on a turned page is
// not its rectangle.
TEST(PDFView, UpdateAnnotRedrawsWhereTheAnnotationIsDrawn)
{
    for (const bool tiled : {false, true}) {
        for (const int rotate : {0, 90, 180, 270}) {
            for (const int flags : {28, 4}) {
                SCOPED_TRACE(::testing::Message() << (tiled ? "tiled" : "plain") << " /Rotate "
                                                  << rotate << " /F " << flags);
                const auto make = [&](RenderCounts& counts, bool blue) {
                    ViewHost::Options o = BareOptions(true);
                    o.page_only = true;
                    o.zoom = 3;
                    o.tiled = tiled;
                    std::unique_ptr<PDFView> view = MakeView(counts, o);
                    view->SetDoc(NoteDoc(rotate, flags, blue));
                    PDFViewImpl& v = view->GetImpl();
                    v.OnSize(600, 600, false);
                    v.Update();
                    v.WaitForRender();
                    v.WaitUntilIdle();
                    return view;
                };
                RenderCounts counts;
                std::unique_ptr<PDFView> changed = make(counts, false);
                PDFViewImpl& v = changed->GetImpl();
                PDF::PDFDoc& doc = *v.HasDocument();
                SDF::Obj* note = doc.GetSDFDoc()->GetObj(4);
                note->FindObj("AP")->Put("N", doc.GetSDFDoc()->GetObj(6));
                PDF::Annot annot(note);
                v.UpdateAnnot(annot, 1);
                v.WaitForRender();
                v.WaitUntilIdle();

                RenderCounts fresh_counts;
                std::unique_ptr<PDFView> fresh = make(fresh_counts, true);
                ASSERT_NE(v.GetBuffer(), nullptr);
                ASSERT_NE(fresh->GetImpl().GetBuffer(), nullptr);
                const PixelDiff d = CompareBuffers(Snapshot(v), Snapshot(fresh->GetImpl()));
                EXPECT_EQ(d.count, 0) << "differ by up to " << d.max;
            }
        }
    }
}

TEST(PDFView, ScrollLimits)
{
    RenderCounts counts;
    ViewHost::Options o = BareOptions(true);
    std::unique_ptr<PDFView> view = MakeView(counts, o);
    PDFViewImpl& v = view->GetImpl();
    view->SetDoc(MakeViewDoc({{200, 300}, {200, 300}}));
    v.OnSize(200, 100, false);
    // 0.3 pixels below the top: scrolling up moves by no whole pixel and changes nothing.
    v.SetVScrollPos(0.3);
    ASSERT_DOUBLE_EQ(v.GetV(), 0.3);
    const int finished = counts.finished;
    v.Scroll(0, -5);
    EXPECT_DOUBLE_EQ(v.GetV(), 0.3);
    EXPECT_EQ(counts.finished, finished);
    // Past the end the shift stops at the last whole pixel.
    v.Scroll(0, 10000);
    EXPECT_DOUBLE_EQ(v.GetV(), 0.3 + std::floor(500 - 0.3));
    // The canvas fits horizontally: no horizontal motion.
    v.Scroll(50, 0);
    EXPECT_EQ(v.GetH(), 0);
    // Strips reaching the height minus 20 end scrolling by copy.
    v.SetVScrollPos(100);
    v.Update();
    ASSERT_TRUE(v.IsBlitEnabled());
    v.Scroll(0, 79);
    EXPECT_TRUE(v.IsBlitActive());
    v.Scroll(0, 1);  // strips 80 = 100 - 20
    EXPECT_FALSE(v.IsBlitActive());
    EXPECT_TRUE(v.IsBlitEnabled());  // the full repaint that followed allows copying again
}

TEST(PDFView, ZoomClampsAndReanchors)
{
    RenderCounts counts;
    std::unique_ptr<PDFView> view = MakeView(counts, BareOptions(true));
    PDFViewImpl& v = view->GetImpl();
    EXPECT_FALSE(v.ApplyZoom(10, 10, 2, false));  // no document
    view->SetDoc(MakeViewDoc({{600, 800}, {600, 800}, {600, 800}}));
    v.OnSize(400, 300, true);
    struct Case {
        double zoom, expected;
    };
    const Case clamps[] = {{0, 0.01},    {-3, 0.01},
                           {0.01, 0.01}, {1000, 500},
                           {500, 500},   {std::numeric_limits<double>::quiet_NaN(), 0.01},
                           {2.5, 2.5}};
    for (const Case& c : clamps) {
        EXPECT_TRUE(v.SetZoom(10, 10, c.zoom, true));
        EXPECT_EQ(v.GetZoom(), c.expected) << c.zoom;
        EXPECT_EQ(v.GetFitMode(), PDFViewImpl::e_free_zoom);
    }
    // The same zoom at the centre changes nothing; at another point it re-anchors.
    const double h = v.GetH();
    const double vpos = v.GetV();
    EXPECT_FALSE(v.SetZoom(200, 150, 2.5, true));
    EXPECT_EQ(v.GetH(), h);
    EXPECT_EQ(v.GetV(), vpos);
    EXPECT_TRUE(v.SetZoom(201, 150, 2.5, true));
    EXPECT_NEAR(v.GetV(), vpos, 1e-9);
}

TEST(PDFView, ZoomAtPointKeepsTheDocumentPoint)
{
    struct Case {
        double x, y, from, to;
        int gaps;
    };
    const Case cases[] = {{100, 80, 1, 2, 0},    {30, 20, 1.5, 0.75, 0}, {7, 290, 2, 3.3, 0},
                          {200, 150, 0.5, 4, 0}, {123, 45, 1, 1.7, 8},   {60, 250, 2, 1.25, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " zoom " +
                     std::to_string(c.from) + " -> " + std::to_string(c.to));
        RenderCounts counts;
        ViewHost::Options o = BareOptions(true);
        o.hgap = o.vgap = o.hmargin = o.vmargin = c.gaps;
        o.zoom = c.from;
        std::unique_ptr<PDFView> view = MakeView(counts, o);
        PDFViewImpl& v = view->GetImpl();
        view->SetDoc(MakeViewDoc({{600, 800}, {700, 800}, {600, 900}, {600, 800}}));
        v.OnSize(400, 300, true);
        v.SetVScrollPos(1000 * c.from);
        v.SetHScrollPos(60 * c.from);
        const int page = v.GetPageAtScreenPoint(c.x, c.y);
        ASSERT_GE(page, 1);
        double px = c.x;
        double py = c.y;
        v.ScreenToPage(page, px, py);
        ASSERT_TRUE(v.SetZoom(c.x, c.y, c.to, true));
        v.PageToScreen(page, px, py);
        EXPECT_NEAR(px, c.x, 1.0);
        EXPECT_NEAR(py, c.y, 1.0);
    }
}

TEST(PDFView, CurrentPageChangesOnlyForFivePercentMore)
{
    // Page 1 shows 50 rows; page 2 shows the rest of the window's height.
    struct Case {
        int height;
        int expected;
    };
    const Case cases[] = {{100, 1}, {102, 1}, {103, 2}, {140, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        RenderCounts counts;
        std::unique_ptr<PDFView> view = MakeView(counts, BareOptions(true));
        PDFViewImpl& v = view->GetImpl();
        int reported = 0;
        v.SetCurrentPageProc([](int page, int, void* data) { *static_cast<int*>(data) = page; },
                             &reported);
        view->SetDoc(MakeViewDoc({{100, 500}, {100, 500}, {100, 500}}));
        v.OnSize(100, c.height, false);
        v.SetVScrollPos(450);
        v.Update();
        EXPECT_EQ(v.GetCurrentPage(), c.expected);
        EXPECT_EQ(reported, c.expected);
        EXPECT_DOUBLE_EQ(v.GetPageArea(), 100.0 * 500);
    }
}

TEST(PDFView, OnSizeStoringRules)
{
    RenderCounts counts;
    // No document: sizes are stored, nothing is allocated; 2^31 bytes is the largest buffer.
    {
        std::unique_ptr<PDFView> view = ViewHost::CreateView(BareOptions(true));
        PDFViewImpl& v = view->GetImpl();
        v.OnSize(16384, 32768, true);
        EXPECT_EQ(v.GetWidth(), 16384);
        EXPECT_EQ(v.GetHeight(), 32768);
        EXPECT_EQ(v.GetBufferSize(), 0u);
        v.OnSize(16384, 32769, true);  // one row more: stores nothing
        EXPECT_EQ(v.GetHeight(), 32768);
        v.OnSize(0, 10, true);
        v.OnSize(10, 0, true);
        v.OnSize(-4, 10, true);
        EXPECT_EQ(v.GetWidth(), 16384);
    }
    std::unique_ptr<PDFView> view = ViewHost::CreateView(BareOptions(true));
    PDFViewImpl& v = view->GetImpl();
    view->SetDoc(MakeViewDoc({{200, 300}}));
    // Redraw before the render callbacks are set: only the size is stored.
    v.OnSize(120, 80, true);
    EXPECT_EQ(v.GetWidth(), 120);
    EXPECT_EQ(v.GetBufferSize(), 0u);
    // Without redraw the buffer is made: height x stride, stride 4 x width.
    v.OnSize(121, 81, false);
    EXPECT_EQ(v.GetStride(), 484);
    EXPECT_EQ(v.GetBufferSize(), 484u * 81);
    EXPECT_EQ(v.GetBuffer(), nullptr);  // nothing drawn yet
    // A window whose buffer would pass 2^31 bytes (it wraps in 32-bit arithmetic) keeps the
    // old size and buffer.
    v.OnSize(40000, 20000, false);
    EXPECT_EQ(v.GetWidth(), 121);
    EXPECT_EQ(v.GetBufferSize(), 484u * 81);
    v.SetRenderFinishedProc(&RenderCounts::Finished, &counts);
    v.SetRenderProgressProc(&RenderCounts::Progress, &counts);
    v.OnSize(150, 100, true);
    EXPECT_NE(v.GetBuffer(), nullptr);
    EXPECT_EQ(counts.finished, 1);
}

TEST(PDFView, UpdatesNeedDocumentSizeAndCallbacks)
{
    RenderCounts counts;
    std::unique_ptr<PDFView> view = ViewHost::CreateView(BareOptions(true));
    PDFViewImpl& v = view->GetImpl();
    v.UpdateView(nullptr, false, false);
    v.Scroll(10, 10);
    v.RotateClockwise();
    v.SetHScrollPos(10);
    EXPECT_EQ(v.GetBuffer(), nullptr);
    view->SetDoc(MakeViewDoc({{200, 300}}));
    v.OnSize(100, 100, false);
    v.UpdateView(nullptr, false, false);  // no callbacks yet
    EXPECT_EQ(v.GetBuffer(), nullptr);
    v.SetRenderFinishedProc(&RenderCounts::Finished, &counts);
    v.UpdateView(nullptr, false, false);  // still no progress callback
    EXPECT_EQ(v.GetBuffer(), nullptr);
    v.SetRenderProgressProc(&RenderCounts::Progress, &counts);
    v.UpdateView(nullptr, false, false);
    EXPECT_NE(v.GetBuffer(), nullptr);
    v.CloseDoc();
    EXPECT_EQ(v.GetBuffer(), nullptr);
    EXPECT_EQ(v.GetCurrentPage(), 0);
    EXPECT_EQ(v.GetPageCount(), 0);
}

TEST(PDFView, SmallCanvasIsPlacedByAlignment)
{
    struct Case {
        int align;
        double expected_h;
    };
    // Canvas 200 units at zoom 1 in a 300-pixel window.
    const Case cases[] = {{0, -50}, {-1, 0}, {1, -100}};
    for (const Case& c : cases) {
        RenderCounts counts;
        std::unique_ptr<PDFView> view = MakeView(counts, BareOptions(true));
        PDFViewImpl& v = view->GetImpl();
        v.SetHAlign(c.align);
        v.SetVAlign(c.align);
        view->SetDoc(MakeViewDoc({{200, 100}}));
        v.OnSize(300, 200, true);
        EXPECT_DOUBLE_EQ(v.GetH(), c.expected_h) << c.align;
        EXPECT_DOUBLE_EQ(v.GetV(), c.expected_h) << c.align;
    }
}

TEST(PDFView, FitModesSetTheZoom)
{
    RenderCounts counts;
    std::unique_ptr<PDFView> view = MakeView(counts, BareOptions(true));
    PDFViewImpl& v = view->GetImpl();
    view->SetDoc(MakeViewDoc({{200, 100}, {200, 100}}));
    v.OnSize(400, 400, true);
    v.SetFitMode(PDFViewImpl::e_fit_width, false);
    EXPECT_DOUBLE_EQ(v.GetZoom(), 2);
    v.SetFitMode(PDFViewImpl::e_fit_height, false);
    EXPECT_DOUBLE_EQ(v.GetZoom(), 4);
    v.SetFitMode(PDFViewImpl::e_fit_page, false);
    EXPECT_DOUBLE_EQ(v.GetZoom(), 2);
    v.SetPresentationMode(3, false);  // facing: two pages side by side
    EXPECT_DOUBLE_EQ(v.GetZoom(), 1);
    EXPECT_EQ(v.GetPresentationMode(), 3);
}

TEST(PDFView, PushAndPopViewStates)
{
    RenderCounts counts;
    std::unique_ptr<PDFView> view = MakeView(counts, BareOptions(true));
    PDFViewImpl& v = view->GetImpl();
    view->PopViewState(false);  // empty stack: nothing happens
    view->PopViewState(true);
    EXPECT_EQ(v.GetSavedStateCount(), 0u);
    view->SetDoc(MakeViewDoc({{200, 300}, {200, 300}, {200, 300}}));
    v.OnSize(150, 100, true);
    v.SetVScrollPos(120);
    v.SetPageBorders(true);
    view->PushViewState();
    const double v1 = v.GetV();
    v.SetZoom(0, 0, 3, true);
    v.SetPageBorders(false);
    v.SetPresentationMode(4, false);
    view->PushViewState();
    v.SetZoom(0, 0, 0.5, true);
    EXPECT_EQ(v.GetSavedStateCount(), 2u);
    view->PopViewState(false);  // dropped
    EXPECT_EQ(v.GetZoom(), 0.5);
    view->PopViewState(true);
    EXPECT_EQ(v.GetSavedStateCount(), 0u);
    EXPECT_EQ(v.GetZoom(), 1);
    EXPECT_EQ(v.GetV(), v1);
    EXPECT_TRUE(v.GetPageBorders());
    EXPECT_EQ(v.GetPresentationMode(), 2);
    EXPECT_EQ(v.GetLayout().pages.columns, 1);

    // A state saved before another document was set leads to the new document's pages.
    view->PushViewState();
    view->SetDoc(MakeViewDoc({{100, 100}}));
    view->PopViewState(true);
    EXPECT_EQ(v.GetLayout().pages.doc, v.HasDocument());
    EXPECT_EQ(v.GetLayout().pages.rows, 1);
    EXPECT_EQ(v.GetCurrentPage(), 1);
    v.Update();
    EXPECT_NE(v.GetBuffer(), nullptr);
}

TEST(PDFView, StopRenderingEndsALongPageEarly)
{
    RenderCounts counts;
    ViewHost::Options o = BareOptions(false);
    o.zoom = 2;
    std::unique_ptr<PDFView> view = MakeView(counts, o);
    PDFViewImpl& v = view->GetImpl();
    view->SetDoc(MakeViewDoc({{600, 800}}, 4000));
    v.OnSize(1200, 1600, false);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    v.Update();
    v.WaitUntilIdle();
    const auto full = Clock::now() - start;
    ASSERT_TRUE(counts.WaitFinished(1));

    v.Update();
    std::this_thread::sleep_for(full / 10);
    const Clock::time_point stop = Clock::now();
    v.StopRendering();
    const auto stopping = Clock::now() - stop;
    EXPECT_FALSE(v.IsRendering());
    EXPECT_LT(stopping, full / 4);
    EXPECT_EQ(counts.finished, 1);  // the cut picture is not reported as finished
    EXPECT_FALSE(v.IsBlitEnabled());
}

TEST(PDFView, DocumentAndViewLifecyclesOnTheWorker)
{
    for (int round = 0; round < 25; ++round) {
        RenderCounts counts;
        ViewHost::Options o;
        o.zoom = 0.5 + round % 4;
        std::unique_ptr<PDFView> view = MakeView(counts, o);
        PDFViewImpl& v = view->GetImpl();
        view->SetDoc(MakeViewDoc({{200, 300}, {300, 200}}, 20));
        v.OnSize(200, 150, true);
        if (round % 2) v.Scroll(0, 15);
        if (round % 3 == 0) v.CloseDoc();
        view->SetDoc(MakeViewDoc({{200, 300}}, 20));
        v.Update();
        if (round % 5 == 0) v.WaitUntilIdle();
        if (round % 4 == 0) v.SetRasterizerType(round % 8 == 0 ? 1 : 0);
        // The view is destroyed with a render running or just requested.
    }
}

TEST(PDFView, SettingsReachTheRasterizerAndSurviveItsReplacement)
{
    std::unique_ptr<PDFView> view = ViewHost::CreateView(BareOptions(true));
    PDFViewImpl& v = view->GetImpl();
    const auto error_proc = [](const char*, void*) {};
    int data = 0;
    struct Row {
        const char* name;
        std::function<void()> set;
        std::function<bool(PDF::RasterizerBase&)> check;
    };
    const std::vector<Row> rows = {
        {"SetDrawAnnotations", [&] { v.SetDrawAnnotations(false); },
         [](auto& r) { return !r.GetDrawAnnotations(); }},
        {"SetHighlightFields", [&] { v.SetHighlightFields(true); },
         [](auto& r) { return r.GetHighlightFields(); }},
        {"SetGamma", [&] { v.SetGamma(1.8); }, [](auto& r) { return r.GetGamma() == 1.8; }},
        {"SetOverprint", [&] { v.SetOverprint(1); }, [](auto& r) { return r.GetOverprint() == 1; }},
        {"SetAntiAliasing", [&] { v.SetAntiAliasing(false); },
         [](auto& r) { return !r.GetAntiAliasing(); }},
        {"SetThinLineMode", [&] { v.SetThinLineMode(true, false); },
         [](auto& r) {
             bool thin = false, min_width = true;
             r.GetThinLineMode(thin, min_width);
             return thin && !min_width;
         }},
        {"SetPathFlag", [&] { v.SetPathFlag(false); }, [](auto& r) { return !r.GetPathFlag(); }},
        {"SetImageSmoothing", [&] { v.SetImageSmoothing(false); },
         [](auto& r) { return !r.GetImageSmoothing(); }},
        {"SetCaching", [&] { v.SetCaching(false); }, [](auto& r) { return !r.GetCaching(); }},
        {"SetErrorReportProc", [&] { v.SetErrorReportProc(error_proc, &data); },
         [&](auto& r) {
             return r.GetErrorReportProc() == PDF::RasterizerBase::ErrorReportProc(error_proc) &&
                    r.GetErrorReportData() == &data;
         }},
        {"SetPageColor", [&] { v.SetPageColor(10, 20, 30); },
         [](auto& r) {
             const std::uint8_t* c = r.GetBackgroundColor();
             return c[0] == 10 && c[1] == 20 && c[2] == 30;
         }},
        {"SetPageTransparent", [&] { v.SetPageTransparent(true); },
         [](auto& r) { return r.GetPageTransparent(); }},
    };
    for (const Row& row : rows) {
        row.set();
        EXPECT_TRUE(row.check(*v.GetRasterizer())) << row.name;
    }
    for (const int type : {1, 0, 7}) {
        const PDF::RasterizerBase* before = v.GetRasterizer();
        v.SetRasterizerType(type);
        EXPECT_NE(v.GetRasterizer(), before);
        for (const Row& row : rows) EXPECT_TRUE(row.check(*v.GetRasterizer())) << row.name << type;
    }
    // A document sets a fresh rasterizer with the same settings.
    view->SetDoc(MakeViewDoc({{100, 100}}));
    for (const Row& row : rows) EXPECT_TRUE(row.check(*v.GetRasterizer())) << row.name;
}

}  // namespace
}  // namespace mvn::test
