// The 2-D graphics layer over the drawing library: inputs that would stop the library for good
// are refused call by call, coordinates far off the device are held in range, paths whose
// slanted edges the library would misplace are told apart from those it draws where they run,
// pens measure dashes in pen widths (a hairline in device pixels), bitmaps are premultiplied
// once (averaged down where a side is longer than the library holds) and drawn upright into the
// unit square (laid over another one where asked, its edges padded) or repeated over the clip,
// and clips and saved states nest by token.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "Platform/Gdi/Bitmap.h"
#include "Platform/Gdi/Graphics.h"
#include "Platform/Gdi/Path.h"
#include "Platform/Gdi/Pen.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::Platform::Gdi::Bitmap;
using mvn::Platform::Gdi::FillMode;
using mvn::Platform::Gdi::Graphics;
using mvn::Platform::Gdi::LineCap;
using mvn::Platform::Gdi::Path;
using mvn::Platform::Gdi::Pen;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Transparent premultiplied BGRA pixels with a graphics over them; anti-aliasing off so that
// coverage is all or nothing.
struct Canvas {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;
    Graphics g;

    Canvas(int w, int h)
        : width(w),
          height(h),
          pixels(static_cast<std::size_t>(w) * h * 4, 0),
          g(pixels.data(), w, h, w * 4)
    {
        g.SetAntialias(false);
    }
    const std::uint8_t* At(int x, int y) const
    {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    int Alpha(int x, int y) const { return At(x, y)[3]; }
    int Painted() const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += Alpha(x, y) != 0;
        return n;
    }
};

Path Rectangle(double x1, double y1, double x2, double y2)
{
    Path p;
    p.MoveTo(x1, y1);
    p.LineTo(x2, y1);
    p.LineTo(x2, y2);
    p.LineTo(x1, y2);
    p.CloseFigure();
    return p;
}

// The ways a bitmap is drawn: as an image, over the whole clip, as the alpha that collected
// drawing (a fill of all the pixels) is painted through, and inside collected drawing then
// painted over all the pixels. The graphics is left in the device's space.
enum BitmapWay { e_drawn, e_over_clip, e_mask, e_collected };
const BitmapWay kBitmapWays[] = {e_drawn, e_over_clip, e_mask, e_collected};

// `bitmap` drawn over the unit square of the current space, in `way`.
void DrawBitmap(Canvas& c, const Bitmap& bitmap, bool smooth, BitmapWay way)
{
    switch (way) {
    case e_drawn: c.g.DrawImage(bitmap, smooth); break;
    case e_over_clip: {
        const int token = c.g.Save();
        c.g.IntersectClip(Graphics::UnitSquare());
        c.g.DrawImage(bitmap, smooth, false);
        c.g.Restore(token);
        break;
    }
    case e_mask:
        c.g.BeginStrokeSource();
        c.g.SetTransform(Matrix2D());
        c.g.FillPath(0xFF000000u, Rectangle(0, 0, c.width, c.height));
        c.g.MaskWithSource(bitmap, smooth);
        break;
    case e_collected:
        c.g.BeginStrokeSource();
        c.g.DrawImage(bitmap, smooth);
        c.g.SetTransform(Matrix2D());
        c.g.FillWithSource(Rectangle(0, 0, c.width, c.height));
        break;
    }
    c.g.SetTransform(Matrix2D());
}

