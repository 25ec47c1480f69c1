// The tiled view: tile geometry and keys, the tile bookkeeping and eviction order, the
// picture put together from tiles against the plain view at the same position (exact),
// deferred assembly with previews, the update flow (scroll direction, look-ahead, previews,
// the neighbouring page) and the view state after a failing prefetch or preview.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PDF/View/PDFViewImplTiled.h"
#include "Support/FailingRasterizer.h"
#include "ViewTestUtil.h"

namespace mvn::test {
namespace {

using PDF::PDFView;
using PDF::PDFViewImpl;
using PDF::PDFViewImplTiled;
using PDF::ViewHost;
using Tiled = PDFViewImplTiled;

ViewHost::Options TiledOptions(bool composite = true)
{
    ViewHost::Options o;
    o.synchronous = true;
    o.tiled = true;
    o.tiles.composite = composite;
    o.tiles.cut_on_finish = !composite;
    return o;
}

Tiled& TiledOf(PDFView& view) { return static_cast<Tiled&>(view.GetImpl()); }

const std::vector<std::pair<double, double>> kPages = {{300, 400}, {250, 300}, {400, 300},
                                                       {300, 420}, {280, 380}, {320, 400}};

// What the pages of a fixture show.
enum class Content {
    e_view,     // ViewPageContent (slanted edges)
    e_blocks,   // rectangles only, every edge off whole units
    e_images,   // magnified images and a shading
    e_patches,  // colour patches on whole units, filled and drawn as images
};

// Pages of the sizes given, with the content given.
struct Fixture {
    Fixture(std::vector<std::pair<double, double>> s = kPages, Content c = Content::e_view,
            int r = 0)
        : sizes(std::move(s)), content(c), rotate(r)
    {
    }
    std::vector<std::pair<double, double>> sizes;
    Content content;
    int rotate;  // the pages' /Rotate (patches only)
};

// The catalog (object 1) and the page tree (2) of n pages, page i and its contents being
// objects 3 + 2i and 4 + 2i.
void AddPageTree(TestPDF& pdf, std::size_t n)
{
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    pdf.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
}

// Rectangles of many colours with every edge at a fractional position: each edge is
// anti-aliased, and none is slanted. The scanline engine clips slanted edges to the buffer it
// draws into, which moves their rounding by a level where a window or a region cuts them;
// edges parallel to the cut are not changed by it.
std::unique_ptr<PDF::PDFDoc> MakeBlockDoc(const std::vector<std::pair<double, double>>& sizes)
{
    TestPDF pdf;
    AddPageTree(pdf, sizes.size());
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        const auto [w, h] = sizes[p];
        std::string c;
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 16; ++j) {
                c += "0." + std::to_string((i * 7 + p) % 10) + " 0." + std::to_string(j % 10) +
                     " 0." + std::to_string((i + j) % 10) + " rg ";
                c += std::to_string(w * i / 12 + 0.37) + " " + std::to_string(h * j / 16 + 0.61) +
                     " " + std::to_string(w / 14) + " " + std::to_string(h / 19) + " re f ";
            }
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                std::to_string(h) + "] /Contents " + std::to_string(4 + 2 * p) + " 0 R >>");
        pdf.AddStream("<< >>", c);
    }
    return std::make_unique<PDF::PDFDoc>(MemoryInput(pdf.Bytes()));
}

Fixture BlockPages() { return Fixture(kPages, Content::e_blocks); }

// Pages filled by a 2 x 2 image magnified a few hundred times (smoothed, so every pixel's
// colour comes from its position in the image to 1/256 of an image pixel), a second one
// stretched sideways and an axial shading, all placed off whole units.
std::unique_ptr<PDF::PDFDoc> MakeImageDoc(const std::vector<std::pair<double, double>>& sizes)
{
    TestPDF pdf;
    AddPageTree(pdf, sizes.size());
    const int image = 3 + 2 * static_cast<int>(sizes.size());
    const std::string pixels = {'\xff', '\x20', '\x10', '\x10', '\xe0', '\x40',
                                '\x30', '\x30', '\xf0', '\xf0', '\xf0', '\x00'};
    const std::string resources =
        "/Resources << /XObject << /Im " + std::to_string(image) +
        " 0 R >> /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 997 0]"
        " /Function << /FunctionType 2 /Domain [0 1] /C0 [0.9 0.1 0.3] /C1 [0.1 0.8 0.6]"
        " /N 1 >> >> >> >>";
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        const auto [w, h] = sizes[p];
        const std::string c =
            "q " + std::to_string(w * 0.9) + " 0 0 " + std::to_string(h * 0.5) + " " +
            std::to_string(w * 0.05 + 0.37) + " " + std::to_string(h * 0.4 + 0.21) +
            " cm /Im Do Q q " + std::to_string(w * 0.8) + " 0 0 5.3 31.7 " +
            std::to_string(h * 0.3 + 0.6) + " cm /Im Do Q q 10.3 20.6 " + std::to_string(w - 20) +
            " " + std::to_string(h * 0.2) + " re W n /Sh sh Q";
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                std::to_string(h) + "] " + resources + " /Contents " + std::to_string(4 + 2 * p) +
                " 0 R >>");
        pdf.AddStream("<< >>", c);
    }
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB"
        " /BitsPerComponent 8 /Interpolate true >>",
        pixels);
    return std::make_unique<PDF::PDFDoc>(MemoryInput(pdf.Bytes()));
}

// Pages covered by colour patches whose corners lie on whole units, of heights and widths
// that vary by row, column and page: at the zooms of the tests their edges fall on whole
// pixels, on half pixels and on tenths, at many rows and columns. A patch is a filled
// rectangle, an image mask in the fill colour or a 2 x 2 colour image, in turn. The pages
// are turned by rotate degrees.
std::unique_ptr<PDF::PDFDoc> MakePatchDoc(const std::vector<std::pair<double, double>>& sizes,
                                          int rotate)
{
    TestPDF pdf;
    AddPageTree(pdf, sizes.size());
    const int mask = 3 + 2 * static_cast<int>(sizes.size());
    const std::string resources = "/Resources << /XObject << /M " + std::to_string(mask) +
                                  " 0 R /Im " + std::to_string(mask + 1) + " 0 R >> >>";
    const auto n = [](int v) { return std::to_string(v); };
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        const auto [w, h] = sizes[p];
        std::string c;
        int k = static_cast<int>(p);
        for (int y = 0, row = 0; y < h; ++row) {
            const int ph = 7 + (static_cast<int>(p) * 7 + row * 13) % 61;
            for (int x = 0, column = 0; x < w; ++column, ++k) {
                const int pw = 30 + (static_cast<int>(p) * 5 + column * 11 + row * 3) % 71;
                c += "0." + n(k % 10) + " 0." + n(k * 3 % 10) + " 0." + n(k * 7 % 10) + " rg ";
                switch (k % 3) {
                case 0: c += n(x) + " " + n(y) + " " + n(pw) + " " + n(ph) + " re f "; break;
                case 1:
                    c += "q " + n(pw) + " 0 0 " + n(ph) + " " + n(x) + " " + n(y) + " cm /M Do Q ";
                    break;
                default:
                    c += "q " + n(pw) + " 0 0 " + n(ph) + " " + n(x) + " " + n(y) + " cm /Im Do Q ";
                    break;
                }
                x += pw;
            }
            y += ph;
        }
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                std::to_string(h) + "] /Rotate " + n(rotate) + " " + resources + " /Contents " +
                std::to_string(4 + 2 * p) + " 0 R >>");
        pdf.AddStream("<< >>", c);
    }
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true"
        " /Decode [1 0] >>",
        std::string(1, '\xff'));
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB"
        " /BitsPerComponent 8 >>",
        std::string(12, '\x60'));
    return std::make_unique<PDF::PDFDoc>(MemoryInput(pdf.Bytes()));
}

