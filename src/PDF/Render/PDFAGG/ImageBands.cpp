/*
 * Supplies the rows and the device columns that let an image be drawn band by band.
 * GridWindow::Hold slides a window down the grid: it drops rows from the front, then makes the
 * missing ones by direct reads or through MakeRow, and NoteEnd looks after each read whether the
 * data has run out. Because a RowSource only moves forward, bands must ask for their rows from top
 * to bottom. ReadBlockTotals and TotalRows split the same work in two, first sums of a fine
 * reduction, then means of a coarser one served as a new RowSource. BandPixels solves the
 * device-to-grid map for the columns where a device row enters and leaves a band.
 */
#include "PDF/Render/PDFAGG/ImageBands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace mvn {
namespace PDF {

namespace {

// Sample bytes read from the source at once (at least a row).
constexpr std::size_t kReadBytes = 1u << 20;

// Device columns a band's runs are cut to.
constexpr int kFarLeft = -(1 << 30);
// Both ends fit an int but their distance, 2^31, does not, so a width may be taken only after the
// columns are clipped to a run.
constexpr int kFarRight = 1 << 30;

}  // namespace

// Twenty columns of one-bit samples take 3 bytes unreduced, but 20 once reduced, because a block's
// level fills a byte even when pixel is 0.
std::size_t GridShape::GridBytes(std::int64_t columns) const
{
    const std::size_t n = static_cast<std::size_t>(columns);
    if (!reduction.IsNone()) return n * static_cast<std::size_t>(std::max(pixel, 1));
    return pixel == 0 ? (n + 7) / 8 : n * static_cast<std::size_t>(pixel);
}

// RowReduction is given the column itself, so m_skip stays 0 for a reduced grid. For unreduced
// bits, column 16 skips 2 bytes; a column that is no multiple of 8 would be rounded up and lose
// bits.
GridWindow::GridWindow(RowSource& source, const GridShape& shape, std::int64_t column,
                       std::int64_t width)
    : m_source(source),
      m_shape(shape),
      m_column(column),
      m_width(width),
      m_stride(shape.GridBytes(width)),
      m_skip(shape.reduction.IsNone() ? shape.GridBytes(column) : 0),
      m_missing_from(shape.GridHeight())
{
    if (!shape.reduction.IsNone())
        m_reduction =
            std::make_unique<RowReduction>(shape.reduction, shape.width, column, width, shape.pixel,
                                           shape.alpha_index, shape.level_set, shape.level_clear);
}

// When rows 10 to 15 are held and keep is 14, the last two rows move to the front and m_first
// becomes 14. When keep is 20, nothing held survives and m_made stays at 16, so rows 16 to 19 must
// still be taken from the source to reach the window.
void GridWindow::Hold(std::int64_t keep, std::int64_t end)
{
    end = std::min(end, m_shape.GridHeight());
    // Rows before `keep` go; those after move to the front.
    if (keep > m_first) {
        const std::int64_t last = m_first + m_held;
        if (keep < last)
            std::memmove(m_rows.data(),
                         m_rows.data() + static_cast<std::size_t>(keep - m_first) * m_stride,
                         static_cast<std::size_t>(last - keep) * m_stride);
        m_held = std::max<std::int64_t>(0, last - keep);
        m_first = keep;
    }
    // This also covers a window that moved on without asking for new rows; m_made may then lag
    // behind m_first until a later call catches up.
    if (end <= m_first + m_held) return;
    const std::size_t need = static_cast<std::size_t>(end - m_first) * m_stride;
    if (m_rows.size() < need) m_rows.resize(need);
    // Rows before the window are made and dropped; the window's are made in place.
    while (m_made < end) {
        const bool kept = m_made >= m_first;
        std::uint8_t* dest =
            kept ? m_rows.data() + static_cast<std::size_t>(m_made - m_first) * m_stride : nullptr;
        // A pass stops at m_first when it is dropping rows, so that dest is worked out afresh
        // where the window begins.
        const std::int64_t until = kept ? end : m_first;
        if (m_made >= m_missing_from) {
            // Missing data: copies of its row.
            if (dest)
                for (; m_made < until; ++m_made, dest += m_stride)
                    std::memcpy(dest, m_missing.data(), m_stride);
            else
                m_made = until;
            continue;
        }
        const std::int64_t n = std::min(until, m_missing_from) - m_made;
        // This holds only when the window spans the full width of unreduced samples, so a sample
        // row and a grid row are the same bytes and m_read equals m_made.
        if (!m_reduction && m_skip == 0 && m_stride == m_shape.row_bytes) {
            // Whole rows of samples: read straight into the window, or read and dropped.
            if (dest) {
                m_source.Read(n, dest);
                m_read += n;
                m_made += n;
                NoteEnd();
                continue;
            }
            const std::int64_t per = std::max<std::int64_t>(
                1, static_cast<std::int64_t>(kReadBytes / std::max<std::size_t>(1, m_stride)));
            // Once the end is noted, m_missing_from equals m_made here, so the outer loop goes on
            // in the missing-data branch and the source is not asked for the rest.
            for (std::int64_t done = 0; done < n && !m_noted;) {
                const std::int64_t k = std::min(per, n - done);
                const std::size_t bytes = static_cast<std::size_t>(k) * m_stride;
                if (m_sample.size() < bytes) m_sample.resize(bytes);
                m_source.Read(k, m_sample.data());
                done += k;
                m_read += k;
                m_made += k;
                NoteEnd();
            }
            continue;
        }
        // MakeRow can lower m_missing_from through NoteEnd, so the limit is tested again for each
        // row; what remains is then copied from m_missing.
        for (std::int64_t i = 0; i < n && m_made < m_missing_from; ++i, ++m_made) {
            MakeRow(dest);
            if (dest) dest += m_stride;
        }
    }
    m_held = m_made - m_first;
}

// Takes the sample rows of one grid row out of m_sample, refilling it when it is used up. The last
// block may be short: with a height of 10 and blocks of 4, grid row 2 is made of 2 sample rows.
void GridWindow::MakeRow(std::uint8_t* dest)
{
    const std::int64_t rows =
        m_reduction ? std::min<std::int64_t>(m_shape.reduction.y,
                                             m_shape.height - m_made * m_shape.reduction.y)
                    : 1;
    for (std::int64_t i = 0; i < rows; ++i) {
        if (m_next == m_chunk_rows) {
            // Only a reduced grid can get here after the end, in a block that began with real
            // rows. If one real row of a block of 4 was left, the fill row is added with a weight
            // of 3.
            if (m_noted && m_reduction) {
                // Past the data's end: the block's other rows are all the same row.
                if (dest) m_reduction->Add(m_fill.data(), rows - i);
                m_read += rows - i;
                break;
            }
            // The next rows of samples, as many as kReadBytes holds.
            const std::int64_t left = m_shape.height - m_read;
            const std::int64_t per = std::max<std::int64_t>(
                1, static_cast<std::int64_t>(kReadBytes /
                                             std::max<std::size_t>(1, m_shape.row_bytes)));
            m_chunk_rows = std::max<std::int64_t>(1, std::min(per, left));
            const std::size_t bytes = static_cast<std::size_t>(m_chunk_rows) * m_shape.row_bytes;
            if (m_sample.size() < bytes) m_sample.resize(bytes);
            m_source.Read(m_chunk_rows, m_sample.data());
            m_read += m_chunk_rows;
            m_next = 0;
            NoteEnd();
        }
        // Rows before the window are read and passed over.
        const std::uint8_t* row =
            m_sample.data() + static_cast<std::size_t>(m_next++) * m_shape.row_bytes;
        // m_next has already moved on, so a dropped row still uses up its samples. It adds nothing
        // to m_reduction, just as a dropped block gets no Write below.
        if (!dest) continue;
        if (m_reduction)
            m_reduction->Add(row);
        else
            Crop(row, dest);
    }
    if (m_reduction && dest) m_reduction->Write(dest);
}

void GridWindow::Crop(const std::uint8_t* row, std::uint8_t* dest) const
{
    std::memcpy(dest, row + m_skip, m_stride);
}

// Must run after m_read has been raised by the rows just read, since m_read is taken as the first
// missing sample row. It takes one further row from the source as the model, without counting it,
// and acts once only.
void GridWindow::NoteEnd()
{
    if (m_noted || !m_source.Ended()) return;
    m_noted = true;
    // Every sample row from m_read on stands for missing data; so does every grid row made of
    // such rows only. One of them, made from one such sample row, stands for them all.
    const std::int64_t fy = m_shape.reduction.y;
    // Rounded up, since a block that mixes real and missing rows must still be made from its
    // samples: with m_read 10 and blocks of 4, grid row 2 is mixed and row 3 is the first made of
    // missing rows alone.
    m_missing_from = (m_read + fy - 1) / fy;
    m_fill.resize(m_shape.row_bytes);
    m_source.Read(1, m_fill.data());
    m_missing.resize(m_stride);
    if (m_shape.reduction.IsNone()) {
        Crop(m_fill.data(), m_missing.data());
        return;
    }
    // The mean of equal rows is the mean of one.
    const ReducedPart part{m_column, 0, m_width, 1};
    if (m_shape.pixel == 0)
        ReduceBits(m_fill.data(), 0, m_shape.width, 1, m_shape.reduction, part, m_shape.level_set,
                   m_shape.level_clear, m_missing.data());
    else
        ReducePixels(m_fill.data(), 0, m_shape.pixel, m_shape.width, 1, m_shape.reduction, part,
                     m_shape.alpha_index, m_missing.data());
}

// Blocks are summed from the top, and chunks of rows are read without regard to where blocks end,
// so a block may take rows from two chunks. A total has 32 bits, enough for 16,843,009 samples of
// value 255 in one block. When it returns false, dest is filled only in part.
bool ReadBlockTotals(RowSource& source, const GridShape& shape, const ReducedPart& held,
                     std::uint32_t* dest, const std::atomic<std::uint8_t>* cancel)
{
    const MaskReduction& r = shape.reduction;
    const std::int64_t rows = held.h;
    const std::size_t n =
        static_cast<std::size_t>(held.w) * static_cast<std::size_t>(std::max(shape.pixel, 1));
    const std::size_t row_bytes = std::max<std::size_t>(1, shape.row_bytes);
    RowReduction reduction(r, shape.width, held.x, held.w, shape.pixel, shape.alpha_index,
                           shape.level_set, shape.level_clear);
    const std::int64_t per =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(kReadBytes / row_bytes));
    Common::UnfilledPageBytes chunk;
    Common::UnfilledPageBytes fill;   // a row standing for missing data, once there is one
    std::vector<std::uint32_t> once;  // its totals
    std::int64_t chunk_rows = 0;
    std::int64_t next = 0;
    std::int64_t read = 0;
    bool ended = false;
    for (std::int64_t by = 0; by < rows; ++by) {
        const std::int64_t block_rows = std::min<std::int64_t>(r.y, shape.height - by * r.y);
        std::uint32_t* out = dest + static_cast<std::size_t>(by) * n;
        // Both conditions are needed: the source may have ended while the chunk still holds real
        // rows, and those must be summed first.
        if (ended && next == chunk_rows) {
            // Every row left stands for missing data: the totals of one such row, times the
            // block's rows.
            if (once.empty()) {
                once.resize(n);
                reduction.Add(fill.data());
                reduction.WriteTotals(once.data());
            }
            const std::uint32_t k = static_cast<std::uint32_t>(block_rows);
            // A total of 300 for one fill row becomes 1200 in a block of 4 rows, and a short last
            // block is scaled by its own row count.
            for (std::size_t i = 0; i < n; ++i) out[i] = once[i] * k;
            continue;
        }
        for (std::int64_t i = 0; i < block_rows; ++i) {
            if (next == chunk_rows) {
                if (ended) {
                    reduction.Add(fill.data(), block_rows - i);
                    break;
                }
                // The flag is looked at once a chunk, so a cancelled call may still finish the
                // read in progress.
                if (cancel && cancel->load(std::memory_order_relaxed) != 0) return false;
                chunk_rows = std::min(per, shape.height - read);
                const std::size_t bytes = static_cast<std::size_t>(chunk_rows) * row_bytes;
                if (chunk.size() < bytes) chunk.resize(bytes);
                source.Read(chunk_rows, chunk.data());
                read += chunk_rows;
                next = 0;
                // Asked after every read, because past this point the loop takes its rows from
                // fill and reads the source no more.
                if (source.Ended()) {
                    ended = true;
                    fill.resize(row_bytes);
                    source.Read(1, fill.data());
                }
            }
            reduction.Add(chunk.data() + static_cast<std::size_t>(next++) * row_bytes);
        }
        reduction.WriteTotals(out);
    }
    return true;
}

