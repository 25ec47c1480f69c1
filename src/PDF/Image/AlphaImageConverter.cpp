/*
 * Produces colour bytes followed by an alpha byte for pixels pulled from the base class's sample
 * source. The constructor settles how: a table of finished colours indexed by sample, a per-pixel
 * conversion of decoded values, or a straight copy of samples already in the native space. Fill
 * repeats that choice for each chunk, tests the colour key on the raw samples before any
 * conversion, and returns the number of bytes written.
 */
#include "PDF/Image/AlphaImageConverter.h"

#include <cstring>
#include <utility>

#include "PDF/Color/ColorUtil.h"

namespace mvn {
namespace PDF {

AlphaImageConverter::AlphaImageConverter(ImageBase& image, bool clear_masked, const char* function,
                                         int channels, ConvertFn convert, ColorSpace::Type native)
    : ImageConverter(image, function),
      m_channels(channels),
      m_convert(convert),
      m_clear_masked(clear_masked)
{
    Declare(channels + 1);
    if (HasColorLookup()) {
        m_lookup = true;
        BuildColorLookup(channels, convert, m_bytes);
    } else {
        const ColorSpace::Type type = m_cs.GetType();
        const bool is_native =
            type == native ||
            (type == ColorSpace::e_icc && m_cs.GetAlternateColorSpace().IsNotNull() &&
             m_cs.GetAlternateColorSpace().GetType() == native);
        // A straight copy takes the first bytes of a pixel as its colour, so it needs native
        // samples, no Decode array and as many components as channels.
        m_per_pixel = m_has_decode || !is_native || m_comps != channels;
        if (m_per_pixel) {
            // Decoding once per sample value spares the arithmetic per pixel. With low 1, range -1
            // and a maximum of 255, sample 255 becomes -1 + 1 = 0.
            m_values.resize(static_cast<std::size_t>(m_maxval + 1) * m_comps);
            for (int v = 0; v <= m_maxval; ++v)
                for (int i = 0; i < m_comps; ++i)
                    m_values[static_cast<std::size_t>(v) * m_comps + i] =
                        v * m_decode_range[i] / m_maxval + m_decode_low[i];
        }
    }
    ReadColorKey(image, !m_lookup);
    SetPixelBytes(channels + 1, m_lookup ? 1 : m_comps);
    AttachSource(!m_lookup);
}

void AlphaImageConverter::PutBlueFirst(bool blue_first)
{
    // Swapping twice would undo the order, so a repeated request must not reach the table.
    if (blue_first == m_blue_first) return;
    m_blue_first = blue_first;
    if (!m_lookup) return;
    const std::size_t ch = static_cast<std::size_t>(m_channels);
    for (std::size_t i = 0; i + 2 < m_bytes.size(); i += ch) std::swap(m_bytes[i], m_bytes[i + 2]);
}

std::size_t AlphaImageConverter::Fill(std::uint8_t* out, std::size_t max_pixels)
{
    const int ch = m_channels;
    std::uint8_t* samples = m_samples.data();
    if (m_lookup) {
        const std::size_t n = ReadSamples(samples, max_pixels);
        for (std::size_t i = 0; i < n; ++i, out += ch + 1) {
            const int s = samples[i];
            // A sample beyond the table has no colour: its pixel becomes zero in colour and alpha,
            // without a key test.
            if (s > m_maxval) {
                std::memset(out, 0, ch + 1);
                continue;
            }
            const bool masked = m_keyed && IsMasked(samples + i);
            if (masked && m_clear_masked)
                std::memset(out, 0, ch);
            else
                std::memcpy(out, m_bytes.data() + static_cast<std::size_t>(ch) * s, ch);
            out[ch] = masked ? 0 : 255;
        }
        return n * (ch + 1);
    }

    const std::size_t comps = m_comps;
    // The division drops a trailing partial pixel when the data ends inside one.
    const std::size_t pixels = ReadSamples(samples, max_pixels * comps) / comps;
    for (std::size_t p = 0; p < pixels; ++p, samples += comps, out += ch + 1) {
        const bool masked = m_keyed && IsMasked(samples);
        if (masked && m_clear_masked) {
            std::memset(out, 0, ch);
        } else if (m_per_pixel) {
            m_in.SetColorantCount(m_comps);
            for (std::size_t i = 0; i < comps; ++i)
                m_in.Set(static_cast<int>(i), m_values[samples[i] * comps + i]);
            (m_cs.*m_convert)(m_in, m_out);
            for (int c = 0; c < ch; ++c) out[c] = Color::ToByte(m_out.Get(c));
        } else {
            std::memcpy(out, samples, ch);
        }
        // Lookup pixels never get here, as PutBlueFirst has already reordered their table.
        if (m_blue_first) std::swap(out[0], out[2]);
        out[ch] = masked ? 0 : 255;
    }
    return pixels * (ch + 1);
}

}  // namespace PDF
}  // namespace mvn
