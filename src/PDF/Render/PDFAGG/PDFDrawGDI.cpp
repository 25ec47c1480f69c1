#include "PDF/Render/PDFAGG/PDFDrawGDI.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/ScopeGuard.h"
#include "PDF/Color/ColorUtil.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/ElementGeometry.h"
#include "PDF/Font.h"
#include "PDF/FormXObj.h"
#include "PDF/GState.h"
#include "PDF/IElementReader.h"
#include "PDF/PatternColor.h"
#include "PDF/Render/CellStorage.h"
#include "PDF/Render/PDFAGG/BoxedOutline.h"
#include "PDF/Render/PDFAGG/PatternCells.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/Render/PathPipeline.h"
#include "Platform/Gdi/Bitmap.h"
#include "Platform/Gdi/Graphics.h"
#include "Platform/Gdi/Pen.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

using Platform::Gdi::Bitmap;
using Platform::Gdi::Graphics;
using Platform::Gdi::Pen;

namespace {

// The translucent light grey square shown for an image that could not be converted.
constexpr std::uint32_t kNoImageARGB = 0xBFBFBFBFu;
// The colour image masks painted with a pattern are converted in: opaque, so that the
// bitmap's alpha is the mask the pattern is painted through.
constexpr std::uint32_t kPatternMaskARGB = 0xFFBFBFBFu;
std::uint8_t CutByte(double v)
{
    v *= 255;
    return !(v > 0) ? 0 : (v >= 255 ? 255 : static_cast<std::uint8_t>(v));
}

// A colour of a colour space and an opacity as straight ARGB.
std::uint32_t ToARGB(const ColorSpace& cs, const Common::ColorValue& color, double alpha)
{
    Common::ColorValue rgb;
    cs.ConvertToRGB(color, rgb);
    return (std::uint32_t(CutByte(alpha)) << 24) | (std::uint32_t(CutByte(rgb.Get(0))) << 16) |
           (std::uint32_t(CutByte(rgb.Get(1))) << 8) | CutByte(rgb.Get(2));
}

bool IsPatternSpace(const ColorSpace& cs)
{
    return cs.IsNotNull() && cs.GetType() == ColorSpace::e_pattern;
}

// Whether the pen's pattern has a dash of length 0.
bool HasZeroDash(const Pen& pen)
{
    for (std::size_t i = 0; i < pen.dashes.size(); i += 2)
        if (pen.dashes[i] == 0) return true;
    return false;
}

// Whether the library dashes the path with the pen otherwise than the built-in stroker. It
// takes a dash's start or end that falls on a point of the path (the end of a segment), or less
// than 1/512 unit after it, for a dash of no length there: a corner then gets a join past the
// dash's butt end, and the end of an open subpath a cap (a dot or square beyond the line) where
// a dash starts on it; and its rounding of the points to 1/256 device pixel may leave a dash of
// next to no length there, with its caps. It also draws a closed subpath of no segment
// (`x y m h`) as a dot with round caps where the pattern starts in a dash, and joins the last
// dash of a closed subpath to the first where both lie on its start. Lengths are measured as
// the library measures them, between the rounded points, in the path's space (on the device
// for a hairline); a curve as sixteen chords, near enough for a straight one.
bool DashesMeetPathPoints(const Platform::Gdi::Path& path, const Pen& pen,
                          const Common::Matrix2D& matrix)
{
    using Platform::Gdi::Path;
    if (pen.dashes.size() < 2) return false;
    const bool hairline = !(pen.width > 0);
    const double unit = hairline ? 1 : pen.width;
    // Where each dash and gap starts in the pattern.
    std::vector<double> starts(pen.dashes.size());
    double period = 0;
    for (std::size_t i = 0; i < pen.dashes.size(); ++i) {
        starts[i] = period;
        period += pen.dashes[i] * unit;
    }
    if (!(period > 0) || !std::isfinite(period)) return false;
    // The library's reach past a segment's end, and the rounding of a point (1/256 pixel along
    // the device's shortest direction) in the path's space.
    constexpr double kReach = 1.0 / 512;
    const Common::Matrix2D& m = matrix;
    const double squares = m.m_a * m.m_a + m.m_b * m.m_b + m.m_c * m.m_c + m.m_d * m.m_d;
    const double det = m.m_a * m.m_d - m.m_b * m.m_c;
    const double least_scale = std::sqrt(
        std::max(0.0, squares - std::sqrt(std::max(0.0, squares * squares - 4 * det * det))) / 2);
    const double slack = (hairline ? 1 : 1 / least_scale) / 256 + 1e-9 * period;
    if (!(kReach + 2 * slack < period)) return true;
    double phase = std::fmod(pen.dash_offset * unit, period);
    if (!(phase >= 0)) phase = phase < 0 ? phase + period : 0;
    // Whether the start of a dash, or with `gaps` of a gap, lies `along` a subpath or within the
    // library's reach after it.
    const auto on_edge = [&](double along, bool gaps) {
        const double at = std::fmod(phase + along, period);
        if (period - at <= kReach + slack) return true;
        for (auto i = std::lower_bound(starts.begin(), starts.end(), at - slack);
             i != starts.end() && *i <= at + kReach + slack; ++i) {
            if (gaps || (i - starts.begin()) % 2 == 0) return true;
        }
        return false;
    };
    const auto in_dash = [&](double along) {
        const double at = std::fmod(phase + along, period);
        return (std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) % 2 == 1;
    };
    const Common::Matrix2D to_pen = matrix.Inverse();
    // The length from (x1, y1) to (x2, y2), points on the device.
    const auto length = [&](double x1, double y1, double x2, double y2) {
        double dx = x2 - x1;
        double dy = y2 - y1;
        if (!hairline) {
            const double ux = to_pen.m_a * dx + to_pen.m_c * dy;
            dy = to_pen.m_b * dx + to_pen.m_d * dy;
            dx = ux;
        }
        return std::hypot(dx, dy);
    };
    const std::vector<Path::Op>& ops = path.GetOps();
    const double* p = path.GetPoints().data();
    // The next point on the device, rounded as the library keeps it.
    const auto take = [&](double& x, double& y) {
        x = p[0];
        y = p[1];
        p += 2;
        matrix.Mult(x, y);
        x = std::round(x * 256) / 256;
        y = std::round(y * 256) / 256;
    };
    double x = 0;
    double y = 0;
    double start_x = 0;
    double start_y = 0;
    double along = 0;
    bool segments = false;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        double to_x = x;
        double to_y = y;
        switch (ops[i]) {
        case Path::e_move:
            take(x, y);
            start_x = x;
            start_y = y;
            along = 0;
            segments = false;
            continue;
        case Path::e_line:
            take(to_x, to_y);
            along += length(x, y, to_x, to_y);
            break;
        case Path::e_bezier: {
            double c[4];
            take(c[0], c[1]);
            take(c[2], c[3]);
            take(to_x, to_y);
            double last_x = x;
            double last_y = y;
            for (int k = 1; k <= 16; ++k) {
                const double t = k / 16.0;
                const double u = 1 - t;
                const double bx =
                    u * u * u * x + 3 * u * u * t * c[0] + 3 * u * t * t * c[2] + t * t * t * to_x;
                const double by =
                    u * u * u * y + 3 * u * u * t * c[1] + 3 * u * t * t * c[3] + t * t * t * to_y;
                along += length(last_x, last_y, bx, by);
                last_x = bx;
                last_y = by;
            }
            break;
        }
        case Path::e_close:
            if (!segments) {
                if (pen.cap == Platform::Gdi::LineCap::e_round) return true;
                continue;
            }
            along += length(x, y, start_x, start_y);
            // The start point is a corner, where the library also joins a last dash that ends
            // there to a first one that starts there, a wedge past their butt ends.
            if (on_edge(along, true) ||
                (pen.cap == Platform::Gdi::LineCap::e_flat && in_dash(0) && in_dash(along)))
                return true;
            x = start_x;
            y = start_y;
            along = 0;
            segments = false;
            continue;
        }
        x = to_x;
        y = to_y;
        segments = true;
        const bool open_end = i + 1 == ops.size() || ops[i + 1] == Path::e_move;
        if (!open_end ? on_edge(along, true)
                      : pen.cap != Platform::Gdi::LineCap::e_flat && on_edge(along, false))
            return true;
    }
    return false;
}

