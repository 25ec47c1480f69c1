/*
 * Collects incoming bytes into rows and writes each full row as a type byte followed by the
 * differences between its bytes and their predictions. Process copies from the buffer into the
 * current row and calls EncodeRow whenever that row is full; m_row_fill carries a partial row over
 * to the next call. EncodeRow then swaps the two rows, so the unfiltered bytes stay available as
 * the row above.
 */
#include "Filters/PNGPredictorEncode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Common/Exception.h"
#include "Filters/PredictorGeometry.h"

namespace mvn {
namespace Filters {

namespace {

// The tie order, left before above before upper left, must match the decoder's, or rows would not
// decode to the original bytes.
inline int PaethPredictor(int left, int above, int upper_left)
{
    const int p = left + above - upper_left;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - above);
    const int pc = std::abs(p - upper_left);
    if (pa <= pb && pa <= pc) return left;
    if (pb <= pc) return above;
    return upper_left;
}

}  // namespace

PNGPredictorEncode::PNGPredictorEncode(Filter* output, int columns, std::uint8_t png_type,
                                       int colors, std::size_t buffer_size, int bits_per_component)
    : BufFilter(output, false, buffer_size),
      m_bytes_per_pixel(0),
      m_row_bytes(0),
      mp_cur_row(nullptr),
      mp_prev_row(nullptr),
      m_row_fill(0),
      m_writer(output),
      m_png_type(png_type)
{
    const Predictor::RowGeometry g =
        Predictor::MakeRowGeometry(columns, colors, bits_per_component);
    // A valid geometry has at least one byte per row. Process relies on this, since with empty
    // rows its loop would not advance.
    MVN_ASSERT(g.valid, "mvn::Filters::PNGPredictorEncode::PNGPredictorEncode",
               "Invalid predictor parameters");
    m_bytes_per_pixel = g.bytes_per_pixel;
    m_row_bytes = g.row_bytes;
    m_rows.reset(new std::uint8_t[2 * m_row_bytes]());
    mp_cur_row = m_rows.get();
    mp_prev_row = mp_cur_row + m_row_bytes;
}

PNGPredictorEncode::~PNGPredictorEncode() = default;

void PNGPredictorEncode::AttachFilter(Filter* filter)
{
    m_writer.AttachFilter(filter);
    BufFilter::AttachFilter(filter);
}

const char* PNGPredictorEncode::GetName() const { return "PNGPredictorEncode"; }

// Writes the collected row filtered against the row above, then makes it the row above.
void PNGPredictorEncode::EncodeRow()
{
    const std::uint8_t* row = mp_cur_row;
    const std::uint8_t* above = mp_prev_row;
    const std::size_t n = m_row_bytes;
    const std::size_t bpp = m_bytes_per_pixel;
    m_writer.WriteUChar(m_png_type);
    for (std::size_t i = 0; i < n; ++i) {
        // Predictions use the unfiltered bytes, which the decoder has restored by the time it
        // needs them. Left of the first pixel they count as 0.
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int upper_left = i >= bpp ? above[i - bpp] : 0;
        int predicted;
        switch (m_png_type) {
        case 1: predicted = left; break;
        case 2: predicted = above[i]; break;
        case 3: predicted = (left + above[i]) >> 1; break;
        case 4: predicted = PaethPredictor(left, above[i], upper_left); break;
        default: predicted = 0; break;
        }
        // The difference wraps modulo 256: 5 predicted as 250 is written as 11, and decoding gives
        // 11 + 250 = 261, which is 5 again.
        m_writer.WriteUChar(static_cast<std::uint8_t>(row[i] - predicted));
    }
    std::swap(mp_cur_row, mp_prev_row);
    m_row_fill = 0;
}

std::size_t PNGPredictorEncode::Process()
{
    const std::uint8_t* in = mp_buf_begin;
    const std::uint8_t* const end = mp_pos;
    while (in < end) {
        // Stops at the row's end, so one buffer may complete several rows or only part of one.
        const std::size_t n =
            std::min(static_cast<std::size_t>(end - in), m_row_bytes - m_row_fill);
        std::memcpy(mp_cur_row + m_row_fill, in, n);
        in += n;
        m_row_fill += n;
        if (m_row_fill == m_row_bytes) {
            EncodeRow();
        }
    }
    return m_buf_size;
}

void PNGPredictorEncode::Flush()
{
    // Must run before mp_pos is reset, because it marks the end of the pending input. The reset
    // keeps a second Flush from encoding the same bytes again.
    Process();
    mp_pos = mp_buf_begin;
    m_win_size = m_buf_size;
    m_writer.Flush();
}

}  // namespace Filters
}  // namespace mvn
