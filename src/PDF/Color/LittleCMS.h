#pragma once
// mvn::CMS::LittleCMS: the colour-management engine over Little CMS 2. Transforms are 8 bits
// per channel, interleaved, with perceptual intent whatever the content asks for.

#include "PDF/Color/CMSBase.h"

namespace mvn {
namespace CMS {

class LittleCMS : public CMSBase {
public:
    // Silences the library's error reports.
    LittleCMS();
    ~LittleCMS() override;

    // Made once: D50 white point and a gamma 2.2 tone curve.
    ColorProfile* GetDefaultGrayProfile() override;
    // Reads every byte of the filter, then lets Little CMS open them.
    ColorProfile* OpenProfile(Filters::Filter* filter, std::size_t size_hint) override;
    // Both profiles must be this engine's (LCMSColorProfile).
    ColorTransform* CreateTransform(ColorProfile* source, ColorProfile* dest) override;
    // Little CMS's version 2 Lab identity profile for the white point.
    ColorProfile* CreateLabProfile(double x, double y, double z) override;
    // The built-in sRGB profile with its tone curves in their parametric form again (the
    // stored version 2 profile samples them into tables), so that a transform into it inverts
    // them by formula rather than by searching 4,096-entry tables.
    bool LoadBuiltInRGBProfile() override;
};

}  // namespace CMS
}  // namespace mvn