// A view of the fixture at (sx, sy) pixels, sized w x h; the position is set before any
// scroll.
std::unique_ptr<PDFView> OpenAt(RenderCounts& counts, ViewHost::Options options, int w, int h,
                                double sx, double sy, const Fixture& pages = {})
{
    std::unique_ptr<PDFView> view = MakeView(counts, options);
    switch (pages.content) {
    case Content::e_view: view->SetDoc(MakeViewDoc(pages.sizes)); break;
    case Content::e_blocks: view->SetDoc(MakeBlockDoc(pages.sizes)); break;
    case Content::e_images: view->SetDoc(MakeImageDoc(pages.sizes)); break;
    case Content::e_patches: view->SetDoc(MakePatchDoc(pages.sizes, pages.rotate)); break;
    }
    PDFViewImpl& v = view->GetImpl();
    v.OnSize(w, h, false);
    v.SetHScrollPos(sx);
    v.SetVScrollPos(sy);
    v.Update();
    return view;
}

// The window's pixels (rows of w x 4 bytes), empty when the view shows no picture.
std::vector<std::uint8_t> Picture(PDFViewImpl& v)
{
    v.WaitForRender();
    const std::uint8_t* buffer = v.GetBuffer();
    std::vector<std::uint8_t> out;
    if (!buffer) return out;
    for (int y = 0; y < v.GetHeight(); ++y)
        out.insert(out.end(), buffer + static_cast<std::size_t>(y) * v.GetStride(),
                   buffer + static_cast<std::size_t>(y) * v.GetStride() + v.GetWidth() * 4);
    return out;
}

// The plain view's picture at the tiled view's position.
std::vector<std::uint8_t> PlainPicture(Tiled& tiled, ViewHost::Options options,
                                       const Fixture& pages = {})
{
    options.tiled = false;
    options.zoom = tiled.GetZoom();
    options.presentation_mode = tiled.GetPresentationMode();
    RenderCounts counts;
    std::unique_ptr<PDFView> plain = OpenAt(counts, options, tiled.GetWidth(), tiled.GetHeight(),
                                            tiled.GetHScrollPos(), tiled.GetVScrollPos(), pages);
    // The tiled view counts a centred canvas from 0, and a position a rounding away from a
    // whole pixel as that pixel.
    EXPECT_NEAR(std::max(0.0, plain->GetImpl().GetHScrollPos()), tiled.GetHScrollPos(), 1e-6);
    EXPECT_NEAR(std::max(0.0, plain->GetImpl().GetVScrollPos()), tiled.GetVScrollPos(), 1e-6);
    return Picture(plain->GetImpl());
}

int CountDiffering(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                   int width = 0)
{
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        const bool d = std::memcmp(&a[i], &b[i], 4) != 0;
        if (d && width && n < 12)
            std::printf("differ at %d,%d: %d %d %d / %d %d %d\n", int(i / 4 % width),
                        int(i / 4 / width), a[i], a[i + 1], a[i + 2], b[i], b[i + 1], b[i + 2]);
        n += d;
    }
    return n;
}

// ---- Geometry, keys, bookkeeping ----

