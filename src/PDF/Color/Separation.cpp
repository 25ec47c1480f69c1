/*
 * Turns one tint into gray, RGB or CMYK in two steps: the tint transform evaluates it into a
 * scratch colour, which the alternate space then converts. The buffer conversions run the same
 * path through a table filled per byte value. The alternate space is held here and also determines
 * the transform's output size, so both have to change together. Process-colorant data is worked
 * out from the name on the first request and kept.
 */
#include "PDF/Color/Separation.h"

#include <cstring>

#include "PDF/Color/ColorUtil.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Color {

Separation::Separation(SDF::Obj* obj) : ColorSpaceImpl(obj)
{
    const Function tint(obj->GetAt(3));
    m_alt = ColorSpace(obj->GetAt(2));
    m_name = obj->GetAt(1)->GetName();
    // m_alt has to be set before this call, because Init sizes the scratch output from it as well
    // as from the function.
    m_tint.Init(tint, 1, m_alt);
    // The comparison is exact and case-sensitive: "all" is an ordinary colorant name.
    m_is_all = m_name == "All";
    m_is_none = m_name == "None";
}

ColorSpace::Type Separation::GetType() { return ColorSpace::e_separation; }

int Separation::GetComponentNum() { return 1; }

void Separation::InitColor(Common::ColorValue& color) { color.Set(0, 1.0); }

void Separation::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out)
{
    // Eval copies the tint and returns a reference to m_tint's own scratch colour, so `in` and
    // `out` may be one value. The next Eval overwrites that colour, so conversions on one object
    // must not overlap.
    m_alt.ConvertToGray(m_tint.Eval(in.Data()), out);
}

void Separation::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out)
{
    m_alt.ConvertToRGB(m_tint.Eval(in.Data()), out);
}

void Separation::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out)
{
    m_alt.ConvertToCMYK(m_tint.Eval(in.Data()), out);
}

// A tint byte has 256 values: each is converted once per buffer, when first met.
template <int k_channels, typename Convert>
void Separation::ConvertBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out,
                               Convert convert)
{
    // The table starts uninitialised; a row may be read only once its `done` flag is set.
    std::uint8_t converted[256][k_channels];
    bool done[256] = {};
    Common::ColorValue value;
    for (std::size_t i = 0; i < len; ++i, out += k_channels) {
        const std::uint8_t b = in[i];
        if (!done[b]) {
            // Maps the byte to the range 0 to 1: 0 gives 0.0, 51 gives 0.2 and 255 gives 1.0. It
            // is set anew for each conversion because the call below overwrites it with the
            // result.
            value.Set(0, b / 255.0);
            convert(value, value);
            for (int c = 0; c < k_channels; ++c) converted[b][c] = ToByte(value.Get(c));
            done[b] = true;
        }
        // Each input byte yields k_channels output bytes, so `out` needs room for len * 3 bytes in
        // RGB and len * 4 in CMYK.
        std::memcpy(out, converted[b], k_channels);
    }
}

void Separation::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    ConvertBuffer<3>(in, len, out, [this](const Common::ColorValue& c, Common::ColorValue& v) {
        ConvertToRGB(c, v);
    });
}

void Separation::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    ConvertBuffer<4>(in, len, out, [this](const Common::ColorValue& c, Common::ColorValue& v) {
        ConvertToCMYK(c, v);
    });
}

ColorSpace Separation::GetAlternateColorSpace() { return m_alt; }

void Separation::SetAlternateColorSpace(const ColorSpace& cs)
{
    m_alt = cs;
    // Without this the scratch output could have fewer components than the new space reads.
    m_tint.SetAlternate(cs);
}

Function Separation::GetTintFunction() { return m_tint.GetFunction(); }

bool Separation::IsAll() { return m_is_all; }

bool Separation::IsNone() { return m_is_none; }

void Separation::Classify()
{
    // The name is set only in the constructor, so one classification holds for the object's
    // lifetime. For "Yellow" the loop stops at i = 2, leaving flags {0, 0, 1, 0}, index 2 and
    // state 1; a spot colour ends with state 0.
    if (m_process_state != 255) return;
    static constexpr const char* k_process[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    m_process_state = 0;
    m_process_index = -1;
    for (int i = 0; i < 4; ++i) {
        if (m_name == k_process[i]) {
            m_process[i] = 1;
            m_process_index = i;
            m_process_state = 1;
            break;
        }
    }
}

const std::int32_t* Separation::GetProcessColorants()
{
    Classify();
    // The pointer refers to a member, so it is valid only while this implementation lives.
    return m_process_state == 1 ? m_process : nullptr;
}

const std::int32_t* Separation::GetProcessColorantMap()
{
    Classify();
    return m_process_state == 1 ? &m_process_index : nullptr;
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
