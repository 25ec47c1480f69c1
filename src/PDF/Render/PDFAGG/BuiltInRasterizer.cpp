/*
 * Hands drawing calls and settings to one render page, and turns a page into a bitmap for output
 * devices. DrawForDevice works out the visible area, renders it into m_bitmap at the rendering
 * resolution and reports where that bitmap belongs in device pixels. Rasterize then sends the
 * 32-bit pixels as they are, while RasterizeToPrinter first looks for a cheaper form and repacks
 * m_bitmap in place. The bitmap is therefore shared working storage: it holds the last page drawn
 * for a device, and after a printer run possibly in another pixel layout.
 */
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PDF/Page.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "Platform/RasterDevice.h"

namespace mvn {
namespace PDF {

namespace {

// The bounding box of the rectangle's corners mapped by m.
void MapCorners(const Common::Matrix2D& m, const Rect& r, double& x1, double& y1, double& x2,
                double& y2)
{
    // All four corners are mapped, not just two opposite ones, because under a rotation or skew
    // the extremes can come from any of them.
    double x[4] = {r.x1, r.x2, r.x2, r.x1};
    double y[4] = {r.y1, r.y1, r.y2, r.y2};
    for (int i = 0; i < 4; ++i) m.Mult(x[i], y[i]);
    x1 = *std::min_element(x, x + 4);
    y1 = *std::min_element(y, y + 4);
    x2 = *std::max_element(x, x + 4);
    y2 = *std::max_element(y, y + 4);
}

}  // namespace

BuiltInRasterizer::BuiltInRasterizer() : mp_page(std::make_unique<RenderPage>())
{
    // A gamma below 1e-8 is not passed on, so the page then keeps the gamma it was constructed
    // with.
    if (m_gamma >= 1e-8) mp_page->SetGamma(m_gamma);
    mp_page->m_anti_alias = m_anti_aliasing;
    mp_page->m_thin_line = m_thin_line;
    mp_page->m_min_line_width = m_min_line_width;
    mp_page->m_path_align = m_path_flag;
    mp_page->m_image_smoothing = m_image_smoothing;
    mp_page->SetCaching(m_caching);
    mp_page->SetErrorReportProc(m_error_proc, m_error_data);
    mp_page->SetType3Procedures(&m_type3_procedures);
}

// Defaulted here and not in the header, where RenderPage is only declared: unique_ptr needs the
// complete type to delete it.
BuiltInRasterizer::~BuiltInRasterizer() = default;

void BuiltInRasterizer::UpdateBuffer(std::uint8_t* buffer)
{
    {
        // The lock covers just the change of pointer; the inner block releases it before
        // CopyToOutput runs.
        const std::lock_guard<std::mutex> lock(mp_page->m_buffer_mutex);
        mp_page->mp_output = buffer;
    }
    mp_page->CopyToOutput(false, true, false, false);
}

void BuiltInRasterizer::LockBuffer() { mp_page->LockBuffer(); }
void BuiltInRasterizer::UnlockBuffer() { mp_page->UnlockBuffer(); }
void BuiltInRasterizer::ClearCaches() { mp_page->ClearCaches(); }
void BuiltInRasterizer::ReleaseInternalBuffer() { mp_page->ReleaseInternalBuffer(); }

void BuiltInRasterizer::DeferBackdrop(std::uint8_t* buffer, int width, int height, int stride,
                                      const std::uint8_t* pixel, int bytes, int pack)
{
    mp_page->DeferBackdrop(buffer, width, height, stride, pixel, bytes, pack);
}

void BuiltInRasterizer::FillDeferredBackdrop() { mp_page->FillDeferredBackdrop(); }
bool BuiltInRasterizer::OutputPacked() const { return mp_page->OutputPacked(); }

void BuiltInRasterizer::RenderElements(std::uint8_t* buffer, int width, int height, int stride,
                                       int channels, int kind, int mode, bool demultiply,
                                       IPDFElementReader& reader, const Common::Matrix2D& matrix,
                                       const Rect& clip, const Rect* bands, const Cancel* cancel,
                                       const std::int32_t* pixel_clip, bool reuse)
{
    mp_page->DrawPage(buffer, width, height, stride, channels, kind, mode, demultiply, &reader,
                      matrix, clip, bands, cancel, pixel_clip, reuse);
}

void BuiltInRasterizer::DrawBorder(const Rect& rect, std::uint8_t* buffer, int width, int height,
                                   int stride, const Common::Matrix2D& matrix,
                                   const Common::ColorValue& color, const Annot::BorderStyle& style,
                                   bool align)
{
    mp_page->DrawBorder(rect, buffer, width, height, stride, matrix, color, style, align);
}

void BuiltInRasterizer::FillRect(const Rect& rect, std::uint8_t* buffer, int width, int height,
                                 int stride, const Common::Matrix2D& matrix,
                                 const Common::ColorValue& color)
{
    mp_page->FillRect(rect, buffer, width, height, stride, matrix, color);
}

// Here and in the setters below, a setting goes to the base class and to the render page. Both
// hold it, so a change to one alone would let them drift apart.
void BuiltInRasterizer::SetAntiAliasing(bool on)
{
    RasterizerBase::SetAntiAliasing(on);
    mp_page->m_anti_alias = on;
}

void BuiltInRasterizer::SetThinLineMode(bool thin_line, bool min_line_width)
{
    RasterizerBase::SetThinLineMode(thin_line, min_line_width);
    mp_page->m_thin_line = thin_line;
    mp_page->m_min_line_width = min_line_width;
}

void BuiltInRasterizer::SetImageSmoothing(bool on)
{
    RasterizerBase::SetImageSmoothing(on);
    mp_page->m_image_smoothing = on;
}

void BuiltInRasterizer::SetPathFlag(bool on)
{
    RasterizerBase::SetPathFlag(on);
    mp_page->m_path_align = on;
}

void BuiltInRasterizer::SetCaching(bool on)
{
    RasterizerBase::SetCaching(on);
    mp_page->SetCaching(on);
}

void BuiltInRasterizer::SetErrorReportProc(ErrorReportProc proc, void* data)
{
    RasterizerBase::SetErrorReportProc(proc, data);
    mp_page->SetErrorReportProc(proc, data);
}

void BuiltInRasterizer::SetGamma(double gamma)
{
    RasterizerBase::SetGamma(gamma);
    mp_page->SetGamma(gamma);
}

// Goes to the render page alone; no base class call accompanies it.
void BuiltInRasterizer::SetOverprintActive(bool active, bool clear_cache)
{
    mp_page->SetOverprint(active, clear_cache);
}

void BuiltInRasterizer::SetBackgroundColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    RasterizerBase::SetBackgroundColor(r, g, b);
    mp_page->m_background[0] = r;
    mp_page->m_background[1] = g;
    mp_page->m_background[2] = b;
}

void BuiltInRasterizer::SetPageTransparent(bool on)
{
    RasterizerBase::SetPageTransparent(on);
    mp_page->m_page_transparent = on;
}

void BuiltInRasterizer::SetCheckerboardOrigin(int x, int y)
{
    mp_page->m_checker_x = x;
    mp_page->m_checker_y = y;
}

void BuiltInRasterizer::SetAuxFlag(bool on) { mp_page->SetAuxFlag(on); }

bool BuiltInRasterizer::DrawForDevice(IPDFElementReader& reader, const Page& page,
                                      Platform::RasterDevice& device,
                                      const Common::Matrix2D& matrix, const Rect* clip,
                                      double resolution, const Cancel* cancel,
                                      const std::int32_t* pixel_clip, bool printer, int& width,
                                      int& height, int* dest)
{
    const Platform::RasterDevice::Caps caps = device.GetCaps();
    if (!caps.stretch_blit) {
        if (printer)
            MVN_ASSERT(false, "mvn::PDF::BuiltInRasterizer::RasterizeToPrinter",
                       "The printer does not support StretchDIBits, unable to use PrintAPI");
        MVN_ASSERT(false, "mvn::PDF::BuiltInRasterizer::Rasterize",
                   "The printer does not support StretchDIBits()");
    }
    // A resolution below 1 selects the device's own, capped at 600 dpi: a 1200 dpi printer gets a
    // 600 dpi bitmap that the blit enlarges. The axes are chosen separately, as a device may
    // differ in x and y.
    const double xres = resolution >= 1 ? resolution : std::min(caps.dpi_x, 600);
    const double yres = resolution >= 1 ? resolution : std::min(caps.dpi_y, 600);

    Rect area = page.GetCropBox();
    area.Normalize();
    if (clip) {
        Rect c = *clip;
        c.Normalize();
        area = Rect(std::max(area.x1, c.x1), std::max(area.y1, c.y1), std::min(area.x2, c.x2),
                    std::min(area.y2, c.y2));
        // Written as a negated test so that NaN coordinates are refused too; areas that merely
        // touch count as empty.
        if (!(area.x1 < area.x2 && area.y1 < area.y2)) return false;
    }

    // The right-hand matrix applies first: page units go through the caller's matrix, then from 72
    // per inch to bitmap pixels. The shift further down is put on the left for the same reason,
    // moving the mapped area's corner to (0, 0).
    Common::Matrix2D drawing = Common::Matrix2D(xres / 72, 0, 0, yres / 72, 0, 0) * matrix;
    double x1, y1, x2, y2;
    MapCorners(drawing, area, x1, y1, x2, y2);
    // Fractions of a pixel are cut off, so 826.4 becomes 826, and an area less than a pixel wide
    // or high draws nothing.
    width = static_cast<int>(x2 - x1);
    height = static_cast<int>(y2 - y1);
    if (width <= 0 || height <= 0) return false;
    drawing = Common::Matrix2D(1, 0, 0, 1, -x1, -y1) * drawing;

    // The page is drawn over white. The product is formed in size_t because width * 4 * height can
    // exceed an int.
    m_bitmap.assign(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height), 255);
    RasterizerBase::Rasterize(reader, page, nullptr, resolution, m_bitmap.data(), width, height,
                              width * 4, 4, false, drawing, &area, nullptr, cancel,
                              printer ? nullptr : pixel_clip, false);