bool Overlaps(const Rect& a, const Rect& b)
{
    return std::max(a.x1, b.x1) < std::min(a.x2, b.x2) &&
           std::max(a.y1, b.y1) < std::min(a.y2, b.y2);
}

// How far outside the drawn area (device pixels) RenderOutlines' box lies.
constexpr double kOutlineMargin = 4;

// An image's unit square on the device (`m`) with its corners taken to whole pixels as the
// built-in rasterizer takes them (RenderPage::IsRectangle), each axis on which the square stands
// upright, or nearly, apart: its low edge to the pixel it is in and its high edge to the end of
// the pixel it reaches a tenth into, at least one pixel across. The image is shown in this
// square with its samples where they fall, its edge samples carried over the pixels added, so
// both rasterizers place an image alike, and one thinner than a pixel (a line drawn as an image
// one sample high) covers a whole one in its colour instead of a share of it.
Common::Matrix2D SnapImageSquare(const Common::Matrix2D& m)
{
    const double det = m.m_a * m.m_d - m.m_b * m.m_c;
    if (!std::isfinite(det) || det == 0 || !std::isfinite(m.m_h) || !std::isfinite(m.m_v)) return m;
    Point p[4] = {Point(0, 0), Point(1, 0), Point(1, 1), Point(0, 1)};
    for (Point& c : p) m.Mult(c.x, c.y);
    RenderPage::IsRectangle(p[0], p[1], p[2], p[3]);
    // An axis was snapped when the corners lie on two whole pixel edges across it, each the
    // edge of two neighbouring corners; the other axis keeps the matrix's own entries.
    const auto snapped = [](double v0, double v1, double v2, double v3) {
        return v0 == std::floor(v0) && v2 == std::floor(v2) &&
               ((v0 == v1 && v2 == v3) || (v0 == v3 && v1 == v2));
    };
    Common::Matrix2D r = m;
    if (snapped(p[0].x, p[1].x, p[2].x, p[3].x)) {
        r.m_a = p[1].x - p[0].x;
        r.m_c = p[3].x - p[0].x;
        r.m_h = p[0].x;
    }
    if (snapped(p[0].y, p[1].y, p[2].y, p[3].y)) {
        r.m_b = p[1].y - p[0].y;
        r.m_d = p[3].y - p[0].y;
        r.m_v = p[0].y;
    }
    return r;
}

}  // namespace

PDFDrawGDI::StateLevel::StateLevel(PDFDrawGDI& draw)
    : m_draw(draw),
      m_saved(draw.m_saved.size()),
      m_unsaved(draw.m_unsaved),
      m_token(draw.mp_graphics->Save())
{
}

PDFDrawGDI::StateLevel::~StateLevel()
{
    m_draw.m_saved.resize(std::min(m_draw.m_saved.size(), m_saved));
    m_draw.m_unsaved = m_unsaved;
    m_draw.mp_graphics->Restore(m_token);
}

PDFDrawGDI::PDFDrawGDI() = default;
PDFDrawGDI::~PDFDrawGDI() = default;

bool PDFDrawGDI::Cancelled() const
{
    return mp_cancel && mp_cancel->load(std::memory_order_relaxed) != 0;
}

void PDFDrawGDI::ReportError(const char* message)
{
    if (m_error_proc) m_error_proc(message, mp_error_data);
}

bool PDFDrawGDI::MayNest()
{
    if (m_nesting < Limits::kMaxContentNesting) return true;
    if (!m_nesting_reported) ReportError(kNestedTooDeeply);
    m_nesting_reported = true;
    return false;
}

bool PDFDrawGDI::MayDrawTile()
{
    // The chain holds the pattern being drawn.
    if (m_pattern_chain.size() <= 1 || ++m_pattern_tiles <= Limits::kMaxNestedTiles) return true;
    if (!m_nesting_reported) ReportError(kNestedTooDeeply);
    m_nesting_reported = true;
    return false;
}

void PDFDrawGDI::ConvertDashes(const std::vector<double>& dashes, double phase, double width,
                               double hairline, std::vector<double>& out, double& offset)
{
    out.clear();
    offset = 0;
    if (dashes.empty()) return;
    const double unit = width > 0 ? width : hairline;
    if (!(unit > 0) || !std::isfinite(unit)) return;
    out = dashes;
    // An odd count: the first entry is also the last gap.
    if (out.size() % 2 == 1) out.push_back(out[0]);
    for (double& d : out) d /= unit;
    offset = phase / unit;
}

void PDFDrawGDI::Render(int stride, int height, std::uint8_t* buffer, int width,
                        IPDFElementReader& reader, const Common::Matrix2D& matrix, const Rect& clip,
                        const Cancel* cancel)
{
    Graphics graphics(buffer, width, height, stride);
    // Pixels left undrawn would pass for a page with nothing on it.
    MVN_ASSERT(graphics.IsValid(), "mvn::PDF::PDFDrawGDI::Render",
               "GDI Plus failed to access bitmap data");
    mp_cancel = cancel;
    DrawContent(graphics, reader, matrix, clip);
}

void PDFDrawGDI::DrawContent(Graphics& graphics, IPDFElementReader& reader,
                             const Common::Matrix2D& matrix, const Rect& clip)
{
    // The clip on the device, grown by half a pixel and cut to whole pixels.
    Rect r;
    TransformRect(clip.x1, clip.y1, clip.x2, clip.y2, r, matrix);
    r.x1 = std::trunc(r.x1 - 0.5);
    r.y1 = std::trunc(r.y1 - 0.5);
    r.x2 = std::trunc(r.x2 + 0.5);
    r.y2 = std::trunc(r.y2 + 0.5);
    const double bound = Limits::kMaxDeviceCoordinate;
    r.x1 = std::clamp(r.x1, -bound, bound);
    r.y1 = std::clamp(r.y1, -bound, bound);
    r.x2 = std::clamp(r.x2, -bound, bound);
    r.y2 = std::clamp(r.y2, -bound, bound);
    m_device_clip = r;
    graphics.IntersectClip(static_cast<int>(r.x1), static_cast<int>(r.y1),
                           static_cast<int>(r.x2 - r.x1), static_cast<int>(r.y2 - r.y1));

    mp_graphics = &graphics;
    mp_reader = &reader;
    m_device = matrix;
    m_saved.clear();
    m_unsaved = 0;
    m_nesting = 0;
    m_nesting_reported = false;
    m_pattern_tiles = 0;
    m_route = PatternRoute();
    m_content_repeats = false;
    const int token = graphics.Save();
    graphics.SetAntialias(m_anti_aliasing);
    graphics.SetTransform(matrix);
    struct Reset {
        PDFDrawGDI& draw;
        int token;
        ~Reset()
        {
            draw.mp_graphics->Restore(token);
            draw.mp_graphics = nullptr;
            draw.m_saved.clear();
        }
    } reset{*this, token};
    FormSet forms;
    DrawElements(forms, matrix, true);
}

