#pragma once
// mvn::PDF::Color::Indexed: the Indexed family: one component, an index into a palette of up
// to 256 colours of a base space.

#include "PDF/Color/ColorSpaceImpl.h"

namespace mvn {
namespace PDF {
namespace Color {

class Indexed : public ColorSpaceImpl {
public:
    // From [/Indexed base hival lookup] (the family name may be I).
    explicit Indexed(SDF::Obj* obj);

    ColorSpace::Type GetType() override;
    int GetComponentNum() override;
    void InitColor(Common::ColorValue& color) override;
    // 0 and hival.
    void InitComponentRanges(std::vector<double>& low, std::vector<double>& width) override;
    // The index is the component plus 0.5, truncated (clamped to 0..255); an index above
    // hival converts the all-zero base colour.
    void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) override;
    // Every byte is an index; an index above hival repeats the previous pixel's colour (zeros
    // for a first pixel).
    void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    ColorSpace GetBaseColorSpace() override;
    // Replaces the base without rebuilding the table or the ranges.
    void SetBaseColorSpace(const ColorSpace& cs) override;
    int GetHighVal() override;
    std::uint8_t* GetLookupTable() override;
    // For an index up to hival: the palette entry in the base space's ranges (`out` resized to
    // the base's component count); above hival `out` is left unchanged.
    void GetBaseColor(std::uint8_t index, Common::ColorValue& out) override;

private:
    void Init();
    // The base colour of a colour value's index (zeros above hival) into the scratch value.
    const Common::ColorValue& BaseColorOf(const Common::ColorValue& in);
    template <int k_channels, typename Convert>
    void ConvertBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out, Convert convert);

    std::int32_t m_highval = 0;
    ColorSpace m_base;
    std::vector<double> m_low;
    std::vector<double> m_width;
    std::int32_t m_n = 0;
    std::vector<std::uint8_t> m_lookup;
    Common::ColorValue m_scratch;
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