// The totals are not copied and must outlive this object. The divisions for m_kx and m_ky are
// exact because the fine blocks nest evenly: coarse blocks 8 wide over fine ones 2 wide give m_kx
// 4.
TotalRows::TotalRows(const std::uint32_t* totals, const MaskReduction& fine,
                     const ReducedPart& held, const GridShape& shape, const ReducedPart& part)
    : m_totals(totals),
      m_held(held),
      m_shape(shape),
      m_part(part),
      m_fine_width((shape.width + fine.x - 1) / fine.x),
      m_fine_height((shape.height + fine.y - 1) / fine.y),
      m_bytes(static_cast<std::size_t>(std::max(shape.pixel, 1))),
      m_kx(shape.reduction.x / fine.x),
      m_ky(shape.reduction.y / fine.y)
{
}

void TotalRows::Read(std::int64_t n, std::uint8_t* dest)
{
    const MaskReduction& r = m_shape.reduction;
    const std::size_t p = m_bytes;
    const std::size_t row = static_cast<std::size_t>(m_part.w) * p;
    const std::size_t fine_row = static_cast<std::size_t>(m_held.w) * p;
    // The fine columns the part's blocks take; their totals are added where they are not the
    // blocks themselves.
    const std::int64_t fx0 = m_part.x * m_kx;
    // With samples 37 wide, fine blocks of 2 and coarse blocks of 8, there are 19 fine columns. A
    // part of blocks 3 and 4 starts at fine column 12 and would end at 20, but is cut to 19.
    const std::int64_t fx1 = std::min((m_part.x + m_part.w) * m_kx, m_fine_width);
    const bool added = m_kx > 1 || m_ky > 1;
    if (added) m_sums.resize(row);
    // Each block holds r.x columns of samples, but one cut short at the right edge.
    const std::int64_t cut = m_shape.width - (m_part.x + m_part.w - 1) * r.x;
    // In the same example the last block holds 37 - 4 * 8 = 5 sample columns, so only one of the
    // two blocks is whole. The two kinds are divided by different counts below.
    const std::size_t whole = static_cast<std::size_t>(cut < r.x ? m_part.w - 1 : m_part.w) * p;
    for (std::int64_t i = 0; i < n; ++i, ++m_row, dest += row) {
        const std::int64_t y0 = m_row * m_ky;
        const std::int64_t y1 = std::min(y0 + m_ky, m_fine_height);
        // m_row still advances for a row of zeros, so the rows keep their place in the grid.
        if (m_row < m_part.y || y0 >= m_fine_height || y1 > m_held.h) {
            std::memset(dest, 0, row);
            continue;
        }
        const std::uint32_t* own = m_totals + static_cast<std::size_t>(y0) * fine_row +
                                   static_cast<std::size_t>(fx0 - m_held.x) * p;
        if (added) {
            std::fill(m_sums.begin(), m_sums.end(), std::uint64_t(0));
            for (std::int64_t fy = y0; fy < y1; ++fy) {
                const std::uint32_t* f = own + static_cast<std::size_t>(fy - y0) * fine_row;
                for (std::int64_t fx = fx0; fx < fx1; ++fx, f += p) {
                    // Fine columns 12 to 15 fall into the first sum and 16 to 18 into the second.
                    // The sums have 64 bits, as several 32-bit totals are added.
                    std::uint64_t* sum =
                        m_sums.data() + static_cast<std::size_t>((fx - fx0) / m_kx) * p;
                    for (std::size_t k = 0; k < p; ++k) sum[k] += f[k];
                }
            }
        }
        // The divisor counts samples, not fine blocks, so fine blocks cut short at an edge weigh
        // only what they hold. A mean of fine means would give them too much weight.
        const std::uint64_t rows =
            static_cast<std::uint64_t>(std::min<std::int64_t>(r.y, m_shape.height - m_row * r.y));
        // Generic over the pointer type, because the totals are 64-bit sums when fine blocks were
        // added and the caller's 32-bit totals when the two reductions are the same.
        const auto write = [&](const auto* totals) {
            const auto means = [&](std::size_t from, std::size_t to, std::uint64_t count) {
                if (m_shape.pixel == 0) {
                    for (std::size_t i = from; i < to; ++i)
                        dest[i] =
                            MeanLevel(totals[i], count, m_shape.level_set, m_shape.level_clear);
                    return;
                }
                // Adding half the count rounds to the nearest value: a total of 10 over 4 samples
                // gives (10 + 2) / 4 = 3.
                const std::uint64_t half = count / 2;
                for (std::size_t i = from; i < to; ++i)
                    dest[i] = static_cast<std::uint8_t>((totals[i] + half) / count);
            };
            means(0, whole, static_cast<std::uint64_t>(r.x) * rows);
            means(whole, row, static_cast<std::uint64_t>(cut) * rows);
        };
        if (added)
            write(m_sums.data());
        else
            write(own);
    }
}

