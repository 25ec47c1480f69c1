#pragma once
// mvn::PDF::RenderState: the compositing state of the page renderer. It describes the pixel
// buffer being painted (premultiplied BGRA or CMYKA rows, the alpha byte after the colour
// bytes), holds the blend routine of the current blend mode, the constant alpha, the soft mask
// of the current element and the planes of an open transparency group, and composites every
// span the scanline engine produces into the buffer.
//
// The run operations (BlendHLine, BlendSolidHSpan, BlendColorHSpan) choose their compositing
// loop once per run from the blend mode and the fast-path byte; no per-pixel dispatch happens
// on the fast path. Fields are public: the render context writes them directly.

#include "PDF/Render/BlendModes.h"
#include "PDF/Render/ColorantTable.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/RenderingBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvn {
namespace PDF {

class RenderState {
public:
    using BlendFunction = Raster::BlendFunction;

    // Blend codes of the engine (the compositing operator numbers).
    enum BlendCode : std::uint8_t {
        e_blend_normal = 3,
        e_blend_multiply = 14,
        e_blend_screen = 15,
        e_blend_overlay = 16,
        e_blend_darken = 17,
        e_blend_lighten = 18,
        e_blend_color_dodge = 19,
        e_blend_color_burn = 20,
        e_blend_hard_light = 21,
        e_blend_soft_light = 22,
        e_blend_difference = 23,
        e_blend_exclusion = 24,
        e_blend_luminosity = 28,
        e_blend_hue = 29,
        e_blend_saturation = 30,
        e_blend_color = 31,
    };

    // No target; 4 bytes per pixel, 3 colour channels, Normal blending.
    RenderState();
    // The same over the given buffer.
    explicit RenderState(Raster::RenderingBuffer* target, unsigned bytes_per_pixel = 4,
                         unsigned channels = 3);

    // Per-fill and group fields to their defaults (the target and the blend mode stay).
    void Init();

    // Ends a fill: overprint of this fill 0, overprint mode 0, paint mode 1, source components -1.
    void Reset();

    // Sets the buffer and its layout; the colour channel count is also the index of the alpha
    // byte. A buffer has an alpha byte when bytes_per_pixel exceeds channels. Raises an
    // exception for layouts a span colour cannot describe.
    void SetTarget(Raster::RenderingBuffer* target, unsigned bytes_per_pixel, unsigned channels);

    // Chooses the blend routine for blend code index + 3 (index 0..28) and the current channel
    // count; other indices select none. The caller stores the code byte itself.
    void SetBlendFunction(int index);
    // Installs a blend routine of the caller's (or none).
    void SetBlendCallback(BlendFunction f);
    BlendFunction GetBlendFunction() const { return m_blend; }

    // The fast-path byte: set exactly when an opaque, fully covered pixel may be copied and
    // every other pixel needs only the plain Normal composite.
    void UpdateFastPath();

    // Overprint simulation is on, no soft mask is active and no knockout buffer is set.
    bool IsOverprintActive() const { return m_overprint_sim && !m_soft_mask_active && !m_knockout; }

    // Whether the current colorant table has records. The table itself is asked as well as the
    // count: records are only added while a page or group is drawn, and a count restored by Pop
    // after a nested fill added some would be stale.
    bool HasColorants() const
    {
        return m_colorant_count != 0 || (mp_colorants && !mp_colorants->IsEmpty());
    }

    // len pixels from (x, y) in one colour with one cover. len >= 1; the run lies in the buffer.
    void BlendHLine(int x, int y, unsigned len, const std::uint8_t* colour, unsigned cover);
    // The same with one cover byte per pixel.
    void BlendSolidHSpan(int x, int y, unsigned len, const std::uint8_t* colour,
                         const std::uint8_t* covers);
    // Per-pixel colours; covers per pixel, or the single cover when covers is null.
    void BlendColorHSpan(int x, int y, unsigned len, const Raster::DeviceColor* colours,
                         const std::uint8_t* covers, unsigned cover);

    // Composites one premultiplied source colour (alpha at index n) with a cover into the pixel
    // at dst, which must lie in the target.
    void CompositePixel(std::uint8_t* dst, const std::uint8_t* src, unsigned cover);

    // Saves the fields nested drawing changes (channels, bytes per pixel, constant alpha, alpha
    // in colour, alpha is shape, soft mask active and outside value, knockout buffer, group
    // planes, soft mask, colorant count); Pop restores the last saved set. Neither touches the
    // target, the blend code and routine, the soft-mask placement or the object shape plane.
    // Every Pop follows a Push.
    void Push();
    void Pop();
    std::size_t GetPushDepth() const { return m_saved.size(); }

