#pragma once
// Tiling-pattern cells shared by both rasterizers: PatternCell measures the cell a pattern is
// drawn into at its device scale and walks the tiles that make it up; PatternCellCache keeps
// the cells drawn while one pattern fill draws, so that the fills nested in it draw each cell
// once however many tiles of the patterns above show it.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "PDF/ColorSpace.h"
#include "PDF/Rect.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class GState;

// The cell of a tiling pattern: drawn at the scale S of the pattern matrix P (pattern space to
// device pixels), without its rotation, skew or mirroring, which go to the image matrix with
// the translation. Under a rotation or skew both scales take the larger one, so that the cell
// keeps the detail of the finer axis; a cell too large for that under a strong skew is drawn at
// the scales of its thickness instead (Fit).
//
// Across each pair of its sides the cell's parallelogram on the device is so many pixels thick
// (along x: the distance between its two sides parallel to the y axis). Along an axis across
// which it is a pixel or less, a device pixel covers a whole period or more, and shows the
// cell's mean along that axis: the cell is drawn kMeanSamples pixels to a period there and each
// row of them averaged into one pixel (Averaged, AveragePixels), so that such a cell is painted
// in its mean colour, whatever the scale, rotation or skew that makes it so thin.
struct PatternCell {
    // Measures the pattern of BBox `box` (normalised) and steps `xstep`, `ystep` (absolute)
    // under P: the scale, the image matrix and the steps in pixels. False when the pattern
    // paints nothing (a degenerate BBox or step at that scale).
    bool Measure(const Common::Matrix2D& p, const Rect& box, double xstep, double ystep);

    // Whether the cell can be drawn as an image of its own (after Measure): the usable
    // decomposition of P fits in width x height pixels, or else, under a strong skew that
    // makes the cell at the larger scale too large, the cell drawn at the scales of its
    // thickness does (each axis at the pixels the cell is thick across it, so that a pixel of
    // the cell stays within a device pixel of the sides it lies between), to which it then
    // switches. A cell with an axis of a pixel or less is measured so already (along the other
    // axis at most kMostMeanSide pixels, coarser than the device past that), and fits when the
    // averaged cell, a pixel along that axis, has no more pixels than width x height: a cell so
    // thin one way may run past the room the other way (a strong skew of a cell larger than the
    // page), and is drawn only where a fill reads it.
    bool Fit(double width, double height);

    // Makes the cell one period of whole pixels (width x height): it is drawn that much larger
    // and the image matrix takes the difference back, so that the repetition falls on the
    // cell's own pixel grid; a fractional period inside a whole-pixel cell would stretch the
    // content when repeated and shift its lines by up to half a pixel. A step below
    // kMinCellStep pixels gives a cell of no size: false.
    bool FitPeriod();

    // Whether the cell is a pixel or less thick across one of its axes (after Measure): it is
    // drawn to be averaged along it.
    bool HasMeanAxis() const { return mean_x > 1 || mean_y > 1; }
    // The cell as painted, after FitPeriod: the drawn cell's pixels averaged mean_x x mean_y
    // into one (AveragePixels), one pixel along an axis of a pixel or less. Such a pixel
    // repeats itself, and any positions do along that axis: the image matrix lays it across
    // the other axis over kAveragedSpan device pixels, so that the positions computed from it
    // stay near the cell however thin the cell and however far across the page, and the
    // matrix keeps clear of singular however strong the skew that made the axis so thin. The
    // cell itself when it has no such axis.
    PatternCell Averaged() const;
    // Averages the pixels of `bytes` bytes (premultiplied) of the drawn cell `from` (rows
    // `from_stride` bytes apart) mean_x x mean_y into one, into the rows of `to`: the pixels
    // of Averaged().
    void AveragePixels(const std::uint8_t* from, int from_stride, int bytes, std::uint8_t* to,
                       int to_stride) const;

    // Whether the BBox keeps a finite, non-zero size at the cell's scale.
    bool HasScaledBox() const;
    // Whether more than one tile overlaps the cell (ForEachTile draws several), after
    // FitPeriod.
    bool HasSeveralTiles() const;

    // Whether one period fits in width x height pixels (as averaged).
    bool FitsIn(double width, double height) const
    {
        return WholePixels(xs / mean_x) <= width && WholePixels(ys / mean_y) <= height;
    }
    // The pixels a length of `v` pixels takes: v rounded up, but a length within
    // kWholeTolerance of a whole number counts as that number. A step computed as a whole
    // number of pixels by another route (the cell of a pattern nested in a pattern of the same
    // step has the step of the cell it is drawn in) carries a rounding error either way, which
    // must not make the cell a pixel larger than its period, or larger than the cell it is
    // drawn in.
    static double WholePixels(double v) { return std::ceil(v - v * kWholeTolerance); }

