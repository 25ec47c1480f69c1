// FlateDecode and FlateEncode: round trips, damaged streams, level clamp and the sink errors.

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

#include "Filters/DecoderTestUtil.h"
#include "Filters/FilterTestUtil.h"
#include "Filters/FlateDecode.h"
#include "Filters/FlateEncode.h"

using namespace mvn::Filters;
using namespace mvn::test;

namespace {

// Compresses in one call straight through zlib, as a reference independent of FlateEncode. A
// window_bits of 15 gives a zlib stream with header and checksum; -15 gives raw deflate data
// without either.
Bytes ZlibCompress(const Bytes& data, int level = Z_DEFAULT_COMPRESSION, int window_bits = 15)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound covers the worst case, so a single Z_FINISH call has room to complete and must
    // return Z_STREAM_END.
    Bytes out(deflateBound(&z, data.size()) + 16);
    // zlib declares next_in without const by default but does not write to the input.
    z.next_in = const_cast<Bytes::value_type*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes Inflate(const Bytes& encoded, bool raw = false)
{
    FlateDecode f(NewSource(encoded), 4096, raw);
    return ReadAll(f);
}

// What our encoder writes for `data` at `level`, written in pieces of `piece` bytes.
Bytes Encode(const Bytes& data, int level = -1, std::size_t piece = 1000)
{
    // The encoder owns the sink once it is attached, so the bytes have to be copied out before enc
    // is destroyed on return.
    auto* sink = new MemoryFilter(64, false);
    // The 256-byte buffer is smaller than the default piece of 1000 bytes, so a single write
    // already passes through several buffers.
    FlateEncode enc(sink, level, 256);
    FilterWriter w(enc);
    for (std::size_t i = 0; i < data.size(); i += piece) {
        w.WriteBuffer(data.data() + i, std::min(piece, data.size() - i));
    }
    // The flush ends the zlib stream; what the sink holds before it is incomplete.
    w.Flush();
    return Contents(*sink);
}

}  // namespace

