// PNG and TIFF predictors: each PNG filter type, the encoder's row handling, TIFF horizontal
// differencing at every sample width, short rows and unusable parameters.

#include <gtest/gtest.h>

#include "Filters/DecoderTestUtil.h"
#include "Filters/FilterTestUtil.h"
#include "Filters/LZWDecode.h"
#include "Filters/PNGPredictorDecode.h"
#include "Filters/PNGPredictorEncode.h"
#include "Filters/TIFFPredictorDecode.h"
#include "Filters/TiffFixtureUtil.h"

using namespace mvn::Filters;
using namespace mvn::test;

namespace {

// Runs the whole input through a decoder and returns what comes out. chunk sets the pieces the
// source is read in and buffer the decoder's own buffer size, so a test can repeat a case with
// tiny values and show that the result does not depend on where the reads split.
Bytes PngDecode(const Bytes& in, int columns, int colors = 1, int bpc = 8,
                std::size_t chunk = 1u << 20, std::size_t buffer = 256)
{
    PNGPredictorDecode d(new ChunkedSource(in, chunk), columns, colors, bpc, buffer);
    return ReadAll(d);
}

// Feeds the rows to the encoder in pieces of the given length, which need not match the row
// length, and returns the bytes that reached the sink.
Bytes PngEncode(const Bytes& rows, int columns, std::uint8_t type, int colors = 1, int bpc = 8,
                std::size_t piece = 1000, std::size_t buffer = 256)
{
    auto* sink = new MemoryFilter(64, false);
    // The encoder takes the buffer size before the bits per component, the decoder takes it after.
    // Both are plain integers, so swapped arguments would still compile.
    PNGPredictorEncode e(sink, columns, type, colors, buffer, bpc);
    FilterWriter w(e);
    for (std::size_t i = 0; i < rows.size(); i += piece) {
        w.WriteBuffer(rows.data() + i, std::min(piece, rows.size() - i));
    }
    // The sink may be read only after the flush, and while the encoder it was handed to is still
    // in scope.
    w.Flush();
    return Contents(*sink);
}

Bytes TiffDecode(const Bytes& in, int columns, int colors, int bpc, std::size_t chunk = 1u << 20)
{
    TIFFPredictorDecode d(new ChunkedSource(in, chunk), columns, colors, bpc);
    return ReadAll(d);
}

}  // namespace