    // The whole cell, in its pixels (after FitPeriod).
    Rect WholeCell() const { return Rect(0, 0, width, height); }
    // The parts of the cell (whole pixels) that a fill over the device rectangle `area` reads
    // through the image matrix (after FitPeriod): the cell positions of the area's pixels, with
    // the pixels beside them that the fill filters in and a margin of kReadMargin, folded into
    // one period: along each axis one run, or two where they wrap round the cell's end and
    // take at most three quarters of it, else the whole axis. The whole cell when its positions
    // cannot be placed. Returns how many parts (at most four) are in `parts`.
    int ReadParts(const Rect& area, Rect (&parts)[4]) const;

    // Calls draw(tile_matrix, clip) for every tile whose BBox overlaps `part` (a part of the
    // cell, in its pixels: WholeCell, or one of ReadParts), so that the cell repeats
    // seamlessly: tile_matrix maps pattern space into the cell's pixels, clip is the part of
    // the cell the tile covers, in pattern space. Tiles go from the one nearest the pattern's
    // origin outward (CentreOut), or row by row upward and left to right along each row
    // (Ascending, so that a tile paints over the tiles below and left of it where their boxes
    // overlap): the tiles over a part come in the order they come in over the whole cell. At
    // most Limits::kMaxPatternTiles are drawn, and the walk stops at the cancel byte. False
    // when the tile range cannot be computed.
    enum Order { e_centre_out, e_ascending };
    template <class Draw>
    bool ForEachTile(Order order, const Rect& part, const std::atomic<std::uint8_t>* cancel,
                     Draw&& draw) const;

    static constexpr double kMinCellStep = 0.01;    // pixels
    static constexpr int kMeanSamples = 16;         // drawn pixels a period along a mean axis
    static constexpr double kAveragedSpan = 1024;   // device pixels an averaged pixel lies over
    static constexpr double kMostMeanSide = 32766;  // pixels (the second rasterizer's bitmaps)
    static constexpr double kWholeTolerance = 1e-9;
    static constexpr int kReadMargin = 2;  // pixels around the positions a fill reads

    Rect bbox;
    bool decomposed = false;  // the cell can be drawn at the scales measured
    double sx = 1;            // the scale the content is drawn at
    double sy = 1;
    double xs = 0;  // the steps in cell pixels
    double ys = 0;
    double across_x = 0;  // device pixels between the cell's sides along x (0: unknown)
    double across_y = 0;
    int mean_x = 1;  // drawn pixels averaged into one (kMeanSamples along a mean axis)
    int mean_y = 1;
    int width = 0;  // the cell's pixels (FitPeriod)
    int height = 0;
    Common::Matrix2D image_matrix;  // cell pixels to device pixels

private:
    // The scales of the cell's thickness (or kMeanSamples a period along a mean axis), with
    // the image matrix P after their inverse.
    void DrawAcross();

    Common::Matrix2D m_p;  // P
    double m_xstep = 0;
    double m_ystep = 0;
};

// The way from the content level of the pattern fill that keeps the cells (PatternCellCache)
// down to the current level: for every level entered on the way, the ordinal of the form among
// the forms met at the level that invoked it (drawn, or passed over as invisible alike), or a
// mark for the content level of a pattern whose fill shares those cells, or for a level of
// another kind. Every tile of a pattern reads the same content in the same order from the same
// starting state, so the n-th form met at a level starts from the same graphics state in every
// tile, and so do the patterns entered below it: a fill reached by the same route makes the
// same cell in every tile. A form met again after a change of state (a line width, a colour)
// can make another cell there, so the route tells them apart. Below a level of another kind (a
// Type 3 glyph, drawn or left out by what the page has drawn so far) the levels met may
// differ from tile to tile, and nothing is shared.
class PatternRoute {
public:
    static constexpr int kPattern = -1;  // the content level of a pattern sharing the cells
    static constexpr int kOther = -2;    // a level that ends the sharing below it

