#include "PDF/PDFDraw.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/ColorSpace.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/OCG/Context.h"
#include "PDF/Page.h"
#include "PDF/Render/BlendModes.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/Render/PixelPacking.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

// The content reader and the rasterizer that draws the pages of a PDFDraw.
class PageRasterizer {
public:
    PageRasterizer() : mp_reader(ElementReaderImpl::Create()) {}

    void Rasterize(const Page& page, std::uint8_t* buffer, int width, int height, int stride,
                   int channels, bool demultiply, const Common::Matrix2D& device)
    {
        mp_rasterizer->Rasterize(*mp_reader, page, nullptr, -1, buffer, width, height, stride,
                                 channels, demultiply, device, nullptr, nullptr, nullptr, nullptr,
                                 false);
    }

    RasterizerBase& GetRasterizer() { return *mp_rasterizer; }

    // Draws with a rasterizer of `type` from now on, with the current one's settings.
    void SetType(int type)
    {
        if (type == mp_rasterizer->GetRasterizerType()) return;
        std::unique_ptr<RasterizerBase> next = CreateRasterizer(type);
        next->CopySettings(*mp_rasterizer);
        mp_rasterizer = std::move(next);
    }

    // The built-in rasterizer writes the backdrop of the next page's output itself, row by row
    // as it copies the page in; false for another rasterizer (the caller writes it first).
    // With `pack` it may write the page as packed pixels instead (RenderPage::DeferBackdrop);
    // OutputPacked tells whether it did.
    bool DeferBackdrop(std::uint8_t* buffer, int width, int height, int stride,
                       const std::uint8_t* pixel, int bytes, int pack)
    {
        auto* built_in = dynamic_cast<BuiltInRasterizer*>(mp_rasterizer.get());
        if (!built_in) return false;
        built_in->DeferBackdrop(buffer, width, height, stride, pixel, bytes, pack);
        return true;
    }
    bool OutputPacked() const
    {
        auto* built_in = dynamic_cast<const BuiltInRasterizer*>(mp_rasterizer.get());
        return built_in && built_in->OutputPacked();
    }
    void FillDeferredBackdrop()
    {
        if (auto* built_in = dynamic_cast<BuiltInRasterizer*>(mp_rasterizer.get()))
            built_in->FillDeferredBackdrop();
    }

    // The memory the built-in rasterizer keeps between pages goes back.
    void ReleaseInternalBuffer()
    {
        if (auto* built_in = dynamic_cast<BuiltInRasterizer*>(mp_rasterizer.get()))
            built_in->ReleaseInternalBuffer();
    }

private:
    std::unique_ptr<ElementReaderImpl> mp_reader;
    // Destroyed before the reader.
    std::unique_ptr<RasterizerBase> mp_rasterizer = std::make_unique<BuiltInRasterizer>();
};

namespace {

// Whether the page lists any annotation (whether each is drawn is decided later).
bool HasAnnotations(const Page& page)
{
    try {
        SDF::Obj* annots = page.GetAnnots();
        return annots && (!annots->IsArray() || annots->Size() > 0);
    } catch (const Common::Exception&) {
        return true;
    }
}

}  // namespace

PDFDraw::PDFDraw(double dpi) : m_dpi(dpi), mp_rasterizer(std::make_unique<PageRasterizer>())
{
    mp_rasterizer->GetRasterizer().SetCaching(true);
}

PDFDraw::~PDFDraw() = default;

void PDFDraw::SetDPI(double dpi) { m_dpi = dpi; }

void PDFDraw::SetImageSize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_dpi = -100.0;
    m_keep_aspect = true;
}

void PDFDraw::SetRotate(int rotation) { m_rotation = rotation; }
void PDFDraw::SetPageBox(int box) { m_page_box = box; }
void PDFDraw::SetPageTransparent(bool transparent) { m_transparent = transparent; }

void PDFDraw::SetErrorReportProc(ErrorReportProc proc, void* data)
{
    mp_rasterizer->GetRasterizer().SetErrorReportProc(proc, data);
}

