#pragma once
// mvn::CMS::LCMSColorProfile: a profile of the Little CMS engine.

#include "PDF/Color/ColorProfile.h"

namespace mvn {
namespace CMS {

class LCMSColorProfile : public ColorProfile {
public:
    // Takes over the Little CMS profile handle (a cmsHPROFILE).
    explicit LCMSColorProfile(void* handle) : mp_handle(handle) {}
    ~LCMSColorProfile() override;

    bool IsValid() override;
    int GetChannelCount() override;
    void GetVersion(std::uint8_t& major, std::uint8_t& minor) override;
    DeviceClass GetDeviceClass() override;
    ColorSpaceType GetColorSpace() override;

    void* GetHandle() const { return mp_handle; }

private:
    void* mp_handle;
};

}  // namespace CMS
}  // namespace mvn
