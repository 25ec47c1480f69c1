#pragma once
// Four-byte B G R A pixels packed into three-byte ones, the alpha byte dropped.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

// Packs n pixels from s into d as R G B (rgb) or B G R. d may be s itself or lie before it (rows
// shrinking in place); other overlaps are not allowed.
void PackBGRA(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool rgb);

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
