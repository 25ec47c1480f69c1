/*
 * Carries an optional base colour space through an otherwise inert colour-space implementation.
 * The conversions leave their output untouched, so a caller that needs real components has to
 * fetch the base with GetBaseColorSpace and convert through that.
 */
#include "PDF/Color/Pattern.h"

#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Color {

Pattern::Pattern(SDF::Obj* obj) : ColorSpaceImpl(obj)
{
    // A bare name or a one-element array leaves m_base an empty handle, so test it before use.
    if (obj->IsArray() && obj->Size() > 1) m_base = ColorSpace(obj->GetAt(1));
}

ColorSpace::Type Pattern::GetType() { return ColorSpace::e_pattern; }

int Pattern::GetComponentNum() { return 0; }

void Pattern::InitColor(Common::ColorValue&) {}

void Pattern::InitComponentRanges(std::vector<double>& low, std::vector<double>& width)
{
    low.clear();
    width.clear();
}

void Pattern::ConvertToGray(const Common::ColorValue&, Common::ColorValue&) {}
void Pattern::ConvertToRGB(const Common::ColorValue&, Common::ColorValue&) {}
void Pattern::ConvertToCMYK(const Common::ColorValue&, Common::ColorValue&) {}
void Pattern::ConvertBufferToRGB(const std::uint8_t*, std::size_t, std::uint8_t*) {}
void Pattern::ConvertBufferToCMYK(const std::uint8_t*, std::size_t, std::uint8_t*) {}

ColorSpace Pattern::GetBaseColorSpace() { return m_base; }

void Pattern::SetBaseColorSpace(const ColorSpace& cs) { m_base = cs; }

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