void PDFDrawGDI::DrawElements(FormSet& forms, const Common::Matrix2D& base, bool top)
{
    int errors = 0;
    for (;;) {
        Element* e = nullptr;
        try {
            e = mp_reader->Next();
        } catch (const Common::Exception& ex) {
            // The operator is lost; the reader goes on after it.
            ReportError(ex.GetMessage());
            if (++errors >= Limits::kMaxContentErrors) return;
            continue;
        }
        if (!e) return;
        try {
            if (!DrawElement(forms, *e, base, top)) return;
        } catch (const Common::Exception& ex) {
            // The element is lost (the states it opened are closed again); the page goes on.
            ReportError(ex.GetMessage());
            if (++errors >= Limits::kMaxContentErrors) return;
        }
        if (Cancelled()) return;
        mp_reader->ClearChangeList();
    }
}

bool PDFDrawGDI::DrawElement(FormSet& forms, Element& element, const Common::Matrix2D& base,
                             bool top)
{
    Element* e = &element;
    int type = e->GetType();
    if (!e->IsOCVisible() && type != Element::e_group_begin && type != Element::e_group_end)
        return true;
    if (top && type != Element::e_group_begin && type != Element::e_group_end &&
        type != Element::e_text_begin) {
        Rect box;
        if (e->GetBBox(box)) {
            TransformRect(box.x1, box.y1, box.x2, box.y2, box, m_device);
            if (!Overlaps(box, m_device_clip)) {
                if (type == Element::e_form) {
                    bool end = false;
                    DrawForm(forms, *e, base, false, end);
                    return !end;
                }
                if (type != Element::e_path || !e->IsClippingPath()) return true;
                // Nothing up to the end of the enclosing q level can be seen: read past it to
                // its Q, which still restores the state.
                int depth = 1;
                e = nullptr;
                while (Element* next = mp_reader->Next()) {
                    const int t = next->GetType();
                    if (t == Element::e_group_begin) ++depth;
                    if (t == Element::e_group_end && --depth == 0) {
                        e = next;
                        break;
                    }
                }
                if (!e) return false;
                type = Element::e_group_end;
            }
        }
    }

    switch (type) {
    case Element::e_path: RenderPath(*e, base); break;
    case Element::e_text_begin: DrawTextBlock(base, top); break;
    case Element::e_image:
    case Element::e_inline_image: DrawImage(*e, base); break;
    case Element::e_form: {
        bool end = false;
        DrawForm(forms, *e, base, true, end);
        if (end) return false;
        break;
    }
    case Element::e_group_begin: SaveState(); break;
    case Element::e_group_end: RestoreState(); break;
    default: break;  // text runs outside a block, shadings: not drawn
    }
    return true;
}

void PDFDrawGDI::SaveState()
{
    if (m_saved.size() >= static_cast<std::size_t>(Limits::kMaxGStateDepth)) {
        ++m_unsaved;
        return;
    }
    m_saved.push_back(mp_graphics->Save());
}

void PDFDrawGDI::RestoreState()
{
    if (m_unsaved > 0) {
        --m_unsaved;
        return;
    }
    if (m_saved.empty()) return;  // a Q without its q
    mp_graphics->Restore(m_saved.back());
    m_saved.pop_back();
}

void PDFDrawGDI::DrawForm(FormSet& forms, Element& e, const Common::Matrix2D& base, bool visible,
                          bool& end)
{
    const int ordinal = m_route.MeetForm();
    SDF::Obj* xobject = e.GetXObject();
    SDF::Obj* form = xobject ? xobject->Resolve() : nullptr;
    if (!form) return;
    // A form that draws itself ends the drawing of the stream that draws it again.
    if (std::find(forms.begin(), forms.end(), form) != forms.end()) {
        end = true;
        return;
    }
    if (!MayNest()) return;
    const Common::ScopedIncrement<int> nested(m_nesting);
    const PatternRoute::Level route(m_route, ordinal);
    forms.push_back(form);
    struct Leave {
        FormSet& forms;
        ~Leave() { forms.pop_back(); }
    } leave{forms};
    if (!visible) {
        ReadFormThrough(*mp_reader, forms, Limits::kMaxContentNesting - m_nesting + 1);
        return;
    }
    const StateLevel level(*this);

    const FormXObj& view = e.GetFormXObj();
    Rect bbox;
    if (view.GetBBox(bbox)) {
        mp_graphics->SetTransform(base * e.GetCTM() * view.GetMatrix());
        bbox.Normalize();
        ClipToRect(bbox);
    }
    mp_reader->FormBegin();
    const ReaderLevel reading{mp_reader};
    DrawElements(forms, base, false);
}

