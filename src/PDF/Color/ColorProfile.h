#pragma once
// mvn::CMS::ColorProfile: an ICC profile opened by a colour-management engine. Each engine
// derives its own profile class holding the library's handle.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace CMS {

// Whether `size` bytes from `data` hold a whole ICC profile: the profile size of the header is
// at most `size` (and holds the header and the tag count), and the tag table and every tag lie
// within it. A profile cut short may still open, without the tags past its end, and then
// converts with whatever tags are left.
bool IsWholeProfile(const std::uint8_t* data, std::size_t size);

class ColorProfile {
public:
    // Device classes of the profile header.
    enum DeviceClass {
        e_input = 0,        // "scnr"
        e_display = 1,      // "mntr"
        e_output = 2,       // "prtr"
        e_color_space = 3,  // "spac"
        e_device_link = 4,  // "link"
        e_abstract = 5,     // "abst"
        e_named_color = 6,  // "nmcl"
        e_other_class = 7
    };
    // Data colour spaces of the profile header.
    enum ColorSpaceType { e_gray = 0, e_rgb = 1, e_cmyk = 2, e_lab = 3, e_other_space = 4 };

    // Closes the library handle.
    virtual ~ColorProfile();
    virtual bool IsValid() = 0;
    // The number of channels of the profile's data colour space.
    virtual int GetChannelCount() = 0;
    // The top byte (major version) and the next byte of the header's version field.
    virtual void GetVersion(std::uint8_t& major, std::uint8_t& minor) = 0;
    virtual DeviceClass GetDeviceClass() = 0;
    virtual ColorSpaceType GetColorSpace() = 0;

protected:
    ColorProfile() = default;
    ColorProfile(const ColorProfile&) = delete;
    ColorProfile& operator=(const ColorProfile&) = delete;
};

}  // namespace CMS
}  // namespace mvn
