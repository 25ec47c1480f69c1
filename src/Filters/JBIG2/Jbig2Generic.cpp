// Generic region decoding (T.88 6.2: arithmetic templates 0 to 3 with typical prediction and a
// skip bitmap, or MMR per T.6) and generic refinement region decoding (T.88 6.3).

#include <algorithm>
#include <cstring>

#include "Filters/JBIG2/Jbig2Internal.h"

namespace mvn {
namespace Filters {
namespace JBIG2 {

// --- Generic region segment -----------------------------------------------------------------

void Jbig2Context::ReadGenericRegion(const Jbig2Segment& seg, Jbig2Bitmap& region)
{
    ClearContexts();
    const std::uint8_t flags = ReadByte();
    GenericParams p;
    p.mmr = flags & 1;
    // A region of unknown length ends its data with 0x00 0x00 and its row count: MMR codes
    // end before them.
    if (p.mmr && seg.row_count_found && m_data_end - m_pos >= 6) m_data_end -= 6;
    p.open_height = seg.OpenHeight();
    p.gb_template = (flags >> 1) & 3;
    p.tpgdon = flags & 8;
    if (!p.mmr) {
        const int n = p.gb_template == 0 ? 8 : 2;
        for (int i = 0; i < n; ++i) p.at[i] = static_cast<std::int8_t>(ReadByte());
        MqInitDecoder();
    }
    DecodeGenericRegion(region, p);
}

void Jbig2Context::DecodeGenericRegion(Jbig2Bitmap& target, const GenericParams& p)
{
    if (p.mmr) {
        if (!MmrDecodeBitmap(target, p.open_height) && p.ends_with_data) throw Jbig2DataEnded();
        return;
    }
    if (target.width == 0 || (target.height == 0 && !p.open_height)) return;
    Spend(std::uint64_t(target.width) * target.height);
    const int* at = p.at;
    switch (p.gb_template) {
    case 0:
        if (at[0] == 3 && at[1] == -1 && at[2] == -3 && at[3] == -1 && at[4] == 2 && at[5] == -2 &&
            at[6] == -2 && at[7] == -2)
            DecodeGenericArith<0, true>(target, p);
        else
            DecodeGenericArith<0, false>(target, p);
        break;
    case 1:
        if (at[0] == 3 && at[1] == -1)
            DecodeGenericArith<1, true>(target, p);
        else
            DecodeGenericArith<1, false>(target, p);
        break;
    case 2:
        if (at[0] == 2 && at[1] == -1)
            DecodeGenericArith<2, true>(target, p);
        else
            DecodeGenericArith<2, false>(target, p);
        break;
    default:
        if (at[0] == 2 && at[1] == -1)
            DecodeGenericArith<3, true>(target, p);
        else
            DecodeGenericArith<3, false>(target, p);
        break;
    }
}

namespace {

// One adaptive pixel away from its nominal place.
struct AtPixel {
    int dx, dy;
    int shift;  // its bit in the context
};

// The value of an adaptive pixel at (x + dx, y + dy). Pixels of the current row come from `cur`
// (the row's pixels decoded so far, newest in bit 0) or from the row already written; pixels not
// yet decoded and pixels outside the bitmap are 0.
inline unsigned AtValue(const Jbig2Bitmap& bm, const AtPixel& a, std::int64_t x, std::int64_t y,
                        std::uint32_t cur)
{
    if (a.dy == 0) {
        if (a.dx >= 0) return 0;
        if (a.dx >= -32) return (cur >> (-a.dx - 1)) & 1;
        return unsigned(bm.GetPixel(x + a.dx, y));
    }
    if (a.dy > 0) return 0;
    return unsigned(bm.GetPixel(x + a.dx, y + a.dy));
}

}  // namespace

// Contexts are formed from windows over the two rows above: for output byte bx, a 24-bit window
// holds the bytes bx - 1, bx and bx + 1 of a row, so pixel 8 * bx + k sits at bit 15 - k. The
// current row's pixels come from a shift register. With the adaptive pixels at their nominal
// places they fall inside the windows; otherwise each is fetched on its own.
template <int T, bool NOMINAL>
void Jbig2Context::DecodeGenericArith(Jbig2Bitmap& bm, const GenericParams& p)
{
    static constexpr std::uint32_t kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
    MqDecoder mq = m_mq;
    std::uint8_t* const cx = m_gb_cx.data();
    const std::uint32_t stride = bm.stride;
    const int tail = bm.tail_bits ? int(bm.tail_bits) : 8;

    AtPixel ats[4];
    int nat = 0;
    if (!NOMINAL) {
        static constexpr int kShift0[4] = {4, 10, 11, 15};
        static constexpr int kShift1[4] = {3, 0, 0, 0};
        static constexpr int kShift2[4] = {2, 0, 0, 0};
        static constexpr int kShift3[4] = {4, 0, 0, 0};
        const int* shifts = T == 0 ? kShift0 : T == 1 ? kShift1 : T == 2 ? kShift2 : kShift3;
        nat = T == 0 ? 4 : 1;
        for (int i = 0; i < nat; ++i) ats[i] = AtPixel{p.at[2 * i], p.at[2 * i + 1], shifts[i]};
    }

    std::vector<std::uint8_t> zero_row(std::size_t(stride) + 1, 0);
    int ltp = 0;
    // A symbol's rows stop once the decoder is past its data (checked every 8 pixels: a row
    // may be as long as a bitmap).
    auto past_data = [&] {
        if (!p.ends_with_data || !mq.PastData()) return;
        m_mq = mq;
        throw Jbig2DataEnded();
    };
    for (std::uint32_t y = 0;; ++y) {
        if (p.open_height) {
            // Rows while the decoder reads data: the row it runs out of data in is the last
            // (the rows after it would come from the 1 bits fed).
            if (mq.Fed()) {
                bm.KeepRows(y);
                break;
            }
            if (y == bm.height) Spend(std::uint64_t(bm.width) * GrowRows(bm));
        } else if (y == bm.height) {
            break;
        }
        past_data();
        std::uint8_t* row = bm.Row(y);
        if (p.tpgdon) {
            ltp ^= mq.Decode(cx[kSltp[T]]);
            if (ltp) {
                if (y == 0)
                    std::memset(row, 0, stride);
                else
                    std::memcpy(row, row - stride, stride);
                continue;
            }
        }
        const std::uint8_t* r1 = y >= 1 ? row - stride : zero_row.data();
        const std::uint8_t* r2 = y >= 2 ? row - 2 * std::size_t(stride) : zero_row.data();
        const std::uint8_t* skip = p.skip ? p.skip->Row(y) : nullptr;
        std::uint32_t w1 = (std::uint32_t(r1[0]) << 8) | (stride > 1 ? r1[1] : 0);
        std::uint32_t w2 = (std::uint32_t(r2[0]) << 8) | (stride > 1 ? r2[1] : 0);
        std::uint32_t cur = 0;
        for (std::uint32_t bx = 0; bx < stride; ++bx) {
            if (bx > 0) {
                past_data();
                const bool more = bx + 1 < stride;
                w1 = ((w1 << 8) | (more ? r1[bx + 1] : 0)) & 0xFFFFFF;
                w2 = ((w2 << 8) | (more ? r2[bx + 1] : 0)) & 0xFFFFFF;
            }
            const int n = bx + 1 < stride ? 8 : tail;
            const unsigned skip_byte = skip ? skip[bx] : 0;
            for (int i = 0; i < n; ++i) {
                std::uint32_t ctx;
                if (NOMINAL) {
                    if (T == 0)
                        ctx = (((w2 >> (13 - i)) & 0x1F) << 11) | (((w1 >> (12 - i)) & 0x7F) << 4) |
                              (cur & 0xF);
                    else if (T == 1)
                        ctx = (((w2 >> (13 - i)) & 0xF) << 9) | (((w1 >> (12 - i)) & 0x3F) << 3) |
                              (cur & 0x7);
                    else if (T == 2)
                        ctx = (((w2 >> (14 - i)) & 0x7) << 7) | (((w1 >> (13 - i)) & 0x1F) << 2) |
                              (cur & 0x3);
                    else
                        ctx = (((w1 >> (13 - i)) & 0x3F) << 4) | (cur & 0xF);
                } else {
                    if (T == 0)
                        ctx = (((w2 >> (14 - i)) & 0x7) << 12) | (((w1 >> (13 - i)) & 0x1F) << 5) |
                              (cur & 0xF);
                    else if (T == 1)
                        ctx = (((w2 >> (13 - i)) & 0xF) << 9) | (((w1 >> (13 - i)) & 0x1F) << 4) |
                              (cur & 0x7);
                    else if (T == 2)
                        ctx = (((w2 >> (14 - i)) & 0x7) << 7) | (((w1 >> (14 - i)) & 0xF) << 3) |
                              (cur & 0x3);
                    else
                        ctx = (((w1 >> (14 - i)) & 0x1F) << 5) | (cur & 0xF);
                    const std::int64_t x = std::int64_t(bx) * 8 + i;
                    for (int k = 0; k < nat; ++k)
                        ctx |= AtValue(bm, ats[k], x, y, cur) << ats[k].shift;
                }
                unsigned bit;
                if (skip_byte && ((skip_byte >> (7 - i)) & 1))
                    bit = 0;
                else
                    bit = unsigned(mq.Decode(cx[ctx]));
                cur = (cur << 1) | bit;
            }
            row[bx] = std::uint8_t((cur << (8 - n)) & 0xFF);
        }
    }
    m_mq = mq;
}

template void Jbig2Context::DecodeGenericArith<0, true>(Jbig2Bitmap&, const GenericParams&);
template void Jbig2Context::DecodeGenericArith<0, false>(Jbig2Bitmap&, const GenericParams&);
template void Jbig2Context::DecodeGenericArith<1, true>(Jbig2Bitmap&, const GenericParams&);
template void Jbig2Context::DecodeGenericArith<1, false>(Jbig2Bitmap&, const GenericParams&);
template void Jbig2Context::DecodeGenericArith<2, true>(Jbig2Bitmap&, const GenericParams&);
template void Jbig2Context::DecodeGenericArith<2, false>(Jbig2Bitmap&, const GenericParams&);
template void Jbig2Context::DecodeGenericArith<3, true>(Jbig2Bitmap&, const GenericParams&);
template void Jbig2Context::DecodeGenericArith<3, false>(Jbig2Bitmap&, const GenericParams&);

// --- MMR (T.6) ------------------------------------------------------------------------------

namespace {

struct Code {
    std::uint16_t bits;
    std::uint8_t len;
    std::int16_t value;
};

// Run lengths of white and black: terminating codes 0 to 63, make-up codes 64 to 1728, then the
// extended make-up codes 1792 to 2560 common to both colours.
constexpr Code kWhite[] = {
    {0x35, 8, 0},    {0x7, 6, 1},     {0x7, 4, 2},     {0x8, 4, 3},     {0xB, 4, 4},
    {0xC, 4, 5},     {0xE, 4, 6},     {0xF, 4, 7},     {0x13, 5, 8},    {0x14, 5, 9},
    {0x7, 5, 10},    {0x8, 5, 11},    {0x8, 6, 12},    {0x3, 6, 13},    {0x34, 6, 14},
    {0x35, 6, 15},   {0x2A, 6, 16},   {0x2B, 6, 17},   {0x27, 7, 18},   {0xC, 7, 19},
    {0x8, 7, 20},    {0x17, 7, 21},   {0x3, 7, 22},    {0x4, 7, 23},    {0x28, 7, 24},
    {0x2B, 7, 25},   {0x13, 7, 26},   {0x24, 7, 27},   {0x18, 7, 28},   {0x2, 8, 29},
    {0x3, 8, 30},    {0x1A, 8, 31},   {0x1B, 8, 32},   {0x12, 8, 33},   {0x13, 8, 34},
    {0x14, 8, 35},   {0x15, 8, 36},   {0x16, 8, 37},   {0x17, 8, 38},   {0x28, 8, 39},
    {0x29, 8, 40},   {0x2A, 8, 41},   {0x2B, 8, 42},   {0x2C, 8, 43},   {0x2D, 8, 44},
    {0x4, 8, 45},    {0x5, 8, 46},    {0xA, 8, 47},    {0xB, 8, 48},    {0x52, 8, 49},
    {0x53, 8, 50},   {0x54, 8, 51},   {0x55, 8, 52},   {0x24, 8, 53},   {0x25, 8, 54},
    {0x58, 8, 55},   {0x59, 8, 56},   {0x5A, 8, 57},   {0x5B, 8, 58},   {0x4A, 8, 59},
    {0x4B, 8, 60},   {0x32, 8, 61},   {0x33, 8, 62},   {0x34, 8, 63},   {0x1B, 5, 64},
    {0x12, 5, 128},  {0x17, 6, 192},  {0x37, 7, 256},  {0x36, 8, 320},  {0x37, 8, 384},
    {0x64, 8, 448},  {0x65, 8, 512},  {0x68, 8, 576},  {0x67, 8, 640},  {0xCC, 9, 704},
    {0xCD, 9, 768},  {0xD2, 9, 832},  {0xD3, 9, 896},  {0xD4, 9, 960},  {0xD5, 9, 1024},
    {0xD6, 9, 1088}, {0xD7, 9, 1152}, {0xD8, 9, 1216}, {0xD9, 9, 1280}, {0xDA, 9, 1344},
    {0xDB, 9, 1408}, {0x98, 9, 1472}, {0x99, 9, 1536}, {0x9A, 9, 1600}, {0x18, 6, 1664},
    {0x9B, 9, 1728},
};
constexpr Code kBlack[] = {
    {0x37, 10, 0},    {0x2, 3, 1},      {0x3, 2, 2},      {0x2, 2, 3},      {0x3, 3, 4},
    {0x3, 4, 5},      {0x2, 4, 6},      {0x3, 5, 7},      {0x5, 6, 8},      {0x4, 6, 9},
    {0x4, 7, 10},     {0x5, 7, 11},     {0x7, 7, 12},     {0x4, 8, 13},     {0x7, 8, 14},
    {0x18, 9, 15},    {0x17, 10, 16},   {0x18, 10, 17},   {0x8, 10, 18},    {0x67, 11, 19},
    {0x68, 11, 20},   {0x6C, 11, 21},   {0x37, 11, 22},   {0x28, 11, 23},   {0x17, 11, 24},
    {0x18, 11, 25},   {0xCA, 12, 26},   {0xCB, 12, 27},   {0xCC, 12, 28},   {0xCD, 12, 29},
    {0x68, 12, 30},   {0x69, 12, 31},   {0x6A, 12, 32},   {0x6B, 12, 33},   {0xD2, 12, 34},
    {0xD3, 12, 35},   {0xD4, 12, 36},   {0xD5, 12, 37},   {0xD6, 12, 38},   {0xD7, 12, 39},
    {0x6C, 12, 40},   {0x6D, 12, 41},   {0xDA, 12, 42},   {0xDB, 12, 43},   {0x54, 12, 44},
    {0x55, 12, 45},   {0x56, 12, 46},   {0x57, 12, 47},   {0x64, 12, 48},   {0x65, 12, 49},
    {0x52, 12, 50},   {0x53, 12, 51},   {0x24, 12, 52},   {0x37, 12, 53},   {0x38, 12, 54},
    {0x27, 12, 55},   {0x28, 12, 56},   {0x58, 12, 57},   {0x59, 12, 58},   {0x2B, 12, 59},
    {0x2C, 12, 60},   {0x5A, 12, 61},   {0x66, 12, 62},   {0x67, 12, 63},   {0xF, 10, 64},
    {0xC8, 12, 128},  {0xC9, 12, 192},  {0x5B, 12, 256},  {0x33, 12, 320},  {0x34, 12, 384},
    {0x35, 12, 448},  {0x6C, 13, 512},  {0x6D, 13, 576},  {0x4A, 13, 640},  {0x4B, 13, 704},
    {0x4C, 13, 768},  {0x4D, 13, 832},  {0x72, 13, 896},  {0x73, 13, 960},  {0x74, 13, 1024},
    {0x75, 13, 1088}, {0x76, 13, 1152}, {0x77, 13, 1216}, {0x52, 13, 1280}, {0x53, 13, 1344},
    {0x54, 13, 1408}, {0x55, 13, 1472}, {0x5A, 13, 1536}, {0x5B, 13, 1600}, {0x64, 13, 1664},
    {0x65, 13, 1728},
};
constexpr Code kExtended[] = {
    {0x8, 11, 1792},  {0xC, 11, 1856},  {0xD, 11, 1920},  {0x12, 12, 1984}, {0x13, 12, 2048},
    {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1C, 12, 2368},
    {0x1D, 12, 2432}, {0x1E, 12, 2496}, {0x1F, 12, 2560},
};

enum Mode : std::uint8_t { kPass, kHoriz, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3, kEol, kInvalid };

// 2-D mode codes (T.4 Table 4) in order: pass, horizontal, vertical 0, right 1..3, left 1..3.
constexpr Code kModes[] = {
    {0x1, 4, kPass}, {0x1, 3, kHoriz}, {0x1, 1, kV0},  {0x3, 3, kVR1}, {0x3, 6, kVR2},
    {0x3, 7, kVR3},  {0x2, 3, kVL1},   {0x2, 6, kVL2}, {0x2, 7, kVL3},
};

struct RunEntry {
    std::int16_t value = -1;  // -1: no code
    std::uint8_t len = 0;
};

struct MmrTables {
    RunEntry white[1 << 13];
    RunEntry black[1 << 13];
    std::uint8_t mode[1 << 7];
    std::uint8_t mode_len[1 << 7];

