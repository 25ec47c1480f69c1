/*
 * Shrinks images and masks by averaging blocks of samples, picks the byte layout an image is
 * decoded into, and reads filter streams into those forms. ReducePixels and ReduceBits work on
 * samples held in memory, while RowReduction gets the same means from rows added one at a time, so
 * a large image need not be held. Both first sum down the columns of a block row and only then
 * across each block, dividing once with rounding. ReadReducedBits drives a RowReduction straight
 * from a filter, and the other readers fill a plain buffer and pad it when the data ends early.
 * For RowReduction the order matters: add the rows of one block row, then call Write or
 * WriteTotals, which also clears the sums for the next.
 */
#include "PDF/Render/PDFAGG/ImageSamples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/ColorSpace.h"
#include "PDF/Image/ImageByteNormalizer.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/PDFAGG/ImageSpanSetup.h"
#include "PDF/Render/PDFAGG/RenderPage.h"

namespace mvn {
namespace PDF {

namespace {

// DeviceGray, CalGray and ICC-based spaces of one component.
bool IsGrayFamily(const ColorSpace& cs)
{
    // An ICC space counts as gray only with a single component, because the bit and gray layouts
    // chosen from this answer hold one sample per pixel.
    switch (cs.GetType()) {
    case ColorSpace::e_device_gray:
    case ColorSpace::e_cal_gray: return true;
    case ColorSpace::e_icc: return cs.GetComponentNum() == 1;
    default: return false;
    }
}

// A null flag means the work cannot be cancelled. Relaxed order is enough because the flag only
// stops loops and no other data is read on the strength of it.
bool Cancelled(const std::atomic<std::uint8_t>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed) != 0;
}

// The cancel flag is looked at once per chunk in ReadImageSamples, so this size bounds how much is
// read after a cancel.
constexpr std::size_t kReadChunk = 4096;

// Below this many bytes of packed samples a mask is read whole unless the resampling filter
// cannot reach over a pixel's whole footprint in it.
constexpr std::uint64_t kReducedMaskMinBytes = 1u << 20;
// Samples kept per device pixel along a side of a reduced image or mask.
constexpr double kReducedSamplesPerPixel = 4;
// The largest factor along a side (the cache form of a reduced mask holds it in 11 bits).
constexpr std::int64_t kMaxReduction = 2047;

// Gives the whole factor that still leaves at least four samples per device pixel: 4000 samples
// over 100 pixels give 4000 / 400 = 10, while 700 samples over the same 100 pixels give 1.75,
// floored to 1, so no reduction.
int ReductionAlong(std::int64_t samples, double device, std::int64_t max_factor)
{
    // The negated test also catches NaN, which fails every comparison. A zero, negative or
    // infinite device size falls back to factor 1 rather than reaching the division.
    if (!(device > 0) || !std::isfinite(device)) return 1;
    const double f = std::floor(static_cast<double>(samples) / (kReducedSamplesPerPixel * device));
    if (!(f >= 2)) return 1;
    // The minimum is taken while the value is still a double, so a huge quotient from a tiny
    // device size is capped before the cast to int.
    return static_cast<int>(std::min<double>(f, static_cast<double>(max_factor)));
}

// Adds to counts[i] the set bits among the samples [x_begin, x_end) of a row of one-bit
// samples that lie in its block first_block + i of fx samples.
void CountBlockBits(const std::uint8_t* row, std::int64_t x_begin, std::int64_t x_end, int fx,
                    std::int64_t first_block, std::uint64_t* counts)
{
    // The work is done in unsigned indexes, so the range must start at or after the first sample
    // of first_block; otherwise the subtraction of first_index would wrap.
    const std::size_t f = static_cast<std::size_t>(fx);
    const std::size_t begin = static_cast<std::size_t>(x_begin);
    const std::size_t end = static_cast<std::size_t>(x_end);
    const std::size_t first_index = static_cast<std::size_t>(first_block);
    // Starts at the byte that holds x_begin, which may begin before it. With x_begin 10 the loop
    // starts at 8, and the mask 0xFF >> 2 = 0x3F drops samples 8 and 9.
    for (std::size_t x0 = begin & ~std::size_t(7); x0 < end; x0 += 8) {
        unsigned byte = row[x0 / 8];
        // Samples of the byte outside the range (padding bits among them) are not counted.
        if (x0 < begin) byte &= 0xFFu >> (begin - x0);
        // Keeps the leading end - x0 bits. With x0 = 8 and x_end = 13, 0xFF00 >> 5 leaves 0xF8 in
        // the low byte, that is samples 8 to 12.
        if (x0 + 8 > end) byte &= 0xFF00u >> (end - x0);
        if (byte == 0) continue;
        const std::size_t first = x0 / f;
        // When all eight samples fall in one block a popcount does. Such a byte holds at least one
        // sample of the range, so its block is not before first_block and the index cannot wrap.
        if ((x0 + 7) / f == first) {
            counts[first - first_index] += static_cast<std::uint64_t>(std::popcount(byte));
            continue;
        }
        // The byte straddles blocks, so each set bit is placed by itself. With blocks of 3
        // samples, byte 0 feeds blocks 0, 1 and 2. Bits outside the range were masked off, so they
        // never produce an index before first_block.
        for (unsigned b = 0; b < 8; ++b)
            if (byte & (0x80u >> b)) ++counts[(x0 + b) / f - first_index];
    }
}

// The mean level of block x of a reduced row of a width-sample image whose blocks hold `rows`
// rows of samples, `set` of them set bits.
std::uint8_t BlockLevel(std::uint64_t set, std::int64_t x, std::int64_t width, int fx,
                        std::int64_t rows, std::uint8_t level_set, std::uint8_t level_clear)
{
    // The last block of a row may be narrower: at width 10 and fx 4, block 2 holds min(4, 10 - 8)
    // = 2 samples. Dividing by the full 4 would make the edge too faint or too strong.
    const std::uint64_t cols =
        static_cast<std::uint64_t>(std::min<std::int64_t>(fx, width - x * fx));
    return MeanLevel(set, cols * static_cast<std::uint64_t>(rows), level_set, level_clear);
}

// ReducePixels with the sums of a block row's columns held as Sum.
template <class Sum>
void ReducePixelsAs(const std::uint8_t* src, std::size_t stride, int pixel, std::int64_t width,
                    std::int64_t rows, const MaskReduction& r, const ReducedPart& part,
                    int alpha_index, std::uint8_t* dest)
{
    // The part must lie inside the reduced image. A block starting at or past the width or the
    // last row would have no samples, and its count is the divisor below.
    const std::size_t p = static_cast<std::size_t>(pixel);
    // Clips the last block's columns to the image, so the sums cover just the samples that exist
    // and no byte past the row is read.
    const std::int64_t x_begin = part.x * r.x;
    const std::int64_t x_end = std::min(width, (part.x + part.w) * r.x);
    const std::size_t first = static_cast<std::size_t>(x_begin) * p;
    const std::size_t n = static_cast<std::size_t>(x_end - x_begin) * p;
    const std::size_t a = alpha_index < 0 ? 0 : static_cast<std::size_t>(alpha_index);
    // The sums of each byte of the part's columns over a block row.
    std::vector<Sum> sums(n);
    for (std::int64_t by = 0; by < part.h; ++by) {
        const std::int64_t top = (part.y + by) * r.y;
        // The last block row holds what is left: with 10 rows and r.y 4, the third one has 2 rows,
        // and the count below follows it.
        const std::int64_t block_rows = std::min<std::int64_t>(r.y, rows - top);
        std::fill(sums.begin(), sums.end(), Sum(0));
        for (std::int64_t y = top; y < top + block_rows; ++y) {
            const std::uint8_t* row = src + static_cast<std::size_t>(y) * stride + first;
            Sum* sum = sums.data();
            if (alpha_index < 0) {
                for (std::size_t i = 0; i < n; ++i) sum[i] = static_cast<Sum>(sum[i] + row[i]);
                continue;
            }
            for (std::size_t i = 0; i < n; i += p) {
                // A fully transparent pixel adds 255 to each byte before the alpha byte, while the
                // alpha byte itself still adds 0. The stored colour of a pixel that does not show
                // therefore cannot tint the mean.
                const bool clear = row[i + a] == 0;
                for (std::size_t k = 0; k < p; ++k)
                    sum[i + k] =
                        static_cast<Sum>(sum[i + k] + (clear && k < a ? 255u : row[i + k]));
            }
        }
        std::uint8_t* out = dest + static_cast<std::size_t>(by * part.w) * p;
        for (std::int64_t bx = 0; bx < part.w; ++bx) {
            const std::int64_t x0 = (part.x + bx) * r.x;
            const std::size_t cols =
                static_cast<std::size_t>(std::min<std::int64_t>(r.x, width - x0));
            const std::uint64_t count = cols * static_cast<std::uint64_t>(block_rows);
            // The sums start at the part's first column, not the image's, hence the offset by
            // x_begin.
            const Sum* s = sums.data() + static_cast<std::size_t>(x0 - x_begin) * p;
            for (std::size_t k = 0; k < p; ++k) {
                std::uint64_t total = 0;
                for (std::size_t c = 0; c < cols; ++c) total += s[c * p + k];
                out[static_cast<std::size_t>(bx) * p + k] =
                    static_cast<std::uint8_t>((total + count / 2) / count);
            }
        }
    }
}

}  // namespace

// Rounds to nearest by adding half of n first: 3 set bits of 8 at levels 255 and 0 give (765 + 4)
// / 8 = 96. It needs n above zero and set no larger than n, since n - set is unsigned.
std::uint8_t MeanLevel(std::uint64_t set, std::uint64_t n, std::uint8_t level_set,
                       std::uint8_t level_clear)
{
    const std::uint64_t sum =
        set * std::uint64_t(level_set) + (n - set) * std::uint64_t(level_clear);
    return static_cast<std::uint8_t>((sum + n / 2) / n);
}

// Each side is judged alone, so an image squeezed in one direction is reduced only there: 4000 x
// 300 samples on 100 x 100 pixels give factors 10 and 1. An empty image keeps factor 1 on both
// sides.
MaskReduction ChooseSampleReduction(std::int64_t w, std::int64_t h, double device_x,
                                    double device_y, std::int64_t max_factor)
{
    MaskReduction r;
    if (w <= 0 || h <= 0) return r;
    r.x = ReductionAlong(w, device_x, max_factor);
    r.y = ReductionAlong(h, device_y, max_factor);
    return r;
}

MaskReduction ChooseMaskReduction(std::int64_t w, std::int64_t h, double device_x, double device_y,
                                  bool limited)
{
    if (w <= 0 || h <= 0) return MaskReduction{};
    // The size is that of the packed rows, each rounded up to whole bytes. 4096 x 2048 samples
    // make 512 x 2048 = 1048576 bytes, which just reaches the limit; one row fewer stays below it.
    const std::uint64_t bytes =
        (static_cast<std::uint64_t>(w) + 7) / 8 * static_cast<std::uint64_t>(h);
    if (bytes < kReducedMaskMinBytes && !limited) return MaskReduction{};
    return ChooseSampleReduction(w, h, device_x, device_y, kMaxReduction);
}

// The sum type follows the block height, because columns are summed before blocks: 257 rows of 255
// make 65535, the largest 16-bit value, and a 258th could wrap. An empty part leaves dest
// untouched.
void ReducePixels(const std::uint8_t* src, std::size_t stride, int pixel, std::int64_t width,
                  std::int64_t rows, const MaskReduction& r, const ReducedPart& part,
                  int alpha_index, std::uint8_t* dest)
{
    if (part.w <= 0 || part.h <= 0) return;
    // Sums of up to 257 bytes fit in 16 bits, which halves the adds' width.
    if (r.y <= 257)
        ReducePixelsAs<std::uint16_t>(src, stride, pixel, width, rows, r, part, alpha_index, dest);
    else
        ReducePixelsAs<std::uint32_t>(src, stride, pixel, width, rows, r, part, alpha_index, dest);
}

// Set bits are counted over all rows of a block, and the two levels come in only at the end, so
// each block is rounded once. Output rows are packed part.w bytes apart, whatever the source
// stride.
void ReduceBits(const std::uint8_t* src, std::size_t stride, std::int64_t width, std::int64_t rows,
                const MaskReduction& r, const ReducedPart& part, std::uint8_t level_set,
                std::uint8_t level_clear, std::uint8_t* dest)
{
    if (part.w <= 0 || part.h <= 0) return;
    const std::int64_t x_begin = part.x * r.x;
    const std::int64_t x_end = std::min(width, (part.x + part.w) * r.x);
    std::vector<std::uint64_t> set(static_cast<std::size_t>(part.w));
    for (std::int64_t by = 0; by < part.h; ++by) {
        const std::int64_t top = (part.y + by) * r.y;
        const std::int64_t block_rows = std::min<std::int64_t>(r.y, rows - top);
        std::fill(set.begin(), set.end(), std::uint64_t(0));
        for (std::int64_t y = top; y < top + block_rows; ++y)
            CountBlockBits(src + static_cast<std::size_t>(y) * stride, x_begin, x_end, r.x, part.x,
                           set.data());
        std::uint8_t* out = dest + static_cast<std::size_t>(by * part.w);
        for (std::int64_t bx = 0; bx < part.w; ++bx)
            out[bx] = BlockLevel(set[static_cast<std::size_t>(bx)], part.x + bx, width, r.x,
                                 block_rows, level_set, level_clear);
    }
}

RowReduction::RowReduction(const MaskReduction& r, std::int64_t width, std::int64_t first_block,
                           std::int64_t blocks, int pixel, int alpha_index, std::uint8_t level_set,
                           std::uint8_t level_clear)
    : m_r(r),
      m_width(width),
      m_first_block(first_block),
      m_blocks(blocks),
      m_pixel(pixel),
      m_alpha_index(alpha_index),
      m_level_set(level_set),
      m_level_clear(level_clear),
      m_x_begin(first_block * r.x),
      m_x_end(std::min(width, (first_block + blocks) * r.x))
{
    // A range without samples is turned into zero blocks. Add then only counts rows and Write puts
    // out nothing, so neither touches the empty sum vectors.
    if (m_blocks <= 0 || m_x_end <= m_x_begin) {
        m_blocks = 0;
        return;
    }
    const std::size_t n =
        static_cast<std::size_t>(m_x_end - m_x_begin) * static_cast<std::size_t>(m_pixel);
    // Just one of the three vectors is filled. Add and PutSums later tell the 16-bit from the
    // 32-bit case by whether m_sums16 is empty, so the vectors must keep their size for the
    // object's life.
    if (m_pixel == 0)
        m_set.assign(static_cast<std::size_t>(m_blocks), 0);
    else if (r.y <= 257)
        m_sums16.assign(n, 0);
    else
        m_sums.assign(n, 0);
}

namespace {

// RowReduction::Add over the sums of a block row's columns held as Sum.
template <class Sum>
void AddRow(const std::uint8_t* in, Sum* sum, std::size_t n, std::size_t p, int alpha_index,
            std::uint32_t times)
{
    // Without an alpha byte the columns are independent and the plain loop is enough. A repeated
    // row is multiplied instead of added again, which gives the same sum.
    if (alpha_index < 0) {
        if (times == 1)
            for (std::size_t i = 0; i < n; ++i) sum[i] = static_cast<Sum>(sum[i] + in[i]);
        else
            for (std::size_t i = 0; i < n; ++i) sum[i] = static_cast<Sum>(sum[i] + in[i] * times);
        return;
    }
    const std::size_t a = static_cast<std::size_t>(alpha_index);
    for (std::size_t i = 0; i < n; i += p) {
        const bool clear = in[i + a] == 0;
        for (std::size_t c = 0; c < p; ++c)
            sum[i + c] = static_cast<Sum>(sum[i + c] + (clear && c < a ? 255u : in[i + c]) * times);
    }
}

// RowReduction::Write over such sums: put(i, total, count) for each byte i of the blocks (its
// total over `count` samples), then the sums cleared (pixels of P bytes; 0: of p).
template <std::size_t P, class Sum, class Put>
void PutBlocks(Sum* sums, std::size_t n, std::size_t p, std::int64_t first_block,
               std::int64_t blocks, std::int64_t fx, std::int64_t width, std::int64_t x_begin,
               std::int64_t rows, Put&& put)
{
    // For the common pixel sizes p becomes a compile-time constant, so the compiler can unroll the
    // loops over a pixel's bytes. The pixel must fit the fixed array of totals below, kMaxChannels
    // + 1 bytes.
    if constexpr (P != 0) p = P;
    std::uint64_t total[Raster::DeviceColor::kMaxChannels + 1];
    for (std::int64_t bx = 0; bx < blocks; ++bx) {
        const std::int64_t x0 = (first_block + bx) * fx;
        const std::size_t cols = static_cast<std::size_t>(std::min<std::int64_t>(fx, width - x0));
        const std::uint64_t count = cols * static_cast<std::uint64_t>(rows);
        const Sum* s = sums + static_cast<std::size_t>(x0 - x_begin) * p;
        for (std::size_t k = 0; k < p; ++k) total[k] = 0;
        for (std::size_t c = 0; c < cols; ++c, s += p)
            for (std::size_t k = 0; k < p; ++k) total[k] += s[k];
        for (std::size_t k = 0; k < p; ++k)
            put(static_cast<std::size_t>(bx) * p + k, total[k], count);
    }
    std::fill(sums, sums + n, Sum(0));
}

// Picks the instance with a fixed pixel size for 1, 3 and 4 bytes; other sizes run the same code
// with p known only at run time.
template <class Sum, class Put>
void PutBlocksOf(Sum* sums, std::size_t n, std::size_t p, std::int64_t first_block,
                 std::int64_t blocks, std::int64_t fx, std::int64_t width, std::int64_t x_begin,
                 std::int64_t rows, Put&& put)
{
    switch (p) {
    case 1: PutBlocks<1>(sums, n, p, first_block, blocks, fx, width, x_begin, rows, put); break;
    case 3: PutBlocks<3>(sums, n, p, first_block, blocks, fx, width, x_begin, rows, put); break;
    case 4: PutBlocks<4>(sums, n, p, first_block, blocks, fx, width, x_begin, rows, put); break;
    default: PutBlocks<0>(sums, n, p, first_block, blocks, fx, width, x_begin, rows, put); break;
    }
}

}  // namespace

// No more than r.y rows, repeats included, may be added between two writes: the 16-bit sums are
// sized for that many. Rows are counted even when there are no blocks, so GetRows still follows
// the input.
void RowReduction::Add(const std::uint8_t* row, std::int64_t times)
{
    m_rows += times;
    if (m_blocks == 0 || times <= 0) return;
    if (m_pixel == 0) {
        if (times == 1) {
            CountBlockBits(row, m_x_begin, m_x_end, m_r.x, m_first_block, m_set.data());
            return;
        }
        // CountBlockBits adds each set bit once, so a repeated row is counted into a scratch
        // vector and then scaled.
        std::vector<std::uint64_t> once(m_set.size(), 0);
        CountBlockBits(row, m_x_begin, m_x_end, m_r.x, m_first_block, once.data());
        for (std::size_t i = 0; i < once.size(); ++i)
            m_set[i] += once[i] * static_cast<std::uint64_t>(times);
        return;
    }
    const std::size_t p = static_cast<std::size_t>(m_pixel);
    // The caller passes the whole row, and pixel sums begin at the first column of the first
    // block. The one-bit path needs no such shift, as it works by sample index.
    const std::uint8_t* in = row + static_cast<std::size_t>(m_x_begin) * p;
    const std::uint32_t k = static_cast<std::uint32_t>(times);
    if (!m_sums16.empty())
        AddRow(in, m_sums16.data(), m_sums16.size(), p, m_alpha_index, k);
    else
        AddRow(in, m_sums.data(), m_sums.size(), p, m_alpha_index, k);
}

template <class Put>
void RowReduction::PutBits(Put&& put)
{
    // The row count is cleared before the early return, so the next block row starts from zero
    // even when there is nothing to put out. Without any rows added, the destination is left as it
    // was.
    const std::int64_t rows = m_rows;
    m_rows = 0;
    if (m_blocks == 0 || rows == 0) return;
    for (std::int64_t bx = 0; bx < m_blocks; ++bx) {
        std::uint64_t& set = m_set[static_cast<std::size_t>(bx)];
        put(bx, set);
        set = 0;
    }
}

// Hands out the totals from whichever vector the constructor filled. PutBlocks clears the sums
// itself, while the row count is reset here.
template <class Put>
void RowReduction::PutSums(Put&& put)
{
    const std::int64_t rows = m_rows;
    m_rows = 0;
    if (m_blocks == 0 || rows == 0) return;
    const std::size_t p = static_cast<std::size_t>(m_pixel);
    if (!m_sums16.empty())
        PutBlocksOf(m_sums16.data(), m_sums16.size(), p, m_first_block, m_blocks, m_r.x, m_width,
                    m_x_begin, rows, put);
    else
        PutBlocksOf(m_sums.data(), m_sums.size(), p, m_first_block, m_blocks, m_r.x, m_width,
                    m_x_begin, rows, put);
}

void RowReduction::Write(std::uint8_t* dest)
{
    // Taken before PutBits sets m_rows to zero, because the callback needs it as the height of the
    // blocks.
    const std::int64_t rows = m_rows;
    if (m_pixel == 0) {
        PutBits([&](std::int64_t bx, std::uint64_t set) {
            dest[bx] = BlockLevel(set, m_first_block + bx, m_width, m_r.x, rows, m_level_set,
                                  m_level_clear);
        });
        return;
    }
    PutSums([dest](std::size_t i, std::uint64_t total, std::uint64_t count) {
        dest[i] = static_cast<std::uint8_t>((total + count / 2) / count);
    });
}

// Totals are undivided, so the caller must know how many samples each block held, fewer in the
// last column and row, to turn them into means. Call GetRows beforehand if the height is needed,
// since this resets it.
void RowReduction::WriteTotals(std::uint32_t* dest)
{
    if (m_pixel == 0) {
        PutBits([dest](std::int64_t bx, std::uint64_t set) {
            dest[bx] = static_cast<std::uint32_t>(set);
        });
        return;
    }
    PutSums([dest](std::size_t i, std::uint64_t total, std::uint64_t) {
        dest[i] = static_cast<std::uint32_t>(total);
    });
}

ImageLayoutChoice ChooseImageLayout(const ColorSpace& cs, int bpc, bool keyed, int spot_planes,
                                    int t, std::int64_t w, std::int64_t h, bool raw_samples)
{
    ImageLayoutChoice r;
    const ColorSpace::Type type = cs.GetType();
    // With spot planes the samples carry the colorants themselves: one for Separation, the
    // component count for DeviceN, and that of the base space for Indexed. Other spaces leave k at
    // 0 and so use the target's t channels.
    if (spot_planes > 0) {
        if (type == ColorSpace::e_separation) {
            r.k = 1;
        } else if (type == ColorSpace::e_device_n) {
            r.k = cs.GetComponentNum();
        } else if (type == ColorSpace::e_indexed) {
            const ColorSpace base = cs.GetBaseColorSpace();
            if (base.IsNotNull()) r.k = base.GetComponentNum();
        }
    }
    r.c = r.k > 0 ? r.k : t;
    const bool gray = IsGrayFamily(cs);
    // The order of these tests is the rule: a colour key wins over everything since it needs the
    // alpha byte, then non-raw streams go to the device layout, and only then may the compact
    // layouts be chosen.
    if (keyed) {
        r.layout = e_layout_keyed;
        r.pixel_bytes = r.c + 1;
    } else if (!raw_samples) {
        r.layout = e_layout_device;
        r.pixel_bytes = r.c;
    } else if (bpc == 1 &&
               (gray || type == ColorSpace::e_separation || type == ColorSpace::e_indexed)) {
        r.layout = e_layout_bits;
    } else if ((gray && bpc > 1) ||
               (type == ColorSpace::e_separation && bpc > 1 && spot_planes > 0)) {
        r.layout = e_layout_gray;
        r.pixel_bytes = 1;
    } else {
        r.layout = e_layout_device;
        r.pixel_bytes = r.c;
    }
    const std::uint64_t uw = w > 0 ? static_cast<std::uint64_t>(w) : 0;
    const std::uint64_t uh = h > 0 ? static_cast<std::uint64_t>(h) : 0;
    // Packed bits have no whole bytes per pixel, so pixel_bytes stays 0 and the row is rounded up:
    // 10 pixels take 2 bytes, against 30 in a device layout of 3 channels. Negative sizes count as
    // 0.
    r.row_bytes =
        r.layout == e_layout_bits ? (uw + 7) / 8 : uw * static_cast<unsigned>(r.pixel_bytes);
    r.total_bytes = r.row_bytes * uh;
    return r;
}

// Returns true when the data ended before n bytes, the rest being zeroed. A cancel returns false
// with the tail of dest unwritten and no flush, so callers must check the flag before using the
// samples.
bool RenderPage::ReadImageSamples(Filters::Filter& filter, std::uint8_t* dest, std::size_t n,
                                  bool flush)
{
    Filters::FilterReader reader(filter);
    std::size_t done = 0;
    while (done < n) {
        if (Cancelled(m_cancel)) return false;
        const std::size_t want = std::min(kReadChunk, n - done);
        const std::size_t got = reader.Read(dest + done, want);
        done += got;
        // A read shorter than asked for is taken as the end of the data, unlike in ReadImageRows,
        // which goes on until a read returns nothing.
        if (got < want) break;
    }
    const bool ended = done < n;
    if (ended) std::memset(dest + done, 0, n - done);
    if (flush) reader.Flush();
    return ended;
}

// Here missing data is filled with 255, that is set bits for packed samples, not with zeros. As in
// ReadImageSamples, false may also mean a cancel, which leaves the rest of dest unwritten.
bool RenderPage::ReadImageRows(Filters::Filter& filter, std::int64_t rows, std::size_t row_bytes,
                               std::uint8_t* dest, bool flush)
{
    if (rows < 1 || row_bytes == 0) return false;
    Filters::FilterReader reader(filter);
    const std::size_t n = static_cast<std::size_t>(rows) * row_bytes;
    std::size_t done = 0;
    bool ended = false;
    while (done < n) {
        const std::size_t got = reader.Read(dest + done, std::min(row_bytes, n - done));
        if (Cancelled(m_cancel)) return false;
        if (got == 0) {
            std::memset(dest + done, 255, n - done);
            ended = true;
            break;
        }
        done += got;
    }
    if (flush) reader.Flush();
    return ended;
}

// Holds one source row at a time, plus the bit counts of one block row. A cancel is noticed
// between block rows and leaves the remaining output unwritten.
void RenderPage::ReadReducedBits(Filters::Filter& filter, std::int64_t w, std::int64_t h,
                                 const MaskReduction& r, std::uint8_t level_set,
                                 std::uint8_t level_clear, std::uint8_t* dest)
{
    if (w < 1 || h < 1) return;
    const std::size_t row_bytes = static_cast<std::size_t>((w + 7) / 8);
    // Rounds up so that a partial last block gets its own byte: 10 samples at factor 4 give 3
    // blocks.
    const std::int64_t out_w = (w + r.x - 1) / r.x;
    std::vector<std::uint8_t> row(row_bytes);
    RowReduction reduce(r, w, 0, out_w, 0, -1, level_set, level_clear);
    Filters::FilterReader reader(filter);
    bool ended = false;
    for (std::int64_t top = 0; top < h; top += r.y) {
        if (Cancelled(m_cancel)) return;
        std::uint8_t* out = dest + static_cast<std::size_t>(top / r.y * out_w);
        const std::int64_t rows = std::min<std::int64_t>(r.y, h - top);
        // The row above exists and is already made of set bits only: the data's end was met in an
        // earlier pass, which also wrote the block row after it.
        if (ended) {
            // Past the data's end every row is set bits, and so every block row alike (the mean
            // of equal rows is the mean of one).
            std::memcpy(out, out - out_w, static_cast<std::size_t>(out_w));
            continue;
        }
        for (std::int64_t y = 0; y < rows; ++y) {
            std::size_t done = 0;
            // A read may return less than a row, so it is repeated until the row is full or
            // nothing more comes.
            while (done < row_bytes) {
                const std::size_t got = reader.Read(row.data() + done, row_bytes - done);
                if (got == 0) break;
                done += got;
            }
            // The data ended inside this row or just before it. The missing bytes become set bits,
            // and the rows still due in this block row are added at once: with 4 rows and the end
            // met at y = 1, the padded row is followed by 2 full ones.
            if (done < row_bytes) {
                std::memset(row.data() + done, 255, row_bytes - done);
                reduce.Add(row.data());
                if (y + 1 < rows) {
                    std::memset(row.data(), 255, row_bytes);
                    reduce.Add(row.data(), rows - y - 1);
                }
                ended = true;
                break;
            }
            reduce.Add(row.data());
        }
        reduce.Write(out);
        // The block row just written may mix real samples with padding, so it cannot serve as the
        // pattern for the rest. One row of set bits is reduced into the next block row, which
        // later passes copy.
        if (ended && top + r.y < h) {
            // The next block row: set bits only.
            std::memset(row.data(), 255, row_bytes);
            reduce.Add(row.data());
            std::uint8_t* next = out + out_w;
            reduce.Write(next);
            // Steps over the block row written here; the loop's own step then moves on to the one
            // after it.
            top += r.y;
        }
    }
}

// Samples pass through three steps in a fixed order: reading, the Decode pair, then the extra
// inversion. Bytes zeroed for missing data go through the same mapping, so with a Decode of 1 0
// they end as 255.
bool RenderPage::ReadGraySamples(SDF::Obj* decode, std::unique_ptr<Filters::Filter>& filter,
                                 std::uint8_t* dest, std::int64_t samples_per_row, std::size_t n,
                                 int bits_per_component, bool invert, bool flush)
{
    if (bits_per_component != 8) {
        // The caller's pointer gives up the old filter and holds the wrapping one from here on, so
        // the caller must not keep a raw pointer to use in its place.
        filter = std::make_unique<ImageByteNormalizer>(filter.release(), samples_per_row, 1, true,
                                                       bits_per_component);
    }
    const bool ended = ReadImageSamples(*filter, dest, n, flush);
    // Leaves before the mapping, so after a cancel the buffer holds undecoded samples, possibly
    // only in part.
    if (Cancelled(m_cancel)) return ended;
    double d0 = 0, d1 = 1;
    if (Raster::ReadDecodePair(decode, d0, d1)) {
        if (d0 == 1 && d1 == 0) {
            for (std::size_t i = 0; i < n; ++i) dest[i] = static_cast<std::uint8_t>(255 - dest[i]);
        } else {
            std::uint8_t table[256];
            // A table of 256 entries replaces the arithmetic per sample. With a Decode of 0 0.5,
            // byte 200 maps to 255 * (200 * 0.5 / 255) = 100. Results are clamped to 0 to 255 and
            // fractions cut off; the negated test also sends NaN to 0.
            for (int i = 0; i < 256; ++i) {
                const double v = 255 * (d0 + i * (d1 - d0) / 255);
                table[i] = !(v > 0) ? 0 : (v >= 255 ? 255 : static_cast<std::uint8_t>(v));
            }
            for (std::size_t i = 0; i < n; ++i) dest[i] = table[dest[i]];
        }
    }
    if (invert)
        for (std::size_t i = 0; i < n; ++i) dest[i] = static_cast<std::uint8_t>(255 - dest[i]);
    return ended;
}

}  // namespace PDF
}  // namespace mvn