void PDFDrawGDI::BuildPath(Element& e, bool clip_rule)
{
    m_path.Clear();
    const std::uint8_t* ops = e.GetPathTypes();
    const int op_count = e.GetPathTypesCount();
    const double* data_itr = e.GetPathPoints();
    const double* data_end = data_itr + std::max(0, e.GetPathPointsCount());
    double start_x = 0;
    double start_y = 0;
    double x = 0;
    double y = 0;
    for (int i = 0; i < op_count; ++i) {
        switch (ops[i]) {
        case Element::e_moveto:
            // clang-format off
            MVN_ASSERT(data_itr+2<=data_end, "mvn::PDF::PDFDrawGDI::RenderPath", "Corrupted path data.");
            // clang-format on
            x = start_x = data_itr[0];
            y = start_y = data_itr[1];
            m_path.MoveTo(x, y);
            data_itr += 2;
            break;
        case Element::e_lineto:
            // clang-format off
            MVN_ASSERT(data_itr+2<=data_end, "mvn::PDF::PDFDrawGDI::RenderPath", "Corrupted path data.");
            // clang-format on
            x = data_itr[0];
            y = data_itr[1];
            m_path.LineTo(x, y);
            data_itr += 2;
            break;
        case Element::e_cubicto:
            // clang-format off
            MVN_ASSERT(data_itr+6<=data_end, "mvn::PDF::PDFDrawGDI::RenderPath", "Corrupted path data.");
            // clang-format on
            m_path.BezierTo(data_itr[0], data_itr[1], data_itr[2], data_itr[3], data_itr[4],
                            data_itr[5]);
            x = data_itr[4];
            y = data_itr[5];
            data_itr += 6;
            break;
        case Element::e_conicto: {
            // clang-format off
            MVN_ASSERT(data_itr+4<=data_end, "mvn::PDF::PDFDrawGDI::RenderPath", "Corrupted path data.");
            // clang-format on
            // One control point: the cubic with the same curve.
            const double cx = data_itr[0];
            const double cy = data_itr[1];
            const double ex = data_itr[2];
            const double ey = data_itr[3];
            m_path.BezierTo(x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y),
                            ex + 2.0 / 3 * (cx - ex), ey + 2.0 / 3 * (cy - ey), ex, ey);
            x = ex;
            y = ey;
            data_itr += 4;
            break;
        }
        case Element::e_rect: {
            // clang-format off
            MVN_ASSERT(data_itr+4<=data_end, "mvn::PDF::PDFDrawGDI::RenderPath", "Corrupted path data.");
            // clang-format on
            const double rx = data_itr[0];
            const double ry = data_itr[1];
            const double rw = data_itr[2];
            const double rh = data_itr[3];
            m_path.MoveTo(rx, ry);
            m_path.LineTo(rx + rw, ry);
            m_path.LineTo(rx + rw, ry + rh);
            m_path.LineTo(rx, ry + rh);
            m_path.CloseFigure();
            x = start_x = rx;
            y = start_y = ry;
            data_itr += 4;
            break;
        }
        case Element::e_closepath:
            m_path.CloseFigure();
            x = start_x;
            y = start_y;
            break;
        default: break;
        }
    }
    const bool winding = clip_rule ? e.IsClipWindingFill() : e.IsWindingFill();
    m_path.SetFillMode(winding ? Platform::Gdi::FillMode::e_winding
                               : Platform::Gdi::FillMode::e_alternate);
}

void PDFDrawGDI::MakePen(Element& e, const Common::Matrix2D& matrix, Pen& pen)
{
    GState* gs = e.GetGState();
    pen.width = gs->GetLineWidth();
    if (!std::isfinite(pen.width) || pen.width < 0) pen.width = 0;
    switch (gs->GetLineCap()) {
    case 1: pen.cap = Platform::Gdi::LineCap::e_round; break;
    case 2: pen.cap = Platform::Gdi::LineCap::e_square; break;
    default: pen.cap = Platform::Gdi::LineCap::e_flat; break;
    }
    switch (gs->GetLineJoin()) {
    case 1: pen.join = Platform::Gdi::LineJoin::e_round; break;
    case 2: pen.join = Platform::Gdi::LineJoin::e_bevel; break;
    default: pen.join = Platform::Gdi::LineJoin::e_miter; break;
    }
    pen.miter_limit = gs->GetMiterLimit();
    gs->GetDashes(m_dashes);
    // One device pixel in user units, the unit of a hairline's dashes.
    const double expansion = matrix.GetExpansionFactor();
    const double hairline = expansion > 0 ? 1 / expansion : 0;
    ConvertDashes(m_dashes, gs->GetPhase(), pen.width, hairline, pen.dashes, pen.dash_offset);
}

void PDFDrawGDI::RenderPath(Element& e, const Common::Matrix2D& base)
{
    const bool fill = e.IsFilled();
    const bool stroke = e.IsStroked();
    const bool clip = e.IsClippingPath();
    if (!fill && !stroke && !clip) return;
    GState* gs = e.GetGState();
    const Common::Matrix2D matrix = base * e.GetCTM();
    mp_graphics->SetTransform(matrix);
    BuildPath(e, false);
    Pen pen;
    if (stroke) MakePen(e, matrix, pen);
    if (mp_graphics->GetTransform() != matrix ||
        !mp_graphics->CanDrawExactly(m_path, stroke ? &pen : nullptr)) {
        RenderOutlines(e, base, matrix);
        return;
    }

    if (fill) {
        const ColorSpace cs = gs->GetFillColorSpace();
        if (IsPatternSpace(cs)) {
            {
                const StateLevel level(*this);
                mp_graphics->IntersectClip(m_path);
                FillWithPattern(e, true, base);
            }
            mp_graphics->SetTransform(base * e.GetCTM());
            BuildPath(e, false);
        } else if (cs.IsNotNull()) {
            mp_graphics->FillPath(ToARGB(cs, gs->GetFillColor(), gs->GetFillOpacity()), m_path);
        }
    }
    if (stroke) {
        const ColorSpace cs = gs->GetStrokeColorSpace();
        if (HasZeroDash(pen) || DashesMeetPathPoints(m_path, pen, matrix)) {
            // The library joins the two pieces of a dash of length 0 on a corner (a wedge, even
            // with butt caps), and takes a dash's end on a point of the path for such a dash:
            // the stroke is the built-in outline, whose dashes of length 0 are their caps alone.
            StrokeOutline(e, base, matrix, pen);
        } else if (IsPatternSpace(cs)) {
            const StateLevel level(*this);
            ClipToStrokeReach(e, matrix, pen);
            mp_graphics->BeginStrokeSource();
            FillWithPattern(e, false, base);
            mp_graphics->SetTransform(base * e.GetCTM());
            BuildPath(e, false);
            mp_graphics->StrokeWithSource(pen, m_path);
        } else if (cs.IsNotNull()) {
            pen.argb = ToARGB(cs, gs->GetStrokeColor(), gs->GetStrokeOpacity());
            mp_graphics->DrawPath(pen, m_path);
        }
    }
    if (clip) {
        mp_graphics->SetTransform(base * e.GetCTM());
        BuildPath(e, true);
        mp_graphics->IntersectClip(m_path);
    }
}

void PDFDrawGDI::RenderOutlines(Element& e, const Common::Matrix2D& base,
                                const Common::Matrix2D& matrix)
{
    GState* gs = e.GetGState();
    const Common::Matrix2D device;  // the outlines are on the device
    if (e.IsFilled() && MakeOutline(e, matrix, Outline::e_fill, nullptr) == Made::e_outline) {
        const ColorSpace cs = gs->GetFillColorSpace();
        if (IsPatternSpace(cs)) {
            const StateLevel level(*this);
            mp_graphics->SetTransform(device);
            mp_graphics->IntersectClip(m_path);
            FillWithPattern(e, true, base);
        } else if (cs.IsNotNull()) {
            mp_graphics->SetTransform(device);
            mp_graphics->FillPath(ToARGB(cs, gs->GetFillColor(), gs->GetFillOpacity()), m_path);
        }
    }
    if (e.IsStroked()) {
        Pen pen;
        MakePen(e, matrix, pen);
        StrokeOutline(e, base, matrix, pen);
    }
    if (e.IsClippingPath()) {
        // Cut exactly, however far its points lie; a clip of no area clips everything away,
        // and one that cannot be placed on the device is not applied, as in the built-in
        // rasterizer.
        const Made made = MakeOutline(e, matrix, Outline::e_clip, nullptr);
        if (made == Made::e_not_finite) return;
        if (made == Made::e_nothing) m_path.Clear();
        mp_graphics->SetTransform(device);
        mp_graphics->IntersectClip(m_path);
    }
}

