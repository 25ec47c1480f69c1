#include "Platform/Gdi/Graphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Common/Limits.h"
#include "Platform/Gdi/Bitmap.h"
#include "Platform/Gdi/Path.h"
#include "Platform/Gdi/Pen.h"

namespace mvn {
namespace Platform {
namespace Gdi {

namespace {

bool IsUsable(const Common::Matrix2D& m)
{
    const double v[6] = {m.m_a, m.m_b, m.m_c, m.m_d, m.m_h, m.m_v};
    for (double x : v)
        if (!std::isfinite(x)) return false;
    const double det = m.m_a * m.m_d - m.m_b * m.m_c;
    return std::isfinite(det) && det != 0 && std::isfinite(1 / det);
}

cairo_matrix_t ToCairo(const Common::Matrix2D& m)
{
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.m_a, m.m_b, m.m_c, m.m_d, m.m_h, m.m_v);
    return c;
}

double Clamp(double v)
{
    constexpr double k = Limits::kMaxDeviceCoordinate;
    return v < -k ? -k : (v > k ? k : v);
}

// How far (device pixels) a stroke's outline may lie from its path under `m`: half the width
// in the largest direction the matrix stretches (bounded by the root of its squared entries),
// longer by the square caps' diagonal or the miters' limit. A hairline is one pixel wide.
double StrokeReach(const Pen& pen, const Common::Matrix2D& m)
{
    if (!(pen.width > 0)) return 1;
    double ratio = std::sqrt(2.0);
    if (pen.join == LineJoin::e_miter && std::isfinite(pen.miter_limit))
        ratio = std::max(ratio, pen.miter_limit >= 1 ? pen.miter_limit : 10);
    const double scale = std::sqrt(m.m_a * m.m_a + m.m_b * m.m_b + m.m_c * m.m_c + m.m_d * m.m_d);
    return pen.width / 2 * scale * ratio;
}

// The bitmap coordinates the library reaches stay below this in size (16.16 fixed point).
constexpr double kBitmapCoordinateBound = 32768;

// The most bitmaps the positions of a block of PaintTiled run across.
constexpr double kTiledReach = 32;

// Whether the library can draw a bitmap placed by `m` (the target's pixels to the bitmap's) on a
// target of at most `extent` pixels a side. It takes the placement's translation apart into a
// whole-pixel offset of the target and a rest in 16.16 fixed point, the two as even as it can
// make them (the offset t solving |t| = |m(t)| on each axis, whichever sign keeps it least), and
// fails for good, drawing nothing more, when the rest or the target's pixels so offset pass 16
// bits. A placement turned a quarter that reduces the bitmap much more along one of its sides
// than the other cannot be parted so far from the target's origin.
bool SplitsPlacement(const cairo_matrix_t& m, double extent)
{
    constexpr double kMost = 32767;
    // A margin for the library's rounding of the rest.
    constexpr double kRestMargin = 64;
    const auto offset_fits = [&](double tx, double ty) {
        return std::abs(tx) + extent + 2 <= kMost && std::abs(ty) + extent + 2 <= kMost;
    };
    if (m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && offset_fits(m.x0, m.y0)) return true;
    double tx = m.x0;
    double ty = m.y0;
    double norm = std::max(std::abs(tx), std::abs(ty));
    for (int i = -1; i < 2; i += 2) {
        for (int j = -1; j < 2; j += 2) {
            const double den = (m.xx + i) * (m.yy + j) - m.xy * m.yx;
            if (std::abs(den) < std::numeric_limits<double>::epsilon()) continue;
            const double x = (m.y0 * m.xy - m.x0 * (m.yy + j)) / den;
            const double y = (m.x0 * m.yx - m.y0 * (m.xx + i)) / den;
            if (std::max(std::abs(x), std::abs(y)) < norm) {
                norm = std::max(std::abs(x), std::abs(y));
                tx = x;
                ty = y;
            }
        }
    }
    tx = std::floor(tx);
    ty = std::floor(ty);
    const double rest_x = m.xx * tx + m.xy * ty + m.x0;
    const double rest_y = m.yx * tx + m.yy * ty + m.y0;
    return std::isfinite(rest_x) && std::isfinite(rest_y) &&
           std::abs(rest_x) + kRestMargin <= kMost && std::abs(rest_y) + kRestMargin <= kMost &&
           offset_fits(tx, ty);
}

// The pattern of `bitmap` placed by `inverse` (the device to its pixels), its edges padded.
cairo_pattern_t* BitmapPattern(const Bitmap& bitmap, bool smooth, const cairo_matrix_t& inverse)
{
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bitmap.GetSurface());
    cairo_pattern_set_matrix(pattern, &inverse);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    return pattern;
}

// The pieces a drawn area is cut into where the library cannot take a bitmap's placement apart
// over all of it: at most this many pixels a side (each drawn into pixels of its own first),
// halved while one still cannot be, down to the least.
constexpr double kPieceSide = 4096;
constexpr double kLeastPiece = 16;

void SetSource(cairo_t* cr, std::uint32_t argb)
{
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

}  // namespace

const Path& Graphics::UnitSquare()
{
    static const Path square = [] {
        Path p;
        p.MoveTo(0, 0);
        p.LineTo(1, 0);
        p.LineTo(1, 1);
        p.LineTo(0, 1);
        p.CloseFigure();
        return p;
    }();
    return square;
}

Graphics::Graphics(std::uint8_t* pixels, int width, int height, int stride)
{
    if (!pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        stride % 4 != 0 || stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width))
        return;
    Init(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride));
}