    // The destination uses the device's real resolution and keeps its offset, unlike the bitmap.
    // With an identity matrix, a 612 point wide page rendered at 144 dpi for a 288 dpi device has
    // 1224 bitmap pixels and a destination width of 2448, which the blit bridges by stretching.
    const Common::Matrix2D to_device =
        Common::Matrix2D(caps.dpi_x / 72.0, 0, 0, caps.dpi_y / 72.0, 0, 0) * matrix;
    MapCorners(to_device, area, x1, y1, x2, y2);
    dest[0] = static_cast<int>(x1);
    dest[1] = static_cast<int>(y1);
    dest[2] = static_cast<int>(x2 - x1);
    dest[3] = static_cast<int>(y2 - y1);
    return true;
}

int BuiltInRasterizer::Rasterize(IPDFElementReader& reader, const Page& page,
                                 Platform::RasterDevice& device, const Common::Matrix2D& matrix,
                                 const Rect* clip, double resolution, const Cancel* cancel,
                                 const std::int32_t* pixel_clip)
{
    // Returns 0 when there is nothing to draw, otherwise whatever the device's blit returns.
    int width = 0;
    int height = 0;
    int dest[4];
    if (!DrawForDevice(reader, page, device, matrix, clip, resolution, cancel, pixel_clip, false,
                       width, height, dest))
        return 0;
    return device.StretchBlit(dest[0], dest[1], dest[2], dest[3], m_bitmap.data(), m_bitmap.size(),
                              width, height, width * 4, Platform::RasterDevice::e_bgrx32, nullptr);
}

