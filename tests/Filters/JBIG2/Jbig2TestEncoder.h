/*
 * Turns bitmaps, integers and Huffman-coded values into the bytes of JBIG2 segments. For a region,
 * a context function reduces the neighbours of a pixel to an index, and MqEncoder codes the pixel
 * with the state stored there, adapting that state as it goes. Encoder and contexts are passed by
 * reference, so several images or integers can share one run of data and its statistics; Finish
 * then ends the run. Huffman data goes another way: AssignCodes first, then HuffTable::Encode into
 * a BitWriter, then Take. The resulting bytes become the data of a Segment, which SegmentBytes
 * puts behind its header.
 */
#pragma once
// A small JBIG2 (T.88) encoder for tests and benchmarks: the MQ arithmetic encoder, arithmetic
// integer and symbol-ID encoding, generic and refinement region encoding with a plain per-pixel
// context computation, Huffman encoding with the decoder's tables, and segment writers. Streams
// made with it are decoded by the decoder under test and, where installed, by jbig2dec.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace mvn::test::jbig2 {

using Bytes = std::vector<std::uint8_t>;

// A bitmap, packed most significant bit first, 1 = black; padding bits are 0.
struct Image {
    // The stride counts bytes and must stay declared before the data, because the constructor
    // sizes the data from the finished stride. A width of 10 gives 2 bytes per row.
    int w = 0, h = 0, stride = 0;
    Bytes data;
    Image() = default;
    Image(int width, int height)
        : w(width), h(height), stride((width + 7) / 8), data(std::size_t(stride) * height, 0)
    {
    }
    // Coordinates outside the bitmap read as 0, so the context functions can look past the edges
    // without checks of their own.
    int Get(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return (data[std::size_t(y) * stride + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    // Unlike Get, this checks no bounds: the caller keeps x and y inside the bitmap. An x in the
    // padding would also break equality, which compares whole bytes.
    void Set(int x, int y, int v)
    {
        std::uint8_t& b = data[std::size_t(y) * stride + (x >> 3)];
        // For x = 10 the byte is number 1 of the row and the mask is 0x80 >> 2 = 0x20.
        const std::uint8_t m = std::uint8_t(0x80 >> (x & 7));
        b = v ? std::uint8_t(b | m) : std::uint8_t(b & ~m);
    }
    bool operator==(const Image& o) const { return w == o.w && h == o.h && data == o.data; }
};

// Deterministic pseudo-random numbers (xorshift).
struct Rng {
    std::uint64_t s;
    // Adding 1 makes seed 0 start from state 1; an xorshift generator cannot leave state 0.
    explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t Next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return std::uint32_t(s >> 11);
    }
    // Gives 0 to n - 1; n must be positive, since 0 would divide by zero.
    int Uniform(int n) { return int(Next() % std::uint32_t(n)); }
};

// Text-like content: rows of glyph-sized blobs made of strokes, as on a scanned page.
inline Image MakeTextImage(int w, int h, std::uint64_t seed, int line_height = 42, int glyph = 24)
{
    Image img(w, h);
    Rng rng(seed);
    for (int top = line_height / 2; top + glyph < h - 10; top += line_height) {
        int x = 30 + rng.Uniform(20);
        while (x + glyph < w - 30) {
            // At least half a glyph wide, which also makes the space branch below advance x and
            // the loop end. With the default 24 this is 12 to 23.
            const int gw = glyph / 2 + rng.Uniform(glyph / 2);
            if (rng.Uniform(7) == 0) {
                x += gw;  // a space
                continue;
            }
            const int strokes = 2 + rng.Uniform(3);
            for (int s = 0; s < strokes; ++s) {
                const bool vertical = rng.Uniform(2) == 0;
                const int sx = x + rng.Uniform(gw);
                const int sy = top + rng.Uniform(glyph);
                // With the default glyph a stroke is 8 to 19 pixels long, so it may run out of its
                // own box into the next one.
                const int len = glyph / 3 + rng.Uniform(glyph / 2);
                const int thick = 2 + rng.Uniform(2);
                for (int i = 0; i < len; ++i)
                    for (int t = 0; t < thick; ++t) {
                        const int px = vertical ? sx + t : sx + i;
                        const int py = vertical ? sy + i : sy + t;
                        // Strokes start at non-negative positions and grow right and down, so the
                        // right and bottom edges are the two to clip at.
                        if (px < w && py < h) img.Set(px, py, 1);
                    }
            }
            x += gw + 2 + rng.Uniform(4);
        }
    }
    return img;
}

// --- MQ encoder (T.88 Annex E) --------------------------------------------------------------

struct QeRow {
    // The width given to the less probable symbol, on the scale where the interval is kept at
    // 0x8000 or more.
    std::uint16_t qe;
    // The next state after a more probable and after a less probable symbol, and whether the
    // latter also flips which symbol counts as more probable.
    std::uint8_t nmps, nlps, sw;
};
inline const QeRow* QeTable()
{
    static const QeRow t[47] = {
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
        {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
        {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
        {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
        {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
        {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
        {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
        {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
        {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
        {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
    };
    return t;
}

// A context: state index and MPS.
struct Cx {
    // A new context starts in state 0 expecting 0. Decoding works only if the decoder starts from
    // the same states and meets the same contexts in the same order.
    std::uint8_t i = 0, mps = 0;
};
using Contexts = std::vector<Cx>;

// The interval has base m_c and width m_a, and coding a symbol narrows it to one part. m_ct counts
// the shifts left until a byte is ready. The last byte of m_out stays open to a carry, so output
// is final only after Finish.
class MqEncoder {
public:
    MqEncoder() { m_out.push_back(0); }  // the byte before the first, dropped at the end

    // The less probable symbol normally takes the lower part, of width qe, and the more probable
    // one the rest above it. When the rest is smaller than qe the two swap parts, so the likelier
    // symbol keeps the larger one. In state 0 with m_a = 0x8000, the rest is 0x29FF, less than
    // 0x5601, so the expected symbol gets width 0x5601 and leaves m_c alone.
    void Encode(Cx& cx, int d)
    {
        const QeRow& q = QeTable()[cx.i];
        if (d == cx.mps) {
            m_a -= q.qe;
            // While the width stays at 0x8000 or more, neither a shift nor a state change happens,
            // so the adaptation is tied to renormalisation.
            if ((m_a & 0x8000) == 0) {
                if (m_a < q.qe)
                    m_a = q.qe;
                else
                    m_c += q.qe;
                cx.i = q.nmps;
                Renorm();
            } else {
                m_c += q.qe;
            }
        } else {
            m_a -= q.qe;
            if (m_a < q.qe)
                m_c += q.qe;
            else
                m_a = q.qe;
            // The flip comes after the comparison with d, so it affects the next symbol coded in
            // this context.
            if (q.sw) cx.mps = std::uint8_t(1 - cx.mps);
            cx.i = q.nlps;
            Renorm();
        }
    }
    // Ends the data; with `marker` the terminating 0xFF 0xAC follows.
    Bytes Finish(bool marker = true)
    {
        // Picks a value inside the final interval that ends in as many 1 bits as possible: the low
        // 16 bits are set, and 0x8000 is taken off if that reaches the interval's end. Call this
        // once, since it changes the registers.
        const std::uint32_t tempc = m_c + m_a;
        m_c |= 0xFFFF;
        if (m_c >= tempc) m_c -= 0x8000;
        m_c <<= m_ct;
        ByteOut();
        m_c <<= m_ct;
        ByteOut();
        Bytes out(m_out.begin() + 1, m_out.end());
        // A final 0xFF is dropped so that it does not stand before the marker's own 0xFF.
        if (!out.empty() && out.back() == 0xFF) out.pop_back();
        if (marker) {
            out.push_back(0xFF);
            out.push_back(0xAC);
        }
        return out;
    }

private:
    // Doubles the interval until its width is at least 0x8000 again. The loop body runs first
    // because callers come here when at least one shift is due.
    void Renorm()
    {
        do {
            m_a <<= 1;
            m_c <<= 1;
            if (--m_ct == 0) ByteOut();
        } while ((m_a & 0x8000) == 0);
    }
    void ByteOut()
    {
        std::uint8_t& b = m_out.back();
        // After 0xFF a byte carries just 7 new bits. Its top bit is left for a carry, which
        // therefore cannot run back into the 0xFF.
        if (b == 0xFF) {
            m_out.push_back(std::uint8_t(m_c >> 20));
            m_c &= 0xFFFFF;
            m_ct = 7;
        } else if (m_c < 0x8000000) {
            m_out.push_back(std::uint8_t(m_c >> 19));
            m_c &= 0x7FFFF;
            m_ct = 8;
        } else {
            // The carry goes into the previous byte, which is below 0xFF here, so it cannot
            // overflow and spread further.
            ++b;
            if (b == 0xFF) {
                // The carry has been added to the previous byte, so it is cleared before the 7-bit
                // step would shift it into the new byte.
                m_c &= 0x7FFFFFF;
                m_out.push_back(std::uint8_t(m_c >> 20));
                m_c &= 0xFFFFF;
                m_ct = 7;
            } else {
                m_out.push_back(std::uint8_t(m_c >> 19));
                m_c &= 0x7FFFF;
                m_ct = 8;
            }
        }
    }

    std::uint32_t m_a = 0x8000, m_c = 0;
    int m_ct = 12;
    Bytes m_out;
};

// --- Arithmetic integers and symbol IDs (T.88 A.2, A.3) -------------------------------------

constexpr std::int64_t kOob = INT64_MIN;

// Writes a sign, a prefix naming the magnitude's range, and the offset in that range. For -25 that
// is sign 1, prefix 110 and 25 - 20 = 5 in six bits, 000101. Use a separate Contexts for each kind
// of integer and keep it between calls. The offset in the last range must fit in 32 bits.
inline void EncodeInt(MqEncoder& e, Contexts& cx, std::int64_t v)
{
    if (cx.size() < 512) cx.resize(512);
    unsigned prev = 1;
    auto bit = [&](int d) {
        e.Encode(cx[prev], d);
        // The bits so far, behind a leading 1, choose the context. From 256 on the top bit is held
        // and the last eight bits slide, so the index stays below 512.
        prev =
            prev < 256 ? (prev << 1) | unsigned(d) : (((prev << 1) | unsigned(d)) & 0xFF) | 0x100;
    };
    const bool oob = v == kOob;
    // Out-of-band is sent as a negative zero: sign 1 with magnitude 0. A plain 0 has sign 0, so
    // the two stay distinct.
    const int s = oob || v < 0;
    std::uint64_t m = oob ? 0 : std::uint64_t(v < 0 ? -v : v);
    bit(s);
    int n;
    if (m < 4) {
        bit(0);
        n = 2;
    } else if (m < 20) {
        bit(1), bit(0);
        n = 4;
        m -= 4;
    } else if (m < 84) {
        bit(1), bit(1), bit(0);
        n = 6;
        m -= 20;
    } else if (m < 340) {
        bit(1), bit(1), bit(1), bit(0);
        n = 8;
        m -= 84;
    } else if (m < 4436) {
        bit(1), bit(1), bit(1), bit(1), bit(0);
        n = 12;
        m -= 340;
    } else {
        bit(1), bit(1), bit(1), bit(1), bit(1);
        n = 32;
        m -= 4436;
    }
    for (int i = n - 1; i >= 0; --i) bit(int((m >> i) & 1));
}

// Codes the ID from its top bit, with the bits already sent, behind a leading 1, as the context.
// With length 3 and ID 5 (101) the contexts are 1, 3 and 6. Length 0 codes nothing.
inline void EncodeIaid(MqEncoder& e, Contexts& cx, int codelen, std::uint32_t id)
{
    if (cx.size() < (std::size_t(1) << codelen)) cx.resize(std::size_t(1) << codelen);
    std::uint32_t prev = 1;
    for (int i = codelen - 1; i >= 0; --i) {
        const int d = int((id >> i) & 1);
        e.Encode(cx[prev], d);
        prev = (prev << 1) | unsigned(d);
    }
}

// --- Generic and refinement regions, one pixel at a time ------------------------------------

inline unsigned GenericContext(const Image& img, int x, int y, int tmpl, const int* at)
{
    auto p = [&](int dx, int dy) { return unsigned(img.Get(x + dx, y + dy)); };
    switch (tmpl) {
    case 0:
        return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(at[0], at[1]) << 4 |
               p(2, -1) << 5 | p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 |
               p(at[2], at[3]) << 10 | p(at[4], at[5]) << 11 | p(1, -2) << 12 | p(0, -2) << 13 |
               p(-1, -2) << 14 | p(at[6], at[7]) << 15;
    case 1:
        return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(at[0], at[1]) << 3 | p(2, -1) << 4 |
               p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 |
               p(1, -2) << 10 | p(0, -2) << 11 | p(-1, -2) << 12;
    case 2:
        return p(-1, 0) | p(-2, 0) << 1 | p(at[0], at[1]) << 2 | p(1, -1) << 3 | p(0, -1) << 4 |
               p(-1, -1) << 5 | p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
        return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(at[0], at[1]) << 4 |
               p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
    }
}

inline const int* NominalAt(int tmpl)
{
    static const int t0[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    static const int t1[8] = {3, -1, 0, 0, 0, 0, 0, 0};
    static const int t2[8] = {2, -1, 0, 0, 0, 0, 0, 0};
    // Templates 2 and 3 share one position. The zeros after the first pair are not read for
    // templates 1 to 3.
    return tmpl == 0 ? t0 : tmpl == 1 ? t1 : t2;
}

// Generic region coding (T.88 6.2) of `img`; `skip` marks pixels that are not coded.
inline void EncodeGeneric(MqEncoder& e, Contexts& cx, const Image& img, int tmpl, bool tpgdon,
                          const int* at, const Image* skip = nullptr)
{
    // Template 0 makes 16-bit indices. Existing entries survive the resize, so a further image
    // coded with the same contexts goes on from the learned states.
    if (cx.size() < 65536) cx.resize(65536);
    static const unsigned kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
    int ltp = 0;
    for (int y = 0; y < img.h; ++y) {
        if (tpgdon) {
            bool same = true;
            // Above row 0 everything reads as 0, so an all-white first row counts as equal to its
            // predecessor.
            for (int x = 0; x < img.w && same; ++x) same = img.Get(x, y) == img.Get(x, y - 1);
            // The coded bit says whether the row's status changed, not the status itself: two
            // leading white rows give 1, then 0.
            e.Encode(cx[kSltp[tmpl]], same != bool(ltp));
            ltp = same;
            if (same) continue;
        }
        for (int x = 0; x < img.w; ++x) {
            // A skipped pixel is still read as a neighbour of later ones, so it should be 0 in
            // `img`, the value a decoder assumes for it.
            if (skip && skip->Get(x, y)) continue;
            e.Encode(cx[GenericContext(img, x, y, tmpl, at)], img.Get(x, y));
        }
    }
}

// Combines pixels of `t` coded earlier with pixels of `r` around the matching place, including
// ones right of and below it, as the reference is fully known. Template 0 takes one adaptive pixel
// from each bitmap; template 1 ignores `at`.
inline unsigned RefinementContext(const Image& t, const Image& r, int x, int y, int dx, int dy,
                                  int tmpl, const int* at)
{
    auto c = [&](int ox, int oy) { return unsigned(t.Get(x + ox, y + oy)); };
    auto f = [&](int ox, int oy) { return unsigned(r.Get(x - dx + ox, y - dy + oy)); };
    if (tmpl == 0)
        return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(at[0], at[1]) << 3 | f(1, 1) << 4 |
               f(0, 1) << 5 | f(-1, 1) << 6 | f(1, 0) << 7 | f(0, 0) << 8 | f(-1, 0) << 9 |
               f(1, -1) << 10 | f(0, -1) << 11 | f(at[2], at[3]) << 12;
    return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(-1, -1) << 3 | f(1, 1) << 4 | f(0, 1) << 5 |
           f(1, 0) << 6 | f(0, 0) << 7 | f(-1, 0) << 8 | f(0, -1) << 9;
}

// Refinement coding (T.88 6.3) of `t` against `ref` placed at offset (dx, dy).
inline void EncodeRefinement(MqEncoder& e, Contexts& cx, const Image& t, const Image& ref, int dx,
                             int dy, int tmpl, bool tpgron, const int* at)
{
    if (cx.size() < 65536) cx.resize(65536);
    int ltp = 0;
    // True when the 3 x 3 block of the reference around the pixel has one colour, which is
    // returned in v. Places outside the reference count as 0.
    auto typical = [&](int x, int y, int& v) {
        const int rx = x - dx, ry = y - dy;
        v = ref.Get(rx, ry);
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox)
                if (ref.Get(rx + ox, ry + oy) != v) return false;
        return true;
    };
    for (int y = 0; y < t.h; ++y) {
        if (tpgron) {
            // A row is typical when every pixel with a uniform neighbourhood equals it.
            bool row_typical = true;
            for (int x = 0; x < t.w && row_typical; ++x) {
                int v;
                if (typical(x, y, v) && t.Get(x, y) != v) row_typical = false;
            }
            // These indices are the contexts in which the reference's centre pixel is the single
            // one set: bit 8 in template 0, bit 7 in template 1.
            e.Encode(cx[tmpl == 0 ? 0x100 : 0x80], int(row_typical) != ltp);
            ltp = row_typical;
        }
        for (int x = 0; x < t.w; ++x) {
            int v;
            // In a typical row such a pixel is known to equal the reference, so no bit is spent on
            // it. Without tpgron, ltp stays 0 and the whole bitmap is coded.
            if (ltp && typical(x, y, v)) continue;
            e.Encode(cx[RefinementContext(t, ref, x, y, dx, dy, tmpl, at)], t.Get(x, y));
        }
    }
}

// --- Bits and Huffman codes -----------------------------------------------------------------

class BitWriter {
public:
    // Writes the low n bits of v, highest first; n = 0 writes nothing. Bits collect in m_cur until
    // there are eight.
    void Put(std::uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            m_cur = std::uint8_t((m_cur << 1) | ((v >> i) & 1));
            if (++m_n == 8) {
                m_out.push_back(m_cur);
                m_cur = 0;
                m_n = 0;
            }
        }
    }
    void Align()
    {
        if (m_n) Put(0, 8 - m_n);
    }
    // Pads to a byte boundary first, so the appended bytes stay whole.
    void Append(const Bytes& b)
    {
        Align();
        m_out.insert(m_out.end(), b.begin(), b.end());
    }
    // Pads the last byte with zeros and moves the buffer out, so this is the final call on a
    // writer.
    Bytes Take()
    {
        Align();
        return std::move(m_out);
    }

private:
    Bytes m_out;
    std::uint8_t m_cur = 0;
    int m_n = 0;
};

// A Huffman table as lines (prefix length, range length, range low, kind: 0 normal, 1 lower,
// 2 upper, 3 out-of-band) with the codes of T.88 B.3.
struct HuffLine {
    int preflen, rangelen;
    std::int64_t low;
    int kind;
    std::uint32_t code = 0;
};
struct HuffTable {
    std::vector<HuffLine> lines;
    // Run this before Encode. Shorter codes come first, and lines of equal length are numbered in
    // table order: lengths 1, 2, 3, 3 get 0, 10, 110 and 111.
    void AssignCodes()
    {
        int lenmax = 0;
        for (auto& l : lines) lenmax = l.preflen > lenmax ? l.preflen : lenmax;
        std::vector<int> count(std::size_t(lenmax) + 1, 0);
        for (auto& l : lines) ++count[std::size_t(l.preflen)];
        // Lines of length 0 have no code; counting them would shift the codes of the rest.
        count[0] = 0;
        std::uint32_t first = 0;
        for (int len = 1; len <= lenmax; ++len) {
            first = (first + std::uint32_t(count[std::size_t(len) - 1])) << 1;
            std::uint32_t code = first;
            for (auto& l : lines)
                if (l.preflen == len) l.code = code++;
        }
    }
    void Encode(BitWriter& w, std::int64_t v) const
    {
        // Normal ranges and out-of-band are tried first, so the open-ended lines in the second
        // loop serve values that no bounded line covers.
        for (const HuffLine& l : lines) {
            if (l.preflen == 0) continue;
            if (v == kOob) {
                if (l.kind == 3) {
                    w.Put(l.code, l.preflen);
                    return;
                }
                continue;
            }
            if (l.kind == 0 && v >= l.low && v < l.low + (std::int64_t(1) << l.rangelen)) {
                w.Put(l.code, l.preflen);
                w.Put(std::uint64_t(v - l.low), l.rangelen);
                return;
            }
        }
        for (const HuffLine& l : lines) {
            if (l.kind == 1 && v <= l.low && v != kOob) {
                w.Put(l.code, l.preflen);
                // A lower line counts downwards from its low value: with low -257, the value -260
                // is sent as 3.
                w.Put(std::uint64_t(l.low - v), 32);
                return;
            }
            if (l.kind == 2 && v >= l.low) {
                w.Put(l.code, l.preflen);
                w.Put(std::uint64_t(v - l.low), 32);
                return;
            }
        }
        std::abort();  // not representable
    }
};

// --- Segments -------------------------------------------------------------------------------

inline void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void Put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// The length written in the header comes from the data's size unless unknown_length is set, so
// cutting the data short also shortens the stated length.
struct Segment {
    std::uint32_t number = 0;
    int type = 0;
    std::uint32_t page = 1;
    std::vector<std::uint32_t> refs;
    Bytes data;
    bool unknown_length = false;
    bool long_refs = false;  // the long form of the referred-to count
};

// Fields follow one another without padding, and the sizes of some depend on earlier ones. Number
// 2, type 22, one reference to 1 and page 1 give 00 00 00 02, 16, 20, 01, 01, then four length
// bytes.
inline Bytes SegmentHeader(const Segment& s)
{
    Bytes b;
    Put32(b, s.number);
    const bool page4 = s.page > 255;
    b.push_back(std::uint8_t(s.type | (page4 ? 0x40 : 0)));
    if (s.refs.size() <= 4 && !s.long_refs) {
        b.push_back(std::uint8_t(s.refs.size() << 5));
    } else {
        Put32(b, std::uint32_t(0xE0000000u | s.refs.size()));
        // One flag bit per reference and one for the segment itself, rounded up to bytes and left
        // 0: 7 references need 1 byte, 8 need 2.
        for (std::size_t i = 0; i < (s.refs.size() + 8) / 8; ++i) b.push_back(0);
    }
    for (std::uint32_t r : s.refs) {
        // The width of a reference follows from this segment's own number, not from the number
        // referred to.
        if (s.number <= 256)
            b.push_back(std::uint8_t(r));
        else if (s.number <= 65536)
            Put16(b, r);
        else
            Put32(b, r);
    }
    if (page4)
        Put32(b, s.page);
    else
        b.push_back(std::uint8_t(s.page));
    Put32(b, s.unknown_length ? 0xFFFFFFFFu : std::uint32_t(s.data.size()));
    return b;
}

inline Bytes SegmentBytes(const Segment& s)
{
    Bytes b = SegmentHeader(s);
    Append(b, s.data);
    return b;
}

// Page information (T.88 7.4.8).
inline Bytes PageInfo(std::uint32_t w, std::uint32_t h, std::uint8_t flags = 0,
                      std::uint16_t striping = 0)
{
    Bytes b;
    Put32(b, w);
    Put32(b, h);
    Put32(b, 300);
    Put32(b, 300);
    b.push_back(flags);
    Put16(b, striping);
    return b;
}

// Region segment information (T.88 7.4.1).
inline Bytes RegionInfo(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y,
                        int op = 0)
{
    // Gives 17 bytes with the operator last, at index 16, where a test can overwrite it.
    Bytes b;
    Put32(b, w);
    Put32(b, h);
    Put32(b, x);
    Put32(b, y);
    b.push_back(std::uint8_t(op));
    return b;
}

// The data of an arithmetic generic region segment.
inline Bytes GenericRegionData(const Image& img, std::uint32_t x, std::uint32_t y, int tmpl,
                               bool tpgdon, const int* at = nullptr, int op = 0, bool marker = true)
{
    if (!at) at = NominalAt(tmpl);
    Bytes b = RegionInfo(std::uint32_t(img.w), std::uint32_t(img.h), x, y, op);
    b.push_back(std::uint8_t((tmpl << 1) | (tpgdon ? 8 : 0)));
    // The header holds four adaptive pairs for template 0 and one for the others. They must be the
    // positions used for coding below, or the decoder would form other contexts.
    const int n = tmpl == 0 ? 8 : 2;
    // Stored as signed bytes, so -3 becomes 0xFD; positions must lie within -128 to 127.
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(std::int8_t(at[i])));
    // A new encoder and new contexts make the region decodable by itself, with nothing learned
    // from other segments.
    MqEncoder e;
    Contexts cx;
    EncodeGeneric(e, cx, img, tmpl, tpgdon, at);
    Append(b, e.Finish(marker));
    return b;
}

}  // namespace mvn::test::jbig2
