/*
 * Holds the less common paths of ColorValue, those where a heap array is copied, resized or
 * replaced.
 */
#include "Common/ColorValue.h"

#include <new>

#include "Common/Limits.h"

namespace mvn {
namespace Common {

void ColorValue::CopyHeap(const ColorValue& other)
{
    const int count = other.GetColorantCount();
    double* data = new double[count > 0 ? count : 1];
    for (int i = 0; i < count; ++i) data[i] = other.m_data[i];
    m_data = data;
    m_inline[0] = count;
    m_inline[1] = count;
    m_inline[2] = 0;
    m_inline[3] = 0;
}

void ColorValue::AssignSlow(const ColorValue& other)
{
    const int count = other.GetColorantCount();
    // An inline target stays inline when the source has four components or fewer; the loop then
    // fills the inline doubles.
    SetColorantCount(count);
    for (int i = 0; i < count; ++i) m_data[i] = other.m_data[i];
}

void ColorValue::SetColorantCountSlow(int n)
{
    if (n < 0) n = 0;
    if (n > Limits::kMaxColorants) throw std::bad_alloc();
    if (!IsInline() && n <= static_cast<int>(m_inline[1])) {
        m_inline[0] = n;
        return;
    }
    // Allocating before Release means that a failed allocation leaves the old value intact.
    double* data = new double[n > 0 ? n : 1]();
    Release();
    m_data = data;
    m_inline[0] = n;
    m_inline[1] = n;
    m_inline[2] = 0;
    m_inline[3] = 0;
}

}  // namespace Common
}  // namespace mvn
