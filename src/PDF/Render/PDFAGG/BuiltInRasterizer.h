#pragma once
// mvn::PDF::BuiltInRasterizer: the rasterizer that draws with the toolkit's own anti-aliased
// scanline engine. It owns one render context (RenderPage) for its whole life and mirrors
// every setting into it. Besides drawing into a caller's pixel buffer it sends pages to a
// RasterDevice: as one 32-bit bitmap (Rasterize), or for printers as one rectangle fill for a
// page of a single colour, 8-bit grey (optionally run-length encoded) for grey pages and
// monochrome printers, else 24-bit rows (RasterizeToPrinter).

#include <memory>
#include <vector>

#include "PDF/Render/PDFAGG/RasterizerBase.h"

namespace mvn {
namespace PDF {

class RenderPage;

class BuiltInRasterizer : public RasterizerBase {
public:
    BuiltInRasterizer();
    ~BuiltInRasterizer() override;

    using RasterizerBase::Rasterize;

    int GetRasterizerType() override { return 0; }
    void UpdateBuffer(std::uint8_t* buffer) override;
    void LockBuffer() override;
    void UnlockBuffer() override;
    void ClearCaches() override;
    // The page's internal buffer is given back (RenderPage::ReleaseInternalBuffer).
    void ReleaseInternalBuffer();
    // The next page's output is written with its backdrop while the page is copied into it
    // (RenderPage::DeferBackdrop); FillDeferredBackdrop writes it when that has not happened.
    void DeferBackdrop(std::uint8_t* buffer, int width, int height, int stride,
                       const std::uint8_t* pixel, int bytes, int pack = 0);
    void FillDeferredBackdrop();
    // Whether the last page's output was written as packed pixels (RenderPage::DeferBackdrop).
    bool OutputPacked() const;
    int Rasterize(IPDFElementReader& reader, const Page& page, Platform::RasterDevice& device,
                  const Common::Matrix2D& matrix, const Rect* clip, double resolution,
                  const Cancel* cancel, const std::int32_t* pixel_clip) override;
    void RenderElements(std::uint8_t* buffer, int width, int height, int stride, int channels,
                        int kind, int mode, bool demultiply, IPDFElementReader& reader,
                        const Common::Matrix2D& matrix, const Rect& clip, const Rect* bands,
                        const Cancel* cancel, const std::int32_t* pixel_clip, bool reuse) override;
    void DrawBorder(const Rect& rect, std::uint8_t* buffer, int width, int height, int stride,
                    const Common::Matrix2D& matrix, const Common::ColorValue& color,
                    const Annot::BorderStyle& style, bool align) override;
    void FillRect(const Rect& rect, std::uint8_t* buffer, int width, int height, int stride,
                  const Common::Matrix2D& matrix, const Common::ColorValue& color) override;
    void RasterizeToPrinter(IPDFElementReader& reader, const Page& page,
                            Platform::RasterDevice& device, const Common::Matrix2D& matrix,
                            const Rect* clip, double resolution, const Cancel* cancel) override;

    void SetAntiAliasing(bool on) override;
    void SetThinLineMode(bool thin_line, bool min_line_width) override;
    void SetImageSmoothing(bool on) override;
    void SetPathFlag(bool on) override;
    void SetCaching(bool on) override;
    void SetErrorReportProc(ErrorReportProc proc, void* data) override;
    void SetGamma(double gamma) override;
    void SetOverprintActive(bool active, bool clear_cache) override;
    void SetBackgroundColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) override;
    void SetPageTransparent(bool on) override;
    void SetCheckerboardOrigin(int x, int y) override;
    void SetAuxFlag(bool on) override;

    RenderPage& GetRenderPage() { return *mp_page; }

    // Run-length encodes 8-bit grey rows (top-down, `stride` apart) for a device; `success`
    // tells whether `out` holds the encoded rows. Failures leave it off.
    static void CompressPageWithRle(const std::uint8_t* rows, int width, int height, int stride,
                                    std::vector<std::uint8_t>& out, bool& success);

private:
    // Draws the page into the output bitmap for a device; false when the clip leaves nothing.
    // `dest` receives the destination rectangle (x, y, width, height) on the device.
    bool DrawForDevice(IPDFElementReader& reader, const Page& page, Platform::RasterDevice& device,
                       const Common::Matrix2D& matrix, const Rect* clip, double resolution,
                       const Cancel* cancel, const std::int32_t* pixel_clip, bool printer,
                       int& width, int& height, int* dest);

    std::unique_ptr<RenderPage> mp_page;
    std::vector<std::uint8_t> m_bitmap;
};

}  // namespace PDF
}  // namespace mvn
