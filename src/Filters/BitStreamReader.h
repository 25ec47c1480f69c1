#pragma once
// Reads samples of 1 to 32 bits packed most significant bit first.

#include <cstdint>

#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {

class BitStreamReader : public FilterReader {
public:
    BitStreamReader(Filter& filter, unsigned bits_per_sample);
    BitStreamReader(Filter* filter, unsigned bits_per_sample);

    // The next sample of the current width. At the end of the data throws
    // "BitsPerSample per sample is not valid.".
    std::uint32_t GetSample();
    // Sets the width to n bits and reads one sample.
    std::uint32_t ReadBits(unsigned n);
    // Drops the unread bits of the current byte: the next sample starts at the next byte.
    void AlignToByte() { m_bits_left = 0; }

private:
    void SetWidth(unsigned n);

    unsigned m_bits_per_sample = 0;
    std::uint32_t m_mask = 0;
    std::uint32_t m_bit_buf = 0;  // the last byte read
    unsigned m_bits_left = 0;     // its bits not yet used
};

}  // namespace Filters
}  // namespace mvn