    // A new run of the current level (another tile of its pattern): no form met yet.
    void Restart() { m_met = 0; }
    // Counts a form met at the current level and returns its ordinal.
    int MeetForm() { return m_met++; }
    // Whether a fill made here may share the cells kept above.
    bool Shares() const
    {
        return std::find(m_steps.begin(), m_steps.end(), kOther) == m_steps.end();
    }
    const std::vector<int>& Steps() const { return m_steps; }
    // The route at the start of the content level of a pattern filled here: on from this one
    // when the fill shares the cells kept above (`sharing`), else a new one for the cells the
    // fill keeps itself.
    PatternRoute IntoPattern(bool sharing) const
    {
        PatternRoute route;
        if (!sharing) return route;
        route.m_steps = m_steps;
        route.m_steps.push_back(kPattern);
        return route;
    }

    // A level entered for a scope: a form (its ordinal from MeetForm) or kOther.
    class Level {
    public:
        Level(PatternRoute& route, int step) : m_route(route), m_met(route.m_met)
        {
            m_route.m_steps.push_back(step);
            m_route.m_met = 0;
        }
        ~Level()
        {
            m_route.m_steps.pop_back();
            m_route.m_met = m_met;
        }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        PatternRoute& m_route;
        int m_met;
    };

private:
    std::vector<int> m_steps;
    int m_met = 0;  // forms met so far at the current level
};

// The key of a drawn cell: everything the cell's pixels depend on besides what the content
// level of the fill that keeps the cells holds for all its tiles alike (the starting states of
// the patterns it reaches, the resources they read), which the route stands for.
struct PatternCellKey {
    SDF::Obj* pattern = nullptr;
    bool fill = true;
    double a = 0;  // the linear part of the pattern matrix
    double b = 0;
    double c = 0;
    double d = 0;
    int width = 0;
    int height = 0;
    int pixel_bytes = 4;
    bool anti_alias = true;
    int nesting = 0;
    std::vector<SDF::Obj*> chain;  // the patterns being drawn above, outermost first
    std::vector<int> route;        // PatternRoute::Steps of the fill
    ColorSpace space;              // an uncoloured pattern's colour space and colour
    std::vector<double> color;

    // The key of the fill or stroke pattern of `gs` drawn under P into a cell of the given
    // size and bytes per pixel, by a fill reached by `route`.
    static PatternCellKey Make(const GState& gs, bool fill, const Common::Matrix2D& p, int width,
                               int height, int pixel_bytes, bool anti_alias, int nesting,
                               const std::vector<SDF::Obj*>& chain, const PatternRoute& route);
    bool operator==(const PatternCellKey& other) const;
};

// The cells drawn during one pattern fill, for the fills nested in it. A fill made in a pattern
// being drawn, at its content level or in the forms it draws (PatternRoute), gives every tile
// of that pattern the same cell: its starting state and resources come from the levels above
// the fill that drew the first pattern, which stay as they are until that fill ends, and from
// the content read on the way down, the same in every tile. Such fills share the cache of that
// first fill, so that a chain of patterns whose cells overlap, or reach the next pattern
// through forms, draws each level once instead of once for every tile above it. The cells
// used longest ago are let go past Limits::kMaxPatternCells cells or
// Limits::kMaxPatternCellBytes pixel bytes, but never the one kept last: along a chain each
// cell is wanted by the tiles of the level above it, which are drawn right after it.
template <class Image>
class PatternCellCache {
public:
    struct Entry {
        PatternCellKey key;
        std::shared_ptr<Image> image;
        std::size_t bytes;
        bool too_deep;  // drawing the cell met the nesting bound
    };

    // The entry of the key, now the one used last; null when there is none.
    const Entry* Find(const PatternCellKey& key)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (!(it->key == key)) continue;
            std::rotate(it, it + 1, m_entries.end());
            return &m_entries.back();
        }
        return nullptr;
    }
    void Add(PatternCellKey key, std::shared_ptr<Image> image, std::size_t bytes, bool too_deep)
    {
        m_bytes += bytes;
        m_entries.push_back(Entry{std::move(key), std::move(image), bytes, too_deep});
        while (m_entries.size() > 1 && (m_entries.size() > Limits::kMaxPatternCells ||
                                        m_bytes > Limits::kMaxPatternCellBytes)) {
            m_bytes -= m_entries.front().bytes;
            m_entries.erase(m_entries.begin());
        }
    }

private:
    std::vector<Entry> m_entries;
    std::size_t m_bytes = 0;
};

