#include "PDF/Image/ColorImageConverter.h"

#include <cstring>

#include "PDF/Color/ColorUtil.h"

namespace mvn {
namespace PDF {

ColorImageConverter::ColorImageConverter(ImageBase& image, const char* function, int channels,
                                         ConvertFn convert, BufferFn convert_buffer)
    : ImageConverter(image, function),
      m_channels(channels),
      m_convert(convert),
      m_convert_buffer(convert_buffer)
{
    Declare(channels);
    if (HasColorLookup()) {
        m_lookup = true;
        BuildColorLookup(channels, convert, m_bytes);
    } else if (m_has_decode) {
        m_decode_table = true;
        if (m_cs.GetType() == ColorSpace::e_lab) {
            m_lab = true;
            m_values.resize(static_cast<std::size_t>(m_maxval + 1) * m_comps);
            for (int v = 0; v <= m_maxval; ++v)
                for (int i = 0; i < m_comps; ++i)
                    m_values[static_cast<std::size_t>(v) * m_comps + i] =
                        v * m_decode_range[i] / m_maxval + m_decode_low[i];
        } else {
            // Samples arrive scaled to 0..255, so Decode 1 0 inverts them.
            m_bytes.resize(static_cast<std::size_t>(m_maxval + 1) * m_comps);
            for (int v = 0; v <= m_maxval; ++v)
                for (int i = 0; i < m_comps; ++i)
                    m_bytes[static_cast<std::size_t>(v) * m_comps + i] =
                        ClampToByte(v * m_decode_range[i] + 255 * m_decode_low[i]);
        }
    }
    m_pixels_per_fill = m_buf_size / channels;
    m_samples.resize(m_pixels_per_fill * (m_lookup ? 1 : m_comps));
    AttachSource(!m_lookup);
}

std::size_t ColorImageConverter::Fill()
{
    std::uint8_t* out = mp_buf_begin;
    std::uint8_t* samples = m_samples.data();
    if (m_lookup) {
        const std::size_t n = ReadSamples(samples, m_pixels_per_fill);
        const std::uint8_t* table = m_bytes.data();
        const int maxval = m_maxval;
        if (m_channels == 3) {
            for (std::size_t i = 0; i < n; ++i, out += 3) {
                const int s = samples[i];
                if (s > maxval) {
                    out[0] = out[1] = out[2] = 0;
                    continue;
                }
                const std::uint8_t* e = table + 3 * s;
                out[0] = e[0];
                out[1] = e[1];
                out[2] = e[2];
            }
        } else {
            for (std::size_t i = 0; i < n; ++i, out += m_channels) {
                const int s = samples[i];
                if (s > maxval)
                    std::memset(out, 0, m_channels);
                else
                    std::memcpy(out, table + static_cast<std::size_t>(m_channels) * s, m_channels);
            }
        }
        return n * m_channels;
    }

    const std::size_t comps = m_comps;
    const std::size_t pixels = ReadSamples(samples, m_pixels_per_fill * comps) / comps;
    if (pixels == 0) return 0;
    if (m_lab) {
        m_in.SetColorantCount(m_comps);
        for (std::size_t p = 0; p < pixels; ++p, samples += comps, out += m_channels) {
            for (std::size_t i = 0; i < comps; ++i)
                m_in.Set(static_cast<int>(i), m_values[samples[i] * comps + i]);
            (m_cs.*m_convert)(m_in, m_out);
            for (int c = 0; c < m_channels; ++c) out[c] = Color::ToByte(m_out.Get(c));
        }
        return pixels * m_channels;
    }
    if (m_decode_table) {
        const std::uint8_t* table = m_bytes.data();
        for (std::size_t p = 0; p < pixels; ++p)
            for (std::size_t i = 0; i < comps; ++i) {
                std::uint8_t& s = samples[p * comps + i];
                s = table[s * comps + i];
            }
    }
    (m_cs.*m_convert_buffer)(samples, pixels * comps, out);
    return pixels * m_channels;
}

}  // namespace PDF
}  // namespace mvn
