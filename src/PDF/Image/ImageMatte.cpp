/*
 * Restores the colours of samples that were blended with a matte colour in advance. FindMatteMask
 * decides whether an image qualifies, and UnblendMatte converts the matte to sample units,
 * tabulates the mask's Decode mapping and builds the filter. The filter then reads samples and
 * mask in step, one mask byte a pixel, and corrects the samples inside its own buffer. Failures
 * while finding or reading the mask leave the samples as they are instead of stopping the image.
 */
#include "PDF/Image/ImageMatte.h"

#include <algorithm>
#include <cmath>

#include "PDF/ColorSpace.h"
#include "PDF/Image.h"
#include "PDF/Image/ImageByteNormalizer.h"
#include "PDF/Image/ImageConverter.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

// The buffer is sized for 1024 pixels, the same number m_mask_row holds; the two must change
// together, because Process reads one mask byte for each pixel in the buffer. `mask` must not be
// null, as the reader is bound to it here.
ImageMatteFilter::ImageMatteFilter(Filters::Filter* samples, Filters::Filter* mask, int components,
                                   std::vector<double> matte, int max_sample,
                                   const std::uint8_t (&alpha)[256])
    : BufFilter(samples, true, 1024 * static_cast<std::size_t>(std::max(1, components))),
      m_reader(samples),
      mp_mask(mask),
      m_mask_reader(*mask),
      m_components(static_cast<std::size_t>(std::max(1, components))),
      m_matte(std::move(matte)),
      m_max(max_sample),
      m_mask_row(1024)
{
    // Copied because the caller's table is a local array that is gone once the filter is in use.
    std::copy(alpha, alpha + 256, m_alpha);
    m_matte.resize(m_components, 0.0);
}

ImageMatteFilter::~ImageMatteFilter() = default;

void ImageMatteFilter::AttachFilter(Filters::Filter* filter)
{
    // Process reads through m_reader, so it must follow the base class to the new filter, or
    // samples would still come from the old one.
    m_reader.AttachFilter(filter);
    BufFilter::AttachFilter(filter);
}

const char* ImageMatteFilter::GetName() const { return "ImageMatteFilter"; }

void ImageMatteFilter::Flush() { m_reader.Flush(); }

std::size_t ImageMatteFilter::Process()
{
    std::uint8_t* out = mp_buf_begin;
    const std::size_t got = m_reader.Read(out, m_buf_size);
    // Bytes of an incomplete last pixel are not counted here and pass through unchanged.
    const std::size_t pixels = got / m_components;
    // The mask values of these pixels; where the mask ends or fails, the samples stay.
    std::size_t masked = 0;
    if (!m_mask_end) {
        try {
            masked = m_mask_reader.Read(m_mask_row.data(), pixels);
        } catch (...) {
            masked = 0;
        }
        // After a short or failed read the mask is not read again, since its bytes could no longer
        // be matched to pixels. The pixels that did get a mask value are still corrected.
        if (masked < pixels) m_mask_end = true;
    }
    const double top = m_max;
    for (std::size_t p = 0; p < masked; ++p, out += m_components) {
        const int a = m_alpha[m_mask_row[p]];
        // Skipping 0 avoids a division by zero; at 255 the factor is 1 and nothing would change.
        if (a == 0 || a == 255) continue;
        const double k = 255.0 / a;
        for (std::size_t c = 0; c < m_components; ++c) {
            const double m = m_matte[c];
            // With matte 100 and mask value 51 the factor is 5: sample 110 becomes 150, while 160
            // gives 400 and is clamped to 255. For unscaled samples the clamp is their own
            // maximum, so they remain valid lookup indices.
            const double v = std::round(m + (out[c] - m) * k);
            out[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, top));
        }
    }
    return got;
}

// Any exception counts as no matte, so a broken SMask does not stop the image's conversion.
SDF::Obj* FindMatteMask(ImageBase& image)
{
    try {
        if (image.IsImageMask()) return nullptr;
        SDF::Obj* smask = image.GetSoftMask();
        if (smask == nullptr || !smask->IsStream()) return nullptr;
        SDF::Obj* matte = smask->FindObj("Matte");
        if (matte == nullptr || !matte->IsArray()) return nullptr;
        const ColorSpace cs = image.GetImageColorSpace();
        if (cs.IsNull() || cs.GetType() == ColorSpace::e_indexed) return nullptr;
        const int n = image.GetComponentNum();
        // Extra Matte entries are accepted and ignored; too few rule the matte out.
        if (n < 1 || matte->Size() < static_cast<std::size_t>(n)) return nullptr;
        for (int i = 0; i < n; ++i)
            if (!matte->GetAt(static_cast<std::size_t>(i))->IsNumber()) return nullptr;
        Image mask(smask);
        // The filter pairs mask bytes and pixels one to one without resampling, so the sizes must
        // be equal.
        if (mask.GetImageWidth() != image.GetImageWidth() ||
            mask.GetImageHeight() != image.GetImageHeight())
            return nullptr;
        return smask;
    } catch (...) {
        return nullptr;
    }
}

Filters::Filter* UnblendMatte(SDF::Obj* mask, Filters::Filter* samples, std::int64_t width,
                              int components, int max_sample, const std::vector<double>& decode_low,
                              const std::vector<double>& decode_range)
{
    // Ownership of the samples is taken at once; each early return hands the same filter back to
    // the caller.
    std::unique_ptr<Filters::Filter> guard(samples);
    std::vector<double> matte(static_cast<std::size_t>(std::max(0, components)), 0.0);
    std::uint8_t alpha[256];
    std::unique_ptr<Filters::Filter> mask_data;
    try {
        // The matte in the samples' units, through the inverse of the image's Decode mapping.
        SDF::Obj* values = mask->FindObj("Matte");
        for (std::size_t i = 0; i < matte.size(); ++i) {
            const double low = i < decode_low.size() ? decode_low[i] : 0.0;
            const double range = i < decode_range.size() ? decode_range[i] : 1.0;
            // With Decode 1 0 and samples up to 255, matte 0.25 becomes (0.25 - 1) / -1 x 255 =
            // 191.25. A zero range cannot be inverted, and the matte stays 0.
            if (range != 0) matte[i] = (values->GetAt(i)->GetNumber() - low) / range * max_sample;
        }
        // The mask's values on the 0..255 scale, its Decode array applied.
        Image image(mask);
        double d0 = 0;
        double d1 = 1;
        SDF::Obj* decode = image.GetDecodeArray();
        if (decode != nullptr && decode->IsArray() && decode->Size() >= 2) {
            d0 = decode->GetAt(0)->GetNumber();
            d1 = decode->GetAt(1)->GetNumber();
        }
        for (int v = 0; v < 256; ++v)
            alpha[v] = ClampToByte((d0 + v / 255.0 * (d1 - d0)) * 255 + 0.5);
        const int bpc = image.GetBitsPerComponent();
        mask_data.reset(image.GetImageData());
        if (mask_data == nullptr) return guard.release();
        // Scaled to 0..255, because the alpha table is indexed on that scale whatever the mask's
        // depth.
        if (bpc != 8)
            mask_data.reset(new ImageByteNormalizer(mask_data.release(), width, 1, true, bpc));
    } catch (...) {
        return guard.release();
    }
    return new ImageMatteFilter(guard.release(), mask_data.release(), components, std::move(matte),
                                max_sample, alpha);
}

}  // namespace PDF
}  // namespace mvn
