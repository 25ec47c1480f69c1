// LZWDecode: code widths under both EarlyChange values, the string table's special cases,
// damaged and truncated input, and streams written by libtiff.

#include <gtest/gtest.h>

#include <map>

#include "Filters/DecoderTestUtil.h"
#include "Filters/LZWDecode.h"
#include "Filters/TiffFixtureUtil.h"

using namespace mvn::Filters;
using namespace mvn::test;

namespace {

// Writes codes of changing width most significant bit first, so a code may straddle bytes.
// Put(256, 9), for example, completes the byte 0x80 and leaves one zero bit waiting in m_acc for
// the next code.
class BitPacker {
public:
    void Put(int code, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            m_acc = static_cast<std::uint8_t>((m_acc << 1) | ((code >> i) & 1));
            if (++m_bits == 8) {
                m_out.push_back(m_acc);
                m_acc = 0;
                m_bits = 0;
            }
        }
    }
    Bytes Finish()
    {
        // The last byte is padded with zero bits on the right: with 3 bits pending, they move up
        // by 5. No byte is added when the codes end exactly on a byte boundary.
        if (m_bits) m_out.push_back(static_cast<std::uint8_t>(m_acc << (8 - m_bits)));
        m_bits = 0;
        return m_out;
    }

private:
    Bytes m_out;
    std::uint8_t m_acc = 0;
    int m_bits = 0;
};

// The width a decoder reads the next code with, given the next code to be defined.
int WidthFor(int decoder_next, int early_change)
{
    // With decoder_next at 511, early change 1 gives 512 and so 10 bits, while early change 0
    // still gives 9. Widths stop at 12, however far the count runs.
    const int c = decoder_next + early_change;
    return c >= 2048 ? 12 : c >= 1024 ? 11 : c >= 512 ? 10 : 9;
}

struct EncodeOptions {
    int early_change = 1;
    bool clear_first = true;
    bool clear_when_full = true;  // else the decoder resets on its own when its table is full
};

// A straightforward LZW encoder. After k codes since a reset the encoder has defined 258 + k
// entries' worth and the decoder, one code behind, 257 + k.
Bytes LzwEncode(const Bytes& data, EncodeOptions opt)
{
    BitPacker out;
    // Maps a known string's code and the byte after it to the code of the longer string. Single
    // bytes are not stored, as their code is their value.
    std::map<std::pair<int, int>, int> dict;
    int next = 258;
    bool force12 = false;
    auto width = [&] {
        // The decoder can complete an entry only once it sees the following code, hence next - 1.
        // Right after a reset neither side has defined anything, so both stand at 258.
        return force12 ? 12 : WidthFor(next == 258 ? 258 : next - 1, opt.early_change);
    };
    auto emit = [&](int code) {
        out.Put(code, width());
        force12 = false;
    };
    if (opt.clear_first) out.Put(256, 9);
    int w = -1;
    for (std::uint8_t b : data) {
        // Only the first byte of the data gets here; from then on w holds the code of the longest
        // match so far.
        if (w < 0) {
            w = b;
            continue;
        }
        auto it = dict.find({w, b});
        if (it != dict.end()) {
            w = it->second;
            continue;
        }
        emit(w);
        // Entry 4096 and up would not fit in 12 bits, so it is not stored, but next still counts
        // on because the widths and the reset below depend on it.
        if (next < 4096) dict[{w, b}] = next;
        ++next;
        w = b;
        if (opt.clear_when_full && next >= 4093) {
            // The clear code must go out before next is reset, since the decoder still reads it
            // with the old table's width, 12 bits here.
            emit(256);
            dict.clear();
            next = 258;
        } else if (!opt.clear_when_full && next == 4098) {
            dict.clear();
            next = 258;
            // The decoder's own reset shows only after it has read one more code at 12 bits. With
            // next back at 258 the width would otherwise come out as 9 one code too soon.
            force12 = true;
        }
    }
    if (w >= 0) {
        emit(w);
        // The last string also moves the decoder's table on by one, which can widen the end code
        // that follows.
        ++next;
    }
    emit(257);
    return out.Finish();
}