// The matrix from the space of a tiling pattern to the device: `outer` (the matrix of the level
// that defined the pattern, then the device's) after the pattern's `matrix`, with the pattern's
// origin taken by whole steps (`xstep`, `ystep`, absolute) to the lattice point nearest the
// device point (x, y). The tiles stay where they were, while the positions computed from the
// matrix (in doubles, then in fixed point and 64-bit integers) stay near the page however far
// the pattern's origin lies. The steps are taken in the space of the pattern's matrix, where
// such an origin is written, so that a whole number of them takes it back to the digit (an
// origin past 2^53 steps away, where their product is rounded, is taken back in several passes,
// to within a step and a half); outer after matrix when the point cannot be placed in pattern
// space.
Common::Matrix2D PatternToDevice(const Common::Matrix2D& outer, const Common::Matrix2D& matrix,
                                 double xstep, double ystep, double x, double y);

// From this tile index on (2^53) whole numbers have no next one in doubles: a loop stepping
// through such indices would not end.
inline constexpr double kExactTileIndex = 9007199254740992.0;

// The cells k of a pattern, along one axis, whose BBox range (low + k step, high + k step) meets
// the range (from, to): how many, counted up to 2, and in `k` the first of them; 2 when the
// first lies 2^53 steps or more from the range, where indices have no next one.
int MeetingCells(double low, double high, double step, double from, double to, double& k);

// The whole numbers of first..last: with centre_out the one nearest 0 first, then outward
// alternately (when a tile loop stops at its bound, the tiles drawn are those nearest the
// pattern's origin, where the content usually is), else upward from first.
class TileIndices {
public:
    TileIndices(double first, double last, bool centre_out)
        : m_first(first),
          m_last(last),
          m_centre(std::min(std::max(0.0, first), last)),
          m_centre_out(centre_out)
    {
    }
    bool Next(double& value);

private:
    double m_first;
    double m_last;
    double m_centre;
    bool m_centre_out;
    double m_distance = 0;
    bool m_above_next = false;
};

template <class Draw>
bool PatternCell::ForEachTile(Order order, const Rect& part,
                              const std::atomic<std::uint8_t>* cancel, Draw&& draw) const
{
    // Every tile offset whose BBox overlaps the part: offsets k * step with the BBox's x range
    // (k xs + bx, k xs + right) meeting part.x1..part.x2, likewise for y; the index ranges are
    // computed in doubles.
    const double bx = bbox.x1 * sx;
    const double by = bbox.y1 * sy;
    const double right = bx + (bbox.x2 - bbox.x1) * sx;
    const double top = by + (bbox.y2 - bbox.y1) * sy;
    const double i_first = std::floor((part.x1 - right) / xs);
    const double i_last = std::ceil((part.x2 - bx) / xs);
    const double j_first = std::floor((part.y1 - top) / ys);
    const double j_last = std::ceil((part.y2 - by) / ys);
    if (!std::isfinite(i_first) || !std::isfinite(i_last) || !std::isfinite(j_first) ||
        !std::isfinite(j_last))
        return false;
    int tiles = 0;
    long visits = 0;  // tiles looked at, drawn or not
    TileIndices rows(j_first, j_last, order == e_centre_out);
    for (double j; rows.Next(j);) {
        // Rows passed over count too: past 2^53 an index has no next one, and every row may miss.
        if (++visits > 4 * Limits::kMaxPatternTiles) return true;
        const double ty = j * ys;
        if (!(ty + top > part.y1 && ty + by < part.y2)) continue;  // the row misses the part
        TileIndices columns(i_first, i_last, order == e_centre_out);
        for (double i; columns.Next(i);) {
            if (++visits > 4 * Limits::kMaxPatternTiles) return true;
            const double tx = i * xs;
            if (!(tx + right > part.x1 && tx + bx < part.x2)) continue;
            // The tile's part of the cell, none when it only touches it.
            const double x1 = tx + bx > 0 ? tx + bx : 0.0;
            const double y1 = ty + by > 0 ? ty + by : 0.0;
            const double x2 = tx + right < width ? tx + right : static_cast<double>(width);
            const double y2 = ty + top < height ? ty + top : static_cast<double>(height);
            if (!(x1 < x2 && y1 < y2)) continue;
            if (++tiles > Limits::kMaxPatternTiles ||
                (cancel && cancel->load(std::memory_order_relaxed) != 0))
                return true;
            const Common::Matrix2D tile(sx, 0, 0, sy, tx, ty);
            const Common::Matrix2D back = tile.Inverse();
            double cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
            back.Mult(cx1, cy1);
            back.Mult(cx2, cy2);
            draw(tile, Rect(std::min(cx1, cx2), std::min(cy1, cy2), std::max(cx1, cx2),
                            std::max(cy1, cy2)));
        }
    }
    return true;
}

}  // namespace PDF
}  // namespace mvn
