#pragma once
// mvn::PDF::Color::Lab: the Lab family, components L*, a*, b*. With a colour-management
// engine each target (gray, RGB, CMYK) is converted through a transform from a Lab profile
// for the white point, tried once per target; otherwise through CIE XYZ with the formulas.

#include "PDF/Color/ColorSpaceImpl.h"

namespace mvn {
namespace CMS {
class ColorProfile;
class ColorTransform;
}  // namespace CMS

namespace PDF {
namespace Color {

class Lab : public ColorSpaceImpl {
public:
    // From [/Lab dict]: WhitePoint (required), BlackPoint, Range.
    explicit Lab(SDF::Obj* obj);
    ~Lab() override;

    ColorSpace::Type GetType() override;
    int GetComponentNum() override;
    void InitColor(Common::ColorValue& color) override;
    // L: 0 and 100; a and b: their Range.
    void InitComponentRanges(std::vector<double>& low, std::vector<double>& width) override;
    void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;

private:
    enum Target { k_rgb = 0, k_cmyk = 1, k_gray = 2 };
    // The transform to a target, made on the first call for that target only.
    CMS::ColorTransform* GetTransform(Target target);
    // Through the engine transform: L / 100 and a, b scaled over their ranges.
    void TransformScaled(CMS::ColorTransform* t, const Common::ColorValue& in,
                         Common::ColorValue& out) const;
    void FormulaToRGB(const double* lab, double rgb[3]) const;
    // The colour of one buffer pixel.
    void PixelToLab(const std::uint8_t* in, Common::ColorValue& lab) const;

    double m_white[3];
    double m_black[3] = {0, 0, 0};  // read, used by no conversion
    double m_factors[3];
    double m_amin = -100, m_amax = 100, m_bmin = -100, m_bmax = 100;
    bool m_tried[3] = {false, false, false};
    CMS::ColorProfile* mp_profile = nullptr;
    CMS::ColorTransform* mp_transform[3] = {nullptr, nullptr, nullptr};
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
