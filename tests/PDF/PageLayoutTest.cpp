// The viewer's page layout: the six presentation modes on documents of pages with chosen sizes
// and rotations, the turned layout against a fresh one, page rectangles with gaps, margins and
// row offsets, collection and point lookup, canvas sizes and fit zooms.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageLayout.h"
#include "PDF/ViewLayout.h"
#include "Support/Errors.h"
#include "Support/PdfBuilder.h"

namespace mvn::test {
namespace {

using PDF::PageLayout;
using PDF::PDFDoc;
using PDF::ViewLayout;

struct PageSpec {
    std::string media_box;  // the numbers inside the array
    int rotate = 0;
};

// A document whose pages have the boxes and rotations given.
std::unique_ptr<PDFDoc> MakeDoc(const std::vector<PageSpec>& pages)
{
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(i + 3) + " 0 R ";
    pdf.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (const PageSpec& p : pages)
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [" + p.media_box + "] /Rotate " +
                std::to_string(p.rotate) + " >>");
    return std::make_unique<PDFDoc>(MemoryInput(pdf.Bytes()));
}

std::unique_ptr<PDFDoc> Sized(const std::vector<std::pair<int, int>>& sizes)
{
    std::vector<PageSpec> pages;
    for (auto [w, h] : sizes)
        pages.push_back({"0 0 " + std::to_string(w) + " " + std::to_string(h)});
    return MakeDoc(pages);
}

struct Cell {
    int page;
    double x, y, w, h;
    bool operator==(const Cell&) const = default;
};

std::vector<std::vector<Cell>> Grid(const PageLayout& l)
{
    std::vector<std::vector<Cell>> out;
    for (const auto& row : l.grid) {
        out.emplace_back();
        for (const auto& r : row) out.back().push_back({r.page, r.x, r.y, r.width, r.height});
    }
    return out;
}

class Layout {
public:
    explicit Layout(std::unique_ptr<PDFDoc> d) : doc(std::move(d))
    {
        view.zoom_ref = &zoom;
        view.pages.doc = doc.get();
    }
    std::unique_ptr<PDFDoc> doc;
    double zoom = 1;
    ViewLayout view;
    PageLayout& pages() { return view.pages; }
};

TEST(PageLayout, ModesPlaceThePagesInTheirCells)
{
    // Pages of 100 x 200, 120 x 150, 80 x 100, 100 x 100 and 50 x 60 units.
    const std::vector<std::pair<int, int>> sizes = {
        {100, 200}, {120, 150}, {80, 100}, {100, 100}, {50, 60}};
    struct Case {
        int mode;
        int page;  // for modes 1, 3 and 5
        std::vector<std::vector<Cell>> grid;
        double width, height;
    };
    const std::vector<Case> cases = {
        {1, 2, {{{2, 0, 0, 120, 150}}}, 120, 150},
        {2,
         0,
         {{{1, 0, 0, 100, 200}},
          {{2, 0, 200, 120, 150}},
          {{3, 0, 350, 80, 100}},
          {{4, 0, 450, 100, 100}},
          {{5, 0, 550, 50, 60}}},
         120,
         610},
        // Mode 3: an even page is on the right of the odd one before it.
        {3, 4, {{{3, 0, 0, 80, 100}, {4, 80, 0, 100, 100}}}, 180, 100},
        // Mode 4 with five pages: the right cell of the last row is empty. At the spine: left
        // pages end at the widest left page (100), right pages start there.
        {4,
         0,
         {{{1, 0, 0, 100, 200}, {2, 100, 0, 120, 150}},
          {{3, 20, 200, 80, 100}, {4, 100, 200, 100, 100}},
          {{5, 50, 300, 50, 60}, {0, 0, 300, 0, 0}}},
         220,
         360},
        // Mode 5, page 1: no left page; page 1 on the right at x 0 (the left width is 0).
        {5, 1, {{{0, 0, 0, 0, 0}, {1, 0, 0, 100, 200}}}, 100, 200},
        {5, 3, {{{2, 0, 0, 120, 150}, {3, 120, 0, 80, 100}}}, 200, 150},
        // Mode 6 with five pages: three rows, page 1 alone on the right; the right column
        // starts at the widest left page (120).
        {6,
         0,
         {{{0, 0, 0, 0, 0}, {1, 120, 0, 100, 200}},
          {{2, 0, 200, 120, 150}, {3, 120, 200, 80, 100}},
          {{4, 20, 350, 100, 100}, {5, 120, 350, 50, 60}}},
         220,
         450},
    };
    for (const Case& c : cases) {
        Layout l(Sized(sizes));
        if (PageLayout::IsContinuous(c.mode))
            l.pages().SetPagePresentationMode(c.mode);
        else
            l.pages().LayoutPageGroup(c.mode, c.page);
        EXPECT_EQ(Grid(l.pages()), c.grid) << "mode " << c.mode;
        EXPECT_EQ(l.pages().width, c.width) << "mode " << c.mode;
        EXPECT_EQ(l.pages().height, c.height) << "mode " << c.mode;
        EXPECT_EQ(l.pages().mode, c.mode);
    }
}

TEST(PageLayout, FacingAlignmentMovesThePairs)
{
    // Three pages in mode 4: widths 100, 120, 80; L = 100, R = 120, width 220.
    struct Case {
        int align;
        std::vector<double> xs;  // left and right x of rows 1 and 2
    };
    const std::vector<Case> cases = {
        {0, {0, 100, 20, 0}},
        {-1, {0, 100, 0, 0}},
        {1, {0, 100, 140, 0}},
    };
    for (const Case& c : cases) {
        Layout l(Sized({{100, 200}, {120, 150}, {80, 100}}));
        l.pages().facing_align = c.align;
        l.pages().SetPagePresentationMode(4);
        const auto& g = l.pages().grid;
        EXPECT_EQ((std::vector<double>{g[0][0].x, g[0][1].x, g[1][0].x, g[1][1].x}), c.xs)
            << "align " << c.align;
    }
    // The cover row of mode 6 puts the cover at the widest left page whatever the alignment.
    for (int align : {-1, 0, 1}) {
        Layout l(Sized({{100, 200}, {120, 150}, {80, 100}}));
        l.pages().facing_align = align;
        l.pages().SetPagePresentationMode(6);
        EXPECT_EQ(l.pages().grid[0][1].x, 120) << "align " << align;
    }
}

TEST(PageLayout, PageSizesFollowTheBoxAndBothRotations)
{
    struct Case {
        PageSpec page;
        int view_rotation;
        double w, h;
    };
    const std::vector<Case> cases = {
        {{"0 0 100 200", 0}, 0, 100, 200},
        {{"0 0 100 200", 90}, 0, 200, 100},
        {{"0 0 100 200", 90}, 3, 100, 200},  // 90 + 270 turns it back
        {{"0 0 100 200", 0}, 1, 200, 100},
        {{"10 10 10.5 110", 0}, 0, 2.5, 102},       // narrower than a unit: one more on each side
        {{"200 300 0 0", 0}, 0, 200, 300},          // reversed corners
        {{"0 0 1000000000 50", 0}, 0, 200000, 50},  // capped
        // A number of 400 digits reads as the largest of 38: capped too.
        {{"0 0 1" + std::string(400, '0') + " 50", 0}, 0, 200000, 50},
    };
    for (const Case& c : cases) {
        Layout l(MakeDoc({c.page}));
        l.pages().rotation = c.view_rotation;
        l.pages().SetPagePresentationMode(2);
        const auto& r = l.pages().grid[0][0];
        EXPECT_DOUBLE_EQ(r.width, c.w) << c.page.media_box << " " << c.page.rotate;
        EXPECT_DOUBLE_EQ(r.height, c.h) << c.page.media_box << " " << c.page.rotate;
        // The matrix maps the box onto the cell, y down.
        const Common::Matrix2D& m = r.matrix;
        EXPECT_TRUE(std::isfinite(m.m_a + m.m_b + m.m_c + m.m_d + m.m_h + m.m_v));
    }
}

TEST(PageLayout, AMatrixMapsTheBoxOntoTheCellAndItsInverseBack)
{
    Layout l(MakeDoc({{"0 0 100 200", 90}}));
    l.pages().SetPagePresentationMode(2);
    const auto& r = l.pages().grid[0][0];
    // The page's lower-left corner lands at the top left of the turned page, y down.
    double x = 0;
    double y = 0;
    r.matrix.Mult(x, y);
    EXPECT_DOUBLE_EQ(x, 0);
    EXPECT_DOUBLE_EQ(y, 0);
    x = 100;
    y = 200;
    r.matrix.Mult(x, y);
    EXPECT_DOUBLE_EQ(x, 200);
    EXPECT_DOUBLE_EQ(y, 100);
    r.inverse.Mult(x, y);
    EXPECT_DOUBLE_EQ(x, 100);
    EXPECT_DOUBLE_EQ(y, 200);
}

TEST(PageLayout, ADocumentWithoutPagesIsRefused)
{
    Layout l(Sized({}));
    mvn::test::ExpectError([&] { l.pages().SetPagePresentationMode(2); },
                           "The document has no pages");
    // An absent page gives an empty group.
    Layout g(Sized({{100, 100}}));
    g.pages().LayoutPageGroup(1, 5);
    EXPECT_EQ(g.pages().columns, 0);
    EXPECT_EQ(g.pages().rows, 0);
    EXPECT_EQ(g.pages().GetPageRect(g.view, 5, true).page, -1);
}

TEST(PageLayout, TurningEqualsAFreshLayoutAtThatRotation)
{
    // Pages that are 800 and 400 units high once turned: each row keeps its own height (the
    // turn used to make every row as tall as the tallest before it).
    const std::vector<std::pair<int, int>> sizes = {{800, 300}, {400, 300}, {500, 700}};
    for (int mode = 1; mode <= 6; ++mode) {
        for (bool clockwise : {true, false}) {
            Layout turned(Sized(sizes));
            Layout fresh(Sized(sizes));
            const int page = 2;
            if (PageLayout::IsContinuous(mode))
                turned.pages().SetPagePresentationMode(mode);
            else
                turned.pages().LayoutPageGroup(mode, page);
            const double before = turned.pages().height;
            turned.pages().Rotate(clockwise);
            fresh.pages().rotation = clockwise ? 1 : 3;
            if (PageLayout::IsContinuous(mode))
                fresh.pages().SetPagePresentationMode(mode);
            else
                fresh.pages().LayoutPageGroup(mode, page);
            EXPECT_EQ(Grid(turned.pages()), Grid(fresh.pages())) << "mode " << mode;
            EXPECT_EQ(turned.pages().row_bottoms, fresh.pages().row_bottoms) << "mode " << mode;
            EXPECT_EQ(turned.pages().column_edges, fresh.pages().column_edges);
            EXPECT_EQ(turned.pages().previous_height, before) << "mode " << mode;
        }
    }
    Layout l(Sized({{800, 300}, {400, 300}}));
    l.pages().SetPagePresentationMode(2);
    l.pages().Rotate(true);
    EXPECT_EQ(l.pages().row_bottoms, (std::vector<double>{800, 1200}));
}

TEST(PageLayout, PageRectsAddGapsMarginsAndTheRowOffset)
{
    // Mode 2, widths 600 and 400, centred rows: the narrow page is offset by 100 units.
    Layout l(Sized({{600, 100}, {400, 100}}));
    l.zoom = 2;
    l.view.vgap = 10;     // 5 units at zoom 2
    l.view.hmargin = 20;  // 10 units
    l.view.vmargin = 40;  // 20 units
    l.pages().SetPagePresentationMode(2);
    std::vector<PageLayout::PageRect> found;
    ASSERT_TRUE(l.pages().CollectPages(l.view, PDF::Rect(0, 0, 1000, 1000), found, true));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_DOUBLE_EQ(found[1].x, 10 + 100);
    EXPECT_DOUBLE_EQ(found[1].y, 20 + 5 + 100);
    EXPECT_DOUBLE_EQ(found[1].row_offset, 100);

    const auto r = l.pages().GetPageRect(l.view, 2, true);
    EXPECT_EQ(r.page, 2);
    EXPECT_DOUBLE_EQ(r.x, 10 + 100);
    EXPECT_DOUBLE_EQ(r.y, 125);
    const auto bare = l.pages().GetPageRect(l.view, 2, false);
    EXPECT_DOUBLE_EQ(bare.x, 100);
    EXPECT_DOUBLE_EQ(bare.y, 105);
    for (int bad : {0, 3, -4}) EXPECT_EQ(l.pages().GetPageRect(l.view, bad, true).page, -1);

    // Left and right alignment.
    for (auto [align, offset] : {std::pair{-1, 0.0}, std::pair{1, 200.0}}) {
        l.view.h_align = align;
        l.pages().CollectPages(l.view, PDF::Rect(0, 0, 1000, 1000), found, true);
        EXPECT_DOUBLE_EQ(found[1].row_offset, offset);
    }
}

TEST(PageLayout, CollectingAndPointLookup)
{
    // Mode 4, four pages of 100 x 100, gaps of 10 pixels at zoom 1.
    Layout l(Sized({{100, 100}, {100, 100}, {100, 100}, {100, 100}}));
    l.view.hgap = 10;
    l.view.vgap = 10;
    l.pages().SetPagePresentationMode(4);
    std::vector<PageLayout::PageRect> found;
    EXPECT_TRUE(l.pages().CollectPages(l.view, PDF::Rect(50, 50, 150, 150), found, false));
    std::vector<int> pages;
    for (const auto& r : found) pages.push_back(r.page);
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4}));
    // Inside the gap between the columns, or below the last row: no page.
    EXPECT_FALSE(l.pages().CollectPages(l.view, PDF::Rect(101, 10, 109, 20), found, false));
    EXPECT_FALSE(l.pages().CollectPages(l.view, PDF::Rect(0, 300, 50, 400), found, false));

    struct Point {
        double x, y;
        int page;
    };
    for (const Point& p : std::vector<Point>{{0, 0, 1},
                                             {99.999, 99.999, 1},
                                             {100, 50, -1},
                                             {115, 50, 2},
                                             {5, 115, 3},
                                             {209.9, 209.9, 4},
                                             {210, 210, -1},
                                             {-1, 5, -1}})
        EXPECT_EQ(l.pages().GetPageAtPoint(l.view, p.x, p.y), p.page) << p.x << "," << p.y;
}

