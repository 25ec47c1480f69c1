// Image elements of the page renderer: placement on the device, the choice between resampling,
// bilinear and nearest sampling, the stencil road (an image mask painted in the fill colour),
// the image's own SMask or Mask drawn into a coverage buffer, colour keys, decoding in bands,
// the reuse of decoded samples from the image cache, and the block means that images and masks
// drawn many times smaller than their samples are resampled from (for images read in bands,
// made from block totals the cache keeps for the next placements).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/GState.h"
#include "PDF/Image.h"
#include "PDF/Image/Image2CMYK.h"
#include "PDF/Image/Image2CMYKA.h"
#include "PDF/Image/Image2DeviceN.h"
#include "PDF/Image/Image2RGB.h"
#include "PDF/Image/Image2RGBA.h"
#include "PDF/Image/ImageConverter.h"
#include "PDF/Image/ImageMatte.h"
#include "PDF/Render/CacheLockList.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/PDFAGG/FillColor.h"
#include "PDF/Render/PDFAGG/ImageBands.h"
#include "PDF/Render/PDFAGG/ImageSamples.h"
#include "PDF/Render/PDFAGG/ImageSpanSetup.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/Render/ScanlineRender.h"
#include "PDF/Render/SpanFillSetup.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

using LockList = Raster::CacheLockList<ImageCache>;

enum SamplingMode { e_resample, e_bilinear, e_nearest };

SamplingMode ModeOf(bool interpolate, bool resample)
{
    if (interpolate && resample) return e_resample;
    return interpolate ? e_bilinear : e_nearest;
}

// Cache forms: sampled images by layout, target channels and spot planes; stencils and the two
// kinds of mask image (read inverted or not) each apart.
std::uint32_t SampledForm(const ImageLayoutChoice& l, int t)
{
    return 1u + static_cast<std::uint32_t>(l.layout) + (static_cast<std::uint32_t>(t) << 4) +
           (static_cast<std::uint32_t>(l.k) << 8);
}
constexpr std::uint32_t kStencilForm = 0x80000001u;
constexpr std::uint32_t kSoftMaskForm = 0x80000002u;
constexpr std::uint32_t kMaskForm = 0x80000003u;
constexpr std::uint32_t kSoftMaskInDataForm = 0x80000004u;
// A one-bit mask decoded reduced is kept apart for each pair of factors (at most 2047 each).
std::uint32_t ReducedForm(std::uint32_t form, const MaskReduction& r)
{
    if (r.IsNone()) return form;
    return form | (static_cast<std::uint32_t>(r.x) << 8) | (static_cast<std::uint32_t>(r.y) << 19);
}

// The block totals of a sampled image of form `form` read reduced by r (ReadBlockTotals), kept
// for the placements that read the same reduction or one whose blocks r's blocks evenly nest
// in: the form with a flag and the factors (each at most kMostTotalsFactor) above it.
constexpr std::uint64_t kTotalsFlag = std::uint64_t(1) << 63;
constexpr int kMostTotalsFactor = (1 << 15) - 1;
std::uint64_t TotalsForm(std::uint32_t form, const MaskReduction& r)
{
    return kTotalsFlag | (static_cast<std::uint64_t>(r.x) << 47) |
           (static_cast<std::uint64_t>(r.y) << 32) | form;
}
// Samples a block of kept totals holds at most, so that a total of bytes fits 32 bits.
constexpr std::uint64_t kMostTotalsBlock = 0xFFFFFFFFu / 255;

// The levels a set and a clear bit of a one-bit mask stand for (as its span reads them).
void BitLevels(SDF::Obj* decode, bool invert, std::uint8_t& set, std::uint8_t& clear)
{
    double d0 = 0, d1 = 1;
    const bool pair = Raster::ReadDecodePair(decode, d0, d1);
    Raster::StencilMaskSpan::DecodeLevels(pair, d0, d1, invert, set, clear);
}

bool Cancelled(const std::atomic<std::uint8_t>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed) != 0;
}

void AddQuad(Raster::ScanlineRasterizer& ras, const Point* p)
{
    ras.MoveTo(p[0].x, p[0].y);
    for (int i = 1; i < 4; ++i) ras.LineTo(p[i].x, p[i].y);
    ras.ClosePolygon();
}

// The map from device pixels to the samples of a w x h image drawn over the unit square of m.
Common::Matrix2D SampleMap(const Common::Matrix2D& m, double w, double h)
{
    return Common::ConcatPDF(Common::Matrix2D(1.0 / w, 0, 0, -1.0 / h, 0, 1), m).Inverse();
}

// Whether resampling the samples of a w x h image drawn over the unit square of m cannot
// average each device pixel's whole footprint in them.
bool ResamplingLimited(const Common::Matrix2D& m, double w, double h)
{
    return Raster::ImageResampleSpan<Raster::PixelRowSource, Raster::PixelChannels>::LimitsScale(
        SampleMap(m, w, h));
}

// Device corners M(0, 0), M(1, 0), M(1, 1), M(0, 1) of the unit square.
void UnitCorners(const Common::Matrix2D& m, Point* p, double top = 1, double bottom = 0)
{
    p[0] = Point(0, bottom);
    p[1] = Point(1, bottom);
    p[2] = Point(1, top);
    p[3] = Point(0, top);
    for (int i = 0; i < 4; ++i) m.Mult(p[i].x, p[i].y);
}

// A band of an image's grid (its samples, or the block means of a reduction: the samples its
// generators read) and what those need: the grid rows it holds and the device pixels it draws.
struct Band {
    const ImageLayoutChoice* layout;
    const ColorSpace* cs;
    SDF::Obj* decode;
    SamplingMode mode;
    bool overprint;
    int overprint_mode;
    int t;
    int spot_planes;
    bool reduced;                 // the grid holds block means, drawn by resampling
    const Common::Matrix2D* map;  // device pixels to the grid
    // The grid rows [first, first + rows) of the columns [column, column + width), `stride`
    // bytes apart (0: every row the same), `size` bytes in all.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t stride = 0;
    std::int64_t column = 0;
    std::int64_t first = 0;
    int width = 0;
    int rows = 0;
    BandPixels* pixels = nullptr;  // the device pixels the band draws (null: all)
};

// Fills the shape in the context's rasterizer with the generator's colours: every pixel, or
// those of a band.
template <class Generator, class Setup>
void Fill(RenderPage& rp, Generator& gen, Setup& setup, BandPixels* band)
{
    if (!band) {
        Raster::DispatchSpansClipped(rp, nullptr, gen, setup);
        return;
    }
    BandSpans<Generator> spans(gen, *band);
    if (rp.m_use_multi_clip) {
        BandRenderer<Raster::MultiClipRenderer> ren(rp.m_multi_clip, *band);
        Raster::RenderSpansClipped(rp, rp.m_rasterizer, ren, spans, setup);
    } else {
        BandRenderer<Raster::BaseRenderer> ren(rp.m_renderer, *band);
        Raster::RenderSpansClipped(rp, rp.m_rasterizer, ren, spans, setup);
    }
}

// Fills the band's pixels with the generator of the sampling mode over `src` (its output rule
// `Output`), chosen once per band: resampling, bilinear or nearest. The generator's arguments
// after the interpolator follow; `end` bounds the resampling walk over decoded pixel rows.
template <class Output, class Source, class Setup, class... Args>
void FillSampled(RenderPage& rp, const Band& b, SamplingMode mode, Source& src, Setup& setup,
                 const std::uint8_t* end, const Args&... args)
{
    Raster::SpanInterpolator it(*b.map);
    it.SetOffset(b.column, b.first);
    switch (mode) {
    case e_resample: {
        Raster::ImageResampleSpan<Source, Output> gen(src, it, args...);
        if constexpr (std::is_same_v<Source, Raster::PixelRowSource>) gen.SetEnd(end);
        Fill(rp, gen, setup, b.pixels);
        break;
    }
    case e_bilinear: {
        Raster::ImageFilterSpan<Source, Raster::BilinearFilter, Output> gen(src, it, args...);
        Fill(rp, gen, setup, b.pixels);
        break;
    }
    case e_nearest: {
        Raster::ImageFilterSpan<Source, Raster::NearestFilter, Output> gen(src, it, args...);
        Fill(rp, gen, setup, b.pixels);
        break;
    }
    }
}

// Output of a value source of levels between the two colours of one-bit samples: level v
// becomes the span colour of the pixel that mixes the set bits' colour v / 255 with the clear
// bits' colour, read under the pixel layout's channel rules (as resampling those pixels reads
// their mean).
class MixedColours {
public:
    using Record = Raster::DeviceColor;