TEST(GdiGraphics, RefusedInputsDrawNothingAndLeaveTheGraphicsUsable)
{
    struct Case {
        const char* name;
        void (*call)(Graphics& g);
    };
    const Case cases[] = {
        {"NaN transform", [](Graphics& g) { g.SetTransform(Matrix2D(kNaN, 0, 0, 1, 0, 0)); }},
        {"singular transform", [](Graphics& g) { g.SetTransform(Matrix2D(1, 2, 2, 4, 0, 0)); }},
        {"infinite prepend",
         [](Graphics& g) { g.MultiplyTransform(Matrix2D(kInf, 0, 0, 1, 0, 0)); }},
        {"NaN point",
         [](Graphics& g) {
             Path p = Rectangle(0, 0, 10, 10);
             p.LineTo(kNaN, 3);
             g.FillPath(0xFF000000u, p);
         }},
        {"NaN clip",
         [](Graphics& g) {
             const int token = g.Save();
             Path p;
             p.MoveTo(kInf, 0);
             p.LineTo(1, 1);
             g.IntersectClip(p);
             g.Restore(token);
         }},
        {"negative dash",
         [](Graphics& g) {
             Pen pen;
             pen.dashes = {1, -2};
             g.DrawPath(pen, Rectangle(1, 1, 5, 5));
         }},
        {"infinite width",
         [](Graphics& g) {
             Pen pen;
             pen.width = kInf;
             g.DrawPath(pen, Rectangle(1, 1, 5, 5));
         }},
        {"restore without save", [](Graphics& g) { g.Restore(7); }},
        {"stroke source never begun",
         [](Graphics& g) { g.StrokeWithSource(Pen(), Rectangle(1, 1, 5, 5)); }},
        {"mask source never begun",
         [](Graphics& g) {
             const std::uint8_t opaque[] = {0, 0, 0, 255};
             auto mask = Bitmap::Create(Bitmap::e_bgra32, 1, 1, opaque, 4, nullptr, 0);
             g.SetTransform(Matrix2D(10, 0, 0, 10, 0, 0));
             g.MaskWithSource(*mask, false);
             g.SetTransform(Matrix2D());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(20, 20);
        c.call(canvas.g);
        EXPECT_EQ(canvas.Painted(), 0);
        // The next drawing still lands, under the transform of before.
        canvas.g.FillPath(0xFF000000u, Rectangle(2, 2, 6, 6));
        EXPECT_EQ(canvas.Painted(), 16);
        EXPECT_EQ(canvas.Alpha(3, 3), 255);
    }
}

TEST(GdiGraphics, FarCoordinatesAreHeldOnTheDevice)
{
    // A page background drawn as an enormous rectangle still covers every pixel, and a
    // stroke far outside stays outside.
    Canvas canvas(16, 16);
    canvas.g.SetTransform(Matrix2D(2, 0, 0, 2, 0, 0));
    canvas.g.FillPath(0xFF000000u, Rectangle(-1e12, -1e12, 1e12, 1e12));
    EXPECT_EQ(canvas.Painted(), 256);

    Canvas far(16, 16);
    Path line;
    line.MoveTo(1e15, 1e15);
    line.LineTo(2e15, 1e15);
    far.g.DrawPath(Pen(), line);
    EXPECT_EQ(far.Painted(), 0);
}

// The edge from (200, 150) up and to the left at 45 degrees to the point whose rise above
// the bottom of a 300-pixel-high canvas times its run across is `product`.
double Reach45(double product) { return (-150 + std::sqrt(150.0 * 150 + 4 * product)) / 2; }

TEST(GdiGraphics, PathsTheLibraryWouldMisplaceAreToldApart)
{
    const double bound = mvn::Limits::kMaxEdgeRiseTimesRun;
    const double inside = Reach45(0.999 * bound);
    const double outside = Reach45(1.001 * bound);
    const auto edge = [](double r, bool reversed) {
        Path p;
        p.MoveTo(reversed ? 200 - r : 200, reversed ? 150 - r : 150);
        p.LineTo(reversed ? 200 : 200 - r, reversed ? 150 : 150 - r);
        p.LineTo(200, 300);
        p.CloseFigure();
        return p;
    };
    const auto line = [](double x1, double y1, double x2, double y2) {
        Path p;
        p.MoveTo(x1, y1);
        p.LineTo(x2, y2);
        return p;
    };
    Pen narrow;
    narrow.width = 10;
    Pen wide = narrow;
    wide.width = 200000;
    Pen mitered = narrow;
    mitered.width = 1000;
    mitered.miter_limit = 1000;
    Pen rounded = mitered;
    rounded.join = mvn::Platform::Gdi::LineJoin::e_round;
    struct Case {
        const char* name;
        Path path;
        Matrix2D matrix;
        const Pen* pen;
        bool exact;
    };
    Path curve;
    curve.MoveTo(100, 100);
    curve.BezierTo(-300000, -300000, 300000, -300000, 300, 100);
    // Two sides of a triangle whose third, closing the subpath, is the slanted one.
    Path open;
    open.MoveTo(200, 150);
    open.LineTo(200 - outside, 150);
    open.LineTo(200 - outside, 150 - outside);
    Path beyond = line(100, 100, 200, 200);
    beyond.LineTo(5000000, 200);
    Path nan = line(0, 0, 10, 10);
    nan.LineTo(std::nan(""), 3);
    const Case cases[] = {
        {"a triangle on the canvas", Rectangle(10, 10, 300, 200), Matrix2D(), nullptr, true},
        {"a 45-degree edge just inside the bound", edge(inside, false), Matrix2D(), nullptr, true},
        {"the same just outside it", edge(outside, false), Matrix2D(), nullptr, false},
        {"the same drawn the other way", edge(outside, true), Matrix2D(), nullptr, false},
        {"the same in units of a thousand pixels",
         [&] {
             Path p;
             p.MoveTo(0.2, 0.15);
             p.LineTo((200 - outside) / 1000, (150 - outside) / 1000);
             p.LineTo(0.2, 0.3);
             return p;
         }(),
         Matrix2D(1000, 0, 0, 1000, 0, 0), nullptr, false},
        {"a slanted edge closing a subpath", open, Matrix2D(), nullptr, false},
        {"an upright edge of 8,000,000 pixels", line(200, -4000000, 200, 4000000), Matrix2D(),
         nullptr, true},
        {"a level edge across 8,000,000 pixels", line(-4000000, 100, 4000000, 100), Matrix2D(),
         nullptr, true},
        {"a slanted edge wholly above the canvas", line(-4000000, -10, 4000000, -4000000),
         Matrix2D(), nullptr, true},
        {"a point beyond the range", beyond, Matrix2D(), nullptr, false},
        {"a curve whose control points reach far up", curve, Matrix2D(), nullptr, false},
        {"a point that is not a number", nan, Matrix2D(), nullptr, false},
        {"a line stroked 10 wide", line(100, 100, 300, 200), Matrix2D(), &narrow, true},
        {"the same 200,000 wide", line(100, 100, 300, 200), Matrix2D(), &wide, false},
        {"1000 wide with miters up to 1000 widths", line(100, 100, 300, 200), Matrix2D(), &mitered,
         false},
        {"the same round-joined", line(100, 100, 300, 200), Matrix2D(), &rounded, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(400, 300);
        canvas.g.SetTransform(c.matrix);
        EXPECT_EQ(canvas.g.CanDrawExactly(c.path, c.pen), c.exact);
    }
}

TEST(GdiGraphics, SlantedEdgesItAcceptsAreDrawnWhereTheyRun)
{
    // Below a 45-degree edge through (200, 150) from just inside the bound above the canvas
    // to (450, 400) below it, anti-aliased: every pixel a pixel and a half off the edge is
    // wholly in or out. (Rise 150 + r times run r + 250.)
    const double t = 0.999 * mvn::Limits::kMaxEdgeRiseTimesRun;
    const double r = (-400 + std::sqrt(400.0 * 400 - 4 * (150.0 * 250 - t))) / 2;
    Path below;
    below.MoveTo(200 - r, 150 - r);
    below.LineTo(450, 400);
    below.LineTo(200 - r, 400);
    below.CloseFigure();
    Canvas c(400, 300);
    c.g.SetAntialias(true);
    ASSERT_TRUE(c.g.CanDrawExactly(below));
    c.g.FillPath(0xFF000000u, below);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const double d = ((y + 0.5) - 150) - ((x + 0.5) - 200);  // below is positive
            if (std::fabs(d) < 1.5 * std::sqrt(2.0)) continue;
            wrong += c.Alpha(x, y) != (d > 0 ? 255 : 0);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Painted runs of row y: lengths of painted and unpainted stretches from x = 0.
std::vector<int> Runs(const Canvas& c, int y)
{
    std::vector<int> runs;
    bool painted = c.Alpha(0, y) != 0;
    int n = 0;
    for (int x = 0; x < c.width; ++x) {
        const bool p = c.Alpha(x, y) != 0;
        if (p != painted) {
            runs.push_back(n);
            n = 0;
            painted = p;
        }
        ++n;
    }
    runs.push_back(n);
    return runs;
}

TEST(GdiGraphics, DashesAreInPenWidthsAndHairlinesInPixels)
{
    Path line;
    line.MoveTo(0, 5);
    line.LineTo(24, 5);
    {
        // Width 2 under a scale of 1: dashes of 3 and 1 pen widths are 6 and 2 pixels.
        Canvas c(24, 10);
        Pen pen;
        pen.width = 2;
        pen.dashes = {3, 1};
        c.g.DrawPath(pen, line);
        EXPECT_EQ(Runs(c, 4), (std::vector<int>{6, 2, 6, 2, 6, 2}));
        EXPECT_EQ(c.Alpha(1, 5), 255);
        EXPECT_EQ(c.Alpha(1, 6), 0);  // two rows wide
    }
    {
        // Width 0 under a scale of 4: one device pixel wide, dashes counted in device pixels.
        Canvas c(24, 10);
        c.g.SetTransform(Matrix2D(4, 0, 0, 4, 0, 0));
        Path scaled;
        scaled.MoveTo(0, 1.375);
        scaled.LineTo(6, 1.375);
        Pen pen;
        pen.width = 0;
        pen.dashes = {4, 2};
        c.g.DrawPath(pen, scaled);
        EXPECT_EQ(Runs(c, 5), (std::vector<int>{4, 2, 4, 2, 4, 2, 4, 2}));
        EXPECT_EQ(c.Painted(), 16);
    }
    {
        // A dash pattern of no length draws solid.
        Canvas c(24, 10);
        Pen pen;
        pen.width = 2;
        pen.cap = LineCap::e_flat;
        pen.dashes = {0, 0};
        c.g.DrawPath(pen, line);
        EXPECT_EQ(Runs(c, 4), (std::vector<int>{24}));
    }
}

TEST(GdiGraphics, BitmapsArePremultipliedAndDrawnFirstRowAtZero)
{
    // Two rows of a 2 x 2 indexed bitmap: entry 0 half-transparent red, entry 1 opaque blue.
    const std::uint32_t palette[2] = {0x80FF0000u, 0xFF0000FFu};
    const std::uint8_t rows[] = {0x40, 0, 0, 0, 0x80, 0, 0, 0};  // 01 / 10
    auto bitmap = Bitmap::Create(Bitmap::e_indexed1, 2, 2, rows, 4, palette, 2);
    ASSERT_TRUE(bitmap);
    const std::uint8_t* p = bitmap->GetPixels();
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 0, 128, 128}));
    EXPECT_EQ((std::vector<int>{p[4], p[5], p[6], p[7]}), (std::vector<int>{255, 0, 0, 255}));

    // Drawn into the unit square scaled to 8 x 8 pixels: row 0 of the bitmap at the top.
    Canvas c(8, 8);
    c.g.SetTransform(Matrix2D(8, 0, 0, 8, 0, 0));
    c.g.DrawImage(*bitmap, false);
    EXPECT_EQ(c.At(1, 1)[2], 128);  // red, half covered
    EXPECT_EQ(c.At(6, 1)[0], 255);  // blue
    EXPECT_EQ(c.At(1, 6)[0], 255);
    EXPECT_EQ(c.At(6, 6)[2], 128);

    // Straight 32-bit pixels become premultiplied.
    const std::uint8_t bgra[] = {200, 100, 50, 51};
    auto straight = Bitmap::Create(Bitmap::e_bgra32, 1, 1, bgra, 4, nullptr, 0);
    ASSERT_TRUE(straight);
    const std::uint8_t* q = straight->GetPixels();
    EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}), (std::vector<int>{40, 20, 10, 51}));
}

