#pragma once
// mvn::PDF::Image2RGB: an input filter delivering an image's pixels as R, G, B bytes, exactly
// width x height x 3 bytes; see ImageConverter and ColorImageConverter.

#include "PDF/Image/ColorImageConverter.h"

namespace mvn {
namespace PDF {

class Image2RGB : public ColorImageConverter {
public:
    // Throws "Bad cs" for an image without colour space, "Invalid image decode array" for an
    // Indexed Decode array that leaves the palette.
    explicit Image2RGB(ImageBase& image);

    const char* GetName() const override;
};

}  // namespace PDF
}  // namespace mvn
