#pragma once
// mvn::PDF::AlphaImageConverter: Image2RGBA and Image2CMYKA, converters to 3 or 4 colour bytes
// and an alpha byte per pixel. The alpha comes from the image's colour-key Mask: 0 where every
// sample lies within its key range, 255 elsewhere (and everywhere without a key). With the
// clear-masked flag, masked pixels have zero colour, as a premultiplied buffer needs.

#include <cstdint>
#include <vector>

#include "PDF/Image/ImageConverter.h"

namespace mvn {
namespace PDF {

class AlphaImageConverter : public ImageConverter {
protected:
    // `native` is the device space whose samples are copied without conversion (an ICCBased
    // space whose alternate it is counts as native).
    AlphaImageConverter(ImageBase& image, bool clear_masked, const char* function, int channels,
                        ConvertFn convert, ColorSpace::Type native);

    std::size_t Fill(std::uint8_t* out, std::size_t max_pixels) override;

    // RGB written blue first (B, G, R, A) or not: a colour lookup's entries are reordered
    // once, other pixels as they are made.
    void PutBlueFirst(bool blue_first);

private:
    bool m_blue_first = false;
    int m_channels;
    ConvertFn m_convert;
    bool m_clear_masked;
    bool m_lookup = false;
    bool m_per_pixel = false;
    // Colour lookup: `channels` bytes per sample value.
    std::vector<std::uint8_t> m_bytes;
    // Per-pixel conversion: one decoded value per sample value and component.
    std::vector<double> m_values;
    Common::ColorValue m_in;
    Common::ColorValue m_out;
};

}  // namespace PDF
}  // namespace mvn
