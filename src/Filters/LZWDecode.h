#pragma once
// Decodes LZW data (the PDF LZWDecode filter): codes of 9 to 12 bits, most significant bit
// first, clear code 256, end-of-data code 257, with the EarlyChange parameter. The string table
// lives inside the filter, so decoding allocates nothing. A truncated input, a missing
// end-of-data code or a code that cannot be defined yet ends the data quietly.

#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {

class LZWDecode : public BufFilter {
public:
    // Takes over `input`. `early_change` is 0 or 1 (the PDF default is 1).
    explicit LZWDecode(Filter* input, int early_change = 1, std::size_t buffer_size = 256);
    ~LZWDecode() override;

    void AttachFilter(Filter* filter) override;
    const char* GetName() const override;
    // Tells the source how much was read.
    void Flush() override;
    std::size_t Process() override;

private:
    static constexpr int kTableSize = 4097;
    static constexpr int kMaxString = 4096;

    struct Entry {
        std::int32_t length;
        std::int32_t prefix;
        std::uint8_t last;
    };

    void Reset();
    // The next code, or -1 when the input ends first.
    int ReadCode();
    // Decodes the next code into the current string; false when there is nothing more.
    bool DecodeNext();

    std::uint32_t m_bit_buffer;
    int m_bit_count;
    Entry m_table[kTableSize];
    int m_next_code;
    int m_code_width;
    int m_prev_code;
    std::uint8_t m_first_byte;
    std::uint8_t m_string[kMaxString];
    int m_string_length;
    int m_string_pos;
    bool m_first_code;
    bool m_end_of_data;
    int m_early_change;
    FilterReader m_reader;
};

}  // namespace Filters
}  // namespace mvn
