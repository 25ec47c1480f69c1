#pragma once
// mvn::PDF::Image2DeviceN: an input filter delivering the colorant values of a DeviceN or
// Separation image (also through an Indexed space over one) for separation rendering: k bytes
// per pixel, k being that space's component count, followed under a colour-key Mask by an
// alpha byte (255 visible, 0 masked, whose colorants are then 0). The stream is exactly
// (k, or k + 1 under a colour key) x width x height bytes.

#include <cstdint>
#include <vector>

#include "PDF/Image/ImageConverter.h"

namespace mvn {
namespace PDF {

class Image2DeviceN : public ImageConverter {
public:
    // Throws "Only DeviceN/Separation or Indexed DeviceN/Separation color space is supported
    // in Image2DeviceN." for other spaces, and "Bad cs" and "Invalid image decode array" as
    // Image2RGB does.
    explicit Image2DeviceN(ImageBase& image);

    const char* GetName() const override;
    // The colorant count k.
    int GetColorantCount() const { return m_k; }
    bool HasAlpha() const { return m_keyed; }

protected:
    std::size_t Fill(std::uint8_t* out, std::size_t max_pixels) override;

private:
    int m_k = 0;
    bool m_lookup = false;
    bool m_decode_table = false;
    // Lookup: k bytes per sample value; decode table: one byte per sample value and component.
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace PDF
}  // namespace mvn
