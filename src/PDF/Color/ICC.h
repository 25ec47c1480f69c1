#pragma once
// mvn::PDF::Color::ICC: the ICCBased family, N components (1, 3 or 4) described by an
// embedded ICC profile and converted through the colour-management engine, with an alternate
// space that serves whenever the engine gives no transform.
//
// The component count is N: a profile whose channel count differs from it is not used (problem
// 233), and the alternate converts.

#include "PDF/Color/ColorSpaceImpl.h"

namespace mvn {
namespace CMS {
class ColorProfile;
class ColorTransform;
}  // namespace CMS

namespace PDF {
namespace Color {

class ICC : public ColorSpaceImpl {
public:
    // From [/ICCBased stream] or the profile stream itself: N (required; 1, 3 or 4),
    // Alternate, Range.
    explicit ICC(SDF::Obj* obj);
    ~ICC() override;

    ColorSpace::Type GetType() override;
    int GetComponentNum() override;
    void InitColor(Common::ColorValue& color) override;
    // Range low and high − low for each component.
    void InitComponentRanges(std::vector<double>& low, std::vector<double>& width) override;
    void ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out) override;
    void ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    void ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;
    ColorSpace GetAlternateColorSpace() override;
    // The embedded profile opened by the engine (kept by the space), or null when there is no
    // engine or no usable profile; a failed opening is tried again on the next call.
    virtual CMS::ColorProfile* GetProfile();

private:
    enum Target { k_rgb = 0, k_cmyk = 1, k_gray = 2 };
    CMS::ColorTransform* GetTransform(Target target);
    // One colour through a transform; a Lab profile's input is scaled first.
    void TransformColor(CMS::ColorTransform* t, const Common::ColorValue& in,
                        Common::ColorValue& out) const;
    CMS::ColorProfile* OpenProfile();
    SDF::Obj* GetProfileObj() const;
    // Records a problem code (SDF/ProblemCodes.h) with the space's object.
    void AddProblem(int code);

    bool m_tried[3] = {false, false, false};
    bool m_profile_is_lab = false;
    bool m_profile_refused = false;  // a profile that disagrees with N
    CMS::ColorProfile* mp_profile = nullptr;
    CMS::ColorTransform* mp_transform[3] = {nullptr, nullptr, nullptr};
    std::int32_t m_n = 0;
    ColorSpace m_alt;
    double m_low[4] = {0, 0, 0, 0};
    double m_high[4] = {1, 1, 1, 1};
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
