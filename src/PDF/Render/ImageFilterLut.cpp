/*
 * Copies AGG's normalised bilinear weights into one table, built on the first call and shared by
 * every later one.
 */
#include "PDF/Render/ImageFilterLut.h"

#include <agg_image_filters.h>

namespace mvn {
namespace PDF {
namespace Raster {

static_assert(ImageFilterLut::kWeightShift == agg::image_filter_shift);

ImageFilterLut::ImageFilterLut()
{
    const agg::image_filter_lut lut(agg::image_filter_bilinear(), true);
    const agg::int16* w = lut.weight_array();
    // The kernel's radius of 1 gives 2 * 256 = 512 weights, matching kSize, so no read passes
    // lut's end.
    for (int i = 0; i < kSize; ++i) m_weights[i] = w[i];
}

const ImageFilterLut& ImageFilterLut::Bilinear()
{
    static const ImageFilterLut table;
    return table;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
