/*
 * Turns an image's decoded samples into a byte stream of device pixels with a fixed length;
 * derived converters make the pixels in Fill. The constructor gathers the image's properties,
 * Declare fixes the length, SetPixelBytes the pixel size, and AttachSource chains data, byte
 * normaliser and matte removal. Process (through the buffer) and ReadDirect (straight to the
 * caller) both call Fill and count down m_remaining. Once ReadSamples or PeekSamples has set
 * m_data_end, Fill is no longer called and Process pads up to the declared length.
 */
#include "PDF/Image/ImageConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "PDF/Color/ColorUtil.h"
#include "PDF/Image/ImageByteNormalizer.h"
#include "PDF/Image/ImageMatte.h"
#include "PDF/ImageBase.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

// The base filter starts without a source; AttachSource supplies it later. Only the pointer
// `function` is kept, so its text must outlive the converter.
ImageConverter::ImageConverter(ImageBase& image, const char* function)
    : BufFilter(nullptr, true, 4096), mp_function(function)
{
    m_cs = image.GetImageColorSpace();
    m_data.reset(image.GetImageData());
    SDF::Obj* decode = image.GetDecodeArray();
    m_image_mask = image.IsImageMask();
    // An image mask is given DeviceGray before the check below, so it passes whatever its own
    // colour space is.
    if (m_image_mask) m_cs = ColorSpace::CreateDeviceGray();
    // clang-format off
    MVN_ASSERT(m_cs.IsNotNull(), function, "Bad cs");
    // clang-format on
    m_comps = m_image_mask ? 1 : image.GetComponentNum();
    m_bpc = image.GetBitsPerComponent();
    // Negative sizes become 0, which keeps the unsigned product in Declare from wrapping to a huge
    // value.
    m_height = std::max(0, image.GetImageHeight());
    m_width = std::max(0, image.GetImageWidth());
    // Every conversion reads the space's own number of components per pixel.
    // clang-format off
    MVN_ASSERT(m_comps == m_cs.GetComponentNum() && m_comps >= 1 && m_comps <= 32, function,
               "Bad cs");
    // clang-format on

    // Decode pairs where given, the space's ranges for the rest.
    m_cs.InitComponentRanges(m_decode_low, m_decode_range);
    // Components for which the space gave no range get low 0 and range 1.
    m_decode_low.resize(m_comps, 0.0);
    m_decode_range.resize(m_comps, 1.0);
    if (decode != nullptr && decode->IsArray()) {
        m_has_decode = true;
        const std::size_t pairs = std::min<std::size_t>(decode->Size() / 2, m_comps);
        for (std::size_t i = 0; i < pairs; ++i) {
            m_decode_low[i] = decode->GetAt(2 * i)->GetNumber();
            // The range is high minus low and may be negative: Decode 1 0 gives low 1 and range
            // -1. A short array leaves the later components at the space's ranges, and an odd last
            // entry is ignored.
            m_decode_range[i] = decode->GetAt(2 * i + 1)->GetNumber() - m_decode_low[i];
        }
    }
    mp_matte_mask = m_image_mask ? nullptr : FindMatteMask(image);
}

ImageConverter::~ImageConverter() = default;

void ImageConverter::Flush() {}

void ImageConverter::SetPixelBytes(int pixel_bytes, int samples_per_pixel)
{
    // While this is 0, Process and ReadDirect never call Fill, so the stream would be padding
    // only.
    m_pixel_bytes = static_cast<std::size_t>(pixel_bytes);
    m_samples.resize(k_direct_pixels * static_cast<std::size_t>(samples_per_pixel));
}

void ImageConverter::SetStreamLength(std::uint64_t n) { m_remaining = n; }

void ImageConverter::Declare(int pixel_bytes)
{
    // The cast comes first so that the product is made in 64 bits: 65536 x 65536 pixels would not
    // fit in 32. The limit is tested before the multiplication by the pixel size.
    const std::uint64_t pixels = static_cast<std::uint64_t>(m_width) * m_height;
    MVN_ASSERT(pixels <= Limits::kMaxImagePixels, mp_function, "Image is too large");
    m_declared = pixels * static_cast<std::uint64_t>(pixel_bytes);
    SetStreamLength(m_declared);
}

