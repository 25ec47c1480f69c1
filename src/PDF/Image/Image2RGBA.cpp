/*
 * Sets up the shared alpha conversion for three colour channels, with DeviceRGB samples copied
 * unconverted where possible.
 */
#include "PDF/Image/Image2RGBA.h"

namespace mvn {
namespace PDF {

Image2RGBA::Image2RGBA(ImageBase& image, bool clear_masked)
    : AlphaImageConverter(image, clear_masked, "mvn::PDF::Image2RGBA::Init", 3,
                          &ColorSpace::ConvertToRGB, ColorSpace::e_device_rgb)
{
}

const char* Image2RGBA::GetName() const { return "Image2RGBA"; }

}  // namespace PDF
}  // namespace mvn
