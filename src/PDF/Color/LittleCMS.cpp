/*
 * Makes profiles and transforms with Little CMS. CreateTransform checks both profiles, then takes
 * one of two ways: pairs of the engine's defaults that involve CMYK get a deferred transform, and
 * the others go to MakeOrShare, which may reuse a kept one. A mutex guards the kept list, and an
 * entry counts as long as its generation matches that of the default profiles. Failures show as
 * null or false results, since the library's error reports are discarded.
 */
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
    // Type 0 means any colour space in a Little CMS format, so it cannot describe the pixels. For
    // RGB the result below equals TYPE_RGB_8: three channels of one byte.
    if (pixel_type <= 0 || channels < 1 || channels > LCMSTransform::k_max_channels) return 0;
    return COLORSPACE_SH(pixel_type) | CHANNELS_SH(channels) | BYTES_SH(1);
}

// The two profiles of a transform with their 8-bit formats and channel counts.
struct Ends {
    LCMSColorProfile* source = nullptr;
    LCMSColorProfile* dest = nullptr;
    cmsUInt32Number in_format = 0;
    cmsUInt32Number out_format = 0;
    int in_channels = 0;
    int out_channels = 0;
};

// False when either profile is not this engine's or has no 8-bit format.
bool ReadEnds(ColorProfile* source, ColorProfile* dest, Ends& ends)
{
    ends.source = dynamic_cast<LCMSColorProfile*>(source);
    ends.dest = dynamic_cast<LCMSColorProfile*>(dest);
    if (ends.source == nullptr || ends.dest == nullptr) return false;
    ends.in_format = FormatOf(ends.source->GetHandle(), ends.in_channels);
    ends.out_format = FormatOf(ends.dest->GetHandle(), ends.out_channels);
    return ends.in_format != 0 && ends.out_format != 0;
}

}  // namespace

CMSBase* CMSBase::CreateLittleCMS() { return new (std::nothrow) LittleCMS(); }