TEST(GdiGraphics, PicturesWiderThanTheLibraryHoldsBecomeBitmapsOfAveragedPixels)
{
    // 40000 x 2 pixels of 24 bits, black and white by turns in the first row, blue and red in
    // the second: 20000 x 2 pixels, each the average of two.
    const int width = 40000;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * 3 * 2);
    for (int x = 0; x < width; ++x) {
        std::uint8_t* top = &rows[static_cast<std::size_t>(x) * 3];
        std::uint8_t* bottom = top + static_cast<std::size_t>(width) * 3;
        top[0] = top[1] = top[2] = x % 2 ? 255 : 0;
        bottom[0] = x % 2 ? 0 : 255;  // blue, then red
        bottom[2] = x % 2 ? 255 : 0;
    }
    auto bitmap = Bitmap::Create(Bitmap::e_bgr24, width, 2, rows.data(), width * 3, nullptr, 0);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetWidth(), 20000);
    EXPECT_EQ(bitmap->GetHeight(), 2);
    const std::uint8_t* p = bitmap->GetPixels();
    const std::uint8_t* q = p + bitmap->GetStride() + 4 * 19999;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{128, 128, 128, 255}));
    EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}), (std::vector<int>{128, 0, 128, 255}));
    // Within the library's sides a picture keeps its pixels; past them the fewest of a whole
    // number of samples each.
    EXPECT_EQ(Bitmap::FittedSide(32766), 32766);
    EXPECT_EQ(Bitmap::FittedSide(32767), 16384);
    EXPECT_EQ(Bitmap::FittedSide(32768), 16384);
    EXPECT_EQ(Bitmap::FittedSide(34862), 17431);
    EXPECT_EQ(Bitmap::FittedSide(1 << 24), 32705);
}

