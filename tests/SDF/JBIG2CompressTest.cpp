// Re-encoding of queued 1-bit images as JBIG2 on save: grouping into shared globals streams,
// the clamped parameters, object numbers and entries kept, pixels kept through a save, and the
// failure rules (an unreadable image ends the run, a page that cannot be installed stays).

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/JBIG2/Jbig2Encoder.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/JBIG2Compress.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;
using Filters::JBIG2::Jbig2EncodeParams;
using Filters::JBIG2::Jbig2Encoder;

namespace {

// Pixel rows of `width` x `height`: a pattern that differs per seed, padding bits 0.
std::string Pixels(int width, int height, int seed)
{
    // Rounds up to whole bytes: a width of 13 takes 2 bytes per row.
    const int row_bytes = (width + 7) / 8;
    std::string out;
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < row_bytes; ++i) {
            // The cast keeps the low byte. For seed 3, row 1, byte 0: 37 + 0 + 219 = 256, and 256
            // ^ 8 = 264, which leaves 0x08.
            std::uint8_t b = std::uint8_t((y * 37 + i * 11 + seed * 73) ^ (y << seed));
            // Clears the unused low bits of the last byte in a row. Width 13 uses 5 bits of it, so
            // the mask is 0xFF << 3, or 0xF8 as a byte. A width that is a multiple of 8 must skip
            // this, since a shift by 8 would wipe the whole byte.
            if (i == row_bytes - 1 && width % 8) b &= std::uint8_t(0xFF << (8 - width % 8));
            out += char(b);
        }
    }
    return out;
}

// The rows with the padding bits past `width` cleared.
struct ImageSpec {
    // num is the object number and also the seed for Pixels, so the expected pixels can be
    // computed again from the spec alone.
    int num, width, height;
    // Further dictionary entries, put into the object text unchanged.
    std::string extra;
};

