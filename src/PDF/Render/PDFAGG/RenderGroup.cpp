// Transparency groups of the render context: a form whose Group dictionary makes it a
// transparency group is drawn into a buffer of its own over the current clip rectangle
// (transparent for an isolated group, a copy of what lies under it for a non-isolated one,
// with knockout buffers and alpha and shape planes as the group needs), and the result is then
// composited onto the enclosing buffer as one object, with the blend mode, fill alpha and soft
// mask of the graphics state that invoked the group.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Common/LargeAllocator.h"
#include "Common/ScopeGuard.h"
#include "PDF/Element.h"
#include "PDF/GState.h"
#include "PDF/IElementReader.h"
#include "PDF/Render/BufferColorSpan.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/Render/PixelPacking.h"

namespace mvn {
namespace PDF {

namespace {

using Raster::Div255;

std::size_t Bytes(int stride, int height)
{
    return static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
}

// Restores the compositing state's blend code and routine, and pops the state once, however
// the group ends.
struct BlendRestore {
    RenderState& state;
    std::uint8_t code;
    RenderState::BlendFunction function;
    ~BlendRestore()
    {
        state.m_blend_code = code;
        state.SetBlendCallback(function);
    }
};

// Copies the pixels of a row of `width` pixels of `bpp` bytes (alpha last) that are not
// transparent; the others are left as they are (a fresh buffer's untouched zeros).
void CopyBackdrop(const std::uint8_t* src, std::uint8_t* dst, int width, unsigned bpp)
{
    if (bpp == 4) {
        for (int x = 0; x < width;) {
            if (src[4 * x + 3] == 0) {
                x += Raster::AlphaRun<0>(src + 4 * x, width - x);
                continue;
            }
            std::memcpy(dst + 4 * x, src + 4 * x, 4);
            ++x;
        }
        return;
    }
    for (int x = 0; x < width; ++x, src += bpp, dst += bpp)
        if (src[bpp - 1] != 0) std::memcpy(dst, src, bpp);
}

// Sets to zero the pixels among `count` pixels of `bpp` bytes from `p` that are not zero
// throughout. Zero pixels are not written, so that untouched parts of a fresh buffer stay
// unmapped; sixteen pixels are tested at a time.
void ClearWritten(std::uint8_t* p, int count, unsigned bpp)
{
    constexpr int kBlock = 16;
    for (int i = 0; i < count; i += kBlock) {
        const int n = std::min(kBlock, count - i);
        std::uint8_t* block = p + static_cast<std::size_t>(i) * bpp;
        const int bytes = n * static_cast<int>(bpp);
        if (Raster::ZeroRun(block, bytes) == bytes) continue;
        for (int k = 0; k < n; ++k, block += bpp)
            if (Raster::ZeroRun(block, static_cast<int>(bpp)) != static_cast<int>(bpp))
                std::memset(block, 0, bpp);
    }
}

// True when a plane of `width` x `height` bytes holds a byte other than zero.
bool AnyNonZero(const std::uint8_t* plane, int width, int height)
{
    for (int y = 0; y < height; ++y, plane += width)
        if (Raster::ZeroRun(plane, width) != width) return true;
    return false;
}

}  // namespace

void RenderPage::DrawTransparencyGroup(FormSet& forms, Element& e, bool isolated, bool knockout,
                                       int bytes_per_pixel, const Common::Matrix2D& device)
{
    // The group's pixel rectangle: the current clip rectangle in whole pixels, inside the
    // enclosing buffer.
    Raster::ClipRect clip = m_clip.GetClipRect();
    clip.Normalize();
    const Raster::RenderingBuffer outer = m_buffer;
    const double gx1 = std::max(0.0, std::floor(clip.x1));
    const double gy1 = std::max(0.0, std::floor(clip.y1));
    const double gx2 = std::min(static_cast<double>(outer.GetWidth()), std::ceil(clip.x2));
    const double gy2 = std::min(static_cast<double>(outer.GetHeight()), std::ceil(clip.y2));
    if (!(gx2 - gx1 >= 1) || !(gy2 - gy1 >= 1)) {
        ReadThrough(forms);
        return;
    }
    const int gx = static_cast<int>(gx1);
    const int gy = static_cast<int>(gy1);
    const int width = static_cast<int>(gx2 - gx1);
    const int height = static_cast<int>(gy2 - gy1);
    const Common::Matrix2D matrix = Common::Matrix2D(1, 0, 0, 1, -gx1, -gy1) * device;

    GState* gs = e.GetGState();
    const double fill_alpha = gs->GetFillOpacity();
    const std::uint8_t group_alpha =
        static_cast<std::uint8_t>(std::floor(std::clamp(fill_alpha, 0.0, 1.0) * 255 + 0.5));
    const int blend_mode = gs->GetBlendMode();

    const unsigned outer_bpp = m_state.m_bytes_per_pixel;
    const unsigned outer_channels = m_state.m_channels;
    const bool outer_shape = m_state.m_group_shape != nullptr;
    if (!isolated) bytes_per_pixel = static_cast<int>(outer_bpp);
    const unsigned bpp = static_cast<unsigned>(bytes_per_pixel);
    const unsigned channels = bpp - 1;

    StateGuard guard(&m_state);
    const BlendRestore blend{m_state, m_state.m_blend_code, m_state.GetBlendFunction()};

    m_state.m_bytes_per_pixel = bpp;
    m_state.m_channels = channels;
    const int stride = (width * bytes_per_pixel + 3) / 4 * 4;
    // Page-sized buffers come as fresh zero mappings: no fill pass, and only the parts the
    // group draws take memory.
    Common::ZeroedPageBytes group;
    group.assign(Bytes(stride, height));
    Common::ZeroedPageBytes knock;
    const std::size_t plane_size =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    Common::ZeroedPageBytes alpha_plane;
    Common::ZeroedPageBytes shape_plane;

    m_state.m_knockout = nullptr;
    m_state.m_group_alpha = nullptr;
    m_state.m_group_shape = nullptr;
    SetSoftMask(nullptr);
    if (outer_shape || knockout) {
        shape_plane.assign(plane_size);
        m_state.m_group_shape = shape_plane.data();
    }

    Raster::RenderingBuffer group_buffer(group.data(), static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), stride);
    if (isolated) {
        if (knockout) {
            knock.assign(group.size());
            alpha_plane.assign(plane_size);
        }
        DrawGroupContent(forms, group_buffer, width, height, matrix,
                         knockout ? knock.data() : nullptr,
                         knockout ? alpha_plane.data() : nullptr);
    } else {
        // The backdrop: what the enclosing buffer holds under the group.
        for (int y = 0; y < height; ++y)
            CopyBackdrop(outer.RowPtr(gy + y) + static_cast<std::ptrdiff_t>(gx) * bpp,
                         group.data() + Bytes(stride, y), width, bpp);
        if (knockout) {
            knock.assign(group.size());
            std::memcpy(knock.data(), group.data(), group.size());
        }
        alpha_plane.assign(plane_size);
        DrawGroupContent(forms, group_buffer, width, height, matrix,
                         knockout ? knock.data() : nullptr, alpha_plane.data());

        // What the group's objects added: the backdrop is taken out again.
        std::uint8_t* result = knockout ? knock.data() : group.data();
        bool any = false;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* q = outer.RowPtr(gy + y) + static_cast<std::ptrdiff_t>(gx) * bpp;
            std::uint8_t* p = result + Bytes(stride, y);
            const std::uint8_t* plane = alpha_plane.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x, q += bpp, p += bpp) {
                const unsigned n = plane[x];
                if (n == 0) {
                    const int run = Raster::ZeroRun(plane + x, width - x);
                    ClearWritten(p, run, bpp);
                    x += run - 1;
                    q += static_cast<std::size_t>(run - 1) * bpp;
                    p += static_cast<std::size_t>(run - 1) * bpp;
                    continue;
                }
                any = true;
                if (q[channels] == 0) continue;
                p[channels] = static_cast<std::uint8_t>(n);
                for (unsigned i = 0; i < channels; ++i) {
                    const int v =
                        static_cast<int>(p[i]) - static_cast<int>(Div255((255 - n) * q[i]));
                    p[i] = static_cast<std::uint8_t>(
                        std::min<int>(static_cast<int>(n), std::max(0, v)));
                }
            }
        }
        // A group whose objects left alpha 0 everywhere still has their shape, which an
        // enclosing group that keeps its shape takes (a knockout group replaces what lies under
        // it).
        if (!any && !(outer_shape && AnyNonZero(shape_plane.data(), width, height))) return;
    }

    // Compositing back: the enclosing buffer, planes and mask return.
    m_state.Pop();
    m_state.Push();
    m_state.SetBlendFunction(m_state.m_blend_code - 3);
    if (SetSoftMask(gs->GetSoftMask())) {
        if (!ApplySoftMask(e, device)) return;
    }

    // Group pixels in the enclosing layout.
    Common::ZeroedPageBytes& pixels = knockout ? knock : group;
    int src_stride = stride;
    if (channels != outer_channels) {
        const int kind = static_cast<int>(outer_bpp);
        src_stride = (width * kind + 3) / 4 * 4;
        Common::ZeroedPageBytes converted;
        converted.assign(Bytes(src_stride, height));
        ConvertBuffer(pixels.data(), converted.data(), src_stride, width, height, kind, 0,
                      m_background, width, height, bytes_per_pixel, false, false, 0, 0, nullptr,
                      nullptr);
        if (kind == 5) {
            // The copy writes inks; the buffer holds their complements, no more than alpha.
            for (int y = 0; y < height; ++y) {
                std::uint8_t* p = converted.data() + Bytes(src_stride, y);
                for (int x = 0; x < width; ++x, p += 5) {
                    if (p[4] == 0) continue;
                    for (int i = 0; i < 4; ++i)
                        p[i] = static_cast<std::uint8_t>(std::min<unsigned>(255u - p[i], p[4]));
                }
            }
        }
        pixels.swap(converted);
    }

    m_rasterizer.Reset();
    m_rasterizer.SetFillingRule(Raster::ScanlineRasterizer::e_fill_non_zero);
    m_rasterizer.MoveTo(gx1, gy1);
    m_rasterizer.LineTo(gx1 + width, gy1);
    m_rasterizer.LineTo(gx1 + width, gy1 + height);
    m_rasterizer.LineTo(gx1, gy1 + height);
    m_rasterizer.ClosePolygon();

    if (!shape_plane.empty()) {
        m_state.m_object_shape = shape_plane.data();
        m_state.m_object_shape_x = -gx;
        m_state.m_object_shape_y = -gy;
        m_state.m_object_shape_width = width;
        m_state.m_object_shape_height = height;
    }
    struct ShapeRestore {
        RenderState& state;
        ~ShapeRestore() { state.m_object_shape = nullptr; }
    } shape_restore{m_state};
    m_state.m_alpha_in_color = 0;
    m_state.m_const_alpha = group_alpha;
    SetBlendMode(blend_mode);

    const Raster::RenderingBuffer source(pixels.data(), static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), src_stride);
    Raster::BufferColorSpan span(source, -gx, -gy, outer_channels, outer_bpp);
    Raster::DispatchSpansClipped(*this, nullptr, span, Raster::NoOverprintSetup{});
}