void ImageConverter::AttachSource(bool scaled)
{
    // Ownership moves out of m_data here, so the chain can be built only once.
    Filters::Filter* source = m_data.release();
    // The normaliser must come before the matte filter, which works on one byte a sample.
    if (m_bpc != 8) source = new ImageByteNormalizer(source, m_width, m_comps, scaled, m_bpc);
    if (mp_matte_mask != nullptr) {
        // The highest value a sample byte can have: unscaled 4-bit samples run to 15; scaled,
        // 8-bit and 16-bit ones (high bytes) to 255.
        const int max_sample = !scaled && m_bpc >= 1 && m_bpc < 8 ? (1 << m_bpc) - 1 : 255;
        source = UnblendMatte(mp_matte_mask, source, m_width, m_comps, max_sample, m_decode_low,
                              m_decode_range);
    }
    AttachFilter(source);
}

std::size_t ImageConverter::ReadSamples(std::uint8_t* dest, std::size_t n)
{
    Filters::Filter* source = GetAttachedFilter();
    if (m_data_end || source == nullptr) {
        m_data_end = true;
        return 0;
    }
    const std::size_t got = source->ReadDirect(dest, n);
    // A short read marks the end for good; later calls return 0 without asking the source again.
    if (got < n) m_data_end = true;
    return got;
}

const std::uint8_t* ImageConverter::PeekSamples(std::size_t& n)
{
    Filters::Filter* source = GetAttachedFilter();
    const std::size_t avail = m_data_end || source == nullptr ? 0 : source->Size();
    if (avail == 0) {
        m_data_end = true;
        n = 0;
        return nullptr;
    }
    // Fewer samples than asked for do not mean the end here, unlike in ReadSamples: the source may
    // just hold less in its window. Only a null result does.
    n = std::min(n, avail);
    return source->Begin();
}

// Valid only after PeekSamples returned samples, and for no more than it counted.
void ImageConverter::ConsumeSamples(std::size_t n) { GetAttachedFilter()->Consume(n); }

std::size_t ImageConverter::ReadDirect(std::uint8_t* dest, std::size_t n)
{
    std::size_t done = 0;
    // Pixels already converted into the window come first, or the bytes would leave out of order.
    if (m_win_size > 0) {
        done = std::min(m_win_size, n);
        std::memcpy(dest, mp_pos, done);
        Consume(done);
    }
    // Only whole pixels are made in the caller's memory. With 100 bytes asked for, 10 in the
    // window and 3-byte pixels, 90 bytes remain and 30 pixels are requested.
    while (m_pixel_bytes > 0 && n - done >= m_pixel_bytes && m_remaining >= m_pixel_bytes &&
           !m_data_end) {
        const std::uint64_t pixels = std::min<std::uint64_t>(
            {k_direct_pixels, (n - done) / m_pixel_bytes, m_remaining / m_pixel_bytes});
        const std::size_t produced = Fill(dest + done, static_cast<std::size_t>(pixels));
        // Without this stop the loop would spin when Fill can make no more pixels.
        if (produced == 0) break;
        m_remaining -= produced;
        // These bytes bypass the buffer, so the stream position is advanced by hand.
        m_count += produced;
        done += produced;
    }
    // The base class delivers what is left through Process: a piece shorter than a pixel, or the
    // padding.
    return done + Filter::ReadDirect(dest + done, n - done);
}

std::size_t ImageConverter::Process()
{
    if (m_remaining == 0) return 0;
    std::size_t n =
        m_data_end || m_pixel_bytes == 0 ? 0 : Fill(mp_buf_begin, m_buf_size / m_pixel_bytes);
    m_padding = n == 0;
    if (n == 0) {
        // Past the samples: zero bytes (or the pixels padded with) up to the declared length.
        n = static_cast<std::size_t>(std::min<std::uint64_t>(m_buf_size, m_remaining));
        if (m_pad_pixel.empty()) {
            std::memset(mp_buf_begin, 0, n);
        } else {
            // One pixel's bytes from where the stream is in a pixel, then copies of what is
            // filled, doubling (the buffer need not start or end on a whole pixel).
            const std::size_t size = m_pad_pixel.size();
            // The position within a pixel: with 3-byte pixels, 30 bytes declared and 20 remaining,
            // 10 are out, so padding resumes at byte 1 of the pad pixel. The copies below then
            // keep the phase, as the filled part is a multiple of the pixel size (3, 6, 12 and so
            // on).
            const std::size_t at = static_cast<std::size_t>((m_declared - m_remaining) % size);
            const std::size_t first = std::min(n, size);
            for (std::size_t i = 0; i < first; ++i) mp_buf_begin[i] = m_pad_pixel[(at + i) % size];
            for (std::size_t done = first; done < n; done *= 2)
                std::memcpy(mp_buf_begin + done, mp_buf_begin, std::min(done, n - done));
        }
    } else {
        // Data may hold more pixels than declared; the surplus is cut off here.
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_remaining));
    }
    m_remaining -= n;
    return n;
}