TEST(TiledViewTest, GeometryOfTheWindow)
{
    struct Case {
        int w, h;
        bool composite;
        int d, t, rows, columns, capacity;
    };
    // Without composite mode the base capacity (100) gets the margin tiles of the size; with
    // it, fifteen window heights and fourteen gaps of 8.
    const Case cases[] = {
        {800, 600, false, 5, 160, 5, 6, 110},
        {600, 800, false, 4, 150, 7, 5, 111},
        {800, 600, true, 5, 160, 5, 6, (57 * 5) + 10},
        {1, 1, false, 4, 1, 2, 2, 103},  // T rounds to 0: one pixel
        {3, 1, false, 12, 1, 2, 4, 105},
        {0, 600, false, 0, 0, 0, 0, 0},  // minimised: no geometry
    };
    for (const Case& c : cases) {
        const Tiled::Geometry g = Tiled::ComputeGeometry(c.w, c.h, c.composite, 8, 100, true);
        EXPECT_EQ(g.d, c.d) << c.w << "x" << c.h;
        EXPECT_EQ(g.tile_size, c.t) << c.w << "x" << c.h;
        EXPECT_EQ(g.window_rows, c.rows) << c.w << "x" << c.h;
        EXPECT_EQ(g.window_columns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(g.tile_capacity, c.capacity) << c.w << "x" << c.h;
    }
    EXPECT_EQ(Tiled::ComputeGeometry(800, 600, true, 8, 0, true).preview_size, 250);
    EXPECT_EQ(Tiled::ComputeGeometry(800, 600, false, 8, 0, true).preview_size, 150);
}

TEST(TiledViewTest, CapacityFollowsTheSizeWithoutGrowing)
{
    ViewHost::Options o = TiledOptions(false);
    o.tiles.tile_capacity = 100;
    std::unique_ptr<PDFView> view = ViewHost::CreateView(o);
    Tiled& v = TiledOf(*view);
    for (int round = 0; round < 5; ++round) {
        v.OnSize(800, 600, false);
        EXPECT_EQ(v.GetTileCapacity(), 110);
        EXPECT_EQ(v.GetTileSize(), 160);
        v.OnSize(600, 800, false);
        EXPECT_EQ(v.GetTileCapacity(), 111);
        v.OnSize(0, 0, false);  // minimised: nothing changes
        EXPECT_EQ(v.GetTileCapacity(), 111);
    }
}

TEST(TiledViewTest, PageKeys)
{
    struct Case {
        int mode, page, key;
    };
    for (const Case c : {Case{3, 3, 4}, Case{3, 4, 4}, Case{5, 4, 5}, Case{5, 5, 5}, Case{2, 7, 0},
                         Case{4, 7, 0}, Case{6, 7, 0}, Case{1, 7, 7}})
        EXPECT_EQ(Tiled::KeyOf(c.mode, c.page), c.key) << c.mode << " " << c.page;
}

TEST(TiledViewTest, TileRectsAndTilesInRect)
{
    std::unique_ptr<PDFView> view = ViewHost::CreateView(TiledOptions());
    Tiled& v = TiledOf(*view);
    v.SetPageGrid(3, 1000, 600, 256);  // 4 columns, 3 rows
    const Tiled::TileRect last = v.GetTileRect(3, 3);
    EXPECT_EQ(last.x, 768);
    EXPECT_EQ(last.width, 232);
    EXPECT_EQ(last.height, 256);
    const Tiled::TileRect corner = v.GetTileRect(3, 11);
    EXPECT_EQ(corner.y, 512);
    EXPECT_EQ(corner.height, 88);

    std::array<double, 4> covered{};
    EXPECT_EQ(v.GetTilesInRect(300, 200, 300, 100, 3, &covered),
              (std::vector<std::int32_t>{1, 2, 5, 6}));
    EXPECT_EQ(covered, (std::array<double, 4>{256, 0, 767, 511}));
    // Beyond the grid the last row and column answer; negative values give nothing.
    EXPECT_EQ(v.GetTilesInRect(990, 590, 500, 500, 3, &covered), (std::vector<std::int32_t>{11}));
    EXPECT_EQ(covered, (std::array<double, 4>{768, 512, 999, 599}));
    EXPECT_TRUE(v.GetTilesInRect(-1, 0, 10, 10, 3).empty());
    EXPECT_TRUE(v.GetTilesInRect(0, 0, 10, 10, 4).empty());  // no grid
}

// Records a non-composite view's discards.
struct Discards {
    std::vector<std::array<int, 3>> calls;
    static void Proc(void* data, int key, int index, int preview)
    {
        static_cast<Discards*>(data)->calls.push_back({key, index, preview});
    }
};

TEST(TiledViewTest, EvictionTakesTheLeastRecentTiles)
{
    Discards discards;
    ViewHost::Options o = TiledOptions(false);
    o.tiles.tile_capacity = 20;
    o.tiles.discard = &Discards::Proc;
    o.tiles.tile_data = &discards;
    std::unique_ptr<PDFView> view = ViewHost::CreateView(o);
    Tiled& v = TiledOf(*view);
    v.OnSize(800, 600, false);  // capacity 30
    ASSERT_EQ(v.GetTileCapacity(), 30);
    for (int key : {1, 2, 3}) {
        v.SetPageGrid(key, 2000, 2000, 160);
        v.SetPageComplete(key, true);
    }
    // 40 records touched in order: page 1 tiles 0-9 are the oldest, then page 2, page 3.
    for (int key : {1, 2, 3, 4})
        for (int i = 0; i < 10; ++i) {
            v.EnsureTileRecord(key == 4 ? 3 : key, key == 4 ? 10 + i : i);
            v.TouchTile(key == 4 ? 3 : key, key == 4 ? 10 + i : i);
        }
    v.MoveToFront(1, 0);  // used again: not evicted
    v.EvictTiles(0, false, 0);
    EXPECT_EQ(v.GetRecords().size(), 30u);
    ASSERT_EQ(discards.calls.size(), 10u);
    EXPECT_EQ(discards.calls.front(), (std::array<int, 3>{1, 1, 0}));
    EXPECT_EQ(discards.calls.back(), (std::array<int, 3>{2, 0, 0}));
    EXPECT_FALSE(v.GetPageGrid(1)->complete);
    EXPECT_FALSE(v.GetPageGrid(2)->complete);
    EXPECT_TRUE(v.GetPageGrid(3)->complete);
    EXPECT_EQ(v.GetLru().size(), v.GetRecords().size());

    // Page eviction forgets the page's grid, records and list entries.
    discards.calls.clear();
    EXPECT_EQ(v.RemovePageTiles(3), 20);
    EXPECT_EQ(v.GetPageGrid(3), nullptr);
    EXPECT_EQ(v.GetLru().size(), 10u);
    v.EvictTiles(0, true, 0);
    EXPECT_TRUE(v.GetRecords().empty() && v.GetLru().empty() && v.GetGrids().empty());
    EXPECT_EQ(discards.calls, (std::vector<std::array<int, 3>>{{-1, -1, 0}}));
}

TEST(TiledViewTest, FarPagesGoFarthestFirst)
{
    Discards discards;
    ViewHost::Options o = TiledOptions(false);
    o.tiles.discard = &Discards::Proc;
    o.tiles.tile_data = &discards;
    std::unique_ptr<PDFView> view = ViewHost::CreateView(o);
    Tiled& v = TiledOf(*view);
    for (int key : {7, 13, 10, 11, 4}) {
        v.SetPageGrid(key, 320, 320, 160);
        for (int i = 0; i < 4; ++i) v.EnsureTileRecord(key, i);
    }
    // Distances from 10: 4 -> 6.5, 7 -> 3.5, 13 -> 3, 11 -> 1.
    EXPECT_EQ(v.GetPagesByDistance(10), (std::vector<std::int32_t>{4, 7, 13, 11}));
    // Eight tiles are needed: pages 4 and 7 go; a target as far as page 13 stops there.
    EXPECT_TRUE(v.EvictFarPages(12, 10, 8));
    EXPECT_EQ(discards.calls, (std::vector<std::array<int, 3>>{{4, -1, 0}, {7, -1, 0}}));
    EXPECT_FALSE(v.EvictFarPages(13, 10, 8));
    EXPECT_NE(v.GetPageGrid(13), nullptr);
    // Two grids are too few to choose from.
    v.RemovePageTiles(13);
    EXPECT_TRUE(v.GetPagesByDistance(10).empty());
}

TEST(TiledViewTest, DiscardCombinations)
{
    struct Case {
        int key, index, preview;
        std::vector<std::pair<int, int>> left;
        bool preview_left;
    };
    const std::vector<std::pair<int, int>> all = {{0, 5}, {1, 0}, {1, 1}, {2, 0}};
    const Case cases[] = {
        {-1, -1, 0, {}, true},
        {0, -1, 0, all, true},  // page key 0 with no index: nothing
        {1, -1, 0, {{0, 5}, {2, 0}}, true},
        {0, 5, 0, {{1, 0}, {1, 1}, {2, 0}}, true},
        {2, 0, 0, {{0, 5}, {1, 0}, {1, 1}}, true},
        {-1, 3, 0, all, true},
        {1, 0, 7, all, false},  // a preview page: only the preview
    };
    RenderCounts counts;
    for (const Case& c : cases) {
        std::unique_ptr<PDFView> view = OpenAt(counts, TiledOptions(), 320, 240, 0, 0);
        Tiled& v = TiledOf(*view);
        void* data = &v;
        Tiled::DiscardTiles(data, -1, -1, 0);
        const std::vector<std::uint8_t> px(v.GetTileSize() * v.GetTileSize() * 4, 9);
        for (const auto& [k, i] : all)
            Tiled::DeliverTile(data, px.data(), 0, 0, 10, 10, k, i, true, false, 1, false, 0, 0, 0,
                               0, 0, 0);
        Tiled::DeliverTile(data, px.data(), 0, 0, 8, 8, 0, 0, true, true, 0, true, 0, 0, 0, 0, 0,
                           7);
        Tiled::DiscardTiles(data, c.key, c.index, c.preview);
        std::vector<std::pair<int, int>> left;
        for (const auto& [k, e] : v.GetTileCache().GetTiles()) left.push_back(k);
        EXPECT_EQ(left, c.left) << c.key << " " << c.index << " " << c.preview;
        EXPECT_EQ(v.GetPreviewCache().Has(7), c.preview_left);
    }
}

// ---- The picture ----

TEST(TiledViewTest, TilesAssembleToThePlainView)
{
    struct Case {
        int mode;
        double zoom;
        int w, h;
        double sx, sy;
    };
    const Case cases[] = {
        {2, 1, 320, 240, 0, 0},
        {2, 1, 320, 240, 37, 515},
        {2, 0.5, 400, 300, 0, 233},
        {4, 1.25, 333, 257, 90, 410},
        {6, 2, 300, 500, 101, 1203},
        {1, 1, 640, 480, 0, 0},
        {3, 0.75, 500, 350, 11, 0},
        // The second page's top 0.3 pixel above the window (at 415.7): its outline is drawn in
        // the row above, in the window as in the region that holds it.
        {2, 0.99925, 320, 240, 0, 416},
    };
    RenderCounts counts;
    for (const Case& c : cases) {
        for (const bool composite : {true}) {
            ViewHost::Options o = TiledOptions(composite);
            o.zoom = c.zoom;
            o.presentation_mode = c.mode;
            std::unique_ptr<PDFView> view = OpenAt(counts, o, c.w, c.h, c.sx, c.sy, BlockPages());
            Tiled& v = TiledOf(*view);
            const std::vector<std::uint8_t> tiled = Picture(v);
            ASSERT_FALSE(tiled.empty()) << "mode " << c.mode;
            EXPECT_EQ(CountDiffering(tiled, PlainPicture(v, o, BlockPages()), c.w), 0)
                << "mode " << c.mode << " zoom " << c.zoom << " at " << v.GetHScrollPos() << ","
                << v.GetVScrollPos();
        }
    }
}

// Slanted edges cut by the window (plain view) or by the region (tiled view) are rounded
// from different clipped points: a few pixels along such edges differ by one level.
TEST(TiledViewTest, SlantedEdgesCutDifferentlyStayWithinOneLevel)
{
    RenderCounts counts;
    ViewHost::Options o = TiledOptions();
    std::unique_ptr<PDFView> view = OpenAt(counts, o, 320, 240, 37, 515);
    Tiled& v = TiledOf(*view);
    const std::vector<std::uint8_t> tiled = Picture(v);
    const std::vector<std::uint8_t> plain = PlainPicture(v, o);
    ASSERT_EQ(tiled.size(), plain.size());
    int differ = 0, most = 0;
    for (std::size_t i = 0; i < tiled.size(); ++i) {
        differ += tiled[i] != plain[i];
        most = std::max(most, std::abs(tiled[i] - plain[i]));
    }
    EXPECT_LE(most, 1);
    EXPECT_LT(differ, 40);
}

TEST(TiledViewTest, ScriptedScrollEndsOnThePlainPicture)
{
    RenderCounts counts;
    ViewHost::Options o = TiledOptions();
    o.zoom = 1;
    std::unique_ptr<PDFView> view = OpenAt(counts, o, 360, 270, 0, 0, BlockPages());
    Tiled& v = TiledOf(*view);
    const std::pair<double, double> script[] = {{0, 40}, {0, 200}, {15, 90}, {0, -60},  {-7, 333},
                                                {0, 0},  {3, 12},  {0, 280}, {20, -500}};
    for (const auto& [dx, dy] : script) {
        for (int idle = 0; idle < 3; ++idle) {
            const auto before = v.GetStats().region_renders;
            if (idle == 0)
                v.Scroll(dx, dy);
            else
                v.RequestRender();
            // One update starts at most one region render.
            EXPECT_LE(v.GetStats().region_renders - before, 1);
        }
    }
    const std::vector<std::uint8_t> tiled = Picture(v);
    ASSERT_FALSE(tiled.empty());
    EXPECT_EQ(CountDiffering(tiled, PlainPicture(v, o, BlockPages()), 360), 0);
    EXPECT_EQ(v.GetSavedStateCount(), 0u);
}

using Script = std::vector<std::pair<double, double>>;

// Runs the scroll script on the view, waiting for each step's picture; a tiled view also gets
// the idle updates that render what is missing and prefetch.
void RunScript(PDFViewImpl& v, const Script& script, bool tiled)
{
    for (const auto& [dx, dy] : script) {
        v.Scroll(dx, dy);
        v.WaitUntilIdle();
        for (int idle = 0; tiled && idle < 3; ++idle) {
            v.RequestRender();
            v.WaitUntilIdle();
        }
    }
}

// Scroll scripts with sideways steps, run on a tiled view and on a plain view side by side
// (the plain one moving its pixels and painting the strips it exposes): both end on the
// picture a fresh plain view draws there. Positions are kept in canvas units, so a sum of
// whole-pixel scrolls divided by the zoom comes back a rounding below the pixel (359.99...).
TEST(TiledViewTest, ScrollScriptsEndOnThePlainPicture)
{
    struct Case {
        std::pair<double, double> page;
        double zoom;
        Script script;
    };
    const Script down_back_right = {{0, 700}, {0, 700}, {0, -300}, {25, 0}};
    const Case cases[] = {
        {{850.7, 1777.7}, 0.7, down_back_right},
        {{612, 2100.3}, 0.7, down_back_right},
        {{700.3, 1777.7}, 1.2, down_back_right},
        {{1001.1, 2100.3}, 1.2, {{25, 0}, {0, 130}, {-10, 0}, {40, 33}, {-55, -163}}},
    };
    for (const bool synchronous : {true, false})
        for (const Case& c : cases) {
            RenderCounts counts;
            ViewHost::Options o = TiledOptions();
            o.synchronous = synchronous;
            o.zoom = c.zoom;
            ViewHost::Options p = o;
            p.tiled = false;
            const Fixture pages({c.page}, Content::e_blocks);
            std::unique_ptr<PDFView> tiled_view = OpenAt(counts, o, 800, 600, 0, 0, pages);
            std::unique_ptr<PDFView> plain_view = OpenAt(counts, p, 800, 600, 0, 0, pages);
            Tiled& t = TiledOf(*tiled_view);
            PDFViewImpl& plain = plain_view->GetImpl();
            RunScript(t, c.script, true);
            RunScript(plain, c.script, false);
            const std::vector<std::uint8_t> tiled = Picture(t);
            ASSERT_FALSE(tiled.empty());
            p.synchronous = true;
            EXPECT_EQ(CountDiffering(tiled, Picture(plain), 800), 0)
                << c.page.first << "x" << c.page.second << " zoom " << c.zoom << " synchronous "
                << synchronous;
            EXPECT_EQ(CountDiffering(tiled, PlainPicture(t, p, pages), 800), 0)
                << c.page.first << "x" << c.page.second << " zoom " << c.zoom;
        }
}

// Images and shadings sample each pixel at its own position, whatever part of the page is
// drawn: scroll scripts that reach the same position along different paths (full pictures at
// other positions, strips exposed by scrolling by copy, tiles) end on the same pixels. The
// samples of a magnified image used to be stepped along each run of pixels from its two ends,
// so a run cut by the window's edge or by an exposed strip sampled the image a 1/256 of an
// image pixel off, a level off on the image's smoothed edges.
TEST(TiledViewTest, ImagesAndShadingsDoNotDependOnTheScrollPath)
{
    const Script paths[] = {
        {{25, 0}, {0, 90}},
        {{0, 64}, {0, -64}, {25, 0}, {0, 90}},  // the strips exposed both ways
        {{700, 0}, {-675, 90}},                 // a whole picture 700 pixels to the right
        {{40, 90}, {-15, 0}},
    };
    const Fixture pages({{1301.3, 777.7}}, Content::e_images);
    for (const bool tiled : {false, true}) {
        ViewHost::Options o = TiledOptions();
        o.zoom = 1.2;
        o.tiled = tiled;
        std::vector<std::uint8_t> first;
        for (const Script& script : paths) {
            RenderCounts counts;
            std::unique_ptr<PDFView> view = OpenAt(counts, o, 800, 600, 0, 0, pages);
            PDFViewImpl& v = view->GetImpl();
            RunScript(v, script, tiled);
            EXPECT_NEAR(v.GetHScrollPos(), 25, 1e-6);
            EXPECT_NEAR(v.GetVScrollPos(), 90, 1e-6);
            const std::vector<std::uint8_t> picture = Picture(v);
            ASSERT_FALSE(picture.empty());
            if (first.empty()) {
                first = picture;
                if (!tiled) continue;
                // The tiled view's picture is the plain view's.
                ViewHost::Options p = o;
                p.tiled = false;
                EXPECT_EQ(CountDiffering(picture, PlainPicture(TiledOf(*view), p, pages), 800), 0);
            }
            EXPECT_EQ(CountDiffering(first, picture, 800), 0)
                << (tiled ? "tiled" : "plain") << " script of " << script.size() << " steps";
        }
    }
}

// Patch edges on whole units meet whole pixels, half pixels and tenths (where rectangles and
// images are aligned to the pixel grid) at many rows and columns; the pages' own corners lie
// on whole, half and other fractions of pixels. After scroll scripts down, back and sideways
// both ways, at several zooms, the tiled view, the plain view scrolled alongside (moving its
// pixels and painting the strips it exposes) and a fresh plain view at the end show the same
// pixels. A device coordinate on a whole pixel comes out of the page matrix a rounding above
// or below it, depending on where the drawn part (window, strip, tile) begins: it used to be
// aligned to the pixel on either side, a patch beginning a row later in one view.
TEST(TiledViewTest, PatchEdgesAreAlignedAlikeOnEveryScrollPath)
{
    struct Case {
        const Fixture* pages;
        double zoom;
        Script script;
    };
    const Script scripts[] = {
        {{0, 700}, {0, 700}, {0, -300}, {25, 0}},
        {{0, 700}, {0, 700}, {0, -300}, {25, 0}, {-13, 0}, {0, 47}},
        {{40, 90}, {-15, -30}, {300, 0}, {0, 55}, {-7, 333}},
        {{17, 311}, {0, 257}, {101, 0}, {-60, 45}, {1, 1}},
        {{0, 9000}, {0, 3200}, {-20, 0}, {0, -37}, {45, 0}},
    };
    // The corners of the first four pages lie on whole pixels at every zoom, those after the
    // fifth on fractions.
    std::vector<std::pair<double, double>> sizes = {{1000, 1300}, {1200, 900},     {900, 700},
                                                    {1100, 1200}, {1190.4, 841.8}, {1111, 1234.5}};
    while (sizes.size() < 17) sizes.push_back(sizes[sizes.size() % 6]);
    const Fixture mixed(sizes, Content::e_patches);
    // Pages 841.8 high: at zooms 2.5 and 1.25 every other page ends on half a pixel, where
    // its outline and shadow begin.
    const Fixture halves(std::vector<std::pair<double, double>>(17, {1190.4, 841.8}),
                         Content::e_patches);
    // The same pages turned: their vertical patch edges become rows of the view.
    const Fixture turned(sizes, Content::e_patches, 90);
    const Fixture turned_back(sizes, Content::e_patches, 270);
    // The first script at every zoom, each of the others at two.
    const Case cases[] = {
        {&mixed, 1.2, scripts[0]},
        {&mixed, 1.2, scripts[3]},
        {&mixed, 1.2, scripts[4]},
        {&mixed, 0.7, scripts[0]},
        {&mixed, 0.7, scripts[2]},
        {&mixed, 0.7, scripts[3]},
        {&mixed, 1.33, scripts[0]},
        {&mixed, 1.33, scripts[1]},
        {&mixed, 1.33, scripts[4]},
        {&mixed, 2.5, scripts[0]},
        {&mixed, 2.5, scripts[1]},
        {&mixed, 2.5, scripts[2]},
        {&halves, 2.5, {{0, 2000}, {0, -7}, {25, 3}}},
        {&halves, 2.5, {{0, 6320}, {0, -7}, {133, 3}}},
        {&halves, 1.25, {{0, 6320}, {0, -7}, {25, 3}}},
        {&turned, 1.2, scripts[0]},
        {&turned, 1.5, scripts[2]},
        {&turned_back, 1.2, scripts[3]},
        {&turned_back, 1.33, scripts[4]},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        RenderCounts counts;
        ViewHost::Options o = TiledOptions();
        o.zoom = c.zoom;
        ViewHost::Options p = o;
        p.tiled = false;
        std::unique_ptr<PDFView> tiled_view = OpenAt(counts, o, 800, 600, 0, 0, *c.pages);
        std::unique_ptr<PDFView> plain_view = OpenAt(counts, p, 800, 600, 0, 0, *c.pages);
        Tiled& t = TiledOf(*tiled_view);
        PDFViewImpl& plain = plain_view->GetImpl();
        RunScript(t, c.script, true);
        RunScript(plain, c.script, false);
        const std::vector<std::uint8_t> tiled = Picture(t);
        ASSERT_FALSE(tiled.empty());
        EXPECT_EQ(CountDiffering(tiled, Picture(plain), 800), 0) << "case " << i;
        EXPECT_EQ(CountDiffering(tiled, PlainPicture(t, p, *c.pages), 800), 0) << "case " << i;
    }
}

// Going to a page shows it where the plain view shows it, in every mode: the page's corner
// without the margin above it, on a whole pixel.
TEST(TiledViewTest, GoToPageShowsThePlainPicture)
{
    struct Case {
        int mode;
        double zoom;
        int page;
    };
    const Case cases[] = {{2, 0.7, 3}, {2, 0.5, 3}, {2, 1.3, 5}, {4, 0.8, 4},
                          {6, 0.6, 3}, {1, 1.1, 2}, {3, 0.9, 4}};
    for (const Case& c : cases) {
        RenderCounts counts;
        ViewHost::Options o = TiledOptions();
        o.zoom = c.zoom;
        o.presentation_mode = c.mode;
        ViewHost::Options p = o;
        p.tiled = false;
        std::unique_ptr<PDFView> tiled_view = OpenAt(counts, o, 500, 400, 0, 0, BlockPages());
        std::unique_ptr<PDFView> plain_view = OpenAt(counts, p, 500, 400, 0, 0, BlockPages());
        Tiled& t = TiledOf(*tiled_view);
        PDFViewImpl& plain = plain_view->GetImpl();
        ASSERT_TRUE(t.SetCurrentPage(c.page));
        ASSERT_TRUE(plain.SetCurrentPage(c.page));
        t.Update();
        plain.Update();
        EXPECT_EQ(t.GetH(), plain.GetH()) << "mode " << c.mode;
        EXPECT_EQ(t.GetV(), plain.GetV()) << "mode " << c.mode;
        const std::vector<std::uint8_t> tiled = Picture(t);
        ASSERT_FALSE(tiled.empty()) << "mode " << c.mode;
        EXPECT_EQ(CountDiffering(tiled, Picture(plain), 500), 0)
            << "mode " << c.mode << " zoom " << c.zoom << " page " << c.page;
    }
}

TEST(TiledViewTest, HostDeliveredTilesCoverTheWindow)
{
    struct Host {
        std::map<std::pair<int, int>, std::array<int, 4>> tiles;
        static void Deliver(void* data, const std::uint8_t*, int x, int y, int w, int h, int key,
                            int index, bool complete, bool, int, bool, int, int, int t, int, int,
                            int preview)
        {
            EXPECT_TRUE(complete);
            EXPECT_LE(w, t);
            EXPECT_LE(h, t);
            if (preview == 0) static_cast<Host*>(data)->tiles[{key, index}] = {x, y, w, h};
        }
    } host;
    ViewHost::Options o = TiledOptions(false);
    o.tiles.tile_capacity = 200;
    o.tiles.deliver = &Host::Deliver;
    o.tiles.tile_data = &host;
    RenderCounts counts;
    std::unique_ptr<PDFView> view = OpenAt(counts, o, 320, 240, 0, 100);
    Tiled& v = TiledOf(*view);
    long area = 0;
    for (const std::int32_t index : v.GetVisibleTiles()) {
        const auto it = host.tiles.find({0, index});
        ASSERT_NE(it, host.tiles.end()) << index;
        area += static_cast<long>(it->second[2]) * it->second[3];
    }
    EXPECT_GE(area, 320L * 240);
    // The tiles delivered are there: the next update renders nothing for the window.
    const auto before = v.GetStats().window_renders;
    v.Scroll(0, 1);
    EXPECT_EQ(v.GetStats().window_renders, before);
}

TEST(TiledViewTest, MissingTilesGiveNoPictureOrPreviewsBeneath)
{
    RenderCounts counts;
    ViewHost::Options o = TiledOptions();
    o.zoom = 0.5;
    std::unique_ptr<PDFView> view = OpenAt(counts, o, 400, 300, 0, 0);
    Tiled& v = TiledOf(*view);
    const std::vector<std::uint8_t> full = Picture(v);
    ASSERT_FALSE(full.empty());
    for (int page = 1; page <= 6; ++page) v.RenderPreview(page, nullptr);
    ASSERT_EQ(v.GetPreviewPages().size(), 6u);
    ASSERT_TRUE(v.HasPreviewsForVisiblePages());

    // A tile over the first page goes: the plain assembly has no picture.
    const int t = v.GetTileSize();
    const int tx = 2 * t, ty = t;
    const std::vector<std::int32_t> gone = v.GetTilesInRect(tx, ty, 1, 1, 0);
    ASSERT_EQ(gone.size(), 1u);
    Tiled::DiscardTiles(&v, 0, gone[0], 0);
    EXPECT_EQ(v.GetBuffer(), nullptr);

    // Deferred: previews where the tile is missing, tiles elsewhere.
    v.SetAssembleWithPreviews(true);
    const std::uint8_t* buffer = v.GetBuffer();
    ASSERT_NE(buffer, nullptr);
    int outside_differ = 0, inside_page_pixels = 0;
    for (int y = 0; y < v.GetHeight(); ++y)
        for (int x = 0; x < v.GetWidth(); ++x) {
            const std::uint8_t* p = buffer + y * v.GetStride() + x * 4;
            const std::uint8_t* q = full.data() + (y * v.GetWidth() + x) * 4;
            if (x < tx || x >= tx + t || y < ty || y >= ty + t)
                outside_differ += std::memcmp(p, q, 4) != 0;
            else
                inside_page_pixels += p[0] != 0x80 || p[1] != 0x80 || p[2] != 0x80;
        }
    EXPECT_EQ(outside_differ, 0);
    // The first page's preview covers most of the tile (the rest is the view colour).
    EXPECT_GT(inside_page_pixels, t * t / 2);
}

// A window over the margin meets no page: its tiles are the view colour, and the picture is
// there (before, nothing was rendered and every update picked the same tiles again).
TEST(TiledViewTest, WindowOverTheMarginGetsViewColourTiles)
{
    RenderCounts counts;
    for (const bool composite : {true, false}) {
        ViewHost::Options o = TiledOptions(composite);
        std::unique_ptr<PDFView> view = OpenAt(counts, o, 6, 6, 0, 0);
        Tiled& v = TiledOf(*view);
        for (const std::int32_t index : v.GetVisibleTiles()) {
            const Tiled::TileRecord* r = v.FindTileRecord(0, index);
            ASSERT_NE(r, nullptr) << index;
            EXPECT_TRUE(r->delivered);
        }
        if (!composite) continue;
        const std::vector<std::uint8_t> picture = Picture(v);
        ASSERT_EQ(picture.size(), 6u * 6 * 4);
        for (std::size_t i = 0; i < picture.size(); i += 4)
            ASSERT_EQ(picture[i] + picture[i + 1] + picture[i + 2], 3 * 0x80) << i / 4;
    }
}

// ---- Update and prefetch ----

TEST(TiledViewTest, WorkedExamples)
{
    EXPECT_EQ(Tiled::NextDirection(Tiled::e_down, 10, 40), Tiled::e_down);
    EXPECT_EQ(Tiled::NextDirection(Tiled::e_up, 10, 40), Tiled::e_down);
    EXPECT_EQ(Tiled::NextDirection(Tiled::e_down, -50, 10), Tiled::e_left);
    EXPECT_EQ(Tiled::NextDirection(Tiled::e_down, 30, 0), Tiled::e_right);
    EXPECT_EQ(Tiled::NextDirection(Tiled::e_down, 0, -1), Tiled::e_up);
    EXPECT_EQ(Tiled::NextDirection(Tiled::e_none, 10, 40), Tiled::e_none);
    EXPECT_EQ(Tiled::NextDirection(Tiled::e_left, 0, 0), Tiled::e_left);

    EXPECT_EQ(Tiled::PrefetchSteps(120, 5, 6, Tiled::e_down), 4);
    EXPECT_EQ(Tiled::PrefetchSteps(120, 5, 6, Tiled::e_right), 4);
    EXPECT_EQ(Tiled::PrefetchSteps(30, 5, 6, Tiled::e_down), 1);
    EXPECT_EQ(Tiled::PrefetchSteps(-5, 5, 6, Tiled::e_up), 1);
}

TEST(TiledViewTest, TwoViewsKeepTheirOwnScrollDirection)
{
    RenderCounts counts;
    std::unique_ptr<PDFView> a = OpenAt(counts, TiledOptions(), 320, 240, 0, 0);
    std::unique_ptr<PDFView> b = OpenAt(counts, TiledOptions(), 320, 240, 0, 0);
    TiledOf(*a).SetScrollDirection(Tiled::e_down);
    TiledOf(*b).SetScrollDirection(Tiled::e_down);
    a->GetImpl().Scroll(0, 40);
    b->GetImpl().Scroll(30, 0);
    EXPECT_EQ(TiledOf(*a).GetScrollDirection(), Tiled::e_down);
    EXPECT_EQ(TiledOf(*b).GetScrollDirection(), Tiled::e_right);
}

TEST(TiledViewTest, IdleUpdatesLookAheadAndPrefetchedWindowsNeedNoRender)
{
    RenderCounts counts;
    std::unique_ptr<PDFView> view = OpenAt(counts, TiledOptions(), 320, 240, 0, 0, BlockPages());
    Tiled& v = TiledOf(*view);
    ASSERT_EQ(v.GetScrollDirection(), Tiled::e_none);
    // The first idle update grows the window by a quarter and looks downwards from then on.
    auto before = v.GetStats().region_renders;
    v.RequestRender();
    EXPECT_EQ(v.GetScrollDirection(), Tiled::e_down);
    EXPECT_EQ(v.GetStats().region_renders, before + 1);
    for (int i = 0; i < 3; ++i) v.RequestRender();
    // The window below was prepared: scrolling there renders nothing for it and shows the
    // picture at once.
    before = v.GetStats().window_renders;
    v.Scroll(0, 240);
    EXPECT_EQ(v.GetStats().window_renders, before);
    const std::vector<std::uint8_t> shown = Picture(v);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(CountDiffering(shown, PlainPicture(v, TiledOptions(), BlockPages()), 320), 0);
}

TEST(TiledViewTest, PreviewsAndThePageWithoutOne)
{
    RenderCounts counts;
    std::vector<std::pair<double, double>> sizes(10, {200, 260});
    sizes[7] = {1000, 1};  // a page so thin that its preview rounds to no row
    ViewHost::Options o = TiledOptions();
    std::unique_ptr<PDFView> view = OpenAt(counts, o, 320, 240, 0, 0, sizes);
    Tiled& v = TiledOf(*view);
    v.RenderPreview(5, nullptr);
    v.RenderPreview(6, nullptr);
    EXPECT_EQ(v.FindPageWithoutPreview(5, 10), 4);
    const auto five = v.GetPreviewCache().Get(5);
    EXPECT_EQ(five.height, 250);
    EXPECT_EQ(five.width, 192);

    v.RenderPreview(8, nullptr);
    const auto thin = v.GetPreviewCache().Get(8);
    ASSERT_TRUE(thin.found);
    EXPECT_EQ(thin.width, 250);
    EXPECT_EQ(thin.height, 1);
    EXPECT_EQ(v.FindPageWithoutPreview(8, 10), 9);
    // The view is as it was.
    EXPECT_EQ(v.GetWidth(), 320);
    EXPECT_EQ(v.GetHeight(), 240);
    EXPECT_EQ(v.GetPresentationMode(), 2);
    EXPECT_EQ(v.GetSavedStateCount(), 0u);
    EXPECT_FALSE(v.IsPreviewRendering());

    // Far previews go first; the current page's stays.
    EXPECT_TRUE(v.EvictFarPreviews(7, 5, 1));
    EXPECT_EQ(v.GetPreviewPages(), (std::set<std::int32_t>{5, 6}));
    EXPECT_FALSE(v.EvictFarPreviews(7, 5, 1));
}

TEST(TiledViewTest, SinglePageModePrefetchesTheNextPage)
{
    RenderCounts counts;
    ViewHost::Options o = TiledOptions();
    o.presentation_mode = 1;
    o.tiles.previews_enabled = false;
    std::unique_ptr<PDFView> view = OpenAt(counts, o, 400, 500, 0, 0);
    Tiled& v = TiledOf(*view);
    ASSERT_EQ(v.GetKeyPage(), 1);
    EXPECT_EQ(v.FindPrefetchPage(1, 6), 2);
    v.RequestRender();
    const Tiled::Grid* next = v.GetPageGrid(2);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->complete);
    EXPECT_EQ(v.GetCurrentPage(), 1);
    EXPECT_EQ(v.GetSavedStateCount(), 0u);
    // Page 2 shown: its tiles are there, no render needed.
    const auto before = v.GetStats().window_renders;
    v.SetCurrentPage(2);
    EXPECT_EQ(v.GetStats().window_renders, before);
    const std::vector<std::uint8_t> shown = Picture(v);
    ASSERT_FALSE(shown.empty());
}