void PDFDrawGDI::StrokeOutline(Element& e, const Common::Matrix2D& base,
                               const Common::Matrix2D& matrix, const Pen& pen)
{
    // Dashes and gaps all of length 0 draw nothing, as in the built-in rasterizer (the library
    // would draw such a pattern solid).
    if (!pen.dashes.empty() &&
        std::all_of(pen.dashes.begin(), pen.dashes.end(), [](double d) { return d == 0; }))
        return;
    GState* gs = e.GetGState();
    const Common::Matrix2D device;  // the outline is on the device
    const ColorSpace cs = gs->GetStrokeColorSpace();
    if (IsPatternSpace(cs)) {
        const StateLevel level(*this);
        ClipToStrokeReach(e, matrix, pen);
        mp_graphics->SetTransform(device);
        mp_graphics->BeginStrokeSource();
        FillWithPattern(e, false, base);
        if (MakeOutline(e, matrix, Outline::e_stroke, &pen) == Made::e_outline)
            mp_graphics->FillWithSource(m_path);
    } else if (cs.IsNotNull() &&
               MakeOutline(e, matrix, Outline::e_stroke, &pen) == Made::e_outline) {
        mp_graphics->SetTransform(device);
        mp_graphics->FillPath(ToARGB(cs, gs->GetStrokeColor(), gs->GetStrokeOpacity()), m_path);
    }
}

Raster::PathPipeline& PDFDrawGDI::Pipeline()
{
    if (!mp_pipeline) mp_pipeline = std::make_unique<Raster::PathPipeline>();
    return *mp_pipeline;
}

PDFDrawGDI::Made PDFDrawGDI::MakeOutline(Element& e, const Common::Matrix2D& matrix, Outline kind,
                                         const Pen* pen)
{
    Pipeline().GetSource().Attach(e);
    return TraceOutline(matrix, kind,
                        kind == Outline::e_stroke ||
                            (kind == Outline::e_clip ? e.IsClipWindingFill() : e.IsWindingFill()),
                        pen);
}

PDFDrawGDI::Made PDFDrawGDI::TraceOutline(const Common::Matrix2D& matrix, Outline kind,
                                          bool winding, const Pen* pen)
{
    Raster::PathPipeline& pipeline = Pipeline();
    const Rect& r = m_device_clip;
    const Raster::CellWindow window{static_cast<int>(r.x1), static_cast<int>(r.y1),
                                    static_cast<int>(r.x2), static_cast<int>(r.y2)};
    pipeline.SetMatrix(matrix);
    BoxedOutline sink(m_path, r.x1 - kOutlineMargin, r.y1 - kOutlineMargin, r.x2 + kOutlineMargin,
                      r.y2 + kOutlineMargin, winding);
    if (kind != Outline::e_stroke) {
        pipeline.AddFillPath(sink, window);
    } else {
        // The pen as the built-in stroker's parameters: width 0 is one device pixel.
        const double expansion = matrix.GetExpansionFactor();
        const double unit = pen->width > 0 ? pen->width : (expansion > 0 ? 1 / expansion : 0);
        if (!(unit > 0) || !std::isfinite(unit)) return Made::e_nothing;
        Raster::StrokeParams& params = pipeline.GetStrokeParams();
        params.SetWidth(unit);
        params.miter_limit =
            std::isfinite(pen->miter_limit) && pen->miter_limit >= 1 ? pen->miter_limit : 10;
        switch (pen->cap) {
        case Platform::Gdi::LineCap::e_round: params.line_cap = params.e_round_cap; break;
        case Platform::Gdi::LineCap::e_square: params.line_cap = params.e_square_cap; break;
        default: params.line_cap = params.e_butt_cap; break;
        }
        switch (pen->join) {
        case Platform::Gdi::LineJoin::e_round: params.line_join = params.e_round_join; break;
        case Platform::Gdi::LineJoin::e_bevel: params.line_join = params.e_bevel_join; break;
        default: params.line_join = params.e_miter_join_revert; break;
        }
        pipeline.SetApproximationScale(0);
        pipeline.SetAngleTolerance(0);
        bool dashed = false;
        if (!pen->dashes.empty()) {
            m_dashes.resize(pen->dashes.size());
            for (std::size_t i = 0; i < m_dashes.size(); ++i) m_dashes[i] = pen->dashes[i] * unit;
            dashed = pipeline.AddDashedStrokePath(sink, window, m_dashes.data(), m_dashes.size(),
                                                  pen->dash_offset * unit);
        }
        // A pattern the library would not draw is stroked solid, as it does.
        if (!dashed) pipeline.AddStrokePath(sink, window);
    }
    sink.Finish();
    m_path.SetFillMode(winding ? Platform::Gdi::FillMode::e_winding
                               : Platform::Gdi::FillMode::e_alternate);
    if (!sink.IsFinite()) return Made::e_not_finite;
    return m_path.IsEmpty() ? Made::e_nothing : Made::e_outline;
}