Graphics::Graphics(Bitmap& target) { Init(cairo_surface_reference(target.GetSurface())); }

void Graphics::Init(cairo_surface_t* surface)
{
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return;
    }
    mp_surface = surface;
    mp_cr = cr;
    m_width = cairo_image_surface_get_width(surface);
    m_height = cairo_image_surface_get_height(surface);
    cairo_set_fill_rule(mp_cr, CAIRO_FILL_RULE_WINDING);
}

Graphics::~Graphics()
{
    if (!mp_cr) return;
    cairo_destroy(mp_cr);
    cairo_surface_flush(mp_surface);
    cairo_surface_destroy(mp_surface);
}

bool Graphics::Check()
{
    if (!mp_cr) return false;
    if (cairo_status(mp_cr) == CAIRO_STATUS_SUCCESS) return true;
    // Not expected: every input that could fail is refused before the library sees it. The
    // context cannot draw again; later calls do nothing.
    ++m_refused;
    cairo_destroy(mp_cr);
    cairo_surface_flush(mp_surface);
    cairo_surface_destroy(mp_surface);
    mp_cr = nullptr;
    mp_surface = nullptr;
    return false;
}

int Graphics::Save()
{
    const int token = static_cast<int>(m_saved.size());
    if (!mp_cr) return token;
    m_saved.push_back({m_matrix, m_antialias, false});
    cairo_save(mp_cr);
    return token;
}

void Graphics::Restore(int token)
{
    if (!mp_cr || token < 0) return;
    while (static_cast<int>(m_saved.size()) > token) {
        const Saved saved = m_saved.back();
        m_saved.pop_back();
        m_matrix = saved.matrix;
        m_antialias = saved.antialias;
        if (saved.collecting) {
            cairo_pattern_destroy(cairo_pop_group(mp_cr));
        } else {
            cairo_restore(mp_cr);
        }
    }
    Check();
}

void Graphics::SetTransform(const Common::Matrix2D& m)
{
    if (IsUsable(m))
        m_matrix = m;
    else
        ++m_refused;
}

void Graphics::MultiplyTransform(const Common::Matrix2D& m) { SetTransform(m_matrix * m); }

void Graphics::TranslateTransform(double dx, double dy)
{
    SetTransform(m_matrix * Common::Matrix2D(1, 0, 0, 1, dx, dy));
}