// With a budget of 100 rows and a margin of 5, a band gets 90 rows. With a margin of 60 the budget
// leaves -20, so the margin decides: if the limit holds 200 rows, 80 remain beside the margins and
// the step is 60. If the limit leaves nothing either, the step is 1.
std::int64_t BandStep(std::size_t budget, std::size_t row_bytes, std::int64_t margin,
                      std::size_t limit)
{
    const std::size_t row = std::max<std::size_t>(1, row_bytes);
    const std::int64_t held = static_cast<std::int64_t>(budget / row) - 2 * margin;
    const std::int64_t most = static_cast<std::int64_t>(limit / row) - 2 * margin;
    return std::max<std::int64_t>({1, held, std::min(margin, most)});
}

BandPixels::BandPixels(const Common::Matrix2D& map, double first, double last)
    : m_b(map.m_b), m_d(map.m_d), m_v(map.m_v), m_first(first), m_last(last)
{
}

int BandPixels::FirstAtLeast(double t) const
{
    // Rows grow along x: the least x with Row(x) >= t, found near the exact solution and checked
    // by the sums themselves.
    const double at = (t - m_row) / m_b - 0.5;
    // Written as a negated comparison so that NaN also goes to kFarLeft; the cast is reached only
    // by values that fit.
    long long x = !(at > kFarLeft)
                      ? kFarLeft
                      : (at >= kFarRight ? kFarRight : static_cast<long long>(std::ceil(at)));
    // Division may round to a neighbouring column, so Row itself has the last word, within four
    // steps either way. Bands that meet at t get the same column from it, one as its end and the
    // other as its start.
    for (int i = 0; i < 4 && x < kFarRight && Row(static_cast<int>(x)) < t; ++i) ++x;
    for (int i = 0; i < 4 && x > kFarLeft && Row(static_cast<int>(x - 1)) >= t; ++i) --x;
    return static_cast<int>(x);
}

