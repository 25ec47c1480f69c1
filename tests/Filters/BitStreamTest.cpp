// Bit-packed samples, the counting filter and the chained filter.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Filters/BitStreamBufWriter.h"
#include "Filters/BitStreamFltWriter.h"
#include "Filters/BitStreamReader.h"
#include "Filters/ChainedFilter.h"
#include "Filters/CountFilter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterTestUtil.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"

using namespace mvn::Filters;
using mvn::test::ExpectError;

TEST(BitStreamReader, Samples)
{
    // Samples are packed from the high bit of each byte down, across byte boundaries: 0x29 0x80 at
    // width 3 reads as 001 010 011 000 000, so 1, 2, 3, 0, 0 with one bit left over.
    const struct {
        std::vector<std::uint8_t> bytes;
        unsigned width;
        std::vector<std::uint32_t> samples;
    } cases[] = {
        {{0xAB, 0xCD}, 4, {0xA, 0xB, 0xC, 0xD}},
        {{0xAB, 0xCD, 0xEF}, 12, {0xABC, 0xDEF}},
        {{0x12, 0x34, 0x56, 0x78}, 32, {0x12345678}},
        {{0xB4}, 1, {1, 0, 1, 1, 0, 1, 0, 0}},
        {{0x29, 0x80}, 3, {1, 2, 3, 0, 0}},
        {{0xFF, 0x00, 0xFF}, 8, {0xFF, 0x00, 0xFF}},
        {{0xAB, 0xCD, 0xEF, 0x12, 0x34}, 20, {0xABCDE, 0xF1234}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}, 30, {0x3FFFFFFF, 0x3FFFFFFF}},
    };
    for (const auto& c : cases) {
        ExtBufInputFilter f(c.bytes.data(), c.bytes.size());
        BitStreamReader r(f, c.width);
        for (std::uint32_t s : c.samples) {
            EXPECT_EQ(r.GetSample(), s) << "width " << c.width;
        }
    }
}

TEST(BitStreamReader, EndOfDataThrows)
{
    const std::uint8_t bytes[] = {0xAB, 0xCD};
    ExtBufInputFilter f(bytes, 2);
    BitStreamReader r(f, 4);
    for (int i = 0; i < 4; ++i) {
        r.GetSample();
    }
    // Two bytes hold exactly four samples of 4 bits, so the fifth read has nothing left. The end
    // of the data is reported under the message about BitsPerSample.
    ExpectError([&] { r.GetSample(); }, "BitsPerSample per sample is not valid.", "false",
                "mvn::Filters::BitStreamReader::GetSample");

    // A sample that starts in the data and runs past its end throws too.
    ExtBufInputFilter g(bytes, 2);
    BitStreamReader r12(g, 12);
    EXPECT_EQ(r12.GetSample(), 0xABCu);
    // After 0xABC only the four bits of 0xD remain, too few for a second sample of 12.
    ExpectError([&] { r12.GetSample(); }, "BitsPerSample per sample is not valid.");
}

TEST(BitStreamReader, ReadBitsChangesTheWidth)
{
    const std::uint8_t bytes[] = {0xAB, 0xCD, 0xEF};
    ExtBufInputFilter f(bytes, 3);
    // ReadBits and GetSample share one bit position. 0xAB is 1 010 1011, so the first reads give 1
    // and 2, and the next eight bits join 1011 with the 1100 of 0xCD into 0xBC. Asking for zero
    // bits consumes nothing.
    BitStreamReader r(f, 8);
    EXPECT_EQ(r.ReadBits(1), 1u);
    EXPECT_EQ(r.ReadBits(3), 2u);
    EXPECT_EQ(r.ReadBits(8), 0xBCu);
    EXPECT_EQ(r.GetSample(), 0xDEu);  // the width stays 8
    EXPECT_EQ(r.ReadBits(0), 0u);
    EXPECT_EQ(r.ReadBits(4), 0xFu);
}