void Graphics::SetAntialias(bool on)
{
    m_antialias = on;
    if (mp_cr) cairo_set_antialias(mp_cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Graphics::IntersectClip(int x, int y, int width, int height)
{
    if (!mp_cr) return;
    cairo_identity_matrix(mp_cr);
    cairo_new_path(mp_cr);
    cairo_rectangle(mp_cr, x, y, std::max(0, width), std::max(0, height));
    // Whole pixels: no partial coverage at the edges.
    const cairo_antialias_t aa = cairo_get_antialias(mp_cr);
    cairo_set_antialias(mp_cr, CAIRO_ANTIALIAS_NONE);
    cairo_clip(mp_cr);
    cairo_set_antialias(mp_cr, aa);
    Check();
}

bool Graphics::AppendDevicePath(const Path& path)
{
    if (!mp_cr) return false;
    cairo_identity_matrix(mp_cr);
    cairo_new_path(mp_cr);
    if (path.IsEmpty()) return false;
    if (!path.IsFinite()) {
        ++m_refused;
        return false;
    }
    const Common::Matrix2D& m = m_matrix;
    const double* p = path.GetPoints().data();
    double pt[6];
    auto take = [&](int n) {
        for (int i = 0; i < n; ++i) {
            double x = p[0];
            double y = p[1];
            m.Mult(x, y);
            pt[2 * i] = Clamp(x);
            pt[2 * i + 1] = Clamp(y);
            p += 2;
        }
    };
    for (Path::Op op : path.GetOps()) {
        switch (op) {
        case Path::e_move:
            take(1);
            cairo_move_to(mp_cr, pt[0], pt[1]);
            break;
        case Path::e_line:
            take(1);
            cairo_line_to(mp_cr, pt[0], pt[1]);
            break;
        case Path::e_bezier:
            take(3);
            cairo_curve_to(mp_cr, pt[0], pt[1], pt[2], pt[3], pt[4], pt[5]);
            break;
        case Path::e_close: cairo_close_path(mp_cr); break;
        }
    }
    return Check();
}

bool Graphics::CanDrawExactly(const Path& path, const Pen* pen) const
{
    if (!path.IsFinite() || !IsUsable(m_matrix)) return false;
    const double reach = pen ? StrokeReach(*pen, m_matrix) : 0;
    if (!std::isfinite(reach)) return false;
    constexpr double k = Limits::kMaxDeviceCoordinate;
    const double bottom = m_height;
    // The box of the edges from one point to the next (a curve's among its control points),
    // grown by the reach: the edges in it start at most its top's rows above the drawn area
    // and run at most its width across.
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    const auto fits = [&] {
        x1 -= reach;
        y1 -= reach;
        x2 += reach;
        y2 += reach;
        if (!(x1 >= -k && x2 <= k && y1 >= -k && y2 <= k)) return false;
        // Edges wholly above or below the drawn area are left out; the others are placed from
        // their top point on the first row drawn, which a clip can move down to the bottom.
        if (y2 < 0 || y1 >= bottom) return true;
        return (bottom - y1) * (x2 - x1) <= Limits::kMaxEdgeRiseTimesRun;
    };
    const Common::Matrix2D& m = m_matrix;
    const std::vector<double>& points = path.GetPoints();
    const double* p = points.data();
    double last_x = 0;
    double last_y = 0;
    double start_x = 0;
    double start_y = 0;
    // Takes n points to the device into the box, which starts at the last point.
    const auto take = [&](int n) {
        x1 = x2 = last_x;
        y1 = y2 = last_y;
        for (int i = 0; i < n; ++i, p += 2) {
            double x = p[0];
            double y = p[1];
            m.Mult(x, y);
            x1 = std::min(x1, x);
            x2 = std::max(x2, x);
            y1 = std::min(y1, y);
            y2 = std::max(y2, y);
            last_x = x;
            last_y = y;
        }
    };
    // The edge that closes the subpath, whether it is drawn (a fill's) or not.
    const auto closing = [&] {
        x1 = std::min(last_x, start_x);
        x2 = std::max(last_x, start_x);
        y1 = std::min(last_y, start_y);
        y2 = std::max(last_y, start_y);
        return fits();
    };
    bool open = false;
    for (Path::Op op : path.GetOps()) {
        switch (op) {
        case Path::e_move:
            if (open && !closing()) return false;
            last_x = p[0];
            last_y = p[1];
            m.Mult(last_x, last_y);
            p += 2;
            start_x = last_x;
            start_y = last_y;
            // A lone point: a stroke's caps or dots round it.
            x1 = x2 = last_x;
            y1 = y2 = last_y;
            if (!fits()) return false;
            open = true;
            break;
        case Path::e_line:
            take(1);
            if (!fits()) return false;
            break;
        case Path::e_bezier:
            take(3);
            if (!fits()) return false;
            break;
        case Path::e_close:
            if (open && !closing()) return false;
            last_x = start_x;
            last_y = start_y;
            break;
        }
    }
    return !open || closing();
}

void Graphics::IntersectClip(const Path& path)
{
    if (!mp_cr) return;
    if (!AppendDevicePath(path)) {
        // Nothing inside: the clip becomes empty.
        cairo_new_path(mp_cr);
        cairo_rectangle(mp_cr, 0, 0, 0, 0);
    }
    cairo_set_fill_rule(mp_cr, path.GetFillMode() == FillMode::e_alternate
                                   ? CAIRO_FILL_RULE_EVEN_ODD
                                   : CAIRO_FILL_RULE_WINDING);
    cairo_clip(mp_cr);
    Check();
}

bool Graphics::GetClipBounds(double& x1, double& y1, double& x2, double& y2) const
{
    if (!mp_cr || !IsUsable(m_matrix)) return false;
    cairo_identity_matrix(mp_cr);
    double dx1 = 0;
    double dy1 = 0;
    double dx2 = 0;
    double dy2 = 0;
    cairo_clip_extents(mp_cr, &dx1, &dy1, &dx2, &dy2);
    const Common::Matrix2D inv = m_matrix.Inverse();
    double xs[4] = {dx1, dx2, dx2, dx1};
    double ys[4] = {dy1, dy1, dy2, dy2};
    for (int i = 0; i < 4; ++i) inv.Mult(xs[i], ys[i]);
    x1 = *std::min_element(xs, xs + 4);
    x2 = *std::max_element(xs, xs + 4);
    y1 = *std::min_element(ys, ys + 4);
    y2 = *std::max_element(ys, ys + 4);
    return true;
}

void Graphics::FillPath(std::uint32_t argb, const Path& path)
{
    if (!AppendDevicePath(path)) return;
    SetSource(mp_cr, argb);
    cairo_set_fill_rule(mp_cr, path.GetFillMode() == FillMode::e_alternate
                                   ? CAIRO_FILL_RULE_EVEN_ODD
                                   : CAIRO_FILL_RULE_WINDING);
    cairo_fill(mp_cr);
    Check();
}

void Graphics::FillRectangle(std::uint32_t argb, double x, double y, double width, double height)
{
    Path path;
    path.MoveTo(x, y);
    path.LineTo(x + width, y);
    path.LineTo(x + width, y + height);
    path.LineTo(x, y + height);
    path.CloseFigure();
    FillPath(argb, path);
}

namespace {

// Sets the pen on the context: width, caps, joins and dashes in the units of `unit` (the line
// width, or one device pixel for width 0). False for a pen that cannot be drawn.
bool SetPen(cairo_t* cr, const Pen& pen, double unit)
{
    if (!std::isfinite(unit) || !(unit > 0)) return false;
    cairo_set_line_width(cr, unit);
    cairo_set_line_cap(
        cr, pen.cap == LineCap::e_round
                ? CAIRO_LINE_CAP_ROUND
                : (pen.cap == LineCap::e_square ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT));
    cairo_set_line_join(
        cr, pen.join == LineJoin::e_round
                ? CAIRO_LINE_JOIN_ROUND
                : (pen.join == LineJoin::e_bevel ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER));
    cairo_set_miter_limit(
        cr, std::isfinite(pen.miter_limit) && pen.miter_limit >= 1 ? pen.miter_limit : 10);
    if (pen.dashes.empty()) {
        cairo_set_dash(cr, nullptr, 0, 0);
        return true;
    }
    std::vector<double> dashes(pen.dashes.size());
    double total = 0;
    for (std::size_t i = 0; i < dashes.size(); ++i) {
        const double d = pen.dashes[i] * unit;
        if (!std::isfinite(d) || d < 0) return false;
        dashes[i] = d;
        total += d;
    }
    // A pattern of no length would not end: drawn solid.
    if (!(total > 0) || !std::isfinite(total)) {
        cairo_set_dash(cr, nullptr, 0, 0);
        return true;
    }
    double offset = pen.dash_offset * unit;
    if (!std::isfinite(offset)) offset = 0;
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), offset);
    return true;
}

}  // namespace

