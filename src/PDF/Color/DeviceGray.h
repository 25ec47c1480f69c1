#pragma once
// mvn::PDF::Color::DeviceGray: the DeviceGray family, one gray component, 0 black.
// Conversions first ask the colour-management engine for the transform between its default
// profiles, and use the fixed formulas without one.

#include "PDF/Color/ColorSpaceImpl.h"

namespace mvn {
namespace PDF {
namespace Color {

class DeviceGray : public ColorSpaceImpl {
public:
    // The object is only the key of the resource.
    explicit DeviceGray(SDF::Obj* obj) : ColorSpaceImpl(obj) {}

    ColorSpace::Type GetType() override;
    int GetComponentNum() override;
    void InitColor(Common::ColorValue& color) override;
    void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
