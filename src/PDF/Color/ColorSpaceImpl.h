#pragma once
// mvn::PDF::Color::ColorSpaceImpl: the implementation of a colour space of one of the eleven
// families, made from a colour-space object (a Name, an Array, or an ICC profile stream used
// directly). Each family overrides the abstract operations and those its behaviour needs; the
// base gives the rest.
//
// Colour values are Common::ColorValue (doubles 0..1 for most families); a conversion writes
// 1, 3 or 4 components into the output without changing its count, and input and output may
// be the same value. Buffers are interleaved component bytes, a byte b standing for b / 255
// (an Indexed byte is the palette index itself), and every output component v is stored as
// the byte v × 255 truncated, clamped to 0..255.
//
// Families that convert through ICC profiles ask the process-wide colour-management engine
// (mvn::CMS::CMSBase::GetEngine) at the moment of the conversion; without an engine, or
// without a transform from it, they use their formulas.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/ColorValue.h"
#include "PDF/ColorSpace.h"
#include "PDF/Function.h"
#include "SDF/SharedResource.h"

namespace mvn {
namespace PDF {
namespace Color {

class ColorSpaceImpl : public SDF::SharedResource {
public:
    ~ColorSpaceImpl() override;

    SDF::Obj* GetSDFObj() override;
    virtual ColorSpace::Type GetType() = 0;
    virtual int GetComponentNum() = 0;
    virtual void InitColor(Common::ColorValue& color) = 0;
    // Both vectors sized to the component count; lows 0 and widths 1 here.
    virtual void InitComponentRanges(std::vector<double>& low, std::vector<double>& width);
    // Per pixel: the component bytes into a colour value, ConvertToGray, one byte out.
    virtual void ConvertBufferToGray(const std::uint8_t* in, std::size_t len, std::uint8_t* out);
    virtual void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) = 0;
    virtual void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) = 0;
    virtual void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) = 0;
    virtual void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len,
                                     std::uint8_t* out) = 0;
    virtual void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) = 0;
    // An empty handle and nothing here.
    virtual ColorSpace GetAlternateColorSpace();
    virtual void SetAlternateColorSpace(const ColorSpace& cs);
    virtual ColorSpace GetBaseColorSpace();
    virtual void SetBaseColorSpace(const ColorSpace& cs);
    // These throw "<operation>() can't be applied to this type of color space." here.
    virtual int GetHighVal();
    virtual std::uint8_t* GetLookupTable();
    virtual void GetBaseColor(std::uint8_t index, Common::ColorValue& out);
    virtual Function GetTintFunction();
    virtual bool IsAll();
    virtual bool IsNone();
    // Null here.
    virtual const std::int32_t* GetProcessColorants();
    virtual const std::int32_t* GetProcessColorantMap();

    // The type of a colour-space object without building it.
    static ColorSpace::Type GetColorSpaceType(SDF::Obj* obj);
    // A new implementation of the object's family (owned by the caller). Throws "Unknown color
    // space." for no known family, and for an object that refers back to itself.
    static ColorSpaceImpl* Create(SDF::Obj* obj);

protected:
    explicit ColorSpaceImpl(SDF::Obj* obj) : mp_obj(obj) {}

private:
    SDF::Obj* mp_obj;
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