TEST(TiledViewTest, FailingPrefetchOrPreviewLeavesTheState)
{
    RenderCounts counts;
    for (const int mode : {1, 2}) {
        PDFViewImplTiled::Config config;
        config.previews_enabled = mode == 2;
        FailingTiledView v(config);
        v.SetRenderFinishedProc(&RenderCounts::Finished, &counts);
        v.SetRenderProgressProc(&RenderCounts::Progress, &counts);
        v.SetPresentationMode(mode, false);
        std::unique_ptr<PDF::PDFDoc> doc = MakeViewDoc(kPages);
        v.SetDoc(*doc);
        v.OnSize(300, 200, false);
        v.Update();
        const double h = v.GetH(), vv = v.GetV(), zoom = v.GetZoom();
        const int page = v.GetCurrentPage();
        v.fail_next = 1000;
        if (mode == 1)
            v.RequestRender();  // the neighbouring page
        else
            v.RenderPreview(4, nullptr);
        EXPECT_EQ(v.GetSavedStateCount(), 0u) << mode;
        EXPECT_EQ(v.GetH(), h);
        EXPECT_EQ(v.GetV(), vv);
        EXPECT_EQ(v.GetZoom(), zoom);
        EXPECT_EQ(v.GetCurrentPage(), page);
        EXPECT_EQ(v.GetPresentationMode(), mode);
        EXPECT_EQ(v.GetWidth(), 300);
        EXPECT_FALSE(v.IsPrefetching());
        EXPECT_FALSE(v.IsPreviewRendering());
        EXPECT_FALSE(v.IsRendering());
        // Drawing works again afterwards.
        v.fail_next = 0;
        v.Update();
        EXPECT_NE(v.GetBuffer(), nullptr);
        v.CloseDoc();
    }
}

