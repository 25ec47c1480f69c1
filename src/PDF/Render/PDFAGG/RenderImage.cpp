// Image elements of the page renderer: placement on the device, the choice between resampling,
// bilinear and nearest sampling, the stencil road (an image mask painted in the fill colour),
// the image's own SMask or Mask drawn into a coverage buffer, colour keys, decoding in bands,
// the reuse of decoded samples from the image cache, and the block means that images and masks
// drawn many times smaller than their samples are resampled from.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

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
#include "PDF/Image/ImageMatte.h"
#include "PDF/Render/CacheLockList.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/PDFAGG/FillColor.h"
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

// The levels a set and a clear bit of a one-bit mask stand for (as its span reads them).
void BitLevels(SDF::Obj* decode, bool invert, std::uint8_t& set, std::uint8_t& clear)
{
    double d0 = 0, d1 = 1;
    const bool pair = Raster::ReadDecodePair(decode, d0, d1);
    Raster::StencilMaskSpan::DecodeLevels(pair, d0, d1, invert, set, clear);
}

// The sample buffer of the whole image when it needs no more than this before bands are used;
// the first band request when it does (times the layout's multiplier).
constexpr std::uint64_t kBandRequest = 52428800;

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

// One band of decoded samples and what its generators need.
struct Band {
    const ImageLayoutChoice* layout;
    const ColorSpace* cs;
    SDF::Obj* decode;
    SamplingMode mode;
    bool overprint;
    int overprint_mode;
    int t;
    int spot_planes;
    const std::uint8_t* data;
    std::size_t size;
    int width;
    int rows;
    const Common::Matrix2D* interpolator;
    const Point* poly;        // the band's device quadrilateral
    MaskReduction reduction;  // resampled from block means (none: from the samples)
};

template <class Generator, class Setup>
void Fill(RenderPage& rp, Generator& gen, Setup& setup)
{
    Raster::DispatchSpansClipped(rp, nullptr, gen, setup);
}

