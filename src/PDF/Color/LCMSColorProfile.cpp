/*
 * Turns profile data into a Little CMS handle and answers questions by asking the library each
 * time. OpenHandle is static and comes first: its result goes to the constructor, and the object
 * owns it until the destructor closes it. The queries pass the handle straight on, so it must not
 * be null by then.
 */
#include "PDF/Color/LCMSColorProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace CMS {

void* LCMSColorProfile::OpenHandle(Filters::Filter* filter, std::size_t size_hint,
                                   std::vector<std::uint8_t>* kept)
{
    constexpr std::size_t k_max_read_step = std::size_t(1) << 22;
    // A hint of 10 MiB still reserves and reads in steps of 4 MiB, so a wrong Length cannot demand
    // a huge allocation up front.
    const std::size_t step = std::min(size_hint, k_max_read_step);
    std::vector<std::uint8_t> bytes;
    {
        std::unique_ptr<Filters::Filter> owned(filter);  // taken over
        Filters::FilterReader reader(owned.get());
        bytes.reserve(step);
        reader.ReadAll(bytes, step);
    }
    if (bytes.empty()) return nullptr;
    void* handle = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    // Little CMS copies a memory block it opens for reading, so the handle does not depend on this
    // buffer.
    if (handle && kept) *kept = std::move(bytes);
    return handle;
}

LCMSColorProfile::~LCMSColorProfile()
{
    if (mp_handle) cmsCloseProfile(mp_handle);
}

bool LCMSColorProfile::IsValid() { return true; }

int LCMSColorProfile::GetChannelCount()
{
    return static_cast<int>(cmsChannelsOf(cmsGetColorSpace(mp_handle)));
}

void LCMSColorProfile::GetVersion(std::uint8_t& major, std::uint8_t& minor)
{
    const cmsUInt32Number version = cmsGetEncodedICCversion(mp_handle);
    // The major number is the top byte: 0x04300000 (version 4.3) gives major 4 and minor 0x30.
    major = static_cast<std::uint8_t>(version >> 24);
    minor = static_cast<std::uint8_t>(version >> 16);
}

ColorProfile::DeviceClass LCMSColorProfile::GetDeviceClass()
{
    switch (cmsGetDeviceClass(mp_handle)) {
    case cmsSigInputClass: return e_input;
    case cmsSigDisplayClass: return e_display;
    case cmsSigOutputClass: return e_output;
    case cmsSigColorSpaceClass: return e_color_space;
    case cmsSigLinkClass: return e_device_link;
    case cmsSigAbstractClass: return e_abstract;
    case cmsSigNamedColorClass: return e_named_color;
    default: return e_other_class;
    }
}

ColorProfile::ColorSpaceType LCMSColorProfile::GetColorSpace()
{
    switch (cmsGetColorSpace(mp_handle)) {
    case cmsSigGrayData: return e_gray;
    case cmsSigRgbData: return e_rgb;
    case cmsSigCmykData: return e_cmyk;
    case cmsSigLabData: return e_lab;
    default: return e_other_space;
    }
}

}  // namespace CMS
}  // namespace mvn
