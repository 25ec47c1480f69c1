#pragma once
// mvn::Platform::Gdi::Graphics: 2-D drawing into premultiplied 32-bit BGRA pixels (rows top
// first), the platform layer under the second rasterizer. It offers a world transform
// (set, prepend, translate), state save and restore by token, clipping by device rectangle or
// by path, fills and strokes of paths in straight ARGB colours, and images drawn into the unit
// square of the current space or repeated over the clip. Pixel centres are at .5.
//
// The drawing library behind it stops drawing for good after its first error, so every input
// that could cause one is refused here first: a transform that is not finite or not invertible,
// path coordinates that are not finite, dash patterns of no length, unbalanced restores. A
// refused call draws nothing; the state stays usable for the next one. Path points are taken
// to device space here and held within Limits::kMaxDeviceCoordinate, beyond which the library's
// fixed-point coordinates would wrap; CanDrawExactly tells the paths the library draws where
// they run, which the caller draws in another way otherwise.

#include <cstdint>
#include <vector>

#include "Common/Matrix2D.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace mvn {
namespace Platform {
namespace Gdi {

class Bitmap;
class Path;
struct Pen;

class Graphics {
public:
    // How far past a square's edges, in device pixels across and down, the coordinates the
    // library reaches for a drawing lie: the centre of a pixel the edge cuts lies up to half a
    // pixel out, that of its neighbour (which the library takes too) one further; and half a
    // pixel for its rounding. The same holds past the edges of the clip's box.
    static constexpr double kDrawnReach = 2;
    // How many bitmap pixels past those its filters read (about ten when a smooth bitmap is
    // reduced, half a pixel when enlarged).
    static constexpr double kFilterReach = 16;
    // How many bitmap pixels a device pixel spans along each side of a bitmap, at most, for
    // DrawImage's `smooth` to average all of them: past that it averages only this many about
    // the device pixel's middle, and fine detail in the bitmap shows as a coarse pattern.
    static constexpr double kMostAveraged = 16;

    // Where a bitmap lies among the pixels laid over a unit square (DrawImage's `samples`): it
    // holds those of a grid of `width` x `height` from column `x` and row `y` (rows from the
    // square's y = 0). A bitmap of a part of a picture is so drawn where the whole would be,
    // each of its pixels read at the very places the whole's same pixel would be read.
    struct BitmapGrid {
        int width;
        int height;
        int x;
        int y;
    };

    // The most pixels a side of the pixels drawn into has: the library takes no larger ones,
    // and on pixels of 32767 a side it leaves out a bitmap drawn across all of them and every
    // painting through drawing collected over them (a bitmap of that side, past
    // Bitmap::kMaxSide), however little it covers.
    static constexpr int kMaxSide = 32766;

    // Draws into `pixels`: `height` rows of `width` pixels, `stride` bytes apart (a positive
    // multiple of 4, at least width x 4; sides of at most kMaxSide). IsValid tells whether the
    // buffer could be used.
    Graphics(std::uint8_t* pixels, int width, int height, int stride);
    // Draws into a bitmap (call its MarkDirty afterwards; the destructor flushes).
    explicit Graphics(Bitmap& target);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    bool IsValid() const { return mp_cr != nullptr; }
    // The size of the pixels drawn into (0 when not valid).
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    // ---- State ----
    // Saves transform, clip, anti-aliasing and interpolation; Restore(token) returns to the
    // state before the Save that gave the token (later saves are dropped with it).
    int Save();
    void Restore(int token);

    void SetTransform(const Common::Matrix2D& m);
    // Prepends `m`: it applies to coordinates before the current transform.
    void MultiplyTransform(const Common::Matrix2D& m);
    void TranslateTransform(double dx, double dy);
    const Common::Matrix2D& GetTransform() const { return m_matrix; }

    void SetAntialias(bool on);
    bool GetAntialias() const { return m_antialias; }