// Fills with the generator of the sampling mode over `src` (its output rule `Output`), chosen
// once per band: resampling, bilinear or nearest. The generator's arguments after the
// interpolator follow; `end` bounds the resampling walk over decoded pixel rows.
template <class Output, class Source, class Setup, class... Args>
void FillSampled(RenderPage& rp, SamplingMode mode, Source& src, Raster::SpanInterpolator& it,
                 Setup& setup, const std::uint8_t* end, const Args&... args)
{
    switch (mode) {
    case e_resample: {
        Raster::ImageResampleSpan<Source, Output> gen(src, it, args...);
        if constexpr (std::is_same_v<Source, Raster::PixelRowSource>) gen.SetEnd(end);
        Fill(rp, gen, setup);
        break;
    }
    case e_bilinear: {
        Raster::ImageFilterSpan<Source, Raster::BilinearFilter, Output> gen(src, it, args...);
        Fill(rp, gen, setup);
        break;
    }
    case e_nearest: {
        Raster::ImageFilterSpan<Source, Raster::NearestFilter, Output> gen(src, it, args...);
        Fill(rp, gen, setup);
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

// The part of an image reduced to rw x rh samples, reached from device pixels through interp,
// that the resampling of the pixels inside the quadrilateral poly and the clip reads; empty
// when no pixel is drawn.
ReducedPart VisiblePart(RenderPage& rp, const Point* poly, const Common::Matrix2D& interp,
                        std::int64_t rw, std::int64_t rh)
{
    Raster::ClipRect clip = rp.m_clip.GetClipRect();
    clip.Normalize();
    double x1 = clip.x1, y1 = clip.y1, x2 = clip.x2, y2 = clip.y2;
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
        interp.Mult(u, v);
        u1 = std::min(u1, u);
        v1 = std::min(v1, v);
        u2 = std::max(u2, u);
        v2 = std::max(v2, v);
    }
    // A pixel's filter reads up to its scale (at least 1) times the kernel's radius around it.
    const double scale =
        std::max({1.0, std::hypot(interp.m_a, interp.m_c), std::hypot(interp.m_b, interp.m_d)});
    const double margin = std::ceil(scale * Raster::ImageFilterLut::kDiameter) + 2;
    const ReducedPart whole{0, 0, rw, rh};
    if (!std::isfinite(u1 + v1 + u2 + v2 + margin)) return whole;
    const auto clamp = [](double v, std::int64_t n) {
        return static_cast<std::int64_t>(std::clamp(v, 0.0, static_cast<double>(n)));
    };
    const std::int64_t a = clamp(std::floor(u1) - margin, rw);
    const std::int64_t c = clamp(std::ceil(u2) + margin, rw);
    const std::int64_t top = clamp(std::floor(v1) - margin, rh);
    const std::int64_t bottom = clamp(std::ceil(v2) + margin, rh);
    if (c <= a || bottom <= top) return ReducedPart{};
    return ReducedPart{a, top, c - a, bottom - top};
}

// Fills the quadrilateral in the context's rasterizer with the band's samples resampled from
// their block means, of the part the drawn pixels read: the generator of the layout's reduced
// source (pixels stay pixels; one-bit samples in two colours become bytes of the share of set
// bits, which mix the colours; gray levels and one-bit levels bytes of their mean level).
void DrawReducedBand(RenderPage& rp, const Band& b)
{
    const MaskReduction& r = b.reduction;
    const ImageLayoutChoice& l = *b.layout;
    const std::int64_t rw = (b.width + r.x - 1) / r.x;
    const std::int64_t rh = (b.rows + r.y - 1) / r.y;
    const Common::Matrix2D reduced =
        Common::ConcatPDF(*b.interpolator, Common::Matrix2D(1.0 / r.x, 0, 0, 1.0 / r.y, 0, 0));
    const ReducedPart part = VisiblePart(rp, b.poly, reduced, rw, rh);
    if (part.w <= 0 || part.h <= 0) return;
    const Common::Matrix2D interp = Common::ConcatPDF(
        reduced,
        Common::Matrix2D(1, 0, 0, 1, -static_cast<double>(part.x), -static_cast<double>(part.y)));
    Raster::SpanInterpolator it(interp);
    ColorantConversions conv{rp.m_state, *b.cs, b.spot_planes};
    auto setup = Raster::ImageSpanSetup(&conv, b.overprint, b.overprint_mode);
    const std::size_t stride = static_cast<std::size_t>(l.row_bytes);
    const bool pixels = l.layout == e_layout_keyed || l.layout == e_layout_device;
    const bool gray_bits = GrayBits(b);
    // Bytes of a reduced sample: the layout's pixel, or one level.
    const int bytes = pixels ? l.pixel_bytes : 1;
    const std::size_t size =
        static_cast<std::size_t>(part.w * part.h) * static_cast<std::size_t>(bytes);
    std::vector<std::uint8_t> samples(size);
    const Raster::RenderingBuffer rows(samples.data(), static_cast<unsigned>(part.w),
                                       static_cast<unsigned>(part.h),
                                       static_cast<int>(part.w) * bytes);
    const std::uint8_t* end = samples.data() + size;
    if (pixels) {
        const bool alpha = l.layout == e_layout_keyed;
        // Colours read as complements (inks and colorant planes): a transparent pixel adds none.
        const int alpha_index = alpha && (l.k > 0 || b.t == 4) ? l.c : -1;
        ReducePixels(b.data, stride, bytes, b.width, b.rows, r, part, alpha_index, samples.data());
        Raster::PixelRowSource src(rows, static_cast<unsigned>(bytes), size);
        FillSampled<Raster::PixelChannels>(rp, e_resample, src, it, setup, end, alpha, b.t, l.k);
    } else if (l.layout == e_layout_bits && !gray_bits) {
        // The share of set bits, which picks the mix of the two colours.
        Raster::DeviceColor set, clear;
        BitColours(rp, b, set, clear);
        ReduceBits(b.data, stride, b.width, b.rows, r, part, 255, 0, samples.data());
        Raster::ByteSampleSource src(rows, size);
        FillSampled<MixedColours>(rp, e_resample, src, it, setup, end, set, clear,
                                  Raster::PixelChannels(false, b.t, l.k));
    } else {
        if (gray_bits) {
            std::uint8_t set = 0, clear = 0;
            BitLevels(b.decode, true, set, clear);
            ReduceBits(b.data, stride, b.width, b.rows, r, part, set, clear, samples.data());
        } else {
            ReducePixels(b.data, stride, 1, b.width, b.rows, r, part, -1, samples.data());
        }
        Raster::ByteSampleSource src(rows, size);
        FillSampled<Raster::ColorLookupTable>(rp, e_resample, src, it, setup, end, *b.cs, b.t,
                                              false);
    }
}

// Fills the quadrilateral in the context's rasterizer with the band's samples: the generator
// of the layout's source and the sampling mode.
void DrawBand(RenderPage& rp, const Band& b)
{
    if (!b.reduction.IsNone()) {
        DrawReducedBand(rp, b);
        return;
    }
    Raster::SpanInterpolator it(*b.interpolator);
    ColorantConversions conv{rp.m_state, *b.cs, b.spot_planes};
    auto setup = Raster::ImageSpanSetup(&conv, b.overprint, b.overprint_mode);
    const ImageLayoutChoice& l = *b.layout;
    const int stride = static_cast<int>(l.row_bytes);
    std::uint8_t* data = const_cast<std::uint8_t*>(b.data);
    const unsigned w = static_cast<unsigned>(b.width);
    const unsigned h = static_cast<unsigned>(b.rows);
    const std::uint8_t* end = b.data + b.size;
    const bool gray_bits = GrayBits(b);
    if (l.layout == e_layout_keyed || l.layout == e_layout_device) {
        const bool alpha = l.layout == e_layout_keyed;
        const Raster::RenderingBuffer rows(data, w, h, stride);
        Raster::PixelRowSource src(rows, static_cast<unsigned>(l.pixel_bytes), b.size);
        FillSampled<Raster::PixelChannels>(rp, b.mode, src, it, setup, end, alpha, b.t, l.k);
    } else if (l.layout == e_layout_bits && !gray_bits) {
        Raster::DeviceColor set, clear;
        BitColours(rp, b, set, clear);
        Raster::StencilColorSource src(set, clear, b.width, b.rows, stride, data, b.size);
        FillSampled<Raster::PixelChannels>(rp, b.mode, src, it, setup, end, false, b.t, l.k);
    } else if (gray_bits) {
        Raster::StencilMaskSpan src =
            Raster::MakeStencilMaskSpan(b.width, b.rows, stride, data, b.size, b.decode, true);
        FillSampled<Raster::ColorLookupTable>(rp, b.mode, src, it, setup, end, *b.cs, b.t, false);
    } else {
        const Raster::RenderingBuffer rows(data, w, h, stride);
        Raster::ByteSampleSource src(rows, b.size);
        FillSampled<Raster::ColorLookupTable>(rp, b.mode, src, it, setup, end, *b.cs, b.t, false);
    }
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

    void Report(const std::string& text) const
    {
        if (rp.m_error_proc) rp.m_error_proc(text.c_str(), rp.m_error_data);
    }

    // Draws a one-channel source (packed bits, or one byte per sample) of mw x mh samples over
    // the image's unit square into the coverage buffer and attaches it to the compositing
    // state; false when the image's device box misses the clip. The unit square spans
    // span_w x span_h samples of the source: mw x mh, or less for a reduced source whose last
    // column and row stand for fewer samples than the others.
    bool DrawCoverage(SamplingMode mode, bool bits, const std::uint8_t* data, std::size_t size,
                      int mw, int mh, int stride, SDF::Obj* decode, bool invert, double span_w,
                      double span_h)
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
        const int X0 = static_cast<int>(std::floor(x1));
        const int Y0 = static_cast<int>(std::floor(y1));
        const int W = static_cast<int>(std::ceil(x2)) - X0;
        const int H = static_cast<int>(std::ceil(y2)) - Y0;
        if (W <= 0 || H <= 0) return false;
        rp.m_coverage.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
        Raster::RenderingBuffer cov(rp.m_coverage.data(), static_cast<unsigned>(W),
                                    static_cast<unsigned>(H), W);

        Common::Matrix2D m2 = m;
        m2.Translate(-X0, -Y0);
        const Common::Matrix2D interp = SampleMap(m2, span_w, span_h);
        Raster::ScanlineRasterizer ras;
        ras.SetClipBox(0, 0, W + 1, H + 1);
        Point p[4];
        for (int i = 0; i < 4; ++i) p[i] = Point(corners[i].x - X0, corners[i].y - Y0);
        RenderPage::IsRectangle(p[0], p[1], p[2], p[3]);
        AddQuad(ras, p);

        Raster::SpanInterpolator it(interp);
        Raster::PackedScanline sl;
        Raster::GraySpanBuffer buf;
        const Raster::PixelBox pb{0, 0, W - 1, H - 1};
        auto render = [&](auto& gen) {
            Raster::RenderScanlines(ras, sl, cov, pb, buf, gen, rp.m_cancel, rp.m_anti_alias);
        };
        if (bits) {
            Raster::StencilMaskSpan src =
                Raster::MakeStencilMaskSpan(mw, mh, stride, data, size, decode, invert);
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
            const Raster::RenderingBuffer rows(const_cast<std::uint8_t*>(data),
                                               static_cast<unsigned>(mw), static_cast<unsigned>(mh),
                                               stride);
            Raster::ByteSampleSource src(rows, size);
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

        RenderState& s = rp.m_state;
        s.m_soft_mask = rp.m_coverage.data();
        s.m_soft_mask_x = -X0;
        s.m_soft_mask_y = -Y0;
        s.m_soft_mask_width = W;
        s.m_soft_mask_height = H;
        s.m_soft_mask_active = 0;
        s.m_soft_mask_outside = 0;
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

    void Stencil();
    // `in_data`: the soft mask is the opacity channel inside `mask`'s own data.
    bool OwnMask(SDF::Obj* mask, bool soft, bool in_data = false);
    void Sampled(bool soft_mask_hides_all);
};

void ImageDraw::Stencil()
{
    const std::int64_t w = e.GetImageWidth();
    const std::int64_t h = e.GetImageHeight();
    if (static_cast<std::uint64_t>((w + 7) / 8) * static_cast<std::uint64_t>(h) >
        Limits::kMaxImageLayoutBytes) {
        Report("Error: Image too large to draw");
        return;
    }
    const SamplingMode mode = ModeOf(interpolate, resample);
    // A large stencil drawn much smaller is decoded reduced, one byte of coverage per block.
    const MaskReduction red = mode == e_resample ? ReductionOf(w, h, true) : MaskReduction{};
    const bool reduced = !red.IsNone();
    const std::int64_t rw = reduced ? (w + red.x - 1) / red.x : w;
    const std::int64_t rh = reduced ? (h + red.y - 1) / red.y : h;
    const std::size_t row_bytes = static_cast<std::size_t>(reduced ? rw : (w + 7) / 8);
    const std::size_t total = row_bytes * static_cast<std::size_t>(rh);
    std::uint8_t level_set = 0, level_clear = 0;
    BitLevels(e.GetDecodeArray(), false, level_set, level_clear);
    ImageCache& cache = rp.m_image_cache;
    const ImageCache::Key ck{key, ReducedForm(kStencilForm, red)};
    const bool caching = rp.m_caching && key;

    const std::uint8_t* bits = nullptr;
    std::size_t size = 0;
    std::uint32_t id = 0;
    if (caching) {
        bits = cache.Lookup(ck, size, id);
        if (bits) locks.Add(id);
    }
    if (!bits) {
        rp.m_image_samples.resize(total);
        bool failed = false;
        try {
            std::unique_ptr<Filters::Filter> f(e.GetImageData());
            MVN_ASSERT(f != nullptr, "mvn::PDF::RenderPage::RenderImage", "Missing image data");
            ++rp.m_images_decoded;
            if (reduced)
                rp.ReadReducedBits(*f, w, h, red, level_set, level_clear,
                                   rp.m_image_samples.data());
            else
                rp.ReadImageRows(*f, h, row_bytes, rp.m_image_samples.data(), false);
        } catch (const Common::Exception& ex) {
            Report(std::string("Error: ") + ex.GetMessage());
            failed = true;
        } catch (...) {
            Report("Error: Unknown Exception");
            failed = true;
        }
        // All bits set where the samples could not be read.
        if (failed) std::memset(rp.m_image_samples.data(), reduced ? level_set : 255, total);
        if (Cancelled(rp.m_cancel)) return;
        bits = rp.m_image_samples.data();
        size = total;
        if (!failed && caching) {
            if (cache.Store(ck, bits, total, id)) locks.Add(id);
        }
    }

    if (!DrawCoverage(mode, !reduced, bits, size, static_cast<int>(rw), static_cast<int>(rh),
                      static_cast<int>(row_bytes), e.GetDecodeArray(), false,
                      static_cast<double>(w) / red.x, static_cast<double>(h) / red.y))
        return;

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
    if ((bpc == 1 ? (static_cast<std::uint64_t>(mw) + 7) / 8 : static_cast<std::uint64_t>(mw)) *
            static_cast<std::uint64_t>(mh) >
        Limits::kMaxImageLayoutBytes)
        return true;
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
        try {
            std::unique_ptr<Filters::Filter> f(in_data ? mask.GetSoftMaskInData()
                                                       : mask.GetImageData());
            MVN_ASSERT(f != nullptr, "mvn::PDF::RenderPage::RenderImage", "Missing image data");
            ++rp.m_images_decoded;
            if (reduced && bpc == 1) {
                rp.ReadReducedBits(*f, mw, mh, red, level_set, level_clear, out);
            } else if (reduced) {
                // The whole samples, then their block means.
                std::vector<std::uint8_t> full(static_cast<std::size_t>(mw * mh));
                rp.ReadGraySamples(mask.GetDecodeArray(), f, full.data(), mw, full.size(), bpc,
                                   !soft, false);
                ReducePixels(full.data(), static_cast<std::size_t>(mw), 1, mw, mh, red,
                             ReducedPart{0, 0, rw, rh}, -1, out);
            } else if (bpc == 1)
                rp.ReadImageRows(*f, mh, static_cast<std::size_t>(row_bytes), out, false);
            else
                rp.ReadGraySamples(mask.GetDecodeArray(), f, out, mw,
                                   static_cast<std::size_t>(total), bpc, !soft, false);
        } catch (const Common::Exception& ex) {
            Report(std::string("Error: Reading the ImageMask. ") + ex.GetMessage());
            std::memset(out, reduced && bpc == 1 ? level_clear : 0,
                        static_cast<std::size_t>(total));
        } catch (...) {
            Report("Error: Reading the ImageMask: Unknown Exception");
            std::memset(out, reduced && bpc == 1 ? level_clear : 0,
                        static_cast<std::size_t>(total));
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
    if (n_bytes > Limits::kMaxImageLayoutBytes || r_bytes == 0) {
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

    // The sample buffer: the whole image with a quarter to spare, times the stage a
    // one-channel target reads before its gray bytes; above the cap, bands.
    const std::uint64_t mult =
        t == 1 && layout.k == 0
            ? (layout.layout == e_layout_keyed ? 4 : (layout.layout == e_layout_device ? 3 : 1))
            : 1;
    std::uint64_t band_rows = static_cast<std::uint64_t>(h);
    bool whole = true;
    // Samples read as they are kept (no gray packing) are decoded straight into a new cache
    // entry, with no buffer of their own and no copy; the entry goes again when the read fails
    // or is cancelled, as a failed read is never kept.
    std::uint8_t* direct = nullptr;
    if (!cached) {
        const std::uint64_t want = mult * n_bytes + mult * n_bytes / 4;
        whole = want <= rp.m_image_buffer_cap;
        if (whole && caching && mult == 1) {
            std::uint32_t id = 0;
            direct = cache.Store(ck, nullptr, static_cast<std::size_t>(n_bytes), id);
            if (direct) locks.Add(id);
        }
        if (whole && !direct) {
            try {
                rp.m_image_samples.reserve(static_cast<std::size_t>(want));
            } catch (const std::bad_alloc&) {
                whole = false;
            }
        }
        if (!whole) {
            Common::UnfilledPageBytes().swap(rp.m_image_samples);
            std::uint64_t request =
                std::min<std::uint64_t>(mult * kBandRequest, rp.m_image_buffer_cap);
            std::uint64_t got = 0;
            while (request > 0) {
                try {
                    rp.m_image_samples.reserve(static_cast<std::size_t>(request));
                    got = request;
                    break;
                } catch (const std::bad_alloc&) {
                    request /= 2;
                }
            }
            if (got == 0) return;
            band_rows = std::max<std::uint64_t>(1, std::min(got / mult, n_bytes) / r_bytes);
        }
    }

    const SamplingMode mode = ModeOf(interpolate, resample);
    const Common::Matrix2D interp = SampleMap(m, static_cast<double>(w), static_cast<double>(h));
    // Resampled from block means where the filter could not average each pixel's whole
    // footprint in the samples; bands then hold whole block rows.
    MaskReduction red;
    if (mode == e_resample && ResamplingLimited(m, static_cast<double>(w), static_cast<double>(h)))
        red = ChooseSampleReduction(w, h, std::hypot(m.m_a, m.m_b), std::hypot(m.m_c, m.m_d),
                                    Limits::kMaxImageSide);
    if (static_cast<std::int64_t>(band_rows) < h) {
        if (band_rows >= static_cast<std::uint64_t>(red.y))
            band_rows -= band_rows % static_cast<std::uint64_t>(red.y);
        else
            red.y = static_cast<int>(band_rows);
    }
    std::unique_ptr<Filters::Filter> decoder;
    bool direct_failed = false;
    Band band{&layout, &cs,       e.GetDecodeArray(),
              mode,    overprint, gs->GetOverprintMode(),
              t,       spot,      nullptr,
              0,       0,         0,
              nullptr, nullptr,   red};
    for (std::int64_t top = 0; top < h;) {
        const std::int64_t n =
            std::min<std::int64_t>(static_cast<std::int64_t>(band_rows), h - top);
        const std::size_t band_bytes =
            static_cast<std::size_t>(n) * static_cast<std::size_t>(r_bytes);

        // Geometry of the band.
        Common::Matrix2D band_interp = interp;
        Point poly[4];
        if (n == h) {
            std::copy(snapped, snapped + 4, poly);
        } else {
            const double f = static_cast<double>(n) / static_cast<double>(h);
            const double band_top = 1 - static_cast<double>(top) / static_cast<double>(h);
            Common::Matrix2D p(1.0 / static_cast<double>(w), 0, 0, -1.0 / static_cast<double>(n), 0,
                               1);
            p = Common::ConcatPDF(p, Common::Matrix2D(1, 0, 0, f, 0, band_top - f));
            band_interp = Common::ConcatPDF(p, m).Inverse();
            UnitCorners(m, poly, band_top, band_top - f);
            RenderPage::IsRectangle(poly[0], poly[1], poly[2], poly[3]);
        }

        const std::uint8_t* data;
        if (cached) {
            data = cached + static_cast<std::size_t>(top) * r_bytes;
        } else {
            Common::UnfilledPageBytes& buf = rp.m_image_samples;
            // Where this band's samples go: the cache entry, or the buffer made `bytes` long.
            auto target = [&](std::size_t bytes) {
                if (direct) return direct;
                buf.resize(bytes);
                return buf.data();
            };
            std::uint8_t* out = nullptr;
            bool failed = false;
            try {
                if (!decoder) {
                    decoder = MakeDecoder(e, layout, t);
                    ++rp.m_images_decoded;
                }
                const std::size_t pixels =
                    static_cast<std::size_t>(n) * static_cast<std::size_t>(w);
                if (layout.layout == e_layout_bits) {
                    out = target(band_bytes);
                    rp.ReadImageRows(*decoder, n, static_cast<std::size_t>(r_bytes), out, true);
                } else if (layout.layout == e_layout_gray) {
                    out = target(band_bytes);
                    rp.ReadGraySamples(e.GetDecodeArray(), decoder, out, w, band_bytes,
                                       e.GetBitsPerComponent(), false, true);
                } else if (t == 1 && layout.k == 0) {
                    // R, G, B (and alpha) pixels become gray (and alpha), packed to the start.
                    const std::size_t in = layout.layout == e_layout_keyed ? 4 : 3;
                    buf.resize(pixels * in);
                    out = buf.data();
                    rp.ReadImageSamples(*decoder, out, pixels * in, true);
                    std::uint8_t* d = out;
                    const std::uint8_t* s = out;
                    for (std::size_t i = 0; i < pixels; ++i, s += in) {
                        *d++ = GrayOf(s);
                        if (in == 4) *d++ = s[3];
                    }
                    buf.resize(band_bytes);
                } else {
                    out = target(band_bytes);
                    rp.ReadImageSamples(*decoder, out, band_bytes, true);
                    if (layout.layout == e_layout_device && layout.k == 0 && t == 3)
                        for (std::size_t i = 0; i + 2 < band_bytes; i += 3)
                            std::swap(out[i], out[i + 2]);
                }
            } catch (const Common::Exception& ex) {
                Report(std::string("Error: ") + ex.GetMessage());
                failed = true;
            } catch (...) {
                Report("Error: Unknown Exception");
                failed = true;
            }
            if (Cancelled(rp.m_cancel)) {
                if (direct) cache.Remove(ck);
                break;
            }
            if (failed) {
                out = target(band_bytes);
                std::memset(out, 191, band_bytes);
                if (direct) direct_failed = true;
            } else if (caching && whole && n == h && !direct) {
                std::uint32_t id = 0;
                if (cache.Store(ck, buf.data(), band_bytes, id)) locks.Add(id);
            }
            data = direct ? direct : buf.data();
        }

        rp.m_rasterizer.Reset();
        rp.m_rasterizer.SetFillingRule(Raster::ScanlineRasterizer::e_fill_non_zero);
        AddQuad(rp.m_rasterizer, poly);
        band.data = data;
        band.size = band_bytes;
        band.width = static_cast<int>(w);
        band.rows = static_cast<int>(n);
        band.interpolator = &band_interp;
        band.poly = poly;
        DrawBand(rp, band);
        top += n;
    }
    if (direct_failed) cache.Remove(ck);
    decoder.reset();
    Common::UnfilledPageBytes().swap(rp.m_image_samples);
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
