/*
 * Sets up the shared colour conversion for four channels, pairing the single-colour and buffer
 * conversions to CMYK.
 */
#include "PDF/Image/Image2CMYK.h"

namespace mvn {
namespace PDF {

Image2CMYK::Image2CMYK(ImageBase& image)
    : ColorImageConverter(image, "mvn::PDF::Image2CMYK::Init", 4, &ColorSpace::ConvertToCMYK,
                          &ColorSpace::ConvertBufferToCMYK)
{
}

const char* Image2CMYK::GetName() const { return "Image2CMYK"; }

}  // namespace PDF
}  // namespace mvn
