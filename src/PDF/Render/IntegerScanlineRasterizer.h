#pragma once
// The viewer's instance of the scanline rasterizer: the same cell store, sorting and sweeping
// as the page rasterizer, but coordinates become 24.8 integers as soon as they arrive (v * 256
// rounded half away from zero) and the clipper works on those integers. The viewer sweeps it
// into binary scanlines (no anti-aliasing) to draw its highlights.

#include "PDF/Render/IntegerLineClipper.h"
#include "PDF/Render/ScanlineRasterizer.h"

namespace mvn {
namespace PDF {
namespace Raster {

class IntegerScanlineRasterizer : public BasicScanlineRasterizer<IntegerLineClipper> {};

extern template class BasicScanlineRasterizer<IntegerLineClipper>;

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