TEST(GdiGraphics, SmoothingAveragesTheMostPixelsItSaysAlongTheirSteepestDirection)
{
    // Columns of 1600 pixels, black 8 and white 8 by turns, drawn smoothed across 24 of them a
    // device pixel (as GetAveragedSides measures it), upright and slanted: each device pixel
    // averages only the kMostAveraged (16) pixels about its middle, a whole black and white
    // pair, so the drawing is a flat grey, where the whole footprint of 24 would alternate
    // between a third and two thirds black. Across 12 a pixel (fewer than 16) it averages the
    // whole footprint and the pixels alternate so.
    const int width = 1600;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * 4);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = (i % width / 8) % 2;
    const std::uint32_t palette[2] = {0xFF000000u, 0xFFFFFFFFu};
    auto bitmap = Bitmap::Create(Bitmap::e_indexed8, width, 4, rows.data(), width, palette, 2);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(Graphics::kMostAveraged, 16);
    struct Case {
        const char* name;
        Matrix2D square;
        double per_pixel;  // bitmap pixels a device pixel across
    };
    const Case cases[] = {
        {"upright, 24 a pixel", Matrix2D(width / 24.0, 0, 0, 20, 0, 0), 24},
        // 12 a pixel along the square's side, 24 along the direction across which the
        // columns change fastest.
        {"slanted, 24 a pixel", Matrix2D(width / 12.0, 0, std::sqrt(1200.0), 20, 0, 0), 24},
        {"upright, 12 a pixel", Matrix2D(width / 12.0, 0, 0, 20, 0, 0), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double across = 0;
        double down = 0;
        Graphics::GetAveragedSides(c.square, across, down);
        EXPECT_NEAR(width / across, c.per_pixel, 1e-9);
        EXPECT_NEAR(down, 20, 1e-9);
        Canvas canvas(200, 20);
        canvas.g.SetTransform(c.square);
        canvas.g.DrawImage(*bitmap, true);
        int low = 255;
        int high = 0;
        for (int x = 40; x < 60; ++x) {
            low = std::min(low, static_cast<int>(canvas.At(x, 10)[0]));
            high = std::max(high, static_cast<int>(canvas.At(x, 10)[0]));
        }
        if (c.per_pixel > Graphics::kMostAveraged) {
            EXPECT_LE(high - low, 2);
            EXPECT_NEAR(low, 128, 2);
        } else {
            EXPECT_GE(high - low, 60);
        }
    }
    // A transform that cannot be inverted has no sides.
    double across = 1;
    double down = 1;
    Graphics::GetAveragedSides(Matrix2D(1, 2, 2, 4, 0, 0), across, down);
    EXPECT_EQ(across, 0);
    EXPECT_EQ(down, 0);
}

