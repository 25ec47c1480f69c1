/*
 * Delivers the colorant values of an image without converting them to a device colour. Indexed and
 * Separation images go through a table built in the constructor, which maps a sample to its
 * finished colorant bytes; DeviceN samples are the values themselves, passed through a decode
 * table if there is a Decode array. The alpha byte exists only under a colour key, so the size of
 * a pixel depends on m_keyed, and the constructor and Fill must compute it alike.
 */
#include "PDF/Image/Image2DeviceN.h"

#include <cmath>
#include <cstring>

#include "Common/Exception.h"

namespace mvn {
namespace PDF {

namespace {

// A colorant value in 0..1 as the nearest byte.
std::uint8_t RoundToByte(double v) { return ClampToByte(std::floor(v * 255 + 0.5)); }

}  // namespace

Image2DeviceN::Image2DeviceN(ImageBase& image)
    : ImageConverter(image, "mvn::PDF::Image2DeviceN::Init")
{
    const ColorSpace::Type cs_type = m_cs.GetType();
    const ColorSpace base = cs_type == ColorSpace::e_indexed ? m_cs.GetBaseColorSpace() : m_cs;
    // A null base becomes e_null, so that the assertion below reports it and no type is asked of a
    // null space.
    const ColorSpace::Type base_cs_type = base.IsNotNull() ? base.GetType() : ColorSpace::e_null;
    // clang-format off
    MVN_ASSERT(base_cs_type == ColorSpace::e_device_n || base_cs_type == ColorSpace::e_separation,
               mp_function,
               "Only DeviceN/Separation or Indexed DeviceN/Separation color space is supported in Image2DeviceN.");
    // clang-format on
    m_k = base.GetComponentNum();

    Common::ColorValue value;
    if (cs_type == ColorSpace::e_indexed) {
        // The palette entries' colorant values, indexed as Image2RGB indexes.
        m_lookup = true;
        const int top = IndexedTop();
        // The highest sample value is narrowed to the palette's last entry, and Fill relies on it
        // to recognise samples without one.
        m_maxval = IndexedEntries(top) - 1;
        m_bytes.assign(static_cast<std::size_t>(m_maxval + 1) * m_k, 0);
        for (int v = 0; v <= m_maxval; ++v) {
            m_cs.GetBaseColor(static_cast<std::uint8_t>(IndexOf(v, top)), value);
            for (int c = 0; c < m_k; ++c)
                m_bytes[static_cast<std::size_t>(v) * m_k + c] = RoundToByte(value.Get(c));
        }
    } else if (cs_type == ColorSpace::e_separation) {
        // The tint of each sample value is the colorant's value.
        m_lookup = true;
        const int top = (1 << LookupBits()) - 1;
        m_maxval = top;
        m_bytes.assign(static_cast<std::size_t>(top + 1), 0);
        // Tints are spread over the bit depth: with 4 bits and Decode 0 1, sample 5 gives 5 / 15,
        // which is byte 85. Decode 1 0 gives 170 instead.
        for (int v = 0; v <= top; ++v)
            m_bytes[v] = RoundToByte(v * m_decode_range[0] / top + m_decode_low[0]);
    } else if (m_has_decode) {
        m_decode_table = true;
        m_bytes.resize(static_cast<std::size_t>(m_maxval + 1) * m_comps);
        // The sample is on a scale of 0 to m_maxval, so the low bound is brought to that scale
        // too. With a maximum of 255 and Decode 1 0, sample 55 becomes -55 + 255 = 200.
        for (int v = 0; v <= m_maxval; ++v)
            for (int i = 0; i < m_comps; ++i)
                m_bytes[static_cast<std::size_t>(v) * m_comps + i] =
                    ClampToByte(v * m_decode_range[i] + m_maxval * m_decode_low[i]);
    }
    // The key is read before the pixel size is computed, because it decides whether a pixel has an
    // alpha byte.
    ReadColorKey(image, !m_lookup);
    const int pixel_bytes = m_k + (m_keyed ? 1 : 0);
    Declare(pixel_bytes);
    SetPixelBytes(pixel_bytes, m_lookup ? 1 : m_comps);
    AttachSource(!m_lookup);
}

const char* Image2DeviceN::GetName() const { return "Image2DeviceN"; }

std::size_t Image2DeviceN::Fill(std::uint8_t* out, std::size_t max_pixels)
{
    const int k = m_k;
    const int pixel_bytes = k + (m_keyed ? 1 : 0);
    std::uint8_t* samples = m_samples.data();
    if (m_lookup) {
        const std::size_t n = ReadSamples(samples, max_pixels);
        for (std::size_t i = 0; i < n; ++i, out += pixel_bytes) {
            const int s = samples[i];
            // Samples past the table give zero colorants and, under a key, zero alpha, so such a
            // pixel counts as masked.
            if (s > m_maxval) {
                std::memset(out, 0, pixel_bytes);
                continue;
            }
            const bool masked = m_keyed && IsMasked(samples + i);
            if (masked)
                std::memset(out, 0, k);
            else
                std::memcpy(out, m_bytes.data() + static_cast<std::size_t>(k) * s, k);
            if (m_keyed) out[k] = masked ? 0 : 255;
        }
        return n * pixel_bytes;
    }

    // DeviceN: the samples are the colorant values.
    const std::size_t comps = m_comps;
    const std::size_t pixels = ReadSamples(samples, max_pixels * comps) / comps;
    for (std::size_t p = 0; p < pixels; ++p, samples += comps, out += pixel_bytes) {
        const bool masked = m_keyed && IsMasked(samples);
        // The key is compared with the samples as read, before the decode table is applied.
        if (masked) {
            std::memset(out, 0, k);
        } else if (m_decode_table) {
            // The table runs by sample value, then component: with 4 components, sample 10 of
            // component 2 is byte 10 * 4 + 2 = 42.
            for (int i = 0; i < k; ++i) out[i] = m_bytes[samples[i] * comps + i];
        } else {
            std::memcpy(out, samples, k);
        }
        if (m_keyed) out[k] = masked ? 0 : 255;
    }
    return pixels * pixel_bytes;
}

}  // namespace PDF
}  // namespace mvn