Bytes LzwDecode(const Bytes& coded, int early_change = 1, std::size_t chunk = 1u << 20,
                std::size_t buffer = 256)
{
    LZWDecode d(new ChunkedSource(coded, chunk), early_change, buffer);
    return ReadAll(d);
}

// Codes with explicit widths.
Bytes Pack(const std::vector<std::pair<int, int>>& codes)
{
    BitPacker p;
    for (auto [code, width] : codes) p.Put(code, width);
    return p.Finish();
}

Bytes Repeated(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

}  // namespace

TEST(LZWDecode, DecodesWhatAnEncoderWrites)
{
    // In the "one value" input the strings grow by one byte per code, so each code between the
    // first and the last names an entry the decoder has not completed yet.
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"empty", {}},
        {"one byte", {42}},
        {"abab", ToBytes("ABABABABABABABABAB")},
        {"one value", Repeated(30000, 'x')},
        {"text", CompressibleBytes(120000, 1)},
        {"noise", RandomBytes(20000, 2)},
    };
    for (const auto& [name, data] : inputs) {
        for (int early : {0, 1}) {
            for (bool clear_first : {false, true}) {
                for (bool clear_when_full : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << name << " early " << early << " clear first " << clear_first
                                 << " clear when full " << clear_when_full);
                    const Bytes coded = LzwEncode(data, {early, clear_first, clear_when_full});
                    EXPECT_EQ(LzwDecode(coded, early), data);
                }
            }
        }
        const Bytes coded = LzwEncode(data, {1, true, true});
        // With a chunk of 3 and a buffer of 7, codes cross input pieces and long strings cannot
        // fit in one buffer. The strings of "one value" reach 244 bytes.
        EXPECT_EQ(LzwDecode(coded, 1, 3, 7), data) << name;
    }
}

TEST(LZWDecode, EarlyChangeDecidesWhenCodesWiden)
{
    // Literal codes only: each defines one entry, so the widths follow from the count. With early
    // change 1 the 255th code (after which code 510 is defined) is followed by 10-bit codes;
    // with early change 0 one code later.
    for (int early : {0, 1}) {
        std::vector<std::pair<int, int>> codes;
        Bytes expected;
        int next = 258;
        for (int i = 0; i < 3000; ++i) {
            // 7 and 256 have no common factor, so the codes run through all byte values and never
            // hit 256 or 257.
            const int code = (i * 7) % 256;
            codes.push_back({code, WidthFor(next, early)});
            expected.push_back(static_cast<std::uint8_t>(code));
            // The first code has no string before it and defines nothing. After 3000 codes next is
            // 3257, so 12-bit codes are reached but the table never fills.
            if (i > 0) ++next;
        }
        codes.push_back({257, WidthFor(next, early)});
        const Bytes coded = Pack(codes);
        EXPECT_EQ(LzwDecode(coded, early), expected) << early;
        // At i = 254 next is 511, where early change 1 reads 10 bits and early change 0 reads 9.
        // From there the wrong setting loses its place, so the comparison below stops at 250
        // bytes.
        const Bytes other = LzwDecode(coded, 1 - early);
        EXPECT_NE(other, expected) << early;
        // Up to the first width change both readings agree.
        EXPECT_TRUE(std::equal(other.begin(),
                               other.begin() + std::min<std::ptrdiff_t>(250, other.size()),
                               expected.begin()));
    }
}