    MixedColours(const Raster::DeviceColor& set, const Raster::DeviceColor& clear,
                 const Raster::PixelChannels& ch)
    {
        const unsigned n = ch.GetPixelBytes();
        Raster::detail::DispatchPixelRule(ch, [&]<int Kind, bool Alpha>() {
            const Raster::detail::PixelRule<Kind, Alpha> rule(ch);
            for (unsigned v = 0; v < 256; ++v) {
                std::uint8_t p[Raster::DeviceColor::kMaxChannels + 1] = {};
                for (unsigned k = 0; k < n; ++k)
                    p[k] = static_cast<std::uint8_t>((set.c[k] * v + clear.c[k] * (255 - v) + 127) /
                                                     255);
                Raster::DeviceColor& colour = m_colours[v];
                colour = Raster::DeviceColor{};
                rule.Copy(colour, p);
            }
        });
    }

    // The colour bytes of level v; the flag byte is left as it is.
    void Write(Raster::DeviceColor& out, unsigned v) const
    {
        std::memcpy(out.c, m_colours[v & 255].c, sizeof(out.c));
    }

private:
    Raster::DeviceColor m_colours[256];
};

// Whether a band's one-bit samples are levels of gray read through a colour lookup, not two
// device colours.
bool GrayBits(const Band& b)
{
    return b.layout->layout == e_layout_bits && b.cs->GetType() != ColorSpace::e_separation &&
           b.cs->GetType() != ColorSpace::e_indexed;
}

// The device colours of a set and a clear bit of a band of one-bit samples in two colours: fill
// conversions of the Decode values (the fill's own paint mode is set by its set-up).
void BitColours(RenderPage& rp, const Band& b, Raster::DeviceColor& set, Raster::DeviceColor& clear)
{
    const int paint_mode = rp.m_state.m_paint_mode;
    const int components = rp.m_state.m_source_components;
    auto convert = [&](const ColorSpace& cs, const Common::ColorValue& v, double a, bool op,
                       int kind, Raster::DeviceColor& out) {
        return SetFillColor(rp.m_state, cs, v, out, nullptr, a, op, kind);
    };
    const Raster::StencilColorSource made = Raster::MakeStencilColorSource(
        rp.m_state, convert, *b.cs, b.overprint, b.width, b.rows,
        static_cast<int>(b.layout->row_bytes), b.data, b.size, b.decode);
    // A set bit is the sample 1 and takes the colour of the second Decode value.
    set = made.GetColor1();
    clear = made.GetColor0();
    rp.m_state.m_paint_mode = paint_mode;
    rp.m_state.m_source_components = components;
}

// Grid rows (columns) around a pixel centre's row (column) that the sampling of a pixel reads
// through `map`: a resampling filter up to its scale (at least 1) times the kernel's diameter,
// and more for the positions' rounding; the nearest and bilinear samplings (mode) the row of the
// centre's position, rounded, and the one after it, however far apart the pixels lie.
std::int64_t FootprintRows(const Common::Matrix2D& map, SamplingMode mode = e_resample)
{
    if (mode != e_resample) return 2;
    const double scale = std::max(1.0, std::hypot(map.m_b, map.m_d));
    return static_cast<std::int64_t>(std::ceil(scale * Raster::ImageFilterLut::kDiameter)) + 2;
}
std::int64_t FootprintColumns(const Common::Matrix2D& map)
{
    const double scale = std::max(1.0, std::hypot(map.m_a, map.m_c));
    return static_cast<std::int64_t>(std::ceil(scale * Raster::ImageFilterLut::kDiameter)) + 2;
}

// The part of a grid of rw x rh, reached from device pixels through map, that the sampling of
// the pixels inside the quadrilateral poly and the device rectangle reads; empty when no pixel
// is drawn.
ReducedPart VisiblePart(Raster::ClipRect rect, const Point* poly, const Common::Matrix2D& map,
                        std::int64_t rw, std::int64_t rh)
{
    rect.Normalize();
    double x1 = rect.x1, y1 = rect.y1, x2 = rect.x2, y2 = rect.y2;
    double px1 = poly[0].x, py1 = poly[0].y, px2 = poly[0].x, py2 = poly[0].y;
    for (int i = 1; i < 4; ++i) {
        px1 = std::min(px1, poly[i].x);
        py1 = std::min(py1, poly[i].y);
        px2 = std::max(px2, poly[i].x);
        py2 = std::max(py2, poly[i].y);
    }
    x1 = std::max(x1, px1);
    y1 = std::max(y1, py1);
    x2 = std::min(x2, px2);
    y2 = std::min(y2, py2);
    if (!(x2 > x1 && y2 > y1)) return ReducedPart{};
    // Whole pixels and one more on each side.
    x1 = std::floor(x1) - 1;
    y1 = std::floor(y1) - 1;
    x2 = std::ceil(x2) + 1;
    y2 = std::ceil(y2) + 1;
    double u1 = HUGE_VAL, v1 = HUGE_VAL, u2 = -HUGE_VAL, v2 = -HUGE_VAL;
    for (const Point& p : {Point(x1, y1), Point(x2, y1), Point(x2, y2), Point(x1, y2)}) {
        double u = p.x, v = p.y;
        map.Mult(u, v);
        u1 = std::min(u1, u);
        v1 = std::min(v1, v);
        u2 = std::max(u2, u);
        v2 = std::max(v2, v);
    }
    const double across = static_cast<double>(FootprintColumns(map));
    const double down = static_cast<double>(FootprintRows(map));
    const ReducedPart whole{0, 0, rw, rh};
    if (!std::isfinite(u1 + v1 + u2 + v2 + across + down)) return whole;
    const auto clamp = [](double v, std::int64_t n) {
        return static_cast<std::int64_t>(std::clamp(v, 0.0, static_cast<double>(n)));
    };
    const std::int64_t a = clamp(std::floor(u1) - across, rw);
    const std::int64_t c = clamp(std::ceil(u2) + across, rw);
    const std::int64_t top = clamp(std::floor(v1) - down, rh);
    const std::int64_t bottom = clamp(std::ceil(v2) + down, rh);
    if (c <= a || bottom <= top) return ReducedPart{};
    return ReducedPart{a, top, c - a, bottom - top};
}

// Fills the band's pixels in the context's rasterizer with its grid rows: the generator of the
// layout's source and the sampling mode; a reduced grid by resampling its block means (pixels
// stay pixels; one-bit samples in two colours are bytes of the share of set bits, which mix the
// colours; gray levels and one-bit levels bytes of their mean level).
void DrawBand(RenderPage& rp, const Band& b)
{
    ColorantConversions conv{rp.m_state, *b.cs, b.spot_planes};
    auto setup = Raster::ImageSpanSetup(&conv, b.overprint, b.overprint_mode);
    const ImageLayoutChoice& l = *b.layout;
    const int stride = static_cast<int>(b.stride);
    std::uint8_t* data = const_cast<std::uint8_t*>(b.data);
    const unsigned w = static_cast<unsigned>(b.width);
    const unsigned h = static_cast<unsigned>(b.rows);
    const std::uint8_t* end = b.data + b.size;
    const bool pixels = l.layout == e_layout_keyed || l.layout == e_layout_device;
    const bool alpha = l.layout == e_layout_keyed;
    const bool gray_bits = GrayBits(b);
    // Bytes of a reduced sample: the layout's pixel, or one level.
    const Raster::RenderingBuffer rows(data, w, h, stride);
    if (b.reduced) {
        if (pixels) {
            Raster::PixelRowSource src(rows, static_cast<unsigned>(l.pixel_bytes), b.size);
            FillSampled<Raster::PixelChannels>(rp, b, e_resample, src, setup, end, alpha, b.t, l.k);
        } else if (l.layout == e_layout_bits && !gray_bits) {
            // The share of set bits, which picks the mix of the two colours.
            Raster::DeviceColor set, clear;
            BitColours(rp, b, set, clear);
            Raster::ByteSampleSource src(rows, b.size);
            FillSampled<MixedColours>(rp, b, e_resample, src, setup, end, set, clear,
                                      Raster::PixelChannels(false, b.t, l.k));
        } else {
            Raster::ByteSampleSource src(rows, b.size);
            FillSampled<Raster::ColorLookupTable>(rp, b, e_resample, src, setup, end, *b.cs, b.t,
                                                  false);
        }
        return;
    }
    if (pixels) {
        Raster::PixelRowSource src(rows, static_cast<unsigned>(l.pixel_bytes), b.size);
        FillSampled<Raster::PixelChannels>(rp, b, b.mode, src, setup, end, alpha, b.t, l.k);
    } else if (l.layout == e_layout_bits && !gray_bits) {
        Raster::DeviceColor set, clear;
        BitColours(rp, b, set, clear);
        Raster::StencilColorSource src(set, clear, b.width, b.rows, stride, data, b.size);
        FillSampled<Raster::PixelChannels>(rp, b, b.mode, src, setup, end, false, b.t, l.k);
    } else if (gray_bits) {
        Raster::StencilMaskSpan src =
            Raster::MakeStencilMaskSpan(b.width, b.rows, stride, data, b.size, b.decode, true);
        FillSampled<Raster::ColorLookupTable>(rp, b, b.mode, src, setup, end, *b.cs, b.t, false);
    } else {
        Raster::ByteSampleSource src(rows, b.size);
        FillSampled<Raster::ColorLookupTable>(rp, b, b.mode, src, setup, end, *b.cs, b.t, false);
    }
}

