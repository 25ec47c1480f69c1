#include "PDF/Color/CMSBase.h"

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FlateDecode.h"
#include "PDF/Color/BuiltInProfiles.h"

namespace mvn {
namespace CMS {

ColorProfile::~ColorProfile() = default;
ColorTransform::~ColorTransform() = default;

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

ColorProfile* CMSBase::CreateLabProfile(double, double, double) { return nullptr; }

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
    if (loaded) m_builtin_rgb = mp_rgb_profile != nullptr;
    return loaded;
}

void CMSBase::SetDefaultRGBProfile(ColorProfile* profile)
{
    if (profile != mp_rgb_profile) {
        delete mp_rgb_profile;
        m_builtin_rgb = false;
        ++m_profile_generation;
    }
    mp_rgb_profile = profile;
}

void CMSBase::SetDefaultCMYKProfile(ColorProfile* profile)
{
    if (profile != mp_cmyk_profile) {
        delete mp_cmyk_profile;
        ++m_profile_generation;
    }
    mp_cmyk_profile = profile;
}

void CMSBase::ReplaceEngine(CMSBase* engine)
{
    CMSBase* old = s_engine;
    s_engine = engine;
    delete old;
}

}  // namespace CMS
}  // namespace mvn
