#pragma once
// mvn::CMS::LCMSColorProfile: a profile of the Little CMS engine.

#include "PDF/Color/ColorProfile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mvn {
namespace Filters {
class Filter;
}
}  // namespace mvn

namespace mvn {
namespace CMS {

class LCMSColorProfile : public ColorProfile {
public:
    // Takes over the Little CMS profile handle (a cmsHPROFILE); `bytes`, when given, are the
    // data it was opened from.
    explicit LCMSColorProfile(void* handle,
                              std::shared_ptr<const std::vector<std::uint8_t>> bytes = nullptr)
        : mp_handle(handle), mp_bytes(std::move(bytes))
    {
    }
    ~LCMSColorProfile() override;

    bool IsValid() override;
    int GetChannelCount() override;
    void GetVersion(std::uint8_t& major, std::uint8_t& minor) override;
    DeviceClass GetDeviceClass() override;
    ColorSpaceType GetColorSpace() override;

    void* GetHandle() const { return mp_handle; }
    // The bytes the profile was opened from; null for a profile made in memory.
    const std::shared_ptr<const std::vector<std::uint8_t>>& GetBytes() const { return mp_bytes; }

    // Reads the filter into memory (and deletes it) and opens the bytes as a Little CMS
    // profile; null when there are no bytes or they are no profile. The hint may come from a
    // file's Length entry: it only sizes the reading steps. With `bytes` the data read are
    // kept there.
    static void* OpenHandle(Filters::Filter* filter, std::size_t size_hint,
                            std::vector<std::uint8_t>* bytes = nullptr);

private:
    void* mp_handle;
    std::shared_ptr<const std::vector<std::uint8_t>> mp_bytes;
};

}  // namespace CMS
}  // namespace mvn
