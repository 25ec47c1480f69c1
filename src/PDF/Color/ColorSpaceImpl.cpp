/*
 * Maps a colour-space object to its family and builds the matching implementation, and supplies
 * the behaviour that families inherit when they override nothing. Create relies on
 * GetColorSpaceType for the choice, so a new family needs both a name in the table and a case in
 * the switch. Of the inherited operations, some answer with an empty handle or null, while those
 * that make sense for particular families only throw. The gray buffer conversion is built on the
 * family's own ConvertToGray.
 */
#include "PDF/Color/ColorSpaceImpl.h"

#include <cstring>

#include "Common/Exception.h"
#include "PDF/Color/CalGray.h"
#include "PDF/Color/CalRGB.h"
#include "PDF/Color/ColorUtil.h"
#include "PDF/Color/DeviceCMYK.h"
#include "PDF/Color/DeviceGray.h"
#include "PDF/Color/DeviceN.h"
#include "PDF/Color/DeviceRGB.h"
#include "PDF/Color/ICC.h"
#include "PDF/Color/Indexed.h"
#include "PDF/Color/Lab.h"
#include "PDF/Color/Pattern.h"
#include "PDF/Color/Separation.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Color {

// The object behind mp_obj is not deleted here; this class just points to it.
ColorSpaceImpl::~ColorSpaceImpl() = default;

SDF::Obj* ColorSpaceImpl::GetSDFObj() { return mp_obj; }

void ColorSpaceImpl::InitComponentRanges(std::vector<double>& low, std::vector<double>& width)
{
    const int n = GetComponentNum();
    low.assign(n, 0.0);
    width.assign(n, 1.0);
}

void ColorSpaceImpl::ConvertBufferToGray(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    const int n = GetComponentNum();
    // Without components there is no pixel size to divide by, so the output is left untouched.
    if (n <= 0) return;
    const bool is_index = GetType() == ColorSpace::e_indexed;
    Common::ColorValue scratch;
    // The count is set before Data() is taken, because the pointer c is kept for the whole loop.
    scratch.SetColorantCount(n);
    double* c = scratch.Data();
    for (std::size_t pixels = len / static_cast<std::size_t>(n); pixels > 0; --pixels) {
        // A palette index must stay whole: byte 5 becomes 5.0 for an Indexed space, but 5 / 255
        // elsewhere.
        for (int i = 0; i < n; ++i) c[i] = is_index ? in[i] : in[i] / 255.0;
        in += n;
        // The gray result replaces component 0 of the scratch value, which is why c[0] is read
        // next and all n components are refilled for each pixel. For a CalRGB pixel 255, 0, 0 the
        // gray is 0.299, and 0.299 × 255 = 76.245 is stored as 76.
        ConvertToGray(scratch, scratch);
        *out++ = ToByte(c[0]);
    }
}

// An empty handle instead of an exception lets a caller ask a space of unknown family whether it
// has an alternate.
ColorSpace ColorSpaceImpl::GetAlternateColorSpace() { return ColorSpace(); }

void ColorSpaceImpl::SetAlternateColorSpace(const ColorSpace&) {}

ColorSpace ColorSpaceImpl::GetBaseColorSpace() { return ColorSpace(); }

void ColorSpaceImpl::SetBaseColorSpace(const ColorSpace&) {}

int ColorSpaceImpl::GetHighVal()
{
    MVN_ASSERT(false, "mvn::PDF::Color::ColorSpaceImpl::GetHighVal",
               "GetHighVal() can't be applied to this type of color space.");
    // Not reached once the assertion throws; it gives the function a value to return on paper.
    return 0;
}

std::uint8_t* ColorSpaceImpl::GetLookupTable()
{
    MVN_ASSERT(false, "mvn::PDF::Color::ColorSpaceImpl::GetLookupTable",
               "GetLookupTable() can't be applied to this type of color space.");
    return nullptr;
}

void ColorSpaceImpl::GetBaseColor(std::uint8_t, Common::ColorValue&)
{
    MVN_ASSERT(false, "mvn::PDF::Color::ColorSpaceImpl::GetBaseColor",
               "GetBaseColor() can't be applied to this type of color space.");
}