TEST(GdiGraphics, BitmapsOfTheMostSidesAPlacementTakesAreDrawnWhole)
{
    // The library leaves out, without an error, a drawing in which it would reach a bitmap
    // coordinate past 32767; the most sides a placement takes are drawn whole, each in turn with
    // two pixels the other way: upright over 500 x 100 pixels (fewer than 32766 across), turned,
    // slanted, two pixels wide (a pixel spans many), and a tenth of a pixel wide laid in a whole
    // one.
    struct Case {
        const char* name;
        Matrix2D square;
        Matrix2D samples;
        int below;  // the most pixels across are fewer than this
    };
    const double c = std::cos(0.5236);
    const double s = std::sin(0.5236);
    const Case cases[] = {
        {"upright", Matrix2D(500, 0, 0, 100, 50, 20), Matrix2D(500, 0, 0, 100, 50, 20), 32727},
        {"turned", Matrix2D(500 * c, 500 * s, -100 * s, 100 * c, 100, 20),
         Matrix2D(500 * c, 500 * s, -100 * s, 100 * c, 100, 20), 32727},
        {"slanted", Matrix2D(450, 0, 50, 100, 20, 20), Matrix2D(450, 0, 50, 100, 20, 20), 32727},
        {"two pixels wide", Matrix2D(2, 0, 0, 100, 50, 20), Matrix2D(2, 0, 0, 100, 50, 20), 20000},
        {"a tenth of a pixel wide", Matrix2D(1, 0, 0, 100, 50, 20),
         Matrix2D(0.1, 0, 0, 100, 50.45, 20), 2000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas whole(600, 400);
        whole.g.SetTransform(k.square);
        whole.g.FillRectangle(0xFF000000u, 0, 0, 1, 1);
        int most_width = 0;
        int most_height = 0;
        whole.g.GetMostBitmapSides(&k.samples, most_width, most_height);
        EXPECT_LT(most_width, k.below);
        for (const bool across : {true, false}) {
            const int w = across ? most_width : 2;
            const int h = across ? 2 : most_height;
            const std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 3, 0);
            const auto bitmap =
                Bitmap::Create(Bitmap::e_bgr24, w, h, rows.data(), w * 3, nullptr, 0);
            ASSERT_TRUE(bitmap);
            for (const bool smooth : {false, true}) {
                Canvas canvas(600, 400);
                canvas.g.SetTransform(k.square);
                canvas.g.DrawImage(*bitmap, smooth, true, &k.samples);
                EXPECT_EQ(canvas.Painted(), whole.Painted()) << w << " x " << h;
            }
        }
    }
}

TEST(GdiGraphics, BitmapsFarFromTheOriginAreDrawnTurnedAndFlippedAlike)
{
    // A bitmap of 2 x 1000 pixels over 150 x 42 device pixels (a device pixel spans 24 of its
    // rows), 2,400 pixels from the device's origin: turned a quarter either way or laid across a
    // diagonal the library could not take its placement apart there, drew nothing and stopped
    // drawing for good. Each way it covers the square a fill covers, drawn, through its alpha,
    // over the whole clip and inside collected drawing, and the graphics draws on after it.
    struct Case {
        const char* name;
        Matrix2D square;
    };
    const Case cases[] = {
        {"upright", Matrix2D(150, 0, 0, 42, 2400, 20)},
        {"half turn", Matrix2D(-150, 0, 0, -42, 2550, 62)},
        {"flipped", Matrix2D(-150, 0, 0, 42, 2550, 20)},
        {"quarter turn", Matrix2D(0, 150, -42, 0, 2500, 20)},
        {"three quarters", Matrix2D(0, -150, 42, 0, 2458, 170)},
        {"transposed", Matrix2D(0, 150, 42, 0, 2458, 20)},
        {"anti-transposed", Matrix2D(0, -150, -42, 0, 2500, 170)},
    };
    const std::vector<std::uint8_t> rows(2 * 1000 * 3, 0);
    const auto bitmap = Bitmap::Create(Bitmap::e_bgr24, 2, 1000, rows.data(), 6, nullptr, 0);
    ASSERT_TRUE(bitmap);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas whole(2600, 200);
        whole.g.SetTransform(k.square);
        whole.g.FillRectangle(0xFF000000u, 0, 0, 1, 1);
        ASSERT_GT(whole.Painted(), 6000);
        for (const BitmapWay way : kBitmapWays) {
            for (const bool smooth : {false, true}) {
                SCOPED_TRACE(static_cast<int>(way) * 2 + smooth);
                Canvas c(2600, 200);
                c.g.SetTransform(k.square);
                DrawBitmap(c, *bitmap, smooth, way);
                EXPECT_EQ(c.Painted(), whole.Painted());
                EXPECT_EQ(c.g.GetRefusedCount(), 0);
                c.g.FillRectangle(0xFF0000FFu, 0, 0, 2, 2);
                EXPECT_EQ(c.Alpha(1, 1), 255);
            }
        }
    }
}

