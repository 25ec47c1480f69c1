#pragma once
// mvn::CMS::LCMSTransform: an 8-bit transform of the Little CMS engine. Single colours are
// quantised to 8 bits on the way in and out.

#include <cstdint>

#include "PDF/Color/ColorTransform.h"

namespace mvn {
namespace CMS {

class LCMSTransform : public ColorTransform {
public:
    // The largest channel count of a Little CMS colour space.
    static constexpr int k_max_channels = 16;

    // Takes over the Little CMS transform handle (a cmsHTRANSFORM); the channel counts are
    // those of its input and output formats (1 to k_max_channels).
    LCMSTransform(void* handle, int in_channels, int out_channels);
    ~LCMSTransform() override;

    // Each input × 255 (clamped to 0..255, truncated) is transformed, each output byte / 255
    // written.
    void Transform(const double* in, double* out) override;
    // The pixel count is len / the input channel count; one library call.
    void TransformBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;

    int GetInputChannels() const { return m_in_channels; }
    int GetOutputChannels() const { return m_out_channels; }

private:
    void* mp_handle;
    int m_in_channels;
    int m_out_channels;
    std::uint8_t m_scratch[2 * k_max_channels];
};

}  // namespace CMS
}  // namespace mvn
