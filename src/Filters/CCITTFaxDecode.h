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
    enum class Row {
        kWhole,      // decoded, its runs end at the row's end
        kBadCodes,   // a code that is not one
        kBadLength,  // runs reach beyond the row's end
        kEnded,      // the data ends ahead of the row
    };
    // Where the EOLs ahead of rows stand, as far as seen: none seen; seen, place not told;
    // the 1 ending a byte; right after the row before (or at the start of the data); on the byte
    // boundary after the row's padding.
    enum class EolPlace : std::uint8_t { kNone, kAny, kEndsOnByte, kAfterRow, kStartsOnByte };
    struct BitState {
        std::uint64_t bits;
        int bit_count;
        bool source_ended;
        bool overrun;
        bool padding_skipped;
        EolPlace eol_place;
    };

    // Bit input, most significant bit of each byte first. Past the end of the source the
    // input reads as zero bits.
    void Fill();
    // Fill while bytes are kept to be read again or wait to be read again.
    void FillWithReplay();
    // Takes bytes from the source; Keep: keeps them for reading again.
    template <bool Keep>
    void FillFromSource();
    // From the mark on, the bytes taken from the source are kept, so that Rewind can go back
    // to it; Rewind fails when more bytes came than could be kept. EndMark keeps only those
    // still to be read again.
    BitState Mark();
    bool Rewind(const BitState& state);
    void EndMark();
    std::uint32_t Peek(int n);
    void Skip(int n);
    bool InputEnded() const { return m_source_ended && m_bit_count == 0; }
    // Skips zero bits up to and including the next 1 bit; false when the input ends first.
    bool SkipPastOne();

    // The EOL, tag bit and end-of-block codes ahead of the row, then the row into the coding
    // changes.
    Row ReadRow();
    // Notes where the EOL just skipped stood, when that tells how the data places its EOLs.
    void NoteEolPlace(bool starts_on_byte, bool plain);
    // Drops the bits up to the next byte boundary.
    void SkipPadding();
    // The row when the zero bits ahead may be padding or an EOL: both readings are tried.
    Row ReadRowEitherWay();
    // After a row with EncodedByteAlign: skips the padding up to the next byte boundary, leaves
    // it for an EOL that starts within it to skip, or leaves the choice to the next row.
    void AlignToByte();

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
    bool m_stopped;                          // only padding rows follow
    bool m_ended;                            // nothing follows
    EolPlace m_eol_place = EolPlace::kNone;  // of the last EOL ahead of a row
    bool m_padding_skipped = false;          // after the last row
    int m_unsure_zeros = 0;  // > 0: as many zero bits ahead, padding or part of an EOL
    FilterReader m_reader;

    // Bytes taken from the source since the mark (only with EncodedByteAlign and no EndOfLine)
    std::unique_ptr<std::uint8_t[]> m_replay;
    std::size_t m_replay_capacity = 0;
    std::size_t m_replay_size = 0;  // bytes kept
    std::size_t m_replay_pos = 0;   // the next of them to read again
    bool m_recording = false;       // a mark stands
    bool m_replaying = false;       // a mark stands or kept bytes wait: Fill goes through them
    bool m_replay_lost = false;     // the mark's bytes did not fit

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
