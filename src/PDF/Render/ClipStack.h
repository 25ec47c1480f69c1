#pragma once
// The clipping state of one page rendering: a stack of clip rectangles, applied geometrically
// through the rasterizer's clip box, and of anti-aliased clip shapes, applied to coverage by
// scanline intersection. Levels follow the graphics-state nesting of the content: a level is
// pushed for every save and popped on restore, and releases the rectangle and the shape it
// pushed. Clip shapes are kept in a pool so that their storage is reused across clips.

#include "PDF/Render/ClipRect.h"
#include "PDF/Render/PackedScanline.h"
#include "PDF/Render/ScanlineStorage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mvn {
namespace PDF {
namespace Raster {

class ScanlineRasterizer;

class ClipStack {
public:
    // Flags of a level.
    enum LevelFlag : std::uint8_t {
        e_level_shape = 1,  // a shape was pushed at this level
        e_level_rect = 2,   // a rectangle was pushed at this level
    };

    ClipStack();
    ClipStack(const ClipStack&) = delete;
    ClipStack& operator=(const ClipStack&) = delete;

    // Empties shapes and rectangles; one open level (level 0) without clips remains.
    void Reset();

    void PushLevel() { m_levels.push_back(0); }

    // Removes the last level with its shape and rectangle; the rasterizer's clip box becomes
    // the rectangle below, when there is one. Nothing when no level is open.
    void PopLevel(ScanlineRasterizer& ras);

    // Clips to a rectangle in device pixels. False when the clip rectangle became empty.
    bool IntersectRect(const ClipRect& rect, ScanlineRasterizer& ras);

    // Clips to the shape held in the rasterizer (which is discarded afterwards: its clip box is
    // set to the new clip rectangle). False when the clip rectangle became empty.
    bool ClipToRasterizer(ScanlineRasterizer& ras);

    // Clips to a stored shape; the rasterizer's clip box is not touched. False when the clip
    // rectangle became empty.
    bool IntersectShape(ScanlineStorage& shape);

    // The drawn area (whole pixels): nothing is drawn outside it, but unlike a clip rectangle it
    // cuts no edge (see LineClipper), so that drawing part of a page gives the same pixels as
    // drawing all of it. Set after Reset, before the first clip; Reset removes it.
    void SetDrawnArea(const ClipRect& area);

    // Gives the rasterizer the top rectangle and the drawn area.
    void ApplyTo(ScanlineRasterizer& ras) const;

    // The top rectangle, or the base rectangle when none is stacked, inside the drawn area.
    ClipRect GetClipRect() const;

    unsigned GetShapeCount() const { return m_num_shapes; }
    // The active clip shape, or null when there is none.
    ScanlineStorage* GetTopShape()
    {
        return m_num_shapes ? m_shapes[m_num_shapes - 1].get() : nullptr;
    }
    unsigned GetLevelCount() const { return static_cast<unsigned>(m_levels.size()); }

    // Exchanges the clips (levels, rectangles, shapes and base) with another stack, so that
    // nested drawing into another buffer can work on clips of its own.
    void Swap(ClipStack& other);

private:
    std::uint8_t& CurrentLevel();
    // Step shared by every clip: narrows the level's rectangle or pushes a new one.
    bool NarrowOrPushRect(const ClipRect& rect, bool& pushed);
    // An emptied storage that is not on the stack.
    ScanlineStorage& SpareShape();
    // Makes the spare the top shape: it replaces the level's own shape or is pushed.
    void InstallSpare(bool replace);
    static ClipRect BoundsRect(int min_x, int min_y, int max_x, int max_y);
    // True when the rectangle overlaps the drawn area (or there is none).
    bool MeetsArea(const ClipRect& r) const;

    std::vector<std::unique_ptr<ScanlineStorage>> m_shapes;  // first m_num_shapes are active
    unsigned m_num_shapes = 0;
    std::vector<ClipRect> m_rects;
    std::vector<std::uint8_t> m_levels;
    ClipRect m_base;
    ClipRect m_area;
    bool m_has_area = false;
    PackedScanline m_sl1;
    PackedScanline m_sl2;
    PackedScanline m_sl;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
