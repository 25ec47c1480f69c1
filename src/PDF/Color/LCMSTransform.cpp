#include "PDF/Color/LCMSTransform.h"

#include <lcms2.h>

#include <algorithm>
#include <limits>

#include "PDF/Color/ColorUtil.h"

namespace mvn {
namespace CMS {

LCMSTransform::LCMSTransform(void* handle, int in_channels, int out_channels)
    : mp_handle(handle), m_in_channels(in_channels), m_out_channels(out_channels)
{
}

LCMSTransform::~LCMSTransform()
{
    if (mp_handle) cmsDeleteTransform(mp_handle);
}

void LCMSTransform::Transform(const double* in, double* out)
{
    std::uint8_t* src = m_scratch;
    std::uint8_t* dst = m_scratch + m_in_channels;
    for (int i = 0; i < m_in_channels; ++i) src[i] = PDF::Color::ToByte(in[i]);
    cmsDoTransform(mp_handle, src, dst, 1);
    for (int i = 0; i < m_out_channels; ++i) out[i] = dst[i] / 255.0;
}

void LCMSTransform::TransformBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    std::size_t pixels = len / static_cast<std::size_t>(m_in_channels);
    constexpr std::size_t k_chunk = std::numeric_limits<cmsUInt32Number>::max();
    while (pixels > 0) {
        const std::size_t n = std::min(pixels, k_chunk);
        cmsDoTransform(mp_handle, in, out, static_cast<cmsUInt32Number>(n));
        in += n * static_cast<std::size_t>(m_in_channels);
        out += n * static_cast<std::size_t>(m_out_channels);
        pixels -= n;
    }
}

}  // namespace CMS
}  // namespace mvn