bool Graphics::PrepareStroke(const Pen& pen, const Path& path)
{
    if (!IsUsable(m_matrix)) {
        ++m_refused;
        return false;
    }
    if (!AppendDevicePath(path)) return false;
    // The pen is measured in the current space; width 0 is one device pixel.
    const bool hairline = !(pen.width > 0);
    if (!hairline) {
        const cairo_matrix_t m = ToCairo(m_matrix);
        cairo_set_matrix(mp_cr, &m);
    }
    if (!SetPen(mp_cr, pen, hairline ? 1.0 : pen.width)) {
        ++m_refused;
        cairo_new_path(mp_cr);
        return false;
    }
    return true;
}

void Graphics::DrawPath(const Pen& pen, const Path& path)
{
    if (!mp_cr) {
        ++m_refused;
        return;
    }
    if (!PrepareStroke(pen, path)) return;
    SetSource(mp_cr, pen.argb);
    cairo_stroke(mp_cr);
    Check();
}

void Graphics::DrawPlaced(const Bitmap& bitmap, bool smooth, bool square,
                          const Common::Matrix2D* samples, const BitmapGrid* grid, bool mask,
                          double alpha)
{
    const Common::Matrix2D to_device =
        (samples ? *samples : m_matrix) *
        Common::Matrix2D(1.0 / (grid ? grid->width : bitmap.GetWidth()), 0, 0,
                         1.0 / (grid ? grid->height : bitmap.GetHeight()), 0, 0);
    if (!IsUsable(m_matrix) || !IsUsable(to_device)) {
        ++m_refused;
        return;
    }
    if (square) {
        if (!AppendDevicePath(UnitSquare())) return;
    } else {
        cairo_identity_matrix(mp_cr);
        cairo_new_path(mp_cr);
    }
    // A part's pixels where the grid's are: whole pixels apart.
    Common::Matrix2D to_bitmap = to_device.Inverse();
    if (grid) {
        to_bitmap.m_h -= grid->x;
        to_bitmap.m_v -= grid->y;
    }
    cairo_pattern_t* pattern = BitmapPattern(bitmap, smooth, ToCairo(to_bitmap));
    // The pixels drawn into, and where the device lies in them.
    cairo_surface_t* target = cairo_get_group_target(mp_cr);
    double offset_x = 0;
    double offset_y = 0;
    cairo_surface_get_device_offset(target, &offset_x, &offset_y);
    const double extent =
        std::max(cairo_image_surface_get_width(target), cairo_image_surface_get_height(target));
    cairo_matrix_t placed = ToCairo(to_bitmap);
    cairo_matrix_translate(&placed, -offset_x, -offset_y);
    if (!SplitsPlacement(placed, extent)) {
        bool far = false;
        pattern = PlaceNearby(pattern, square, far);
        if (!pattern) {
            if (far) DrawPieces(bitmap, smooth, square, to_bitmap, mask, alpha);
            return;
        }
    }
    UsePattern(pattern, square, mask, alpha);
}

