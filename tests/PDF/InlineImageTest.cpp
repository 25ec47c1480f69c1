// Inline images of the content reader: the dictionary's values and abbreviations, the data
// length and where reading goes on after the data, decode filters read from the content, the
// forms files write them in, refused dictionaries, and sizes the file states but does not
// deliver.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "Support/Bytes.h"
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
    if (e && e->GetType() == Element::e_group_begin) e = reader.Next();  // a q before the image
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
    // (passed over up to the EI): without the image height as Rows the decoder would take them
    // as further rows and go on into the content after them.
    const Read r = ReadImage(
        "BI /W 8 /H 8 /IM true /F /CCF /DP << /K -1 /Columns 8 >> ID \xFF\xFF\xFF EI 0 0 m S");
    EXPECT_EQ(r.data, std::vector<std::uint8_t>(8, 0xFF));  // white: 1 bits
    EXPECT_EQ(r.after, kPathAfter);
    EXPECT_EQ(r.codes, std::vector<int>{});
}

std::string Bin(const char* hex)
{
    const std::vector<std::uint8_t> bytes = mvn::test::FromHex(hex);
    return std::string(bytes.begin(), bytes.end());
}

TEST(InlineImage, FormsFilesWriteThemIn)
{
    // Each image is followed by the Q of a q before it and a path; nothing is recorded and both
    // are read: a decoder that read on past the data, or bytes between the data and EI read as
    // operators, would lose them or record 12 or 2101.
    const std::string dct =  // an 8 x 8 gray JPEG, all samples 128
        Bin("ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e12111013182"
            "81a181616183123251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71"
            "797064785c656763ffc0000b080008000801011100ffc4001400010000000000000000000000000000"
            "0000ffc40014100100000000000000000000000000000000ffda0008010100003f003fffd9");
    std::string gray128;
    for (int i = 0; i < 64; ++i) gray128 += "80";
    const struct {
        const char* form;
        std::string dict, data;
        std::string tail;      // after the data: EI and the Q
        std::string expected;  // hexadecimal
    } cases[] = {
        {"abbreviated keys", "/W 2 /H 1 /BPC 8 /CS /G /D [1 0] /I true", "ab", " EI Q", "6162"},
        {"full names",
         "/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
         "/Filter /ASCIIHexDecode /DecodeParms null /Interpolate false",
         "6162>", " EI Q", "6162"},
        {"Fl", "/W 2 /H 1 /BPC 8 /CS /G /F /Fl", Bin("789c4b4c0200012600c4"), " EI Q", "6162"},
        {"Fl with DP", "/W 2 /H 1 /BPC 8 /CS /G /F /Fl /DP << /Predictor 2 /Columns 2 >>",
         Bin("789c6364040000050003"), "\nEI Q", "0102"},
        {"AHx", "/W 2 /H 1 /BPC 8 /CS /G /F /AHx", "61 62>", " EI Q", "6162"},
        {"A85", "/W 2 /H 1 /BPC 8 /CS /G /F /A85", "@:B~>", " EI Q", "6162"},
        {"RL", "/W 2 /H 1 /BPC 8 /CS /G /F /RL", Bin("01616280"), " EI Q", "6162"},
        {"CCF", "/W 8 /H 1 /IM true /F /CCF /DP << /K -1 /Columns 8 >>", "\xFF", " EI Q", "ff"},
        {"DCT", "/W 8 /H 8 /BPC 8 /CS /G /F /DCT", dct, " EI Q", gray128},
        {"AHx then DCT", "/W 8 /H 8 /BPC 8 /CS /G /F [/AHx /DCT]",
         mvn::test::ToHex(std::vector<std::uint8_t>(dct.begin(), dct.end())) + ">", " EI Q",
         gray128},
        // A key given twice: the later entry, but a full name wins over its abbreviation.
        {"F twice", "/W 2 /H 1 /BPC 8 /CS /G /F /A85 /F /AHx", "6162>", " EI Q", "6162"},
        {"Filter before F", "/W 2 /H 1 /BPC 8 /CS /G /Filter /AHx /F /A85", "6162>", " EI Q",
         "6162"},
        {"BitsPerComponent before BPC", "/W 2 /H 1 /BitsPerComponent 8 /BPC 4 /CS /G", "ab",
         " EI Q", "6162"},
        {"ColorSpace before CS", "/W 1 /H 1 /BPC 8 /ColorSpace /RGB /CS /G", "abc", " EI Q",
         "616263"},
        // The A85 decoder takes hexadecimal digits as data, as much as the image needs; the
        // EI after the data ends the image.
        {"A85 over hexadecimal data", "/W 2 /H 1 /BPC 8 /CS /G /F /AHx /Filter /A85",
         "ff0000ff0000>", " EI Q", "d938"},
        // Data that holds EI.
        {"EI in the data", "/W 4 /H 1 /BPC 8 /CS /G", " EI ", " EI Q", "20454920"},
        {"EI in Fl data", "/W 6 /H 1 /BPC 8 /CS /G /F /Fl",
         Bin("7801010600f9ff612045492062057d0192"), " EI Q", "612045492062"},
        {"EI in A85 data", "/W 4 /H 1 /BPC 8 /CS /G /F /A85", "\nEI#Og~>", " EI Q", "7179c5ea"},
        // EI followed directly by the next operator (the Q of a q before the image).
        {"EIQ after white space", "/W 2 /H 1 /BPC 8 /CS /G", "ab", "\nEIQ", "6162"},
        {"EIQ after the data", "/W 2 /H 1 /BPC 8 /CS /G", "ab", "EIQ", "6162"},
        {"EIQ after Fl data", "/W 2 /H 1 /BPC 8 /CS /G /F /Fl", Bin("789c4b4c0200012600c4"), "EIQ",
         "6162"},
        // Encoded data without its end marker, and more data than the dictionary states.
        {"AHx without >", "/W 2 /H 1 /BPC 8 /CS /G /F /AHx", "6162", " EI Q", "6162"},
        {"A85 without ~>", "/W 2 /H 1 /BPC 8 /CS /G /F /A85", "@:B", " EI Q", "6162"},
        {"longer data", "/W 2 /H 1 /BPC 8 /CS /G", "ab", "c(\xff EI Q", "6162"},
    };
    const std::vector<int> after{Element::e_group_end, Element::e_path};
    for (const auto& c : cases) {
        const Read r = ReadImage("q BI " + c.dict + " ID " + c.data + c.tail + " 0 0 m S");
        EXPECT_EQ(mvn::test::ToHex(r.data), c.expected) << c.form;
        EXPECT_EQ(r.after, after) << c.form;
        EXPECT_EQ(r.codes, std::vector<int>{}) << c.form;
    }
}