TEST(GdiGraphics, BitmapsOverPixelsTheLibraryCannotTakeAtOnceAreDrawnInPieces)
{
    // The library leaves out, without an error, a bitmap drawn over nearly 32767 pixels across,
    // or over fewer that lie far from where the bitmap's pixels it reads begin: a bitmap over
    // every pixel of the widest pixels drawn into, one a pixel a sample over them, and one
    // enlarged six times from 90,000 pixels off (upright, tall, and turned a quarter). Each is
    // drawn whole, every pixel with the sample under its middle: drawn, over the whole clip, as
    // the alpha collected drawing is painted through, and inside collected drawing; and the
    // graphics draws on after it. Pixels of 32767 across cannot be drawn into.
    struct Case {
        const char* name;
        int width;
        int height;
        int across;  // the bitmap's samples, one row (a column when tall)
        bool tall;
        Matrix2D square;
        Matrix2D unit;  // device to the bitmap's unit square, for the sample of a pixel
    };
    const int side = Graphics::kMaxSide;
    std::vector<std::uint8_t> wider(static_cast<std::size_t>(side + 1) * 4);
    EXPECT_FALSE(Graphics(wider.data(), side + 1, 1, (side + 1) * 4).IsValid());
    const Case cases[] = {
        {"over all of the widest", side, 4, 2000, false, Matrix2D(side, 0, 0, 4, 0, 0),
         Matrix2D(1.0 / side, 0, 0, 0.25, 0, 0)},
        {"a pixel a sample", side, 4, Bitmap::kMaxSide, false,
         Matrix2D(Bitmap::kMaxSide, 0, 0, 4, 0, 0),
         Matrix2D(1.0 / Bitmap::kMaxSide, 0, 0, 0.25, 0, 0)},
        {"enlarged from far off", 30000, 4, 20000, false, Matrix2D(120000, 0, 0, 4, -90000, 0),
         Matrix2D(1.0 / 120000, 0, 0, 0.25, 0.75, 0)},
        {"tall", 4, 30000, 20000, true, Matrix2D(4, 0, 0, 120000, 0, -90000),
         Matrix2D(0.25, 0, 0, 1.0 / 120000, 0, 0.75)},
        {"turned a quarter", 30000, 4, 20000, true, Matrix2D(0, 4, 120000, 0, -90000, 0),
         Matrix2D(0, 1.0 / 120000, 0.25, 0, 0, 0.75)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Sample i is (i & 255, i >> 8, 128) in blue, green, red.
        const int w = k.tall ? 1 : k.across;
        const int h = k.tall ? k.across : 1;
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(k.across) * 3);
        for (int i = 0; i < k.across; ++i) {
            rows[3 * i] = static_cast<std::uint8_t>(i & 255);
            rows[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
            rows[3 * i + 2] = 128;
        }
        const auto bitmap = Bitmap::Create(Bitmap::e_bgr24, w, h, rows.data(), w * 3, nullptr, 0);
        ASSERT_TRUE(bitmap);
        ASSERT_EQ(bitmap->GetWidth() * bitmap->GetHeight(), k.across);
        for (const BitmapWay way : kBitmapWays) {
            for (const bool smooth : {false, true}) {
                SCOPED_TRACE(static_cast<int>(way) * 2 + smooth);
                Canvas c(k.width, k.height);
                c.g.SetTransform(k.square);
                DrawBitmap(c, *bitmap, smooth, way);
                EXPECT_EQ(c.Painted(), k.width * k.height);
                EXPECT_EQ(c.g.GetRefusedCount(), 0);
                if (!smooth && way != e_mask) {
                    int wrong = 0;
                    for (int y = 0; y < k.height; ++y) {
                        for (int x = 0; x < k.width; ++x) {
                            double u = x + 0.5;
                            double v = y + 0.5;
                            k.unit.Mult(u, v);
                            const int sample = static_cast<int>((k.tall ? v : u) * k.across);
                            const std::uint8_t* p = c.At(x, y);
                            wrong += std::abs(p[0] + 256 * p[1] - sample) > 1 || p[2] != 128;
                        }
                    }
                    EXPECT_EQ(wrong, 0);
                }
                c.g.FillRectangle(0xFF0000FFu, 0, 0, 2, 2);
                EXPECT_EQ(c.At(1, 1)[0], 255);
            }
        }
    }
}

TEST(GdiGraphics, BitmapSpansReadEverySampleOnceOrTheOneUnderTheMiddle)
{
    struct Case {
        int samples;
        int cells;
        std::vector<int> first;
        std::vector<int> count;
    };
    const Case cases[] = {
        {4, 2, {0, 2}, {2, 2}},
        {5, 2, {0, 2}, {2, 3}},
        {3, 3, {0, 1, 2}, {1, 1, 1}},
        {2, 5, {0, 0, 1, 1, 1}, {1, 1, 1, 1, 1}},
        {3, 12, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, std::vector<int>(12, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " onto " + std::to_string(c.cells));
        const Bitmap::Spans spans(c.samples, c.cells);
        EXPECT_EQ(spans.first, c.first);
        EXPECT_EQ(spans.count, c.count);
        // Those of a range of the cells only, from its first.
        const Bitmap::Spans part(c.samples, c.cells, 1, c.cells);
        EXPECT_EQ(part.first, std::vector<int>(c.first.begin() + 1, c.first.end()));
        EXPECT_EQ(part.count, std::vector<int>(c.count.begin() + 1, c.count.end()));
    }
    // A range of a side of more cells than a vector of all of them would hold in reason.
    const Bitmap::Spans far(1 << 24, 1 << 24, (1 << 24) - 2, 1 << 24);
    EXPECT_EQ(far.first, (std::vector<int>{(1 << 24) - 2, (1 << 24) - 1}));
    EXPECT_EQ(far.count, (std::vector<int>{1, 1}));
}

TEST(GdiGraphics, BitmapsAreDrawnAtTheOpacityAsked)
{
    // A red bitmap at opacity 0.5 over opaque blue: drawn into the square, over the clip, and
    // in pieces where the library cannot take the placement at once (enlarged from far off);
    // at 1 and past it opaque, at 0 and below it not at all.
    // 20000 x 1: the far placement is one the library cannot take at once.
    std::vector<std::uint8_t> red(20000 * 3, 0);
    for (std::size_t i = 2; i < red.size(); i += 3) red[i] = 255;
    const auto bitmap =
        Bitmap::Create(Bitmap::e_bgr24, 20000, 1, red.data(), red.size(), nullptr, 0);
    ASSERT_TRUE(bitmap);
    struct Case {
        const char* name;
        BitmapWay way;
        Matrix2D square;
    };
    const Case cases[] = {
        {"drawn", e_drawn, Matrix2D(20, 0, 0, 20, 5, 5)},
        {"over the clip", e_over_clip, Matrix2D(20, 0, 0, 20, 5, 5)},
        {"enlarged from far off", e_drawn, Matrix2D(120000, 0, 0, 20, -90000, 5)},
    };
    for (const Case& k : cases) {
        for (const double alpha : {0.5, 1.0, 2.0, 0.0, -1.0}) {
            SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(alpha));
            Canvas c(30, 30);
            c.g.FillRectangle(0xFF0000FFu, 0, 0, 30, 30);
            c.g.SetTransform(k.square);
            if (k.way == e_over_clip) c.g.IntersectClip(Graphics::UnitSquare());
            c.g.DrawImage(*bitmap, false, k.way == e_drawn, nullptr, nullptr, alpha);
            c.g.SetTransform(Matrix2D());
            const int red_share = alpha >= 1 ? 255 : (alpha > 0 ? 128 : 0);
            EXPECT_NEAR(c.At(15, 15)[2], red_share, 1);
            EXPECT_NEAR(c.At(15, 15)[0], 255 - red_share, 1);
            EXPECT_EQ(c.At(15, 15)[3], 255);
            // Outside the square, the blue alone.
            EXPECT_EQ(c.At(2, 2)[0], 255);
            EXPECT_EQ(c.At(2, 2)[2], 0);
            EXPECT_EQ(c.g.GetRefusedCount(), 0);
        }
    }
}

TEST(GdiGraphics, ClipsAndStatesNestByToken)
{
    Canvas c(20, 20);
    const int outer = c.g.Save();
    c.g.IntersectClip(2, 2, 10, 10);
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    c.g.SetTransform(Matrix2D(2, 0, 0, 2, 0, 0));
    ASSERT_TRUE(c.g.GetClipBounds(x1, y1, x2, y2));
    EXPECT_EQ((std::vector<double>{x1, y1, x2, y2}), (std::vector<double>{1, 1, 6, 6}));

    c.g.Save();
    // An even-odd ring: the hole stays clear.
    Path ring = Rectangle(0, 0, 10, 10);
    ring.MoveTo(2, 2);
    ring.LineTo(4, 2);
    ring.LineTo(4, 4);
    ring.LineTo(2, 4);
    ring.CloseFigure();
    ring.SetFillMode(FillMode::e_alternate);
    c.g.IntersectClip(ring);
    c.g.FillPath(0xFF000000u, Rectangle(0, 0, 10, 10));
    EXPECT_EQ(c.Alpha(3, 3), 255);
    EXPECT_EQ(c.Alpha(5, 5), 0);    // the hole
    EXPECT_EQ(c.Alpha(13, 13), 0);  // outside the rectangle clip
    // Back to the outer token: transform and clip of before the first save.
    c.g.Restore(outer);
    EXPECT_TRUE(c.g.GetTransform().IsIdentity());
    c.g.FillPath(0xFF000000u, Rectangle(15, 15, 17, 17));
    EXPECT_EQ(c.Alpha(16, 16), 255);
}

TEST(GdiGraphics, StrokesPaintWithCollectedDrawing)
{
    // A red source collected inside a clip, then a stroke that reaches past it: only the
    // part over the collected paint shows.
    Canvas c(20, 20);
    c.g.BeginStrokeSource();
    c.g.FillPath(0xFFFF0000u, Rectangle(0, 0, 10, 20));
    Pen pen;
    pen.width = 2;
    Path line;
    line.MoveTo(0, 10);
    line.LineTo(20, 10);
    c.g.StrokeWithSource(pen, line);
    EXPECT_EQ(c.At(5, 10)[2], 255);
    EXPECT_EQ(c.Alpha(15, 10), 0);
    EXPECT_EQ(c.Alpha(5, 3), 0);
}

TEST(GdiGraphics, CollectedDrawingPaintsThroughABitmapsAlpha)
{
    // A red source over the whole canvas, painted through a 2 x 1 bitmap (left opaque, right
    // clear) placed over x 4..12, y 4..8: red only over the opaque half, nothing outside.
    Canvas c(20, 20);
    const std::uint8_t halves[] = {0, 0, 0, 255, 0, 0, 0, 0};
    auto mask = Bitmap::Create(Bitmap::e_bgra32, 2, 1, halves, 8, nullptr, 0);
    ASSERT_TRUE(mask);
    c.g.SetTransform(Matrix2D(8, 0, 0, 4, 4, 4));
    c.g.BeginStrokeSource();
    c.g.SetTransform(Matrix2D());
    c.g.FillPath(0xFFFF0000u, Rectangle(0, 0, 20, 20));
    c.g.MaskWithSource(*mask, false);
    EXPECT_EQ(c.At(5, 5)[2], 255);
    EXPECT_EQ(c.Alpha(5, 5), 255);
    EXPECT_EQ(c.Alpha(10, 5), 0);
    EXPECT_EQ(c.Alpha(2, 5), 0);
    EXPECT_EQ(c.Alpha(5, 10), 0);
    EXPECT_EQ(c.Painted(), 16);
    EXPECT_EQ(c.g.GetRefusedCount(), 0);
}

TEST(GdiGraphics, BitmapsLaidOverAnotherSquareArePaddedToTheDrawnOne)
{
    // A 2 x 1 bitmap (opaque blue, opaque green) laid over x 3..7 and shown in the square x
    // 1..10, y 2..4 of the transform: columns 1..4 blue, 5..9 green, the edges padded, nothing
    // outside; drawn and as the alpha collected drawing is painted through.
    const std::uint8_t halves[] = {255, 0, 0, 255, 0, 255, 0, 255};
    auto bitmap = Bitmap::Create(Bitmap::e_bgra32, 2, 1, halves, 8, nullptr, 0);
    ASSERT_TRUE(bitmap);
    const Matrix2D samples(4, 0, 0, 2, 3, 2);
    for (const bool mask : {false, true}) {
        SCOPED_TRACE(mask ? "mask" : "image");
        Canvas c(12, 6);
        c.g.SetTransform(Matrix2D(9, 0, 0, 2, 1, 2));
        if (mask) {
            c.g.BeginStrokeSource();
            c.g.SetTransform(Matrix2D());
            c.g.FillPath(0xFFFF0000u, Rectangle(0, 0, 12, 6));
            c.g.MaskWithSource(*bitmap, false, true, &samples);
        } else {
            c.g.DrawImage(*bitmap, false, true, &samples);
        }
        for (int x = 0; x < 12; ++x) {
            SCOPED_TRACE(x);
            const bool in = x >= 1 && x <= 9;
            EXPECT_EQ(c.Alpha(x, 2), in ? 255 : 0);
            EXPECT_EQ(c.Alpha(x, 1), 0);
            EXPECT_EQ(c.Alpha(x, 4), 0);
            if (in && !mask) {
                EXPECT_EQ(c.At(x, 3)[x <= 4 ? 0 : 1], 255);
            }
        }
        EXPECT_EQ(c.Painted(), 18);
        EXPECT_EQ(c.g.GetRefusedCount(), 0);
    }
}

TEST(GdiGraphics, TiledBitmapsRepeatOverTheWholeClip)
{
    // A 4 x 1 bitmap (opaque blue twice, then clear twice) moved 1 pixel right: columns 1, 2
    // blue, 3, 4 clear, 5, 6 blue, ... on every row of the clip (rows 2..5); the transform
    // plays no part.
    Canvas c(12, 8);
    const std::uint8_t pixels[16] = {255, 0, 0, 255, 255, 0, 0, 255};
    auto tile = Bitmap::Create(Bitmap::e_bgra32, 4, 1, pixels, 16, nullptr, 0);
    ASSERT_TRUE(tile);
    c.g.IntersectClip(0, 2, 12, 4);
    c.g.SetTransform(Matrix2D(3, 0, 0, 3, 0, 0));
    c.g.PaintTiled(*tile, Matrix2D(1, 0, 0, 1, 1, 0));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool blue = y >= 2 && y < 6 && (x + 3) % 4 < 2;
            EXPECT_EQ(c.Alpha(x, y), blue ? 255 : 0) << x << ", " << y;
        }
    }
    EXPECT_EQ(c.g.GetRefusedCount(), 0);
}

