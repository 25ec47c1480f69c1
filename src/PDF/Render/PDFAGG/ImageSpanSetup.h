#pragma once
// What the page renderer assembles before it draws an image with a span generator: the one-bit
// sources whose two values come from the image's Decode array, and the generators of the image
// span types (1 to 12) and of the one-channel mask targets (1 to 6).
//
// | type | sampling   | source                              |
// |------|------------|-------------------------------------|
// | 1    | resampling | pixel rows                          |
// | 2    | bilinear   | pixel rows                          |
// | 3    | resampling | one-bit, two device colours         |
// | 4    | bilinear   | one-bit, two device colours         |
// | 5    | resampling | one-bit, two levels, colour lookup  |
// | 6    | bilinear   | one-bit, two levels, colour lookup  |
// | 7    | resampling | 8-bit samples, colour lookup        |
// | 8    | bilinear   | 8-bit samples, colour lookup        |
// | 9    | nearest    | pixel rows                          |
// | 10   | nearest    | one-bit, two device colours         |
// | 11   | nearest    | one-bit, two levels, colour lookup  |
// | 12   | nearest    | 8-bit samples, colour lookup        |
// Masks 1 to 3 read one-bit levels, masks 4 to 6 one-byte samples, each by resampling,
// bilinear and nearest sampling, and give (v, 255).
//
// Defaults of every generator: pixel-centre offsets 0.5 (128 in 1/256 pixel); the resampling
// ones the bilinear filter table, scale limit 200 and blur 1. Type 1 may be given the end of
// the image data (SetEnd); type 3 has none. Types 5 and 7 build their lookup with pass-through
// off and the given choice.

#include "Common/ColorValue.h"
#include "PDF/ColorSpace.h"
#include "PDF/Render/ByteSampleSource.h"
#include "PDF/Render/ImageFilterSpan.h"
#include "PDF/Render/ImageResampleSpan.h"
#include "PDF/Render/PDFAGG/ColorLookupTable.h"
#include "PDF/Render/PixelRowSource.h"
#include "PDF/Render/RenderState.h"
#include "PDF/Render/StencilColorSource.h"
#include "PDF/Render/StencilMaskSpan.h"

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {
namespace Raster {

using ImageSpanType1 = ImageResampleSpan<PixelRowSource, PixelChannels>;
using ImageSpanType2 = ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels>;
using ImageSpanType3 = ImageResampleSpan<StencilColorSource, PixelChannels>;
using ImageSpanType4 = ImageFilterSpan<StencilColorSource, BilinearFilter, PixelChannels>;
using ImageSpanType5 = ImageResampleSpan<StencilMaskSpan, ColorLookupTable>;
using ImageSpanType6 = ImageFilterSpan<StencilMaskSpan, BilinearFilter, ColorLookupTable>;
using ImageSpanType7 = ImageResampleSpan<ByteSampleSource, ColorLookupTable>;
using ImageSpanType8 = ImageFilterSpan<ByteSampleSource, BilinearFilter, ColorLookupTable>;
using ImageSpanType9 = ImageFilterSpan<PixelRowSource, NearestFilter, PixelChannels>;
using ImageSpanType10 = ImageFilterSpan<StencilColorSource, NearestFilter, PixelChannels>;
using ImageSpanType11 = ImageFilterSpan<StencilMaskSpan, NearestFilter, ColorLookupTable>;
using ImageSpanType12 = ImageFilterSpan<ByteSampleSource, NearestFilter, ColorLookupTable>;

using MaskSpanType1 = ImageResampleSpan<StencilMaskSpan, MaskOutput>;
using MaskSpanType2 = ImageFilterSpan<StencilMaskSpan, BilinearFilter, MaskOutput>;
using MaskSpanType3 = ImageFilterSpan<StencilMaskSpan, NearestFilter, MaskOutput>;
using MaskSpanType4 = ImageResampleSpan<ByteSampleSource, MaskOutput>;
using MaskSpanType5 = ImageFilterSpan<ByteSampleSource, BilinearFilter, MaskOutput>;
using MaskSpanType6 = ImageFilterSpan<ByteSampleSource, NearestFilter, MaskOutput>;

// The first two numbers of a Decode array: false (d0, d1 untouched) unless decode is an array
// of more than one element whose first two elements are numbers.
bool ReadDecodePair(SDF::Obj* decode, double& d0, double& d1);

// The one-bit source with two levels: from the Decode array (or none), exchanged when
// inverted. size is the number of bytes available from data.
StencilMaskSpan MakeStencilMaskSpan(int width, int height, int stride, const std::uint8_t* data,
                                    std::size_t size, SDF::Obj* decode, bool invert);

// The one-bit source with two device colours: colour 0 (set bits) and colour 1 (clear bits)
// are the fill conversions of the one-component values d0 and d1 of the Decode array (0 and 1
// without one, clamped to 0..1) in the colour space, with alpha 1 and the overprint flag; the
// byte at the index the conversion returns (the state's channel count when it returns 0 or
// less) is set to 255 in each. Conversion as for ShadingColorCache.
template <class Conversion>
StencilColorSource MakeStencilColorSource(const RenderState& state, Conversion& conversion,
                                          const ColorSpace& space, bool overprint, int width,
                                          int height, int stride, const std::uint8_t* data,
                                          std::size_t size, SDF::Obj* decode)
{
    double d0 = 0, d1 = 1;
    const bool pair = ReadDecodePair(decode, d0, d1);
    StencilColorSource::DecodeValues(pair, d0, d1);
    DeviceColor colour[2] = {};
    const double value[2] = {d0, d1};
    for (int k = 0; k < 2; ++k) {
        const Common::ColorValue v(value[k]);
        int alpha = conversion(space, v, 1.0, overprint, 1, colour[k]);
        if (alpha <= 0) alpha = static_cast<int>(state.m_channels);
        if (alpha < static_cast<int>(DeviceColor::kMaxChannels)) colour[k].c[alpha] = 255;
    }
    return StencilColorSource(colour[0], colour[1], width, height, stride, data, size);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
