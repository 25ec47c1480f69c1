/*
 * Turns rows of horizontally differenced samples back into plain samples, one row for each Process
 * call, in place in the filter's own buffer. The constructor sizes that buffer to one row, Process
 * fills it through the reader, and DecodeRow adds up the deltas. Widths of 8 and 16 bits work
 * straight on the bytes, 1, 2 and 4 bits on fields inside a byte, and other widths go through
 * GetSample and PutSample. No sample value carries over from one row to the next.
 */
#include "Filters/TIFFPredictorDecode.h"

#include <algorithm>
#include <cstring>

#include "Filters/PredictorGeometry.h"

namespace mvn {
namespace Filters {

namespace {

// Samples of 1 to 32 bits packed most significant bit first.
inline std::uint32_t GetSample(const std::uint8_t* row, std::uint64_t bit, int width)
{
    std::uint64_t value = 0;
    std::size_t byte = static_cast<std::size_t>(bit >> 3);
    int offset = static_cast<int>(bit & 7);
    int left = width;
    // Takes what is left of the current byte, then goes on from the top of the next: 12 bits at
    // bit 12 are the low 4 bits of byte 1 followed by all 8 of byte 2.
    while (left > 0) {
        const int take = std::min(8 - offset, left);
        const unsigned bits = (row[byte] >> (8 - offset - take)) & ((1u << take) - 1);
        value = (value << take) | bits;
        left -= take;
        offset = 0;
        ++byte;
    }
    return static_cast<std::uint32_t>(value);
}

inline void PutSample(std::uint8_t* row, std::uint64_t bit, int width, std::uint32_t value)
{
    std::size_t byte = static_cast<std::size_t>(bit >> 3);
    int offset = static_cast<int>(bit & 7);
    int left = width;
    while (left > 0) {
        const int take = std::min(8 - offset, left);
        const int shift = 8 - offset - take;
        // The mask covers just the bits being replaced, so neighbouring samples in the same byte
        // survive. Writing 0xABC at bit 12 puts A in the low half of byte 1 and BC in byte 2.
        const unsigned mask = ((1u << take) - 1) << shift;
        const unsigned bits = static_cast<unsigned>(value >> (left - take)) & ((1u << take) - 1);
        row[byte] = static_cast<std::uint8_t>((row[byte] & ~mask) | (bits << shift));
        left -= take;
        offset = 0;
        ++byte;
    }
}

}  // namespace

TIFFPredictorDecode::TIFFPredictorDecode(Filter* input, int columns, int colors,
                                         int bits_per_component)
    : BufFilter(input, true, 0),
      m_bits_per_component(bits_per_component),
      m_colors(colors),
      m_columns(columns),
      m_row_bytes(0),
      m_reader(input),
      m_finished(false)
{
    const Predictor::RowGeometry g =
        Predictor::MakeRowGeometry(columns, colors, bits_per_component);
    // No buffer is made on this path; Process must test m_finished before it touches one.
    if (!g.valid) {
        m_finished = true;  // unusable parameters: no data
        return;
    }
    m_row_bytes = g.row_bytes;
    m_running.assign(static_cast<std::size_t>(colors), 0);
    ReallocBuffer(m_row_bytes);
    ResetWindow();
}

TIFFPredictorDecode::~TIFFPredictorDecode() = default;

void TIFFPredictorDecode::AttachFilter(Filter* filter)
{
    // Process reads through m_reader, so it has to follow the base class to the new source.
    m_reader.AttachFilter(filter);
    BufFilter::AttachFilter(filter);
}

const char* TIFFPredictorDecode::GetName() const { return "TIFFPredictorDecode"; }

void TIFFPredictorDecode::Flush() { m_reader.Flush(); }

std::size_t TIFFPredictorDecode::Process()
{
    if (m_finished) {
        return 0;
    }
    const std::size_t got = m_reader.Read(mp_buf_begin, m_row_bytes);
    if (got == 0) {
        m_finished = true;
        return 0;
    }
    if (got < m_row_bytes) {
        // What the source did not supply is zero, not the previous row's bytes.
        std::memset(mp_buf_begin + got, 0, m_row_bytes - got);
    }
    DecodeRow();
    return m_row_bytes;
}

void TIFFPredictorDecode::DecodeRow()
{
    std::uint8_t* row = mp_buf_begin;
    const std::size_t colors = static_cast<std::size_t>(m_colors);
    const std::size_t columns = static_cast<std::size_t>(m_columns);
    switch (m_bits_per_component) {
    case 8:
        // Going left to right, row[i - colors] is already decoded when it is added. With 3 colors,
        // a first red of 250 and a delta of 10 give 260, stored as 4.
        for (std::size_t i = colors, n = colors * columns; i < n; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - colors]);
        return;
    case 16:
        for (std::size_t i = colors, n = colors * columns; i < n; ++i) {
            std::uint8_t* p = row + 2 * i;
            const std::uint8_t* q = p - 2 * colors;
            // Samples are high byte first, and the carry passes between the bytes: 0x00FF plus
            // 0x0001 is stored as 01 00. A carry out of 16 bits is dropped.
            const unsigned v = ((unsigned(p[0]) << 8) | p[1]) + ((unsigned(q[0]) << 8) | q[1]);
            p[0] = static_cast<std::uint8_t>(v >> 8);
            p[1] = static_cast<std::uint8_t>(v);
        }
        return;
    case 1:
    case 2:
    case 4: {
        // Samples never straddle a byte.
        const unsigned width = static_cast<unsigned>(m_bits_per_component);
        const unsigned per_byte_shift = width == 1 ? 3 : width == 2 ? 2 : 1;  // log2(8 / width)
        const unsigned mask = (1u << width) - 1;
        std::uint32_t* running = m_running.data();
        std::size_t c = 0;
        const std::size_t total = colors * columns;
        for (std::size_t i = 0; i < total; ++i) {
            std::uint8_t& byte = row[i >> per_byte_shift];
            // The leftmost sample has the largest shift: at width 2, sample 5 is the second in
            // byte 1 and is shifted by 4.
            const unsigned shift =
                8 - width - (static_cast<unsigned>(i) & ((1u << per_byte_shift) - 1)) * width;
            unsigned v = (byte >> shift) & mask;
            // The first pixel is stored as is; it only loads the running values, replacing those
            // of the previous row.
            if (i >= colors) {
                v = (v + running[c]) & mask;
                byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | (v << shift));
            }
            running[c] = v;
            if (++c == colors) c = 0;
        }
        const unsigned tail = static_cast<unsigned>((total * width) & 7);
        if (tail != 0) {
            // Clears the padding after the last sample: with a tail of 3 the mask is 0xE0, which
            // keeps the top 3 bits.
            row[m_row_bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> tail);
        }
        return;
    }
    default: break;
    }

    // Any other width: sample by sample, each component with its running value.
    const int width = m_bits_per_component;
    // Shifting a 32-bit 1 by 32 is undefined, so the full width has its own mask.
    const std::uint32_t mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    std::uint64_t bit = 0;
    for (std::size_t c = 0; c < colors; ++c, bit += width) {
        m_running[c] = GetSample(row, bit, width);
    }
    // `bit` already stands at the second pixel here and must advance once per sample.
    for (std::size_t x = 1; x < columns; ++x) {
        for (std::size_t c = 0; c < colors; ++c, bit += width) {
            m_running[c] = (m_running[c] + GetSample(row, bit, width)) & mask;
            PutSample(row, bit, width, m_running[c]);
        }
    }
    // The bits after the last sample are zero.
    const unsigned tail = static_cast<unsigned>(bit & 7);
    if (tail != 0) {
        row[m_row_bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> tail);
    }
}

}  // namespace Filters
}  // namespace mvn
