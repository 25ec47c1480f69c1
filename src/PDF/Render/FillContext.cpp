/*
 * Ties the compositing state, its target buffer and the two renderers together, and maps
 * graphics-state blend modes to engine codes. The renderers are attached to the state on
 * construction and again for each new buffer, after the state has its target.
 */
#include "PDF/Render/FillContext.h"

namespace mvn {
namespace PDF {
namespace Raster {

FillContext::FillContext()
{
    m_renderer.Attach(m_state);
    m_multi_clip.Attach(m_state);
}

void FillContext::AttachBuffer(std::uint8_t* buffer, unsigned width, unsigned height, int stride,
                               unsigned bytes_per_pixel, unsigned channels)
{
    m_buffer.Attach(buffer, width, height, stride);
    m_state.SetTarget(&m_buffer, bytes_per_pixel, channels);
    // The blend code carries over from the previous buffer, so its routine is selected again here
    // for the new target.
    m_state.SetBlendFunction(m_state.m_blend_code - 3);
    m_renderer.Attach(m_state);
    m_multi_clip.Attach(m_state);
}

void FillContext::SetBlendMode(int mode)
{
    // Index: graphics-state blend mode; value: engine blend code.
    static constexpr std::uint8_t kCodes[17] = {
        RenderState::e_blend_normal,     RenderState::e_blend_normal,
        RenderState::e_blend_multiply,   RenderState::e_blend_screen,
        RenderState::e_blend_difference, RenderState::e_blend_darken,
        RenderState::e_blend_lighten,    RenderState::e_blend_color_dodge,
        RenderState::e_blend_color_burn, RenderState::e_blend_exclusion,
        RenderState::e_blend_hard_light, RenderState::e_blend_overlay,
        RenderState::e_blend_soft_light, RenderState::e_blend_luminosity,
        RenderState::e_blend_hue,        RenderState::e_blend_saturation,
        RenderState::e_blend_color,
    };
    // Keeps the index inside the 17-entry table; modes 0 and 1 both give normal.
    if (mode < 0 || mode > 16) return;
    m_state.m_blend_code = kCodes[mode];
    m_state.SetBlendFunction(m_state.m_blend_code - 3);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
