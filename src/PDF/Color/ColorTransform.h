#pragma once
// mvn::CMS::ColorTransform: a transform between two profiles made by a colour-management
// engine.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace CMS {

class ColorTransform {
public:
    virtual ~ColorTransform();
    // One colour: the input channels as doubles in 0..1 to the output channels. Input and
    // output may be the same array.
    virtual void Transform(const double* in, double* out) = 0;
    // A buffer of interleaved 8-bit pixels: `len` input bytes (a whole number of input pixels)
    // to as many output pixels.
    virtual void TransformBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out) = 0;

protected:
    ColorTransform() = default;
    ColorTransform(const ColorTransform&) = delete;
    ColorTransform& operator=(const ColorTransform&) = delete;
};

}  // namespace CMS
}  // namespace mvn
