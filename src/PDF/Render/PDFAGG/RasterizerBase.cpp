/*
 * Draws a page and then its annotations over it, into a four- or five-channel memory buffer or
 * onto a device, with RenderElements or RenderToDC doing the drawing. Rasterize settles the clip
 * and the overprint state and reads the page; DrawAnnotations then passes the entries of the
 * annotation list to DrawAnnotation, which maps an appearance stream onto its rectangle and draws
 * it through the same two calls. Page and appearances share one reader, so each reading must end
 * before the next begins. Small guard structs undo temporary state on every way out, exceptions
 * included. A failing annotation costs that annotation alone, while a failure in the page is kept
 * in m_page_error and reported.
 */
#include "PDF/Render/PDFAGG/RasterizerBase.h"

#include <algorithm>
#include <string>

#include "Common/Limits.h"
#include "Common/ScopeGuard.h"
#include "Common/UString.h"
#include "PDF/ColorSpace.h"
#include "PDF/IElementReader.h"
#include "PDF/OCG/Context.h"
#include "PDF/PDFDocInfo.h"
#include "PDF/Page.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// Ends the reader's page (or stream) however drawing ends: every level still open is left.
struct EndReading {
    IPDFElementReader& reader;
    ~EndReading()
    {
        // The destructor may run while an exception is already unwinding; a second one leaving it
        // would terminate the program.
        try {
            // End is called until it returns true, at most kMaxContentLevels + 1 times, so a
            // reader that keeps returning false cannot hold the loop.
            for (int i = 0; i <= Limits::kMaxContentLevels; ++i)
                if (reader.End()) break;
        } catch (const Common::Exception&) {
            // Reading is over either way.
        }
    }
};

// The smallest rectangle holding the four corners of r mapped by m.
Rect MapBox(const Common::Matrix2D& m, const Rect& r)
{
    // All four corners are needed because under a rotation or skew any of them can become an
    // extreme: a quarter turn takes the box 0,0..2,1 to -1,0..0,2, where the left edge comes from
    // the old top.
    double x[4] = {r.x1, r.x2, r.x2, r.x1};
    double y[4] = {r.y1, r.y1, r.y2, r.y2};
    for (int i = 0; i < 4; ++i) m.Mult(x[i], y[i]);
    return Rect(*std::min_element(x, x + 4), *std::min_element(y, y + 4),
                *std::max_element(x, x + 4), *std::max_element(y, y + 4));
}

// The overlap of two normalised rectangles; false when it is empty.
bool Overlap(const Rect& a, const Rect& b, Rect& out)
{
    // The result is built in full before it is assigned, so `out` may be the same object as `a` or
    // `b`; Rasterize relies on this when it narrows page_clip in place. After a false return `out`
    // holds no usable rectangle.
    out = Rect(std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2),
               std::min(a.y2, b.y2));
    // The comparison is strict, so rectangles that merely share an edge do not overlap.
    return out.x1 < out.x2 && out.y1 < out.y2;
}

// Leaves the document without the changes that drawing made to it (generated appearances),
// when it had none before.
struct KeepUnmodified {
    SDF::SDFDoc* doc;
    bool was_modified;
    // Clears the changed mark of every object in the cross-reference table, which is correct only
    // because none was set when the guard was made. A document already modified is left alone,
    // since its marks stand for real edits.
    ~KeepUnmodified()
    {
        if (!doc || was_modified) return;
        try {
            if (!doc->IsModified()) return;
            const std::size_t n = doc->XRefSize();
            for (std::size_t i = 0; i < n; ++i)
                if (SDF::Obj* entry = doc->GetObj(static_cast<std::uint32_t>(i)))
                    entry->SetChanged(false);
        } catch (const Common::Exception&) {
            // The marks stay as they are.
        }
    }
};

}  // namespace

RasterizerBase::~RasterizerBase() = default;

void RasterizerBase::RenderToDC(Platform::RasterDevice&, IPDFElementReader&,
                                const Common::Matrix2D&, const Rect&, double, const Cancel*,
                                const std::int32_t*)
{
}

