#pragma once
// PNG output: one image, read row by row from a FilterReader and written as a PNG file into
// the chain of a FilterWriter.

#include <cstdint>

namespace mvn {
namespace Filters {

class FilterReader;
class FilterWriter;

namespace PNG {

// Pixel formats of PNGCompress.
enum PixelFormat { e_gray = 0, e_gray_alpha = 1, e_rgb = 2, e_rgb_alpha = 3, e_palette = 4 };

// Writes one PNG image into `writer`'s chain and flushes the chain.
//
// height rows of width pixels; each row is `stride` bytes read from `reader` (top row first),
// of which only the leading bytes that the PNG row needs are used. `bit_depth` is 8, 1 for
// one-bit gray, or the depth of the palette indices. `palette` holds `palette_count` RGB byte
// triples and is used for e_palette only. A `resolution` (dots per inch) above 0 is recorded in
// pixels per metre; otherwise the pHYs chunk says "unknown unit, 0 x 0". Any format code other
// than those of PixelFormat is written as gray.
//
// Failures: "Failed to initialize PNG module" when libpng cannot be started; "Error in PNG
// module" for any error while the header is written (including errors of the output chain) and
// for libpng's own errors. Errors of the reader, and errors of the output chain while rows are
// written, reach the caller unchanged.
void PNGCompress(FilterWriter& writer, int height, int width, int stride, int bit_depth,
                 const std::uint8_t* palette, int palette_count, double resolution,
                 FilterReader& reader, int pixel_format);

}  // namespace PNG
}  // namespace Filters
}  // namespace mvn