int BandPixels::FirstBelow(double t) const
{
    // Rows fall along x: the least x with Row(x) < t.
    const double at = (t - m_row) / m_b - 0.5;
    // The row must be strictly below t, hence floor plus one instead of ceil. With m_b -0.5, m_row
    // 20.25 and t 10, the exact solution is 20, where the row is 10 and not yet below, so the
    // answer is 21.
    long long x = !(at > kFarLeft)
                      ? kFarLeft
                      : (at >= kFarRight ? kFarRight : static_cast<long long>(std::floor(at)) + 1);
    for (int i = 0; i < 4 && x < kFarRight && !(Row(static_cast<int>(x)) < t); ++i) ++x;
    for (int i = 0; i < 4 && x > kFarLeft && Row(static_cast<int>(x - 1)) < t; ++i) --x;
    return static_cast<int>(x);
}

// The result for the last device row is kept, so repeated runs on one row cost no new search.
// Since the call changes that state, threads must not share one object.
void BandPixels::Columns(int y, int& x1, int& x2)
{
    if (!m_known || y != m_y) {
        m_known = true;
        m_y = y;
        m_row = m_d * (static_cast<double>(y) + 0.5) + m_v;
        const bool from_start = std::isinf(m_first) && m_first < 0;
        const bool to_end = std::isinf(m_last) && m_last > 0;
        if (m_b > 0 && std::isfinite(m_row)) {
            m_x1 = from_start ? kFarLeft : FirstAtLeast(m_first);
            m_x2 = to_end ? kFarRight : FirstAtLeast(m_last);
        } else if (m_b < 0 && std::isfinite(m_row)) {
            // Where rows fall along x, the band's end comes first. With m_b -0.5 and m_row 20, the
            // band [5, 10) takes the columns [20, 30).
            m_x1 = to_end ? kFarLeft : FirstBelow(m_last);
            m_x2 = from_start ? kFarRight : FirstBelow(m_first);
        } else {
            // The row is the same all along (or no row at all: the first band takes it).
            const bool in = std::isnan(m_row)
                                ? from_start
                                : (from_start || m_row >= m_first) && (to_end || m_row < m_last);
            // The whole line belongs to one band: that band gets the full range, and the others an
            // empty one.
            m_x1 = in ? kFarLeft : 0;
            m_x2 = in ? kFarRight : 0;
        }
    }
    x1 = m_x1;
    x2 = m_x2;
}

}  // namespace PDF
}  // namespace mvn
