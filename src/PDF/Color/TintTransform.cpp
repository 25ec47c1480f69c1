/*
 * Sizes the scratch input and output that Eval reuses for every colour.
 */
#include "PDF/Color/TintTransform.h"

#include <algorithm>

namespace mvn {
namespace PDF {
namespace Color {

void TintTransform::Init(const Function& tint, int colorants, const ColorSpace& alternate)
{
    m_tint = tint;
    m_colorants = colorants;
    // The extra slot keeps the vector non-empty even with no inputs. One colorant and a
    // three-input function give four slots, of which Eval writes only the first.
    m_in.assign(std::max(colorants, tint.GetInputCardinality()) + 1, 0.0);
    m_out.SetColorantCount(tint.GetOutputCardinality());
    SetAlternate(alternate);
}

void TintTransform::SetAlternate(const ColorSpace& alternate)
{
    // The count only grows here: one function output with a four-component alternate gives four,
    // and a later one-component alternate keeps four.
    if (alternate.IsNotNull() && alternate.GetComponentNum() > m_out.GetColorantCount())
        m_out.SetColorantCount(alternate.GetComponentNum());
    for (int i = 0; i < m_out.GetColorantCount(); ++i) m_out.Set(i, 0.0);
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