void PDFDrawGDI::FillWithPattern(Element& e, bool fill, const Common::Matrix2D& base)
{
    GState* gs = e.GetGState();
    const PatternColor pattern = fill ? gs->GetFillPattern() : gs->GetStrokePattern();
    if (pattern.GetType() != PatternColor::e_colored_tiling_pattern &&
        pattern.GetType() != PatternColor::e_uncolored_tiling_pattern)
        return;  // shading patterns are not drawn
    if (!MayNest()) return;
    PatternCells* shared = SharedPatternCells();
    const Common::ScopedIncrement<int> nested(m_nesting);

    const double xstep = std::fabs(pattern.GetXStep());
    const double ystep = std::fabs(pattern.GetYStep());
    Rect bbox = pattern.GetBBox();
    bbox.Normalize();
    if (!(xstep > 0) || !(ystep > 0) || !(bbox.x2 > bbox.x1) || !(bbox.y2 > bbox.y1)) return;
    // The pattern's origin is the lattice point nearest the middle of the drawn area.
    const Rect& area = m_device_clip;
    const Common::Matrix2D p =
        PatternToDevice(base * mp_reader->GetPatternMatrix(gs, fill), pattern.GetMatrix(), xstep,
                        ystep, (area.x1 + area.x2) / 2, (area.y1 + area.y2) / 2);
    mp_graphics->SetTransform(p);
    if (mp_graphics->GetTransform() != p) return;  // not invertible
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    if (!mp_graphics->GetClipBounds(x1, y1, x2, y2)) return;
    if (!(x2 > x1) || !(y2 > y1)) return;  // nothing can be seen
    const double i1 = std::floor((x1 - bbox.x1) / xstep);
    const double i2 = std::ceil((x2 - bbox.x1) / xstep);
    const double j1 = std::floor((y1 - bbox.y1) / ystep);
    const double j2 = std::ceil((y2 - bbox.y1) / ystep);
    if (!std::isfinite(i1) || !std::isfinite(i2) || !std::isfinite(j1) || !std::isfinite(j2))
        return;
    // The tiles drawn in place are bounded (time); past the bound, and where the cell is a
    // device pixel or less thick across one of its axes, the pattern is painted from one cell
    // as the built-in rasterizer paints it: tiles that thin each drawn in place leave the
    // colour of those drawn last, or next to nothing where each is cut to its box. Past 2^53
    // an index has no next one, and the loops below would not end: such indices come of a box
    // or a distance of more than 2^53 steps, more cells than the bound.
    PatternCell measured;
    const bool one_pixel = measured.Measure(p, bbox, xstep, ystep) && measured.HasMeanAxis();
    const bool too_many = std::fabs(i1) >= kExactTileIndex || std::fabs(i2) >= kExactTileIndex ||
                          std::fabs(j1) >= kExactTileIndex || std::fabs(j2) >= kExactTileIndex ||
                          (i2 - i1 + 1) * (j2 - j1 + 1) > Limits::kMaxPatternTiles;
    // Only the cells whose box meets the clip's can show anything.
    const auto meets_x = [&](double i) {
        return bbox.x1 + i * xstep < x2 && bbox.x2 + i * xstep > x1;
    };
    const auto meets_y = [&](double j) {
        return bbox.y1 + j * ystep < y2 && bbox.y2 + j * ystep > y1;
    };

    // The cells the fills in them keep: those of the fill at whose content level this one is,
    // else this fill's own.
    PatternCells own_cells;
    PatternCells& cells = shared ? *shared : own_cells;
    const Common::AutoRestore<PatternCells*> cells_in(mp_pattern_cells, &cells);
    m_pattern_chain.push_back(pattern.GetSDFObj());
    struct LeaveChain {
        std::vector<SDF::Obj*>& chain;
        ~LeaveChain() { chain.pop_back(); }
    } leave_chain{m_pattern_chain};

    // Inside another pattern's cell the pattern is painted from one cell drawn once when the
    // boxes of several of its cells meet the clip (a box larger than the step reaches into the
    // clip from the cell below too), or when the cell is kept for the other tiles that show it
    // (the content this fill is in runs again for them); otherwise its one cell is drawn in
    // place.
    double first = 0;
    const bool several = MeetingCells(bbox.x1, bbox.x2, xstep, x1, x2, first) > 1 ||
                         MeetingCells(bbox.y1, bbox.y2, ystep, y1, y2, first) > 1;
    if ((one_pixel || too_many ||
         (m_pattern_chain.size() > 1 && (several || (shared && m_content_repeats)))) &&
        PaintPatternCell(*gs, fill, p, bbox, xstep, ystep, shared))
        return;
    if (too_many) return;

    const Common::AutoRestore<PatternRoute> route(m_route, m_route.IntoPattern(shared != nullptr));
    const Common::AutoRestore<bool> repeats(m_content_repeats,
                                            several || (shared && m_content_repeats));
    FormSet forms;
    for (double j = j1; j <= j2; ++j) {
        if (!meets_y(j)) continue;
        for (double i = i1; i <= i2; ++i) {
            if (!meets_x(i)) continue;
            if (!MayDrawTile()) return;
            const Common::Matrix2D cell = p * Common::Matrix2D(1, 0, 0, 1, i * xstep, j * ystep);
            const StateLevel level(*this);
            mp_graphics->SetTransform(cell);
            // Each cell shows only what lies inside the pattern's box.
            ClipToRect(bbox);
            mp_reader->PatternBegin(gs, fill, true);
            const ReaderLevel reading{mp_reader};
            m_route.Restart();
            DrawElements(forms, cell, false);
            if (Cancelled()) return;
        }
    }
}

PDFDrawGDI::PatternCells* PDFDrawGDI::SharedPatternCells() const
{
    return m_route.Shares() ? mp_pattern_cells : nullptr;
}

void PDFDrawGDI::ClipToRect(const Rect& r)
{
    m_path.Clear();
    m_path.SetFillMode(Platform::Gdi::FillMode::e_winding);
    m_path.MoveTo(r.x1, r.y1);
    m_path.LineTo(r.x2, r.y1);
    m_path.LineTo(r.x2, r.y2);
    m_path.LineTo(r.x1, r.y2);
    m_path.CloseFigure();
    if (mp_graphics->CanDrawExactly(m_path)) {
        mp_graphics->IntersectClip(m_path);
        return;
    }
    // The rectangle's outline as a clipping path's (RenderOutlines).
    const Common::Matrix2D matrix = mp_graphics->GetTransform();
    const std::uint8_t rect = Element::e_rect;
    const double data[4] = {r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1};
    Pipeline().GetSource().Attach(&rect, 1, data, 4);
    const Made made = TraceOutline(matrix, Outline::e_clip, true, nullptr);
    if (made == Made::e_not_finite) return;
    if (made == Made::e_nothing) m_path.Clear();
    mp_graphics->SetTransform(Common::Matrix2D());
    mp_graphics->IntersectClip(m_path);
    mp_graphics->SetTransform(matrix);
}

void PDFDrawGDI::ClipToStrokeReach(Element& e, const Common::Matrix2D& matrix, const Pen& pen)
{
    // The path's box (control points included: a curve lies within them) on the device, and
    // whether its segments meet anywhere (or a subpath closes).
    const std::uint8_t* ops = e.GetPathTypes();
    const int op_count = e.GetPathTypesCount();
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!GetPathBBox(ops, op_count, e.GetPathPoints(), e.GetPathPointsCount(), x1, y1, x2, y2))
        return;
    Rect device;
    TransformRect(x1, y1, x2, y2, device, matrix);
    bool joins = false;
    int segments = 0;  // of the current subpath
    for (int i = 0; i < op_count && !joins; ++i) {
        const int op = ops[i];
        segments = op == Element::e_moveto ? 0 : segments + 1;
        joins = op == Element::e_closepath || op == Element::e_rect || segments > 1;
    }
    // The pen reaches half its width from the path, times the miter limit at a miter join and
    // the diagonal at a square cap, stretched by the matrix at most by its larger singular
    // value; a pen of width 0 (or drawn wider, as thin lines are) a pixel.
    const double a = matrix.m_a, b = matrix.m_b, c = matrix.m_c, d = matrix.m_d;
    const double sum = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    const double stretch =
        std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
    double factor = 1;
    if (joins && pen.join == Platform::Gdi::LineJoin::e_miter)
        factor = std::max(factor, pen.miter_limit);
    if (pen.cap == Platform::Gdi::LineCap::e_square) factor = std::max(factor, std::sqrt(2.0));
    const double reach = pen.width / 2 * factor * stretch + 2;
    // Whole pixels, inside the drawing area.
    const Rect& area = m_device_clip;
    const double bx1 = std::max(std::floor(device.x1 - reach), area.x1);
    const double by1 = std::max(std::floor(device.y1 - reach), area.y1);
    const double bx2 = std::min(std::ceil(device.x2 + reach), area.x2);
    const double by2 = std::min(std::ceil(device.y2 + reach), area.y2);
    if (!std::isfinite(bx1) || !std::isfinite(by1) || !std::isfinite(bx2) || !std::isfinite(by2))
        return;
    const Common::Matrix2D transform = mp_graphics->GetTransform();
    mp_graphics->SetTransform(Common::Matrix2D());
    ClipToRect(Rect(bx1, by1, std::max(bx1, bx2), std::max(by1, by2)));
    mp_graphics->SetTransform(transform);
}