void Graphics::UsePattern(cairo_pattern_t* pattern, bool square, bool mask, double alpha)
{
    if (mask) {
        // Only inside the square, as an image is drawn.
        cairo_save(mp_cr);
        if (square) cairo_clip(mp_cr);
        cairo_mask(mp_cr, pattern);
        cairo_restore(mp_cr);
    } else if (alpha < 1) {
        // The square as a clip, painted through at that opacity.
        cairo_set_source(mp_cr, pattern);
        cairo_save(mp_cr);
        if (square) cairo_clip(mp_cr);
        cairo_paint_with_alpha(mp_cr, alpha > 0 ? alpha : 0);
        cairo_restore(mp_cr);
    } else {
        cairo_set_source(mp_cr, pattern);
        if (square)
            cairo_fill(mp_cr);
        else
            cairo_paint(mp_cr);
    }
    cairo_pattern_destroy(pattern);
}

void Graphics::DrawnBox(bool square, double& x1, double& y1, double& x2, double& y2)
{
    cairo_clip_extents(mp_cr, &x1, &y1, &x2, &y2);
    if (square) {
        double px1 = 0;
        double py1 = 0;
        double px2 = 0;
        double py2 = 0;
        cairo_fill_extents(mp_cr, &px1, &py1, &px2, &py2);
        x1 = std::max(x1, px1);
        y1 = std::max(y1, py1);
        x2 = std::min(x2, px2);
        y2 = std::min(y2, py2);
    }
    x1 = std::floor(x1);
    y1 = std::floor(y1);
    x2 = std::ceil(x2);
    y2 = std::ceil(y2);
}