void RenderPage::DrawGroupContent(FormSet& forms, Raster::RenderingBuffer& buffer, int width,
                                  int height, const Common::Matrix2D& device,
                                  std::uint8_t* knockout, std::uint8_t* alpha_plane)
{
    // The group's own buffer, clips and renderer box; everything returns afterwards.
    const Raster::RenderingBuffer outer = m_buffer;
    const Raster::PixelBox box = m_renderer.GetClipBox();
    const unsigned outer_bpp = m_state.m_bytes_per_pixel;
    const unsigned outer_channels = m_state.m_channels;
    const bool multi = m_use_multi_clip;
    const bool bands = m_band_mode;
    Raster::ClipStack clips;
    m_clip.Swap(clips);
    struct Restore {
        RenderPage& page;
        Raster::ClipStack& clips;
        Raster::RenderingBuffer outer;
        Raster::PixelBox box;
        unsigned bpp;
        unsigned channels;
        bool multi;
        bool bands;
        ~Restore()
        {
            page.m_clip.Swap(clips);
            page.m_buffer = outer;
            page.m_state.SetTarget(&page.m_buffer, bpp, channels);
            page.m_renderer.SetClipBoxUnchecked(box);
            page.m_use_multi_clip = multi;
            page.m_band_mode = bands;
            page.m_state.m_knockout = nullptr;
            page.m_state.m_group_alpha = nullptr;
            page.m_clip.ApplyTo(page.m_rasterizer);
        }
    } restore{*this, clips, outer, box, outer_bpp, outer_channels, multi, bands};

    // Under overprint simulation the group's spot colorants go to planes of the group's own
    // size, merged into the group's pixels (its knockout buffer when it has one) once its
    // content is drawn; the enclosing planes wait for the group's result.
    const bool spot_planes =
        m_state.mp_colorants != nullptr && (m_state.m_channels == 3 || m_state.m_channels == 4);
    ColorantTable group_planes;
    const Common::AutoRestore<ColorantTable*> planes(m_state.mp_colorants, nullptr);
    const Common::AutoRestore<std::size_t> planes_used(m_state.m_colorant_count, 0);
    if (spot_planes) {
        group_planes.Reset(width, height, m_state.m_channels);
        m_state.mp_colorants = &group_planes;
    }
    m_buffer = buffer;
    m_state.SetTarget(&m_buffer, m_state.m_bytes_per_pixel, m_state.m_channels);
    m_renderer.SetClipBoxUnchecked(Raster::PixelBox{0, 0, width - 1, height - 1});
    m_use_multi_clip = false;
    m_band_mode = false;
    m_clip.Reset();
    m_clip.IntersectRect(Raster::ClipRect(0, 0, width, height), m_rasterizer);
    m_state.m_knockout = knockout;
    m_state.m_group_alpha = alpha_plane;
    m_state.m_blend_code = RenderState::e_blend_normal;
    m_state.SetBlendFunction(0);

    mp_reader->GroupFormBegin();
    const ReaderLevel level{mp_reader};
    DrawElements(forms, device, true);
    if (!group_planes.IsEmpty()) group_planes.Merge(m_buffer, m_state.m_bytes_per_pixel, knockout);
}

}  // namespace PDF
}  // namespace mvn