    // Soft-mask value at a target pixel: the mask byte inside the mask rectangle, the outside
    // value elsewhere.
    unsigned SoftMaskAt(int x, int y) const
    {
        const int mx = x + m_soft_mask_x;
        const int my = y + m_soft_mask_y;
        if (mx < 0 || my < 0 || mx >= m_soft_mask_width || my >= m_soft_mask_height)
            return m_soft_mask_outside;
        return m_soft_mask[static_cast<std::ptrdiff_t>(my) * m_soft_mask_width + mx];
    }

    // Object shape at a target pixel: the plane byte at the pixel moved by the plane's offset,
    // clamped into the plane.
    unsigned ObjectShapeAt(int x, int y) const
    {
        long long px = static_cast<long long>(x) + m_object_shape_x;
        long long py = static_cast<long long>(y) + m_object_shape_y;
        px = px < 0 ? 0 : (px >= m_object_shape_width ? m_object_shape_width - 1 : px);
        py = py < 0 ? 0 : (py >= m_object_shape_height ? m_object_shape_height - 1 : py);
        return m_object_shape[py * m_object_shape_width + px];
    }

    // ---- Fields ----
    std::size_t m_colorant_count = 0;  // entries of the spot-colorant table
    // The colorant planes of the page under overprint simulation, or null; not owned. Set only
    // while the target is the page buffer the planes were made for.
    ColorantTable* mp_colorants = nullptr;
    // Paint mode 0: the colorants of the current colour (m_source_components components).
    SeparationPlanes m_separation;
    Raster::RenderingBuffer* m_target = nullptr;  // buffer being painted; not owned
    unsigned m_bytes_per_pixel = 4;
    unsigned m_channels = 3;  // colour channels; index of the alpha byte
    std::uint8_t m_blend_code = e_blend_normal;
    std::uint8_t m_const_alpha = 255;
    std::uint8_t m_fast_path = 0;
    std::uint8_t m_overprint_sim = 0;   // overprint simulation on
    std::uint8_t m_fill_overprint = 0;  // overprint of this fill
    int m_overprint_mode = 0;           // OPM of this fill
    int m_paint_mode = 1;               // 1 normal; 0 colorant components; 3, 4 CMYKA kinds
    int m_source_components = -1;       // colorant components of the source in paint mode 0
    std::uint8_t m_soft_mask_active = 0;
    const std::uint8_t* m_soft_mask = nullptr;  // one byte per pixel; not owned
    int m_soft_mask_x = 0;
    int m_soft_mask_y = 0;
    int m_soft_mask_width = 0;
    int m_soft_mask_height = 0;
    std::uint8_t m_soft_mask_outside = 0;
    std::uint8_t m_alpha_is_shape = 0;
    std::uint8_t* m_knockout = nullptr;     // result buffer of an open knockout group; not owned
    std::uint8_t* m_group_alpha = nullptr;  // one byte per pixel of the open group; not owned
    std::uint8_t m_alpha_in_color = 1;      // the constant alpha is already in the source colour
    std::uint8_t* m_group_shape = nullptr;  // one byte per pixel of the open group; not owned
    // Shape of a group result composited into a knockout parent (one byte per pixel, width x
    // height, placed by the offsets); null otherwise. Not owned.
    const std::uint8_t* m_object_shape = nullptr;
    int m_object_shape_x = 0;
    int m_object_shape_y = 0;
    int m_object_shape_width = 0;
    int m_object_shape_height = 0;

private:
    friend struct RenderStateAccess;

    struct Saved {
        std::uint8_t channels;
        std::uint8_t bytes_per_pixel;
        std::uint8_t const_alpha;
        std::uint8_t alpha_in_color;
        std::uint8_t alpha_is_shape;
        std::uint8_t soft_mask_active;
        std::uint8_t soft_mask_outside;
        std::uint8_t* knockout;
        std::uint8_t* group_alpha;
        std::uint8_t* group_shape;
        const std::uint8_t* soft_mask;
        std::size_t colorant_count;
    };

    BlendFunction m_blend = nullptr;
    int m_blend_case = 0;  // which routine m_blend is, for the run loops
    std::vector<Saved> m_saved;
};

}  // namespace PDF
}  // namespace mvn