TEST(PageLayout, CanvasSizeAndFitZooms)
{
    // Mode 4: pages 100 x 200 and 150 x 100, then 100 x 50.
    Layout l(Sized({{100, 200}, {150, 100}, {100, 50}}));
    l.view.hgap = 10;
    l.view.vgap = 20;
    l.view.hmargin = 5;
    l.view.vmargin = 15;
    l.pages().SetPagePresentationMode(4);
    EXPECT_DOUBLE_EQ(l.pages().GetCanvasWidth(l.view), 10 + 10 + 250);
    EXPECT_DOUBLE_EQ(l.pages().GetCanvasHeight(l.view), 20 + 30 + 250);

    // Fit width: (520 - 20) / 250.
    EXPECT_DOUBLE_EQ(l.pages().FitWidth(l.view, 520), 2);
    EXPECT_DOUBLE_EQ(l.zoom, 2);
    // Fit height uses the first row even for a page of the second: (430 - 30) / 200.
    EXPECT_DOUBLE_EQ(l.pages().FitHeight(l.view, 430), 2);
    // Fit page 3: the second row is 50 high; (130 - 30) / 50 = 2 against (1020 - 20) / 250.
    EXPECT_DOUBLE_EQ(l.pages().FitPage(l.view, 3, 1020, 130), 2);
    EXPECT_DOUBLE_EQ(l.pages().FitPage(l.view, 1, 1020, 130), 0.5);
    EXPECT_DOUBLE_EQ(l.pages().FitRect(l.view, 300, 100, 30, 20), 5);
    // Views smaller than the gaps keep a floor of 0.01 pixels.
    EXPECT_DOUBLE_EQ(l.pages().FitWidth(l.view, 0), 0.01 / 250);
    // A row beyond the grid counts the height as fitting.
    EXPECT_DOUBLE_EQ(l.pages().FitPage(l.view, 9, 1020, 130), 1);
}

}  // namespace
}  // namespace mvn::test
