#pragma once
// mvn::PDF::Image2RGBA: an input filter delivering an image's pixels as R, G, B, alpha bytes,
// exactly width x height x 4 bytes; see ImageConverter and AlphaImageConverter.

#include "PDF/Image/AlphaImageConverter.h"

namespace mvn {
namespace PDF {

class Image2RGBA : public AlphaImageConverter {
public:
    // With `clear_masked`, pixels the colour key masks have zero colour. Throws "Bad cs" and
    // "Invalid image decode array" as Image2RGB does.
    Image2RGBA(ImageBase& image, bool clear_masked);

    const char* GetName() const override;
    // Writes B, G, R, alpha instead (off at construction).
    void SetBlueFirst(bool blue_first) { PutBlueFirst(blue_first); }
};

}  // namespace PDF
}  // namespace mvn
