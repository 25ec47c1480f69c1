// Inline images of the content reader: the dictionary's values and abbreviations, the data
// length and where reading goes on after the data, decode filters read from the content,
// refused dictionaries, and sizes the file states but does not deliver.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Filters/FilterReader.h"
#include "PDF/Element.h"
#include "PDF/ElementReader.h"
#include "PDF/ReaderTestUtil.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"
#include "Support/Errors.h"

namespace {

using mvn::PDF::Element;
using mvn::PDF::ElementReader;
using mvn::test::ContentDoc;
using mvn::test::ExpectError;

// Reads a page: the inline image's values and data, and the types of what follows it.
struct Read {
    int width = 0, height = 0, bpc = 0, components = 0;
    bool mask = false;
    std::vector<std::uint8_t> data;
    std::vector<int> after;
    std::vector<int> codes;
};

Read ReadImage(const std::string& content, const std::string& resources = "<< >>")
{
    ContentDoc pdf;
    pdf.OpenPage(content, resources);
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    Read out;
    Element* e = reader.Next();
    EXPECT_NE(e, nullptr) << content;
    if (e == nullptr) return out;
    EXPECT_EQ(e->GetType(), Element::e_inline_image) << content;
    out.width = e->GetImageWidth();
    out.height = e->GetImageHeight();
    out.bpc = e->GetBitsPerComponent();
    out.components = e->GetComponentNum();
    out.mask = e->IsImageMask();
    const std::int64_t size = e->GetImageDataSize();
    std::unique_ptr<mvn::Filters::Filter> data(e->GetImageData());
    out.data.resize(static_cast<std::size_t>(size));
    if (size) mvn::Filters::FilterReader(data.get()).Read(out.data.data(), out.data.size());
    out.after = mvn::test::ReadTypes(reader);
    out.codes = pdf.Codes();
    return out;
}

const std::vector<int> kPathAfter{Element::e_path};

TEST(InlineImage, DictionaryValuesAndComponentCounts)
{
    const struct {
        const char* dict;
        const char* data;
        int bpc, components;
    } cases[] = {
        {"/W 8 /H 2 /BPC 1 /IM true", "\x01\x02", 1, 1},
        {"/Width 1 /Height 1 /BitsPerComponent 8", "abc", 8, 3},  // no CS: three components
        {"/W 1 /H 1 /IM true /BPC 8", "x", 8, 1},                 // BPC after IM wins
        {"/W 1 /H 1 /BPC 8 /ImageMask true", "x", 1, 1},          // IM after BPC wins
        {"/W 1 /H 1 /BPC 8 /CS /G", "x", 8, 1},
        {"/W 1 /H 1 /BPC 8 /CS /CMYK", "wxyz", 8, 4},
        {"/W 2 /H 1 /BPC 4 /CS [/I /RGB 1 <000000ffffff>]", "x", 4, 1},
        {"/W 1 /H 1 /BPC 8 /CS /Cal", "abc", 8, 3},
        {"/W 1 /H 1 /BPC 8 /CS /N2", "ab", 8, 2},
    };
    const std::string resources =
        "<< /ColorSpace << /Cal [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] /N2 [/DeviceN "
        "[/A /B] /DeviceGray 5 0 R] >> >>";
    for (const auto& c : cases) {
        const Read r =
            ReadImage(std::string("BI ") + c.dict + " ID " + c.data + " EI 0 0 m S", resources);
        EXPECT_EQ(r.bpc, c.bpc) << c.dict;
        EXPECT_EQ(r.components, c.components) << c.dict;
        EXPECT_EQ(r.data, std::vector<std::uint8_t>(c.data, c.data + std::strlen(c.data)))
            << c.dict;
        EXPECT_EQ(r.after, kPathAfter) << c.dict;
    }
}

TEST(InlineImage, ColourKeyReachesTheElement)
{
    // The Mask array is kept whatever the order of the entries the element keeps; a stencil
    // mask has no colour key.
    const struct {
        const char* dict;
        int key_size;  // entries of GetMask's array; 0 for none
    } cases[] = {
        {"/W 1 /H 1 /BPC 8 /CS [/I /G 1 <00ff>] /D [1 0] /Mask [0 0]", 2},
        {"/W 1 /H 1 /BPC 8 /Mask [0 0] /D [1 0] /CS [/I /G 1 <00ff>]", 2},
        {"/W 1 /H 1 /D [1 0] /Mask [0 0] /BPC 8 /CS [/I /G 1 <00ff>]", 2},
        {"/W 1 /H 1 /BPC 8 /CS /RGB /Mask [0 9 0 9 0 9]", 6},
        {"/W 1 /H 1 /BPC 8 /CS /G /Mask 5", 0},
        {"/W 8 /H 1 /IM true /Mask [0 0]", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dict);
        ContentDoc pdf;
        pdf.OpenPage(std::string("BI ") + c.dict + " ID abc EI", "<< >>");
        ElementReader reader;
        reader.Begin(pdf.GetPage());
        Element* e = reader.Next();
        ASSERT_NE(e, nullptr);
        mvn::SDF::Obj* key = e->GetMask();
        if (c.key_size == 0) {
            EXPECT_EQ(key, nullptr);
            continue;
        }
        ASSERT_NE(key, nullptr);
        ASSERT_TRUE(key->IsArray());
        EXPECT_EQ(key->Size(), static_cast<std::size_t>(c.key_size));
        // The other kept entries are still in place.
        ASSERT_NE(e->GetImageColorSpace().GetSDFObj(), nullptr);
        if (std::strstr(c.dict, "/D ")) {
            EXPECT_NE(e->GetDecodeArray(), nullptr);
        }
    }
}

TEST(InlineImage, WhereReadingGoesOnAfterTheData)
{
    // EI right after the data, after white space, or missing its E.
    for (const char* tail : {"EI 0 0 m S", "\nEI 0 0 m S", "I 0 0 m S", "  EI 0 0 m S"}) {
        const Read r = ReadImage(std::string("BI /W 2 /H 1 /BPC 8 /CS /G ID xy") + tail);
        EXPECT_EQ(r.data, (std::vector<std::uint8_t>{'x', 'y'})) << tail;
        EXPECT_EQ(r.after, kPathAfter) << tail;
    }
}

TEST(InlineImage, FiltersDecodeFromTheContent)
{
    // The decoded length is taken and the encoded data consumed to its end marker.
    Read r = ReadImage("BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 00 ff> EI 0 0 m S");
    EXPECT_EQ(r.data, (std::vector<std::uint8_t>{0, 255}));
    EXPECT_EQ(r.after, kPathAfter);
    EXPECT_EQ(r.codes, std::vector<int>{});

    // Two filters; LZW is recorded and still decodes ("-" then EOD after the clear code).
    r = ReadImage("BI /W 1 /H 1 /BPC 8 /CS /G /F [/AHx /LZW] ID 800B6020> EI 0 0 m S");
    EXPECT_EQ(r.data, (std::vector<std::uint8_t>{'-'}));
    EXPECT_EQ(r.after, kPathAfter);
    EXPECT_EQ(r.codes, std::vector<int>{mvn::SDF::e_inline_lzw});

    // A filter inline images should not use is recorded.
    r = ReadImage("BI /W 1 /H 1 /BPC 8 /CS /G /F /FlateDecode /F /ASCIIHexDecode ID 41> EI");
    EXPECT_EQ(r.codes, std::vector<int>{});
}

TEST(InlineImage, ACCITTImageEndsAfterItsRows)
{
    // Eight all-white rows of Group 4 data are one byte of 1 bits. More such bytes follow it
    // (read as a token afterwards): without the image height as Rows the decoder would take
    // them as further rows and go on into the content after them.
    const Read r = ReadImage(
        "BI /W 8 /H 8 /IM true /F /CCF /DP << /K -1 /Columns 8 >> ID \xFF\xFF\xFF EI 0 0 m S");
    EXPECT_EQ(r.data, std::vector<std::uint8_t>(8, 0xFF));  // white: 1 bits
    EXPECT_EQ(r.after, kPathAfter);
    EXPECT_EQ(r.codes, std::vector<int>{mvn::SDF::e_unknown_operator});
}

TEST(InlineImage, DataTheContentLacksIsZero)
{
    const Read r = ReadImage("BI /W 4 /H 2 /BPC 8 /CS /G ID abc");
    EXPECT_EQ(r.data, (std::vector<std::uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
}

TEST(InlineImage, RefusedDictionaries)
{
    const struct {
        const char* content;
        const char* message;
        const char* condition;
    } cases[] = {
        {"BI /W 1 /H ID x EI", "Invalid inline image dictionary.", "itr!=end"},
        {"BI /H 1 /BPC 8 ID x EI", "Inline image is missing W", "width>=0"},
        {"BI /W 1 /BPC 8 ID x EI", "Inline image is missing H", "height>=0"},
        {"BI /W 1 /H 1 ID x EI", "Inline image is missing BPC", "bpc>0"},
        {"BI /W 1 /H 1 /BPC 8 /F [/Fl /DCT] /DP [null] ID x EI", "DP doesn't match filters",
         "inline_filter_params->Size() == inline_filter->Size()"},
        {"BI /W 1 /H 1 /BPC 1 /F /JBIG2Decode ID x EI",
         "JBIG2 filter is not allowed for inline images.",
         "strcmp(inline_filter->GetName(), \"JBIG2Decode\")"},
        {"BI /W 1 /H 1 /BPC 1 /F [/AHx /JBIG2Decode] ID x EI",
         "JBIG2 filter is not allowed for inline images.",
         "strcmp(fname->GetName(), \"JBIG2Decode\")"},
        {"BI /W 1 /H 1 /BPC 8 /CS /Nowhere ID x EI", "Missing resource", "res"},
        // Sizes read from the file are checked before any buffer is sized for them.
        {"BI /W 0 /H 1 /BPC 8 ID x EI", "Invalid inline image dictionary.", nullptr},
        {"BI /W 1 /H 1 /BPC 3 ID x EI", "Invalid inline image dictionary.", nullptr},
        {"BI /W 1 /H 1 /BPC 8 /CS /N40 ID x EI", "Invalid inline image dictionary.", nullptr},
        {"BI /W 100000 /H 100000 /BPC 8 ID x EI", "Invalid inline image dictionary.", nullptr},
        {"BI /W 2147483647 /H 2147483647 /BPC 16 /CS /CMYK ID x EI",
         "Invalid inline image dictionary.", nullptr},
    };
    std::string n40 = "[/DeviceN [";
    for (int i = 0; i < 40; ++i) n40 += "/C" + std::to_string(i) + " ";
    n40 += "] /DeviceGray 5 0 R]";
    for (const auto& c : cases) {
        ContentDoc pdf;
        pdf.OpenPage(std::string(c.content) + " 0 0 m S",
                     "<< /ColorSpace << /N40 " + n40 + " >> >>");
        ElementReader reader;
        reader.Begin(pdf.GetPage());
        ExpectError([&] { reader.Next(); }, c.message, c.condition);
        // The reader stays usable and goes on after the failed image.
        Element* e = reader.Next();
        while (e && e->GetType() != Element::e_path) e = reader.Next();
        EXPECT_NE(e, nullptr) << c.content;
    }
}

}  // namespace