void PDFDraw::SetOverprint(int mode) { mp_rasterizer->GetRasterizer().SetOverprint(mode, true); }
void PDFDraw::SetGamma(double gamma) { mp_rasterizer->GetRasterizer().SetGamma(gamma); }

void PDFDraw::SetImageSmoothing(bool smoothing)
{
    mp_rasterizer->GetRasterizer().SetImageSmoothing(smoothing);
}

void PDFDraw::SetDrawAnnotations(bool draw)
{
    mp_rasterizer->GetRasterizer().SetDrawAnnotations(draw);
}

void PDFDraw::SetRasterizerType(int type) { mp_rasterizer->SetType(type); }

void PDFDraw::SetPrintMode(bool print) { mp_rasterizer->GetRasterizer().SetPrintMode(print); }

// The size bound of CalcDevMtx (whose condition texts are part of its messages), which the
// converter checks before it renders.
static_assert(Limits::kMaxPageImageBytes == std::uint64_t(1) << 30);

Common::Matrix2D PDFDraw::CalcDevMtx(const Page& page)
{
    // clang-format off
    MVN_ASSERT(page.GetSDFObj(), "mvn::PDF::PDFDraw::CalcDevMtx", "Page was not specified.");
    // clang-format on
    const Common::Matrix2D d = page.GetDefaultMatrix(m_flip_y, m_page_box, m_rotation);
    double pg_w = page.GetPageWidth(m_page_box);
    double pg_h = page.GetPageHeight(m_page_box);
    if (m_rotation == 1 || m_rotation == 3) std::swap(pg_w, pg_h);

    Common::Matrix2D s;
    if (m_dpi < 0) {
        const std::int64_t _width = m_width;
        const std::int64_t _height = m_height;
        // clang-format off
        MVN_ASSERT(_width>0 && _height>0 && pg_w>0 && pg_h>0, "mvn::PDF::PDFDraw::CalcDevMtx",
                   "Bad image dimensions");
        // A requested size gets the same bound as a resolution: the buffer must stay below
        // 1 GiB.
        MVN_ASSERT(double(_width)*_height*4.0<pow(double(2), 30), "mvn::PDF::PDFDraw::CalcDevMtx",
                   "The requested image size is too large.");
        // clang-format on
        double sx = static_cast<double>(_width) / pg_w;
        double sy = static_cast<double>(_height) / pg_h;
        if (m_keep_aspect) sx = sy = std::min(sx, sy);
        s = Common::Matrix2D(sx, 0, 0, sy, (static_cast<double>(_width) - pg_w * sx) / 2,
                             (static_cast<double>(_height) - pg_h * sy) / 2);
        m_effective_dpi = 72 * std::max(sx, sy);
    } else {
        const double _dpi = m_dpi;
        // clang-format off
        MVN_ASSERT(_dpi>0, "mvn::PDF::PDFDraw::CalcDevMtx", "DPI must be larger than 0.");
        // clang-format on
        // The size is computed and checked in doubles before it becomes an integer; the
        // product comes first so that 612 points at 92 dpi are exactly 782 pixels.
        const double _width = std::floor(pg_w * _dpi / 72);
        const double _height = std::floor(pg_h * _dpi / 72);
        // clang-format off
        MVN_ASSERT(_width>0 && _height>0, "mvn::PDF::PDFDraw::CalcDevMtx", "Bad image dimensions");
        MVN_ASSERT(double(_width)*_height*4.0<pow(double(2), 30), "mvn::PDF::PDFDraw::CalcDevMtx",
                   "DPI parameter is too large. Consider using tiled rasterizer instead.");
        // clang-format on
        m_width = static_cast<std::int64_t>(_width);
        m_height = static_cast<std::int64_t>(_height);
        const double z = _dpi / 72;
        s = Common::Matrix2D(z, 0, 0, z, 0, 0);
        m_effective_dpi = _dpi;
    }
    return s * d;
}