TEST(InlineImage, DataTheContentLacksIsZero)
{
    const Read r = ReadImage("BI /W 4 /H 2 /BPC 8 /CS /G ID abc");
    EXPECT_EQ(r.data, (std::vector<std::uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
}

TEST(InlineImage, RefusedDictionaries)
{
    // The data of a refused image is passed over up to its EI, and problem 12 is recorded: it
    // is not read as operators (its "(" would begin a string that swallows the content after
    // it).
    const struct {
        const char* dict;
        const char* message;
        const char* condition;
    } cases[] = {
        {"/W 1 /H", "Invalid inline image dictionary.", "itr!=end"},
        {"/H 1 /BPC 8", "Inline image is missing W", "width>=0"},
        {"/W 1 /BPC 8", "Inline image is missing H", "height>=0"},
        {"/W 1 /H 1", "Inline image is missing BPC", "bpc>0"},
        {"/W 1 /H 1 /BPC 8 /F [/Fl /DCT] /DP [null]", "DP doesn't match filters",
         "inline_filter_params->Size() == inline_filter->Size()"},
        {"/W 1 /H 1 /BPC 1 /F /JBIG2Decode", "JBIG2 filter is not allowed for inline images.",
         "strcmp(inline_filter->GetName(), \"JBIG2Decode\")"},
        {"/W 1 /H 1 /BPC 1 /F [/AHx /JBIG2Decode]",
         "JBIG2 filter is not allowed for inline images.",
         "strcmp(fname->GetName(), \"JBIG2Decode\")"},
        {"/W 1 /H 1 /BPC 8 /CS /Nowhere", "Missing resource", "res"},
        {"/W 1 /H 1 /BPC 8 /F /Nowhere", "Unknown filter", nullptr},
        // Sizes read from the file are checked before any buffer is sized for them.
        {"/W 0 /H 1 /BPC 8", "Invalid inline image dictionary.", nullptr},
        {"/W 1 /H 1 /BPC 3", "Invalid inline image dictionary.", nullptr},
        {"/W 1 /H 1 /BPC 8 /CS /N40", "Invalid inline image dictionary.", nullptr},
        {"/W 100000 /H 100000 /BPC 8", "Invalid inline image dictionary.", nullptr},
        {"/W 2147483647 /H 2147483647 /BPC 16 /CS /CMYK", "Invalid inline image dictionary.",
         nullptr},
    };
    std::string n40 = "[/DeviceN [";
    for (int i = 0; i < 40; ++i) n40 += "/C" + std::to_string(i) + " ";
    n40 += "] /DeviceGray 5 0 R]";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dict);
        ContentDoc pdf;
        pdf.OpenPage(std::string("BI ") + c.dict + " ID (\xff< EI 0 0 m S",
                     "<< /ColorSpace << /N40 " + n40 + " >> >>");
        ElementReader reader;
        reader.Begin(pdf.GetPage());
        ExpectError([&] { reader.Next(); }, c.message, c.condition);
        // The reader stays usable and goes on after the failed image's EI.
        Element* e = reader.Next();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetType(), Element::e_path);
        const std::vector<int> codes = pdf.Codes();
        EXPECT_NE(std::find(codes.begin(), codes.end(), mvn::SDF::e_content_operands), codes.end());
    }
}

}  // namespace
