/*
 * Opens ICC profiles and runs colour transforms through Little CMS. CreateTransform reduces each
 * profile's data colour space to a PixelKind, which fixes both the pixel format given to the
 * library and the channel count used to step through memory. It builds two library transforms for
 * the same pair of profiles, one for single colours and one for buffers, and the ICM2Transform it
 * returns owns both.
 */
#include "PDF/Color/ICM2.h"

#include <lcms2.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace CMS {

namespace {

// Drops the library's messages; code here learns of a failure from a null handle.
void SilentErrorHandler(cmsContext, cmsUInt32Number, const char*) {}

// The pixel kind a profile's data colour space is handled as.
enum PixelKind { k_gray, k_rgb, k_cmyk, k_lab };

PixelKind KindOf(cmsHPROFILE profile)
{
    switch (cmsGetColorSpace(profile)) {
    case cmsSigGrayData: return k_gray;
    case cmsSigCmykData: return k_cmyk;
    case cmsSigLabData: return k_lab;
    default: return k_rgb;
    }
}

// Must agree with Format8 and Format16, because TransformBuffer advances its pointers by this
// count while the library reads and writes by the format.
int ChannelsOf(PixelKind kind) { return kind == k_gray ? 1 : (kind == k_cmyk ? 4 : 3); }

cmsUInt32Number Format8(PixelKind kind)
{
    switch (kind) {
    case k_gray: return TYPE_GRAY_8;
    case k_cmyk: return TYPE_CMYK_8;
    case k_lab: return TYPE_Lab_8;
    default: return TYPE_RGB_8;
    }
}

cmsUInt32Number Format16(PixelKind kind)
{
    switch (kind) {
    case k_gray: return TYPE_GRAY_16;
    case k_cmyk: return TYPE_CMYK_16;
    case k_lab: return TYPE_Lab_16;
    default: return TYPE_RGB_16;
    }
}

std::uint16_t ToWord(double v)
{
    // Written as a negated comparison so that NaN also gives 0. With the next test it keeps the
    // cast in range; 0.5 gives 32767, as the fraction is cut off.
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 65535;
    return static_cast<std::uint16_t>(v * 65535.0);
}

}  // namespace

bool ICM2ColorProfile::IsValid()
{
    return cmsGetColorSpace(GetHandle()) != 0 && cmsGetPCS(GetHandle()) != 0;
}

int ICM2ColorProfile::GetChannelCount()
{
    const cmsColorSpaceSignature space = cmsGetColorSpace(GetHandle());
    if (space == cmsSigCmykData || space == cmsSig4colorData) return 4;
    if (space == cmsSigGrayData) return 1;
    return 3;
}

ICM2Transform::ICM2Transform(void* single, void* buffer, int in_channels, int out_channels)
    : mp_single(single), mp_buffer(buffer), m_in_channels(in_channels), m_out_channels(out_channels)
{
}

ICM2Transform::~ICM2Transform()
{
    cmsDeleteTransform(mp_single);
    cmsDeleteTransform(mp_buffer);
}

void ICM2Transform::Transform(const double* in, double* out)
{
    // Four words are enough, since ChannelsOf returns at most 4. The input is copied in full
    // before out is written, so both may be the same array.
    std::uint16_t src[4];
    std::uint16_t dst[4];
    for (int i = 0; i < m_in_channels; ++i) src[i] = ToWord(in[i]);
    cmsDoTransform(mp_single, src, dst, 1);
    for (int i = 0; i < m_out_channels; ++i) out[i] = dst[i] / 65535.0;
}

void ICM2Transform::TransformBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    std::size_t pixels = len / static_cast<std::size_t>(m_in_channels);
    // The library takes a 32-bit pixel count, so a longer buffer is passed in pieces; a plain cast
    // would cut the count short.
    constexpr std::size_t k_chunk = std::numeric_limits<cmsUInt32Number>::max();
    while (pixels > 0) {
        const std::size_t n = std::min(pixels, k_chunk);
        cmsDoTransform(mp_buffer, in, out, static_cast<cmsUInt32Number>(n));
        in += n * static_cast<std::size_t>(m_in_channels);
        out += n * static_cast<std::size_t>(m_out_channels);
        pixels -= n;
    }
}

// This call sets the handler of the library's global context, so it also affects other code in the
// process that uses that context.
ICM2::ICM2() { cmsSetLogErrorHandler(SilentErrorHandler); }

ICM2::~ICM2() = default;

ColorProfile* ICM2::GetDefaultGrayProfile() { return nullptr; }

ColorProfile* ICM2::OpenProfile(Filters::Filter* filter, std::size_t size_hint)
{
    void* handle = LCMSColorProfile::OpenHandle(filter, size_hint);
    // The caller owns the returned profile, as ICC does when it deletes the one it keeps.
    return handle ? new ICM2ColorProfile(handle) : nullptr;
}

ColorTransform* ICM2::CreateTransform(ColorProfile* source, ColorProfile* dest)
{
    // The cast gives null for a null profile and for one of another engine, and both are turned
    // down before a handle is read.
    auto* src = dynamic_cast<ICM2ColorProfile*>(source);
    auto* dst = dynamic_cast<ICM2ColorProfile*>(dest);
    if (src == nullptr || dst == nullptr) return nullptr;
    const PixelKind in_kind = KindOf(src->GetHandle());
    const PixelKind out_kind = KindOf(dst->GetHandle());
    // This flag asks the library for a finer precalculated table, which gives better accuracy for
    // more memory and a slower creation.
    const cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC;
    cmsHTRANSFORM single =
        cmsCreateTransform(src->GetHandle(), Format16(in_kind), dst->GetHandle(),
                           Format16(out_kind), INTENT_RELATIVE_COLORIMETRIC, flags);
    if (single == nullptr) return nullptr;
    cmsHTRANSFORM buffer =
        cmsCreateTransform(src->GetHandle(), Format8(in_kind), dst->GetHandle(), Format8(out_kind),
                           INTENT_RELATIVE_COLORIMETRIC, flags);
    if (buffer == nullptr) {
        // The first transform has no owner yet, so it has to be freed here.
        cmsDeleteTransform(single);
        return nullptr;
    }
    return new ICM2Transform(single, buffer, ChannelsOf(in_kind), ChannelsOf(out_kind));
}

}  // namespace CMS
}  // namespace mvn
