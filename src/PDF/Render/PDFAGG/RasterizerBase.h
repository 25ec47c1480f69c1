#pragma once
// mvn::PDF::RasterizerBase: the page rasterizer interface. It holds every render setting with
// its default, declares the operations the concrete rasterizers implement (BuiltInRasterizer
// draws with the toolkit's scanline engine), and draws one page once for all of them:
// Rasterize checks the output description, clips to the page, starts the content reader on the
// page, decides overprint simulation, lets the subclass draw the page's elements, and then
// draws the page's annotations from their appearance streams (link borders for links without
// one, field highlights on request).
//
// Errors: every toolkit exception of a page is caught by Rasterize, reported through the error
// callback with its full report text, and kept (GetPageError) so that callers can tell a page
// that failed from one that was drawn; errors of single elements and annotations are only
// reported, and the elements and annotations after them are still drawn. A rasterizer draws one
// page at a time; it owns nothing it is given.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "PDF/Annots/Annot.h"
#include "PDF/Rect.h"
#include "PDF/Render/PDFAGG/NestedContent.h"

namespace mvn {
namespace Platform {
class RasterDevice;
}
namespace SDF {
class Obj;
}

namespace PDF {

class ColorSpace;
class IPDFElementReader;
class Page;
namespace OCG {
class Context;
}

class RasterizerBase {
public:
    using ErrorReportProc = void (*)(const char* message, void* data);
    using Cancel = std::atomic<std::uint8_t>;

    // Slot 0.
    virtual ~RasterizerBase();

    // ---- Operations of the concrete rasterizers (slots 1 to 11) ----
    // 0 for the built-in rasterizer.
    virtual int GetRasterizerType() = 0;
    // Copies the last drawing into the buffer again.
    virtual void UpdateBuffer(std::uint8_t* buffer) = 0;
    virtual void LockBuffer() = 0;
    virtual void UnlockBuffer() = 0;
    virtual void ClearCaches() = 0;
    // Draws the elements straight onto a device (nothing here).
    virtual void RenderToDC(Platform::RasterDevice& device, IPDFElementReader& reader,
                            const Common::Matrix2D& matrix, const Rect& clip, double resolution,
                            const Cancel* cancel, const std::int32_t* pixel_clip);
    // Draws the page into a bitmap and sends it to a device; returns the device's answer
    // (nothing here, 0).
    virtual int Rasterize(IPDFElementReader& reader, const Page& page,
                          Platform::RasterDevice& device, const Common::Matrix2D& matrix,
                          const Rect* clip, double resolution, const Cancel* cancel,
                          const std::int32_t* pixel_clip);
    // The page loop of the subclass: mode 2 draws into an internal buffer of `kind` channels
    // and copies it out, mode 1 draws straight into the output.
    virtual void RenderElements(std::uint8_t* buffer, int width, int height, int stride,
                                int channels, int kind, int mode, bool demultiply,
                                IPDFElementReader& reader, const Common::Matrix2D& matrix,
                                const Rect& clip, const Rect* bands, const Cancel* cancel,
                                const std::int32_t* pixel_clip, bool reuse) = 0;
    virtual void DrawBorder(const Rect& rect, std::uint8_t* buffer, int width, int height,
                            int stride, const Common::Matrix2D& matrix,
                            const Common::ColorValue& color, const Annot::BorderStyle& style,
                            bool align) = 0;
    virtual void FillRect(const Rect& rect, std::uint8_t* buffer, int width, int height, int stride,
                          const Common::Matrix2D& matrix, const Common::ColorValue& color) = 0;
    // Sends the page to a printer (nothing here).
    virtual void RasterizeToPrinter(IPDFElementReader& reader, const Page& page,
                                    Platform::RasterDevice& device, const Common::Matrix2D& matrix,
                                    const Rect* clip, double resolution, const Cancel* cancel);

    // ---- Settings (slots 12 to 34) ----
    virtual void SetAntiAliasing(bool on) { m_anti_aliasing = on; }
    virtual void SetThinLineMode(bool thin_line, bool min_line_width)
    {
        m_thin_line = thin_line;
        m_min_line_width = min_line_width;
    }
    virtual void SetImageSmoothing(bool on) { m_image_smoothing = on; }
    virtual void SetPathFlag(bool on) { m_path_flag = on; }
    virtual void GetThinLineMode(bool& thin_line, bool& min_line_width)
    {
        thin_line = m_thin_line;
        min_line_width = m_min_line_width;
    }
    virtual bool GetPathFlag() { return m_path_flag; }
    virtual bool GetAntiAliasing() { return m_anti_aliasing; }
    virtual bool GetImageSmoothing() { return m_image_smoothing; }
    virtual void SetCaching(bool on) { m_caching = on; }
    virtual void SetErrorReportProc(ErrorReportProc proc, void* data)
    {
        m_error_proc = proc;
        m_error_data = data;
    }
    virtual void SetGamma(double gamma) { m_gamma = gamma; }
    // 0 off, 1 on, 2 on only for PDF/X documents; other values are ignored.
    virtual void SetOverprint(int mode, bool unused = true);
    virtual void SetOverprintActive(bool active, bool clear_cache);
    virtual void SetOCGContext(OCG::Context* context) { mp_ocg = context; }
    virtual void SetDrawAnnotations(bool on) { m_draw_annotations = on; }
    virtual void SetHighlightFields(bool on) { m_highlight_fields = on; }
    virtual void SetPrintMode(bool on) { m_print_mode = on; }
    virtual void SetFlags(bool gray_mono_printers, bool rle_gray, bool always_gray)
    {
        m_printer_flags[0] = gray_mono_printers;
        m_printer_flags[1] = rle_gray;
        m_printer_flags[2] = always_gray;
    }
    virtual bool GetPrintMode() { return m_print_mode; }
    virtual void SetBackgroundColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        m_background[0] = r;
        m_background[1] = g;
        m_background[2] = b;
    }
    virtual void SetPageTransparent(bool on) { m_page_transparent = on; }
    virtual void SetCheckerboardOrigin(int x, int y) = 0;
    virtual void SetAuxFlag(bool on) = 0;