cairo_pattern_t* Graphics::PlaceNearby(cairo_pattern_t* pattern, bool square, bool& far)
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    DrawnBox(square, x1, y1, x2, y2);
    cairo_matrix_t placed;
    cairo_pattern_get_matrix(pattern, &placed);
    cairo_matrix_translate(&placed, x1, y1);
    if (!(x2 > x1 && y2 > y1) || !SplitsPlacement(placed, std::max(x2 - x1, y2 - y1))) {
        // Nothing to draw, or not even there.
        far = x2 > x1 && y2 > y1;
        cairo_pattern_destroy(pattern);
        if (!far) cairo_new_path(mp_cr);
        return nullptr;
    }
    // Drawn into pixels of their own, whose origin is that box's: the placement comes apart
    // there, and those pixels go to the target by a whole-pixel offset.
    cairo_path_t* path = square ? cairo_copy_path(mp_cr) : nullptr;
    cairo_new_path(mp_cr);
    cairo_save(mp_cr);
    cairo_rectangle(mp_cr, x1, y1, x2 - x1, y2 - y1);
    cairo_clip(mp_cr);
    cairo_push_group(mp_cr);
    cairo_set_source(mp_cr, pattern);
    cairo_paint(mp_cr);
    cairo_pattern_destroy(pattern);
    cairo_pattern_t* nearby = cairo_pop_group(mp_cr);
    cairo_restore(mp_cr);
    if (path) {
        cairo_append_path(mp_cr, path);
        cairo_path_destroy(path);
    }
    return nearby;
}

