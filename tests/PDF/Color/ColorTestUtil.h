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

// A version 4 profile of `device_class` and `space` with a Lab connection space and a D50 white
// point, its tables yet to be written.
inline cmsHPROFILE LabConnectedProfile(cmsProfileClassSignature device_class,
                                       cmsColorSpaceSignature space)
{
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, device_class);
    cmsSetColorSpace(p, space);
    cmsSetPCS(p, cmsSigLabData);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return p;
}

// A version 4 output profile of CMYK data with a Lab connection space, of two-point tables: the
// inks darken the lightness alone (no hue), lightness goes back into black ink only.
inline std::vector<std::uint8_t> CMYKProfile()
{
    cmsHPROFILE p = LabConnectedProfile(cmsSigOutputClass, cmsSigCmykData);
    // 16-bit Lab: L 0..100 as 0..0xFFFF, a and b 0 as 0x8080.
    const auto to_lab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
        double light = 1;
        for (int i = 0; i < 4; ++i) light *= 1 - in[i] / 65535.0 * 0.8;
        out[0] = static_cast<cmsUInt16Number>(light * 0xFFFF);
        out[1] = out[2] = 0x8080;
        return 1;
    };
    const auto to_ink = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
        out[0] = out[1] = out[2] = 0;
        out[3] = static_cast<cmsUInt16Number>(0xFFFF - in[0]);
        return 1;
    };
    const struct {
        cmsTagSignature tag;
        int in, out;
        cmsSAMPLER16 sampler;
    } tables[] = {{cmsSigAToB0Tag, 4, 3, to_lab}, {cmsSigBToA0Tag, 3, 4, to_ink}};
    for (const auto& t : tables) {
        cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, t.in, t.out);
        cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, t.in, t.out, nullptr);
        cmsStageSampleCLut16bit(clut, t.sampler, nullptr, 0);
        // A version 4 table has curves on either side of its grid: identities here.
        cmsPipelineInsertStage(pipeline, cmsAT_END,
                               cmsStageAllocToneCurves(nullptr, t.in, nullptr));
        cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
        cmsPipelineInsertStage(pipeline, cmsAT_END,
                               cmsStageAllocToneCurves(nullptr, t.out, nullptr));
        cmsWriteTag(p, t.tag, pipeline);
        cmsPipelineFree(pipeline);
    }
    return ProfileBytes(p);
}

// A Lab identity profile of the colour-space class.
inline std::vector<std::uint8_t> LabProfile()
{
    cmsHPROFILE p = cmsCreateLab2Profile(cmsD50_xyY());
    cmsSetDeviceClass(p, cmsSigColorSpaceClass);
    return ProfileBytes(p);
}

// The profile of the tests above by its colour space: gray, rgb, cmyk or lab.
inline std::vector<std::uint8_t> ProfileOf(const std::string& space)
{
    if (space == "gray") return GrayProfile();
    if (space == "rgb") return SRGBProfile();
    if (space == "cmyk") return CMYKProfile();
    return LabProfile();
}

}  // namespace test
}  // namespace mvn
