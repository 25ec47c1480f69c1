#pragma once
// The weight table of the resampling image generators: the bilinear (tent) kernel of radius 1,
// sampled at 256 sub-pixel positions per unit over its diameter of 2 and normalised so that
// the weights meeting one source pixel grid sum to 16384 (14 fraction bits).

#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class ImageFilterLut {
public:
    static constexpr int kWeightShift = 14;
    static constexpr int kWeightScale = 1 << kWeightShift;
    static constexpr int kDiameter = 2;
    static constexpr int kSize = kDiameter * 256;

    // The one table every resampling generator shares (built once, read-only).
    static const ImageFilterLut& Bilinear();

    int GetDiameter() const { return kDiameter; }
    // kSize weights; entry i is the kernel at distance |i - 256| / 256.
    const std::int16_t* GetWeights() const { return m_weights; }

private:
    ImageFilterLut();

    std::int16_t m_weights[kSize];
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
