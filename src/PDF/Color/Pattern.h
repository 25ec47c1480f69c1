#pragma once
// mvn::PDF::Color::Pattern: the Pattern family (pattern fills), optionally with the base space
// of uncoloured patterns. It has no components and its conversions do nothing.

#include "PDF/Color/ColorSpaceImpl.h"

namespace mvn {
namespace PDF {
namespace Color {

class Pattern : public ColorSpaceImpl {
public:
    // From the name Pattern, or [/Pattern base].
    explicit Pattern(SDF::Obj* obj);

    ColorSpace::Type GetType() override;
    int GetComponentNum() override;
    void InitColor(Common::ColorValue& color) override;
    // Empty vectors.
    void InitComponentRanges(std::vector<double>& low, std::vector<double>& width) override;
    void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    ColorSpace GetBaseColorSpace() override;
    void SetBaseColorSpace(const ColorSpace& cs) override;

private:
    ColorSpace m_base;
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