bool ImageConverter::HasColorLookup() const
{
    switch (m_cs.GetType()) {
    case ColorSpace::e_device_gray: return m_bpc <= 8;
    case ColorSpace::e_icc: return m_comps == 1 && m_bpc <= 8;
    case ColorSpace::e_separation:
    case ColorSpace::e_indexed: return true;
    default: return false;
    }
}

bool ImageConverter::IndexedRemap() const
{
    return m_has_decode && !(m_decode_low[0] == 0 && m_decode_range[0] == 255);
}

int ImageConverter::IndexedTop()
{
    if (IndexedRemap()) {
        // clang-format off
        MVN_ASSERT(m_decode_low[0]>=0 && m_decode_low[0]<256 && m_decode_low[0] + m_decode_range[0] >=0 && m_decode_low[0] + m_decode_range[0] < 256,
                   mp_function, "Invalid image decode array");
        // clang-format on
    }
    // A 4-bit sample reaches at most index 15, even when the palette's highest index is 200.
    return std::max(0, std::min(m_cs.GetHighVal(), (1 << LookupBits()) - 1));
}

int ImageConverter::IndexedEntries(int top) const
{
    return IndexedRemap() ? 1 << LookupBits() : top + 1;
}

int ImageConverter::IndexOf(int v, int top) const
{
    double index = v;
    if (IndexedRemap()) {
        const int max_sample = (1 << LookupBits()) - 1;
        // Adding 0.5 before truncating rounds positive values. With 4 bits and Decode 15 0, sample
        // 4 gives 4 x -15 / 15 + 15 + 0.5 = 11.5, so index 11.
        index = std::trunc(v * m_decode_range[0] / max_sample + m_decode_low[0] + 0.5);
    }
    // Compared as a double before the cast, so out-of-range values never reach it; the negated
    // test also sends NaN to 0.
    return !(index > 0) ? 0 : (index >= top ? top : static_cast<int>(index));
}

void ImageConverter::BuildColorLookup(int channels, ConvertFn convert,
                                      std::vector<std::uint8_t>& table)
{
    Common::ColorValue in;
    Common::ColorValue out;
    if (m_cs.GetType() == ColorSpace::e_indexed) {
        const int top = IndexedTop();
        const ColorSpace base = m_cs.GetBaseColorSpace();
        // Without a remap the table ends at the highest palette index, so m_maxval can be below
        // the largest sample value; a reader must check samples against it before indexing.
        m_maxval = IndexedEntries(top) - 1;
        table.assign(static_cast<std::size_t>(m_maxval + 1) * channels, 0);
        for (int v = 0; v <= m_maxval; ++v) {
            m_cs.GetBaseColor(static_cast<std::uint8_t>(IndexOf(v, top)), in);
            (base.*convert)(in, out);
            for (int c = 0; c < channels; ++c)
                table[static_cast<std::size_t>(v) * channels + c] = Color::ToByte(out.Get(c));
        }
        return;
    }
    const int top = (1 << LookupBits()) - 1;
    m_maxval = top;
    table.assign(static_cast<std::size_t>(top + 1) * channels, 0);
    for (int v = 0; v <= top; ++v) {
        // The sample goes through Decode before conversion: at 2 bits with Decode 1 0, sample 1
        // becomes 1 x -1 / 3 + 1, about 0.67.
        in.Set(0, v * m_decode_range[0] / top + m_decode_low[0]);
        (m_cs.*convert)(in, out);
        for (int c = 0; c < channels; ++c)
            table[static_cast<std::size_t>(v) * channels + c] = Color::ToByte(out.Get(c));
    }
}

bool ImageConverter::ReadColorKey(ImageBase& image, bool scaled)
{
    SDF::Obj* mask = image.GetMask();
    m_keyed = false;
    if (mask == nullptr || !mask->IsArray()) return false;
    const std::size_t n = mask->Size();
    // The array must hold one low and high pair for each component, since IsMasked reads both for
    // each.
    if (n % 2 != 0 || n / 2 != static_cast<std::size_t>(m_comps)) return false;
    m_key.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t v = Common::TruncToInt32(mask->GetAt(i)->GetNumber());
        // The key is in sample values; compare in the units the samples arrive in.
        if (m_bpc == 16)
            v = v >= 0 ? v >> 8 : -1;
        else if (scaled && m_bpc >= 1 && m_bpc < 8)
            v *= 255 / ((1 << m_bpc) - 1);
        // The bounds -1 and 256 lie just outside the byte range, so a low of 256 or a high of -1
        // still matches no sample.
        m_key[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -1, 256));
    }
    m_keyed = true;
    return true;
}

}  // namespace PDF
}  // namespace mvn