void Graphics::DrawPieces(const Bitmap& bitmap, bool smooth, bool square,
                          const Common::Matrix2D& to_bitmap, bool mask, double alpha)
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    DrawnBox(square, x1, y1, x2, y2);
    cairo_path_t* path = square ? cairo_copy_path(mp_cr) : nullptr;
    cairo_new_path(mp_cr);
    const cairo_matrix_t inverse = ToCairo(to_bitmap);
    struct Piece {
        double x1, y1, x2, y2;
    };
    std::vector<Piece> pieces;
    for (double y = y1; y < y2; y += kPieceSide)
        for (double x = x1; x < x2; x += kPieceSide)
            pieces.push_back({x, y, std::min(x + kPieceSide, x2), std::min(y + kPieceSide, y2)});
    while (!pieces.empty()) {
        const Piece r = pieces.back();
        pieces.pop_back();
        cairo_save(mp_cr);
        // Whole pixels: no partial coverage at the joins.
        cairo_rectangle(mp_cr, r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
        cairo_set_antialias(mp_cr, CAIRO_ANTIALIAS_NONE);
        cairo_clip(mp_cr);
        cairo_set_antialias(mp_cr, m_antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        if (path) cairo_append_path(mp_cr, path);
        bool far = false;
        cairo_pattern_t* nearby = PlaceNearby(BitmapPattern(bitmap, smooth, inverse), square, far);
        if (nearby) {
            UsePattern(nearby, square, mask, alpha);
        } else if (far && std::max(r.x2 - r.x1, r.y2 - r.y1) > kLeastPiece) {
            // Halved across its longer side.
            if (r.x2 - r.x1 >= r.y2 - r.y1) {
                const double x = std::floor((r.x1 + r.x2) / 2);
                pieces.push_back({r.x1, r.y1, x, r.y2});
                pieces.push_back({x, r.y1, r.x2, r.y2});
            } else {
                const double y = std::floor((r.y1 + r.y2) / 2);
                pieces.push_back({r.x1, r.y1, r.x2, y});
                pieces.push_back({r.x1, y, r.x2, r.y2});
            }
        } else if (far) {
            ++m_refused;
        }
        cairo_new_path(mp_cr);
        cairo_restore(mp_cr);
    }
    if (path) cairo_path_destroy(path);
}

void Graphics::DrawImage(const Bitmap& bitmap, bool smooth, bool in_square,
                         const Common::Matrix2D* samples, const BitmapGrid* grid, double alpha)
{
    if (!mp_cr) return;
    DrawPlaced(bitmap, smooth, in_square, samples, grid, false, alpha);
    Check();
}

void Graphics::GetMostBitmapSides(const Common::Matrix2D& square, const Common::Matrix2D* samples,
                                  int& most_width, int& most_height)
{
    most_width = most_height = Bitmap::kMaxSide;
    const Common::Matrix2D& to_device = samples ? *samples : square;
    if (!IsUsable(square) || !IsUsable(to_device)) return;
    // The square drawn in the bitmap's unit square (u across, v down), and how far one device
    // pixel reaches in each.
    const Common::Matrix2D to_unit = to_device.Inverse();
    double u1 = 0;
    double u2 = 1;
    double v1 = 0;
    double v2 = 1;
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& corner : corners) {
        double u = corner[0];
        double v = corner[1];
        square.Mult(u, v);
        to_unit.Mult(u, v);
        u1 = std::min(u1, u);
        u2 = std::max(u2, u);
        v1 = std::min(v1, v);
        v2 = std::max(v2, v);
    }
    const double u_reach = kDrawnReach * (std::abs(to_unit.m_a) + std::abs(to_unit.m_c));
    const double v_reach = kDrawnReach * (std::abs(to_unit.m_b) + std::abs(to_unit.m_d));
    // A side of n pixels reaches n times the farther end of its span.
    const auto most = [](double low, double high) {
        const double extent = std::max(high, -low);
        const double n = std::ceil((kBitmapCoordinateBound - kFilterReach) / extent) - 1;
        return n >= Bitmap::kMaxSide ? Bitmap::kMaxSide : (n >= 1 ? static_cast<int>(n) : 1);
    };
    most_width = most(u1 - u_reach, u2 + u_reach);
    most_height = most(v1 - v_reach, v2 + v_reach);
}

void Graphics::GetAveragedSides(const Common::Matrix2D& to_device, double& across, double& down)
{
    across = down = 0;
    if (!IsUsable(to_device)) return;
    const Common::Matrix2D to_unit = to_device.Inverse();
    const double u = std::hypot(to_unit.m_a, to_unit.m_c);
    const double v = std::hypot(to_unit.m_b, to_unit.m_d);
    if (u > 0 && std::isfinite(1 / u)) across = 1 / u;
    if (v > 0 && std::isfinite(1 / v)) down = 1 / v;
}

void Graphics::Paint(std::uint32_t argb)
{
    if (!mp_cr) return;
    SetSource(mp_cr, argb);
    cairo_paint(mp_cr);
    Check();
}

