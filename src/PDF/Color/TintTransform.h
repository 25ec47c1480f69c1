#pragma once
// The step shared by Separation and DeviceN: tint values through the tint transform into a
// colour of the alternate space. The scratch values are sized at construction so that no
// conversion allocates: the transform's inputs (tints beyond the colorants read as 0) and its
// outputs (at least as many as the alternate space reads).

#include <vector>

#include "Common/ColorValue.h"
#include "PDF/ColorSpace.h"
#include "PDF/Function.h"

namespace mvn {
namespace PDF {
namespace Color {

class TintTransform {
public:
    // `colorants` tint values per colour.
    void Init(const Function& tint, int colorants, const ColorSpace& alternate);
    // Sizes the output for a new alternate space.
    void SetAlternate(const ColorSpace& alternate);

    // The alternate colour of `colorants` tint values.
    const Common::ColorValue& Eval(const double* tints)
    {
        double* in = m_in.data();
        for (int i = 0; i < m_colorants; ++i) in[i] = tints[i];
        m_tint.Eval(in, m_out.Data());
        return m_out;
    }

    const Function& GetFunction() const { return m_tint; }

private:
    Function m_tint;
    int m_colorants = 0;
    std::vector<double> m_in;
    Common::ColorValue m_out;
};

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
