/*
 * Answers element queries from overlay values where they were set and from the wrapped element
 * otherwise. A bit in m_set decides this for most values; the XObject uses its null pointer and
 * the CTM asks the graphics state. Attach has to come first, since the getters follow the wrapped
 * pointer unchecked. Text layout is not redone by the setters: after changing text, state or
 * adjustment, call UpdateTextMetrics, or positions and length stay those of the last layout or of
 * the wrapped element.
 */
#include "PDF/ShadowElement.h"

#include <algorithm>

#include "PDF/ElementGeometry.h"

namespace mvn {
namespace PDF {

ShadowElement::ShadowElement() = default;
ShadowElement::~ShadowElement() = default;

// `wrapped` must not be null, as its state and CTM are read here. The old bits tell which vectors
// hold data, so they are tested before the reset. clear() keeps the capacity, which lets one
// shadow move over many elements without allocating again. Plain values such as the text matrix
// may stay stale, because no getter reads them while their bit is off.
void ShadowElement::Attach(Element* wrapped)
{
    mp_wrapped = wrapped;
    if (m_set[k_path_points]) m_path_points.clear();
    if (m_set[k_path_types]) m_path_types.clear();
    if (m_set[k_text_data]) m_text_data.clear();
    if (m_set[k_text_metrics]) {
        m_glyph_positions.clear();
        m_byte_counts.clear();
    }
    m_set.reset();
    mp_xobject = nullptr;
    m_gstate.Attach(wrapped->GetGState(), wrapped->GetCTM());
}

const Common::Matrix2D& ShadowElement::GetCTM()
{
    return m_gstate.HasCTM() ? m_gstate.GetCTM() : mp_wrapped->GetCTM();
}

bool ShadowElement::IsClippingPath()
{
    return m_set[k_clip] ? m_path_values[k_clip - k_clip] : mp_wrapped->IsClippingPath();
}

bool ShadowElement::IsStroked()
{
    return m_set[k_stroke] ? m_path_values[k_stroke - k_clip] : mp_wrapped->IsStroked();
}

bool ShadowElement::IsFilled()
{
    return m_set[k_fill] ? m_path_values[k_fill - k_clip] : mp_wrapped->IsFilled();
}

bool ShadowElement::IsWindingFill()
{
    // Path values are indexed from k_clip, so the five path flags must stay consecutive in the
    // enum: k_winding is 4 and k_clip is 1, which gives slot 3.
    return m_set[k_winding] ? m_path_values[k_winding - k_clip] : mp_wrapped->IsWindingFill();
}

bool ShadowElement::IsClipWindingFill()
{
    return m_set[k_clip_winding] ? m_path_values[k_clip_winding - k_clip]
                                 : mp_wrapped->IsClipWindingFill();
}

const std::uint8_t* ShadowElement::GetPathTypes()
{
    return m_set[k_path_types] ? m_path_types.data() : mp_wrapped->GetPathTypes();
}

int ShadowElement::GetPathTypesCount()
{
    return m_set[k_path_types] ? static_cast<int>(m_path_types.size())
                               : mp_wrapped->GetPathTypesCount();
}

const double* ShadowElement::GetPathPoints()
{
    return m_set[k_path_points] ? m_path_points.data() : mp_wrapped->GetPathPoints();
}

int ShadowElement::GetPathPointsCount()
{
    return m_set[k_path_points] ? static_cast<int>(m_path_points.size())
                                : mp_wrapped->GetPathPointsCount();
}

void ShadowElement::SetPathPoints(const double* points, int count)
{
    m_set[k_path_points] = true;
    // `count` is in doubles, not points. Zero or a negative count stores an empty array that still
    // counts as set, so it hides the wrapped points rather than bringing them back.
    m_path_points.assign(points, points + std::max(count, 0));
}

void ShadowElement::SetPathTypes(const std::uint8_t* types, int count)
{
    m_set[k_path_types] = true;
    m_path_types.assign(types, types + std::max(count, 0));
}

SDF::Obj* ShadowElement::GetXObject() { return mp_xobject ? mp_xobject : mp_wrapped->GetXObject(); }

const std::uint8_t* ShadowElement::GetTextData()
{
    return m_set[k_text_data] ? m_text_data.data() : mp_wrapped->GetTextData();
}

int ShadowElement::GetTextDataSize()
{
    return m_set[k_text_data] ? static_cast<int>(m_text_data.size())
                              : mp_wrapped->GetTextDataSize();
}

const Common::Matrix2D& ShadowElement::GetTextMatrix()
{
    return m_set[k_text_matrix] ? m_text_matrix : mp_wrapped->GetTextMatrix();
}

CharIterator ShadowElement::GetCharIterator()
{
    if (!m_set[k_text_metrics]) return mp_wrapped->GetCharIterator();
    // Positions take two doubles per glyph, so ten stored values make five glyphs. The text is
    // fetched now, not at layout time, and therefore has to be the text that was laid out.
    return CharIterator(static_cast<int>(m_glyph_positions.size() / 2), m_glyph_positions.data(),
                        m_byte_counts.empty() ? nullptr : m_byte_counts.data(), GetTextData(),
                        static_cast<std::size_t>(std::max(GetTextDataSize(), 0)));
}

double ShadowElement::GetTextLength()
{
    return m_set[k_text_metrics] ? m_text_length : mp_wrapped->GetTextLength();
}

double ShadowElement::GetPosAdjustment()
{
    return m_set[k_pos_adjustment] ? m_pos_adjustment : mp_wrapped->GetPosAdjustment();
}

void ShadowElement::GetNewTextLineOffset(double& tx, double& ty)
{
    if (!m_set[k_new_line_offset]) return mp_wrapped->GetNewTextLineOffset(tx, ty);
    tx = m_new_line_tx;
    ty = m_new_line_ty;
}

// Setting a matrix here makes this true even if the wrapped element has none.
bool ShadowElement::HasTextMatrix() { return m_set[k_text_matrix] || mp_wrapped->HasTextMatrix(); }

void ShadowElement::SetTextData(const std::uint8_t* data, int size)
{
    m_set[k_text_data] = true;
    m_text_data.assign(data, data + std::max(size, 0));
}

void ShadowElement::SetTextMatrix(double a, double b, double c, double d, double h, double v)
{
    m_set[k_text_matrix] = true;
    m_text_matrix.Set(a, b, c, d, h, v);
}

void ShadowElement::SetPosAdjustment(double adjust)
{
    m_set[k_pos_adjustment] = true;
    m_pos_adjustment = adjust;
}

void ShadowElement::GetTextPos(double& x, double& y)
{
    if (!m_set[k_text_metrics]) return mp_wrapped->GetTextPos(x, y);
    x = m_text_x;
    y = m_text_y;
}

void ShadowElement::UpdateTextMetrics()
{
    // The line start comes from the wrapped element and must be in place before the layout call,
    // which takes it as an argument.
    GetTextLineStart(m_text_x, m_text_y);
    m_text_length = ComputeTextMetrics(
        m_gstate, GetTextData(), static_cast<std::size_t>(std::max(GetTextDataSize(), 0)),
        GetPosAdjustment(), m_text_x, m_text_y, m_glyph_positions, m_byte_counts);
    // Set last, so that during a first layout the getters still answer from the wrapped element
    // instead of half-filled results.
    m_set[k_text_metrics] = true;
}

void ShadowElement::SetNewTextLineOffset(double tx, double ty)
{
    m_set[k_new_line_offset] = true;
    m_new_line_tx = tx;
    m_new_line_ty = ty;
}

}  // namespace PDF
}  // namespace mvn
