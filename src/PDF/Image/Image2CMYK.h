#pragma once
// mvn::PDF::Image2CMYK: an input filter delivering an image's pixels as C, M, Y, K bytes, exactly
// width x height x 4 bytes; see ImageConverter and ColorImageConverter.

#include "PDF/Image/ColorImageConverter.h"

namespace mvn {
namespace PDF {

class Image2CMYK : public ColorImageConverter {
public:
    // Throws "Bad cs" for an image without colour space, "Invalid image decode array" for an
    // Indexed Decode array that leaves the palette.
    explicit Image2CMYK(ImageBase& image);

    const char* GetName() const override;
};

}  // namespace PDF
}  // namespace mvn
