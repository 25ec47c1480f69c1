/*
 * Draws pages through the platform's 2-D graphics into memory, then hands the pixels to the
 * caller's buffer or to a device. The buffer form of Rasterize cuts an oversized page into parts
 * and gives each to the base class; the device form and RenderToDC first size a bitmap with
 * PrepareDeviceBitmap, fill it through the buffer routines and blit it once. RenderElements does
 * the drawing under the lock. Settings live twice, in the base class and in the drawer, so the
 * setters write both. While a page is drawn in parts, the checkerboard origin and the error
 * handler are changed temporarily and put back on return.
 */
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "Common/Limits.h"
#include "PDF/ElementGeometry.h"
#include "PDF/Page.h"
#include "Platform/Gdi/Graphics.h"
#include "Platform/RasterDevice.h"

#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/PDFDrawGDI.h"
#include "PDF/Render/PDFAGG/RenderPage.h"

namespace mvn {
namespace PDF {

namespace {

// The error messages of a page drawn in parts, passed on to the caller's report: each message
// as often as the part that met it most often met it, so that what every part reads again (the
// content, the annotations) is reported once.
class PartReports {
public:
    using ErrorReportProc = RasterizerBase::ErrorReportProc;
    PartReports(ErrorReportProc proc, void* data) : m_proc(proc), mp_data(data) {}
    void NextPart() { m_seen.clear(); }
    // Lets a message through only when its count in this part exceeds the count already passed on.
    // If part one meets a message twice, both go out; if part two meets it three times, the first
    // two are dropped and the third goes out, three in all. `data` must be the PartReports object
    // itself.
    static void Report(const char* message, void* data)
    {
        auto& self = *static_cast<PartReports*>(data);
        const std::string key(message);
        if (++self.m_seen[key] <= self.m_reported[key]) return;
        ++self.m_reported[key];
        self.m_proc(message, self.mp_data);
    }

private:
    // Called without a null check, so Report is installed only when the caller has a handler.
    ErrorReportProc m_proc;
    void* mp_data;
    // Kept across all parts, while m_seen starts empty in each.
    std::unordered_map<std::string, int> m_reported;
    std::unordered_map<std::string, int> m_seen;
};

}  // namespace

// The drawer keeps its own copy of the settings, so the base class's initial values are pushed
// into it here. The Type 3 procedures go by address: they are a member of this object, which owns
// the drawer.
GDIPlusRasterizer::GDIPlusRasterizer() : mp_drawer(std::make_unique<PDFDrawGDI>())
{
    mp_drawer->SetAntiAliasing(m_anti_aliasing);
    mp_drawer->SetThinLineMode(m_thin_line, m_min_line_width);
    mp_drawer->SetPathFlag(m_path_flag);
    mp_drawer->SetErrorReportProc(m_error_proc, m_error_data);
    mp_drawer->SetCaching(m_caching);
    mp_drawer->SetImageSmoothing(m_image_smoothing);
    mp_drawer->SetType3Procedures(&m_type3_procedures);
}

// Defined here because the header only forward-declares PDFDrawGDI, and unique_ptr needs the
// complete type to delete it.
GDIPlusRasterizer::~GDIPlusRasterizer() = default;

void GDIPlusRasterizer::RenderElements(std::uint8_t* buffer, int width, int height, int stride,
                                       int channels, int, int mode, bool demultiply,
                                       IPDFElementReader& reader, const Common::Matrix2D& matrix,
                                       const Rect& clip, const Rect*, const Cancel* cancel,
                                       const std::int32_t*, bool)
{
    if (!buffer || width <= 0 || height <= 0) return;
    // Raised before blocking on the lock, because the drawing that holds it has given this flag's
    // address to ConvertBuffer; lowered once the lock is ours.
    m_waiting.store(1);
    const std::lock_guard<std::mutex> lock(m_lock);
    m_waiting.store(0);
    if (mode == 2) {
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        // Each drawing starts from fully transparent pixels, since the buffer is reused and would
        // otherwise show the previous page.
        m_internal.assign(row * static_cast<std::size_t>(height), 0);
        mp_drawer->Render(static_cast<int>(row), height, m_internal.data(), width, reader, matrix,
                          clip, cancel);
        // A cancelled drawing stops before the conversion, so the caller's buffer keeps what it
        // had.
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        const bool white =
            m_background[0] == 255 && m_background[1] == 255 && m_background[2] == 255;
        // A transparent page takes precedence over the background colour; white gets a case of its
        // own, apart from other colours.
        const int backdrop = m_page_transparent ? 2 : (white ? 0 : 1);
        RenderPage::ConvertBuffer(m_internal.data(), buffer, stride, width, height, channels,
                                  backdrop, m_background, width, height, 4, true, demultiply,
                                  m_checker_x, m_checker_y, &m_waiting, cancel);
    } else if (mode == 1 && channels == 4 && stride > 0) {
        // The caller's pixels are premultiplied BGRA, the graphics' own layout.
        mp_drawer->Render(stride, height, buffer, width, reader, matrix, clip, cancel);
        if (demultiply) DemultiplyBuffer(buffer, width, height, stride, channels);
    }
}

// A device, a null buffer or a page within the bound on both sides goes straight to the base
// class. Otherwise the page is drawn part by part, row by row, into the same buffer.
void GDIPlusRasterizer::Rasterize(IPDFElementReader& reader, const Page& page,
                                  Platform::RasterDevice* device, double resolution,
                                  std::uint8_t* buffer, int width, int height, int stride,
                                  int channels, bool demultiply, const Common::Matrix2D& matrix,
                                  const Rect* clip, const Rect* bands, const Cancel* cancel,
                                  const std::int32_t* pixel_clip, bool reuse)
{
    constexpr int side = Platform::Gdi::Graphics::kMaxSide;
    if (device || !buffer || (width <= side && height <= side)) {
        RasterizerBase::Rasterize(reader, page, device, resolution, buffer, width, height, stride,
                                  channels, demultiply, matrix, clip, bands, cancel, pixel_clip,
                                  reuse);
        return;
    }
    // Parts of even size, the fewest that keep within the bound.
    const int columns = (width - 1) / side + 1;
    // Division rounded up: with a bound of 1000, a side of 2500 gives 2499 / 1000 + 1 = 3 parts,
    // and a side of 2000 gives 2. The edges below then fall at 0, 833, 1666 and 2500, so
    // neighbours share an edge without gap or overlap.
    const int rows = (height - 1) / side + 1;
    const int checker_x = m_checker_x;
    const int checker_y = m_checker_y;
    const ErrorReportProc proc = m_error_proc;
    void* const data = m_error_data;
    PartReports reports(proc, data);
    // Goes through the virtual setter so that the drawer reports to the filter too.
    if (proc) SetErrorReportProc(&PartReports::Report, &reports);
    // The destructor puts the origin and handler back on every way out, the early return included.
    // It is declared after `reports`, so it is destroyed first and no handler is left pointing at
    // a dead object.
    struct Restore {
        GDIPlusRasterizer& r;
        int checker_x, checker_y;
        ErrorReportProc proc;
        void* data;
        ~Restore()
        {
            r.m_checker_x = checker_x;
            r.m_checker_y = checker_y;
            if (proc) r.SetErrorReportProc(proc, data);
        }
    } restore{*this, checker_x, checker_y, proc, data};
    const std::ptrdiff_t step = stride;
    for (int row = 0; row < rows; ++row) {
        // The product is formed in 64 bits because height times row can exceed an int.
        const int y0 = static_cast<int>(static_cast<std::int64_t>(height) * row / rows);
        const int y1 = static_cast<int>(static_cast<std::int64_t>(height) * (row + 1) / rows);
        for (int column = 0; column < columns; ++column) {
            const int x0 = static_cast<int>(static_cast<std::int64_t>(width) * column / columns);
            const int x1 =
                static_cast<int>(static_cast<std::int64_t>(width) * (column + 1) / columns);
            // The part is a window into the caller's buffer: only its start moves, and the full
            // stride is kept so that its rows land in place.
            std::uint8_t* part = buffer + step * y0 + static_cast<std::ptrdiff_t>(x0) * channels;
            const Common::Matrix2D shifted = Common::Matrix2D(1, 0, 0, 1, -x0, -y0) * matrix;
            std::int32_t part_clip[4] = {};
            if (pixel_clip) {
                // The pixel clip is in pixels of the whole page, so it moves by the same offset as
                // the matrix.
                part_clip[0] = pixel_clip[0] - x0;
                part_clip[1] = pixel_clip[1] - y0;
                part_clip[2] = pixel_clip[2] - x0;
                part_clip[3] = pixel_clip[3] - y0;
            }
            // The checkerboard of a transparent page goes on across the parts.
            m_checker_x = checker_x - x0;
            m_checker_y = checker_y - y0;
            reports.NextPart();
            RasterizerBase::Rasterize(reader, page, nullptr, resolution, part, x1 - x0, y1 - y0,
                                      stride, channels, demultiply, shifted, clip, bands, cancel,
                                      pixel_clip ? part_clip : nullptr, reuse);
            // Parts already drawn stay in the buffer when an error or a cancel ends the loop.
            if (GetPageError() || (cancel && cancel->load(std::memory_order_relaxed))) return;
        }
    }
}

bool GDIPlusRasterizer::PrepareDeviceBitmap(const Common::Matrix2D& matrix, const Rect& clip,
                                            const std::int32_t* pixel_clip, int* box)
{
    // The device pixels the clip covers (left, top, right, bottom).
    Rect r;
    TransformRect(clip.x1, clip.y1, clip.x2, clip.y2, r, matrix);
    // Rounded outwards so that partly covered pixels count: 10.2 to 20.5 becomes 10 to 21, a width
    // of 11.
    double b[4] = {std::floor(r.x1), std::floor(r.y1), std::ceil(r.x2), std::ceil(r.y2)};
    if (pixel_clip) {
        b[0] = std::max(b[0], static_cast<double>(pixel_clip[0]));
        b[1] = std::max(b[1], static_cast<double>(pixel_clip[1]));
        b[2] = std::min(b[2], static_cast<double>(pixel_clip[2]));
        b[3] = std::min(b[3], static_cast<double>(pixel_clip[3]));
    }
    const double w = b[2] - b[0];
    const double h = b[3] - b[1];
    // The comparisons are negated so that NaN fails them as well. They must come before the casts
    // below, since converting a double outside the int range is undefined.
    if (!(w >= 1) || !(h >= 1) || !(w * h <= static_cast<double>(Limits::kMaxBitmapPixels)) ||
        !(std::fabs(b[0]) <= Limits::kMaxDeviceCoordinate) ||
        !(std::fabs(b[1]) <= Limits::kMaxDeviceCoordinate))
        return false;
    box[0] = static_cast<int>(b[0]);
    box[1] = static_cast<int>(b[1]);
    box[2] = static_cast<int>(w);
    box[3] = static_cast<int>(h);
    // Opaque background under the page.
    m_device_bitmap.resize(static_cast<std::size_t>(box[2]) * 4 * static_cast<std::size_t>(box[3]));
    // Writes every pixel, because resize keeps old contents when the bitmap is reused.
    // m_background holds its channels in the opposite order to the bitmap.
    for (std::size_t i = 0; i < m_device_bitmap.size(); i += 4) {
        m_device_bitmap[i] = m_background[2];
        m_device_bitmap[i + 1] = m_background[1];
        m_device_bitmap[i + 2] = m_background[0];
        m_device_bitmap[i + 3] = 255;
    }
    return true;
}

int GDIPlusRasterizer::Rasterize(IPDFElementReader& reader, const Page& page,
                                 Platform::RasterDevice& device, const Common::Matrix2D& matrix,
                                 const Rect* clip, double resolution, const Cancel* cancel,
                                 const std::int32_t* pixel_clip)
{
    // The page and its annotations go into one bitmap, sent once: the device cannot be read
    // back, so nothing drawn later may cover what is already there with background.
    Rect page_clip = page.GetBox(m_clip_box);
    // Both rectangles need ordered corners before the max and min below can intersect them.
    page_clip.Normalize();
    if (clip) {
        Rect c = *clip;
        c.Normalize();
        page_clip.x1 = std::max(page_clip.x1, c.x1);
        page_clip.y1 = std::max(page_clip.y1, c.y1);
        page_clip.x2 = std::min(page_clip.x2, c.x2);
        page_clip.y2 = std::min(page_clip.y2, c.y2);
    }
    int box[4];
    if (!PrepareDeviceBitmap(matrix, page_clip, pixel_clip, box)) return 0;
    const Common::Matrix2D shifted = Common::Matrix2D(1, 0, 0, 1, -box[0], -box[1]) * matrix;
    // Calls the buffer form, so a bitmap over the side limit is still drawn in parts. The pixel
    // clip is null because the box already includes it.
    Rasterize(reader, page, nullptr, resolution, m_device_bitmap.data(), box[2], box[3], box[2] * 4,
              4, false, shifted, clip, nullptr, cancel, nullptr, false);
    if (GetPageError() || (cancel && cancel->load(std::memory_order_relaxed))) return 0;
    return device.StretchBlit(box[0], box[1], box[2], box[3], m_device_bitmap.data(),
                              m_device_bitmap.size(), box[2], box[3], box[2] * 4,
                              Platform::RasterDevice::e_bgrx32, nullptr);
}

// Draws bare elements with no page, so it calls RenderElements directly, in mode 2. Nothing is
// sent when the box is rejected or the drawing is cancelled.
void GDIPlusRasterizer::RenderToDC(Platform::RasterDevice& device, IPDFElementReader& reader,
                                   const Common::Matrix2D& matrix, const Rect& clip, double,
                                   const Cancel* cancel, const std::int32_t* pixel_clip)
{
    int box[4];
    if (!PrepareDeviceBitmap(matrix, clip, pixel_clip, box)) return;
    const Common::Matrix2D shifted = Common::Matrix2D(1, 0, 0, 1, -box[0], -box[1]) * matrix;
    RenderElements(m_device_bitmap.data(), box[2], box[3], box[2] * 4, 4, 4, 2, false, reader,
                   shifted, clip, nullptr, cancel, nullptr, false);
    if (cancel && cancel->load(std::memory_order_relaxed)) return;
    device.StretchBlit(box[0], box[1], box[2], box[3], m_device_bitmap.data(),
                       m_device_bitmap.size(), box[2], box[3], box[2] * 4,
                       Platform::RasterDevice::e_bgrx32, nullptr);
}

// Like the setters after it, updates the base class and then the drawer's copy; changing only one
// would leave the two drawing with different settings.
void GDIPlusRasterizer::SetAntiAliasing(bool on)
{
    RasterizerBase::SetAntiAliasing(on);
    mp_drawer->SetAntiAliasing(on);
}

void GDIPlusRasterizer::SetThinLineMode(bool thin_line, bool min_line_width)
{
    RasterizerBase::SetThinLineMode(thin_line, min_line_width);
    mp_drawer->SetThinLineMode(thin_line, min_line_width);
}

void GDIPlusRasterizer::SetImageSmoothing(bool on)
{
    RasterizerBase::SetImageSmoothing(on);
    mp_drawer->SetImageSmoothing(on);
}

void GDIPlusRasterizer::SetPathFlag(bool on)
{
    RasterizerBase::SetPathFlag(on);
    mp_drawer->SetPathFlag(on);
}

void GDIPlusRasterizer::SetCaching(bool on)
{
    RasterizerBase::SetCaching(on);
    mp_drawer->SetCaching(on);
}

void GDIPlusRasterizer::SetErrorReportProc(ErrorReportProc proc, void* data)
{
    RasterizerBase::SetErrorReportProc(proc, data);
    mp_drawer->SetErrorReportProc(proc, data);
}

// Never returns null: an unknown type gets the built-in rasterizer.
std::unique_ptr<RasterizerBase> CreateRasterizer(int type)
{
    if (type == 1) return std::make_unique<GDIPlusRasterizer>();
    return std::make_unique<BuiltInRasterizer>();
}

}  // namespace PDF
}  // namespace mvn