int RasterizerBase::Rasterize(IPDFElementReader&, const Page&, Platform::RasterDevice&,
                              const Common::Matrix2D&, const Rect*, double, const Cancel*,
                              const std::int32_t*)
{
    return 0;
}

void RasterizerBase::RasterizeToPrinter(IPDFElementReader&, const Page&, Platform::RasterDevice&,
                                        const Common::Matrix2D&, const Rect*, double, const Cancel*)
{
}

// Mode 0 turns overprint simulation off, 1 turns it on and 2 decides by the PDF/X conformance of
// the document. Another value leaves the current mode in place.
void RasterizerBase::SetOverprint(int mode, bool)
{
    if (mode >= 0 && mode <= 2) m_overprint_mode = mode;
}

void RasterizerBase::SetOverprintActive(bool, bool) {}

void RasterizerBase::Report(const char* message)
{
    if (m_error_proc) m_error_proc(message, m_error_data);
}

// Returns the channels per pixel of the drawing buffer: 4 for three colours and alpha, 5 for four
// inks and alpha. Device RGB is tested first, so it keeps 4 even with overprint on; a null or
// different space gets 5 under overprint alone.
int RasterizerBase::GetBufferKind(const ColorSpace& cs, bool overprint)
{
    if (cs.IsNotNull() && cs.GetType() == ColorSpace::e_device_rgb) return 4;
    if ((cs.IsNotNull() && cs.GetType() == ColorSpace::e_device_cmyk) || overprint) return 5;
    return 4;
}

// Takes the colour space from the CS entry of the page's Group dictionary. A null page, a missing
// group or a group without CS leaves the choice to `overprint`.
int RasterizerBase::GetPageBufferKind(SDF::Obj* page, bool overprint)
{
    SDF::Obj* group = page ? page->FindObj("Group") : nullptr;
    SDF::Obj* cs = group && group->IsDict() ? group->FindObj("CS") : nullptr;
    if (!cs) return overprint ? 5 : 4;
    try {
        return GetBufferKind(ColorSpace(cs), overprint);
    } catch (const Common::Exception&) {
        // A group space that cannot be read counts as none.
        return overprint ? 5 : 4;
    }
}

// Gives the grey of a checkerboard of 7-pixel squares that repeats every 14 pixels: (0, 0) and (7,
// 7) give 204, (0, 7) gives 253.
int RasterizerBase::GetCheckerboardValue(int row, int column)
{
    int r = row % 14;
    int c = column % 14;
    // The remainder of a negative number is negative or zero in C++, so it is moved into 0..13:
    // row -1 becomes 13, the last row of the square before, and the pattern runs on across zero.
    if (r < 0) r += 14;
    if (c < 0) c += 14;
    return (r >= 7) != (c >= 7) ? 253 : 204;
}

// Turns premultiplied colours into straight ones in place. It must run once per drawn buffer, as a
// second pass would divide by alpha again. The last channel is alpha and stays as it is.
void RasterizerBase::DemultiplyBuffer(std::uint8_t* buffer, int width, int height, int stride,
                                      int channels)
{
    if (!buffer || (channels != 4 && channels != 5)) return;
    // Rows are walked upward in memory from `buffer` whatever the sign of the stride, so `buffer`
    // has to be the lowest address of the image.
    const std::size_t step = static_cast<std::size_t>(stride < 0 ? -stride : stride);
    const int n = channels - 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = buffer + step * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x, p += channels) {
            const unsigned a = p[n];
            // Alpha 0 would divide by zero, and at 255 both forms are equal.
            if (a == 0 || a == 255) continue;
            for (int i = 0; i < n; ++i) {
                // The division rounds down: 64 at alpha 128 becomes 127. A colour above its alpha
                // would pass the byte range, as 200 at alpha 100 gives 510, so it is held at 255.
                const unsigned v = p[i] * 255u / a;
                p[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
        }
    }
}