// Two threads drive one composite view, taking turns under the host's lock: one scrolls and
// updates (every window render runs the view's finished handler), the other switches modes and
// makes the idle updates that look ahead, prefetch the neighbouring page and render previews
// (each stops the render on its way). The view's locks keep one order on all these paths, so
// that two callers never wait for each other; the picture at the end is the plain view's. With
// the render worker the handlers run on its thread beside the two callers.
TEST(TiledViewTest, TwoThreadsDrivingOneViewKeepOneLockOrder)
{
    for (const bool synchronous : {true, false}) {
        RenderCounts counts;
        ViewHost::Options o = TiledOptions();
        o.synchronous = synchronous;
        std::unique_ptr<PDFView> view = OpenAt(counts, o, 320, 240, 0, 0, BlockPages());
        Tiled& v = TiledOf(*view);
        std::mutex host;
        const auto turns = [&host](std::function<void(int)> step) {
            return std::thread([&host, step = std::move(step)] {
                for (int i = 0; i < 8; ++i) {
                    const std::lock_guard<std::mutex> lock(host);
                    step(i);
                }
            });
        };
        std::thread updates = turns([&v](int i) {
            v.SetVScrollPos(150.0 * i);
            v.Update();
        });
        std::thread modes = turns([&v](int i) {
            v.SetPresentationMode(i % 2 == 0 ? 1 : 2, false);
            v.SetFitMode(i % 3 == 0 ? PDFViewImpl::e_fit_width : PDFViewImpl::e_free_zoom, false);
            for (int idle = 0; idle < 4; ++idle) v.RequestRender();
        });
        updates.join();
        modes.join();
        v.WaitUntilIdle();
        // Without the worker every idle update ran to its end: previews were made.
        if (synchronous) {
            EXPECT_FALSE(v.GetPreviewPages().empty());
        }
        EXPECT_EQ(v.GetSavedStateCount(), 0u) << synchronous;

        v.SetPresentationMode(2, false);
        v.SetFitMode(PDFViewImpl::e_free_zoom, false);
        v.SetVScrollPos(300);
        v.Update();
        v.WaitUntilIdle();
        const std::vector<std::uint8_t> shown = Picture(v);
        ASSERT_FALSE(shown.empty()) << synchronous;
        EXPECT_EQ(CountDiffering(shown, PlainPicture(v, TiledOptions(), BlockPages()), 320), 0)
            << synchronous;
    }
}

