#pragma once
// Decodes ITU-T T.4 (Group 3, one- and two-dimensional) and T.6 (Group 4) coded bilevel data
// (the PDF CCITTFaxDecode filter) into rows of packed pixels, most significant bit first, one
// row per window. Damage, premature ends and unsupported codes end the data early as the
// parameters allow; with Rows given, the image still has Rows rows. Never raises an error.

#include <memory>

#include "Common/Limits.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {

class CCITTFaxDecode : public BufFilter {
public:
    // Takes over `input`. `k` < 0 is pure two-dimensional (T.6) coding, 0 pure
    // one-dimensional, > 0 mixed. `rows` <= 0 means unknown; 0 forces `end_of_block`.
    // `damaged_rows_before_error` counts only with `end_of_line` and k >= 0. Columns outside
    // 1..65535 give no data.
    CCITTFaxDecode(Filter* input, int k, bool end_of_line, bool encoded_byte_align, int columns,
                   int rows, bool end_of_block, bool black_is_1, int damaged_rows_before_error);
    ~CCITTFaxDecode() override;

    void AttachFilter(Filter* filter) override;
    const char* GetName() const override;
    // Tells the source how much was read.
    void Flush() override;
    // Decodes one row into the window; returns its byte count, 0 at the end.
    std::size_t Process() override;

    static constexpr int kMaxColumns = Limits::kMaxCcittColumns;

private:
    // Bit input, most significant bit of each byte first. Past the end of the source the
    // input reads as zero bits.
    void Fill();
    std::uint32_t Peek(int n);
    void Skip(int n);
    bool InputEnded() const { return m_source_ended && m_bit_count == 0; }
    // Skips zero bits up to and including the next 1 bit; false when the input ends first.
    bool SkipPastOne();

    // A run of make-up codes and one terminating code; -1 for a code that is not one.
    int DecodeRun(bool black);
    // Decode one row into the coding changes; false on a bad code.
    bool DecodeRow1D();
    bool DecodeRow2D();
    bool PushChange(int position);
    void WriteRow();
    std::size_t PadRow();

    int m_k;
    bool m_end_of_line;
    bool m_encoded_byte_align;
    int m_columns;
    int m_rows;
    bool m_end_of_block;
    bool m_black_is_1;
    int m_damaged_allowed;
    int m_damaged;
    bool m_stopped;           // only padding rows follow
    bool m_ended;             // nothing follows
    bool m_eol_seen = false;  // an EOL stood ahead of a row: the data carries EOLs
    FilterReader m_reader;

    std::uint64_t m_bits;  // the next bit is the top bit
    int m_bit_count;       // bits of the source in m_bits
    bool m_source_ended;
    bool m_overrun;  // zero bits past the end of the source were read

    // The current and the reference row as changing elements: the positions where the colour
    // changes, white to black first, each followed by sentinels at `columns`.
    std::unique_ptr<int[]> m_change_store;
    int* mp_coding;
    int* mp_reference;
    int m_coding_count;
    int m_change_capacity;
    bool m_two_dimensional;
    int m_rows_done;
};

}  // namespace Filters
}  // namespace mvn
