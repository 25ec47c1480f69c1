#pragma once
// mvn::PDF::Image2CMYKA: an input filter delivering an image's pixels as C, M, Y, K, alpha bytes,
// exactly width x height x 5 bytes; see ImageConverter and AlphaImageConverter.

#include "PDF/Image/AlphaImageConverter.h"

namespace mvn {
namespace PDF {

class Image2CMYKA : public AlphaImageConverter {
public:
    // With `clear_masked`, pixels the colour key masks have zero colour. Throws "Bad cs" and
    // "Invalid image decode array" as Image2RGB does.
    Image2CMYKA(ImageBase& image, bool clear_masked);

    const char* GetName() const override;
};

}  // namespace PDF
}  // namespace mvn
