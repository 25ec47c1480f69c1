#pragma once
// JPEG output: one 8-bit gray, RGB or CMYK image, read row by row from a FilterReader and
// compressed as a baseline JPEG stream straight into the window of an output filter chain.

#include <cstdint>

namespace mvn {
namespace Filters {

class Filter;
class FilterReader;

namespace JPEG {

// Colour types of JPEGCompress.
enum ColorType { e_gray = 0, e_rgb = 1, e_cmyk = 2 };

// Compresses height rows of width pixels into `output` and flushes the chain. Each row is
// `stride` bytes read from `reader` (top row first); the first width x components bytes are
// coded. A `quality` of 0 to 100 selects the quantisation tables (baseline-compatible), a
// negative one keeps the library's default. A `resolution` (dots per inch) above 0 is written
// as the density, truncated to an integer.
//
// Any error of the JPEG library (bad sizes, an unknown colour type, memory) ends the
// compression with "An error encountered during JPEG compression"; the output may then hold
// part of the stream. Errors of the reader and of the output chain reach the caller unchanged.
void JPEGCompress(FilterReader& reader, unsigned height, int width, int stride, int color_type,
                  int quality, double resolution, Filter& output);

}  // namespace JPEG
}  // namespace Filters
}  // namespace mvn