TEST(PNGPredictorDecode, UndoesEachFilterType)
{
    struct Case {
        const char* name;
        int columns, colors;
        Bytes in, expected;
    };
    // In each PNG row the first byte is the filter type. "up" adds the row above: 10 + 1 = 11 and
    // 20 + 2 = 22. "sub wraps" gives 200 + 100 - 256 = 44. In "average" the second row's middle
    // byte is 2 + floor((6 + 15) / 2) = 12. In "paeth picks upper left" the first byte is 251 + 15
    // - 256 = 10; then left 10, above 20 and upper left 15 predict 10 + 20 - 15 = 15, which is
    // exactly the upper left. An unknown type passes the bytes through.
    const Case cases[] = {
        {"sub", 4, 1, {1, 1, 1, 1, 1}, {1, 2, 3, 4}},
        {"none", 3, 1, {0, 5, 6, 7}, {5, 6, 7}},
        {"unknown type", 4, 1, {7, 1, 1, 1, 1}, {1, 1, 1, 1}},
        {"up", 2, 1, {0, 10, 20, 2, 1, 2}, {10, 20, 11, 22}},
        {"sub wraps", 2, 1, {1, 200, 100}, {200, 44}},
        // average: first row against zeros, then floor((left + above) / 2)
        {"average", 3, 1, {3, 10, 10, 10, 3, 1, 2, 3}, {10, 15, 17, 6, 12, 17}},
        // paeth: first byte adds the byte above; ties go to left, then above
        {"paeth", 3, 1, {0, 10, 20, 30, 4, 1, 1, 1}, {10, 20, 30, 11, 21, 31}},
        {"paeth picks upper left", 2, 1, {0, 15, 20, 4, 251, 0}, {15, 20, 10, 15}},
        // three bytes per pixel: the left byte is one pixel back
        {"sub rgb", 2, 3, {1, 1, 2, 3, 1, 1, 1}, {1, 2, 3, 2, 3, 4}},
        {"average rgb", 2, 3, {3, 2, 4, 6, 2, 2, 2}, {2, 4, 6, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PngDecode(c.in, c.columns, c.colors), c.expected);
        // With one-byte chunks and a one-byte buffer the type byte and the row data arrive in
        // separate reads, so the decoder has to carry its row state across them.
        EXPECT_EQ(PngDecode(c.in, c.columns, c.colors, 8, 1, 1), c.expected);
    }
}

TEST(PNGPredictorDecode, ShortLastRowIsDecodedAsFarAsItGoes)
{
    // The type byte and two of four data bytes are present: sub gives 1 and 1 + 1 = 2, and the
    // output stops there without padding.
    EXPECT_EQ(PngDecode({1, 1, 1}, 4), (Bytes{1, 2}));
    // The short row still uses the full row above it: 5 + 1 = 6, twice.
    EXPECT_EQ(PngDecode({2, 5, 5, 5, 5, 2, 1, 1}, 4), (Bytes{5, 5, 5, 5, 6, 6}));
    // A type byte with no data after it yields no bytes at all.
    EXPECT_EQ(PngDecode({2}, 4), Bytes{});
    EXPECT_EQ(PngDecode({}, 4), Bytes{});
    // Nothing after the short row is read.
    auto* src = new ChunkedSource(Bytes{1, 1, 1}, 100);
    PNGPredictorDecode d(src, 4, 1, 8, 256);
    EXPECT_EQ(ReadAll(d), (Bytes{1, 2}));
    EXPECT_EQ(d.Size(), 0u);
    EXPECT_STREQ(d.GetName(), "PNGPredictorDecode");
}

TEST(PNGPredictorEncode, WritesTypeByteAndFilteredRows)
{
    // The first row is filtered against zeros and stays 1, 2, 3; the second equals the row above,
    // so its differences are all 0.
    EXPECT_EQ(PngEncode({1, 2, 3, 1, 2, 3}, 3, 2), (Bytes{2, 1, 2, 3, 2, 0, 0, 0}));
    EXPECT_EQ(PngEncode({1, 2, 3, 1, 2, 3}, 3, 1), (Bytes{1, 1, 1, 1, 1, 1, 1, 1}));
    // An unknown type is written as it stands before unfiltered bytes, which the decoder also
    // passes through unchanged.
    EXPECT_EQ(PngEncode({1, 2, 3}, 3, 9), (Bytes{9, 1, 2, 3}));
    // An incomplete last row is not written.
    EXPECT_EQ(PngEncode({1, 2, 3, 4, 5}, 3, 0), (Bytes{0, 1, 2, 3}));
    // No rows means no type byte either.
    EXPECT_EQ(PngEncode({}, 3, 2), Bytes{});
}

TEST(PNGPredictor, EncodeThenDecodeGivesTheRows)
{
    struct Geometry {
        int columns, colors, bpc;
    };
    const Geometry geometries[] = {{1, 1, 8},  {7, 1, 8}, {5, 3, 8},  {9, 4, 16},
                                   {13, 1, 1}, {6, 2, 4}, {300, 3, 8}};
    for (const Geometry& g : geometries) {
        // Rows are padded to whole bytes: 13 one-bit samples take (13 + 7) / 8 = 2 bytes. The cast
        // comes first so that the product is computed in std::size_t.
        const std::size_t row = (std::size_t(g.columns) * g.colors * g.bpc + 7) / 8;
        // Eleven whole rows, since the encoder drops an incomplete one. The seed is the row
        // length, so a failing case can be repeated.
        const Bytes rows = RandomBytes(row * 11, static_cast<std::uint32_t>(row));
        // Type 7 is no PNG filter; it checks that both sides agree on passing such rows through.
        for (std::uint8_t type : {0, 1, 2, 3, 4, 7}) {
            SCOPED_TRACE(testing::Message()
                         << g.columns << "x" << g.colors << "x" << g.bpc << " type " << int(type));
            // Pieces of 5 bytes and a buffer of 16 do not line up with most row lengths; the
            // 900-byte rows are far larger than either.
            const Bytes coded = PngEncode(rows, g.columns, type, g.colors, g.bpc, 5, 16);
            // The coded data is longer by one type byte for each of the 11 rows.
            ASSERT_EQ(coded.size(), rows.size() + 11);
            EXPECT_EQ(PngDecode(coded, g.columns, g.colors, g.bpc), rows);
            EXPECT_EQ(PngDecode(coded, g.columns, g.colors, g.bpc, 3, 5), rows);
        }
    }
}

TEST(PNGPredictor, UnusableParametersGiveNoData)
{
    const Bytes in = {1, 1, 1, 1, 1};
    EXPECT_EQ(PngDecode(in, 0), Bytes{});
    EXPECT_EQ(PngDecode(in, -4), Bytes{});
    EXPECT_EQ(PngDecode(in, 4, 0), Bytes{});
    EXPECT_EQ(PngDecode(in, 4, 1, 0), Bytes{});
    EXPECT_EQ(PngDecode(in, 0x7FFFFFFF, 32, 16), Bytes{});  // a row of 4 GB is never allocated
    // The encoder throws on zero columns, unlike the decoder, which only gives no data.
    ExpectError([] { PNGPredictorEncode e(new MemoryFilter(64, false), 0, 2, 1); },
                "Invalid predictor parameters");
}

TEST(TIFFPredictorDecode, AccumulatesSamplesOfEveryWidth)
{
    struct Case {
        const char* name;
        int columns, colors, bpc;
        Bytes in, expected;
    };
    // Each sample is added to the same colour one pixel back, modulo the sample width. "4 bits"
    // holds 1, 15, 15, 15 and gives 1, 0, 15, 14. In "12 bits" the samples 0x001, 0x001, 0xFFF
    // become 0x001, 0x002, 0x001. At one bit the sum is an exclusive or. "2 bits rgb" adds 0, 1, 1
    // to 1, 2, 3 and gets 1, 3, 0.
    const Case cases[] = {
        {"8 bits", 3, 1, 8, {10, 1, 1}, {10, 11, 12}},
        {"8 bits wraps", 2, 1, 8, {250, 10}, {250, 4}},
        {"4 bits", 4, 1, 4, {0x1F, 0xFF}, {0x10, 0xFE}},
        {"8 bits rgb", 3, 3, 8, {1, 2, 3, 1, 1, 1, 2, 2, 2}, {1, 2, 3, 2, 3, 4, 4, 5, 6}},
        {"16 bits",
         3,
         1,
         16,
         {0x01, 0x00, 0x00, 0xFF, 0xFF, 0x02},
         {0x01, 0x00, 0x01, 0xFF, 0x01, 0x01}},
        {"16 bits two colours", 2, 2, 16, {0, 1, 0, 2, 0, 3, 0, 4}, {0, 1, 0, 2, 0, 4, 0, 6}},
        {"1 bit", 8, 1, 1, {0b10101010}, {0b11001100}},
        {"1 bit, pad bits cleared", 5, 1, 1, {0b10000111}, {0b11111000}},
        {"2 bits rgb", 2, 3, 2, {0b01101100, 0b01010000}, {0b01101101, 0b11000000}},
        {"4 bits per colour pair", 2, 2, 4, {0x12, 0x34}, {0x12, 0x46}},
        {"12 bits", 3, 1, 12, {0x00, 0x10, 0x01, 0xFF, 0xF0}, {0x00, 0x10, 0x02, 0x00, 0x10}},
        {"32 bits", 2, 1, 32, {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TiffDecode(c.in, c.columns, c.colors, c.bpc), c.expected);
        // Reading one byte at a time splits samples wider than 8 bits between reads.
        EXPECT_EQ(TiffDecode(c.in, c.columns, c.colors, c.bpc, 1), c.expected);
    }
}

TEST(TIFFPredictorDecode, EachWindowIsOneRowAndEachRowStartsAfresh)
{
    TIFFPredictorDecode d(NewSource({1, 1, 1, 5, 1, 1}), 3, 1, 8);
    const auto rows = ReadWindows(d);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Bytes{1, 2, 3}));
    // The second row begins at its own 5; a sum carried over from the first row would give 3 + 5 =
    // 8.
    EXPECT_EQ(rows[1], (Bytes{5, 6, 7}));
    EXPECT_STREQ(d.GetName(), "TIFFPredictorDecode");
}