// The shape of the grid a band of a sampled image's layout reads, reduced by r: pixels with
// their alpha rule (colours read as complements, inks and colorant planes, count a transparent
// pixel as adding none), bits as levels (gray levels through the Decode pair, else the share of
// set bits), gray bytes.
GridShape LayoutGrid(const Band& b, std::int64_t w, std::int64_t h, const MaskReduction& r)
{
    const ImageLayoutChoice& l = *b.layout;
    GridShape g;
    g.width = w;
    g.height = h;
    g.row_bytes = static_cast<std::size_t>(l.row_bytes);
    g.reduction = r;
    switch (l.layout) {
    case e_layout_keyed:
    case e_layout_device:
        g.pixel = l.pixel_bytes;
        if (l.layout == e_layout_keyed && (l.k > 0 || b.t == 4)) g.alpha_index = l.c;
        break;
    case e_layout_bits:
        g.pixel = 0;
        if (GrayBits(b)) BitLevels(b.decode, true, g.level_set, g.level_clear);
        break;
    case e_layout_gray: g.pixel = 1; break;
    }
    return g;
}

// Draws the block means of the part the page shows of an image whose samples are held whole
// (b's grid rows: all of them), reduced by r, reached through `reduced` from device pixels.
void DrawReduced(RenderPage& rp, Band b, const MaskReduction& r, const Common::Matrix2D& reduced,
                 const Point* poly)
{
    const GridShape g = LayoutGrid(b, b.width, b.rows, r);
    const ReducedPart part =
        VisiblePart(rp.m_clip.GetClipRect(), poly, reduced, g.GridWidth(), g.GridHeight());
    if (part.w <= 0 || part.h <= 0) return;
    const std::size_t stride = g.GridBytes(part.w);
    std::vector<std::uint8_t> samples(stride * static_cast<std::size_t>(part.h));
    if (g.pixel == 0)
        ReduceBits(b.data, b.stride, b.width, b.rows, r, part, g.level_set, g.level_clear,
                   samples.data());
    else
        ReducePixels(b.data, b.stride, g.pixel, b.width, b.rows, r, part, g.alpha_index,
                     samples.data());
    b.reduced = true;
    b.map = &reduced;
    b.data = samples.data();
    b.size = samples.size();
    b.stride = stride;
    b.column = part.x;
    b.first = part.y;
    b.width = static_cast<int>(part.w);
    b.rows = static_cast<int>(part.h);
    DrawBand(rp, b);
}

// Grid rows that a band draws from (see Band).
struct GridRows {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t stride;
    std::int64_t column;
    std::int64_t first;
    std::int64_t width;
    std::int64_t rows;
};

// Draws the part `part` of an image's grid (of `shape`, reached from device pixels through map)
// in bands of its rows, made from the source's rows as they come: draw(rows, pixels) for each
// band, `pixels` those whose centre lies on its rows, `rows` from a few rows before them to a
// few after (as many as a pixel's sampling reaches), of the part's columns. Once the source's
// rows stand for missing data only, the rest is one band over copies of one row. At most about
// `budget` bytes of grid rows are held, and the rows the sampling `mode` reaches. False when
// cancelled.
template <class Draw>
bool DrawInBands(RenderPage& rp, RowSource& source, const GridShape& shape, const ReducedPart& part,
                 const Common::Matrix2D& map, SamplingMode mode, std::size_t budget, Draw&& draw)
{
    const std::int64_t margin = FootprintRows(map, mode);
    GridWindow window(source, shape, part.x, part.w);
    const std::int64_t n =
        BandStep(budget, shape.GridBytes(part.w), margin, Limits::kMaxImageReservation);
    const std::int64_t v0 = part.y;
    const std::int64_t v1 = part.y + part.h;
    for (std::int64_t top = v0; top < v1; top += n) {
        const double first = top == v0 ? -HUGE_VAL : static_cast<double>(top);
        if (window.GetMissingFrom() <= top - margin) {
            BandPixels pixels(map, first, HUGE_VAL);
            const std::int64_t from = top - margin;
            draw(GridRows{window.GetMissingRow(), window.GetStride(), 0, part.x, from, part.w,
                          v1 - from},
                 pixels);
            return !Cancelled(rp.m_cancel);
        }
        const std::int64_t bottom = std::min(top + n, v1);
        window.Hold(std::max(top - margin, v0), std::min(bottom + margin, v1));
        if (Cancelled(rp.m_cancel)) return false;
        BandPixels pixels(map, first, bottom >= v1 ? HUGE_VAL : static_cast<double>(bottom));
        draw(GridRows{window.GetData(),
                      static_cast<std::size_t>(window.GetRows()) * window.GetStride(),
                      window.GetStride(), part.x, window.GetFirst(), part.w, window.GetRows()},
             pixels);
        if (Cancelled(rp.m_cancel)) return false;
    }
    return true;
}

// The decoder of a sampled image's layout: a colour converter or the raw sample stream.
std::unique_ptr<Filters::Filter> MakeDecoder(Element& e, const ImageLayoutChoice& l, int t)
{
    std::unique_ptr<Filters::Filter> f;
    switch (l.layout) {
    case e_layout_keyed:
        if (l.k > 0) {
            f = std::make_unique<Image2DeviceN>(e);
        } else if (t == 3) {
            auto rgba = std::make_unique<Image2RGBA>(e, true);
            rgba->SetBlueFirst(true);
            f = std::move(rgba);
        } else if (t == 4) {
            f = std::make_unique<Image2CMYKA>(e, true);
        } else {
            f = std::make_unique<Image2RGBA>(e, false);
        }
        break;
    case e_layout_bits:
    case e_layout_gray: f.reset(e.GetImageData()); break;
    case e_layout_device:
        if (l.k > 0)
            f = std::make_unique<Image2DeviceN>(e);
        else if (t == 4)
            f = std::make_unique<Image2CMYK>(e);
        else
            f = std::make_unique<Image2RGB>(e);
        break;
    }
    MVN_ASSERT(f != nullptr, "mvn::PDF::RenderPage::RenderImage", "Missing image data");
    return f;
}

// Gray of an R, G, B triple.
std::uint8_t GrayOf(const std::uint8_t* p)
{
    return static_cast<std::uint8_t>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
}

void Report(RenderPage& rp, const std::string& text)
{
    if (rp.m_error_proc) rp.m_error_proc(text.c_str(), rp.m_error_data);
}

// Bytes of decoded pixels converted at once where a read goes through a buffer of its own.
constexpr std::size_t kConvertBytes = std::size_t(1) << 20;

// The rows of a sampled image in its layout (see ChooseImageLayout), read from its decoder as
// they are asked for. A read that fails is reported once and gives light gray bytes (191) from
// there on; rows past the data's end are 0 (one-bit rows: set bits).
class ImageRows : public RowSource {
public:
    ImageRows(RenderPage& rp, Element& e, const ImageLayoutChoice& l, int t)
        : m_rp(rp), m_e(e), m_l(l), m_t(t), m_bits(e.GetBitsPerComponent())
    {
    }

