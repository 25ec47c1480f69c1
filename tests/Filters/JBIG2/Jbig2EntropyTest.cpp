// The JBIG2 decoder's entropy layer and bitmap combination, tested on the decoder state
// directly: the MQ decoder at markers and at the end of the data, the arithmetic integer and
// symbol-ID decoders, the standard and custom Huffman tables, the bit reader's bounds.

#include <gtest/gtest.h>

#include "Filters/JBIG2/Jbig2Internal.h"
#include "Filters/JBIG2/Jbig2TestEncoder.h"

using namespace mvn::test::jbig2;
using mvn::Filters::JBIG2::Jbig2Bitmap;
using mvn::Filters::JBIG2::Jbig2Context;
using mvn::Filters::JBIG2::Jbig2Error;
namespace J = mvn::Filters::JBIG2;

namespace {

TEST(Jbig2Mq, MarkerStopsReadingAndFeedsOnes)
{
    // Bits coded in one context, then the marker 0xFF 0xAC, then bytes that must not be read.
    MqEncoder e;
    Contexts cx(1);
    Rng rng(1);
    std::vector<int> bits;
    // Ones are rare, so the adaptive state has to follow a skewed source and not stay near its
    // start.
    for (int i = 0; i < 500; ++i) bits.push_back(rng.Uniform(5) == 0);
    for (int b : bits) e.Encode(cx[0], b);
    Bytes data = e.Finish(true);
    // Taken before the filler is added, so it is the offset just past the two marker bytes.
    const std::size_t marker_end = data.size();
    for (int i = 0; i < 16; ++i) data.push_back(0x5A);

    Jbig2Context ctx;
    ctx.SetInput(data.data(), data.size());
    ctx.MqInitDecoder();
    // The decoder keeps one state byte per context. It starts at 0 to match the fresh context of
    // the encoder.
    std::uint8_t state = 0;
    for (int b : bits) ASSERT_EQ(ctx.MqDecode(state), b);
    // The decoded values do not matter here; the calls only use up all buffered bits so that the
    // decoder would read on if the marker did not stop it.
    for (int i = 0; i < 1000; ++i) ctx.MqDecode(state);  // runs on 0xFF00 past the marker
    EXPECT_TRUE(ctx.m_mq.marker);
    EXPECT_EQ(std::size_t(ctx.m_mq.pos - data.data()), marker_end);
}

TEST(Jbig2Mq, DataWithoutMarkerAtTheEndOfTheInput)
{
    MqEncoder e;
    Contexts cx(4);
    std::vector<int> bits;
    Rng rng(2);
    for (int i = 0; i < 3000; ++i) bits.push_back(rng.Uniform(3) == 0);
    // Bit i uses context i % 4. The decoder has to pick contexts in the same order, since each one
    // adapts to the bits it has seen.
    for (std::size_t i = 0; i < bits.size(); ++i) e.Encode(cx[i % 4], bits[i]);
    // Without a marker the decoder runs into the real end of the input, and the last bits must
    // still come out right.
    const Bytes data = e.Finish(false);
    Jbig2Context ctx;
    ctx.SetInput(data.data(), data.size());
    ctx.MqInitDecoder();
    std::uint8_t states[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < bits.size(); ++i)
        ASSERT_EQ(ctx.MqDecode(states[i % 4]), bits[i]) << i;
}

TEST(Jbig2Mq, IntegersAndSymbolIds)
{
    // The values lie at the edges of the magnitude ranges of the integer code, such as 3 and 4, 19
    // and 20, or 4435 and 4436. The last is one below the largest that a 32-bit offset from 4436
    // can reach.
    const std::int64_t values[] = {
        0,    1,    3,     4,  19, 20,  83,   84,    339,     340,
        4435, 4436, 99999, -1, -4, -20, -340, -4436, -100000, 4294967295ll + 4436 - 1};
    MqEncoder e;
    Contexts ia, iaid;
    // All values share one set of contexts, so they must be decoded in this same order with a
    // single decoder.
    for (std::int64_t v : values) EncodeInt(e, ia, v);
    EncodeInt(e, ia, kOob);
    // With a code length of 10 the IDs run from 0 to 1023, so both ends are covered.
    for (std::uint32_t id : {0u, 5u, 1000u, 1023u}) EncodeIaid(e, iaid, 10, id);
    const Bytes data = e.Finish();

    Jbig2Context ctx;
    ctx.SetInput(data.data(), data.size());
    ctx.ResetIntDecoders();
    ctx.AllocIaid(10);
    // Comes after SetInput because starting the MQ decoder already reads the first bytes of the
    // data.
    ctx.MqInitDecoder();
    for (std::int64_t v : values) EXPECT_EQ(ctx.DecodeIntegerArith(J::kIADH), v);
    EXPECT_EQ(ctx.DecodeIntegerArith(J::kIADH), J::kOOB);  // sign 1, value 0
    for (std::uint32_t id : {0u, 5u, 1000u, 1023u}) EXPECT_EQ(ctx.DecodeSymbolIdArith(10), id);
}

// --- Huffman --------------------------------------------------------------------------------

TEST(Jbig2Huffman, StandardTablesAreCompletePrefixCodes)
{
    for (int n = 1; n <= 15; ++n) {
        const J::HuffmanTable& t = J::Jbig2StandardTable(n);
        // Adds 2 to the power of -length for each code. A prefix code that leaves no bit pattern
        // unused gives exactly 1: lengths 1, 2, 3, 3 give 1/2 + 1/4 + 1/8 + 1/8. These fractions
        // are exact in a double.
        double sum = 0;
        // A prefix length of 0 marks a line without a code, which must not be counted.
        for (const J::HuffmanLine& l : t.lines)
            if (l.preflen) sum += 1.0 / double(std::uint64_t(1) << l.preflen);
        EXPECT_DOUBLE_EQ(sum, 1.0) << "table B." << n;
    }
}

std::int64_t DecodeBits(const J::HuffmanTable& t, const std::string& bits)
{
    BitWriter w;
    for (char c : bits) w.Put(c == '1', 1);
    // The zeros keep a code followed by up to 32 range bits from running off the end of the data.
    // They also stand in for bits left out of the string, so a code written too short still
    // decodes.
    w.Put(0, 40);
    const Bytes data = w.Take();
    Jbig2Context ctx;
    ctx.SetInput(data.data(), data.size());
    return ctx.DecodeHuffman(t);
}

TEST(Jbig2Huffman, KnownCodesOfTheStandardTables)
{
    struct Case {
        int table;
        const char* bits;
        std::int64_t value;
    };
    // A value is the low end of its line plus the bits after the prefix: in B.2 "1110" starts at 3
    // and "111" adds 7, giving 10. In B.1 "10" starts at 16 and eight zeros add nothing.
    const Case cases[] = {
        {1, "01111", 15},
        {1, "1000000000", 16},
        {1,
         "110"
         "0000000000000000",
         272},
        {2, "0", 0},
        {2, "111111", J::kOOB},
        {2, "1110111", 10},
        {8, "01", J::kOOB},
        {8, "001", 1},
        {11, "0", 1},
        {15, "0", 0},
        {15, "100", -1},
        {14, "0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeBits(J::Jbig2StandardTable(c.table), c.bits), c.value)
            << "B." << c.table << " " << c.bits;
    }
    // B.3: the lower-range line (prefix 11111111) counts down from -257.
    EXPECT_EQ(DecodeBits(J::Jbig2StandardTable(3),
                         "11111111"
                         "00000000000000000000000000000101"),
              -262);
    // The neighbouring line has an ordinary 8-bit range that counts up from -256, so zero bits
    // give its low end.
    EXPECT_EQ(DecodeBits(J::Jbig2StandardTable(3),
                         "11111110"
                         "00000000"),
              -256);
}

TEST(Jbig2Huffman, CustomTableWithoutOutOfBand)
{
    // HTOOB 0, HTPS 2, HTRS 3, HTLOW 10, HTHIGH 20: lines 10..17 (prefix 1, range 3) and
    // 18..19 (prefix 2, range 1), lower and upper lines with 3-bit prefixes.
    BitWriter w;
    // Bit 0 is HTOOB. The two sizes are stored less one: 1 in the bits from 1 up for HTPS 2, and 2
    // in the bits from 4 up for HTRS 3.
    w.Put(0x00 | (1 << 1) | (2 << 4), 8);
    w.Put(10, 32);
    w.Put(20, 32);
    // Each line gives its prefix length in HTPS bits and its range length in HTRS bits. A range of
    // 3 covers 8 values, 10 to 17, and a range of 1 covers 18 and 19; reaching 20 ends the list.
    w.Put(1, 2), w.Put(3, 3);
    w.Put(2, 2), w.Put(1, 3);
    // The lower and upper lines carry only a prefix length, as their range is always 32 bits.
    w.Put(3, 2);
    w.Put(3, 2);
    // Codes: 10..17 "0", 18..19 "10", lower "110", upper "111". Values: 13, 19, 7 (lower: 9 - 2),
    // 25 (upper: 20 + 5).
    w.Put(0, 1), w.Put(3, 3);
    w.Put(2, 2), w.Put(1, 1);
    w.Put(6, 3), w.Put(2, 32);
    w.Put(7, 3), w.Put(5, 32);
    const Bytes data = w.Take();
    Jbig2Context ctx;
    ctx.SetInput(data.data(), data.size());
    J::Jbig2Segment seg;
    // The table takes 8 + 32 + 32 + 5 + 5 + 2 + 2 = 86 bits, so it ends inside a byte. The codes
    // follow at once, and the reader must stay at that bit for the decoding below.
    ctx.ReadTables(seg);
    ASSERT_TRUE(seg.custom_table);
    for (const J::HuffmanLine& l : seg.custom_table->lines) EXPECT_FALSE(l.oob);
    EXPECT_EQ(ctx.DecodeHuffman(*seg.custom_table), 13);
    EXPECT_EQ(ctx.DecodeHuffman(*seg.custom_table), 19);
    EXPECT_EQ(ctx.DecodeHuffman(*seg.custom_table), 7);
    EXPECT_EQ(ctx.DecodeHuffman(*seg.custom_table), 25);
}

TEST(Jbig2Huffman, InvalidTablesAreRejected)
{
    J::HuffmanTable overfull;
    // Three codes of length 1 cannot exist, since one bit tells only two apart.
    overfull.lines = {{1, 0, 0, false, false}, {1, 0, 1, false, false}, {1, 0, 2, false, false}};
    EXPECT_THROW(J::Jbig2BuildHuffmanTable(overfull), Jbig2Error);
    J::HuffmanTable too_long;
    too_long.lines = {{33, 0, 0, false, false}};
    EXPECT_THROW(J::Jbig2BuildHuffmanTable(too_long), Jbig2Error);
    // A code that is not in an incomplete table.
    J::HuffmanTable partial;
    // Building accepts the incomplete table and gives its single line the code "00". The error
    // must then come from decoding, when "11" matches no line.
    partial.lines = {{2, 0, 0, false, false}};
    J::Jbig2BuildHuffmanTable(partial);
    EXPECT_THROW(DecodeBits(partial, "11"), Jbig2Error);
}

TEST(Jbig2Input, ReadingPastTheEndThrows)
{
    const Bytes data = {0xAB, 0xCD};
    Jbig2Context ctx;
    ctx.SetInput(data.data(), data.size());
    EXPECT_EQ(ctx.ReadBits(4), 0xAu);
    // Crosses the byte boundary and uses up exactly the 16 bits available, so the next single bit
    // is the first one missing.
    EXPECT_EQ(ctx.ReadBits(12), 0xBCDu);
    EXPECT_THROW(ctx.ReadBits(1), std::out_of_range);
    ctx.SetInput(data.data(), data.size());
    EXPECT_THROW(ctx.ReadU32(), std::out_of_range);
    // Only five bits are left after the prefix. Running out of data is reported as
    // std::out_of_range, unlike the Jbig2Error for a bad code.
    const Bytes short_value = {0xC0};  // B.1 "110" wants 16 more bits
    ctx.SetInput(short_value.data(), short_value.size());
    EXPECT_THROW(ctx.DecodeHuffman(J::Jbig2StandardTable(1)), std::out_of_range);
}

// --- Bitmap combination ---------------------------------------------------------------------

TEST(Jbig2Combine, EveryOperatorAtEveryAlignment)
{
    Rng rng(9);
    Jbig2Context ctx;
    for (int op = 0; op <= 4; ++op) {
        // Steps of 3 reach all eight bit offsets within a byte. Both ends are clipped: at -11 the
        // source starts left of the target, and at 19 it is 16 wide and ends at 35, past the width
        // of 29.
        for (int x = -11; x <= 19; x += 3) {
            // -3 cuts off the top rows, 0 fits, and 5 puts the last of the 7 source rows just
            // below the 11 target rows.
            for (int y : {-3, 0, 5}) {
                auto dst = ctx.AllocBitmap(29, 11);
                // The width varies from 13 to 16, so the last source byte is sometimes partly and
                // sometimes fully used.
                auto src = ctx.AllocBitmap(13 + (x & 3), 7);
                for (std::uint32_t j = 0; j < dst->height; ++j)
                    for (std::uint32_t i = 0; i < dst->width; ++i)
                        dst->SetPixel(i, j, rng.Uniform(2));
                for (std::uint32_t j = 0; j < src->height; ++j)
                    for (std::uint32_t i = 0; i < src->width; ++i)
                        src->SetPixel(i, j, rng.Uniform(2));
                // Copied before the combination, then changed pixel by pixel as a slow reference
                // for the real routine.
                Jbig2Bitmap expected = *dst;
                for (std::int64_t j = 0; j < src->height; ++j)
                    for (std::int64_t i = 0; i < src->width; ++i) {
                        const std::int64_t px = x + i, py = y + j;
                        if (px < 0 || py < 0 || px >= dst->width || py >= dst->height) continue;
                        const int d = expected.GetPixel(px, py), s = src->GetPixel(i, j);
                        // The operators are 0 OR, 1 AND, 2 XOR, 3 XNOR and 4 replace.
                        const int v = op == 0   ? (d | s)
                                      : op == 1 ? (d & s)
                                      : op == 2 ? (d ^ s)
                                      : op == 3 ? 1 - (d ^ s)
                                                : s;
                        expected.SetPixel(std::uint32_t(px), std::uint32_t(py), v);
                    }
                J::Jbig2CombineBitmap(*dst, *src, x, y, op);
                // Compares all the stored data, not only the overlap, so a change outside it is
                // caught too.
                EXPECT_EQ(dst->data, expected.data) << "op " << op << " at " << x << "," << y;
            }
        }
    }
}

TEST(Jbig2Limits, OversizedBitmapsAndWorkAreRefused)
{
    Jbig2Context ctx;
    // The limit is inclusive: 40 x 25 = 1000 pixels pass, while 40 x 26 = 1040 do not.
    ctx.m_limits.max_bitmap_pixels = 1000;
    // The budget is used up across calls on the same context, so a size accepted earlier can be
    // refused later.
    ctx.m_limits.work_budget = 5000;
    EXPECT_NO_THROW(ctx.AllocBitmap(40, 25));
    EXPECT_THROW(ctx.AllocBitmap(40, 26), Jbig2Error);
    EXPECT_THROW(ctx.AllocBitmap(-1, 2), Jbig2Error);
    EXPECT_NO_THROW(ctx.AllocBitmap(40, 25));
    EXPECT_NO_THROW(ctx.AllocBitmap(40, 25));
    EXPECT_NO_THROW(ctx.AllocBitmap(40, 25));
    EXPECT_THROW(ctx.AllocBitmap(40, 25), Jbig2Error);  // the fifth exceeds the work budget
}

}  // namespace