Function ColorSpaceImpl::GetTintFunction()
{
    MVN_ASSERT(false, "mvn::PDF::Color::ColorSpaceImpl::GetTintFunction",
               "GetTintFunction() can't be applied to this type of color space.");
    return Function();
}

bool ColorSpaceImpl::IsAll()
{
    MVN_ASSERT(false, "mvn::PDF::Color::ColorSpaceImpl::IsAll",
               "IsAll() can't be applied to this type of color space.");
    return false;
}

bool ColorSpaceImpl::IsNone()
{
    MVN_ASSERT(false, "mvn::PDF::Color::ColorSpaceImpl::IsNone",
               "IsNone() can't be applied to this type of color space.");
    return false;
}

// Null means that the space has no process colorants to report, so callers must test the pointer
// before indexing it.
const std::int32_t* ColorSpaceImpl::GetProcessColorants() { return nullptr; }

const std::int32_t* ColorSpaceImpl::GetProcessColorantMap() { return nullptr; }

ColorSpace::Type ColorSpaceImpl::GetColorSpaceType(SDF::Obj* obj)
{
    // A missing object is answered with e_null, the same result as an unknown name, so callers
    // have one value to test.
    if (obj == nullptr) return ColorSpace::e_null;
    SDF::Obj* name = obj;
    if (obj->IsArray()) {
        // In an array the family name is the first element, as in [/CalGray dict]; a bare name
        // stands for itself.
        name = obj->GetAt(0);
    } else if (obj->IsStream() && obj->FindObj("N") != nullptr) {
        // A stream carries no family name, so its N entry, the component count of an ICC profile
        // stream, is what identifies it.
        return ColorSpace::e_icc;
    }
    const char* s = name->GetName();
    struct Entry {
        const char* name;
        ColorSpace::Type type;
    };
    static constexpr Entry k_families[] = {{"DeviceRGB", ColorSpace::e_device_rgb},
                                           {"RGB", ColorSpace::e_device_rgb},
                                           {"DeviceGray", ColorSpace::e_device_gray},
                                           {"G", ColorSpace::e_device_gray},
                                           {"DeviceCMYK", ColorSpace::e_device_cmyk},
                                           {"CMYK", ColorSpace::e_device_cmyk},
                                           {"ICCBased", ColorSpace::e_icc},
                                           {"Indexed", ColorSpace::e_indexed},
                                           {"I", ColorSpace::e_indexed},
                                           {"CalGray", ColorSpace::e_cal_gray},
                                           {"CalRGB", ColorSpace::e_cal_rgb},
                                           {"Lab", ColorSpace::e_lab},
                                           {"Separation", ColorSpace::e_separation},
                                           {"DeviceN", ColorSpace::e_device_n},
                                           {"Pattern", ColorSpace::e_pattern}};
    for (const Entry& e : k_families)
        if (std::strcmp(s, e.name) == 0) return e.type;
    return ColorSpace::e_null;
}

ColorSpaceImpl* ColorSpaceImpl::Create(SDF::Obj* obj)
{
    // The guard stays alive until the function returns and so covers the constructors called
    // below. A space whose definition leads back to the same object then throws instead of
    // recursing without end.
    SDF::ResourceCreationGuard guard(obj, "mvn::PDF::Color::ColorSpaceImpl::Create",
                                     "Color space refers to itself.");
    switch (GetColorSpaceType(obj)) {
    case ColorSpace::e_device_gray: return new DeviceGray(obj);
    case ColorSpace::e_device_rgb: return new DeviceRGB(obj);
    case ColorSpace::e_device_cmyk: return new DeviceCMYK(obj);
    case ColorSpace::e_cal_gray: return new CalGray(obj);
    case ColorSpace::e_cal_rgb: return new CalRGB(obj);
    case ColorSpace::e_lab: return new Lab(obj);
    case ColorSpace::e_icc: return new ICC(obj);
    case ColorSpace::e_indexed: return new Indexed(obj);
    case ColorSpace::e_pattern: return new Pattern(obj);
    case ColorSpace::e_separation: return new Separation(obj);
    case ColorSpace::e_device_n: return new DeviceN(obj);
    // Types without a case, e_null among them, leave the switch and reach the assertion.
    default: break;
    }
    MVN_ASSERT(false, "mvn::PDF::Color::ColorSpaceImpl::Create", "Unknown color space.");
    return nullptr;
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
