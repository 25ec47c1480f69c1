#pragma once
// Row geometry of the predictor filters, computed from the stream's Columns, Colors and
// BitsPerComponent. Parameters from a file are untrusted: a row that is empty, would overflow
// or is larger than any real image row makes the geometry invalid, and the filters then pass
// no data instead of allocating it.

#include <cstddef>
#include <cstdint>

#include "Common/Limits.h"

namespace mvn {
namespace Filters {
namespace Predictor {

struct RowGeometry {
    std::size_t bytes_per_pixel = 0;  // (BitsPerComponent * Colors + 7) / 8
    std::size_t row_bytes = 0;        // (BitsPerComponent * Colors * Columns + 7) / 8
    bool valid = false;
};

inline RowGeometry MakeRowGeometry(int columns, int colors, int bits_per_component)
{
    RowGeometry g;
    if (columns < 1 || colors < 1 || colors > Limits::kMaxPredictorColors ||
        bits_per_component < 1 || bits_per_component > Limits::kMaxPredictorBitsPerComponent) {
        return g;
    }
    const std::uint64_t pixel_bits = std::uint64_t(bits_per_component) * std::uint64_t(colors);
    const std::uint64_t row_bytes = (pixel_bits * std::uint64_t(columns) + 7) / 8;
    if (row_bytes > Limits::kMaxPredictorRowBytes) {
        return g;
    }
    g.bytes_per_pixel = static_cast<std::size_t>((pixel_bits + 7) / 8);
    g.row_bytes = static_cast<std::size_t>(row_bytes);
    g.valid = true;
    return g;
}

}  // namespace Predictor
}  // namespace Filters
}  // namespace mvn