// Applies the settings through the setters instead of assigning the fields. The overprint mode is
// carried over, but not m_overprint_active, which Rasterize works out for each page.
void RasterizerBase::CopySettings(RasterizerBase& from)
{
    SetOCGContext(from.mp_ocg);
    SetDrawAnnotations(from.m_draw_annotations);
    SetHighlightFields(from.m_highlight_fields);
    SetPrintMode(from.m_print_mode);
    SetGamma(from.m_gamma);
    SetOverprint(from.m_overprint_mode, true);
    SetAntiAliasing(from.m_anti_aliasing);
    SetThinLineMode(from.m_thin_line, from.m_min_line_width);
    SetPathFlag(from.m_path_flag);
    SetImageSmoothing(from.m_image_smoothing);
    SetCaching(from.m_caching);
    SetErrorReportProc(from.m_error_proc, from.m_error_data);
    SetFlags(from.m_printer_flags[0], from.m_printer_flags[1], from.m_printer_flags[2]);
    SetBackgroundColor(from.m_background[0], from.m_background[1], from.m_background[2]);
    SetPageTransparent(from.m_page_transparent);
}

void RasterizerBase::Rasterize(IPDFElementReader& reader, const Page& page,
                               Platform::RasterDevice* device, double resolution,
                               std::uint8_t* buffer, int width, int height, int stride,
                               int channels, bool demultiply, const Common::Matrix2D& matrix,
                               const Rect* clip, const Rect* bands, const Cancel* cancel,
                               const std::int32_t* pixel_clip, bool reuse)
{
    // Results of the page before are dropped first, so that after the call m_page_error tells
    // about this page alone.
    m_page_error.reset();
    m_type3_procedures.Reset();
    // Becomes true just before page drawing starts. If the clip is empty or reading cannot begin,
    // the buffer still holds the caller's pixels, which must not be demultiplied; a page that
    // fails halfway is still converted.
    bool drawn = false;
    try {
        const int num_comps = channels;
        const std::uint8_t* in_out_image_buffer = buffer;
        // clang-format off
        MVN_ASSERT(num_comps == 4 || num_comps == 5, "mvn::PDF::RasterizerBase::Rasterize",
                   "The rasterizer supports only BGRA and CMYKA format.");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
        MVN_ASSERT(!in_out_image_buffer || width > 0 && height > 0,
                   "mvn::PDF::RasterizerBase::Rasterize",
                   "Both the width and the height of the rasterizer's output image have to be greater than zero.");
#pragma GCC diagnostic pop
        // clang-format on

        Rect page_clip = page.GetBox(m_clip_box);
        // Overlap compares lower with upper edges and expects normalised rectangles, hence this
        // call and the one on the caller's clip.
        page_clip.Normalize();
        if (clip) {
            Rect c = *clip;
            c.Normalize();
            // With no part of the page inside the clip, the annotations are skipped too and the
            // buffer is left as it came.
            if (!Overlap(page_clip, c, page_clip)) return;
        }

        reader.Begin(page, mp_ocg);
        {
            // The inner block closes the page's reading before the annotations, which begin
            // streams of their own on the same reader.
            const EndReading end{reader};

            // Overprint simulation: on, off, or on for PDF/X documents. When the document
            // information cannot be read, the decision of the previous page stands.
            bool active = m_overprint_active;
            if (m_overprint_mode == 1) {
                active = true;
            } else if (m_overprint_mode == 0) {
                active = false;
            } else {
                try {
                    SDF::Obj* dict = page.GetSDFObj();
                    SDF::SDFDoc* doc = dict ? dict->GetDoc() : nullptr;
                    // A document counts as PDF/X when its conformance string is not empty. Without
                    // a page dictionary or document, `active` keeps its earlier value.
                    if (doc) active = !PDFDocInfo(doc->GetTrailer()).GetPDFXConformance().IsEmpty();
                } catch (const Common::Exception&) {
                }
            }
            m_overprint_active = active;
            SetOverprintActive(active, true);

            // The buffer kind depends on the overprint decision, so it is taken after `active` is
            // settled.
            const int kind = GetPageBufferKind(page.GetSDFObj(), active);
            drawn = buffer != nullptr;
            if (!device) {
                RenderElements(buffer, width, height, stride, channels, kind, 2, false, reader,
                               matrix, page_clip, bands, cancel, pixel_clip, reuse);
            } else {
                RenderToDC(*device, reader, matrix, page_clip, resolution, cancel, pixel_clip);
            }
        }

        // Annotations lie over the page and are therefore drawn after it. An exception from the
        // page content goes straight to the outer handler, so they are not drawn then.
        if (m_draw_annotations) {
            SetAuxFlag(true);
            struct AuxOff {
                RasterizerBase& r;
                ~AuxOff() { r.SetAuxFlag(false); }
            } aux_off{*this};
            try {
                DrawAnnotations(reader, page, device, resolution, buffer, width, height, stride,
                                channels, matrix, page_clip, bands, cancel);
            } catch (const Common::Exception& e) {
                // The page's annotation list cannot be read; the page itself stands.
                ReportAnnotationError(e);
            }
        }
    } catch (const Common::Exception& e) {
        // The exception goes no further: a caller learns of the failure from m_page_error or the
        // error callback.
        m_page_error = e;
        if (m_error_proc) {
            const std::string report = e.ToString();
            m_error_proc(report.c_str(), m_error_data);
        }
    }
    // Everything is drawn premultiplied; straight alpha is made once, at the end.
    if (drawn && demultiply && !device) DemultiplyBuffer(buffer, width, height, stride, channels);
}

