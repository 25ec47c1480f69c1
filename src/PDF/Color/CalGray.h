#pragma once
// mvn::PDF::Color::CalGray: the CalGray family, one component A converted through CIE XYZ
// with the dictionary's white point and gamma.

#include "PDF/Color/ColorSpaceImpl.h"

namespace mvn {
namespace PDF {
namespace Color {

class CalGray : public ColorSpaceImpl {
public:
    // From [/CalGray dict]: WhitePoint (required), BlackPoint, Gamma.
    explicit CalGray(SDF::Obj* obj);

    ColorSpace::Type GetType() override;
    int GetComponentNum() override;
    void InitColor(Common::ColorValue& color) override;
    void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) override;
    // Gray bytes copied three times, as DeviceGray does (no CIE step).
    void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    // Each byte b gives 0, 0, 0, 255 − b.
    void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;

private:
    void ToRGB(double a, double rgb[3]) const;

    double m_white[3];
    double m_black[3] = {0, 0, 0};  // read, used by no conversion
    double m_gamma = 1;
    double m_factors[3];
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
