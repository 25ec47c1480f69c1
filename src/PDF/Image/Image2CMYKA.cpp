/*
 * Sets up the shared alpha conversion for four colour channels, with DeviceCMYK samples copied
 * unconverted where possible.
 */
#include "PDF/Image/Image2CMYKA.h"

namespace mvn {
namespace PDF {

Image2CMYKA::Image2CMYKA(ImageBase& image, bool clear_masked)
    : AlphaImageConverter(image, clear_masked, "mvn::PDF::Image2CMYKA::Init", 4,
                          &ColorSpace::ConvertToCMYK, ColorSpace::e_device_cmyk)
{
}

const char* Image2CMYKA::GetName() const { return "Image2CMYKA"; }

}  // namespace PDF
}  // namespace mvn
