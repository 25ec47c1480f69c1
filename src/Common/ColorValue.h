#pragma once
// mvn::Common::ColorValue: the components of one colour as doubles (0..1).
//
// Up to four components are held inline; the count is then not stored (the colour space
// knows it). More components live in a heap array, and the first two inline doubles then hold
// the component count and the array's capacity. Once a value uses a heap array it keeps one.
// Components are read and written by index without range checks: callers stay below the count.

namespace mvn {
namespace Common {

class ColorValue {
public:
    explicit ColorValue(double c0 = 0, double c1 = 0, double c2 = 0, double c3 = 0)
        : m_data(m_inline), m_inline{c0, c1, c2, c3}
    {
    }
    // Inline: the four inline doubles; heap: a new array of the source's count.
    ColorValue(const ColorValue& other) : m_data(m_inline)
    {
        if (other.IsInline()) [[likely]]
            CopyInline(other);
        else
            CopyHeap(other);
    }
    ColorValue(ColorValue&& other) noexcept : m_data(m_inline)
    {
        CopyInline(other);
        if (!other.IsInline()) {
            m_data = other.m_data;
            other.m_data = other.m_inline;
        }
    }
    // Resizes to the source's count (4 when the source is inline), then copies the components.
    ColorValue& operator=(const ColorValue& other)
    {
        if (this != &other) {
            if (IsInline() && other.IsInline()) [[likely]]
                CopyInline(other);
            else
                AssignSlow(other);
        }
        return *this;
    }
    ColorValue& operator=(ColorValue&& other) noexcept
    {
        if (this != &other) {
            if (other.IsInline()) {
                if (IsInline())
                    CopyInline(other);
                else
                    AssignSlow(other);  // a heap array stays a heap array
            } else {
                Release();
                CopyInline(other);
                m_data = other.m_data;
                other.m_data = other.m_inline;
            }
        }
        return *this;
    }
    ~ColorValue() { Release(); }

    // Inline and n <= 4: nothing changes. Otherwise a heap array of at least n components;
    // the old components are kept only when the current heap array is large enough. Throws
    // std::bad_alloc for 2^29 components or more. A negative count counts as 0.
    void SetColorantCount(int n)
    {
        if (IsInline() && n <= 4) [[likely]]
            return;
        SetColorantCountSlow(n);
    }
    // The number of components: 4 while they are inline.
    int GetColorantCount() const { return IsInline() ? 4 : static_cast<int>(m_inline[0]); }
    bool IsInline() const { return m_data == m_inline; }

    double Get(int i) const { return m_data[i]; }
    void Set(int i, double value) { m_data[i] = value; }
    double* Data() { return m_data; }
    const double* Data() const { return m_data; }

private:
    void CopyInline(const ColorValue& other)
    {
        for (int i = 0; i < 4; ++i) m_inline[i] = other.m_inline[i];
    }
    void Release()
    {
        if (!IsInline()) delete[] m_data;
        m_data = m_inline;
    }
    void CopyHeap(const ColorValue& other);
    void AssignSlow(const ColorValue& other);
    void SetColorantCountSlow(int n);

    double* m_data;
    double m_inline[4];
};

}  // namespace Common
}  // namespace mvn