// Walks the annotation list in order, so later entries are drawn over earlier ones. A missing,
// empty or non-array list draws nothing.
void RasterizerBase::DrawAnnotations(IPDFElementReader& reader, const Page& page,
                                     Platform::RasterDevice* device, double resolution,
                                     std::uint8_t* buffer, int width, int height, int stride,
                                     int channels, const Common::Matrix2D& matrix, const Rect& clip,
                                     const Rect* bands, const Cancel* cancel)
{
    SDF::Obj* annots = page.GetAnnots();
    if (!annots || !annots->IsArray() || annots->Size() == 0) return;
    SDF::Obj* dict = page.GetSDFObj();
    SDF::SDFDoc* doc = dict ? dict->GetDoc() : nullptr;
    // Without a document the flag is set to true, which makes the guard do nothing. It is created
    // before the loop because generating an appearance there can mark objects as changed.
    const KeepUnmodified keep{doc, doc ? doc->IsModified() : true};

    // A CMYK output holds inks; drawing composites the complements of inks, as the internal
    // buffers hold them, so the colour bytes are turned into complements for the loop and back
    // after it.
    struct Complement {
        std::uint8_t* buffer;
        int width, height, stride;
        // Flipping is its own inverse: 40 becomes 215 and then 40 again. The fifth byte, alpha, is
        // not touched.
        void Flip() const
        {
            if (!buffer) return;
            const std::size_t step = static_cast<std::size_t>(stride < 0 ? -stride : stride);
            for (int y = 0; y < height; ++y) {
                std::uint8_t* p = buffer + step * static_cast<std::size_t>(y);
                for (int x = 0; x < width; ++x, p += 5)
                    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(255 - p[i]);
            }
        }
    };
    const bool cmyk = channels == 5 && buffer && !device;
    const Complement complement{buffer, width, height, stride};
    if (cmyk) complement.Flip();
    // Turns the inks back on every way out, including the return on cancel; without it a cancelled
    // drawing would leave inverted colours in the caller's buffer.
    struct FlipBack {
        const Complement* c;
        ~FlipBack()
        {
            if (c) c->Flip();
        }
    } flip_back{cmyk ? &complement : nullptr};

    const int rotation = page.GetRotation();
    const std::size_t n = annots->Size();
    // -1 means not looked up yet and 0 that the lookup failed. Either way GetIndex is called at
    // most once, however many annotations fail.
    int page_number = -1;  // found on the first error
    for (std::size_t i = 0; i < n; ++i) {
        // Cancelling takes effect between annotations: DrawAnnotation passes no cancel flag on, so
        // one already started is finished.
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        try {
            DrawAnnotation(reader, annots->GetAt(i), rotation, device, resolution, buffer, width,
                           height, stride, channels, matrix, clip, bands, cancel);
        } catch (const Common::Exception& e) {
            // An annotation that cannot be drawn (an entry of the wrong kind, an appearance that
            // cannot be generated) is left out, as a failing page element is, and named by its
            // place: the page's position in the document and its own in the page's list, both
            // counted from 1. The annotations after it are still drawn.
            if (page_number < 0) {
                try {
                    page_number = page.GetIndex();
                } catch (const Common::Exception&) {
                    page_number = 0;
                }
            }
            // Yields for example "page 3, annotation 2: ", or "annotation 2: " when the page
            // number is unknown.
            const std::string place =
                (page_number > 0 ? "page " + std::to_string(page_number) + ", annotation "
                                 : std::string("annotation ")) +
                std::to_string(i + 1) + ": ";
            ReportAnnotationError(e, place);
        }
    }
}

