#pragma once
// The sample layouts the page renderer decodes sampled images into before its span generators
// read them, and the choice of layout for an image:
//
// | layout      | used for                                                  | bytes per pixel |
// |-------------|-----------------------------------------------------------|-----------------|
// | keyed       | images with a colour key                                  | C + 1 (alpha)   |
// | packed bits | 1-bit gray, Separation and Indexed images without key     | 1 bit           |
// | gray byte   | gray images of more bits (and spot-plane Separation ones) | 1               |
// | device      | all others                                                | C               |
//
// C is the spot-plane count K when the image's colorants go to spot planes, else the target's
// colour channel count T (3 blue, green, red; 4 inks as complements; 1 gray).

#include <cstdint>

namespace mvn {
namespace PDF {

class ColorSpace;

enum ImageLayout : std::uint8_t {
    e_layout_keyed = 0,
    e_layout_bits = 1,
    e_layout_gray = 2,
    e_layout_device = 3
};

struct ImageLayoutChoice {
    ImageLayout layout = e_layout_device;
    int k = 0;                      // spot planes the samples carry
    int c = 0;                      // colour bytes per pixel (k, or else the target's T)
    int pixel_bytes = 0;            // bytes per pixel (0 for packed bits)
    std::uint64_t row_bytes = 0;    // R
    std::uint64_t total_bytes = 0;  // N = R x h
};

// The layout of a w x h image in `cs` with bits per component `bpc`, a colour key or not, and
// `spot_planes` (S) planes the colour space is drawn into, for a target of t channels. Without
// raw_samples (JPEG 2000 images, whose decoded stream may carry channels of the codestream's
// own, an alpha channel for one) the packed-bit and gray-byte layouts, which read the stream
// as it is, give way to the device layout, which goes through the colour converters.
// Integer factors by which a one-bit mask is decoded reduced: each block of x by y samples
// becomes one byte of coverage.
struct MaskReduction {
    int x = 1;
    int y = 1;
    bool IsNone() const { return x == 1 && y == 1; }
};

// The reduction of a w x h one-bit mask whose unit square spans device_x and device_y pixels
// along its two sides. Masks of less than 1 MiB of packed samples are read as they are; a
// larger one is reduced along each side where at least four samples per device pixel remain,
// so that resampling still averages several reduced samples into each pixel and the drawn
// coverage stays close to that of the full samples.
MaskReduction ChooseMaskReduction(std::int64_t w, std::int64_t h, double device_x, double device_y);

ImageLayoutChoice ChooseImageLayout(const ColorSpace& cs, int bpc, bool keyed, int spot_planes,
                                    int t, std::int64_t w, std::int64_t h, bool raw_samples = true);

}  // namespace PDF
}  // namespace mvn
