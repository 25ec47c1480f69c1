// The JBIG2Decode filter: assembling globals and page data from filters, the one window of
// inverted rows, its end, its error, and decodes from several threads.

#include <gtest/gtest.h>

#include <thread>

#include "Filters/DecoderTestUtil.h"
#include "Filters/JBIG2/Jbig2TestUtil.h"

using namespace mvn::test::jbig2;
using mvn::Filters::JBIG2Decode;

namespace {

Bytes PageStream(const Image& img, std::uint32_t first_number = 0)
{
    Segment page;
    page.number = first_number;
    page.type = 48;
    page.data = PageInfo(std::uint32_t(img.w), std::uint32_t(img.h));
    Segment region;
    region.number = first_number + 1;
    region.type = 38;
    region.data = GenericRegionData(img, 0, 0, 0, true);
    Bytes b = SegmentBytes(page);
    Append(b, SegmentBytes(region));
    return b;
}

// Globals made of `count` tables segments, which the page does not use.
Bytes TablesGlobals(int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i) {
        Segment t;
        t.number = std::uint32_t(100 + i);
        t.type = 53;
        t.page = 0;
        // HTPS 2, HTRS 1, values 0..1: one line (prefix 1 bit), lower and upper lines (2 bits).
        t.data = {0x02, 0, 0, 0, 0, 0, 0, 0, 2, 0x74};
        Append(b, SegmentBytes(t));
    }
    return b;
}

TEST(JBIG2Decode, OneWindowOfInvertedRowsThenTheEnd)
{
    Image img(10, 3);
    img.Set(0, 0, 1);
    img.Set(9, 2, 1);
    const Bytes data = PageStream(img);
    JBIG2Decode f(mvn::test::NewSource(data), nullptr);
    EXPECT_STREQ(f.GetName(), "JBIG2Decode");
    ASSERT_EQ(f.Size(), 6u);
    const std::uint8_t* w = f.Begin();
    // A set bit is white: black (0, 0) gives 0x7F; the padding bits of each row are set too.
    EXPECT_EQ(w[0], 0x7F);
    EXPECT_EQ(w[1], 0xFF);
    EXPECT_EQ(w[2], 0xFF);
    EXPECT_EQ(w[5], 0xBF);
    f.Consume(6);
    EXPECT_EQ(f.Size(), 0u);
    EXPECT_EQ(f.Process(), 0u);
}

TEST(JBIG2Decode, GlobalsAndDataInSmallWindows)
{
    // Globals longer than one 2000-byte step, read through 7-byte windows: no filler may end up
    // between the globals and the page data.
    const Image img = MakeTextImage(120, 50, 3, 24, 16);
    for (int count : {0, 1, 80, 143, 300}) {
        const Bytes globals = TablesGlobals(count);
        const Bytes data = PageStream(img, 1);
        auto* gsrc = count ? new mvn::test::ChunkedSource(globals, 7) : nullptr;
        JBIG2Decode f(new mvn::test::ChunkedSource(data, 7), gsrc);
        mvn::Filters::FilterReader r(f);
        Bytes out;
        r.ReadAll(out);
        EXPECT_EQ(FromFilterRows(out, 120), img)
            << count << " tables segments (" << globals.size() << " bytes)";
    }
}

TEST(JBIG2Decode, StandaloneFile)
{
    const Image img = MakeTextImage(64, 20, 4, 12, 10);
    Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
    Append(file, PageStream(img));
    Segment eop;
    eop.number = 2;
    eop.type = 49;
    Append(file, SegmentBytes(eop));
    EXPECT_EQ(Decode(file, 64), img);
}

TEST(JBIG2Decode, EmptyStreamFails)
{
    JBIG2Decode f(mvn::test::NewSource({}), nullptr);
    try {
        f.Size();
        FAIL() << "expected an error";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "An error occurred while decoding JBIG2 stream");
    }
    // Once failed, the filter stays at its end.
    EXPECT_EQ(f.Process(), 0u);
}

TEST(JBIG2Decode, SeveralThreadsDecodeOneAtATime)
{
    std::vector<Image> images;
    std::vector<Bytes> streams;
    for (int i = 0; i < 6; ++i) {
        images.push_back(MakeTextImage(300, 120, 10 + std::uint64_t(i), 30, 20));
        streams.push_back(PageStream(images.back()));
    }
    std::vector<int> ok(6, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k)
                ok[std::size_t(i)] +=
                    Decode(streams[std::size_t(i)], 300) == images[std::size_t(i)];
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ok[std::size_t(i)], 5) << "thread " << i;
}

}  // namespace