bool PDFDrawGDI::PaintPatternCell(GState& gs, bool fill, const Common::Matrix2D& p,
                                  const Rect& bbox, double xstep, double ystep,
                                  PatternCells* shared)
{
    PatternCell cell;
    if (!cell.Measure(p, bbox, xstep, ystep) ||
        !cell.Fit(mp_graphics->GetWidth(), mp_graphics->GetHeight()))
        return false;
    if (!cell.FitPeriod() || !cell.HasScaledBox()) return false;
    // Along an axis of a pixel or less the cell is averaged into one pixel, which its image
    // matrix takes across a device pixel, so that the library's bitmap coordinates stay within
    // its bounds however small the step.
    const PatternCell painted = cell.Averaged();
    const Common::Matrix2D to_device = painted.image_matrix;
    const bool anti_alias = m_anti_aliasing;
    PatternCellKey key = PatternCellKey::Make(gs, fill, p, painted.width, painted.height, 4,
                                              anti_alias, m_nesting, m_pattern_chain, m_route);
    if (shared) {
        if (const PatternCells::Entry* entry = shared->Find(key)) {
            mp_graphics->PaintTiled(*entry->image, to_device);
            return true;
        }
    }
    std::shared_ptr<Bitmap> bitmap = Bitmap::CreateBlank(cell.width, cell.height);
    if (!bitmap) return false;
    {
        Graphics graphics(*bitmap);
        if (!graphics.IsValid()) return false;
        graphics.SetAntialias(anti_alias);
        const Common::AutoRestore<bool> aliasing(m_anti_aliasing, anti_alias);
        // The cell's tiles are drawn onto the bitmap, the drawing's saved states set aside; the
        // drawn area is the bitmap's (far outlines are cut around it, not around the page).
        struct DrawInto {
            PDFDrawGDI& draw;
            Graphics* graphics;
            std::vector<int> saved;
            int unsaved;
            Rect device_clip;
            DrawInto(PDFDrawGDI& d, Graphics& g)
                : draw(d),
                  graphics(d.mp_graphics),
                  saved(std::move(d.m_saved)),
                  unsaved(d.m_unsaved),
                  device_clip(d.m_device_clip)
            {
                draw.mp_graphics = &g;
                draw.m_saved.clear();
                draw.m_unsaved = 0;
                draw.m_device_clip = Rect(0, 0, g.GetWidth(), g.GetHeight());
            }
            ~DrawInto()
            {
                draw.mp_graphics = graphics;
                draw.m_saved = std::move(saved);
                draw.m_unsaved = unsaved;
                draw.m_device_clip = device_clip;
            }
        } into(*this, graphics);
        // The cell's content runs again only for its own tiles: the cell is drawn for this fill
        // alone, or kept for the others.
        const Common::AutoRestore<PatternRoute> route(m_route,
                                                      m_route.IntoPattern(shared != nullptr));
        const Common::AutoRestore<bool> repeats(m_content_repeats, cell.HasSeveralTiles());
        FormSet forms;
        cell.ForEachTile(PatternCell::e_ascending, cell.WholeCell(), mp_cancel,
                         [&](const Common::Matrix2D& tile, const Rect& clip) {
                             if (Cancelled() || !MayDrawTile()) return;
                             const StateLevel level(*this);
                             mp_graphics->SetTransform(tile);
                             ClipToRect(clip);
                             mp_reader->PatternBegin(&gs, fill, true);
                             const ReaderLevel reading{mp_reader};
                             m_route.Restart();
                             DrawElements(forms, tile, false);
                         });
    }
    bitmap->MarkDirty();
    if (cell.HasMeanAxis()) {
        std::shared_ptr<Bitmap> averaged = Bitmap::CreateBlank(painted.width, painted.height);
        if (!averaged) return false;
        cell.AveragePixels(bitmap->GetPixels(), bitmap->GetStride(), 4, averaged->GetPixels(),
                           averaged->GetStride());
        averaged->MarkDirty();
        bitmap = std::move(averaged);
    }
    mp_graphics->PaintTiled(*bitmap, to_device);
    if (shared) shared->Add(std::move(key), bitmap, bitmap->GetByteSize(), false);
    return true;
}

void PDFDrawGDI::DrawTextBlock(const Common::Matrix2D& base, bool top)
{
    bool clip_block = false;
    m_text_clip_ops.clear();
    m_text_clip_points.clear();
    while (Element* e = mp_reader->Next()) {
        const int type = e->GetType();
        if (!e->IsOCVisible()) continue;
        if (type == Element::e_text_new_line) continue;
        if (type == Element::e_text_end) {
            if (clip_block) {
                // The glyphs shown in the clipping modes clip what follows, as one path.
                m_glyph_element.SetTextClip(e, m_text_clip_ops, m_text_clip_points);
                if (m_text_clip_ops.empty()) {
                    // No outline: everything is clipped away.
                    m_path.Clear();
                    mp_graphics->IntersectClip(m_path);
                } else {
                    RenderPath(m_glyph_element, base);
                }
                m_text_clip_ops.clear();
                m_text_clip_points.clear();
            }
            return;
        }
        if (type == Element::e_text) {
            DrawTextElement(*e, base, clip_block);
        } else {
            FormSet forms;
            if (!DrawElement(forms, *e, base, top)) return;
        }
        if (Cancelled()) return;
    }
}

void PDFDrawGDI::DrawTextElement(Element& e, const Common::Matrix2D& base, bool& clip_block)
{
    CharIterator it = e.GetCharIterator();
    const CharIterator end = e.GetCharIteratorEnd();
    if (it == end) return;
    GState* gs = e.GetGState();
    const Font font = gs->GetFont();
    if (font.IsNull()) return;
    const TextModeFlags flags = FlagsOfTextMode(gs->GetTextRenderMode());
    if (font.GetType() == Font::e_Type3) {
        // Glyph procedures paint in the modes that fill or stroke (invisible and clip-only text
        // paints nothing); in the clipping modes their outlines join the text clip.
        if (flags.fill || flags.stroke) DrawType3Glyphs(e, base);
        if (flags.clip) {
            clip_block = true;
            CollectType3Outlines(*mp_reader, e, m_text_clip_ops, m_text_clip_points);
        }
        return;
    }
    if (flags.clip) clip_block = true;
    if (!flags.clip && !flags.fill && !flags.stroke) return;

    m_glyph_element.mp_wrapped = &e;
    m_glyph_element.m_clip = false;
    m_glyph_element.m_fill = flags.fill;
    m_glyph_element.m_stroke = flags.stroke;

    const double size = gs->GetFontSize();
    const double th = gs->GetHorizontalScale() / 100;
    double units = font.GetUnitsPerEm();
    if (units == 0) units = 1000;
    const Common::Matrix2D f = Common::Matrix2D(size * th, 0, 0, size, 0, 0) *
                               Common::Matrix2D(1 / units, 0, 0, -1 / units, 0, 0);
    const Common::Matrix2D& tm = e.GetTextMatrix();
    m_glyph_cache.SelectFont(font);
    GlyphCache::FontGlyphs* glyphs = m_glyph_cache.Current();
    for (; it != end; ++it) {
        const Common::Matrix2D q = tm * Common::Matrix2D(1, 0, 0, 1, it->x, it->y) * f;
        Rect box;
        const bool valid =
            glyphs ? glyphs->GetGlyph(font, it->char_code, m_glyph_ops, m_glyph_points, q, box)
                   : font.GetGlyphPath(it->char_code, m_glyph_ops, m_glyph_points, true, &q);
        if (!valid || m_glyph_points.empty()) continue;
        m_glyph_element.SetOutline(m_glyph_ops.data(), static_cast<int>(m_glyph_ops.size()),
                                   m_glyph_points.data(), static_cast<int>(m_glyph_points.size()));
        if (flags.fill || flags.stroke) RenderPath(m_glyph_element, base);
        if (flags.clip) {
            m_text_clip_ops.insert(m_text_clip_ops.end(), m_glyph_ops.begin(), m_glyph_ops.end());
            m_text_clip_points.insert(m_text_clip_points.end(), m_glyph_points.begin(),
                                      m_glyph_points.end());
        }
    }
}

