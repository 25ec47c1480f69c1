#pragma once
// mvn::PDF::PDFDraw: turns one page of a document into a pixel buffer that it owns, and writes
// it to image files. It computes the device matrix from the page box, the rotation and either a
// resolution or a requested pixel size, fills the buffer with the page backdrop, lets its page
// rasterizer (a content reader and a BuiltInRasterizer) draw the page and its annotations, and
// converts the result in place into one of seven pixel formats.
//
// One PDFDraw renders any number of pages one after the other; each render recomputes matrix,
// size and buffer. The pointer GetBitmap returns points into the owned buffer and stays valid
// until the next render or the destruction of the PDFDraw. Every drawing setting that is not
// about geometry or format (overprint, gamma, smoothing, annotations, print mode, error
// callback) lives in the rasterizer; PDFDraw forwards to it. One thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/LargeAllocator.h"
#include "Common/Matrix2D.h"

namespace mvn {
class UString;
namespace Filters {
class FilterWriter;
}
namespace SDF {
class Obj;
}

namespace PDF {

class Page;
class PageRasterizer;
namespace OCG {
class Context;
}

class PDFDraw {
public:
    // Pixel formats of GetBitmap. Rows top-down; stride rounded up to a multiple of 4 bytes.
    enum PixelFormat {
        e_rgba = 0,        // R, G, B, A
        e_bgra = 1,        // B, G, R, A
        e_rgb = 2,         // R, G, B
        e_bgr = 3,         // B, G, R
        e_gray = 4,        // grey
        e_gray_alpha = 5,  // grey, A
        e_cmyk = 6,        // C, M, Y, K (ink values)
    };

    // Receives every error of the drawing: a message and the user data given with it.
    using ErrorReportProc = void (*)(const char* message, void* data);

    // The resolution in dots per inch; the converter uses 92.
    explicit PDFDraw(double dpi = 92.0);
    ~PDFDraw();
    PDFDraw(const PDFDraw&) = delete;
    PDFDraw& operator=(const PDFDraw&) = delete;

    // A positive resolution selects resolution mode; a negative one selects size mode.
    void SetDPI(double dpi);
    // Size mode: the page is scaled into width x height pixels (both scale factors equal) and
    // centred.
    void SetImageSize(int width, int height);
    // 0, 1, 2, 3 for 0, 90, 180, 270 degrees, added to the page's own rotation.
    void SetRotate(int rotation);
    // The page box drawn: 0 media, 1 crop (default), 2 bleed, 3 trim, 4 art.
    void SetPageBox(int box);
    // Formats with alpha start from a transparent buffer instead of the background colour.
    void SetPageTransparent(bool transparent);

    // Forwarded to the rasterizer.
    void SetErrorReportProc(ErrorReportProc proc, void* data);
    // 0 off, 1 on, 2 on only for PDF/X documents (default).
    void SetOverprint(int mode);
    // Coverage gamma of anti-aliasing; values below 1e-8 leave it unchanged.
    void SetGamma(double gamma);
    void SetImageSmoothing(bool smoothing);
    void SetDrawAnnotations(bool draw);
    void SetPrintMode(bool print);
    // The rasterizer that draws: 0 the built-in one (default), 1 the simpler graphics
    // rasterizer (no shadings, groups, soft masks or blend modes). Settings carry over.
    void SetRasterizerType(int type);

    // Renders the page in the pixel format and returns the first byte of the buffer with its
    // width, height, stride and the resolution used. Errors of the size computation pass to
    // the caller; errors of single elements go to the error callback. A page that could not
    // be drawn at all is first reported to the callback, then raised here.
    const std::uint8_t* GetBitmap(const Page& page, int format, int& width, int& height,
                                  int& stride, double& dpi);

    // Export to image files: renders the page and writes it as the format names it ("PNG",
    // "PNG8", "JPEG"/"JPG", "TIFF"/"TIF", "TIFF8"/"TIF8", "BMP", "RAW", upper or lower case),
    // with the hint dictionary's ColorSpace, BPC, Dither and Quality entries.
    void Export(const Page& page, Filters::FilterWriter& writer, const char* format,
                SDF::Obj* hints = nullptr);
    void Export(const Page& page, const UString& path, const char* format,
                SDF::Obj* hints = nullptr);
    // The code of a format name (0 PNG8 .. 6 RAW; 7 unsupported).
    static int GetExportFormat(const char* name);
    // The JPEG quality of the hints: 60 without; else 10..100.
    static int GetExportQuality(SDF::Obj* hints);
    // A 24-bit BMP of the buffer (e_rgb or, with `grey`, e_gray rows).
    static void WriteBMP(Filters::FilterWriter& writer, const std::uint8_t* buffer, int height,
                         int width, int stride, bool grey);

    // The geometry and resolution of the last render.
    int GetWidth() const { return static_cast<int>(m_width); }
    int GetHeight() const { return static_cast<int>(m_height); }
    int GetStride() const { return static_cast<int>(m_stride); }
    double GetEffectiveDPI() const { return m_effective_dpi; }
    bool IsPageTransparent() const { return m_transparent; }

    // Renders the page into the buffer in the format: `force_opaque` paints the backdrop even
    // for a transparent page, `demultiply` leaves straight alpha in formats with alpha. A
    // format code outside 0..6 draws nothing.
    void RenderToBuffer(const Page& page, int format, bool force_opaque, bool demultiply);
    // The buffer of the last render (GetStride() x GetHeight() bytes).
    std::uint8_t* GetBuffer() { return m_buffer.data(); }

    // The device matrix of the page in the current mode; sets width, height and the effective
    // resolution. Raises "Page was not specified.", "Bad image dimensions", "DPI must be larger
    // than 0." and the size limits.
    Common::Matrix2D CalcDevMtx(const Page& page);

private:
    // `pack`: a RenderPage::PackedPixels value the rasterizer may write the page in.
    void PrepareBuffer(int channels, bool cmyk_backdrop, bool force_opaque, int pack = 0);
    void ConvertBuffer(int channels, int format);
    // Rows of `channels`-byte pixels from now on; the memory behind them goes back.
    void SetPackedStride(int channels);

    Common::UnfilledPageBytes m_buffer;
    bool m_flip_y = true;
    bool m_keep_aspect = true;
    bool m_transparent = false;
    std::uint8_t m_background[3] = {255, 255, 255};
    double m_dpi;
    double m_effective_dpi = 0;
    std::int64_t m_width = 0;
    std::int64_t m_height = 0;
    std::int64_t m_stride = 0;
    std::int64_t m_size = 0;
    int m_page_box = 1;
    int m_rotation = 0;
    std::unique_ptr<PageRasterizer> mp_rasterizer;
    // The optional content of the document being drawn, in its default configuration.
    std::unique_ptr<OCG::Context> mp_ocg;
};

}  // namespace PDF
}  // namespace mvn