TEST(TiledViewTest, ZoomIsLimitedToThirtyTwoBitCanvases)
{
    RenderCounts counts;
    const std::vector<std::pair<double, double>> huge(30, {150000, 150000});
    std::unique_ptr<PDFView> view = OpenAt(counts, TiledOptions(), 800, 600, 0, 0, huge);
    Tiled& v = TiledOf(*view);
    v.SetZoom(400, 300, 500, false);
    EXPECT_LT(v.GetZoom(), 500);
    EXPECT_GT(v.GetZoom(), 0.4);
    EXPECT_GT(v.GetTiledCanvasHeight(), 0);
    EXPECT_LT(v.GetCanvasHeight(), 2147483647.0);
    const Tiled::Grid* grid = v.GetPageGrid(0);
    ASSERT_NE(grid, nullptr);
    EXPECT_LT(static_cast<double>(grid->columns) * grid->rows, 2147483647.0);
    // The window's tiles are found and rendered at that zoom.
    v.SetVScrollPos(1e9);
    EXPECT_FALSE(v.GetVisibleTiles().empty());
    // A tiny window has one-pixel tiles: the zoom comes down again so that they stay numbered.
    const double before = v.GetZoom();
    v.OnSize(2, 2, true);
    EXPECT_LT(v.GetZoom(), before);
    const Tiled::Grid* small = v.GetPageGrid(0);
    ASSERT_NE(small, nullptr);
    EXPECT_LT(static_cast<double>(small->columns) * small->rows, 2147483647.0);
    EXPECT_FALSE(v.GetVisibleTiles().empty());
}

}  // namespace
}  // namespace mvn::test