    void Read(std::int64_t n, std::uint8_t* dest) override
    {
        const std::size_t bytes =
            static_cast<std::size_t>(n) * static_cast<std::size_t>(m_l.row_bytes);
        if (m_failed) {
            std::memset(dest, 191, bytes);
            return;
        }
        try {
            if (!m_decoder) {
                m_decoder = MakeDecoder(m_e, m_l, m_t);
                m_converter = dynamic_cast<ImageConverter*>(m_decoder.get());
                ++m_rp.m_images_decoded;
            }
            // A colour converter gives bytes for every pixel, past its samples' end too.
            if (ReadRows(n, dest, bytes) || (m_converter && m_converter->IsPastSamples()))
                m_ended = true;
        } catch (const Common::Exception& ex) {
            Fail(std::string("Error: ") + ex.GetMessage(), dest, bytes);
        } catch (...) {
            Fail("Error: Unknown Exception", dest, bytes);
        }
    }
    bool Ended() const override { return m_ended; }
    bool Failed() const { return m_failed; }

private:
    // Reads n rows (`bytes`); true when the data ended before them.
    bool ReadRows(std::int64_t n, std::uint8_t* dest, std::size_t bytes)
    {
        RenderPage& rp = m_rp;
        if (m_l.layout == e_layout_bits)
            return rp.ReadImageRows(*m_decoder, n, static_cast<std::size_t>(m_l.row_bytes), dest,
                                    true);
        if (m_l.layout == e_layout_gray) {
            const bool ended = rp.ReadGraySamples(m_e.GetDecodeArray(), m_decoder, dest,
                                                  m_e.GetImageWidth(), bytes, m_bits, false, true);
            m_bits = 8;  // the decoder now gives bytes
            return ended;
        }
        if (m_t == 1 && m_l.k == 0) {
            // R, G, B (and alpha) pixels become gray (and alpha), some at a time.
            const std::size_t in = m_l.layout == e_layout_keyed ? 4 : 3;
            const std::size_t pixels =
                static_cast<std::size_t>(n) * static_cast<std::size_t>(m_e.GetImageWidth());
            const std::size_t most = std::max<std::size_t>(1, kConvertBytes / in);
            bool ended = false;
            std::uint8_t* d = dest;
            for (std::size_t done = 0; done < pixels;) {
                const std::size_t k = std::min(most, pixels - done);
                m_scratch.resize(k * in);
                if (ended)
                    std::memset(m_scratch.data(), 0, k * in);
                else
                    ended = rp.ReadImageSamples(*m_decoder, m_scratch.data(), k * in, true);
                const std::uint8_t* s = m_scratch.data();
                for (std::size_t i = 0; i < k; ++i, s += in) {
                    *d++ = GrayOf(s);
                    if (in == 4) *d++ = s[3];
                }
                done += k;
            }
            return ended;
        }
        const bool ended = rp.ReadImageSamples(*m_decoder, dest, bytes, true);
        if (m_l.layout == e_layout_device && m_l.k == 0 && m_t == 3)
            for (std::size_t i = 0; i + 2 < bytes; i += 3) std::swap(dest[i], dest[i + 2]);
        return ended;
    }

    void Fail(const std::string& text, std::uint8_t* dest, std::size_t bytes)
    {
        Report(m_rp, text);
        m_failed = m_ended = true;
        std::memset(dest, 191, bytes);
    }

    RenderPage& m_rp;
    Element& m_e;
    const ImageLayoutChoice& m_l;
    int m_t;
    int m_bits;
    std::unique_ptr<Filters::Filter> m_decoder;
    ImageConverter* m_converter = nullptr;  // the decoder, when a colour converter
    std::vector<std::uint8_t> m_scratch;
    bool m_ended = false;
    bool m_failed = false;
};

// The rows of a mask image or a stencil as its coverage is drawn from them: one-bit rows as
// they are, deeper samples one byte each through the Decode array (inverted with `invert`). A
// read that fails is reported once (`what` before its message, or `unknown`) and gives `failed`
// bytes from there on; rows past the data's end are 0 (one-bit rows: set bits).
class MaskRows : public RowSource {
public:
    MaskRows(RenderPage& rp, std::function<Filters::Filter*()> data, SDF::Obj* decode,
             std::int64_t width, int bpc, bool invert, std::uint8_t failed, const char* what,
             const char* unknown)
        : m_rp(rp),
          m_data(std::move(data)),
          m_decode(decode),
          m_width(width),
          m_bits(bpc),
          m_invert(invert),
          m_failed_byte(failed),
          m_what(what),
          m_unknown(unknown)
    {
    }

    void Read(std::int64_t n, std::uint8_t* dest) override
    {
        const std::size_t row = m_bits == 1 ? static_cast<std::size_t>((m_width + 7) / 8)
                                            : static_cast<std::size_t>(m_width);
        const std::size_t bytes = static_cast<std::size_t>(n) * row;
        if (m_failed) {
            std::memset(dest, m_failed_byte, bytes);
            return;
        }
        try {
            if (!m_decoder) {
                m_decoder.reset(m_data());
                MVN_ASSERT(m_decoder != nullptr, "mvn::PDF::RenderPage::RenderImage",
                           "Missing image data");
                ++m_rp.m_images_decoded;
            }
            bool ended;
            if (m_bits == 1) {
                ended = m_rp.ReadImageRows(*m_decoder, n, row, dest, true);
            } else {
                ended = m_rp.ReadGraySamples(m_decode, m_decoder, dest, m_width, bytes, m_bits,
                                             m_invert, true);
                m_bits = 8;  // the decoder now gives bytes
            }
            if (ended) m_ended = true;
        } catch (const Common::Exception& ex) {
            Fail(m_what + ex.GetMessage(), dest, bytes);
        } catch (...) {
            Fail(m_unknown, dest, bytes);
        }
    }
    bool Ended() const override { return m_ended; }
    bool Failed() const { return m_failed; }

private:
    void Fail(const std::string& text, std::uint8_t* dest, std::size_t bytes)
    {
        Report(m_rp, text);
        m_failed = m_ended = true;
        std::memset(dest, m_failed_byte, bytes);
    }

    RenderPage& m_rp;
    std::function<Filters::Filter*()> m_data;
    SDF::Obj* m_decode;
    std::int64_t m_width;
    int m_bits;
    bool m_invert;
    std::uint8_t m_failed_byte;
    std::string m_what;
    std::string m_unknown;
    std::unique_ptr<Filters::Filter> m_decoder;
    bool m_ended = false;
    bool m_failed = false;
};

// Rows of grid bytes held at most for a band of an image or mask drawn in bands (the context's
// cap on the samples held, when lower).
constexpr std::size_t kBandBytes = std::size_t(4) << 20;

// Keeps the placement of the compositing state's soft mask (which Pop leaves alone) across an
// image draw that attaches its own coverage.
class MaskPlacementGuard {
public:
    explicit MaskPlacementGuard(RenderState& s)
        : m_state(s),
          m_x(s.m_soft_mask_x),
          m_y(s.m_soft_mask_y),
          m_w(s.m_soft_mask_width),
          m_h(s.m_soft_mask_height)
    {
    }
    ~MaskPlacementGuard()
    {
        m_state.m_soft_mask_x = m_x;
        m_state.m_soft_mask_y = m_y;
        m_state.m_soft_mask_width = m_w;
        m_state.m_soft_mask_height = m_h;
    }
    MaskPlacementGuard(const MaskPlacementGuard&) = delete;
    MaskPlacementGuard& operator=(const MaskPlacementGuard&) = delete;

private:
    RenderState& m_state;
    int m_x, m_y, m_w, m_h;
};

// What every road of one image draw shares.
struct ImageDraw {
    RenderPage& rp;
    Element& e;
    Common::Matrix2D m;  // unit square to device
    Point corners[4];    // M's corners before snapping
    Point snapped[4];
    double sx = 0;
    double sy = 0;
    bool interpolate = false;
    bool resample = false;
    SDF::Obj* key = nullptr;
    LockList& locks;
    const Common::Matrix2D& device;  // page to device

    void Report(const std::string& text) const { PDF::Report(rp, text); }

    // The coverage of a one-channel source over the image's device box (cut to the clip), drawn
    // into the context's coverage buffer: the box's whole pixels, the map from them to the
    // source's samples, and the image's quadrilateral in them.
    struct Coverage {
        int x0 = 0;
        int y0 = 0;
        int w = 0;
        int h = 0;
        Common::Matrix2D map;
        Point poly[4];
        Raster::ScanlineRasterizer ras;
    };

