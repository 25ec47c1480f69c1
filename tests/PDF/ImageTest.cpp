// The image and form XObject views: compression kinds, the JPEG 2000 rules, sizes, defaults,
// and the form's bounding box, group and matrix.

#include "PDF/Image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/FormXObj.h"
#include "PDF/PDFTestObjects.h"

using mvn::PDF::ColorSpace;
using mvn::PDF::FormXObj;
using mvn::PDF::Image;
using mvn::PDF::ImageDataSize;
using mvn::PDF::Rect;
using mvn::test::ErrorOf;
using mvn::test::MakeStream;
using mvn::test::ParseObj;

namespace {

std::vector<std::uint8_t> ReadJPX(const char* name)
{
    // Binary mode keeps line-end bytes in the code streams from being translated on platforms that
    // do so. A file that can't be opened gives an empty vector and no error here.
    std::ifstream f(std::string(MVN_TEST_DATA_DIR) + "/JPX/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(Image, CompressionKindFromTheFilter)
{
    struct Case {
        const char* dict;
        Image::CompressionType kind;
    };
    // In [/FlateDecode /RunLengthDecode /ASCIIHexDecode], run length replaces Flate as the later
    // general decoder, and ASCIIHexDecode has no kind of its own, so the answer stays e_rle. With
    // a codec the order has no effect: DCTDecode is reported both before and after FlateDecode.
    const Case cases[] = {
        {"<< >>", Image::e_none},
        {"<< /Filter /JBIG2Decode >>", Image::e_jbig2},
        {"<< /Filter /CCITTFaxDecode >>", Image::e_ccitt},
        {"<< /Filter /DCTDecode >>", Image::e_dct},
        {"<< /Filter /JPXDecode >>", Image::e_jpx},
        {"<< /Filter /FlateDecode >>", Image::e_flate},
        {"<< /Filter /LZWDecode >>", Image::e_lzw},
        {"<< /Filter /RunLengthDecode >>", Image::e_rle},
        {"<< /Filter /Fl >>", Image::e_none},  // abbreviations are not recognised
        {"<< /Filter /ASCII85Decode >>", Image::e_none},
        // A codec decides wherever it is; otherwise the last general decoder.
        {"<< /Filter [/FlateDecode /DCTDecode] >>", Image::e_dct},
        {"<< /Filter [/DCTDecode /FlateDecode] >>", Image::e_dct},
        {"<< /Filter [/ASCII85Decode /FlateDecode] >>", Image::e_flate},
        {"<< /Filter [/FlateDecode /RunLengthDecode /ASCIIHexDecode] >>", Image::e_rle},
        {"<< /Filter [1 (x) /LZWDecode 2] >>", Image::e_lzw},  // non-names skipped
        {"<< /Filter [] >>", Image::e_none},
        {"<< /Filter 5 >>", Image::e_none},
    };
    for (const Case& c : cases) {
        // The view is built from a bare pointer, so the stream's holder is kept in scope for as
        // long as the view is used.
        auto stream = MakeStream(c.dict, std::string());
        Image image(stream.get());
        EXPECT_EQ(image.GetCompressionType(), c.kind) << c.dict;
        EXPECT_EQ(image.IsJPX(), c.kind == Image::e_jpx) << c.dict;
    }
}

TEST(Image, EntriesAndDefaults)
{
    // Width is fractional and SMask is a plain number on purpose: the width is cut to 7, not
    // rounded to 8, and the soft mask entry is handed back without a check that it is a stream.
    auto stream = MakeStream(
        "<< /Width 7.9 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [0 1 0 1 0 1]"
        " /Interpolate true /Intent /Perceptual /Mask [1 2 3 4 5 6] /SMask 9 >>",
        std::string("abc"));
    Image image(stream.get());
    EXPECT_EQ(image.GetImageWidth(), 7);
    EXPECT_EQ(image.GetImageHeight(), 3);
    EXPECT_EQ(image.GetImageColorSpace().GetType(), ColorSpace::e_device_rgb);
    EXPECT_EQ(image.GetComponentNum(), 3);
    EXPECT_EQ(image.GetBitsPerComponent(), 8);
    ASSERT_NE(image.GetDecodeArray(), nullptr);
    EXPECT_EQ(image.GetDecodeArray()->Size(), 6u);
    EXPECT_TRUE(image.IsImageInterpolate());
    EXPECT_FALSE(image.IsImageMask());
    // The intent is reported as a number: 3 for Perceptual here. Further down, an absent entry
    // gives 1, while a name that is not known gives 4, so the two cases stay distinct.
    EXPECT_EQ(image.GetImageRenderingIntent(), 3);
    ASSERT_NE(image.GetMask(), nullptr);
    EXPECT_TRUE(image.GetMask()->IsArray());
    ASSERT_NE(image.GetSoftMask(), nullptr);
    // The size comes from the entries and not from the data: a row is 168 bits or 21 bytes, and
    // three rows make 63, although the stream holds only three bytes.
    EXPECT_EQ(image.GetImageDataSize(), (3 * 8 * 7 + 7) / 8 * 3);
    // The caller owns the filter that GetImageData returns, and the reader only borrows it, so the
    // filter is declared first and destroyed last.
    std::unique_ptr<mvn::Filters::Filter> data(image.GetImageData());
    mvn::Filters::FilterReader reader(data.get());
    std::vector<std::uint8_t> bytes;
    reader.ReadAll(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");

    // An image mask written without BitsPerComponent and without ColorSpace.
    auto mask = MakeStream("<< /Width 9 /Height 2 /ImageMask true >>", std::string());
    Image mask_image(mask.get());
    EXPECT_TRUE(mask_image.IsImageMask());
    // The single bit and the single component follow from ImageMask alone. The colour space is
    // null here, so code that handles masks can't count on having one.
    EXPECT_EQ(mask_image.GetBitsPerComponent(), 1);
    EXPECT_TRUE(mask_image.GetImageColorSpace().IsNull());
    EXPECT_EQ(mask_image.GetComponentNum(), 1);
    EXPECT_EQ(mask_image.GetImageDataSize(), 4);  // two rows of 9 bits: 2 bytes each
    EXPECT_EQ(mask_image.GetDecodeArray(), nullptr);
    EXPECT_EQ(mask_image.GetMask(), nullptr);
    EXPECT_EQ(mask_image.GetSoftMask(), nullptr);
    EXPECT_FALSE(mask_image.IsImageInterpolate());
    EXPECT_EQ(mask_image.GetImageRenderingIntent(), 1);  // RelativeColorimetric

    // Unknown intent names give 4.
    auto other = MakeStream("<< /Intent /Foo >>", std::string());
    EXPECT_EQ(Image(other.get()).GetImageRenderingIntent(), 4);
}

TEST(Image, MissingOrWrongEntriesRaiseTheObjectLayersErrors)
{
    // Each entry fails in its own way: Width is absent, ImageMask is a number where a boolean is
    // needed, and BitsPerComponent is a name where a number is needed.
    auto stream =
        MakeStream("<< /Height 2 /ImageMask 1 /BitsPerComponent /Eight >>", std::string());
    // Building the view over these entries raises nothing. An error appears only when the getter
    // for the bad entry is called, which is why the constructor stands outside ErrorOf.
    Image image(stream.get());
    EXPECT_EQ(ErrorOf([&] { image.GetImageWidth(); }),
              "The dictionary does not contain required key: Width");
    EXPECT_EQ(ErrorOf([&] { image.IsImageMask(); }),
              "GetBool() can't be invoked on Obj of this type.");
    EXPECT_EQ(ErrorOf([&] { image.GetBitsPerComponent(); }),
              "GetNumber() can't be invoked on Obj of this type.");
}

TEST(Image, DataSizeIsComputedIn64BitsAndZeroForEmptyFactors)
{
    struct Case {
        std::int64_t components, bits, width, height, size;
    };
    constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
    // Rows are padded to whole bytes before they are multiplied by the height: 9 pixels of 1 bit
    // take 2 bytes, so 3 rows take 6, where packing all 27 bits together would give 4. The square
    // of 0x7fffffff is just under 2 to the 62nd and still fits. A zero or negative factor gives 0,
    // also when it is the component count.
    const Case cases[] = {
        {3, 8, 10, 2, 60},
        {1, 1, 9, 3, 6},
        {4, 16, 1, 1, 8},
        // 100000 x 100000 RGB pixels: beyond 32 bits, exact in 64.
        {3, 8, 100000, 100000, 30000000000},
        {1, 8, 0x7fffffff, 0x7fffffff, std::int64_t(0x7fffffff) * 0x7fffffff},
        // Products beyond 64 bits saturate instead of wrapping.
        {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, k_max},
        {0, 8, 10, 10, 0},
        {3, 0, 10, 10, 0},
        {3, 8, 0, 10, 0},
        {3, 8, 10, -1, 0},
        {-3, 8, 10, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageDataSize(c.components, c.bits, c.width, c.height), c.size)
            << c.components << " " << c.bits << " " << c.width << " " << c.height;

    // Through the view: a huge declared image is not wrapped to a small or negative size.
    auto stream = MakeStream(
        "<< /Width 200000 /Height 200000 /ColorSpace /DeviceCMYK /BitsPerComponent 16 >>",
        std::string());
    // A row is 200000 * 4 * 16 / 8 = 1600000 bytes, and 200000 rows make 320000000000, which is
    // well beyond 32 bits.
    EXPECT_EQ(Image(stream.get()).GetImageDataSize(), std::int64_t(1600000) * 200000);
    auto huge = MakeStream(
        "<< /Width 2000000000 /Height 2000000000 /ColorSpace /DeviceCMYK /BitsPerComponent 16 >>",
        std::string());
    // A row is 16000000000 bytes, and 2000000000 of them make 3.2e19, above the 64-bit maximum of
    // about 9.2e18, so the size stops at that maximum.
    EXPECT_EQ(Image(huge.get()).GetImageDataSize(), k_max);
    auto negative = MakeStream("<< /Width -5 /Height 4 /ColorSpace /DeviceGray >>", std::string());
    EXPECT_EQ(Image(negative.get()).GetImageDataSize(), 0);
}

TEST(Image, JPEG2000Rules)
{
    // A stated space of more than three components is reported as DeviceRGB, with 8 bits and
    // no Decode array.
    auto cmyk = MakeStream(
        "<< /Filter /JPXDecode /ColorSpace /DeviceCMYK /BitsPerComponent 4 /Decode [1 0 1 0 1 0 1 "
        "0] /Width 1 /Height 1 >>",
        std::string());
    // The dictionary states four components, 4 bits and an inverting Decode array, so every value
    // expected below differs from what is written there. Code that reads the entries directly
    // would disagree with the view.
    Image cmyk_image(cmyk.get());
    EXPECT_EQ(cmyk_image.GetImageColorSpace().GetType(), ColorSpace::e_device_rgb);
    EXPECT_EQ(cmyk_image.GetComponentNum(), 3);
    EXPECT_EQ(cmyk_image.GetBitsPerComponent(), 8);
    EXPECT_EQ(cmyk_image.GetDecodeArray(), nullptr);

    // A stated gray space stays.
    auto gray = MakeStream("<< /Filter [/JPXDecode] /ColorSpace /DeviceGray >>", std::string());
    EXPECT_EQ(Image(gray.get()).GetImageColorSpace().GetType(), ColorSpace::e_device_gray);

    // An image mask keeps its Decode array.
    auto mask = MakeStream("<< /Filter /JPXDecode /ImageMask true /Decode [1 0] >>", std::string());
    // ImageMask makes the difference from the CMYK image above: under the same filter, a mask's
    // Decode array is still returned.
    EXPECT_NE(Image(mask.get()).GetDecodeArray(), nullptr);

    // Without ColorSpace the code stream's channels decide.
    struct Case {
        const char* file;
        ColorSpace::Type type;
    };
    // Only one channel gives DeviceGray, whether the code stream is bare or in a JP2 file. Four
    // channels are reported as DeviceRGB, in line with the rule for a stated DeviceCMYK.
    const Case cases[] = {
        {"gray8.j2k", ColorSpace::e_device_gray},  {"gray8.jp2", ColorSpace::e_device_gray},
        {"rgb8.jp2", ColorSpace::e_device_rgb},    {"cmyk8.j2k", ColorSpace::e_device_rgb},
        {"palette.jp2", ColorSpace::e_device_rgb},  // the palette expands one channel to three
        {"damaged.j2k", ColorSpace::e_device_rgb},  // unreadable headers count as colour
    };
    for (const Case& c : cases) {
        // The dictionary has no ColorSpace, so the type can come only from the data that ReadJPX
        // loads.
        auto stream = MakeStream("<< /Filter /JPXDecode /Width 61 /Height 47 >>", ReadJPX(c.file));
        Image image(stream.get());
        EXPECT_EQ(image.GetImageColorSpace().GetType(), c.type) << c.file;
    }

    // Not JPX and no ColorSpace: an empty space of one component.
    auto plain = MakeStream("<< /Width 2 /Height 2 /BitsPerComponent 8 >>", ReadJPX("gray8.j2k"));
    EXPECT_TRUE(Image(plain.get()).GetImageColorSpace().IsNull());
    // The null space counts as one component: 2 bytes a row for 2 rows.
    EXPECT_EQ(Image(plain.get()).GetImageDataSize(), 4);
}

TEST(FormXObj, BoundingBoxGroupAndMatrix)
{
    // The box starts with 7 in every corner, a value that none of the expected results has, so a
    // coordinate that was not written would show.
    Rect box(7, 7, 7, 7);

    auto form = MakeStream(
        "<< /BBox [0 1 200 300] /Matrix [2 0 0 2 10 10] /Group << /S /Transparency /I true "
        "/CS /DeviceRGB >> >>",
        std::string());
    FormXObj view(form.get());
    EXPECT_TRUE(view.GetBBox(box));
    EXPECT_EQ(box.x1, 0);
    EXPECT_EQ(box.y1, 1);
    EXPECT_EQ(box.x2, 200);
    EXPECT_EQ(box.y2, 300);
    bool isolated = false;
    bool knockout = true;
    EXPECT_TRUE(view.GetTransparencyGroup(isolated, knockout));
    EXPECT_TRUE(isolated);
    EXPECT_TRUE(knockout);  // K absent: not touched
    EXPECT_EQ(view.GetGroupColorSpace().GetType(), ColorSpace::e_device_rgb);
    const mvn::Common::Matrix2D m = view.GetMatrix();
    EXPECT_EQ(m.m_a, 2);
    EXPECT_EQ(m.m_v, 10);

    // Three numbers: read as far as they go, and false.
    auto three = MakeStream("<< /BBox [1 2 3] >>", std::string());
    // The box is filled with 7 again so that the 0 expected for y2 proves that the missing fourth
    // number is written as zero and not left alone.
    box = Rect(7, 7, 7, 7);
    EXPECT_FALSE(FormXObj(three.get()).GetBBox(box));
    EXPECT_EQ(box.x1, 1);
    EXPECT_EQ(box.y1, 2);
    EXPECT_EQ(box.x2, 3);
    EXPECT_EQ(box.y2, 0);
    auto five = MakeStream("<< /BBox [1 2 3 4 5] >>", std::string());
    // Five numbers are refused too, yet the first four are stored: y2 goes from 0 to 4. A false
    // result therefore doesn't mean that the box is unchanged.
    EXPECT_FALSE(FormXObj(five.get()).GetBBox(box));
    EXPECT_EQ(box.y2, 4);

    // No Group: no transparency group, DeviceCMYK as the group space; no Matrix: identity.
    auto bare = MakeStream("<< >>", std::string());
    FormXObj bare_view(bare.get());
    // Without a group the call returns false and leaves isolated as it was, so the true set here
    // has to survive.
    isolated = true;
    knockout = true;
    EXPECT_FALSE(bare_view.GetTransparencyGroup(isolated, knockout));
    EXPECT_TRUE(isolated);
    EXPECT_EQ(bare_view.GetGroupColorSpace().GetType(), ColorSpace::e_device_cmyk);
    EXPECT_TRUE(bare_view.GetMatrix().IsIdentity());
    EXPECT_FALSE(bare_view.GetBBox(box));
    // The previous call left 3 in x2. A missing BBox clears it to 0 as well as returning false.
    EXPECT_EQ(box.x2, 0);

    // A group of another kind, a group without CS, a Group that is not a dictionary.
    struct Case {
        const char* dict;
        bool transparency;
        bool isolated;
        bool knockout;
        ColorSpace::Type group_space;
    };
    const Case cases[] = {
        {"<< /Group << /S /Other /I true >> >>", false, false, false, ColorSpace::e_device_cmyk},
        {"<< /Group << /S /Transparency /K true /I 1 >> >>", true, false, true,
         ColorSpace::e_device_cmyk},
        {"<< /Group << /S (Transparency) >> >>", false, false, false, ColorSpace::e_device_cmyk},
        {"<< /Group [/Transparency] >>", false, false, false, ColorSpace::e_device_cmyk},
        {"<< /Group << /CS /DeviceGray >> >>", false, false, false, ColorSpace::e_device_gray},
    };
    for (const Case& c : cases) {
        auto stream = MakeStream(c.dict, std::string());
        FormXObj f(stream.get());
        // Both flags start false, so a true in the table can come only from the group's own
        // entries.
        bool i = false;
        bool k = false;
        EXPECT_EQ(f.GetTransparencyGroup(i, k), c.transparency) << c.dict;
        EXPECT_EQ(i, c.isolated) << c.dict;
        EXPECT_EQ(k, c.knockout) << c.dict;
        EXPECT_EQ(f.GetGroupColorSpace().GetType(), c.group_space) << c.dict;
    }

    // A view over no form.
    FormXObj none;
    EXPECT_FALSE(none.GetBBox(box));
    EXPECT_FALSE(none.GetTransparencyGroup(isolated, knockout));
    EXPECT_EQ(none.GetGroupColorSpace().GetType(), ColorSpace::e_device_cmyk);
    EXPECT_TRUE(none.GetMatrix().IsIdentity());
}

}  // namespace
