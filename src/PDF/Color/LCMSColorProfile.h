#pragma once
// mvn::CMS::LCMSColorProfile: a profile of the Little CMS engine.

#include "PDF/Color/ColorProfile.h"

#include <cstddef>

namespace mvn {
namespace Filters {
class Filter;
}
}  // namespace mvn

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

    // Reads the filter into memory (and deletes it) and opens the bytes as a Little CMS
    // profile; null when there are no bytes or they are no profile. The hint may come from a
    // file's Length entry: it only sizes the reading steps.
    static void* OpenHandle(Filters::Filter* filter, std::size_t size_hint);

private:
    void* mp_handle;
};

}  // namespace CMS
}  // namespace mvn
