/*
 * Converts image samples to packed device colour bytes, doing as much work as possible ahead of
 * time. The constructor chooses between a table of finished pixels, a table that decodes samples,
 * or no table, and Fill takes the matching path. Without tables it converts straight from the
 * source's window; where samples must be decoded first, they are copied into m_samples. Fill
 * returns bytes written, and 0 when no whole pixel is left.
 */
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
        // Lab values are decoded to doubles and converted pixel by pixel, not rewritten as bytes
        // for the buffer conversion.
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
            // The sample is already on the byte scale, so only the low bound is multiplied by 255:
            // a Decode array of 0 0.5 takes sample 200 to 100.
            for (int v = 0; v <= m_maxval; ++v)
                for (int i = 0; i < m_comps; ++i)
                    m_bytes[static_cast<std::size_t>(v) * m_comps + i] =
                        ClampToByte(v * m_decode_range[i] + 255 * m_decode_low[i]);
        }
    }
    SetPixelBytes(channels, m_lookup ? 1 : m_comps);
    if (m_lookup) {
        // Every byte value has an entry of four bytes (zero past maxval), so that a pixel is
        // one load and one store.
        m_table.assign(256, 0);
        // The bound of 256 keeps the copy inside the fixed table. With 3 channels the fourth byte
        // of an entry stays zero.
        for (int v = 0; v <= m_maxval && v < 256; ++v)
            std::memcpy(&m_table[v], m_bytes.data() + static_cast<std::size_t>(v) * channels,
                        channels);
    }
    AttachSource(!m_lookup);
}

void ColorImageConverter::PadWithOnes()
{
    if (!m_lookup || m_bpc != 1) return;
    // Entry 1 is read back in the memory order in which the constructor copied it, so the result
    // does not depend on the machine's byte order.
    const auto* one = reinterpret_cast<const std::uint8_t*>(&m_table[1]);
    m_pad_pixel.assign(one, one + m_channels);
}

std::size_t ColorImageConverter::Fill(std::uint8_t* out, std::size_t max_pixels)
{
    if (m_lookup) {
        // On return n is the number of samples in the window, which may be fewer than asked for.
        std::size_t n = max_pixels;
        const std::uint8_t* samples = PeekSamples(n);
        if (samples == nullptr) return 0;
        const std::uint32_t* table = m_table.data();
        if (m_channels == 3) {
            // Four bytes stored per pixel, the fourth overwritten by the next pixel.
            for (std::size_t i = 0; i + 1 < n; ++i, out += 3)
                std::memcpy(out, &table[samples[i]], 4);
            // The last pixel gets exactly 3 bytes, since a four-byte store could run past the end
            // of the output.
            std::memcpy(out, &table[samples[n - 1]], 3);
        } else {
            for (std::size_t i = 0; i < n; ++i, out += 4) std::memcpy(out, &table[samples[i]], 4);
        }
        // The samples lie in the source's own window, so they are released only after the last one
        // is read.
        ConsumeSamples(n);
        return n * m_channels;
    }

    const std::size_t comps = m_comps;
    if (!m_lab && !m_decode_table) {
        // Whole pixels of the source's window convert in place.
        std::size_t n = max_pixels * comps;
        const std::uint8_t* in = PeekSamples(n);
        if (in == nullptr) return 0;
        // A window can end inside a pixel. With 3 components and 8 bytes, 2 pixels convert and 6
        // bytes are consumed; if the next window holds only the 2 left over, the code below
        // gathers the pixel through ReadSamples.
        if (n >= comps) {
            const std::size_t whole = n / comps;
            (m_cs.*m_convert_buffer)(in, whole * comps, out);
            ConsumeSamples(whole * comps);
            return whole * m_channels;
        }
    }
    std::uint8_t* samples = m_samples.data();
    const std::size_t pixels = ReadSamples(samples, max_pixels * comps) / comps;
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
                // Decoding overwrites the sample in place, which is why this path works on the
                // copy in m_samples and not on the source's window.
                std::uint8_t& s = samples[p * comps + i];
                s = table[s * comps + i];
            }
    }
    (m_cs.*m_convert_buffer)(samples, pixels * comps, out);
    return pixels * m_channels;
}

}  // namespace PDF
}  // namespace mvn