// The handler is set on the library's default context, so it reaches beyond this object.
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
    std::vector<std::uint8_t> bytes;
    void* handle = LCMSColorProfile::OpenHandle(filter, size_hint, &bytes);
    if (handle == nullptr) return nullptr;
    // The bytes stay with the profile because CreateTransform passes them to MakeOrShare as the
    // key for sharing.
    return new LCMSColorProfile(
        handle, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

ColorTransform* LittleCMS::CreateTransform(ColorProfile* source, ColorProfile* dest)
{
    Ends ends;
    if (!ReadEnds(source, dest, ends)) return nullptr;
    // Between the engine's own profiles, which outlive its transforms, a transform from or
    // to the built-in CMYK profile makes its table when it has pixels enough to earn it.
    const auto own = [this](ColorProfile* p) {
        return p == mp_cmyk_profile || p == mp_rgb_profile || p == mp_gray_profile;
    };
    if (mp_cmyk_profile && (source == mp_cmyk_profile || dest == mp_cmyk_profile) && own(source) &&
        own(dest))
        return LCMSTransform::CreateDeferred(ends.source->GetHandle(), ends.in_format,
                                             ends.dest->GetHandle(), ends.out_format,
                                             ends.in_channels, ends.out_channels);
    // Only a transform from a profile opened from bytes into one of the engine's defaults is
    // kept: the defaults stay at their addresses until replaced (which the generation counts).
    const auto& bytes = ends.source->GetBytes();
    // A kept entry holds the bytes even after the profile is gone, so the size limit bounds
    // memory: 16 entries of 4 MiB are 64 MiB of profile data.
    const bool keep = !own(source) && own(dest) && bytes && bytes->size() <= kMaxSharedBytes;
    return MakeOrShare(ends.source->GetHandle(), ends.in_format, ends.in_channels,
                       keep ? bytes : nullptr, ends.dest->GetHandle(), dest, ends.out_format,
                       ends.out_channels);
}

bool LittleCMS::CanTransform(ColorProfile* source, ColorProfile* dest)
{
    Ends ends;
    if (!ReadEnds(source, dest, ends)) return false;
    // Without the sampled table and the pixel cache this is a cheap test of whether the two
    // profiles can be linked.
    cmsHTRANSFORM handle = cmsCreateTransform(
        ends.source->GetHandle(), ends.in_format, ends.dest->GetHandle(), ends.out_format,
        INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    if (handle == nullptr) return false;
    cmsDeleteTransform(handle);
    return true;
}

ColorTransform* LittleCMS::MakeOrShare(
    void* source, std::uint32_t in_format, int in_channels,
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, void* dest_handle,
    const ColorProfile* dest, std::uint32_t out_format, int out_channels)
{
    if (bytes) {
        const std::lock_guard<std::mutex> lock(m_shared_mutex);
        for (auto it = m_shared.begin(); it != m_shared.end();) {
            // A new default profile could be allocated at the address of a replaced one, so an
            // equal dest proves nothing across generations.
            if (it->generation != m_profile_generation) {
                it = m_shared.erase(it);
                continue;
            }
            // Equal pointers save comparing the bytes; equal bytes match separate copies of one
            // profile.
            if (it->dest == dest && (it->source == bytes || *it->source == *bytes)) {
                // Splicing moves the node without invalidating the iterator, so the entry can
                // still be read below.
                m_shared.splice(m_shared.begin(), m_shared, it);
                return new LCMSTransform(it->handle, it->in_channels, it->out_channels);
            }
            ++it;
        }
    }
    // The lock is not held here, so other threads can use the list while this transform is
    // sampled.
    cmsHTRANSFORM handle =
        cmsCreateTransform(source, in_format, dest_handle, out_format, INTENT_PERCEPTUAL, 0);
    if (handle == nullptr) return nullptr;
    std::shared_ptr<void> shared = LCMSTransform::Own(handle);
    if (!bytes) return new LCMSTransform(std::move(shared), in_channels, out_channels);
    const std::lock_guard<std::mutex> lock(m_shared_mutex);
    m_shared.push_front(
        Shared{bytes, dest, m_profile_generation, shared, in_channels, out_channels});
    // One entry was added, so dropping one is enough. Transforms already handed out hold their own
    // share of the handle and outlive the entry.
    if (m_shared.size() > kMaxShared) m_shared.pop_back();
    return new LCMSTransform(std::move(shared), in_channels, out_channels);
}

std::size_t LittleCMS::SharedTransformCount()
{
    const std::lock_guard<std::mutex> lock(m_shared_mutex);
    return m_shared.size();
}

bool LittleCMS::LoadBuiltInRGBProfile()
{
    if (!CMSBase::LoadBuiltInRGBProfile()) return false;
    auto* profile = dynamic_cast<LCMSColorProfile*>(mp_rgb_profile);
    if (profile == nullptr) return true;
    // IEC 61966-2-1: Y = ((a X + b) ^ g) for X >= d, else c X.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // A failure here still returns true, as the profile is loaded and keeps its sampled curves. At
    // X = 0.04045 both branches of the formula give about 0.00313.
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    if (curve == nullptr) return true;
    cmsHPROFILE handle = profile->GetHandle();
    // This changes the loaded profile itself, so transforms made from it earlier would keep the
    // old curves. cmsWriteTag stores a copy, which lets one curve serve three tags and be freed
    // afterwards.
    for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
        cmsWriteTag(handle, tag, curve);
    cmsFreeToneCurve(curve);
    return true;
}

ColorProfile* LittleCMS::CreateLabProfile(double x, double y, double z)
{
    const cmsCIEXYZ xyz = {x, y, z};
    cmsCIExyY white;
    // The white is needed as chromaticities: XYZ of 0.9505, 1, 1.089 becomes x = 0.3127, y =
    // 0.3290, Y = 1.
    cmsXYZ2xyY(&white, &xyz);
    cmsHPROFILE handle = cmsCreateLab2Profile(&white);
    if (handle == nullptr) return nullptr;
    return new LCMSColorProfile(handle);
}

}  // namespace CMS
}  // namespace mvn
