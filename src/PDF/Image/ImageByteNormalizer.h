#pragma once
// mvn::PDF::ImageByteNormalizer: an input filter that unpacks image samples of 1, 2, 4, 8 or
// 16 bits into one byte per sample, row by row. Rows of packed samples end on byte
// boundaries: the padding bits of a row's last byte are dropped. With the scale flag, 1-, 2-
// and 4-bit samples are expanded to 0..255 (x 255, x 85, x 17); without it they keep their
// values. A 16-bit sample gives its high byte either way. Other bit depths give no data.

#include <cstdint>

#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace PDF {

class ImageByteNormalizer : public Filters::BufFilter {
public:
    // Takes over `data`. A row holds width x components samples.
    ImageByteNormalizer(Filters::Filter* data, std::int64_t width, int components, bool scale,
                        int bits_per_component);
    ~ImageByteNormalizer() override;

    void AttachFilter(Filters::Filter* filter) override;
    const char* GetName() const override;
    void Flush() override;
    std::size_t Process() override;

private:
    std::int32_t m_bits;
    std::int64_t m_samples_per_row;
    std::int64_t m_row_pos = 0;
    // 1, 2 and 4 bits: samples per byte.
    int m_per_byte = 1;
    bool m_scale;
    bool m_end = false;
    Filters::FilterReader m_reader;
};

}  // namespace PDF
}  // namespace mvn
