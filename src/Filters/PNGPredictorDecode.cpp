/*
 * Turns PNG-filtered rows back into plain bytes, keeping two rows because a byte may depend on its
 * left neighbour and on the row above. Process copies decoded bytes out and, once the row is used
 * up, swaps the rows, fetches a type byte and a row through m_reader and undoes the filter in
 * place. The read pointers carry over between calls, so a row may be longer than the output
 * buffer. Once m_finished is set, nothing more is fetched, but bytes already decoded still go out.
 */
#include "Filters/PNGPredictorDecode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Filters/PredictorGeometry.h"

namespace mvn {
namespace Filters {

namespace {

// Picks the neighbour nearest to left + above - upper_left, with ties going to left, then above,
// as PNG prescribes. For 50, 60 and 50 the estimate is 60, so above wins.
inline std::uint8_t Paeth(int left, int above, int upper_left)
{
    const int p = left + above - upper_left;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - above);
    const int pc = std::abs(p - upper_left);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(left);
    if (pb <= pc) return static_cast<std::uint8_t>(above);
    return static_cast<std::uint8_t>(upper_left);
}

// Undoes PNG filter `type` on the first n bytes of `row`, with `above` as the row above.
void UnfilterRow(int type, std::uint8_t* row, const std::uint8_t* above, std::size_t n,
                 std::size_t bpp)
{
    // The first pixel has no left neighbour, which counts as 0. The minimum matters when a short
    // last row ends inside that pixel.
    const std::size_t head = std::min(bpp, n);
    switch (type) {
    case 1:  // Sub
        // Runs left to right, so row[i - bpp] is already decoded, as the filter requires.
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
        break;
    case 2:  // Up
        for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
        break;
    case 3:  // Average
        for (std::size_t i = 0; i < head; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + (above[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
        break;
    case 4:  // Paeth
        // With left and upper left 0, Paeth yields above, so a plain addition is enough here.
        for (std::size_t i = 0; i < head; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
        for (std::size_t i = bpp; i < n; ++i)
            row[i] =
                static_cast<std::uint8_t>(row[i] + Paeth(row[i - bpp], above[i], above[i - bpp]));
        break;
    default:  // None, and every unknown type
        break;
    }
}

}  // namespace

PNGPredictorDecode::PNGPredictorDecode(Filter* input, int columns, int colors,
                                       int bits_per_component, std::size_t buffer_size)
    : BufFilter(input, true, buffer_size),
      m_bytes_per_pixel(0),
      m_row_bytes(0),
      mp_cur_row(nullptr),
      mp_prev_row(nullptr),
      mp_read_pos(nullptr),
      mp_read_end(nullptr),
      m_reader(input),
      m_finished(false)
{
    const Predictor::RowGeometry g =
        Predictor::MakeRowGeometry(columns, colors, bits_per_component);
    if (!g.valid) {
        m_finished = true;  // unusable parameters: no data
        return;
    }
    m_bytes_per_pixel = g.bytes_per_pixel;
    m_row_bytes = g.row_bytes;
    m_rows.reset(new std::uint8_t[2 * m_row_bytes]());
    mp_cur_row = m_rows.get();
    mp_prev_row = mp_cur_row + m_row_bytes;
    // Equal pointers mean no decoded bytes are waiting, so the first Process call fetches a row.
    mp_read_pos = mp_read_end = mp_cur_row;
}

PNGPredictorDecode::~PNGPredictorDecode() = default;

void PNGPredictorDecode::AttachFilter(Filter* filter)
{
    m_reader.AttachFilter(filter);
    BufFilter::AttachFilter(filter);
}

const char* PNGPredictorDecode::GetName() const { return "PNGPredictorDecode"; }

void PNGPredictorDecode::Flush() { m_reader.Flush(); }

std::size_t PNGPredictorDecode::Process()
{
    std::uint8_t* out = mp_buf_begin;
    while (out < mp_buf_end) {
        if (mp_read_pos < mp_read_end) {
            const std::size_t n = std::min(static_cast<std::size_t>(mp_buf_end - out),
                                           static_cast<std::size_t>(mp_read_end - mp_read_pos));
            std::memcpy(out, mp_read_pos, n);
            out += n;
            mp_read_pos += n;
            continue;
        }
        if (m_finished) break;
        // The row just delivered becomes the row above. On the first pass both rows are zeros,
        // which is what PNG assumes above the top row.
        std::swap(mp_cur_row, mp_prev_row);
        const int type = m_reader.Get();
        const std::size_t got = type < 0 ? 0 : m_reader.Read(mp_cur_row, m_row_bytes);
        // A type byte with no row bytes after it also ends the data.
        if (got == 0) {
            m_finished = true;
            break;
        }
        if (got < m_row_bytes) {
            m_finished = true;  // after this row
        }
        UnfilterRow(type, mp_cur_row, mp_prev_row, got, m_bytes_per_pixel);
        mp_read_pos = mp_cur_row;
        mp_read_end = mp_cur_row + got;
    }
    return static_cast<std::size_t>(out - mp_buf_begin);
}

}  // namespace Filters
}  // namespace mvn
