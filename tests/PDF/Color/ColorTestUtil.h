#pragma once
// Helpers of the colour tests: switching colour management on and off, colour spaces made
// from PDF syntax, and ICC profiles made with Little CMS.

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "PDF/Color/CMSBase.h"
#include "PDF/ColorSpace.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/Quintrel.h"

namespace mvn {
namespace test {

// Colour management on (the Little CMS engine) or off for the life of the object; off again
// afterwards.
class ColorManagement {
public:
    explicit ColorManagement(bool on) { Quintrel::SetColorManagement(on ? 0 : 2); }
    ~ColorManagement() { Quintrel::SetColorManagement(2); }
    ColorManagement(const ColorManagement&) = delete;
    ColorManagement& operator=(const ColorManagement&) = delete;
};

// A colour space over a free-standing object written in PDF syntax; keeps the object.
struct TestCS {
    explicit TestCS(const std::string& text) : obj(ParseObj(text)), cs(obj.get()) {}
    TestCS(std::unique_ptr<SDF::Obj> o) : obj(std::move(o)), cs(obj.get()) {}
    std::unique_ptr<SDF::Obj> obj;
    PDF::ColorSpace cs;
};

// The message of the exception that `f` raises, or "".
template <typename F>
std::string ErrorOf(F f)
{
    try {
        f();
    } catch (const Common::Exception& e) {
        return e.GetMessage();
    }
    return "";
}

inline Common::ColorValue CV(double a, double b = 0, double c = 0, double d = 0)
{
    return Common::ColorValue(a, b, c, d);
}

// The bytes of a Little CMS profile (closed here).
inline std::vector<std::uint8_t> ProfileBytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// sRGB; `version` sets the header's version.
inline std::vector<std::uint8_t> SRGBProfile(double version = 2.1)
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(p, version);
    return ProfileBytes(p);
}

inline std::vector<std::uint8_t> GrayProfile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsSetProfileVersion(p, 2.1);
    return ProfileBytes(p);
}

// A Lab identity profile of the colour-space class.
inline std::vector<std::uint8_t> LabProfile()
{
    cmsHPROFILE p = cmsCreateLab2Profile(cmsD50_xyY());
    cmsSetDeviceClass(p, cmsSigColorSpaceClass);
    return ProfileBytes(p);
}

}  // namespace test
}  // namespace mvn
