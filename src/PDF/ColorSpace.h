#pragma once
// mvn::PDF::ColorSpace: the handle through which the toolkit holds and shares colour spaces.
// Copies share one implementation (mvn::PDF::Color::ColorSpaceImpl); the last owning handle
// to let go deletes it. Every colour-space object of a document yields one implementation,
// shared by all handles made from that object (through the document's resource cache).
//
// Every method but GetSDFObj, IsNull and IsNotNull requires a non-empty handle.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SDF/SharedResource.h"

namespace mvn {
namespace Common {
class ColorValue;
}
namespace SDF {
class Obj;
}

namespace PDF {

class Function;

namespace Color {
class ColorSpaceImpl;
}

class ColorSpace {
public:
    enum Type {
        e_device_gray = 0,
        e_device_rgb = 1,
        e_device_cmyk = 2,
        e_cal_gray = 3,
        e_cal_rgb = 4,
        e_lab = 5,
        e_icc = 6,
        e_indexed = 7,
        e_pattern = 8,
        e_separation = 9,
        e_device_n = 10,
        e_null = 11
    };

    // An empty handle.
    ColorSpace() = default;
    // The colour space of a colour-space object: the document's cached one when there is one,
    // else a new one. A null object gives an empty handle. Throws "Unknown color space." for
    // an object of no known family and "Corrupt CS" when another kind of resource is cached
    // for the object.
    explicit ColorSpace(SDF::Obj* obj);
    // A non-owning handle of an implementation that outlives it (the process-wide spaces).
    explicit ColorSpace(Color::ColorSpaceImpl* impl);

    // The process-wide device spaces.
    static ColorSpace CreateDeviceGray();
    static ColorSpace CreateDeviceRGB();
    static ColorSpace CreateDeviceCMYK();
    // The type of a colour-space object without building it.
    static Type GetColorSpaceType(SDF::Obj* obj);

    // The colour-space object; null for an empty handle.
    SDF::Obj* GetSDFObj() const;
    Type GetType() const;
    int GetComponentNum() const;
    void InitColor(Common::ColorValue& color) const;
    // Per component the lowest value and the width of its range.
    void InitComponentRanges(std::vector<double>& low, std::vector<double>& width) const;

    // One 1-component pixel byte to a gray byte.
    void ConvertPixelToGray(const std::uint8_t* in, std::uint8_t* out) const;
    // Conversions of one colour: `out` receives 1, 3 or 4 components without its count
    // changing (every colour value has room for four). `in` and `out` may be the same value.
    void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) const;
    void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) const;
    void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) const;
    // Conversions of `len` bytes of interleaved component bytes (a whole number of pixels) to
    // 3 or 4 bytes per pixel.
    void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) const;
    void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out) const;

    ColorSpace GetAlternateColorSpace() const;
    void SetAlternateColorSpace(const ColorSpace& cs) const;
    ColorSpace GetBaseColorSpace() const;
    void SetBaseColorSpace(const ColorSpace& cs) const;
    int GetHighVal() const;
    std::uint8_t* GetLookupTable() const;
    void GetBaseColor(std::uint8_t index, Common::ColorValue& out) const;
    Function GetTintFunction() const;
    bool IsAll() const;
    bool IsNone() const;
    const std::int32_t* GetProcessColorants() const;
    const std::int32_t* GetProcessColorantMap() const;

    bool IsNull() const { return m_ptr.IsNull(); }
    bool IsNotNull() const { return m_ptr.IsNotNull(); }
    Color::ColorSpaceImpl* GetImpl() const;

    bool operator==(const ColorSpace& other) const { return m_ptr == other.m_ptr; }
    bool operator!=(const ColorSpace& other) const { return m_ptr != other.m_ptr; }

private:
    SDF::SharedResourcePtr m_ptr;
};

}  // namespace PDF
}  // namespace mvn
