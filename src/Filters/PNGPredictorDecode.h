#pragma once
// Undoes the PNG row filters (PDF Predictor 10 to 15) of the data read from its source. Each
// row is a filter-type byte followed by the row's bytes; types outside 0..4 leave the row as
// read. A short last row is decoded as far as it goes. Never raises an error of its own.

#include <memory>

#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {

class PNGPredictorDecode : public BufFilter {
public:
    // Takes over `input`.
    PNGPredictorDecode(Filter* input, int columns, int colors, int bits_per_component,
                       std::size_t buffer_size = 256);
    ~PNGPredictorDecode() override;

    void AttachFilter(Filter* filter) override;
    const char* GetName() const override;
    // Tells the source how much was read, then flushes it.
    void Flush() override;
    std::size_t Process() override;

private:
    std::size_t m_bytes_per_pixel;
    std::size_t m_row_bytes;
    std::unique_ptr<std::uint8_t[]> m_rows;  // two rows, zero-filled at construction
    std::uint8_t* mp_cur_row;
    std::uint8_t* mp_prev_row;
    std::uint8_t* mp_read_pos;  // next decoded byte of the current row
    std::uint8_t* mp_read_end;  // end of the decoded bytes of the current row
    FilterReader m_reader;
    bool m_finished;
};

}  // namespace Filters
}  // namespace mvn
