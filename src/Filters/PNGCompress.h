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

// How the image data is deflated at level 9.
enum Deflater {
    // Blocks of rows deflated on worker threads, each with the 32 KiB before it as dictionary,
    // joined into one zlib stream.
    e_zlib_blocks = 0,
    // Segments of rows of 512 KiB deflated by libdeflate on worker threads, each a stream of
    // its own made to continue into the next, joined into one zlib stream; a segment whose rows
    // libpng would filter otherwise is filtered both ways and keeps the smaller. The default,
    // as on rendered pages libdeflate is several times faster on one core than zlib and its
    // files are a few per cent smaller.
    e_libdeflate = 1,
};
// At most this many threads deflate one image.
inline constexpr int kMaxThreads = 8;
struct Encoding {
    Deflater deflater = e_libdeflate;
    int threads = 0;  // 0: one per processor the process may run on, at most kMaxThreads
};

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

// The same from rows in memory: height rows, `stride` bytes apart (at least the PNG row), top
// row first. Rows of 8 and 16 bits per sample (not palette) get a filter of their own: the one
// of the five whose bytes, read as signed, have the smallest sum of magnitudes (libpng's
// choice) when that sum is under a tenth of the unfiltered row's, else none.
void PNGCompressRows(FilterWriter& writer, const std::uint8_t* rows, int height, int width,
                     int stride, int bit_depth, const std::uint8_t* palette, int palette_count,
                     double resolution, int pixel_format, const Encoding& encoding = {});

}  // namespace PNG
}  // namespace Filters
}  // namespace mvn