TEST(BitStreamWriter, BufferWriter)
{
    // The unused low bits of a last byte are zero: 1, 2, 3 at width 3 are the nine bits 001 010
    // 011, so 0x29 0x80. Width 0 writes nothing, whatever the samples.
    const struct {
        unsigned width;
        std::vector<std::uint32_t> samples;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {3, {1, 2, 3}, {0x29, 0x80}},
        {4, {0xA, 0xB, 0xC}, {0xAB, 0xC0}},
        {1, {1, 0, 1, 1, 0, 1, 0, 0, 1}, {0xB4, 0x80}},
        {8, {0x12, 0x1FF}, {0x12, 0xFF}},  // masked to the width
        {12, {0xABC, 0xDEF}, {0xAB, 0xCD, 0xEF}},
        {16, {0x1234, 0x5678, 0x9ABC}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
        {32, {0x12345678, 0x9ABCDEF0}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}},
        // Widths whose samples straddle the accumulator's bytes.
        {30, {0x3FFFFFFF, 0x3FFFFFFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}},
        {27,
         {0x5555555, 0x2AAAAAA, 1},
         {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xA8, 0x00, 0x00, 0x00, 0x80}},
        {0, {1, 2, 3}, {}},
    };
    for (const auto& c : cases) {
        // The filler 0xEE makes a write past the end visible. Sixteen bytes leave room for the
        // longest row, 81 bits in 11 bytes, and for the byte checked after it.
        std::vector<std::uint8_t> out(16, 0xEE);
        BitStreamBufWriter w(c.width, out.data());
        for (std::uint32_t s : c.samples) {
            w.WriteSample(s);
        }
        w.Flush();
        const std::vector<std::uint8_t> got(out.begin(), out.begin() + c.bytes.size());
        EXPECT_EQ(got, c.bytes) << "width " << c.width;
        EXPECT_EQ(out[c.bytes.size()], 0xEE) << "width " << c.width;  // nothing more
    }
}

TEST(BitStreamWriter, FilterWriterRoundTrip)
{
    for (unsigned width : {1u, 2u, 5u, 7u, 13u, 24u, 31u}) {
        MemoryFilter mem(0, false);
        std::vector<std::uint32_t> samples;
        {
            BitStreamFltWriter w(width, mem);
            for (std::uint32_t i = 0; i < 1000; ++i) {
                // The product wraps modulo 2^32 and the mask keeps its low `width` bits, since a
                // sample must fit the width to come back equal. Width 32 has its own mask because
                // shifting a 32-bit value by 32 is undefined.
                const std::uint32_t v = (i * 2654435761u) & (width == 32 ? ~0u : (1u << width) - 1);
                samples.push_back(v);
                w.WriteSample(v);
            }
            w.Flush();
        }
        // 1000 samples take 125 bytes per bit of width, so width 13 gives 1625 bytes.
        EXPECT_EQ(mem.Count(), (1000 * width + 7) / 8);
        // The same filter turns from output to input here, so the writer must have flushed before
        // this.
        mem.SetAsInputFilter();
        BitStreamReader r(mem, width);
        for (std::uint32_t s : samples) {
            ASSERT_EQ(r.GetSample(), s) << "width " << width;
        }
    }
}

TEST(CountFilter, CountsAndDiscards)
{
    CountFilter count;
    EXPECT_FALSE(count.IsInputFilter());
    FilterWriter w(count);
    const std::string chunk(1000, 'x');
    for (int i = 0; i < 5; ++i) {
        w.WriteString(chunk);
    }
    w.Flush();
    // 5000 bytes are two windows of 2048 and 904 more, so the count must include a partly filled
    // window.
    EXPECT_EQ(count.Count(), 5000u);
    EXPECT_EQ(count.Size(), 2048u);
    count.FlushAll();
    count.SetStreamLength(1);
    EXPECT_EQ(count.Count(), 5000u);
}

TEST(ChainedFilter, DeliversBothSources)
{
    const std::uint8_t a[] = {1, 2};
    const std::uint8_t b[] = {3, 4};
    ExtBufInputFilter fa(a, 2);
    ExtBufInputFilter fb(b, 2);
    // The sources are locals passed as plain pointers, so they must outlive the chained filter and
    // are not its to delete.
    Filter* sources[2] = {&fa, &fb};
    ChainedFilter chained(sources);
    EXPECT_TRUE(chained.IsInputFilter());
    FilterReader r(chained);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(r.Get(), i);
    }
    EXPECT_EQ(r.Get(), -1);
    EXPECT_EQ(r.Get(), -1);
}

TEST(ChainedFilter, LargeAndEmptySources)
{
    std::string big(5000, 0);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i);
    }
    // An empty first source must not end the stream, and nothing may be lost where the sources
    // join. The 5000 bytes cycle through 0 to 255, so zeros and 0xFF must come through as data.
    const struct {
        std::string first, second;
    } cases[] = {{big, "tail"}, {"", big}, {big, ""}, {"", ""}, {big, big}};
    for (const auto& c : cases) {
        ExtBufInputFilter fa(reinterpret_cast<const std::uint8_t*>(c.first.data()), c.first.size());
        ExtBufInputFilter fb(reinterpret_cast<const std::uint8_t*>(c.second.data()),
                             c.second.size());
        Filter* sources[2] = {&fa, &fb};
        ChainedFilter chained(sources);
        FilterReader r(chained);
        std::vector<std::uint8_t> out;
        r.ReadAll(out);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.first + c.second);
    }
}