    // Sets up the coverage of a source whose samples over the unit square are span_w x
    // span_h (mw x mh, or less for a reduced source whose last column and row stand for fewer
    // samples than the others), all clear; false when the image's device box misses the clip.
    bool BeginCoverage(Coverage& c, double span_w, double span_h)
    {
        Rect box(0, 0, 1, 1);
        rp.TransformRect(m, box);
        Raster::ClipRect clip = rp.m_clip.GetClipRect();
        clip.Normalize();
        const double x1 = std::max(box.x1, clip.x1);
        const double y1 = std::max(box.y1, clip.y1);
        const double x2 = std::min(box.x2, clip.x2);
        const double y2 = std::min(box.y2, clip.y2);
        if (!(x2 > x1 && y2 > y1)) return false;
        // Whole pixels from floor(x1) to ceil(x2): a partly covered last column or row keeps its
        // coverage.
        c.x0 = static_cast<int>(std::floor(x1));
        c.y0 = static_cast<int>(std::floor(y1));
        c.w = static_cast<int>(std::ceil(x2)) - c.x0;
        c.h = static_cast<int>(std::ceil(y2)) - c.y0;
        if (c.w <= 0 || c.h <= 0) return false;
        rp.m_coverage.assign(static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h), 0);
        Common::Matrix2D m2 = m;
        m2.Translate(-c.x0, -c.y0);
        c.map = SampleMap(m2, span_w, span_h);
        c.ras.SetClipBox(0, 0, c.w + 1, c.h + 1);
        for (int i = 0; i < 4; ++i) c.poly[i] = Point(corners[i].x - c.x0, corners[i].y - c.y0);
        RenderPage::IsRectangle(c.poly[0], c.poly[1], c.poly[2], c.poly[3]);
        AddQuad(c.ras, c.poly);
        return true;
    }

    // The part of a grid of gw x gh that the coverage's pixels read through its map.
    ReducedPart CoveragePart(const Coverage& c, std::int64_t gw, std::int64_t gh) const
    {
        return VisiblePart(Raster::ClipRect(0, 0, c.w, c.h), c.poly, c.map, gw, gh);
    }

    // Draws rows of the source (packed bits, or one byte per sample) into the coverage: the
    // pixels of a band (all without one).
    void CoverageRows(Coverage& c, SamplingMode mode, bool bits, const GridRows& g,
                      SDF::Obj* decode, bool invert, BandPixels* pixels)
    {
        Raster::RenderingBuffer cov(rp.m_coverage.data(), static_cast<unsigned>(c.w),
                                    static_cast<unsigned>(c.h), c.w);
        Raster::SpanInterpolator it(c.map);
        it.SetOffset(g.column, g.first);
        Raster::PackedScanline sl;
        Raster::GraySpanBuffer buf;
        const Raster::PixelBox pb{0, 0, c.w - 1, c.h - 1};
        auto columns = [pixels](int y, int& x1, int& x2) {
            if (!pixels) return;
            int a = 0, b = 0;
            pixels->Columns(y, a, b);
            x1 = std::max(x1, a);
            x2 = std::min(x2, b - 1);
        };
        auto render = [&](auto& gen) {
            Raster::RenderScanlines(c.ras, sl, cov, pb, buf, gen, rp.m_cancel, rp.m_anti_alias,
                                    columns);
        };
        const int width = static_cast<int>(g.width);
        const int rows = static_cast<int>(g.rows);
        const int stride = static_cast<int>(g.stride);
        if (bits) {
            Raster::StencilMaskSpan src =
                Raster::MakeStencilMaskSpan(width, rows, stride, g.data, g.size, decode, invert);
            if (mode == e_resample) {
                Raster::MaskSpanType1 gen(src, it);
                render(gen);
            } else if (mode == e_bilinear) {
                Raster::MaskSpanType2 gen(src, it);
                render(gen);
            } else {
                Raster::MaskSpanType3 gen(src, it);
                render(gen);
            }
        } else {
            const Raster::RenderingBuffer held(const_cast<std::uint8_t*>(g.data),
                                               static_cast<unsigned>(width),
                                               static_cast<unsigned>(rows), stride);
            Raster::ByteSampleSource src(held, g.size);
            if (mode == e_resample) {
                Raster::MaskSpanType4 gen(src, it);
                render(gen);
            } else if (mode == e_bilinear) {
                Raster::MaskSpanType5 gen(src, it);
                render(gen);
            } else {
                Raster::MaskSpanType6 gen(src, it);
                render(gen);
            }
        }
    }

    // Attaches the coverage to the compositing state.
    void AttachCoverage(const Coverage& c)
    {
        RenderState& s = rp.m_state;
        s.m_soft_mask = rp.m_coverage.data();
        s.m_soft_mask_x = -c.x0;
        s.m_soft_mask_y = -c.y0;
        s.m_soft_mask_width = c.w;
        s.m_soft_mask_height = c.h;
        s.m_soft_mask_active = 0;
        s.m_soft_mask_outside = 0;
    }

    // Draws a one-channel source (packed bits, or one byte per sample) of mw x mh samples held
    // whole over the image's unit square into the coverage buffer and attaches it to the
    // compositing state; false when the image's device box misses the clip (see BeginCoverage
    // for span_w and span_h).
    bool DrawCoverage(SamplingMode mode, bool bits, const std::uint8_t* data, std::size_t size,
                      int mw, int mh, int stride, SDF::Obj* decode, bool invert, double span_w,
                      double span_h)
    {
        Coverage c;
        if (!BeginCoverage(c, span_w, span_h)) return false;
        CoverageRows(c, mode, bits,
                     GridRows{data, size, static_cast<std::size_t>(stride), 0, 0, mw, mh}, decode,
                     invert, nullptr);
        AttachCoverage(c);
        return true;
    }

    // Draws a one-channel source read from `rows` in bands into the coverage buffer and
    // attaches it (see BeginCoverage; `grid` the shape of the samples or their block means);
    // false when the image's device box misses the clip or the draw is cancelled.
    bool DrawCoverageInBands(SamplingMode mode, RowSource& rows, GridShape grid, SDF::Obj* decode,
                             bool invert)
    {
        Coverage c;
        if (!BeginCoverage(c, static_cast<double>(grid.width) / grid.reduction.x,
                           static_cast<double>(grid.height) / grid.reduction.y))
            return false;
        ReducedPart part = CoveragePart(c, grid.GridWidth(), grid.GridHeight());
        if (part.w > 0 && part.h > 0) {
            const bool bits = grid.pixel == 0 && grid.reduction.IsNone();
            if (bits) {
                // Whole bytes of bits.
                part.w += part.x % 8;
                part.x -= part.x % 8;
            }
            const std::size_t budget = std::min(rp.m_image_buffer_cap, kBandBytes);
            if (!DrawInBands(rp, rows, grid, part, c.map, mode, budget,
                             [&](const GridRows& g, BandPixels& pixels) {
                                 CoverageRows(c, mode, bits, g, decode, invert, &pixels);
                             }))
                return false;
        }
        AttachCoverage(c);
        return true;
    }

    // The reduction of a mask of w x h samples (one-bit ones: bits) drawn over this image's
    // unit square: none unless it is resampled; a large one-bit one as ChooseMaskReduction
    // says, any other only where resampling could not average each pixel's whole footprint.
    MaskReduction ReductionOf(std::int64_t w, std::int64_t h, bool bits) const
    {
        if (!rp.m_reduce_masks || !rp.m_image_smoothing) return MaskReduction{};
        const bool limited = ResamplingLimited(m, static_cast<double>(w), static_cast<double>(h));
        const double dx = std::hypot(m.m_a, m.m_b);
        const double dy = std::hypot(m.m_c, m.m_d);
        if (bits) return ChooseMaskReduction(w, h, dx, dy, limited);
        return limited ? ChooseMaskReduction(w, h, dx, dy, true) : MaskReduction{};
    }

    // Draws the part `part` of a reduced grid (`grid`, of the samples of form `form` that
    // `rows` reads, reached from device pixels through map) in bands (DrawInBands, with `draw`)
    // from block totals the image cache keeps: those of the grid's reduction, or of a finer one
    // whose blocks evenly nest in its blocks, else those read now from `rows` and kept. False,
    // with nothing drawn, where no totals are kept for the grid: factors or blocks too large,
    // the totals of the whole grid past the cap on samples held, no room in the cache.
    template <class Draw>
    bool DrawFromTotals(std::uint32_t form, const GridShape& grid, const ReducedPart& part,
                        const Common::Matrix2D& map, SamplingMode mode, std::size_t budget,
                        ImageRows& rows, Draw&& draw);

    void Stencil();
    // `in_data`: the soft mask is the opacity channel inside `mask`'s own data.
    bool OwnMask(SDF::Obj* mask, bool soft, bool in_data = false);
    void Sampled(bool soft_mask_hides_all);
};

