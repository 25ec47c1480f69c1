/*
 * Reads the Decode pair of a one-bit image, then has the mask source derive its two levels from
 * it.
 */
#include "PDF/Render/PDFAGG/ImageSpanSetup.h"

#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Raster {

bool ReadDecodePair(SDF::Obj* decode, double& d0, double& d1)
{
    // Elements past the second are ignored: [1 0 5] reads as 1 and 0.
    if (!decode || !decode->IsArray() || decode->Size() < 2) return false;
    SDF::Obj* a = decode->GetAt(0);
    SDF::Obj* b = decode->GetAt(1);
    if (!a || !b || !a->IsNumber() || !b->IsNumber()) return false;
    d0 = a->GetNumber();
    d1 = b->GetNumber();
    return true;
}

StencilMaskSpan MakeStencilMaskSpan(int width, int height, int stride, const std::uint8_t* data,
                                    std::size_t size, SDF::Obj* decode, bool invert)
{
    // These survive a failed read, since ReadDecodePair assigns only after both elements pass: [1]
    // leaves 0 and 1, with pair false.
    double d0 = 0, d1 = 1;
    const bool pair = ReadDecodePair(decode, d0, d1);
    std::uint8_t level0, level1;
    StencilMaskSpan::DecodeLevels(pair, d0, d1, invert, level0, level1);
    return StencilMaskSpan(width, height, stride, data, size, level0, level1);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