// Images 3, 4, 5 (plain, an image mask with Decode, Flate-compressed with an odd width), 6
// without Height, 7 with 8 bits per component.
const std::vector<ImageSpec> kImages = {
    {3, 24, 10, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Foo (kept)"},
    {4, 16, 7, "/ImageMask true /Decode [1 0]"},
    {5, 13, 9, "/ColorSpace /DeviceGray /BitsPerComponent 1"},
};

std::string ImagesFile()
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The /Images array makes all five images reachable from the catalog.
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 /Images [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] >>");
    for (const ImageSpec& s : kImages) {
        std::string data = Pixels(s.width, s.height, s.num);
        std::string filter;
        // Only image 5 is stored compressed, so its pixels have to be decoded before they can be
        // encoded again. The data is replaced before its size is written as /Length.
        if (s.num == 5) {
            data = Deflate(data);
            filter = " /Filter /FlateDecode";
        }
        b.Obj(s.num, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(s.width) +
                         " /Height " + std::to_string(s.height) + " " + s.extra + filter +
                         " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                         "\nendstream");
    }
    // With 1 bit per component this image is accepted into the queue; the lack of Height only
    // shows when its pixels are to be read.
    b.Obj(6, "<< /Subtype /Image /Width 8 /BitsPerComponent 1 /Length 2 >>\nstream\nab\nendstream");
    b.Obj(7,
          "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /Length 1 >>\nstream\n"
          "a\nendstream");
    return b.Build();
}

// True only when Filter is the single name JBIG2Decode; a missing Filter or an array of filters
// gives false.
bool IsJbig2(Obj* image)
{
    Obj* filter = image->FindObj("Filter");
    return filter && filter->IsName() && std::string(filter->GetName()) == "JBIG2Decode";
}

// Gives the object number of the globals stream, so equal results mean a shared stream. Call it
// only for an image that IsJbig2 accepts, as it expects DecodeParms and JBIG2Globals to be there.
std::uint32_t GlobalsOf(Obj* image)
{
    return image->FindObj("DecodeParms")->FindObj("JBIG2Globals")->GetObjNum();
}

// Queues the images in order; returns the document.
std::unique_ptr<SDFDoc> Queued(const std::vector<int>& nums, int group_size)
{
    // The order of nums matters, because groups are cut from the queue in that order. The group
    // size is set after queueing but before compression, which is when it is used.
    auto doc = OpenBytes(ImagesFile());
    for (int n : nums) {
        EXPECT_TRUE(doc->QueueJBIG2Image(doc->GetObj(std::uint32_t(n)))) << n;
    }
    doc->SetJBIG2GroupSize(group_size);
    return doc;
}

TEST(JBIG2Compress, GroupsShareOneGlobalsStream)
{
    struct Case {
        int group_size;
        // Size 2 cuts 3, 4, 5 into [3, 4] and [5], hence {3, 3, 5}. Sizes 0 and -2 act like 1, and
        // 50, more than the queue holds, gives one group.
        std::vector<int> first_of_group;  // per image: which image's globals it shares
    } cases[] = {
        {0, {3, 4, 5}}, {-2, {3, 4, 5}}, {1, {3, 4, 5}},
        {2, {3, 3, 5}}, {3, {3, 3, 3}},  {50, {3, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group_size);
        auto doc = Queued({3, 4, 5}, c.group_size);
        Filters::JBIG2::JBIG2Compress(*doc);
        // The run empties the queue, so a later save does not encode the same images twice.
        EXPECT_EQ(doc->GetImpl()->GetJBIG2QueueSize(), 0u);
        std::set<std::uint32_t> globals;
        for (int i = 0; i < 3; ++i) {
            Obj* image = doc->GetObj(std::uint32_t(3 + i));
            ASSERT_TRUE(IsJbig2(image));
            globals.insert(GlobalsOf(image));
            EXPECT_EQ(GlobalsOf(image), GlobalsOf(doc->GetObj(std::uint32_t(c.first_of_group[i]))));
        }
        // Also rules out that two groups share a stream: {3, 3, 5} has two distinct values, so two
        // globals streams are expected.
        EXPECT_EQ(globals.size(),
                  std::set<int>(c.first_of_group.begin(), c.first_of_group.end()).size());
    }
}

TEST(JBIG2Compress, ImagesKeepNumbersEntriesAndPixelsThroughASave)
{
    auto doc = Queued({3, 4, 5}, 2);
    // Nothing calls JBIG2Compress here; saving runs it on the queued images.
    const std::string saved = SaveBytes(*doc, 0);
    auto reopened = OpenBytes(saved);
    for (const ImageSpec& s : kImages) {
        SCOPED_TRACE(s.num);
        Obj* image = reopened->GetObj(std::uint32_t(s.num));
        ASSERT_TRUE(IsJbig2(image));
        EXPECT_EQ(image->FindObj("Width")->GetNumber(), s.width);
        EXPECT_EQ(image->FindObj("Height")->GetNumber(), s.height);
        EXPECT_STREQ(image->FindObj("Subtype")->GetName(), "Image");
        // Masks the bits past the width in the decoded rows, since Pixels sets them to 0 and only
        // real pixels should be compared.
        EXPECT_EQ(MaskRowPadding(StreamText(image), s.width), Pixels(s.width, s.height, s.num));
    }
    // Entries that have nothing to do with the encoding survive, even an unknown one like Foo.
    Obj* first = reopened->GetObj(3);
    EXPECT_EQ(StringText(first->FindObj("Foo")), "kept");
    EXPECT_STREQ(first->FindObj("ColorSpace")->GetName(), "DeviceGray");
    Obj* mask = reopened->GetObj(4);
    EXPECT_TRUE(mask->FindObj("ImageMask")->GetBool());
    EXPECT_EQ(mask->FindObj("Decode")->GetAt(0)->GetNumber(), 1);
    // The image that was Flate-compressed no longer is.
    EXPECT_FALSE(reopened->GetObj(5)->FindObj("DecodeParms")->IsArray());
}

TEST(JBIG2Compress, QueueTakesOnlyOneBitImageStreams)
{
    auto doc = OpenBytes(ImagesFile());
    EXPECT_FALSE(doc->QueueJBIG2Image(doc->GetObj(7)));                    // 8 bits per component
    EXPECT_FALSE(doc->QueueJBIG2Image(doc->GetObj(1)));                    // not a stream
    EXPECT_FALSE(doc->QueueJBIG2Image(doc->GetObj(2)->FindObj("Count")));  // direct
    EXPECT_FALSE(doc->QueueJBIG2Image(nullptr));
    EXPECT_EQ(doc->GetImpl()->GetJBIG2QueueSize(), 0u);
    // An empty queue changes nothing.
    const std::size_t size = doc->XRefSize();
    Filters::JBIG2::JBIG2Compress(*doc);
    EXPECT_EQ(doc->XRefSize(), size);
    EXPECT_FALSE(IsJbig2(doc->GetObj(3)));
}

TEST(JBIG2Compress, AnUnreadableImageEndsTheRun)
{
    // Groups of 2: [3, 4] are replaced, [6 (no Height), 5] stay, as does everything after.
    auto doc = Queued({3, 4, 6, 5}, 2);
    Filters::JBIG2::JBIG2Compress(*doc);
    EXPECT_TRUE(IsJbig2(doc->GetObj(3)));
    EXPECT_TRUE(IsJbig2(doc->GetObj(4)));
    // The group is replaced as a whole or not at all at this stage: image 5 is readable but shares
    // its group with 6, so it stays as well.
    EXPECT_FALSE(IsJbig2(doc->GetObj(6)));
    EXPECT_FALSE(IsJbig2(doc->GetObj(5)));
    // The images left over are dropped from the queue, not kept for another try.
    EXPECT_EQ(doc->GetImpl()->GetJBIG2QueueSize(), 0u);
    EXPECT_EQ(StreamText(doc->GetObj(5)), Pixels(13, 9, 5));
}

// An encoder that records its parameters and fails to produce page 1.
Jbig2EncodeParams g_params;
// Matches the factory type that Jbig2Encoder::SetFactory takes. The encoder is created inside
// JBIG2Compress, out of the tests' reach, so the parameters are copied to g_params for them to
// inspect.
std::unique_ptr<Jbig2Encoder> FailingSecondPage(const Jbig2EncodeParams& params)
{
    g_params = params;
    class Encoder : public Jbig2Encoder {
    public:
        void AddPage(const Filters::JBIG2::Jbig2PageBits& page) override
        {
            // Kept because ProducePage is later asked for pages by index, counted in the order
            // they were added.
            m_pages.push_back(page);
        }
        std::vector<std::uint8_t> PagesComplete() override { return {}; }
        std::vector<std::uint8_t> ProducePage(std::size_t index, int, int) override
        {
            // The index starts at 0, so this hits the second image of a group: number 4 when 3, 4
            // and 5 are queued together.
            if (index == 1) throw Common::Exception("no page", "false", 0, "test", "test");
            return Filters::JBIG2::Jbig2EncodeGenericPage(m_pages[index], 0, 0, 0);
        }

    private:
        std::vector<Filters::JBIG2::Jbig2PageBits> m_pages;
    };
    return std::make_unique<Encoder>();
}

class JBIG2CompressFactory : public ::testing::Test {
protected:
    void SetUp() override { Jbig2Encoder::SetFactory(&FailingSecondPage); }
    // The factory is shared by the whole program, so leaving it set would make later tests use the
    // failing encoder.
    void TearDown() override { Jbig2Encoder::SetFactory(nullptr); }
};

TEST_F(JBIG2CompressFactory, APageThatFailsStaysAndTheGroupGoesOn)
{
    auto doc = Queued({3, 4, 5}, 3);
    // Numbers from here on can only belong to objects that the run adds.
    const std::size_t size = doc->XRefSize();
    Filters::JBIG2::JBIG2Compress(*doc);
    EXPECT_TRUE(IsJbig2(doc->GetObj(3)));
    EXPECT_FALSE(IsJbig2(doc->GetObj(4)));
    EXPECT_EQ(StreamText(doc->GetObj(4)), Pixels(16, 7, 4));
    // Image 5 comes after the failing page in the same group and is still replaced. This differs
    // from an image that cannot be read, which ends the run.
    EXPECT_TRUE(IsJbig2(doc->GetObj(5)));
    // Only the globals stream remains as a new object; the new streams' entries are free.
    std::size_t in_use = 0;
    for (std::size_t n = size; n < doc->XRefSize(); ++n) {
        if (!doc->GetImpl()->FindEntry(std::uint32_t(n))->IsFree()) ++in_use;
    }
    EXPECT_EQ(in_use, 1u);
}

TEST_F(JBIG2CompressFactory, ThresholdIsClampedAndWeightFixed)
{
    // Each pair is the value given and the value the encoder receives. The range is 0.1 to 1.0:
    // 1.5 drops to 1.0, 0.05 and -3 rise to 0.1, and 0.85 passes unchanged.
    const std::pair<double, float> cases[] = {{1.5, 1.0f}, {0.05, 0.1f}, {0.85, 0.85f}, {-3, 0.1f}};
    for (const auto& [given, used] : cases) {
        // One image in a group of one only asks for page 0, so the encoder's failure on page 1
        // does not come into play.
        auto doc = Queued({3}, 1);
        doc->SetJBIG2Threshold(given);
        Filters::JBIG2::JBIG2Compress(*doc);
        EXPECT_FLOAT_EQ(g_params.threshold, used) << given;
        EXPECT_FLOAT_EQ(g_params.weight, 0.5f);
        EXPECT_FALSE(g_params.full_headers);
        EXPECT_FALSE(g_params.refine);
    }
}

}  // namespace