TEST(FlateDecode, DecodesZlibAndRawStreamsOfEverySize)
{
    struct Case {
        std::size_t size;
        bool random;
    };
    // The sizes sit around the 4096-byte buffer used by Inflate: one below, exactly full and one
    // above, plus empty, single-byte and much larger data.
    const Case cases[] = {{0, false},    {1, true},       {4095, false}, {4096, true},
                          {4097, false}, {200000, false}, {100000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes data = c.random ? RandomBytes(c.size, 7) : CompressibleBytes(c.size, 7);
        EXPECT_EQ(Inflate(ZlibCompress(data)), data);
        EXPECT_EQ(Inflate(ZlibCompress(data, 9, -15), true), data);
    }
}

TEST(FlateDecode, ReadsTheSourceInAnyWindowSize)
{
    const Bytes data = CompressibleBytes(50000, 3);
    const Bytes encoded = ZlibCompress(data);
    // With a chunk of 1 even the two-byte zlib header arrives in separate windows, so the decoder
    // has to keep its state across refills.
    for (std::size_t chunk : {1u, 7u, 4096u}) {
        FlateDecode f(new ChunkedSource(encoded, chunk));
        EXPECT_EQ(ReadAll(f), data) << chunk;
    }
}

TEST(FlateDecode, TruncatedStreamYieldsAPrefixWithoutError)
{
    const Bytes data = CompressibleBytes(100000, 11);
    const Bytes encoded = ZlibCompress(data);
    for (double fraction : {0.0, 0.01, 0.25, 0.5, 0.99}) {
        SCOPED_TRACE(fraction);
        // The fraction 0.0 gives an empty source, which must count as an empty result and not as
        // an error.
        const Bytes cut(encoded.begin(),
                        encoded.begin() + static_cast<std::ptrdiff_t>(encoded.size() * fraction));
        Bytes out;
        EXPECT_NO_THROW(out = Inflate(cut));
        // Everything zlib can inflate from the cut stream.
        Bytes expected(data.size());
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytes::value_type*>(cut.data());
        z.avail_in = static_cast<uInt>(cut.size());
        z.next_out = expected.data();
        z.avail_out = static_cast<uInt>(expected.size());
        // The return value is not checked because a cut stream cannot reach its end. Z_SYNC_FLUSH
        // makes zlib put out as much as it can, and the output buffer holds all the data, so only
        // the missing input limits total_out.
        inflate(&z, Z_SYNC_FLUSH);
        expected.resize(z.total_out);
        inflateEnd(&z);
        EXPECT_EQ(out, expected);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
        // The shortest cuts may yield little or nothing, so a minimum is required only from a
        // quarter on: more than 20000 of the 100000 bytes.
        if (fraction >= 0.25) {
            EXPECT_GT(out.size(), data.size() / 5);
        }
    }
}

TEST(FlateDecode, DamageEndsTheDataQuietly)
{
    const Bytes data = CompressibleBytes(20000, 5);
    Bytes encoded = ZlibCompress(data);

    Bytes bad_header = encoded;
    // The first two header bytes, read as a big-endian number, must be a multiple of 31. Raising
    // the first from 0x78 to 0x79 adds 256, which is 8 more than a multiple of 31, so the check
    // fails.
    bad_header[0] = 0x79;  // not a deflate header
    EXPECT_TRUE(Inflate(bad_header).empty());

    // A raw deflate stream is not taken for a zlib stream.
    EXPECT_TRUE(Inflate(ZlibCompress(data, 6, -15)).empty());

    // A damaged checksum: everything is delivered, no error.
    Bytes bad_sum = encoded;
    // The last byte belongs to the checksum that follows the compressed data, so all the data can
    // be inflated before the mismatch is found.
    bad_sum.back() ^= 0xFF;
    EXPECT_EQ(Inflate(bad_sum), data);

    // Garbage in the middle: a prefix of the data.
    Bytes middle = encoded;
    for (std::size_t i = middle.size() / 2; i < middle.size() / 2 + 16; ++i) middle[i] = 0xFF;
    const Bytes out = Inflate(middle);
    // This must stop the test on failure, because the comparison below would otherwise read past
    // the end of data.
    ASSERT_LE(out.size(), data.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

TEST(FlateDecode, LeavesBytesAfterTheStreamInTheSource)
{
    const Bytes data = CompressibleBytes(9000, 2);
    Bytes encoded = ZlibCompress(data);
    const Bytes trailer = ToBytes("endstream\nendobj");
    encoded.insert(encoded.end(), trailer.begin(), trailer.end());
    // The last chunk size is larger than the whole input, so stream and trailer arrive in one
    // window and the decoder must consume only the part that zlib used.
    for (std::size_t chunk : {1u, 5u, 100000u}) {
        // The decoder owns the source; the plain pointer stays usable for the check below as long
        // as f lives.
        auto* src = new ChunkedSource(encoded, chunk);
        FlateDecode f(src);
        EXPECT_EQ(ReadAll(f), data);
        EXPECT_EQ(src->Unread(), trailer.size()) << chunk;
    }
}

TEST(FlateDecode, EndIsFinal)
{
    FlateDecode f(NewSource(ZlibCompress(ToBytes("abc"))));
    EXPECT_EQ(ReadAll(f), ToBytes("abc"));
    EXPECT_EQ(f.Size(), 0u);
    EXPECT_EQ(f.Size(), 0u);
    EXPECT_STREQ(f.GetName(), "FlateDecode");
}

TEST(FlateEncode, RoundTripsThroughFlateDecode)
{
    // 255, 256 and 257 surround the 256-byte encoder buffer set in Encode, so the last buffer is
    // nearly full, exactly full, or followed by a single byte.
    for (std::size_t size : {0u, 1u, 255u, 256u, 257u, 100000u}) {
        SCOPED_TRACE(size);
        const Bytes data = CompressibleBytes(size, 9);
        EXPECT_EQ(Inflate(Encode(data)), data);
        // Level 1 with one byte per write.
        EXPECT_EQ(Inflate(Encode(data, 1, 1)), data);
        const Bytes noise = RandomBytes(size, 9);
        EXPECT_EQ(Inflate(Encode(noise, 9, 333)), noise);
    }
}

TEST(FlateEncode, EmptyStreamIsTheEmptyZlibStream)
{
    // With no data the loop in Encode writes nothing, so these eight bytes come from the flush
    // alone.
    EXPECT_EQ(Encode(Bytes()), (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(FlateEncode, LevelIsClampedToTheZlibRange)
{
    const Bytes data = CompressibleBytes(30000, 4);
    // 12 is brought down to 9 and -5 up to -1, which is zlib's default level.
    EXPECT_EQ(Encode(data, 12), Encode(data, 9));
    EXPECT_EQ(Encode(data, -5), Encode(data, -1));
    // The match with the reference is byte for byte, so the other deflate settings of the encoder
    // must agree with those in ZlibCompress too.
    EXPECT_EQ(Encode(data, -1), ZlibCompress(data, Z_DEFAULT_COMPRESSION));
    // Level 0 stores without compressing, so equal output here would mean that the level is
    // ignored.
    EXPECT_NE(Encode(data, 0), Encode(data, 9));
}

TEST(FlateEncode, NamesItsDecoder)
{
    FlateEncode enc(new MemoryFilter(64, false));
    EXPECT_STREQ(enc.GetName(), "FlateEncode");
    EXPECT_STREQ(enc.GetDecodeName(), "FlateDecode");
}

TEST(FlateEncode, SecondFlushAddsNothing)
{
    auto* sink = new MemoryFilter(64, false);
    FlateEncode enc(sink);
    FilterWriter w(enc);
    w.WriteString("some text");
    w.Flush();
    const Bytes once = Contents(*sink);
    // Called on the encoder itself, past the writer, after the stream has already been ended.
    enc.Flush();
    EXPECT_EQ(Contents(*sink), once);
    EXPECT_EQ(Inflate(once), ToBytes("some text"));
}

TEST(FlateEncode, RefusingSinkIsAnError)
{
    {
        // Only at the flush does anything reach the sink.
        FlateEncode enc(new RefusingSink);
        FilterWriter w(enc);
        w.WriteString("abc");
        ExpectError([&] { w.Flush(); }, "The attached stream is corrupt");
    }
    {
        // A full buffer is compressed on the way.
        FlateEncode enc(new RefusingSink, -1, 256);
        FilterWriter w(enc);
        // Random bytes hardly compress, so output has to reach the sink during the write.
        // Compressible data could stay inside zlib until a flush.
        const Bytes data = RandomBytes(5000, 1);
        ExpectError([&] { w.WriteBuffer(data.data(), data.size()); },
                    "The attached stream is corrupt");
    }
    {
        // No sink attached yet.
        FlateEncode enc(nullptr);
        // Even an empty stream has bytes to deliver, so flushing fails without a sink although
        // nothing was written.
        ExpectError([&] { enc.Flush(); }, "The attached stream is corrupt");
    }
}

TEST(FlateEncode, SinkCanBeAttachedLater)
{
    FlateEncode enc(nullptr);
    auto* sink = new MemoryFilter(64, false);
    // Has to happen before the flush, the first moment at which these few bytes need a sink.
    enc.AttachFilter(sink);
    FilterWriter w(enc);
    w.WriteString("late");
    w.Flush();
    EXPECT_EQ(Inflate(Contents(*sink)), ToBytes("late"));
}