    static void Add(RunEntry* table, const Code& c)
    {
        const int free_bits = 13 - c.len;
        const int first = c.bits << free_bits;
        for (int i = 0; i < (1 << free_bits); ++i) {
            table[first + i].value = c.value;
            table[first + i].len = c.len;
        }
    }
    MmrTables()
    {
        for (const Code& c : kWhite) Add(white, c);
        for (const Code& c : kBlack) Add(black, c);
        for (const Code& c : kExtended) {
            Add(white, c);
            Add(black, c);
        }
        std::memset(mode, kInvalid, sizeof mode);
        std::memset(mode_len, 0, sizeof mode_len);
        for (const Code& c : kModes) {
            const int free_bits = 7 - c.len;
            for (int i = 0; i < (1 << free_bits); ++i) {
                mode[(c.bits << free_bits) + i] = std::uint8_t(c.value);
                mode_len[(c.bits << free_bits) + i] = c.len;
            }
        }
    }
};

const MmrTables& GetMmrTables()
{
    static const MmrTables tables;
    return tables;
}

// Raised inside the decoding of a bitmap where its data stops: a code runs past the end of the
// data, or the bits there are no code (the data is damaged, or cut off inside a code).
struct MmrDataStops {};

// Bits of the data, most significant first. Bits past its end read as 0; consuming them raises
// MmrDataStops.
class MmrReader {
public:
    MmrReader(const std::uint8_t* p, const std::uint8_t* e)
        : m_pos(p), m_end(e), m_avail(std::uint64_t(e - p) * 8)
    {
    }
    std::uint32_t Peek(int n)
    {
        Fill();
        return std::uint32_t(m_acc >> (64 - n));
    }
    void Consume(int n)
    {
        if (std::uint64_t(n) > m_avail - m_used) throw MmrDataStops();
        m_used += std::uint64_t(n);
        m_acc <<= n;
        m_bits -= n;
    }
    std::uint64_t Available() const { return m_avail - m_used; }
    std::uint64_t Used() const { return m_used; }

private:
    void Fill()
    {
        while (m_bits <= 56) {
            const std::uint64_t b = m_pos < m_end ? *m_pos++ : 0;
            m_acc |= b << (56 - m_bits);
            m_bits += 8;
        }
    }
    const std::uint8_t* m_pos;
    const std::uint8_t* m_end;
    std::uint64_t m_avail;
    std::uint64_t m_used = 0;
    std::uint64_t m_acc = 0;
    int m_bits = 0;
};

std::int64_t DecodeRun(MmrReader& in, const RunEntry* table)
{
    std::int64_t total = 0;
    for (;;) {
        const RunEntry& e = table[in.Peek(13)];
        if (e.value < 0) throw MmrDataStops();
        in.Consume(e.len);
        total += e.value;
        if (e.value < 64) return total;
    }
}

// Sets the pixels [from, to) of a row.
void SetRun(std::uint8_t* row, std::int64_t from, std::int64_t to)
{
    if (from >= to) return;
    std::int64_t b0 = from >> 3;
    const std::int64_t b1 = (to - 1) >> 3;
    const std::uint8_t m0 = std::uint8_t(0xFF >> (from & 7));
    const std::uint8_t m1 = std::uint8_t(0xFF << (7 - ((to - 1) & 7)));
    if (b0 == b1) {
        row[b0] |= std::uint8_t(m0 & m1);
        return;
    }
    row[b0++] |= m0;
    if (b1 > b0) std::memset(row + b0, 0xFF, std::size_t(b1 - b0));
    row[b1] |= m1;
}

}  // namespace

bool Jbig2Context::MmrDecodeBitmap(Jbig2Bitmap& bm, bool open_height)
{
    AlignByte();
    if (bm.width == 0 || (bm.height == 0 && !open_height)) return true;
    const MmrTables& tables = GetMmrTables();
    const std::uint8_t* const end = std::max(m_pos, std::min(m_data_end, m_end));
    MmrReader in(m_pos, end);
    const std::int64_t w = bm.width;
    Spend(std::uint64_t(bm.width) * bm.height / 8 + bm.height);

    // Changing elements of the reference line and of the line being decoded, each followed by
    // three entries at the line's width.
    std::vector<std::int64_t> ref{w, w, w};
    std::vector<std::int64_t> cur;
    bool eofb = false;
    std::uint32_t y = 0;
    std::int64_t a0 = -1;
    // The line starts white and every changing element flips the colour; the pixels from
    // `upto` on stay white. A bitmap of open height takes the row now.
    auto draw = [&](std::int64_t upto) {
        if (y == bm.height) {
            const std::uint32_t added = GrowRows(bm);
            Spend(std::uint64_t(bm.width) * added / 8 + added);
        }
        std::uint8_t* row = bm.Row(y);
        for (std::size_t k = 0; k + 1 < cur.size(); k += 2)
            SetRun(row, cur[k], std::min(cur[k + 1], upto));
        if (cur.size() & 1) SetRun(row, cur.back(), upto);
    };
    try {
        for (; open_height || y < bm.height; ++y) {
            cur.clear();
            a0 = -1;
            int color = 0;
            std::size_t j = 0;
            while (a0 < w) {
                // b1: the first changing element of the reference line right of a0 whose colour is
                // the opposite of a0's (even entries turn white to black); b2 the next one.
                while (j > 0 && ref[j - 1] > a0) --j;
                while (ref[j] <= a0 && ref[j] < w) ++j;
                if ((j & 1) != std::size_t(color)) ++j;
                const std::int64_t b1 = ref[j];
                const std::int64_t b2 = ref[j + 1];
                const std::int64_t start = a0 < 0 ? 0 : a0;

                const std::uint32_t bits7 = in.Peek(7);
                const int mode = tables.mode[bits7];
                if (mode == kInvalid) {
                    if (in.Peek(12) == 1) {
                        // EOL: the end-of-block code; the rows left stay white.
                        if (in.Peek(24) == 0x001001 && in.Available() >= 24) in.Consume(24);
                        eofb = true;
                        break;
                    }
                    throw MmrDataStops();
                }
                in.Consume(tables.mode_len[bits7]);
                switch (mode) {
                case kPass:
                    // The colour goes on past b2: no changing element.
                    a0 = std::min(b2, w);
                    break;
                case kHoriz: {
                    const std::int64_t r1 = DecodeRun(in, color ? tables.black : tables.white);
                    const std::int64_t r2 = DecodeRun(in, color ? tables.white : tables.black);
                    const std::int64_t a1 = std::min(start + r1, w);
                    const std::int64_t a2 = std::min(a1 + r2, w);
                    cur.push_back(a1);
                    cur.push_back(a2);
                    a0 = a2;
                    break;
                }
                default: {
                    static constexpr int kDelta[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
                    std::int64_t a1 = b1 + kDelta[mode];
                    a1 = std::clamp<std::int64_t>(a1, start, w);
                    cur.push_back(a1);
                    color ^= 1;
                    a0 = a1;
                    break;
                }
                }
                // Codes that do not move on along the line are damage too.
                if (cur.size() > std::size_t(w) * 2 + 8) throw MmrDataStops();
            }
            if (eofb) break;
            draw(w);
            ref.swap(cur);
            ref.push_back(w);
            ref.push_back(w);
            ref.push_back(w);
        }
    } catch (const MmrDataStops&) {
        // Data cut short and damaged data alike: the rows decoded stand, and so do the pixels
        // of the row it stops in that its codes reach (left of a0); the rest stay white, as
        // after an end-of-block code. The data is spent: a bitmap that follows (the next plane
        // of a gray-scale image) does not start in its last bits.
        if (a0 > 0) draw(a0);
        if (open_height) bm.KeepRows(a0 > 0 ? y + 1 : y);
        m_pos = end;
        m_bits_left = 0;
        return false;
    }
    if (open_height) bm.KeepRows(y);
    if (!eofb && in.Available() >= 24 && in.Peek(24) == 0x001001) in.Consume(24);
    m_pos += (in.Used() + 7) / 8;
    m_bits_left = 0;
    return true;
}

// --- Refinement -----------------------------------------------------------------------------

void Jbig2Context::ReadRefinementRegion(Jbig2Bitmap& region, const Jbig2Bitmap& reference)
{
    const std::uint8_t flags = ReadByte();
    RefinementParams p;
    p.gr_template = flags & 1;
    p.tpgron = flags & 2;
    if (p.gr_template == 0) {
        for (int i = 0; i < 4; ++i) p.at[i] = static_cast<std::int8_t>(ReadByte());
    }
    p.reference = &reference;
    p.dx = 0;
    p.dy = 0;
    ClearContexts();
    MqInitDecoder();
    DecodeRefinementRegion(p, region);
}

namespace {

// Bit `c` of a packed row; 0 outside [0, width) and without a row.
inline unsigned RowBit(const std::uint8_t* row, std::int64_t c, std::int64_t width)
{
    if (row == nullptr || c < 0 || c >= width) return 0;
    return (row[c >> 3] >> (7 - (c & 7))) & 1u;
}

}  // namespace

void Jbig2Context::DecodeRefinementRegion(const RefinementParams& p, Jbig2Bitmap& t)
{
    if (t.width == 0 || t.height == 0) return;
    Spend(std::uint64_t(t.width) * t.height);
    const Jbig2Bitmap& r = *p.reference;
    MqDecoder mq = m_mq;
    std::uint8_t* const cx = m_gr_cx.data();
    const bool t0 = p.gr_template == 0;
    const std::uint32_t sltp = t0 ? 0x0100 : 0x0080;
    const int a1x = p.at[0], a1y = p.at[1], a2x = p.at[2], a2y = p.at[3];
    const std::int64_t rw = r.width;
    const std::int64_t tw = t.width;
    auto reference_row = [&](std::int64_t ry) -> const std::uint8_t* {
        return ry >= 0 && ry < std::int64_t(r.height) ? r.Row(std::uint32_t(ry)) : nullptr;
    };
    // A refined symbol's or instance's pixels stop once the decoder is past its data (checked
    // every 8 pixels: a row may be as long as a bitmap).
    auto past_data = [&] {
        if (!p.ends_with_data || !mq.PastData()) return;
        m_mq = mq;
        throw Jbig2DataEnded();
    };
    int ltp = 0;
    for (std::uint32_t y = 0; y < t.height; ++y) {
        past_data();
        if (p.tpgron) ltp ^= mq.Decode(cx[sltp]);
        const std::int64_t ry = std::int64_t(y) - p.dy;
        const std::uint8_t* const above = reference_row(ry - 1);
        const std::uint8_t* const level = reference_row(ry);
        const std::uint8_t* const below = reference_row(ry + 1);
        const std::uint8_t* const previous = y > 0 ? t.Row(y - 1) : nullptr;
        std::uint8_t* const row = t.Row(y);
        // Three-pixel windows, leftmost pixel in bit 2: columns rx - 1 .. rx + 1 of the
        // reference rows ry - 1, ry and ry + 1, and x - 1 .. x + 1 of the target row above.
        // Moving right shifts each and reads one new pixel.
        std::int64_t rx = -std::int64_t(p.dx);
        auto window = [](const std::uint8_t* line, std::int64_t c, std::int64_t width) {
            return RowBit(line, c - 1, width) << 2 | RowBit(line, c, width) << 1 |
                   RowBit(line, c + 1, width);
        };
        unsigned w_above = window(above, rx, rw);
        unsigned w_level = window(level, rx, rw);
        unsigned w_below = window(below, rx, rw);
        unsigned w_previous = window(previous, 0, tw);
        for (std::uint32_t x = 0; x < t.width; ++x, ++rx) {
            if (x > 0) {
                if ((x & 7) == 0) past_data();
                w_above = (w_above << 1 & 7) | RowBit(above, rx + 1, rw);
                w_level = (w_level << 1 & 7) | RowBit(level, rx + 1, rw);
                w_below = (w_below << 1 & 7) | RowBit(below, rx + 1, rw);
                w_previous = (w_previous << 1 & 7) | RowBit(previous, std::int64_t(x) + 1, tw);
            }
            if (ltp) {
                // The nine reference pixels around (rx, ry) all equal: the pixel is theirs.
                const bool zeros = (w_above | w_level | w_below) == 0;
                const bool ones = (w_above & w_level & w_below) == 7;
                if (zeros || ones) {
                    if (ones) row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
                    continue;
                }
            }
            const unsigned left = RowBit(row, std::int64_t(x) - 1, tw);
            std::uint32_t ctx;
            if (t0) {
                ctx = left | (w_previous & 3) << 1 |
                      unsigned(t.GetPixel(std::int64_t(x) + a1x, std::int64_t(y) + a1y)) << 3 |
                      w_below << 4 | w_level << 7 | (w_above & 3) << 10 |
                      unsigned(r.GetPixel(rx + a2x, ry + a2y)) << 12;
            } else {
                ctx = left | w_previous << 1 | (w_below & 3) << 4 | w_level << 6 |
                      (w_above >> 1 & 1) << 9;
            }
            if (mq.Decode(cx[ctx])) row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        }
    }
    m_mq = mq;
}

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
