#pragma once
// mvn::PDF::ImageConverter: what the image converters (Image2RGB, Image2RGBA, Image2CMYK,
// Image2CMYKA, Image2DeviceN) share. Each is an input filter over an image's decoded samples
// that delivers device pixels: exactly the declared number of bytes (width x height x bytes
// per pixel), rows one after the other without padding. Where the samples end early, or a
// sample has no colour (an index past the palette), the bytes are zero; a converter told to
// (ColorImageConverter::PadWithOnes) gives the pixels of samples of 1 after the samples' end
// instead.
//
// Samples come from the image data itself at 8 bits per component, else through an
// ImageByteNormalizer: scaled to 0..255, except for colour lookups, which are indexed by the
// sample values (at 16 bits, by their high bytes). Single-component images of 8 bits or fewer
// (and Separation and Indexed images at any depth) convert through a lookup table of at most
// 256 entries built once; other images convert chunk by chunk through the colour space's
// buffer conversion. Samples preblended with the matte colour of the image's SMask are
// unblended before they convert.

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/ColorValue.h"
#include "Filters/BufFilter.h"
#include "PDF/ColorSpace.h"

namespace mvn {
namespace SDF {
class Obj;
}
namespace PDF {

class ImageBase;

// A value on the byte scale, truncated and kept within 0..255 (NaN gives 0).
inline std::uint8_t ClampToByte(double v)
{
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<std::uint8_t>(v);
}

class ImageConverter : public Filters::BufFilter {
public:
    using ConvertFn = void (ColorSpace::*)(const Common::ColorValue&, Common::ColorValue&) const;
    using BufferFn = void (ColorSpace::*)(const std::uint8_t*, std::size_t, std::uint8_t*) const;

    ~ImageConverter() override;

    // Samples are taken from the source exactly as they are used: nothing to hand back.
    void Flush() override;
    // The bytes still to deliver (the declared length at construction).
    void SetStreamLength(std::uint64_t n) override;
    std::size_t Process() override;
    // Whole fills go straight into `dest` (no pass through the filter's buffer).
    std::size_t ReadDirect(std::uint8_t* dest, std::size_t n) override;
    // Whether all it still delivers stands for samples past their end (zero bytes, or the
    // pixel it pads with): the samples have ended and no pixel made from them waits in its
    // window.
    bool IsPastSamples() const { return m_data_end && (m_win_size == 0 || m_padding); }

    // The number of bytes the stream delivers in all.
    std::uint64_t GetDeclaredLength() const { return m_declared; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }

protected:
    // Reads the image's colour space (DeviceGray for an image mask; none throws "Bad cs"
    // raised by `function`), data, Decode array, mask flag, components, bits per component,
    // height and width.
    ImageConverter(ImageBase& image, const char* function);

    // Declares the stream: `pixel_bytes` per pixel. Throws "Image is too large" for more than
    // Limits::kMaxImagePixels pixels.
    void Declare(int pixel_bytes);
    // Makes the data (8 bits) or a normaliser over it (other depths) the sample source; for an
    // image preblended with the matte colour of its SMask, with the matte taken out.
    void AttachSource(bool scaled);
    // Writes at most `max_pixels` (up to k_direct_pixels) whole pixels to `out` and returns
    // their bytes; 0 when no more pixels can be made from the samples.
    virtual std::size_t Fill(std::uint8_t* out, std::size_t max_pixels) = 0;
    // Sizes the sample scratch for the largest fill: `per_pixel` samples a pixel.
    void SetPixelBytes(int pixel_bytes, int samples_per_pixel);

    // Reads up to n samples; fewer only at the end of the data.
    std::size_t ReadSamples(std::uint8_t* dest, std::size_t n);
    // The source's next samples in place, at most n (n becomes the count); null at the end of
    // the data. ConsumeSamples then takes the ones used.
    const std::uint8_t* PeekSamples(std::size_t& n);
    void ConsumeSamples(std::size_t n);

    // True for the spaces converted through a colour lookup: DeviceGray or one-component
    // ICCBased at 8 bits or fewer, Separation, Indexed.
    bool HasColorLookup() const;
    // The bits a lookup is indexed by: 8 for 16-bit samples (their high bytes) and for depths
    // that deliver no samples.
    int LookupBits() const { return m_bpc >= 1 && m_bpc <= 8 ? m_bpc : 8; }
    // `channels` bytes per sample value for every value up to maxval (which it sets), each
    // colour converted by `convert` (of the image's space, of an Indexed space's base) and
    // stored as bytes. Throws "Invalid image decode array" for an Indexed Decode array that
    // leaves the palette.
    void BuildColorLookup(int channels, ConvertFn convert, std::vector<std::uint8_t>& table);
    // Indexed: true when the Decode array maps samples to other indices.
    bool IndexedRemap() const;
    // Indexed: checks the Decode array and returns the highest palette index a sample can
    // select.
    int IndexedTop();
    // Indexed: the sample values with a lookup entry: every value of the bit depth when the
    // Decode array remaps them (each lands on an index within 0..top), else 0..top.
    int IndexedEntries(int top) const;
    // Indexed: the palette index of sample v (clamped to 0..top).
    int IndexOf(int v, int top) const;

    // A colour key from the image's Mask array (ranges converted to the units the samples
    // arrive in); false when Mask is not such an array.
    bool ReadColorKey(ImageBase& image, bool scaled);
    bool IsMasked(const std::uint8_t* samples) const
    {
        for (int i = 0; i < m_comps; ++i)
            if (samples[i] < m_key[2 * i] || samples[i] > m_key[2 * i + 1]) return false;
        return true;
    }

    const char* mp_function;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_bpc = 0;
    std::int32_t m_comps = 0;
    bool m_image_mask = false;
    ColorSpace m_cs;
    bool m_has_decode = false;
    std::vector<double> m_decode_low;
    std::vector<double> m_decode_range;
    std::int32_t m_maxval = 255;
    bool m_keyed = false;
    std::vector<std::int32_t> m_key;
    // The SMask whose Matte the samples are preblended with, or null.
    SDF::Obj* mp_matte_mask = nullptr;
    // The most pixels a fill straight into the caller's memory makes.
    static constexpr std::size_t k_direct_pixels = 16384;
    // Scratch for the samples of one fill; the bytes of one pixel.
    std::vector<std::uint8_t> m_samples;
    std::size_t m_pixel_bytes = 0;
    // The bytes of each pixel after the samples' end (empty: zero bytes).
    std::vector<std::uint8_t> m_pad_pixel;

private:
    std::unique_ptr<Filters::Filter> m_data;  // until AttachSource
    std::uint64_t m_declared = 0;
    std::uint64_t m_remaining = 0;
    bool m_data_end = false;
    bool m_padding = false;  // the window holds padding only
};

}  // namespace PDF
}  // namespace mvn