void PDFDraw::PrepareBuffer(int channels, bool cmyk_backdrop, bool force_opaque, int pack)
{
    m_stride = (m_width * channels + 3) / 4 * 4;
    m_size = m_height * m_stride;
    // A fresh block for every page, not the last page's pixels: it takes memory only as it is
    // written, and the built-in rasterizer writes the backdrop row by row while it copies the
    // page in, giving back its own page buffer behind the copy, so that a page is held about
    // once instead of twice. Other rasterizers get the backdrop written here, every byte once.
    Common::UnfilledPageBytes().swap(m_buffer);
    m_buffer.resize(static_cast<std::size_t>(m_size));
    std::uint8_t px[5] = {0, 0, 0, 0, 0};
    if (cmyk_backdrop) {
        std::uint8_t ink[4] = {0, 0, 0, 0};
        if (m_background[0] != 255 || m_background[1] != 255 || m_background[2] != 255)
            ColorSpace::CreateDeviceRGB().ConvertBufferToCMYK(m_background, 3, ink);
        std::memcpy(px, ink, 4);
        px[4] = 255;
    } else if (!m_transparent || force_opaque) {
        px[0] = m_background[2];
        px[1] = m_background[1];
        px[2] = m_background[0];
        px[3] = 255;
    }
    if (mp_rasterizer->DeferBackdrop(m_buffer.data(), static_cast<int>(m_width),
                                     static_cast<int>(m_height), static_cast<int>(m_stride), px,
                                     channels, pack))
        return;
    const std::size_t pixels = static_cast<std::size_t>(m_width);
    const std::size_t padding = static_cast<std::size_t>(m_stride) - pixels * channels;
    for (std::int64_t y = 0; y < m_height; ++y) {
        std::uint8_t* p = m_buffer.data() + y * m_stride;
        for (std::size_t x = 0; x < pixels; ++x, p += channels) std::memcpy(p, px, channels);
        std::memset(p, 0, padding);
    }
}

void PDFDraw::ConvertBuffer(int channels, int format)
{
    if (format == e_bgra) return;
    const int width = static_cast<int>(m_width);
    if (format == e_rgba) {
        for (std::int64_t y = 0; y < m_height; ++y) {
            std::uint8_t* p = m_buffer.data() + y * m_stride;
            for (int x = 0; x < width; ++x, p += 4) std::swap(p[0], p[2]);
        }
        return;
    }
    int out_channels = 0;
    switch (format) {
    case e_rgb:
    case e_bgr: out_channels = 3; break;
    case e_gray: out_channels = 1; break;
    case e_gray_alpha: out_channels = 2; break;
    case e_cmyk: out_channels = 4; break;
    default: return;
    }
    using Raster::Div255;
    const std::int64_t stride = (m_width * out_channels + 3) / 4 * 4;
    // The rows shrink in place: each pixel is read before any byte of it is written, and a
    // pixel's output never reaches past its input. One loop per format.
    auto rows = [&](auto pixel) {
        for (std::int64_t y = 0; y < m_height; ++y) {
            const std::uint8_t* s = m_buffer.data() + y * m_stride;
            std::uint8_t* d = m_buffer.data() + y * stride;
            for (int x = 0; x < width; ++x, s += channels, d += out_channels) pixel(s, d);
        }
    };
    auto gray = [](const std::uint8_t* s) {
        return static_cast<std::uint8_t>(Div255(29u * s[0]) + Div255(150u * s[1]) +
                                         Div255(76u * s[2]));
    };
    switch (format) {
    case e_rgb:
    case e_bgr:
        for (std::int64_t y = 0; y < m_height; ++y)
            Raster::PackBGRA(m_buffer.data() + y * m_stride, m_buffer.data() + y * stride,
                             static_cast<std::size_t>(width), format == e_rgb);
        break;
    case e_gray: rows([&](const std::uint8_t* s, std::uint8_t* d) { d[0] = gray(s); }); break;
    case e_gray_alpha:
        rows([&](const std::uint8_t* s, std::uint8_t* d) {
            const std::uint8_t a = s[3];
            d[0] = gray(s);
            d[1] = a;
        });
        break;
    case e_cmyk: rows([](const std::uint8_t* s, std::uint8_t* d) { std::memmove(d, s, 4); }); break;
    default: break;
    }
    SetPackedStride(out_channels);
}