    // ---- Clip ----
    // Device pixels.
    void IntersectClip(int x, int y, int width, int height);
    // The path under the current transform, with its fill mode.
    void IntersectClip(const Path& path);
    // The clip's bounding box in the current space; false when the transform cannot be
    // inverted.
    bool GetClipBounds(double& x1, double& y1, double& x2, double& y2) const;

    // Whether the library draws the path under the current transform where it runs, filled or
    // clipped (no pen) or stroked with `pen`: every point finite and within
    // Limits::kMaxDeviceCoordinate, and no slanted edge that starts so far above the drawn area
    // and runs so far across that the library misplaces it (Limits::kMaxEdgeRiseTimesRun;
    // upright and level edges are placed right at any distance). A curve's edges lie in the box
    // of its control points; a stroke's outline lies within its reach of its path (half its
    // width, longer at square caps and miters).
    bool CanDrawExactly(const Path& path, const Pen* pen = nullptr) const;
    // The square (0, 0)-(1, 1) that images are drawn into, as a path.
    static const Path& UnitSquare();

    // ---- Drawing ----
    void FillPath(std::uint32_t argb, const Path& path);
    void DrawPath(const Pen& pen, const Path& path);
    void FillRectangle(std::uint32_t argb, double x, double y, double width, double height);
    // The whole bitmap into the unit square (0, 0)-(1, 1); its first row at y = 0. Edges are
    // padded; `smooth` interpolates between pixels when the bitmap is enlarged and averages them
    // when it is reduced, else each device pixel takes the nearest bitmap pixel.
    // With `in_square` false the bitmap is painted over the whole clip (its edges padded without
    // end): for a unit square the library cannot draw (CanDrawExactly), clipped to in another
    // way first. With `samples` the bitmap is laid over that space's unit square instead, and
    // shown in the current one's (padded where the current square reaches past it, as a square
    // taken to whole pixels does). With `grid` the bitmap holds that part of the pixels laid
    // over the square (padded past its own edges). `alpha` (0 to 1) is the opacity it is drawn
    // at.
    void DrawImage(const Bitmap& bitmap, bool smooth, bool in_square = true,
                   const Common::Matrix2D* samples = nullptr, const BitmapGrid* grid = nullptr,
                   double alpha = 1);
    // The most pixels across and down a bitmap may have for DrawImage or MaskWithSource, with
    // the same `samples`, to draw it into the current space's unit square. The library reads a
    // bitmap in 16.16 fixed point and skips, without an error, any drawing in which a bitmap
    // coordinate it would reach passes 32768 in size: those of the pixels drawn and their
    // neighbours (up to two device pixels past the square's edges, however the square is
    // turned or slanted), widened by its filter's reach; so the bound falls below
    // Bitmap::kMaxSide where a device pixel spans many bitmap pixels, or the square drawn
    // reaches past the bitmap's. At least 1.
    void GetMostBitmapSides(const Common::Matrix2D* samples, int& most_width,
                            int& most_height) const
    {
        GetMostBitmapSides(m_matrix, samples, most_width, most_height);
    }
    // The same for a unit square drawn under `square`.
    static void GetMostBitmapSides(const Common::Matrix2D& square, const Common::Matrix2D* samples,
                                   int& most_width, int& most_height);
    // The lengths in device pixels that smooth drawing takes the sides of the unit square
    // under `to_device` to have: a bitmap of n pixels across laid over that square spans
    // n / across of them a device pixel along its width, as its filter measures it (along the
    // direction in which they change fastest, so a slanted square is taken as narrower than
    // its side). 0 where the transform cannot be inverted.
    static void GetAveragedSides(const Common::Matrix2D& to_device, double& across, double& down);
    // The whole clip in one colour.
    void Paint(std::uint32_t argb);
    // Paints the whole clip with the bitmap repeated without end in both directions, bitmap
    // pixel (x, y) at device point `to_device`(x, y) (the transform is not used), read
    // bilinearly between pixels; a turned or slanted bitmap whose positions run far across the
    // clip is painted block by block, each block's positions near the bitmap.
    void PaintTiled(const Bitmap& bitmap, const Common::Matrix2D& to_device);

