#pragma once
// mvn::PDF::ImageMatteFilter: takes a matte colour back out of image samples that were
// preblended with it (the Matte entry of the image's SMask). A sample c' of a pixel whose mask
// value is a (0..255) becomes m + (c' - m) x 255 / a, with m the matte in the samples' units;
// pixels the mask hides entirely keep their samples. The samples arrive one byte each, pixel
// after pixel; the mask alongside, one byte a pixel.

#include <cstdint>
#include <memory>
#include <vector>

#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace SDF {
class Obj;
}
namespace PDF {

class ImageBase;

class ImageMatteFilter : public Filters::BufFilter {
public:
    // Takes over `samples` and `mask`. `matte`: one value a component in the units of the
    // samples, which run from 0 to `max_sample`. `alpha`: the mask value of each mask byte.
    ImageMatteFilter(Filters::Filter* samples, Filters::Filter* mask, int components,
                     std::vector<double> matte, int max_sample, const std::uint8_t (&alpha)[256]);
    ~ImageMatteFilter() override;

    void AttachFilter(Filters::Filter* filter) override;
    const char* GetName() const override;
    void Flush() override;
    std::size_t Process() override;

private:
    Filters::FilterReader m_reader;
    std::unique_ptr<Filters::Filter> mp_mask;
    Filters::FilterReader m_mask_reader;
    bool m_mask_end = false;
    std::size_t m_components;
    std::vector<double> m_matte;
    int m_max;
    std::uint8_t m_alpha[256];
    std::vector<std::uint8_t> m_mask_row;
};

// The SMask of an image whose samples are preblended with a matte colour: an SMask stream of
// the image's size with a Matte array of a number for each of the image's colour components.
// Null otherwise, and for image masks and Indexed images (whose samples are no colours).
SDF::Obj* FindMatteMask(ImageBase& image);

// A filter over `samples` (one byte a sample, 0..max_sample, `components` a pixel, `width`
// pixels a row) that takes out the matte of `mask` (as FindMatteMask finds it); `samples`
// itself when the mask's samples cannot be read. `decode_low` and `decode_range` are the
// image's Decode pairs, which map the samples to colour values.
Filters::Filter* UnblendMatte(SDF::Obj* mask, Filters::Filter* samples, std::int64_t width,
                              int components, int max_sample, const std::vector<double>& decode_low,
                              const std::vector<double>& decode_range);

}  // namespace PDF
}  // namespace mvn
