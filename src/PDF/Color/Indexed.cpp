/*
 * Turns palette indices into colours of a base space and lets that space convert them. Init loads
 * the lookup table as one flat array with m_n bytes per entry and takes the component ranges from
 * the base; GetBaseColor rebuilds a base colour from an entry. Single and buffer conversions share
 * m_scratch for the colour looked up, so one space must not convert on two threads at once.
 */
#include "PDF/Color/Indexed.h"

#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "PDF/Color/ColorUtil.h"
#include "PDF/StreamData.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Color {

namespace {

[[noreturn]] void Fail(const char* message, const char* condition, int line)
{
    throw Common::Exception(message, condition, line, __FILE__, "mvn::PDF::Color::Indexed::Init");
}

}  // namespace

Indexed::Indexed(SDF::Obj* obj) : ColorSpaceImpl(obj) { Init(); }

void Indexed::Init()
{
    SDF::Obj* obj = GetSDFObj();
    m_base = ColorSpace(obj->GetAt(1));

    // The fraction is dropped, so 15.9 counts as 15. The negated tests below also reject NaN, and
    // both run before the cast to an integer.
    const double hival = std::trunc(obj->GetAt(2)->GetNumber());
    if (!(hival >= 0)) Fail("Indexed hival can be no less than 0", "m_highval>=0", __LINE__);
    if (!(hival < 256)) Fail("Indexed hival can be no greater than 255", "m_highval<256", __LINE__);
    m_highval = static_cast<std::int32_t>(hival);

    m_n = m_base.GetComponentNum();
    // hival is the highest index, not the number of entries: 255 with a three-component base needs
    // 3 * 256 = 768 bytes.
    const std::size_t lookup_sz = static_cast<std::size_t>(m_n) * (m_highval + 1);
    // The zeros matter for a stream shorter than the table, whose missing entries keep them.
    m_lookup.assign(lookup_sz, 0);

    SDF::Obj* lookup = obj->GetAt(3);
    if (lookup->IsStream()) {
        std::vector<std::uint8_t> data;
        ReadStreamData(lookup, data, lookup_sz);
        // The copy relies on ReadStreamData returning no more than the lookup_sz bytes asked for,
        // since m_lookup has no room beyond that.
        std::memcpy(m_lookup.data(), data.data(), data.size());
    } else {
        // Unlike a stream, a string must fill the whole table. The test comes before the copy,
        // which would otherwise read past the end of the string.
        if (!(lookup->Size() >= lookup_sz))
            Fail("Lookup table string too short for Indexed ColorSpace",
                 "(int)lookup->Size()>=lookup_sz", __LINE__);
        if (lookup_sz > 0) std::memcpy(m_lookup.data(), lookup->GetBuffer(), lookup_sz);
    }

    m_base.InitComponentRanges(m_low, m_width);
    m_scratch.SetColorantCount(m_n);
}

ColorSpace::Type Indexed::GetType() { return ColorSpace::e_indexed; }

int Indexed::GetComponentNum() { return 1; }

void Indexed::InitColor(Common::ColorValue& color) { color.Set(0, 0.0); }

void Indexed::InitComponentRanges(std::vector<double>& low, std::vector<double>& width)
{
    low.assign(1, 0.0);
    // The width is the highest index, so with m_highval = 15 a full sample of 1.0 maps to index
    // 15.
    width.assign(1, static_cast<double>(m_highval));
}

void Indexed::GetBaseColor(std::uint8_t index, Common::ColorValue& out)
{
    // An index past the table leaves out as it was, so callers have to prepare for that:
    // BaseColorOf clears the value first and ConvertBuffer tests the index itself.
    if (index > m_highval) return;
    out.SetColorantCount(m_n);
    const std::uint8_t* entry = m_lookup.data() + static_cast<std::size_t>(m_n) * index;
    // Stretches the byte over the component's range: with low -128 and width 255, byte 0 gives
    // -128, 128 gives 0 and 255 gives 127.
    for (int j = 0; j < m_n; ++j) out.Set(j, entry[j] / 255.0 * m_width[j] + m_low[j]);
}

const Common::ColorValue& Indexed::BaseColorOf(const Common::ColorValue& in)
{
    // Rounds to the nearest index, so 2.4 gives 2 and 2.5 gives 3. The next line limits the value
    // to 0 to 255 before the cast and turns NaN into 0.
    const double v = std::trunc(in.Get(0) + 0.5);
    const std::uint8_t index = !(v > 0) ? 0 : (v >= 255 ? 255 : static_cast<std::uint8_t>(v));
    const int count = m_scratch.GetColorantCount();
    // Cleared so that an index above m_highval yields zeros in every component and not the colour
    // of the previous call.
    for (int j = 0; j < count; ++j) m_scratch.Set(j, 0.0);
    GetBaseColor(index, m_scratch);
    // The reference is to shared scratch and holds its colour only until the next conversion.
    return m_scratch;
}

void Indexed::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out)
{
    m_base.ConvertToGray(BaseColorOf(in), out);
}

void Indexed::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out)
{
    m_base.ConvertToRGB(BaseColorOf(in), out);
}

void Indexed::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out)
{
    m_base.ConvertToCMYK(BaseColorOf(in), out);
}

// Each palette entry is converted once per buffer, the first time an index meets it.
template <int k_channels, typename Convert>
void Indexed::ConvertBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out,
                            Convert convert)
{
    // Left uninitialised: a row may be read only once done is set for its index. Both arrays live
    // for one call, so a new base space takes effect with the next buffer.
    std::uint8_t converted[256][k_channels];
    bool done[256] = {};
    std::uint8_t last[k_channels] = {};
    Common::ColorValue value;
    for (std::size_t i = 0; i < len; ++i, out += k_channels) {
        const std::uint8_t index = in[i];
        // An index above m_highval repeats the previous pixel, or gives zeros at the start of the
        // buffer. With m_highval = 3, the indices 1, 9, 2 give entries 1, 1 and 2.
        if (index <= m_highval) {
            if (!done[index]) {
                GetBaseColor(index, m_scratch);
                convert(m_scratch, value);
                for (int c = 0; c < k_channels; ++c) converted[index][c] = ToByte(value.Get(c));
                done[index] = true;
            }
            std::memcpy(last, converted[index], k_channels);
        }
        std::memcpy(out, last, k_channels);
    }
}

void Indexed::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    ConvertBuffer<3>(in, len, out, [this](const Common::ColorValue& c, Common::ColorValue& v) {
        m_base.ConvertToRGB(c, v);
    });
}

void Indexed::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    ConvertBuffer<4>(in, len, out, [this](const Common::ColorValue& c, Common::ColorValue& v) {
        m_base.ConvertToCMYK(c, v);
    });
}

ColorSpace Indexed::GetBaseColorSpace() { return m_base; }

void Indexed::SetBaseColorSpace(const ColorSpace& cs)
{
    m_base = cs;
    // The new base may read more components than the table gives.
    if (cs.IsNotNull() && cs.GetComponentNum() > m_scratch.GetColorantCount())
        m_scratch.SetColorantCount(cs.GetComponentNum());
}

int Indexed::GetHighVal() { return m_highval; }

// Points into the space's own table of m_n * (m_highval + 1) bytes, so what a caller writes there
// changes later conversions.
std::uint8_t* Indexed::GetLookupTable() { return m_lookup.data(); }

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