template <class Draw>
bool ImageDraw::DrawFromTotals(std::uint32_t form, const GridShape& grid, const ReducedPart& part,
                               const Common::Matrix2D& map, SamplingMode mode, std::size_t budget,
                               ImageRows& rows, Draw&& draw)
{
    const MaskReduction& r = grid.reduction;
    if (r.x > kMostTotalsFactor || r.y > kMostTotalsFactor ||
        static_cast<std::uint64_t>(r.x) * static_cast<std::uint64_t>(r.y) > kMostTotalsBlock)
        return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(std::max(grid.pixel, 1));
    const std::uint64_t all = static_cast<std::uint64_t>(grid.GridWidth()) *
                              static_cast<std::uint64_t>(grid.GridHeight()) * bytes *
                              sizeof(std::uint32_t);
    if (all + all / 4 > rp.m_image_buffer_cap) return false;

    // An entry of kept totals begins with the part of its reduction's blocks it holds (columns,
    // and rows from the first); the rest are its totals. One serves where it holds all of its
    // blocks that the part's blocks take, rows [0, end) of them: the coarsest reduction that
    // does (the fewest totals to add).
    const std::int64_t end = part.y + part.h;
    ImageCache& cache = rp.m_image_cache;
    MaskReduction fine;
    ReducedPart held;
    std::uint64_t fine_blocks = 0;
    bool own_kept = false;  // an entry of this reduction is kept (holding too little)
    cache.VisitForms(key, [&](std::uint64_t f, const std::uint8_t* data, std::size_t size) {
        if (!(f & kTotalsFlag) || static_cast<std::uint32_t>(f) != form ||
            size < sizeof(ReducedPart))
            return;
        const MaskReduction k{static_cast<int>((f >> 47) & 0x7FFF),
                              static_cast<int>((f >> 32) & 0x7FFF)};
        ReducedPart kept;
        std::memcpy(&kept, data, sizeof kept);
        if (k.x == r.x && k.y == r.y) own_kept = true;
        if (k.x <= 0 || k.y <= 0 || r.x % k.x != 0 || r.y % k.y != 0) return;
        const std::int64_t kx = r.x / k.x;
        const std::int64_t ky = r.y / k.y;
        const std::int64_t x1 = std::min((part.x + part.w) * kx, (grid.width + k.x - 1) / k.x);
        const std::int64_t y1 = std::min(end * ky, (grid.height + k.y - 1) / k.y);
        const std::uint64_t blocks =
            static_cast<std::uint64_t>(k.x) * static_cast<std::uint64_t>(k.y);
        if (kept.x <= part.x * kx && kept.x + kept.w >= x1 && kept.h >= y1 &&
            blocks > fine_blocks) {
            fine = k;
            held = kept;
            fine_blocks = blocks;
        }
    });
    const std::uint32_t* totals = nullptr;
    bool failed = false;
    const ImageCache::Key own{key, TotalsForm(form, r)};
    if (fine_blocks > 0) {
        std::size_t size = 0;
        std::uint32_t id = 0;
        const std::uint8_t* data =
            cache.Lookup(ImageCache::Key{key, TotalsForm(form, fine)}, size, id);
        locks.Add(id);
        totals = reinterpret_cast<const std::uint32_t*>(data + sizeof(ReducedPart));
    } else {
        // Read now: the part's columns of the rows drawn from the first time, the whole grid
        // when the reduction is wanted again (an entry that holds less gives way), so that one
        // placement alone reads what it did and the others read once more at most.
        fine = r;
        held = own_kept ? ReducedPart{0, 0, grid.GridWidth(), grid.GridHeight()}
                        : ReducedPart{part.x, 0, part.w, end};
        cache.Remove(own);
        const std::uint64_t size = sizeof(ReducedPart) + static_cast<std::uint64_t>(held.w) *
                                                             static_cast<std::uint64_t>(held.h) *
                                                             bytes * sizeof(std::uint32_t);
        std::uint32_t id = 0;
        std::uint8_t* out = cache.Store(own, nullptr, static_cast<std::size_t>(size), id);
        if (!out) return false;
        locks.Add(id);
        std::memcpy(out, &held, sizeof held);
        std::uint32_t* read = reinterpret_cast<std::uint32_t*>(out + sizeof(ReducedPart));
        if (!ReadBlockTotals(rows, grid, held, read, rp.m_cancel) || Cancelled(rp.m_cancel)) {
            cache.Remove(own);
            return true;
        }
        // A failed read draws as it reads, but is not kept.
        failed = rows.Failed();
        totals = read;
    }
    // The means of the part's columns, read as samples of one grid sample's bytes; the bands
    // are those of the grid's own reading.
    TotalRows source(totals, fine, held, grid, part);
    GridShape means;
    means.width = part.w;
    means.height = grid.GridHeight();
    means.pixel = static_cast<int>(bytes);
    means.row_bytes = static_cast<std::size_t>(part.w) * static_cast<std::size_t>(bytes);
    DrawInBands(rp, source, means, ReducedPart{0, part.y, part.w, part.h}, map, mode, budget,
                [&](GridRows g, BandPixels& pixels) {
                    g.column += part.x;
                    draw(g, pixels);
                });
    if (failed) cache.Remove(own);
    return true;
}

void ImageDraw::Stencil()
{
    const std::int64_t w = e.GetImageWidth();
    const std::int64_t h = e.GetImageHeight();
    const SamplingMode mode = ModeOf(interpolate, resample);
    // A large stencil drawn much smaller is decoded reduced, one byte of coverage per block.
    const MaskReduction red = mode == e_resample ? ReductionOf(w, h, true) : MaskReduction{};
    const bool reduced = !red.IsNone();
    const std::int64_t rw = reduced ? (w + red.x - 1) / red.x : w;
    const std::int64_t rh = reduced ? (h + red.y - 1) / red.y : h;
    const std::size_t row_bytes = static_cast<std::size_t>(reduced ? rw : (w + 7) / 8);
    const std::uint64_t total =
        static_cast<std::uint64_t>(row_bytes) * static_cast<std::uint64_t>(rh);
    std::uint8_t level_set = 0, level_clear = 0;
    BitLevels(e.GetDecodeArray(), false, level_set, level_clear);
    ImageCache& cache = rp.m_image_cache;
    const ImageCache::Key ck{key, ReducedForm(kStencilForm, red)};
    const bool caching = rp.m_caching && key;
    // All bits set where the samples could not be read.
    MaskRows rows(
        rp, [this] { return e.GetImageData(); }, e.GetDecodeArray(), w, 1, false, 255,
        "Error: ", "Error: Unknown Exception");

    const std::uint8_t* bits = nullptr;
    std::size_t size = 0;
    std::uint32_t id = 0;
    if (caching) {
        bits = cache.Lookup(ck, size, id);
        if (bits) locks.Add(id);
    }
    if (!bits && total + total / 4 > rp.m_image_buffer_cap) {
        // More than is held at once: read in bands into the coverage, not kept.
        GridShape grid;
        grid.width = w;
        grid.height = h;
        grid.row_bytes = static_cast<std::size_t>((w + 7) / 8);
        grid.pixel = 0;
        grid.reduction = red;
        grid.level_set = level_set;
        grid.level_clear = level_clear;
        if (!DrawCoverageInBands(mode, rows, grid, e.GetDecodeArray(), false)) return;
    } else {
        if (!bits) {
            const std::size_t n = static_cast<std::size_t>(total);
            rp.m_image_samples.resize(n);
            bool failed = false;
            if (reduced) {
                try {
                    std::unique_ptr<Filters::Filter> f(e.GetImageData());
                    MVN_ASSERT(f != nullptr, "mvn::PDF::RenderPage::RenderImage",
                               "Missing image data");
                    ++rp.m_images_decoded;
                    rp.ReadReducedBits(*f, w, h, red, level_set, level_clear,
                                       rp.m_image_samples.data());
                } catch (const Common::Exception& ex) {
                    Report(std::string("Error: ") + ex.GetMessage());
                    failed = true;
                } catch (...) {
                    Report("Error: Unknown Exception");
                    failed = true;
                }
                if (failed) std::memset(rp.m_image_samples.data(), level_set, n);
            } else {
                rows.Read(h, rp.m_image_samples.data());
                failed = rows.Failed();
            }
            if (Cancelled(rp.m_cancel)) return;
            bits = rp.m_image_samples.data();
            size = n;
            if (!failed && caching) {
                if (cache.Store(ck, bits, n, id)) locks.Add(id);
            }
        }
        if (!DrawCoverage(mode, !reduced, bits, size, static_cast<int>(rw), static_cast<int>(rh),
                          static_cast<int>(row_bytes), e.GetDecodeArray(), false,
                          static_cast<double>(w) / red.x, static_cast<double>(h) / red.y))
            return;
    }

    GState* gs = e.GetGState();
    const ColorSpace cs = gs->GetFillColorSpace();
    const double alpha = gs->GetFillOpacity();
    const bool ais = gs->GetAISFlag();
    rp.m_rasterizer.Reset();
    rp.m_rasterizer.SetFillingRule(Raster::ScanlineRasterizer::e_fill_non_zero);
    AddQuad(rp.m_rasterizer, snapped);
    if (cs.IsNull()) return;
    if (cs.GetType() == ColorSpace::e_pattern) {
        // The pattern (tiling or shading) painted through the coverage.
        rp.SetAlpha(0, ais, alpha);
        rp.FillWithPattern(e, true, device, rp.m_rasterizer);
        return;
    }
    rp.SetAlpha(1, ais, alpha);
    Raster::FillSolid(
        rp, nullptr,
        SolidColorSetup{cs, gs->GetFillColor(), alpha, gs->GetFillOverprint(), e_paint_path});
}