TEST(TIFFPredictorDecode, ShortRowIsCompletedWithZeros)
{
    // The missing bytes are zero deltas, not bytes of the row before or of fresh memory.
    EXPECT_EQ(TiffDecode({10, 1}, 4, 1, 8), (Bytes{10, 11, 11, 11}));
    // Unlike the PNG decoder, this one always gives whole rows: the lone 7 is followed by two zero
    // differences and repeats.
    EXPECT_EQ(TiffDecode({5, 5, 5, 7}, 3, 1, 8), (Bytes{5, 10, 15, 7, 7, 7}));
    // The zeros are applied per colour: only the first colour of the last row is present, so 9, 0,
    // 0 repeats for the second pixel.
    EXPECT_EQ(TiffDecode({9, 9, 9, 9, 9, 9, 9}, 2, 3, 8),
              (Bytes{9, 9, 9, 18, 18, 18, 9, 0, 0, 9, 0, 0}));
    // The byte holds samples 1 and 2; with two zero differences the row is 1, 3, 3, 3.
    EXPECT_EQ(TiffDecode({0x12}, 4, 1, 4), (Bytes{0x13, 0x33}));
}

TEST(TIFFPredictorDecode, UnusableParametersGiveNoData)
{
    const Bytes in = {1, 2, 3, 4};
    EXPECT_EQ(TiffDecode(in, 0, 1, 8), Bytes{});
    EXPECT_EQ(TiffDecode(in, 4, 0, 8), Bytes{});
    EXPECT_EQ(TiffDecode(in, 4, 1, 0), Bytes{});
    // One bit more than the widest sample decoded above, 32 bits.
    EXPECT_EQ(TiffDecode(in, 4, 1, 33), Bytes{});
    EXPECT_EQ(TiffDecode(in, 4, 100000, 8), Bytes{});
    // The bits in this row, columns times 64, do not fit in 32 bits, so a size computed in int
    // would overflow.
    EXPECT_EQ(TiffDecode(in, 0x7FFFFFFF, 4, 16), Bytes{});
}