void RasterizerBase::ReportAnnotationError(const Common::Exception& e,
                                           const std::string& place) const
{
    if (!m_error_proc) return;
    const std::string report = "Error: " + place + e.GetMessage();
    m_error_proc(report.c_str(), m_error_data);
}

// Filters by flags, makes sure of an appearance, maps its box onto the annotation rectangle and
// draws it. A link without an appearance gets its border instead, and a form field can get a
// highlight at the end.
void RasterizerBase::DrawAnnotation(IPDFElementReader& reader, SDF::Obj* dict, int page_rotation,
                                    Platform::RasterDevice* device, double resolution,
                                    std::uint8_t* buffer, int width, int height, int stride,
                                    int channels, const Common::Matrix2D& matrix, const Rect& clip,
                                    const Rect* bands, const Cancel*)
{
    const Annot annot(dict);
    if (!annot.IsValid()) return;
    SDF::Obj* obj = annot.GetSDFObj();
    if (obj->FindObj("removed")) return;
    if (annot.GetFlag(Annot::e_hidden)) return;
    // Printing requires the print flag to be set, while viewing merely requires the no-view flag
    // to be clear.
    if (m_print_mode ? !annot.GetFlag(Annot::e_print) : annot.GetFlag(Annot::e_no_view)) return;

    const int type = annot.GetType();
    SDF::Obj* appearance = annot.GetAppearance();
    if (appearance && !appearance->IsStream()) appearance = nullptr;
    if (!appearance) {
        if (type == Annot::e_popup) return;
        // This flag counts only when there is no appearance stream; with one, the annotation is
        // drawn despite it.
        if (annot.GetFlag(Annot::e_invisible)) return;
        if (type != Annot::e_link) {
            // The kind draws its own appearance; it may move the rectangle, even onto the page
            // from outside it (a highlight whose rectangle misses its quads), so the rectangle
            // is tested after.
            Annot::RefreshAppearance(annot);
            appearance = annot.GetAppearance();
            if (appearance && !appearance->IsStream()) appearance = nullptr;
        }
    }
    const Rect rect = annot.GetRect();
    // A NoRotate annotation on a turned page is turned back about its upper-left corner.
    const Common::Matrix2D upright = annot.GetUprightMatrix(page_rotation);
    Rect visible;
    // Both rectangles are in page space here. `visible` is reused below to limit the drawing to
    // the part inside the clip.
    if (!Overlap(MapBox(upright, rect), clip, visible)) return;

    if (appearance) {
        // The appearance's box, through its Matrix, mapped onto the annotation rectangle.
        Rect box = rect;
        // Without a BBox the annotation rectangle itself serves as the form's box.
        if (SDF::Obj* bbox = appearance->FindObj("BBox"); bbox && bbox->IsArray()) {
            box = Rect(bbox);
            box.Normalize();
        }
        Common::Matrix2D m;
        if (SDF::Obj* mo = appearance->FindObj("Matrix"); mo && mo->IsArray() && mo->Size() >= 6) {
            double v[6];
            for (int k = 0; k < 6; ++k) v[k] = mo->GetAt(static_cast<std::size_t>(k))->GetNumber();
            m = Common::Matrix2D(v[0], v[1], v[2], v[3], v[4], v[5]);
        }
        const Rect t = MapBox(m, box);
        const double tw = t.x2 - t.x1;
        const double th = t.y2 - t.y1;
        // A box with no width or height cannot be scaled to the rectangle and would divide by
        // zero. The appearance is skipped, but a field highlight below still follows.
        if (tw != 0 && th != 0) {
            // Read from right to left: the form's Matrix, a shift of the box to the origin,
            // scaling to the rectangle's size, a move to its corner, then the upright turn. With t
            // = 0,0..100,50 and rect = 200,300..250,325 both scales are 0.5, and the corner (100,
            // 50) goes to (50, 25) and on to (250, 325).
            const Common::Matrix2D a =
                upright * Common::Matrix2D(1, 0, 0, 1, rect.x1, rect.y1) *
                Common::Matrix2D((rect.x2 - rect.x1) / tw, 0, 0, (rect.y2 - rect.y1) / th, 0, 0) *
                Common::Matrix2D(1, 0, 0, 1, -t.x1, -t.y1) * m;
            Rect form_clip;
            // The clip is taken back into the form's own space, where the content is drawn. Under
            // a rotation MapBox gives an enclosing rectangle, so it may reach past the visible
            // part but never cuts into it.
            if (Overlap(MapBox(a.Inverse(), visible), box, form_clip)) {
                if (mp_ocg) {
                    // The visibility left by the annotation before is cleared first, so its
                    // optional-content group cannot hide this one. The group is read from the
                    // annotation dictionary, not from the appearance.
                    mp_ocg->ResetVisibility();
                    if (SDF::Obj* oc = obj->FindObj("OC")) mp_ocg->PushVisibility(oc);
                }
                const Common::Matrix2D drawing = matrix * a;
                reader.BeginStream(appearance, nullptr, mp_ocg, true);
                const EndReading end{reader};
                if (!device) {
                    // Overprint simulation is switched off while the appearance is drawn into
                    // memory. The page's state is saved first and put back by the guard, even when
                    // drawing throws.
                    const bool active = m_overprint_active;
                    SetOverprintActive(false, false);
                    struct Restore {
                        RasterizerBase& r;
                        bool active;
                        ~Restore() { r.SetOverprintActive(active, false); }
                    } restore{*this, active};
                    // `channels` is passed as the buffer kind as well, so an appearance is drawn
                    // in the output's own format whatever group space the page has.
                    RenderElements(buffer, width, height, stride, channels, channels, 1, false,
                                   reader, drawing, form_clip, bands, nullptr, nullptr, false);
                } else {
                    RenderToDC(*device, reader, drawing, form_clip, resolution, nullptr, nullptr);
                }
            }
        }
    } else if (type == Annot::e_link) {
        const Annot::BorderStyle style = annot.GetBorderStyle();
        if (style.width > 0 && !device && buffer) {
            Rect inner = rect;
            // The negative amount shrinks the rectangle by the border width before the border is
            // drawn.
            inner.Inflate(-style.width);
            Common::ColorValue color = annot.GetColorAsRGB();
            color.Set(3, 1.0);
            DrawBorder(inner, buffer, width, height, stride, matrix * upright, color, style, true);
        }
        return;
    }
    // Comes after the appearance, and also applies to a field that has none. The rectangle is
    // shrunk by the border width to leave the border outside the fill.
    if (m_highlight_fields && type == Annot::e_widget && !device && buffer) {
        Rect r = annot.GetRect();
        const double bw = annot.GetBorderStyle().width;
        if (bw > 0) r.Inflate(-bw);
        FillRect(r, buffer, width, height, stride, matrix * upright,
                 Common::ColorValue(0.87, 0.894, 1.0, 1.0));
    }
}

}  // namespace PDF
}  // namespace mvn
