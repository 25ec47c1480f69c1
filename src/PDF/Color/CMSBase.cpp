/*
 * Keeps the default gray, RGB and CMYK profiles and the transforms between them, and owns them
 * all. RGB and CMYK profiles are inflated from built-in data on first request, and transforms are
 * made from the profiles on first use and then reused. Replacing a default profile therefore has
 * to drop the transforms made from it. AdoptDefaultProfile tries a candidate in both directions
 * before it goes through the same setters.
 */
#include "PDF/Color/CMSBase.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FlateDecode.h"
#include "PDF/Color/BuiltInProfiles.h"

namespace mvn {
namespace CMS {

ColorProfile::~ColorProfile() = default;
ColorTransform::~ColorTransform() = default;

bool IsWholeProfile(const std::uint8_t* data, std::size_t size)
{
    // The header, then the tag count and the table of tags, 12 bytes each: signature, offset
    // and size, big-endian.
    constexpr std::uint64_t k_header = 128;
    constexpr std::uint64_t k_tag_table = k_header + 4;
    // From here on bytes 0 to 131 can be read, which covers both the declared size and the tag
    // count.
    if (data == nullptr || size < k_tag_table) return false;
    const auto read32 = [data](std::uint64_t at) {
        return std::uint64_t(data[at]) << 24 | std::uint64_t(data[at + 1]) << 16 |
               std::uint64_t(data[at + 2]) << 8 | std::uint64_t(data[at + 3]);
    };
    const std::uint64_t declared = read32(0);
    if (declared < k_tag_table || declared > size) return false;
    const std::uint64_t tags = read32(k_header);
    // With 2 tags the table ends at 132 + 24 = 156, so at least 156 bytes must be declared. The
    // 64-bit arithmetic keeps a huge tag count, or an offset plus size below, from wrapping round
    // to a small value.
    if (k_tag_table + 12 * tags > declared) return false;
    for (std::uint64_t i = 0; i < tags; ++i) {
        const std::uint64_t entry = k_tag_table + 12 * i;
        if (read32(entry + 4) + read32(entry + 8) > declared) return false;
    }
    return true;
}

// Transforms go first, so that none outlives the profiles it was made from.
CMSBase::~CMSBase()
{
    delete mp_cmyk2rgb;
    delete mp_rgb2cmyk;
    delete mp_gray2rgb;
    delete mp_gray2cmyk;
    delete mp_gray_profile;
    delete mp_rgb_profile;
    delete mp_cmyk_profile;
}

ColorProfile* CMSBase::GetDefaultRGBProfile()
{
    if (mp_rgb_profile == nullptr) LoadBuiltInRGBProfile();
    return mp_rgb_profile;
}

ColorProfile* CMSBase::GetDefaultCMYKProfile()
{
    if (mp_cmyk_profile == nullptr) LoadBuiltInCMYKProfile();
    return mp_cmyk_profile;
}

ColorTransform* CMSBase::GetCachedTransform(ColorTransform*& slot, ColorProfile* source,
                                            ColorProfile* dest)
{
    // A null result is not remembered as a failure: the slot stays empty and the next call tries
    // again.
    if (slot == nullptr && source != nullptr && dest != nullptr)
        slot = CreateTransform(source, dest);
    return slot;
}

// Each asks for the profiles only while the transform is missing, so that the CMYK profile is
// not inflated before it is needed.
ColorTransform* CMSBase::GetRGB2CMYKTransform()
{
    if (mp_rgb2cmyk) return mp_rgb2cmyk;
    ColorProfile* source = GetDefaultRGBProfile();
    // Without a source the destination is not even asked for, and the null pair makes
    // GetCachedTransform return the empty slot.
    return GetCachedTransform(mp_rgb2cmyk, source, source ? GetDefaultCMYKProfile() : nullptr);
}

ColorTransform* CMSBase::GetCMYK2RGBTransform()
{
    if (mp_cmyk2rgb) return mp_cmyk2rgb;
    ColorProfile* source = GetDefaultCMYKProfile();
    return GetCachedTransform(mp_cmyk2rgb, source, source ? GetDefaultRGBProfile() : nullptr);
}

ColorTransform* CMSBase::GetGray2RGBTransform()
{
    if (mp_gray2rgb) return mp_gray2rgb;
    ColorProfile* source = GetDefaultGrayProfile();
    return GetCachedTransform(mp_gray2rgb, source, source ? GetDefaultRGBProfile() : nullptr);
}

ColorTransform* CMSBase::GetGray2CMYKTransform()
{
    if (mp_gray2cmyk) return mp_gray2cmyk;
    ColorProfile* source = GetDefaultGrayProfile();
    return GetCachedTransform(mp_gray2cmyk, source, source ? GetDefaultCMYKProfile() : nullptr);
}

// Builds a whole transform and throws it away, so it costs as much as making one and fills no
// cache slot.
bool CMSBase::CanTransform(ColorProfile* source, ColorProfile* dest)
{
    return std::unique_ptr<ColorTransform>(CreateTransform(source, dest)) != nullptr;
}

ColorProfile* CMSBase::CreateLabProfile(double, double, double) { return nullptr; }

// True means that opening was tried, not that it worked: the slot may still be null afterwards.
// False means that the slot was already filled.
bool CMSBase::LoadBuiltIn(ColorProfile*& slot, const unsigned char* data, std::size_t size)
{
    if (slot) return false;
    auto* source = new Filters::ExtBufInputFilter(data, size);
    auto* inflate = new Filters::FlateDecode(source, 4096);
    slot = OpenProfile(inflate, 2 * size);
    return true;
}

bool CMSBase::LoadBuiltInCMYKProfile()
{
    return LoadBuiltIn(mp_cmyk_profile, g_builtin_cmyk_profile, g_builtin_cmyk_profile_size);
}

bool CMSBase::LoadBuiltInRGBProfile()
{
    const bool loaded =
        LoadBuiltIn(mp_rgb_profile, g_builtin_rgb_profile, g_builtin_rgb_profile_size);
    // A profile already in the slot may have come from SetDefaultRGBProfile, so the flag changes
    // only when this call did the loading.
    if (loaded) m_builtin_rgb = mp_rgb_profile != nullptr;
    return loaded;
}

void CMSBase::DropTransforms(std::initializer_list<ColorTransform**> slots)
{
    for (ColorTransform** slot : slots) {
        delete *slot;
        *slot = nullptr;
    }
}

// Takes ownership of `profile`. Setting the current one again changes nothing; without that test
// it would be deleted and then stored. Null brings the built-in profile back at the next request.
// The gray to CMYK transform survives, as it does not involve RGB.
void CMSBase::SetDefaultRGBProfile(ColorProfile* profile)
{
    if (profile != mp_rgb_profile) {
        DropTransforms({&mp_gray2rgb, &mp_rgb2cmyk, &mp_cmyk2rgb});
        delete mp_rgb_profile;
        m_builtin_rgb = false;
        ++m_profile_generation;
    }
    mp_rgb_profile = profile;
}

void CMSBase::SetDefaultCMYKProfile(ColorProfile* profile)
{
    if (profile != mp_cmyk_profile) {
        DropTransforms({&mp_gray2cmyk, &mp_rgb2cmyk, &mp_cmyk2rgb});
        delete mp_cmyk_profile;
        ++m_profile_generation;
    }
    mp_cmyk_profile = profile;
}

bool CMSBase::AdoptDefaultProfile(ColorProfile* profile, ColorProfile::ColorSpaceType space)
{
    // Owned from the start, so a refused profile is deleted on return.
    std::unique_ptr<ColorProfile> owned(profile);
    if (profile == nullptr || (space != ColorProfile::e_rgb && space != ColorProfile::e_cmyk) ||
        !profile->IsValid() || profile->GetColorSpace() != space ||
        profile->GetDeviceClass() > ColorProfile::e_color_space)
        return false;
    const bool rgb = space == ColorProfile::e_rgb;
    // The profile is tried both ways with the gray profile, which is at hand, rather than with
    // the other kind's (the CMYK one is inflated only when needed); without a gray profile with
    // the other kind's. The transform into the profile is a device transform and is kept.
    ColorProfile* const gray = GetDefaultGrayProfile();
    ColorProfile* const other =
        gray ? gray : (rgb ? GetDefaultCMYKProfile() : GetDefaultRGBProfile());
    // Made with the profile in the default's place, as the engine makes its device transforms.
    ColorProfile*& slot = rgb ? mp_rgb_profile : mp_cmyk_profile;
    ColorProfile* const previous = std::exchange(slot, profile);
    std::unique_ptr<ColorTransform> into(other ? CreateTransform(other, profile) : nullptr);
    // With no other profile to test against, the candidate is accepted untried.
    const bool usable = other == nullptr || (into && CanTransform(profile, other));
    // The old profile must be back before the setter runs: the setter compares pointers, and
    // finding the candidate already in place it would neither drop the old transforms nor delete
    // the old profile.
    slot = previous;
    if (!usable) return false;

    if (rgb)
        SetDefaultRGBProfile(owned.release());
    else
        SetDefaultCMYKProfile(owned.release());
    // Picks the slot that matches the source used for `into`: for an RGB candidate, gray to RGB,
    // or CMYK to RGB when there is no gray profile. The setter has just emptied that slot for a
    // new profile.
    ColorTransform*& device =
        gray ? (rgb ? mp_gray2rgb : mp_gray2cmyk) : (rgb ? mp_cmyk2rgb : mp_rgb2cmyk);
    device = into.release();
    return true;
}

// Takes ownership of `engine`, which must not be the current one. The new engine is in place
// before the old one is destroyed, so `s_engine` does not point to a dying object meanwhile.
void CMSBase::ReplaceEngine(CMSBase* engine)
{
    CMSBase* old = s_engine;
    s_engine = engine;
    delete old;
}

}  // namespace CMS
}  // namespace mvn
