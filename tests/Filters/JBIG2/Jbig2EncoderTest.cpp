// The JBIG2 encoder: every page it codes decodes back to the same bits with the JBIG2Decode
// filter and, where installed, with jbig2dec; the context operations keep their order.

#include <gtest/gtest.h>

#include "Common/Exception.h"
#include "Filters/JBIG2/Jbig2Encoder.h"
#include "Filters/JBIG2/Jbig2TestUtil.h"

namespace mvn::test::jbig2 {
namespace {

using Filters::JBIG2::Jbig2EncodeParams;
using Filters::JBIG2::Jbig2Encoder;
using Filters::JBIG2::Jbig2PageBits;

// The image in the encoder's page form; padding bits past the width are set to 1, which the
// encoder must ignore.
Jbig2PageBits ToPage(const Image& img)
{
    Jbig2PageBits page = Jbig2PageBits::Make(std::uint32_t(img.w), std::uint32_t(img.h));
    for (int y = 0; y < img.h; ++y) {
        std::uint8_t* row = page.Row(std::uint32_t(y));
        std::copy_n(img.data.begin() + std::ptrdiff_t(std::size_t(y) * img.stride), img.stride,
                    row);
        if (img.w % 8) row[img.stride - 1] |= std::uint8_t(0xFF >> (img.w % 8));
        std::fill(row + img.stride, row + page.stride, std::uint8_t(0xFF));
    }
    return page;
}

Image Random(int w, int h, std::uint64_t seed, int density_percent)
{
    Image img(w, h);
    Rng rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.Set(x, y, rng.Uniform(100) < density_percent);
    return img;
}

Image Filled(int w, int h, int v)
{
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.Set(x, y, v);
    return img;
}

// Rows repeating in runs (typical prediction), with a lone pixel at each edge.
Image Banded(int w, int h)
{
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        if ((y / 3) % 2) {
            for (int x = y % 5; x < w; x += 7) img.Set(x, y, 1);
        }
    }
    img.Set(0, 0, 1);
    img.Set(w - 1, h - 1, 1);
    return img;
}

struct Case {
    const char* name;
    Image image;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (int w : {1, 2, 7, 8, 9, 31, 32, 33, 63, 65}) {
        cases.push_back({"random", Random(w, 5 + w % 4, std::uint64_t(w), 50)});
    }
    cases.push_back({"blank", Image(100, 40)});
    cases.push_back({"black", Filled(77, 30, 1)});
    cases.push_back({"sparse", Random(300, 120, 7, 2)});
    cases.push_back({"dense", Random(129, 60, 8, 97)});
    cases.push_back({"banded", Banded(203, 61)});
    cases.push_back({"one row", Random(6000, 1, 9, 30)});
    cases.push_back({"one column", Random(1, 300, 10, 50)});
    cases.push_back({"text", MakeTextImage(850, 400, 11)});
    cases.push_back({"wide text", MakeTextImage(6000, 90, 12, 30, 20)});
    return cases;
}

TEST(Jbig2Encoder, PagesDecodeToTheirBits)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.image.w) + "x" +
                     std::to_string(c.image.h));
        const Bytes data = Filters::JBIG2::Jbig2EncodeGenericPage(ToPage(c.image), 0, 0, 0);
        const Bytes globals;
        EXPECT_EQ(Decode(data, c.image.w, &globals), c.image);
        if (auto ref = DecodeWithJbig2dec(data)) {
            EXPECT_EQ(*ref, c.image) << "jbig2dec disagrees";
        }
    }
}

TEST(Jbig2Encoder, CompressesTextAndBlankPages)
{
    const Image text = MakeTextImage(2550, 400, 3);
    const Bytes coded = Filters::JBIG2::Jbig2EncodeGenericPage(ToPage(text), 0, 0, 0);
    EXPECT_LT(coded.size(), text.data.size() / 8);
    // A blank page costs a few bytes whatever its size.
    const Bytes blank = Filters::JBIG2::Jbig2EncodeGenericPage(ToPage(Image(2550, 3300)), 0, 0, 0);
    EXPECT_LT(blank.size(), 80u);
}

TEST(Jbig2Encoder, ContextProducesPagesInOrderWithResolution)
{
    std::unique_ptr<Jbig2Encoder> enc = Jbig2Encoder::Create(Jbig2EncodeParams());
    const Image a = Random(40, 10, 1, 50), b = MakeTextImage(120, 60, 2);
    enc->AddPage(ToPage(a));
    enc->AddPage(ToPage(b));
    const Bytes globals = enc->PagesComplete();
    EXPECT_THROW(enc->AddPage(ToPage(a)), Common::Exception);
    const Bytes second = enc->ProducePage(1, 300, 200);
    const Bytes first = enc->ProducePage(0, 0, 0);
    EXPECT_THROW(enc->ProducePage(2, 0, 0), Common::Exception);
    EXPECT_EQ(Decode(first, a.w, &globals), a);
    EXPECT_EQ(Decode(second, b.w, &globals), b);
    // The page information carries the resolution (bytes 19..26 after its 11-byte header).
    ASSERT_GT(second.size(), 27u);
    EXPECT_EQ(second[11 + 11], 300 & 0xFF);
    EXPECT_EQ(second[11 + 15], 200);
}

}  // namespace
}  // namespace mvn::test::jbig2