bool ImageDraw::OwnMask(SDF::Obj* mask_obj, bool soft, bool in_data)
{
    Image mask(mask_obj);
    const std::int64_t mw = mask.GetImageWidth();
    const std::int64_t mh = mask.GetImageHeight();
    const int bpc = mask.GetBitsPerComponent();
    // A mask that cannot be read as one leaves the image unmasked.
    if (mw <= 0 || mh <= 0 || mw > Limits::kMaxImageSide || mh > Limits::kMaxImageSide) return true;
    SamplingMode mode;
    if (rp.m_image_smoothing && (2 * mw > sx || 2 * mh > sy))
        mode = e_resample;
    else
        mode = mask.IsImageInterpolate() ? e_bilinear : e_nearest;
    // A mask drawn much smaller is read reduced, one byte of coverage per block (a one-bit
    // one decoded so).
    const MaskReduction red = mode == e_resample ? ReductionOf(mw, mh, bpc == 1) : MaskReduction{};
    const bool reduced = !red.IsNone();
    const std::int64_t rw = reduced ? (mw + red.x - 1) / red.x : mw;
    const std::int64_t rh = reduced ? (mh + red.y - 1) / red.y : mh;
    const std::uint64_t row_bytes = bpc == 1 && !reduced ? (static_cast<std::uint64_t>(mw) + 7) / 8
                                                         : static_cast<std::uint64_t>(rw);
    const std::uint64_t total = row_bytes * static_cast<std::uint64_t>(rh);
    std::uint8_t level_set = 0, level_clear = 0;
    BitLevels(mask.GetDecodeArray(), soft, level_set, level_clear);
    MaskRows rows(
        rp, [&mask, in_data] { return in_data ? mask.GetSoftMaskInData() : mask.GetImageData(); },
        mask.GetDecodeArray(), mw, bpc, !soft, 0, "Error: Reading the ImageMask. ",
        "Error: Reading the ImageMask: Unknown Exception");
    GridShape grid;
    grid.width = mw;
    grid.height = mh;
    grid.row_bytes = static_cast<std::size_t>(bpc == 1 ? (mw + 7) / 8 : mw);
    grid.pixel = bpc == 1 ? 0 : 1;
    grid.reduction = red;
    grid.level_set = level_set;
    grid.level_clear = level_clear;

    ImageCache& cache = rp.m_image_cache;
    const ImageCache::Key ck{
        mask_obj,
        ReducedForm(in_data ? kSoftMaskInDataForm : (soft ? kSoftMaskForm : kMaskForm), red)};
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint32_t id = 0;
    if (rp.m_caching) {
        data = cache.Lookup(ck, size, id);
        if (data) locks.Add(id);
    }
    if (!data && total + total / 4 > rp.m_image_buffer_cap) {
        // More than is held at once: read in bands into the coverage, not kept.
        return DrawCoverageInBands(mode, rows, grid, mask.GetDecodeArray(), soft);
    }
    if (!data) {
        // Samples the cache keeps are decoded straight into its entry (a large mask is then held
        // once); else into the context's buffer.
        std::uint8_t* out = nullptr;
        if (rp.m_caching) {
            out = cache.Store(ck, nullptr, static_cast<std::size_t>(total), id);
            if (out) locks.Add(id);
        }
        if (!out) {
            rp.m_mask_samples.resize(static_cast<std::size_t>(total));
            out = rp.m_mask_samples.data();
        }
        const bool in_cache = out != rp.m_mask_samples.data();
        if (reduced && bpc == 1) {
            try {
                std::unique_ptr<Filters::Filter> f(in_data ? mask.GetSoftMaskInData()
                                                           : mask.GetImageData());
                MVN_ASSERT(f != nullptr, "mvn::PDF::RenderPage::RenderImage", "Missing image data");
                ++rp.m_images_decoded;
                rp.ReadReducedBits(*f, mw, mh, red, level_set, level_clear, out);
            } catch (const Common::Exception& ex) {
                Report(std::string("Error: Reading the ImageMask. ") + ex.GetMessage());
                std::memset(out, level_clear, static_cast<std::size_t>(total));
            } catch (...) {
                Report("Error: Reading the ImageMask: Unknown Exception");
                std::memset(out, level_clear, static_cast<std::size_t>(total));
            }
        } else if (reduced) {
            // The block means, made as the samples are read.
            GridWindow whole(rows, grid, 0, rw);
            whole.Hold(0, rh);
            if (rows.Failed())
                std::memset(out, 0, static_cast<std::size_t>(total));
            else
                std::memcpy(out, whole.GetData(), static_cast<std::size_t>(total));
        } else {
            rows.Read(mh, out);
        }
        // Kept also after a failure (later draws of the same mask neither read nor report
        // again), but not when cut short.
        if (Cancelled(rp.m_cancel)) {
            if (in_cache) {
                cache.Remove(ck);
            }
            return false;
        }
        data = out;
        size = static_cast<std::size_t>(total);
    }

    return DrawCoverage(mode, bpc == 1 && !reduced, data, size, static_cast<int>(rw),
                        static_cast<int>(rh), static_cast<int>(row_bytes), mask.GetDecodeArray(),
                        soft, static_cast<double>(mw) / red.x, static_cast<double>(mh) / red.y);
}

