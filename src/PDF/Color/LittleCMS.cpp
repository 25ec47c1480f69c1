#include "PDF/Color/LittleCMS.h"

#include <lcms2.h>

#include <algorithm>
#include <new>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Color/LCMSColorProfile.h"
#include "PDF/Color/LCMSTransform.h"

namespace mvn {
namespace CMS {

namespace {

void SilentErrorHandler(cmsContext, cmsUInt32Number, const char*) {}

// The 8-bit interleaved format of a profile's data colour space, or 0 when Little CMS has
// none for it.
cmsUInt32Number FormatOf(cmsHPROFILE profile, int& channels)
{
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    channels = static_cast<int>(cmsChannelsOf(space));
    const int pixel_type = _cmsLCMScolorSpace(space);
    if (pixel_type <= 0 || channels < 1 || channels > LCMSTransform::k_max_channels) return 0;
    return COLORSPACE_SH(pixel_type) | CHANNELS_SH(channels) | BYTES_SH(1);
}

}  // namespace

CMSBase* CMSBase::CreateLittleCMS() { return new (std::nothrow) LittleCMS(); }

LittleCMS::LittleCMS() { cmsSetLogErrorHandler(SilentErrorHandler); }

LittleCMS::~LittleCMS() = default;

ColorProfile* LittleCMS::GetDefaultGrayProfile()
{
    if (mp_gray_profile == nullptr) {
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        if (curve == nullptr) return nullptr;
        cmsHPROFILE handle = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
        if (handle) mp_gray_profile = new LCMSColorProfile(handle);
    }
    return mp_gray_profile;
}

ColorProfile* LittleCMS::OpenProfile(Filters::Filter* filter, std::size_t size_hint)
{
    void* handle = LCMSColorProfile::OpenHandle(filter, size_hint);
    return handle ? new LCMSColorProfile(handle) : nullptr;
}

ColorTransform* LittleCMS::CreateTransform(ColorProfile* source, ColorProfile* dest)
{
    auto* src = dynamic_cast<LCMSColorProfile*>(source);
    auto* dst = dynamic_cast<LCMSColorProfile*>(dest);
    if (src == nullptr || dst == nullptr) return nullptr;
    int in_channels = 0;
    int out_channels = 0;
    const cmsUInt32Number in_format = FormatOf(src->GetHandle(), in_channels);
    const cmsUInt32Number out_format = FormatOf(dst->GetHandle(), out_channels);
    if (in_format == 0 || out_format == 0) return nullptr;
    // Between the engine's own profiles, which outlive its transforms, a transform from or
    // to the built-in CMYK profile makes its table when it has pixels enough to earn it.
    const auto own = [this](ColorProfile* p) {
        return p == mp_cmyk_profile || p == mp_rgb_profile || p == mp_gray_profile;
    };
    if (mp_cmyk_profile && (source == mp_cmyk_profile || dest == mp_cmyk_profile) && own(source) &&
        own(dest))
        return LCMSTransform::CreateDeferred(src->GetHandle(), in_format, dst->GetHandle(),
                                             out_format, in_channels, out_channels);
    cmsHTRANSFORM handle = cmsCreateTransform(src->GetHandle(), in_format, dst->GetHandle(),
                                              out_format, INTENT_PERCEPTUAL, 0);
    if (handle == nullptr) return nullptr;
    return new LCMSTransform(handle, in_channels, out_channels);
}

bool LittleCMS::LoadBuiltInRGBProfile()
{
    if (!CMSBase::LoadBuiltInRGBProfile()) return false;
    auto* profile = dynamic_cast<LCMSColorProfile*>(mp_rgb_profile);
    if (profile == nullptr) return true;
    // IEC 61966-2-1: Y = ((a X + b) ^ g) for X >= d, else c X.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    if (curve == nullptr) return true;
    cmsHPROFILE handle = profile->GetHandle();
    for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
        cmsWriteTag(handle, tag, curve);
    cmsFreeToneCurve(curve);
    return true;
}

ColorProfile* LittleCMS::CreateLabProfile(double x, double y, double z)
{
    const cmsCIEXYZ xyz = {x, y, z};
    cmsCIExyY white;
    cmsXYZ2xyY(&white, &xyz);
    cmsHPROFILE handle = cmsCreateLab2Profile(&white);
    if (handle == nullptr) return nullptr;
    return new LCMSColorProfile(handle);
}

}  // namespace CMS
}  // namespace mvn
