#pragma once
// Undoes TIFF Predictor 2 (horizontal differencing) on the rows read from its source: every
// sample after a row's first pixel is a delta to the same component of the pixel before it,
// modulo 2^BitsPerComponent. Each window is one row. A short last row is completed with zero
// bytes before it is decoded. Never raises an error of its own.

#include <vector>

#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {

class TIFFPredictorDecode : public BufFilter {
public:
    // Takes over `input`.
    TIFFPredictorDecode(Filter* input, int columns, int colors, int bits_per_component);
    ~TIFFPredictorDecode() override;

    void AttachFilter(Filter* filter) override;
    const char* GetName() const override;
    // Tells the source how much was read, then flushes it.
    void Flush() override;
    std::size_t Process() override;

private:
    void DecodeRow();

    int m_bits_per_component;
    int m_colors;
    int m_columns;
    std::size_t m_row_bytes;
    FilterReader m_reader;
    bool m_finished;
    std::vector<std::uint32_t> m_running;  // one running value per component
};

}  // namespace Filters
}  // namespace mvn
