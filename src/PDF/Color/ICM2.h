#pragma once
// mvn::CMS::ICM2: the second colour-management engine, with the behaviour of the system
// colour-management service: relative colorimetric transforms at the best quality, single
// colours on 16-bit components, no gray default profile and no Lab profiles. Here it is a thin
// layer over Little CMS. Nothing in the toolkit selects it.

#include "PDF/Color/CMSBase.h"
#include "PDF/Color/LCMSColorProfile.h"

namespace mvn {
namespace CMS {

// A profile of this engine: the Little CMS profile with the service's own validity and
// channel-count rules.
class ICM2ColorProfile : public LCMSColorProfile {
public:
    using LCMSColorProfile::LCMSColorProfile;

    // True when the header names a data colour space and a connection space.
    bool IsValid() override;
    // 4 for CMYK or other four-colour data, 1 for gray, 3 otherwise.
    int GetChannelCount() override;
};

class ICM2Transform : public ColorTransform {
public:
    // Takes over both Little CMS transforms: 16-bit for single colours, 8-bit for buffers.
    ICM2Transform(void* single, void* buffer, int in_channels, int out_channels);
    ~ICM2Transform() override;

    // Components × 65535 (clamped, truncated) in, / 65535 out.
    void Transform(const double* in, double* out) override;
    // The buffer as one row.
    void TransformBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;

private:
    void* mp_single;
    void* mp_buffer;
    int m_in_channels;
    int m_out_channels;
};

class ICM2 : public CMSBase {
public:
    ICM2();
    ~ICM2() override;

    // None.
    ColorProfile* GetDefaultGrayProfile() override;
    // Reads the filter into memory and opens it as a memory profile.
    ColorProfile* OpenProfile(Filters::Filter* filter, std::size_t size_hint) override;
    // Both profiles must be this engine's; their colour spaces choose gray, RGB, CMYK or Lab
    // pixels (RGB for any other space).
    ColorTransform* CreateTransform(ColorProfile* source, ColorProfile* dest) override;
};

}  // namespace CMS
}  // namespace mvn
