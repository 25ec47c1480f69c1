/*
 * Resolves a colour-space object to a shared implementation and forwards the handle's calls to it.
 * Construction asks the resource cache first and builds an implementation only on a miss, then
 * lets the cache decide which instance is kept. The device spaces bypass the cache: they live in
 * one static structure, and their handles do not own them. Since copies share an implementation, a
 * setter called through one handle is seen through all of them.
 */
#include "PDF/ColorSpace.h"

#include "Common/Exception.h"
#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Color/DeviceCMYK.h"
#include "PDF/Color/DeviceGray.h"
#include "PDF/Color/DeviceRGB.h"
#include "PDF/Color/Pattern.h"
#include "SDF/Name.h"

namespace mvn {
namespace PDF {

namespace {

// The process-wide device spaces and the Pattern space without base: static names, the
// implementations over them and non-owning handles, torn down in reverse order at exit.
struct DeviceSpaces {
    // Members are constructed in declaration order, so each name exists before the implementation
    // that takes its address, and each implementation before its handle. Keep the three groups in
    // this order.
    SDF::Name gray_name{"DeviceGray"};
    SDF::Name rgb_name{"DeviceRGB"};
    SDF::Name cmyk_name{"DeviceCMYK"};
    SDF::Name pattern_name{"Pattern"};
    Color::DeviceGray gray{&gray_name};
    Color::DeviceRGB rgb{&rgb_name};
    Color::DeviceCMYK cmyk{&cmyk_name};
    Color::Pattern pattern{&pattern_name};
    ColorSpace gray_cs{&gray};
    ColorSpace rgb_cs{&rgb};
    ColorSpace cmyk_cs{&cmyk};
    ColorSpace pattern_cs{&pattern};
};

// Made on first use; the toolkit's start-up unit (Quintrel) makes it before the main function,
// in the fixed order of the process-wide objects.
DeviceSpaces& GetDeviceSpaces()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static DeviceSpaces spaces;
    return spaces;
}

}  // namespace

ColorSpace::ColorSpace(SDF::Obj* obj) : m_ptr(SDF::SharedResourcePtr::FromCache(obj))
{
    if (m_ptr.IsNotNull()) {
        // The cache stores resources of any kind, so the type is checked here once; GetImpl relies
        // on it for its unchecked cast.
        MVN_ASSERT(dynamic_cast<Color::ColorSpaceImpl*>(m_ptr.Get()) != nullptr,
                   "mvn::PDF::ColorSpace::ColorSpace", "Corrupt CS");
        return;
    }
    // Returning before Create leaves the handle empty for a null object.
    if (obj == nullptr) return;
    Color::ColorSpaceImpl* impl = Color::ColorSpaceImpl::Create(obj);
    // m_ptr may come back holding another instance than `impl`, hence the comparison below. When
    // they are equal, the shared pointer has the implementation and it must not be deleted here.
    SDF::SharedResourcePtr::FromResource(impl, m_ptr);
    // The cache already held a resource for the object: the new one is not needed.
    if (m_ptr.Get() != impl) delete impl;
}

// The flag keeps the handle from deleting its target, which matters because the process-wide
// implementations are struct members and were not allocated with new.
ColorSpace::ColorSpace(Color::ColorSpaceImpl* impl) : m_ptr(impl, true) {}

ColorSpace ColorSpace::CreateDeviceGray() { return GetDeviceSpaces().gray_cs; }

ColorSpace ColorSpace::CreateDeviceRGB() { return GetDeviceSpaces().rgb_cs; }

ColorSpace ColorSpace::CreateDeviceCMYK() { return GetDeviceSpaces().cmyk_cs; }

ColorSpace::Type ColorSpace::GetColorSpaceType(SDF::Obj* obj)
{
    return Color::ColorSpaceImpl::GetColorSpaceType(obj);
}

Color::ColorSpaceImpl* ColorSpace::GetImpl() const
{
    // An empty handle gives null here, which the forwarding methods below dereference without a
    // test.
    return static_cast<Color::ColorSpaceImpl*>(m_ptr.Get());
}

SDF::Obj* ColorSpace::GetSDFObj() const
{
    return m_ptr.IsNull() ? nullptr : m_ptr.Get()->GetSDFObj();
}

ColorSpace::Type ColorSpace::GetType() const { return GetImpl()->GetType(); }

int ColorSpace::GetComponentNum() const { return GetImpl()->GetComponentNum(); }

void ColorSpace::InitColor(Common::ColorValue& color) const { GetImpl()->InitColor(color); }

void ColorSpace::InitComponentRanges(std::vector<double>& low, std::vector<double>& width) const
{
    GetImpl()->InitComponentRanges(low, width);
}

void ColorSpace::ConvertPixelToGray(const std::uint8_t* in, std::uint8_t* out) const
{
    // The length is one byte, which is a whole pixel only in a one-component space; an RGB pixel
    // would need three.
    GetImpl()->ConvertBufferToGray(in, 1, out);
}

void ColorSpace::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) const
{
    GetImpl()->ConvertToGray(in, out);
}

void ColorSpace::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) const
{
    GetImpl()->ConvertToRGB(in, out);
}

void ColorSpace::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) const
{
    GetImpl()->ConvertToCMYK(in, out);
}

// `len` counts input bytes, not pixels: 300 bytes in a three-component space are 100 pixels and
// produce 300 bytes here, or 400 in the CMYK variant.
void ColorSpace::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len,
                                    std::uint8_t* out) const
{
    GetImpl()->ConvertBufferToRGB(in, len, out);
}

void ColorSpace::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len,
                                     std::uint8_t* out) const
{
    GetImpl()->ConvertBufferToCMYK(in, len, out);
}

ColorSpace ColorSpace::GetAlternateColorSpace() const
{
    return GetImpl()->GetAlternateColorSpace();
}

// Const applies to the handle only: the call changes the shared implementation, and so every
// colour space made from the same object.
void ColorSpace::SetAlternateColorSpace(const ColorSpace& cs) const
{
    GetImpl()->SetAlternateColorSpace(cs);
}

ColorSpace ColorSpace::GetBaseColorSpace() const { return GetImpl()->GetBaseColorSpace(); }

void ColorSpace::SetBaseColorSpace(const ColorSpace& cs) const { GetImpl()->SetBaseColorSpace(cs); }

int ColorSpace::GetHighVal() const { return GetImpl()->GetHighVal(); }

std::uint8_t* ColorSpace::GetLookupTable() const { return GetImpl()->GetLookupTable(); }

void ColorSpace::GetBaseColor(std::uint8_t index, Common::ColorValue& out) const
{
    GetImpl()->GetBaseColor(index, out);
}

Function ColorSpace::GetTintFunction() const { return GetImpl()->GetTintFunction(); }

bool ColorSpace::IsAll() const { return GetImpl()->IsAll(); }

bool ColorSpace::IsNone() const { return GetImpl()->IsNone(); }

// For a Separation the result points into the implementation, so keep an owning handle while using
// it.
const std::int32_t* ColorSpace::GetProcessColorants() const
{
    return GetImpl()->GetProcessColorants();
}

const std::int32_t* ColorSpace::GetProcessColorantMap() const
{
    return GetImpl()->GetProcessColorantMap();
}

}  // namespace PDF
}  // namespace mvn