void PDFDrawGDI::DrawType3Glyphs(Element& e, const Common::Matrix2D& base)
{
    if (!MayNest()) return;
    const Common::ScopedIncrement<int> nested(m_nesting);
    const PatternRoute::Level route(m_route, PatternRoute::kOther);
    mp_type3->DrawGlyphs(
        *mp_reader, e,
        [&] {
            const StateLevel level(*this);
            FormSet forms;
            DrawElements(forms, base, false);
            return !Cancelled();
        },
        [this](const char* message) { ReportError(message); });
}

bool PDFDrawGDI::ShownPart(const Common::Matrix2D& placed, Rect& shown) const
{
    shown = Rect(0, 0, 1, 1);
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    // The clip's box on the device.
    const Common::Matrix2D current = mp_graphics->GetTransform();
    mp_graphics->SetTransform(Common::Matrix2D());
    const bool bounded = mp_graphics->GetClipBounds(x1, y1, x2, y2);
    mp_graphics->SetTransform(current);
    const double det = placed.m_a * placed.m_d - placed.m_b * placed.m_c;
    if (!bounded || !std::isfinite(det) || det == 0) return true;
    // And the pixels the library reaches past it.
    x1 -= Graphics::kDrawnReach;
    y1 -= Graphics::kDrawnReach;
    x2 += Graphics::kDrawnReach;
    y2 += Graphics::kDrawnReach;
    // Its corners in the image's square.
    const Common::Matrix2D to_square = placed.Inverse();
    double xs[4] = {x1, x2, x2, x1};
    double ys[4] = {y1, y1, y2, y2};
    for (int i = 0; i < 4; ++i) to_square.Mult(xs[i], ys[i]);
    const double u1 = *std::min_element(xs, xs + 4);
    const double u2 = *std::max_element(xs, xs + 4);
    const double v1 = *std::min_element(ys, ys + 4);
    const double v2 = *std::max_element(ys, ys + 4);
    if (!std::isfinite(u1) || !std::isfinite(u2) || !std::isfinite(v1) || !std::isfinite(v2))
        return true;
    shown = Rect(std::max(u1, 0.0), std::max(v1, 0.0), std::min(u2, 1.0), std::min(v2, 1.0));
    return shown.x1 < shown.x2 && shown.y1 < shown.y2;
}

void PDFDrawGDI::DrawImage(Element& e, const Common::Matrix2D& base)
{
    try {
        const Common::Matrix2D placed = base * e.GetCTM();
        // Nothing is read of an image the clip shows nothing of.
        Rect shown;
        if (!ShownPart(placed, shown)) return;
        mp_graphics->SetTransform(SnapImageSquare(placed));
        // The image's sides on the device, the pixels this placement needs of an image read at
        // the device's resolution, and the most the library draws in it.
        const double sx = std::hypot(placed.m_a, placed.m_b);
        const double sy = std::hypot(placed.m_c, placed.m_d);
        // And as the library's smoothing measures them, where it may smooth the image.
        double ax = 0;
        double ay = 0;
        if (e.IsImageInterpolate() || m_image_smoothing) Graphics::GetAveragedSides(placed, ax, ay);
        ImageBitmaps::Placement placement =
            ImageBitmaps::Place(sx, sy, e.GetImageWidth(), e.GetImageHeight(), ax, ay);
        mp_graphics->GetMostBitmapSides(&placed, placement.most_width, placement.most_height);
        // An image mask's colour (one of no samples is not converted).
        std::uint32_t stencil = 0;
        if (e.IsImageMask() && e.GetImageWidth() > 0 && e.GetImageHeight() > 0) {
            GState* gs = e.GetGState();
            const ColorSpace cs = gs->GetFillColorSpace();
            stencil = IsPatternSpace(cs) || cs.IsNull() ? kPatternMaskARGB
                                                        : ToARGB(cs, gs->GetFillColor(), 1.0);
        }
        std::unique_ptr<Bitmap> made;
        ImageBitmaps::Part part{};
        Bitmap* bitmap = m_bitmaps.Get(e, stencil, placement, shown, mp_graphics->GetTransform(),
                                       placed, m_anti_aliasing, mp_cancel, made, part);
        if (!bitmap && Cancelled()) return;
        // The fill pattern of an image mask is tiled over the image's square only; a square the
        // library cannot place is clipped to from the built-in rasterizer's outline of it, and
        // painted over that clip.
        const bool pattern_mask =
            bitmap && e.IsImageMask() && IsPatternSpace(e.GetGState()->GetFillColorSpace());
        const bool in_square = mp_graphics->CanDrawExactly(Graphics::UnitSquare());
        const StateLevel level(*this);
        if (pattern_mask || !in_square) ClipToRect(Rect(0, 0, 1, 1));
        if (!bitmap) {
            if (in_square)
                mp_graphics->FillRectangle(kNoImageARGB, 0, 0, 1, 1);
            else
                mp_graphics->Paint(kNoImageARGB);
            return;
        }
        // Bicubic when asked for, or when smoothing and the image's bitmap has more pixels than
        // the device in either direction or was read reduced; else the nearest pixel.
        const bool smooth =
            e.IsImageInterpolate() ||
            (m_image_smoothing && (sx < part.width || sy < part.height || part.IsReduced()));
        // A bitmap of a part of the image's pixels is drawn where they are among all of them.
        const Graphics::BitmapGrid grid{part.width, part.height, part.x1, part.height - part.y2};
        const Graphics::BitmapGrid* in_grid = part.IsWhole() ? nullptr : &grid;
        if (pattern_mask) {
            // The fill pattern painted through the mask.
            mp_graphics->BeginStrokeSource();
            FillWithPattern(e, true, base);
            mp_graphics->MaskWithSource(*bitmap, smooth, in_square, &placed, in_grid);
            return;
        }
        // At the constant opacity of fills (the stroke's is not an image's).
        mp_graphics->DrawImage(*bitmap, smooth, in_square, &placed, in_grid,
                               e.GetGState()->GetFillOpacity());
    } catch (const Common::Exception& ex) {
        std::string message = "Error: ";
        message += ex.GetMessage();
        ReportError(message.c_str());
    } catch (const std::exception&) {
        ReportError("Error: Unknown Exception");
    }
}

}  // namespace PDF
}  // namespace mvn
