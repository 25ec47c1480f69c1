/*
 * Sets up the shared colour conversion for three channels, pairing the single-colour and buffer
 * conversions to RGB.
 */
#include "PDF/Image/Image2RGB.h"

namespace mvn {
namespace PDF {

Image2RGB::Image2RGB(ImageBase& image)
    : ColorImageConverter(image, "mvn::PDF::Image2RGB::Init", 3, &ColorSpace::ConvertToRGB,
                          &ColorSpace::ConvertBufferToRGB)
{
}

const char* Image2RGB::GetName() const { return "Image2RGB"; }

}  // namespace PDF
}  // namespace mvn