void Graphics::PaintTiled(const Bitmap& bitmap, const Common::Matrix2D& to_device)
{
    if (!mp_cr) return;
    if (!IsUsable(to_device)) {
        ++m_refused;
        return;
    }
    const Common::Matrix2D to_bitmap = to_device.Inverse();
    const auto paint = [&](const Common::Matrix2D& m) {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bitmap.GetSurface());
        const cairo_matrix_t placed = ToCairo(m);
        cairo_pattern_set_matrix(pattern, &placed);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_set_source(mp_cr, pattern);
        cairo_pattern_destroy(pattern);
        cairo_paint(mp_cr);
    };
    cairo_identity_matrix(mp_cr);
    // The library takes a position back into the repeated bitmap one bitmap at a time, and
    // leaves out a drawing whose positions pass kBitmapCoordinateBound. A bitmap turned or
    // slanted, whose positions run across the clip far along both of its sides however its
    // origin lies (a strongly slanted cell), is painted in blocks of whole pixels of the clip,
    // the positions of each taken by whole bitmaps to about its middle, so that they reach at
    // most kTiledReach bitmaps (and 4096 pixels) from it.
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_clip_extents(mp_cr, &x1, &y1, &x2, &y2);
    x1 = std::floor(x1);
    y1 = std::floor(y1);
    x2 = std::ceil(x2);
    y2 = std::ceil(y2);
    const double width = bitmap.GetWidth();
    const double height = bitmap.GetHeight();
    const double reach_u = std::min(kTiledReach * width, 4096.0);
    const double reach_v = std::min(kTiledReach * height, 4096.0);
    // The device pixels along which the positions stay within reach (u and v change by du and
    // dv a pixel).
    const auto side = [&](double du, double dv) {
        const double most = std::min(du != 0 ? reach_u / std::fabs(du) : x2 - x1 + y2 - y1,
                                     dv != 0 ? reach_v / std::fabs(dv) : x2 - x1 + y2 - y1);
        return std::max(std::floor(most), 16.0);
    };
    const double block_width = side(to_bitmap.m_a, to_bitmap.m_b);
    const double block_height = side(to_bitmap.m_c, to_bitmap.m_d);
    if ((to_bitmap.m_b == 0 && to_bitmap.m_c == 0) ||
        (block_width >= x2 - x1 && block_height >= y2 - y1) || !(x2 > x1 && y2 > y1)) {
        paint(to_bitmap);
        Check();
        return;
    }
    for (double y = y1; y < y2; y += block_height) {
        for (double x = x1; x < x2; x += block_width) {
            double u = x + block_width / 2;
            double v = y + block_height / 2;
            to_bitmap.Mult(u, v);
            const Common::Matrix2D near =
                Common::Matrix2D(1, 0, 0, 1, -std::round(u / width) * width,
                                 -std::round(v / height) * height) *
                to_bitmap;
            cairo_save(mp_cr);
            cairo_rectangle(mp_cr, x, y, block_width, block_height);
            cairo_clip(mp_cr);
            paint(near);
            cairo_restore(mp_cr);
        }
    }
    Check();
}

void Graphics::BeginStrokeSource()
{
    if (!mp_cr) return;
    m_saved.push_back({m_matrix, m_antialias, true});
    cairo_push_group(mp_cr);
    Check();
}

bool Graphics::PopSource()
{
    if (!mp_cr) return false;
    // Back to the collecting level: states saved inside it and not restored are dropped.
    auto level =
        std::find_if(m_saved.rbegin(), m_saved.rend(), [](const Saved& s) { return s.collecting; });
    if (level == m_saved.rend()) {
        ++m_refused;
        return false;
    }
    Restore(static_cast<int>(m_saved.rend() - level));
    m_matrix = m_saved.back().matrix;
    m_antialias = m_saved.back().antialias;
    m_saved.pop_back();
    cairo_pop_group_to_source(mp_cr);
    return Check();
}

void Graphics::StrokeWithSource(const Pen& pen, const Path& path)
{
    if (!PopSource()) return;
    if (!PrepareStroke(pen, path)) return;
    cairo_stroke(mp_cr);
    Check();
}

void Graphics::FillWithSource(const Path& path)
{
    if (!PopSource()) return;
    if (!AppendDevicePath(path)) return;
    cairo_set_fill_rule(mp_cr, path.GetFillMode() == FillMode::e_alternate
                                   ? CAIRO_FILL_RULE_EVEN_ODD
                                   : CAIRO_FILL_RULE_WINDING);
    cairo_fill(mp_cr);
    Check();
}

void Graphics::MaskWithSource(const Bitmap& mask, bool smooth, bool in_square,
                              const Common::Matrix2D* samples, const BitmapGrid* grid)
{
    if (!PopSource()) return;
    DrawPlaced(mask, smooth, in_square, samples, grid, true, 1);
    Check();
}

}  // namespace Gdi
}  // namespace Platform
}  // namespace mvn