TEST(LZWDecode, TableSpecialCases)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> codes;
        Bytes expected;
    };
    // In the longer KwKwK case, 260 arrives while it is still being defined, so it stands for the
    // previous string "AB" plus its own first byte: "ABA". A table code straight after a clear
    // gives the first byte of the string before the clear, here "B". A code further ahead, such as
    // 300, ends the output, and the 67 after it is not decoded.
    const Case cases[] = {
        {"KwKwK", {{65, 9}, {258, 9}, {257, 9}}, ToBytes("AAA")},
        {"KwKwK of a longer string",
         {{65, 9}, {66, 9}, {258, 9}, {260, 9}, {257, 9}},
         ToBytes("ABABABA")},
        {"clear first and twice", {{256, 9}, {256, 9}, {65, 9}, {66, 9}, {257, 9}}, ToBytes("AB")},
        {"clear in the middle",
         {{65, 9}, {66, 9}, {256, 9}, {258, 9}, {67, 9}, {257, 9}},
         ToBytes("ABBC")},
        {"code not defined yet", {{65, 9}, {66, 9}, {300, 9}, {67, 9}, {257, 9}}, ToBytes("AB")},
        {"no end code", {{65, 9}, {66, 9}, {258, 9}}, ToBytes("ABAB")},
        {"nothing after end code", {{65, 9}, {257, 9}, {66, 9}}, ToBytes("A")},
        {"end code first", {{257, 9}, {65, 9}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LzwDecode(Pack(c.codes)), c.expected) << c.name;
    }
}

TEST(LZWDecode, FullTableResetsOnItsOwn)
{
    // 3840 literals fill the table to entry 4096; the next code is read with 12 bits and taken
    // as the first code after a reset, then codes are 9 bits wide again.
    for (const auto& [after, expected_tail] : std::vector<std::pair<int, Bytes>>{
             {'Z', ToBytes("ZY")}, {258, ToBytes("?Y")}, {300, {}}}) {
        std::vector<std::pair<int, int>> codes;
        Bytes expected;
        int next = 258;
        for (int i = 0; i < 3840; ++i) {
            const int code = 'a' + i % 26;
            codes.push_back({code, WidthFor(next, 1)});
            expected.push_back(static_cast<std::uint8_t>(code));
            if (i > 0) ++next;
        }
        // 258 plus one entry for each literal but the first: 258 + 3839.
        ASSERT_EQ(next, 4097);
        codes.push_back({after, 12});
        codes.push_back({'Y', 9});
        codes.push_back({257, 9});
        Bytes tail = expected_tail;
        // The '?' only holds the place. This must run before the insert below, while expected
        // still ends with the last literal.
        if (after == 258) tail[0] = expected.back();  // the previous string's first byte
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(LzwDecode(Pack(codes)), expected) << after;
    }
}

TEST(LZWDecode, TruncatedInputDeliversWhatWasComplete)
{
    const Bytes data = CompressibleBytes(3000, 8);
    const Bytes coded = LzwEncode(data, {});
    std::size_t last = 0;
    // Steps of 7 bytes cut codes at varying bit positions. They may skip the full length, which is
    // why the whole stream is decoded again after the loop.
    for (std::size_t cut = 0; cut <= coded.size(); cut += 7) {
        const Bytes part(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(cut));
        const Bytes out = LzwDecode(part);
        // Must stop the test on failure, as the comparison below would otherwise read past the end
        // of data.
        ASSERT_LE(out.size(), data.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << cut;
        // More input must never deliver less output.
        EXPECT_GE(out.size(), last);
        last = out.size();
    }
    EXPECT_EQ(LzwDecode(coded), data);
}

TEST(LZWDecode, DecodesLibtiffStrips)
{
    for (std::uint32_t seed : {1u, 2u}) {
        TiffImage img;
        img.width = 301;
        img.height = 77;
        img.samples_per_pixel = 3;
        img.pixels = seed == 1 ? CompressibleBytes(img.RowBytes() * img.height, seed)
                               : RandomBytes(img.RowBytes() * img.height, seed);
        const Bytes strip = TiffStrip(img, COMPRESSION_LZW);
        ASSERT_FALSE(strip.empty());
        EXPECT_EQ(LzwDecode(strip, 1), img.pixels);
        // One byte of input at a time and a buffer of one byte: the decoder has to keep its state
        // between any two bytes.
        EXPECT_EQ(LzwDecode(strip, 1, 1, 1), img.pixels);
    }
}

TEST(LZWDecode, Name)
{
    LZWDecode d(NewSource({}), 1);
    EXPECT_STREQ(d.GetName(), "LZWDecode");
    EXPECT_EQ(d.Size(), 0u);
}
