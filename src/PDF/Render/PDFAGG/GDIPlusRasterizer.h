#pragma once
// mvn::PDF::GDIPlusRasterizer: the second rasterizer, a simpler one that draws through the
// platform's 2-D graphics (PDFDrawGDI) with the same settings as the built-in one. It draws
// paths, text through glyph outlines, tiling patterns, images with their masks and forms, and
// by design no shadings, transparency groups, soft masks of the graphics state or blend modes;
// link borders and field highlights are not drawn either.
//
// Pages are drawn into an internal premultiplied BGRA buffer and copied into the caller's
// buffer by the render context's copy routines (mode 2), or straight into the caller's BGRA
// buffer (mode 1); for a device, into a bitmap of its pixels over the background colour. One
// drawing at a time: a drawing holds the drawing lock, and the waiting flag tells the copy of a
// running drawing that another one is queued.
//
// The drawing library draws into at most Graphics::kMaxSide pixels a side: a page buffer with a
// longer side is drawn in parts of even size across it, each part as a page of its own through
// the device matrix moved to its corner (page and annotations read again for each), which gives
// the pixels one drawing would but for the library's rounding near the join (a few levels at
// anti-aliased and image pixels). An error message the parts repeat is reported once, as often
// as the part that met it most often met it; the first page error ends the drawing.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "PDF/Render/PDFAGG/RasterizerBase.h"

namespace mvn {
namespace PDF {

class PDFDrawGDI;

class GDIPlusRasterizer : public RasterizerBase {
public:
    GDIPlusRasterizer();
    ~GDIPlusRasterizer() override;

    int GetRasterizerType() override { return 1; }
    void UpdateBuffer(std::uint8_t*) override {}
    void LockBuffer() override {}
    void UnlockBuffer() override {}
    void ClearCaches() override {}
    void Rasterize(IPDFElementReader& reader, const Page& page, Platform::RasterDevice* device,
                   double resolution, std::uint8_t* buffer, int width, int height, int stride,
                   int channels, bool demultiply, const Common::Matrix2D& matrix, const Rect* clip,
                   const Rect* bands, const Cancel* cancel, const std::int32_t* pixel_clip,
                   bool reuse) override;
    // Draws the page and its annotations into a bitmap of the device's pixels under the clip,
    // over the background colour, and sends it with one StretchBlit; returns the device's
    // answer (0 when nothing was sent).
    int Rasterize(IPDFElementReader& reader, const Page& page, Platform::RasterDevice& device,
                  const Common::Matrix2D& matrix, const Rect* clip, double resolution,
                  const Cancel* cancel, const std::int32_t* pixel_clip) override;
    void RenderToDC(Platform::RasterDevice& device, IPDFElementReader& reader,
                    const Common::Matrix2D& matrix, const Rect& clip, double resolution,
                    const Cancel* cancel, const std::int32_t* pixel_clip) override;
    void RenderElements(std::uint8_t* buffer, int width, int height, int stride, int channels,
                        int kind, int mode, bool demultiply, IPDFElementReader& reader,
                        const Common::Matrix2D& matrix, const Rect& clip, const Rect* bands,
                        const Cancel* cancel, const std::int32_t* pixel_clip, bool reuse) override;
    void DrawBorder(const Rect&, std::uint8_t*, int, int, int, const Common::Matrix2D&,
                    const Common::ColorValue&, const Annot::BorderStyle&, bool) override
    {
    }
    void FillRect(const Rect&, std::uint8_t*, int, int, int, const Common::Matrix2D&,
                  const Common::ColorValue&) override
    {
    }

    void SetAntiAliasing(bool on) override;
    void SetThinLineMode(bool thin_line, bool min_line_width) override;
    void SetImageSmoothing(bool on) override;
    void SetPathFlag(bool on) override;
    void SetCaching(bool on) override;
    void SetErrorReportProc(ErrorReportProc proc, void* data) override;
    void SetCheckerboardOrigin(int x, int y) override
    {
        m_checker_x = x;
        m_checker_y = y;
    }
    void SetAuxFlag(bool on) override { m_aux = on; }

    PDFDrawGDI& GetDrawer() { return *mp_drawer; }

private:
    // Sizes the device bitmap to the pixels of the clip (box: x, y, width, height) and fills
    // it with the background colour; false when there is nothing to draw or too much.
    bool PrepareDeviceBitmap(const Common::Matrix2D& matrix, const Rect& clip,
                             const std::int32_t* pixel_clip, int* box);

    std::unique_ptr<PDFDrawGDI> mp_drawer;
    std::atomic<std::uint8_t> m_waiting{0};
    std::mutex m_lock;
    std::vector<std::uint8_t> m_internal;
    std::vector<std::uint8_t> m_device_bitmap;
    bool m_aux = false;
    int m_checker_x = 0;
    int m_checker_y = 0;
};

// The rasterizer of a type: 1 the GDIPlusRasterizer, anything else the built-in one.
std::unique_ptr<RasterizerBase> CreateRasterizer(int type);

}  // namespace PDF
}  // namespace mvn
