#pragma once
// The engine's side of a render context: the state that every fill reads and writes. The page
// renderer's context builds on it; engine users (pattern cells, masks, tests) use it alone.
//
// It owns the page rasterizer, the clip stack, the scanlines reused by all fills, the
// compositing state with the buffer it paints, the single-box and multi-box renderers, the
// span-colour buffer and the fill colour.

#include "PDF/Render/BaseRenderer.h"
#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/ClipStack.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/MultiClipRenderer.h"
#include "PDF/Render/PackedScanline.h"
#include "PDF/Render/RenderState.h"
#include "PDF/Render/RenderingBuffer.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "PDF/Render/SpanBuffer.h"

#include <atomic>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class FillContext {
public:
    FillContext();
    FillContext(const FillContext&) = delete;
    FillContext& operator=(const FillContext&) = delete;

    // Paints into a buffer of premultiplied pixels (bytes_per_pixel bytes, the alpha byte at
    // index channels): the compositing state's target and both renderers are set to it, the
    // renderers' boxes to the whole buffer.
    void AttachBuffer(std::uint8_t* buffer, unsigned width, unsigned height, int stride,
                      unsigned bytes_per_pixel, unsigned channels);

    // Graphics-state blend mode (0 Compatible .. 16 Color) to the engine's blend code and
    // routine; other numbers change nothing.
    void SetBlendMode(int mode);

    ScanlineRasterizer m_rasterizer;
    BinaryScanline m_bin_scanline;
    PackedScanline m_scanline;
    ClipStack m_clip;
    const std::atomic<std::uint8_t>* m_cancel = nullptr;  // the caller's cancel byte, may be null
    RenderingBuffer m_buffer;
    RenderState m_state;
    BaseRenderer m_renderer;
    MultiClipRenderer m_multi_clip;
    bool m_use_multi_clip = false;  // draw through the multi-box renderer
    bool m_anti_alias = true;
    SpanColorBuffer m_span_colors;
    DeviceColor m_fill_color{};
    // Operand rows of the intersection of a fill with the clip shape.
    PackedScanline m_clip_scanline1;
    PackedScanline m_clip_scanline2;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