void PDFDraw::SetPackedStride(int channels)
{
    m_stride = (m_width * channels + 3) / 4 * 4;
    m_size = m_height * m_stride;
    // The rows behind the packed page held (or were set aside for) four-channel pixels: their
    // memory goes back before the page is encoded (a quarter of the page for RGB, three
    // quarters for grey).
    Common::UnfilledLargeAllocator<std::uint8_t>::DiscardTail(m_buffer.data(), m_buffer.capacity(),
                                                              static_cast<std::size_t>(m_size));
}

void PDFDraw::RenderToBuffer(const Page& page, int format, bool force_opaque, bool demultiply)
{
    const Common::Matrix2D device = CalcDevMtx(page);
    RasterizerBase& rasterizer = mp_rasterizer->GetRasterizer();
    rasterizer.SetBackgroundColor(m_background[0], m_background[1], m_background[2]);
    if (format < e_rgba || format > e_cmyk) return;

    int channels = 4;
    switch (format) {
    case e_rgba:
    case e_bgra:
    case e_gray_alpha: PrepareBuffer(4, false, force_opaque); break;
    case e_rgb:
    case e_bgr:
    case e_gray: {
        // Opaque formats without alpha: the rasterizer may write the page's pixels in the
        // format itself, saving a pass over the page, unless annotations are to be drawn into
        // the four-byte pixels after it.
        int pack = RenderPage::e_pack_none;
        if (!rasterizer.GetDrawAnnotations() || !HasAnnotations(page))
            pack = format == e_rgb   ? RenderPage::e_pack_rgb
                   : format == e_bgr ? RenderPage::e_pack_bgr
                                     : RenderPage::e_pack_gray;
        PrepareBuffer(4, false, true, pack);
        demultiply = false;
        break;
    }
    case e_cmyk:
        channels = 5;
        PrepareBuffer(5, true, true);
        demultiply = false;
        break;
    default: break;
    }
    // Layers the document switches off are not drawn. The context is made again for each page:
    // it holds objects of the page's document, which may not outlive this call.
    mp_ocg.reset();
    try {
        SDF::Obj* page_obj = page.GetSDFObj();
        SDF::SDFDoc* doc = page_obj ? page_obj->GetDoc() : nullptr;
        if (doc) mp_ocg = OCG::MakeDefaultContext(doc->GetRoot());
    } catch (const Common::Exception&) {
        mp_ocg.reset();  // an unreadable configuration shows every layer
    }
    rasterizer.SetOCGContext(mp_ocg.get());
    {
        // A backdrop the page did not write (it failed before its copy) is written on the way
        // out, also when the render throws: no deferral outlives the call.
        struct Backdrop {
            PageRasterizer& r;
            ~Backdrop() { r.FillDeferredBackdrop(); }
        } backdrop{*mp_rasterizer};
        mp_rasterizer->Rasterize(page, m_buffer.data(), static_cast<int>(m_width),
                                 static_cast<int>(m_height), static_cast<int>(m_stride), channels,
                                 demultiply, device);
    }
    // The renderer's own page buffer is not drawn from again (every render draws the page
    // anew): its memory goes back before the pixels are converted and encoded, which keeps
    // the peak of a conversion at two page buffers.
    mp_rasterizer->ReleaseInternalBuffer();
    if (mp_rasterizer->OutputPacked())
        SetPackedStride(format == e_gray ? 1 : 3);
    else
        ConvertBuffer(channels, format);
    // A page that failed as a whole has been reported through the callback; the caller learns
    // of it here.
    if (const Common::Exception* error = rasterizer.GetPageError()) throw *error;
}

const std::uint8_t* PDFDraw::GetBitmap(const Page& page, int format, int& width, int& height,
                                       int& stride, double& dpi)
{
    RenderToBuffer(page, format, false, false);
    width = static_cast<int>(m_width);
    height = static_cast<int>(m_height);
    stride = static_cast<int>(m_stride);
    dpi = m_effective_dpi;
    return m_buffer.data();
}

}  // namespace PDF
}  // namespace mvn