// A bitmap repeated under a strong slant runs past the positions the library reads across a
// large clip however its origin is put: it left the whole painting out (positions past 32768
// on 1200 x 1000 pixels slanted 40 to 1), and took a position back into the bitmap one bitmap at
// a time (seconds a page). Painted block by block, every pixel takes the bitmap pixel under its
// centre, directly and through collected drawing, slanted along either axis.
TEST(GdiGraphics, TiledBitmapsSlantedFarAcrossTheClipRepeatEverywhere)
{
    const std::uint8_t pixels[16] = {255, 0, 0, 255, 255, 0, 0, 255};
    auto tile = Bitmap::Create(Bitmap::e_bgra32, 4, 1, pixels, 16, nullptr, 0);
    ASSERT_TRUE(tile);
    struct Case {
        double du_dx;  // the bitmap's u a device pixel right and down (v is the row)
        double du_dy;
    };
    for (const Case k : {Case{1, 40}, Case{40, 1}, Case{-1, -38}}) {
        for (const bool collected : {false, true}) {
            SCOPED_TRACE(std::to_string(k.du_dx) + " " + std::to_string(k.du_dy) +
                         (collected ? ", collected" : ""));
            Canvas c(1200, 1000);
            const Matrix2D to_device = Matrix2D(k.du_dx, 0, k.du_dy, 1, 0, 0).Inverse();
            if (collected) {
                c.g.BeginStrokeSource();
                c.g.PaintTiled(*tile, to_device);
                c.g.SetTransform(Matrix2D());
                c.g.FillWithSource(Rectangle(0, 0, c.width, c.height));
            } else {
                c.g.PaintTiled(*tile, to_device);
            }
            int wrong = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const double u = k.du_dx * (x + 0.5) + k.du_dy * (y + 0.5);
                    const long column = static_cast<long>(std::floor(u));
                    const bool blue = ((column % 4) + 4) % 4 < 2;
                    wrong += c.Alpha(x, y) != (blue ? 255 : 0);
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(c.g.GetRefusedCount(), 0);
        }
    }
}

}  // namespace
