/*
 * Converts colours of n named colorants by evaluating the tint transform and handing the result to
 * the alternate space, one colour at a time or over a buffer of 8-bit pixels. The constructor
 * reads the names, the alternate space and the function. Sorting the names into process and spot
 * colorants waits until one of the two colorant getters is first called, and its result is then
 * kept.
 */
#include "PDF/Color/DeviceN.h"

#include <cstring>

#include "PDF/Color/ColorUtil.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Color {

DeviceN::DeviceN(SDF::Obj* obj) : ColorSpaceImpl(obj)
{
    const Function tint(obj->GetAt(3));
    m_alt = ColorSpace(obj->GetAt(2));
    SDF::Obj* names = obj->GetAt(1);
    const std::size_t n = names->Size();
    m_n = static_cast<std::int32_t>(n);
    // Init is given the component count and the alternate space, so both have to be set before it.
    m_tint.Init(tint, m_n, m_alt);
    // The extra element keeps both scratch vectors non-empty even when the names array is empty.
    m_tints.assign(n + 1, 0.0);
    m_last_pixel.assign(n + 1, 0);

    // An empty names array does not count as None, and the first name other than None ends the
    // search.
    bool none = n > 0;
    for (std::size_t i = 0; i < n && none; ++i) {
        SDF::Obj* name = names->GetAt(i);
        if (name->IsName() && std::strcmp(name->GetName(), "None") != 0) none = false;
    }
    m_is_none = none;
}

ColorSpace::Type DeviceN::GetType() { return ColorSpace::e_device_n; }

int DeviceN::GetComponentNum() { return m_n; }

void DeviceN::InitColor(Common::ColorValue& color)
{
    color.SetColorantCount(m_n);
    for (int i = 0; i < m_n; ++i) color.Set(i, 1.0);
}

void DeviceN::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out)
{
    m_alt.ConvertToGray(m_tint.Eval(in.Data()), out);
}

void DeviceN::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out)
{
    m_alt.ConvertToRGB(m_tint.Eval(in.Data()), out);
}

void DeviceN::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out)
{
    m_alt.ConvertToCMYK(m_tint.Eval(in.Data()), out);
}

// Runs of equal pixels are common in images: the last conversion is kept.
template <int k_channels, typename Convert>
void DeviceN::ConvertBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out,
                            Convert convert)
{
    // Guards the division by n below; with no colorants, out is left untouched.
    if (m_n <= 0) return;
    const std::size_t n = static_cast<std::size_t>(m_n);
    std::uint8_t* last_in = m_last_pixel.data();
    // m_last_pixel still holds bytes from an earlier call, or its initial zeros, while last_out
    // starts afresh. Without this flag a first pixel equal to those bytes would be written as
    // zeros without being converted.
    bool have_last = false;
    std::uint8_t last_out[k_channels] = {};
    Common::ColorValue value;
    double* tints = m_tints.data();
    // Trailing bytes that do not fill a pixel are ignored: 10 bytes with n = 4 make 2 pixels.
    for (std::size_t pixels = len / n; pixels > 0; --pixels, in += n, out += k_channels) {
        if (!have_last || std::memcmp(in, last_in, n) != 0) {
            std::memcpy(last_in, in, n);
            // Bytes become tints from 0 to 1, so 51 gives 0.2.
            for (std::size_t i = 0; i < n; ++i) tints[i] = in[i] / 255.0;
            convert(m_tint.Eval(tints), value);
            for (int c = 0; c < k_channels; ++c) last_out[c] = ToByte(value.Get(c));
            have_last = true;
        }
        std::memcpy(out, last_out, k_channels);
    }
}

void DeviceN::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    ConvertBuffer<3>(in, len, out, [this](const Common::ColorValue& c, Common::ColorValue& v) {
        m_alt.ConvertToRGB(c, v);
    });
}

void DeviceN::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    ConvertBuffer<4>(in, len, out, [this](const Common::ColorValue& c, Common::ColorValue& v) {
        m_alt.ConvertToCMYK(c, v);
    });
}

ColorSpace DeviceN::GetAlternateColorSpace() { return m_alt; }

void DeviceN::SetAlternateColorSpace(const ColorSpace& cs)
{
    // The alternate is held here for the conversions and was also given to the tint transform, so
    // both have to change together.
    m_alt = cs;
    m_tint.SetAlternate(cs);
}

bool DeviceN::IsNone() { return m_is_none; }

void DeviceN::Classify()
{
    // The finished count lies between 0 and 4, so 255 cannot be mistaken for a result.
    if (m_process_count != 255) return;
    static constexpr const char* k_process[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    SDF::Obj* names = GetSDFObj()->GetAt(1);
    int count = 0;
    for (int p = 0; p < 4; ++p) {
        m_positions[p] = 0;
        for (std::int32_t i = 0; i < m_n; ++i) {
            if (std::strcmp(names->GetAt(i)->GetName(), k_process[p]) == 0) {
                // Positions start at 1 because 0 means absent. The break makes the first of
                // several equal names count.
                m_positions[p] = i + 1;
                ++count;
                break;
            }
        }
    }
    m_process_map.assign(m_n, -1);
    // Inverts the positions: the names Spot, Cyan, Black give m_positions {2, 0, 0, 3} and the map
    // {-1, 0, 3}.
    for (int p = 0; p < 4; ++p)
        if (m_positions[p] != 0) m_process_map[m_positions[p] - 1] = p;
    // Stored last, so if reading a name throws, the next call classifies from the start.
    m_process_count = count;
}

const std::int32_t* DeviceN::GetProcessColorants()
{
    Classify();
    return m_process_count != 0 ? m_positions : nullptr;
}

const std::int32_t* DeviceN::GetProcessColorantMap()
{
    Classify();
    // The pointer leads into the space's own vector, which is filled once, so it lasts as long as
    // the space does.
    return m_process_count != 0 ? m_process_map.data() : nullptr;
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
