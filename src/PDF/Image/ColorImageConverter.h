#pragma once
// mvn::PDF::ColorImageConverter: Image2RGB and Image2CMYK, converters to 3 or 4 device bytes
// per pixel. Colour lookups turn each sample into a pixel by table; Lab images with a Decode
// array convert each pixel from a table of decoded values; other images with a Decode array
// replace each sample byte by its decoded byte; then whole chunks go through the colour
// space's buffer conversion.

#include <cstdint>
#include <vector>

#include "PDF/Image/ImageConverter.h"

namespace mvn {
namespace PDF {

class ColorImageConverter : public ImageConverter {
public:
    // After the samples' end, the pixel a sample of 1 gives instead of zero bytes, for a 1-bit
    // image converted through a colour lookup (else nothing changes): the rows past the end of
    // its data are then the colour of its packed bits all set.
    void PadWithOnes();

protected:
    ColorImageConverter(ImageBase& image, const char* function, int channels, ConvertFn convert,
                        BufferFn convert_buffer);

    std::size_t Fill(std::uint8_t* out, std::size_t max_pixels) override;

private:
    int m_channels;
    ConvertFn m_convert;
    BufferFn m_convert_buffer;
    bool m_lookup = false;
    bool m_decode_table = false;
    bool m_lab = false;
    // Colour lookup: `channels` bytes per sample value; decode table: one byte per sample
    // value and component.
    std::vector<std::uint8_t> m_bytes;
    // Colour lookup: the entries of m_bytes as four bytes each, for all 256 byte values.
    std::vector<std::uint32_t> m_table;
    // Lab decode table: one value per sample value and component.
    std::vector<double> m_values;
    Common::ColorValue m_in;
    Common::ColorValue m_out;
};

}  // namespace PDF
}  // namespace mvn
