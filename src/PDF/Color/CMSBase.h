#pragma once
// mvn::CMS::CMSBase: a colour-management engine. It keeps the default gray, RGB and CMYK
// profiles, opens profiles from byte streams, makes transforms between two profiles and caches
// the four transforms between its default profiles that the device colour spaces use.
//
// The toolkit holds at most one engine, process-wide (GetEngine); none means colour
// management is off and every colour space converts with its own formulas. Every operation
// reports failure with a null result, and callers then fall back to formulas or to an
// alternate space.
//
// Threads: the engine pointer is replaced only under the toolkit mutex (mvn::Quintrel) before
// documents are rendered; conversions read it without a lock, and the lazily made profiles and
// transforms are filled without locks, so one engine serves one rendering thread at a time.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "PDF/Color/ColorProfile.h"
#include "PDF/Color/ColorTransform.h"

namespace mvn {
namespace Filters {
class Filter;
}

namespace CMS {

class CMSBase {
public:
    virtual ColorProfile* GetDefaultGrayProfile() = 0;
    // The default RGB profile; the built-in one is loaded on first use when none is set.
    virtual ColorProfile* GetDefaultRGBProfile();
    // The default CMYK profile; the built-in one is loaded on first use when none is set.
    virtual ColorProfile* GetDefaultCMYKProfile();
    // A new profile from the bytes of `filter` (taken over and deleted; `size_hint` reserves
    // room for them), or null when they hold no usable profile.
    virtual ColorProfile* OpenProfile(Filters::Filter* filter, std::size_t size_hint) = 0;
    // A new transform between two profiles of this engine, or null.
    virtual ColorTransform* CreateTransform(ColorProfile* source, ColorProfile* dest) = 0;
    // Whether CreateTransform can make a transform between the two profiles; here it makes one
    // and deletes it, an engine may find out at less cost.
    virtual bool CanTransform(ColorProfile* source, ColorProfile* dest);
    // The cached transforms between the default profiles (kept by the engine), or null when a
    // profile is missing or no transform could be made (asked again next time).
    virtual ColorTransform* GetRGB2CMYKTransform();
    virtual ColorTransform* GetCMYK2RGBTransform();
    virtual ColorTransform* GetGray2RGBTransform();
    virtual ColorTransform* GetGray2CMYKTransform();
    // Whether gray black and white become RGB black and white without the gray-to-RGB
    // transform: true while the default RGB profile is the built-in one (loaded or still to
    // be loaded), which the default gray profile reaches with black and white unchanged. A
    // page of black text on white then never makes that transform.
    bool KeepsGrayExtremes() const { return mp_rgb_profile == nullptr || m_builtin_rgb; }
    // A new Lab profile for the white point (X, Y, Z); null here.
    virtual ColorProfile* CreateLabProfile(double x, double y, double z);
    // Deletes the four device transforms, then the gray, RGB and CMYK profiles.
    virtual ~CMSBase();
    // Load the built-in profiles when none is set: false when one is set already. A profile
    // that cannot be opened leaves the default unset, so the next request loads again.
    virtual bool LoadBuiltInCMYKProfile();
    virtual bool LoadBuiltInRGBProfile();

    // Replace a default profile (taken over), deleting the previous one when it differs, and
    // with it the device transforms it takes part in (made again from the new one when asked
    // for). Transforms handed out by CreateTransform stay as they are.
    void SetDefaultRGBProfile(ColorProfile* profile);
    void SetDefaultCMYKProfile(ColorProfile* profile);
    // Makes `profile` (taken over) the default profile of `space` (e_rgb or e_cmyk) when it can
    // serve as one; true then. A profile that cannot serve is deleted and the default stays as
    // it was: one of another data colour space or of a class other than a device's or a colour
    // space's, or one no transform can be made with into it and out of it (with the default
    // gray profile; without one, with the default profile of the other kind). The transform
    // made into it is kept as that device transform.
    bool AdoptDefaultProfile(ColorProfile* profile, ColorProfile::ColorSpaceType space);

    // A new engine over Little CMS, or null when it cannot be made.
    static CMSBase* CreateLittleCMS();

    // The process-wide engine, or null while colour management is off.
    static CMSBase* GetEngine() { return s_engine; }
    // Deletes the current engine and installs `engine` (taken over; null turns colour
    // management off). The caller holds the toolkit mutex.
    static void ReplaceEngine(CMSBase* engine);

protected:
    CMSBase() = default;
    CMSBase(const CMSBase&) = delete;
    CMSBase& operator=(const CMSBase&) = delete;

    ColorProfile* mp_cmyk_profile = nullptr;
    ColorProfile* mp_rgb_profile = nullptr;
    ColorProfile* mp_gray_profile = nullptr;
    ColorTransform* mp_cmyk2rgb = nullptr;
    ColorTransform* mp_rgb2cmyk = nullptr;
    ColorTransform* mp_gray2rgb = nullptr;
    ColorTransform* mp_gray2cmyk = nullptr;
    bool m_builtin_rgb = false;  // mp_rgb_profile is the built-in profile
    // Counts the replacements of the default profiles: a profile's address may come back
    // for another profile after a replacement.
    std::uint64_t m_profile_generation = 0;

private:
    // The cached transform in `slot`, made from the two profiles on first success.
    ColorTransform* GetCachedTransform(ColorTransform*& slot, ColorProfile* source,
                                       ColorProfile* dest);
    // Deletes the cached transforms of `slots` and empties them.
    static void DropTransforms(std::initializer_list<ColorTransform**> slots);
    // Opens a built-in profile stored as a zlib stream into `slot`.
    bool LoadBuiltIn(ColorProfile*& slot, const unsigned char* data, std::size_t size);

    static inline CMSBase* s_engine = nullptr;
};

}  // namespace CMS
}  // namespace mvn
