#pragma once
// mvn::PDF::image_conv: an image as a whole bitmap (Bitmap). CreateBitmap picks the builder:
// image masks and gray images keep their samples under a gray (or mask) palette, Indexed
// images their indices under the image's palette, every other image becomes 24-bit colour
// through Image2RGB. Rows are stored bottom row first: the image's first row is the bitmap's
// last, so that the bitmap drawn into the unit square of image space (y up) stands upright.
// Samples past the end of an image's data are 0, or 1 for images of one bit a sample (their
// packed bits all set, as the page renderer reads them).
//
// Every builder refuses images of more than Limits::kMaxImagePixels pixels ("Image is too
// large") and stops, returning null, when the caller's cancel byte is set before a row.

#include <cstdint>
#include <memory>

#include "PDF/ColorSpace.h"
#include "PDF/Image/Bitmap.h"

namespace mvn {
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
}

namespace PDF {

class ImageBase;

namespace image_conv {

// The bitmap of an image.
std::unique_ptr<Bitmap> CreateBitmap(ImageBase& image, const std::uint8_t* cancel = nullptr);
// The bits a pixel of CreateBitmap's bitmap of the image takes: 1, 4 or 8 (2 and 16 bits
// become 8) for image masks, gray and Indexed images, 24 for the rest.
int GetBitmapBits(ImageBase& image);

// 24-bit (or, with `alpha`, 32-bit) colour from a stream of R, G, B (A) bytes per pixel.
std::unique_ptr<Bitmap> CreateFromRGBStream(bool alpha, std::int32_t width, std::int32_t height,
                                            Filters::Filter& rgb, const std::uint8_t* cancel);

// The samples of an Indexed image under the image's palette (at most 256 entries; a Decode
// array remaps indices and throws "Invalid image decode array" when it leaves 0..255).
std::unique_ptr<Bitmap> CreateIndexed(std::int32_t width, std::int32_t height, int bits,
                                      const ColorSpace& cs, SDF::Obj* decode,
                                      std::unique_ptr<Filters::Filter> data,
                                      const std::uint8_t* cancel);

// Gray samples under a gray palette decoded by the Decode array, or, with a mask colour (an
// ARGB value), a stencil: sample 0 in that colour and 1 transparent (the other way round for
// Decode 1 0).
std::unique_ptr<Bitmap> CreateFromImage(std::int32_t width, std::int32_t height, int bits,
                                        SDF::Obj* decode, const std::uint32_t* mask_color,
                                        std::unique_ptr<Filters::Filter> data,
                                        const std::uint8_t* cancel);

}  // namespace image_conv
}  // namespace PDF
}  // namespace mvn