    // ---- Drawing one page ----
    // Draws the page and its annotations into `buffer` (4 or 5 channels, rows `stride` bytes
    // apart) through the device matrix, or onto `device` when one is given. `clip` (page
    // space, may be null) narrows the page's crop box; `bands`, `pixel_clip` and `reuse` are
    // the page loop's (may be null / false); `cancel` (may be null) ends drawing without an
    // error. With `demultiply` the finished pixels are un-premultiplied once at the end.
    // A rasterizer whose drawing takes smaller buffers draws a larger one in parts, each as
    // this draws a page (GDIPlusRasterizer).
    virtual void Rasterize(IPDFElementReader& reader, const Page& page,
                           Platform::RasterDevice* device, double resolution, std::uint8_t* buffer,
                           int width, int height, int stride, int channels, bool demultiply,
                           const Common::Matrix2D& matrix, const Rect* clip, const Rect* bands,
                           const Cancel* cancel, const std::int32_t* pixel_clip, bool reuse);

    // The exception that ended the last page, or null when it was drawn.
    const Common::Exception* GetPageError() const
    {
        return m_page_error ? &*m_page_error : nullptr;
    }

    // Channels of a drawing buffer for a colour space: 4 for DeviceRGB; 5 for DeviceCMYK or
    // under overprint simulation; else 4.
    static int GetBufferKind(const ColorSpace& cs, bool overprint);
    // GetBufferKind of the CS of the page's Group; without one, 5 under overprint, else 4.
    static int GetPageBufferKind(SDF::Obj* page, bool overprint);
    // Grey of the transparency checkerboard: 7 x 7 cells of 253 and 204.
    static int GetCheckerboardValue(int row, int column);
    // Un-premultiplies the colour bytes of every pixel whose alpha is neither 0 nor 255
    // (4 or 5 channels, the alpha byte last); rows |stride| bytes apart from `buffer` on.
    static void DemultiplyBuffer(std::uint8_t* buffer, int width, int height, int stride,
                                 int channels);

    // Takes over another rasterizer's settings through this one's setters.
    void CopySettings(RasterizerBase& from);

    bool GetDrawAnnotations() const { return m_draw_annotations; }
    bool GetHighlightFields() const { return m_highlight_fields; }
    int GetOverprint() const { return m_overprint_mode; }
    bool IsOverprintActive() const { return m_overprint_active; }
    double GetGamma() const { return m_gamma; }
    bool GetCaching() const { return m_caching; }
    const std::uint8_t* GetBackgroundColor() const { return m_background; }
    bool GetPageTransparent() const { return m_page_transparent; }
    OCG::Context* GetOCGContext() const { return mp_ocg; }
    ErrorReportProc GetErrorReportProc() const { return m_error_proc; }
    void* GetErrorReportData() const { return m_error_data; }
    void GetFlags(bool& gray_mono_printers, bool& rle_gray, bool& always_gray) const
    {
        gray_mono_printers = m_printer_flags[0];
        rle_gray = m_printer_flags[1];
        always_gray = m_printer_flags[2];
    }

protected:
    RasterizerBase() = default;
    RasterizerBase(const RasterizerBase&) = delete;
    RasterizerBase& operator=(const RasterizerBase&) = delete;

    void Report(const char* message);

    ErrorReportProc m_error_proc = nullptr;
    void* m_error_data = nullptr;
    OCG::Context* mp_ocg = nullptr;
    int m_clip_box = 1;  // the page box every page is clipped to: crop
    double m_gamma = -1.0;
    bool m_draw_annotations = true;
    bool m_highlight_fields = false;
    bool m_print_mode = false;
    int m_overprint_mode = 2;
    bool m_overprint_active = false;
    bool m_anti_aliasing = true;
    bool m_thin_line = false;
    bool m_min_line_width = true;
    bool m_path_flag = true;
    bool m_image_smoothing = true;
    bool m_caching = true;
    bool m_printer_flags[3] = {true, false, false};
    std::uint8_t m_background[3] = {255, 255, 255};
    bool m_page_transparent = false;
    // The Type 3 glyph procedures of the page being drawn, for the drawer of the page and its
    // annotations; started afresh by every Rasterize.
    Type3Procedures m_type3_procedures;

private:
    // The annotations of the page over the drawn page.
    void DrawAnnotations(IPDFElementReader& reader, const Page& page,
                         Platform::RasterDevice* device, double resolution, std::uint8_t* buffer,
                         int width, int height, int stride, int channels,
                         const Common::Matrix2D& matrix, const Rect& clip, const Rect* bands,
                         const Cancel* cancel);
    // One annotation of a page turned by `page_rotation` quarter turns (Page::GetRotation).
    void DrawAnnotation(IPDFElementReader& reader, SDF::Obj* dict, int page_rotation,
                        Platform::RasterDevice* device, double resolution, std::uint8_t* buffer,
                        int width, int height, int stride, int channels,
                        const Common::Matrix2D& matrix, const Rect& clip, const Rect* bands,
                        const Cancel* cancel);

    // "Error: ", the annotation's `place` (where one is known) and the message of its error, to
    // the error callback.
    void ReportAnnotationError(const Common::Exception& e, const std::string& place = {}) const;

    std::optional<Common::Exception> m_page_error;
};

}  // namespace PDF
}  // namespace mvn
