#pragma once
// mvn::PDF::Color::Separation: the Separation family: one tint (0 no ink, 1 full ink) of a
// named colorant, converted through the tint transform into the alternate space. It also
// tells whether the colorant is All or None, or one of the process colorants.

#include <cstdint>
#include <string>

#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Color/TintTransform.h"

namespace mvn {
namespace PDF {
namespace Color {

class Separation : public ColorSpaceImpl {
public:
    // From [/Separation name alternate tintTransform].
    explicit Separation(SDF::Obj* obj);

    ColorSpace::Type GetType() override;
    int GetComponentNum() override;
    // Full ink.
    void InitColor(Common::ColorValue& color) override;
    void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    ColorSpace GetAlternateColorSpace() override;
    void SetAlternateColorSpace(const ColorSpace& cs) override;
    Function GetTintFunction() override;
    bool IsAll() override;
    bool IsNone() override;
    // The flags of Cyan, Magenta, Yellow and Black (1 for the colorant's own), or null when the
    // colorant is no process colorant.
    const std::int32_t* GetProcessColorants() override;
    // The process index (0 Cyan .. 3 Black), or null when the colorant is no process colorant.
    const std::int32_t* GetProcessColorantMap() override;

    const std::string& GetColorantName() const { return m_name; }

private:
    void Classify();
    template <int k_channels, typename Convert>
    void ConvertBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out, Convert convert);

    TintTransform m_tint;
    ColorSpace m_alt;
    bool m_is_all = false;
    bool m_is_none = false;
    std::string m_name;
    std::int32_t m_process[4] = {0, 0, 0, 0};
    std::int32_t m_process_state = 255;  // 255 until classified
    std::int32_t m_process_index = -1;
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