void BuiltInRasterizer::RasterizeToPrinter(IPDFElementReader& reader, const Page& page,
                                           Platform::RasterDevice& device,
                                           const Common::Matrix2D& matrix, const Rect* clip,
                                           double resolution, const Cancel* cancel)
{
    int width = 0;
    int height = 0;
    int dest[4];
    if (!DrawForDevice(reader, page, device, matrix, clip, resolution, cancel, nullptr, true, width,
                       height, dest))
        return;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::uint8_t* bits = m_bitmap.data();

    // One colour for the whole page, or only greys.
    bool solid = true;
    bool grey = true;
    // The scan ends as soon as both answers are no. DrawForDevice returned true, so there is at
    // least one pixel to compare with.
    for (std::size_t i = 0; i < pixels && (solid || grey); ++i) {
        const std::uint8_t* p = bits + 4 * i;
        if (solid && std::memcmp(p, bits, 4) != 0) solid = false;
        if (grey && (p[0] != p[1] || p[1] != p[2])) grey = false;
    }
    if (solid) {
        // FillRect is given the right and bottom edges, not a width and height, and red first,
        // whereas the bitmap stores blue first.
        device.FillRect(dest[0], dest[1], dest[0] + dest[2], dest[1] + dest[3], bits[2], bits[1],
                        bits[0]);
        return;
    }

    const Platform::RasterDevice::Caps caps = device.GetCaps();
    const bool mono = caps.colors == 2 && caps.planes == 1 && caps.bits_per_pixel == 1;
    // Whichever form is sent, the blit must report this many rows; any other result, including 0,
    // raises the exception at the end.
    int srcHeight = height;
    int ret = 0;
    // Flag 0 asks for grey on one-bit devices only, flag 2 on every device; a page that is already
    // grey takes this way without either.
    if ((m_printer_flags[0] && mono) || m_printer_flags[2] || grey) {
        // Rows are padded to a multiple of four bytes: a width of 5 gives a stride of 8.
        const int stride = (width + 3) / 4 * 4;
        // The conversion works in place, front to back. The new stride is at most 4 * width, so a
        // write, padding included, does not reach source pixels that are still to be read. Going
        // backwards, or widening the pixels, would break this.
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* s = bits + static_cast<std::size_t>(y) * 4 * width;
            std::uint8_t* d = bits + static_cast<std::size_t>(y) * stride;
            // The weights for blue, green and red add up to 256 and 128 rounds, so a grey pixel
            // keeps its value: 200 gives (51200 + 128) >> 8 = 200. Pure red gives 77.
            for (int x = 0; x < width; ++x, s += 4)
                d[x] = static_cast<std::uint8_t>((29 * s[0] + 150 * s[1] + 77 * s[2] + 128) >> 8);
            // Without this the padding would hold leftovers of the 32-bit pixels.
            std::memset(d + width, 0, static_cast<std::size_t>(stride - width));
        }
        std::uint8_t palette[256 * 3];
        for (int i = 0; i < 256; ++i)
            palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<std::uint8_t>(i);
        bool sent = false;
        // Compression needs both the flag and a device that takes it. When encoding fails, `sent`
        // stays false and the plain rows, still intact in m_bitmap, go out instead.
        if (m_printer_flags[1] && caps.rle) {
            std::vector<std::uint8_t> rle;
            bool success = false;
            CompressPageWithRle(bits, width, height, stride, rle, success);
            if (success) {
                ret = device.StretchBlit(dest[0], dest[1], dest[2], dest[3], rle.data(), rle.size(),
                                         width, height, stride, Platform::RasterDevice::e_rle8,
                                         palette);
                sent = true;
            }
        }
        if (!sent)
            ret = device.StretchBlit(dest[0], dest[1], dest[2], dest[3], bits,
                                     static_cast<std::size_t>(stride) * height, width, height,
                                     stride, Platform::RasterDevice::e_index8, palette);
    } else {
        // Three bytes per pixel, again padded to four: a width of 5 needs 15 bytes and gets 16.
        // This stride too is at most 4 * width, which the in-place copy below relies on.
        const int stride = (3 * width + 3) / 4 * 4;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* s = bits + static_cast<std::size_t>(y) * 4 * width;
            std::uint8_t* d = bits + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x, s += 4) {
                d[3 * x] = s[0];
                d[3 * x + 1] = s[1];
                d[3 * x + 2] = s[2];
            }
            std::memset(d + 3 * width, 0, static_cast<std::size_t>(stride - 3 * width));
        }
        ret = device.StretchBlit(dest[0], dest[1], dest[2], dest[3], bits,
                                 static_cast<std::size_t>(stride) * height, width, height, stride,
                                 Platform::RasterDevice::e_bgr24, nullptr);
    }
    // clang-format off
    MVN_ASSERT(ret == srcHeight, "mvn::PDF::BuiltInRasterizer::RasterizeToPrinter",
               "Could not write bitmap to printer");
    // clang-format on
}

// An empty result is raised as an exception so that it ends in the same handler as an encoder
// failure, which clears `out` and leaves `success` false. Exceptions of other types pass through
// to the caller.
void BuiltInRasterizer::CompressPageWithRle(const std::uint8_t* rows, int width, int height,
                                            int stride, std::vector<std::uint8_t>& out,
                                            bool& success)
{
    success = false;
    try {
        out = Platform::EncodeRle8(rows, width, height, stride);
        const bool result = !out.empty();
        MVN_ASSERT(result, "mvn::PDF::BuiltInRasterizer::CompressPageWithRle",
                   "Unable to compress image data");
        success = true;
    } catch (const Common::Exception&) {
        out.clear();
    }
}

}  // namespace PDF
}  // namespace mvn
