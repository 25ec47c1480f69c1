#pragma once
// mvn::PDF::Color::DeviceN: the DeviceN family: n tints of named colorants, converted through
// the tint transform into the alternate space. It also tells where the process colorants are
// among the names and whether all colorants are None.
//
// Conversions go through scratch values of the space: one DeviceN space converts on one
// thread at a time.

#include <cstdint>
#include <vector>

#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Color/TintTransform.h"

namespace mvn {
namespace PDF {
namespace Color {

class DeviceN : public ColorSpaceImpl {
public:
    // From [/DeviceN names alternate tintTransform attributes] (the attributes are not read).
    explicit DeviceN(SDF::Obj* obj);

    ColorSpace::Type GetType() override;
    int GetComponentNum() override;
    // Full ink of every colorant.
    void InitColor(Common::ColorValue& color) override;
    void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    ColorSpace GetAlternateColorSpace() override;
    void SetAlternateColorSpace(const ColorSpace& cs) override;
    // True when there is at least one colorant and every name is None.
    bool IsNone() override;
    // The 1-based positions of Cyan, Magenta, Yellow and Black among the names (0 when
    // absent), or null when there is none of them.
    const std::int32_t* GetProcessColorants() override;
    // Per colorant its process index 0 to 3, or −1 for a spot colorant; null when no name is
    // a process colorant.
    const std::int32_t* GetProcessColorantMap() override;

private:
    void Classify();
    template <int k_channels, typename Convert>
    void ConvertBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out, Convert convert);

    TintTransform m_tint;
    ColorSpace m_alt;
    std::vector<double> m_tints;             // one pixel's tints
    std::vector<std::uint8_t> m_last_pixel;  // the last pixel a buffer conversion converted
    std::int32_t m_n = 0;
    bool m_is_none = false;
    std::int32_t m_positions[4] = {0, 0, 0, 0};
    std::int32_t m_process_count = 255;  // 255 until classified
    std::vector<std::int32_t> m_process_map;
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