TEST(TIFFPredictorDecode, MatchesLibtiffHorizontalDifferencing)
{
    struct Case {
        std::uint32_t width;
        std::uint16_t bps, spp;
    };
    for (const Case c :
         {Case{37, 8, 1}, Case{64, 8, 3}, Case{19, 16, 1}, Case{23, 16, 3}, Case{10, 8, 4}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.spp << "x" << c.bps);
        TiffImage img;
        img.width = c.width;
        img.height = 9;
        img.bits_per_sample = c.bps;
        img.samples_per_pixel = c.spp;
        img.pixels = RandomBytes(img.RowBytes() * img.height, c.width);
        // libtiff applies the differencing and the LZW coding here, so the expected pixels do not
        // come from this library's own encoder.
        const Bytes strip = TiffStrip(img, COMPRESSION_LZW, [](TIFF* t) {
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        });
        ASSERT_FALSE(strip.empty());
        // The strip has to pass through LZW first, because the differences were taken before
        // compression.
        TIFFPredictorDecode d(new LZWDecode(NewSource(strip), 1), int(c.width), c.spp, c.bps);
        // libtiff takes the rows in the machine's byte order and stores 16-bit samples big-endian.
        Bytes expected = img.pixels;
        if (c.bps == 16) {
            // The swap turns little-endian samples into big-endian ones, so the comparison holds
            // on a little-endian machine.
            for (std::size_t i = 0; i + 1 < expected.size(); i += 2)
                std::swap(expected[i], expected[i + 1]);
        }
        EXPECT_EQ(ReadAll(d), expected);
    }
}