    // Drawn content as paint: BeginStrokeSource starts collecting drawings (under the current
    // clip; it saves the state like Save). StrokeWithSource strokes the path with what was
    // collected as its paint, FillWithSource fills it (under its fill mode), and MaskWithSource
    // paints it through the bitmap's alpha placed as DrawImage places a bitmap (the unit
    // square, `smooth`, `in_square`, `samples` and `grid` likewise), each after returning to the
    // state (transform included) of before the BeginStrokeSource. A Restore past a
    // BeginStrokeSource drops what was collected.
    void BeginStrokeSource();
    void StrokeWithSource(const Pen& pen, const Path& path);
    void FillWithSource(const Path& path);
    void MaskWithSource(const Bitmap& mask, bool smooth, bool in_square = true,
                        const Common::Matrix2D* samples = nullptr,
                        const BitmapGrid* grid = nullptr);

    // Calls refused or failed so far (for tests and reports).
    int GetRefusedCount() const { return m_refused; }

private:
    void Init(cairo_surface_t* surface);
    // Appends the path in device space (clamped), the library's matrix the identity. False
    // when it has nothing to draw or cannot be drawn.
    bool AppendDevicePath(const Path& path);
    // Appends the path and sets the pen for a stroke; false (counted as refused where the
    // input is at fault, the path cleared) when there is nothing to stroke.
    bool PrepareStroke(const Pen& pen, const Path& path);
    // False (counted) when the library has failed.
    bool Check();
    // Returns to the state of the innermost BeginStrokeSource and makes what it collected the
    // source; false (counted when there was none) when nothing can be painted with it.
    bool PopSource();
    // Draws `bitmap` placed over the unit square of `samples` (the current space when null) as
    // the part `grid` of the pixels laid over it (all of them when null),
    // inside the current space's unit square (unless `square` is false: over the clip), as an
    // image or, with `mask`, as the alpha the current source is painted through: in one go where
    // the library takes the placement apart over the whole target or over the drawn area's box
    // (PlaceNearby), else piece by piece of that box (DrawPieces); an image at opacity `alpha`.
    void DrawPlaced(const Bitmap& bitmap, bool smooth, bool square, const Common::Matrix2D* samples,
                    const BitmapGrid* grid, bool mask, double alpha);
    // Fills the path with `pattern` (taken) at opacity `alpha`, or paints the clip with it when
    // `square` is false; with `mask`, paints the current source through it (inside the path
    // when `square`).
    void UsePattern(cairo_pattern_t* pattern, bool square, bool mask, double alpha);
    // The whole pixels drawn: the box of the path (unless `square` is false) within the clip's.
    void DrawnBox(bool square, double& x1, double& y1, double& x2, double& y2);
    // `pattern` (taken) drawn into pixels of the drawn area's box, for a placement the library
    // cannot take apart over the whole target; the path kept. Null when there is nothing to
    // draw, or, with `far` set and the path kept, when it cannot take it there either.
    cairo_pattern_t* PlaceNearby(cairo_pattern_t* pattern, bool square, bool& far);
    // The bitmap placed by `to_bitmap` (the device to its pixels) drawn as DrawPlaced draws it,
    // over the drawn area's box in pieces that the library takes apart each, halved again
    // where one does not; those that do not at the least size are left out (counted).
    void DrawPieces(const Bitmap& bitmap, bool smooth, bool square,
                    const Common::Matrix2D& to_bitmap, bool mask, double alpha);

    cairo_t* mp_cr = nullptr;
    cairo_surface_t* mp_surface = nullptr;
    Common::Matrix2D m_matrix;
    int m_width = 0;
    int m_height = 0;
    bool m_antialias = true;
    struct Saved {
        Common::Matrix2D matrix;
        bool antialias;
        bool collecting;  // saved by BeginStrokeSource
    };
    std::vector<Saved> m_saved;
    int m_refused = 0;
};

}  // namespace Gdi
}  // namespace Platform
}  // namespace mvn