void ImageDraw::Sampled(bool soft_mask_hides_all)
{
    // The image's own masks: an SMask stream, or the opacity channel of a JPEG 2000 image whose
    // SMaskInData asks for it; else (also for inline images) a Mask stream or a colour-key
    // array. An SMask entry that is not a stream means no mask at all.
    SDF::Obj* smask = nullptr;
    SDF::Obj* explicit_mask = nullptr;
    bool keyed = false;
    bool in_data = false;
    SDF::Obj* sm = e.GetType() == Element::e_image ? e.GetSoftMask() : nullptr;
    if (sm) {
        if (sm->IsStream()) smask = sm;
    } else if (e.GetType() == Element::e_image && e.GetXObject() &&
               Image(e.GetXObject()).HasSoftMaskInData()) {
        // A JPEG 2000 image whose opacity channel is its soft mask.
        smask = e.GetXObject();
        in_data = true;
    } else if (SDF::Obj* mk = e.GetMask()) {
        if (mk->IsStream())
            explicit_mask = mk;
        else if (mk->IsArray())
            keyed = true;
    }
    if (soft_mask_hides_all && !smask && !explicit_mask && !keyed) return;

    const ColorSpace cs = e.GetImageColorSpace();
    // clang-format off
    MVN_ASSERT(cs.IsNotNull(), "mvn::PDF::RenderPage::RenderImage", "Bad cs");
    // clang-format on
    const ColorSpace::Type family = cs.GetType();
    if ((family == ColorSpace::e_separation || family == ColorSpace::e_device_n) && cs.IsNone())
        return;

    GState* gs = e.GetGState();
    RenderState& state = rp.m_state;
    const bool overprint = state.IsOverprintActive() && gs->GetFillOverprint();
    // Under overprint simulation a Separation or DeviceN image carries its colorants, which go
    // to the colorant planes, unless the page has no room for them.
    const int spot = PrepareSpanColorants(state, cs);
    const int t = static_cast<int>(state.m_channels);
    const std::int64_t w = e.GetImageWidth();
    const std::int64_t h = e.GetImageHeight();
    const bool jpx =
        e.GetType() == Element::e_image && e.GetXObject() && Image(e.GetXObject()).IsJPX();
    // Colorant samples always come through the colorant converter (k bytes a pixel), and so do
    // samples preblended with a matte colour, which it unblends.
    const ImageLayoutChoice layout =
        ChooseImageLayout(cs, e.GetBitsPerComponent(), keyed, spot, t, w, h,
                          !jpx && spot == 0 && (smask == nullptr || FindMatteMask(e) == nullptr));
    const std::uint64_t n_bytes = layout.total_bytes;
    const std::uint64_t r_bytes = layout.row_bytes;
    // Samples are read in bands, so their number is bounded only by the sides, but for those
    // read through a colour conversion, which takes at most 2^31 pixels.
    const bool converted = layout.layout == e_layout_keyed || layout.layout == e_layout_device;
    if (r_bytes == 0 ||
        (converted &&
         static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > Limits::kMaxImagePixels)) {
        Report("Error: Image too large to draw");
        return;
    }

    const double alpha = gs->GetFillOpacity();
    const bool ais = gs->GetAISFlag();
    if (smask || explicit_mask) {
        // A Mask stream hides where its samples are 1 when it is a stencil (ImageMask); any
        // other is read like an SMask, its samples of 1 showing the image.
        const bool soft = smask != nullptr || !Image(explicit_mask).IsImageMask();
        if (!OwnMask(smask ? smask : explicit_mask, soft, in_data)) return;
    }
    rp.SetAlpha(0, ais, alpha);

    ImageCache& cache = rp.m_image_cache;
    const ImageCache::Key ck{key, SampledForm(layout, t)};
    const bool caching = rp.m_caching && key;
    const std::uint8_t* cached = nullptr;
    if (caching) {
        std::size_t size = 0;
        std::uint32_t id = 0;
        cached = cache.Lookup(ck, size, id);
        if (cached) {
            locks.Add(id);
            if (size != n_bytes) {
                cache.Remove(ck);
                cached = nullptr;
            }
        }
    }

    const SamplingMode mode = ModeOf(interpolate, resample);
    const Common::Matrix2D interp = SampleMap(m, static_cast<double>(w), static_cast<double>(h));
    // Resampled from block means where the filter could not average each pixel's whole
    // footprint in the samples.
    MaskReduction red;
    if (mode == e_resample && ResamplingLimited(m, static_cast<double>(w), static_cast<double>(h)))
        red = ChooseSampleReduction(w, h, std::hypot(m.m_a, m.m_b), std::hypot(m.m_c, m.m_d),
                                    Limits::kMaxImageSide);
    const Common::Matrix2D reduced =
        Common::ConcatPDF(interp, Common::Matrix2D(1.0 / red.x, 0, 0, 1.0 / red.y, 0, 0));
    Band band{&layout, &cs,    e.GetDecodeArray(), mode, overprint, gs->GetOverprintMode(), t, spot,
              false,   &interp};
    ImageRows rows(rp, e, layout, t);
    rp.m_rasterizer.Reset();
    rp.m_rasterizer.SetFillingRule(Raster::ScanlineRasterizer::e_fill_non_zero);
    AddQuad(rp.m_rasterizer, snapped);

    // The samples are held whole (and kept) when they fit the cap with a quarter to spare; else
    // they are read in bands of the rows the page shows, drawn as they come.
    bool whole = cached != nullptr;
    // Samples are decoded straight into a new cache entry, with no buffer of their own and no
    // copy; the entry goes again when the read fails or is cancelled, as a failed read is never
    // kept.
    std::uint8_t* direct = nullptr;
    if (!cached) {
        const std::uint64_t want = n_bytes + n_bytes / 4;
        whole = want <= rp.m_image_buffer_cap;
        if (whole && caching) {
            std::uint32_t id = 0;
            direct = cache.Store(ck, nullptr, static_cast<std::size_t>(n_bytes), id);
            if (direct) locks.Add(id);
        }
        if (whole && !direct) {
            try {
                rp.m_image_samples.reserve(static_cast<std::size_t>(n_bytes));
            } catch (const std::bad_alloc&) {
                whole = false;
            }
        }
    }
    if (whole) {
        const std::uint8_t* data = cached;
        if (!cached) {
            std::uint8_t* out = direct;
            if (!out) {
                rp.m_image_samples.resize(static_cast<std::size_t>(n_bytes));
                out = rp.m_image_samples.data();
            }
            rows.Read(h, out);
            if (Cancelled(rp.m_cancel)) {
                if (direct) cache.Remove(ck);
                Common::UnfilledPageBytes().swap(rp.m_image_samples);
                return;
            }
            if (caching && !direct && !rows.Failed()) {
                std::uint32_t id = 0;
                if (cache.Store(ck, out, static_cast<std::size_t>(n_bytes), id)) locks.Add(id);
            }
            data = out;
        }
        band.data = data;
        band.size = static_cast<std::size_t>(n_bytes);
        band.stride = static_cast<std::size_t>(r_bytes);
        band.width = static_cast<int>(w);
        band.rows = static_cast<int>(h);
        if (red.IsNone())
            DrawBand(rp, band);
        else
            DrawReduced(rp, band, red, reduced, snapped);
        if (direct && rows.Failed()) cache.Remove(ck);
        Common::UnfilledPageBytes().swap(rp.m_image_samples);
        return;
    }

    Common::UnfilledPageBytes().swap(rp.m_image_samples);
    const GridShape grid = LayoutGrid(band, w, h, red);
    if (!red.IsNone()) {
        band.reduced = true;
        band.map = &reduced;
    }
    ReducedPart part = VisiblePart(rp.m_clip.GetClipRect(), snapped, *band.map, grid.GridWidth(),
                                   grid.GridHeight());
    if (part.w <= 0 || part.h <= 0) return;
    if (grid.pixel == 0 && red.IsNone()) {
        // Whole bytes of bits.
        part.w += part.x % 8;
        part.x -= part.x % 8;
    }
    // The rows a band reaches beyond its own must fit what is held at once.
    const std::uint64_t reach =
        static_cast<std::uint64_t>(2 * FootprintRows(*band.map, mode) + 1) * grid.GridBytes(part.w);
    if (reach > Limits::kMaxImageReservation) {
        Report("Error: Image too large to draw");
        return;
    }
    const auto draw = [&](const GridRows& g, BandPixels& pixels) {
        band.data = g.data;
        band.size = g.size;
        band.stride = g.stride;
        band.column = g.column;
        band.first = g.first;
        band.width = static_cast<int>(g.width);
        band.rows = static_cast<int>(g.rows);
        band.pixels = &pixels;
        DrawBand(rp, band);
    };
    const std::size_t budget = std::min(rp.m_image_buffer_cap, kBandBytes);
    // The block means of a placement drawn much smaller come from totals the cache keeps, read
    // once for the placements of the same reduction, or of one that nests them.
    if (caching && !red.IsNone() &&
        DrawFromTotals(SampledForm(layout, t), grid, part, *band.map, mode, budget, rows, draw))
        return;
    DrawInBands(rp, rows, grid, part, *band.map, mode, budget, draw);
}

}  // namespace

void RenderPage::RenderImage(Element& e, const Common::Matrix2D& device, bool soft_mask_hides_all)
{
    LockList locks(m_caching ? &m_image_cache : nullptr);
    const std::int64_t w = e.GetImageWidth();
    const std::int64_t h = e.GetImageHeight();
    if (w <= 0 || h <= 0) return;
    if (w > Limits::kMaxImageSide || h > Limits::kMaxImageSide) {
        ReportError("Image too large to draw");
        return;
    }

    ImageDraw d{
        *this, e,     Common::ConcatPDF(e.GetCTM(), device), {}, {}, 0, 0, false, false, nullptr,
        locks, device};
    if (e.GetType() == Element::e_image) d.key = e.GetXObject();
    UnitCorners(d.m, d.corners);
    std::copy(d.corners, d.corners + 4, d.snapped);
    IsRectangle(d.snapped[0], d.snapped[1], d.snapped[2], d.snapped[3]);

    // Smoothing: an image drawn smaller than twice its sample size in either direction is
    // resampled; one magnified at least twice keeps its own Interpolate flag.
    d.interpolate = e.IsImageInterpolate();
    if (m_image_smoothing) {
        Common::Matrix2D translation, rotation, scale, skew;
        if (d.m.Decompose(translation, rotation, scale, skew)) {
            d.sx = std::fabs(scale.m_a);
            d.sy = std::fabs(scale.m_d);
            if (2 * static_cast<double>(w) > d.sx || 2 * static_cast<double>(h) > d.sy)
                d.interpolate = d.resample = true;
        }
    }

    MaskPlacementGuard placement(m_state);
    StateGuard state(&m_state);
    if (e.IsImageMask())
        d.Stencil();
    else
        d.Sampled(soft_mask_hides_all);
}

}  // namespace PDF
}  // namespace mvn
