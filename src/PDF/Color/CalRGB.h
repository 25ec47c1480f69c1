#pragma once
// mvn::PDF::Color::CalRGB: the CalRGB family, three components A, B, C converted through CIE
// XYZ with the dictionary's gammas and matrix.

#include "PDF/Color/ColorSpaceImpl.h"

namespace mvn {
namespace PDF {
namespace Color {

class CalRGB : public ColorSpaceImpl {
public:
    // From [/CalRGB dict]: WhitePoint (required), BlackPoint, Gamma, Matrix.
    explicit CalRGB(SDF::Obj* obj);

    ColorSpace::Type GetType() override;
    int GetComponentNum() override;
    void InitColor(Common::ColorValue& color) override;
    // The luminance of the input values themselves (no CIE step), clamped.
    void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) override;
    // A copy of the bytes (no CIE step).
    void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;

private:
    void ToRGB(const double* abc, double rgb[3]) const;

    double m_white[3];
    double m_black[3] = {0, 0, 0};  // read, used by no conversion
    double m_gamma[3] = {1, 1, 1};
    double m_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // XA YA ZA XB YB ZB XC YC ZC
    double m_factors[3];
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
