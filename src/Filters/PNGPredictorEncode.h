#pragma once
// Applies one PNG row filter to every row written into it and writes each row, preceded by its
// filter-type byte, to the attached output filter. Only whole rows are written: the bytes of an
// incomplete last row stay collected and are not written by Flush.

#include <memory>

#include "Filters/BufFilter.h"
#include "Filters/FilterWriter.h"

namespace mvn {
namespace Filters {

class PNGPredictorEncode : public BufFilter {
public:
    // Takes over `output` (may be null and attached later). `png_type` is the PNG filter type
    // used for every row (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth; other values write the row
    // unchanged). Throws when the row geometry is not usable.
    PNGPredictorEncode(Filter* output, int columns, std::uint8_t png_type, int colors,
                       std::size_t buffer_size = 256, int bits_per_component = 8);
    ~PNGPredictorEncode() override;

    void AttachFilter(Filter* filter) override;
    const char* GetName() const override;
    // Writes the whole rows buffered, then flushes the attached filter.
    void Flush() override;
    std::size_t Process() override;

private:
    void EncodeRow();

    std::size_t m_bytes_per_pixel;
    std::size_t m_row_bytes;
    std::unique_ptr<std::uint8_t[]> m_rows;  // two rows
    std::uint8_t* mp_cur_row;                // the row being collected
    std::uint8_t* mp_prev_row;               // the row above it (zeros before the first)
    std::size_t m_row_fill;                  // bytes collected in the current row
    FilterWriter m_writer;
    std::uint8_t m_png_type;
};

}  // namespace Filters
}  // namespace mvn
