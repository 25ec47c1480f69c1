// CMaps: the stream parser, lookups of single codes and ranges, the refused ranges, parents
// named by usecmap and UseCMap, and the predefined CMaps of the resource document.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/CMapStm.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/Quintrel.h"

namespace mvn::test {
namespace {

using PDF::Fnt::CMap;

// A CMap parsed from a stream with the given text (the stream dictionary is `dict`).
std::unique_ptr<CMap> Parse(const std::string& text, const std::string& dict = "<< >>")
{
    static std::vector<std::unique_ptr<SDF::Obj>> streams;  // outlive the CMaps of a test
    streams.push_back(MakeStream(dict, text));
    return CMap::Create(streams.back().get());
}

// A CMap text with one mapping block (and `more` text after it, before endcmap).
std::string Block(const std::string& begin, const std::string& body, const std::string& end,
                  const std::string& more = "")
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "1 begincodespacerange <00> <FF> endcodespacerange\n1 " +
           begin + "\n" + body + "\n" + end + "\n" + more +
           "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

std::vector<std::uint16_t> Unicode(CMap& cmap, std::uint32_t code, bool* found = nullptr)
{
    std::uint16_t out[8] = {};
    int count = 0;
    const bool ok = cmap.MapToUnicode(code, out, 8, count);
    if (found) *found = ok;
    return std::vector<std::uint16_t>(out, out + std::min(count, 8));
}

TEST(CMapParse, CIDRangesAndChars)
{
    auto cmap = Parse(Block("begincidrange", "<0000> <00FF> 1 <0300> <0300> 77", "endcidrange",
                            "1 begincidchar <0310> 99 endcidchar"));
    ASSERT_TRUE(cmap);
    const struct {
        std::uint32_t code;
        std::uint32_t cid;
    } cases[] = {{0x0010, 17}, {0x00FF, 256}, {0x0000, 1}, {0x0100, 0}, {0x0300, 77}, {0x0310, 99}};
    for (const auto& c : cases) EXPECT_EQ(cmap->MapToCID(c.code), c.cid) << std::hex << c.code;
    EXPECT_TRUE(cmap->IsHorizontal());
    EXPECT_STREQ(cmap->GetName(), "");
}

TEST(CMapParse, BFRangesAndChars)
{
    auto cmap = Parse(Block("beginbfrange",
                            "<20> <22> <0041>\n<30> <31> [<0058> <0059>]\n<40> <40> <00660066>",
                            "endbfrange", "2 beginbfchar <50> <00660069> <51> <41> endbfchar"));
    ASSERT_TRUE(cmap);
    const struct {
        std::uint32_t code;
        std::vector<std::uint16_t> units;
    } cases[] = {
        {0x20, {0x41}}, {0x21, {0x42}},       {0x22, {0x43}},       {0x30, {0x58}},
        {0x31, {0x59}}, {0x40, {0x66, 0x66}}, {0x50, {0x66, 0x69}}, {0x51, {0x41}},
    };
    for (const auto& c : cases) EXPECT_EQ(Unicode(*cmap, c.code), c.units) << std::hex << c.code;
    bool found = true;
    EXPECT_EQ(Unicode(*cmap, 0x60, &found), std::vector<std::uint16_t>{0xFFFD});
    EXPECT_FALSE(found);
}

TEST(CMapParse, FirstDefinitionOfACodeWins)
{
    auto cmap = Parse(Block("begincidrange", "<10> <1F> 100\n<18> <27> 500\n<10> <10> 9",
                            "endcidrange", "1 begincidchar <11> 7 endcidchar"));
    ASSERT_TRUE(cmap);
    EXPECT_EQ(cmap->MapToCID(0x10), 9u);  // a single code before a range of the same length
    EXPECT_EQ(cmap->MapToCID(0x11), 7u);
    EXPECT_EQ(cmap->MapToCID(0x1F), 115u);  // the first range holds it
    EXPECT_EQ(cmap->MapToCID(0x20), 508u);  // the second range's own part, its own values
    EXPECT_EQ(cmap->MapToCID(0x27), 515u);
}

TEST(CMapParse, MalformedRangesAreRefusedAndCorruptNothing)
{
    // hi < lo, codes of unequal length, a range inside a range with an end beyond it: none
    // may give a value that no range defines.
    auto cmap = Parse(Block("begincidrange",
                            "<0020> <0010> 5\n<0030> <40> 6\n<0100> <01FF> 1000\n<0150> <0250> 1",
                            "endcidrange"));
    ASSERT_TRUE(cmap);
    EXPECT_EQ(cmap->MapToCID(0x0010), 0u);
    EXPECT_EQ(cmap->MapToCID(0x0018), 0u);
    EXPECT_EQ(cmap->MapToCID(0x0030), 0u);
    EXPECT_EQ(cmap->MapToCID(0x0150), 1080u);
    EXPECT_EQ(cmap->MapToCID(0x0200), 177u);  // 1 + (0x200 - 0x150)
    EXPECT_EQ(cmap->MapToCID(0x0251), 0u);
}

TEST(CMapParse, ParseErrorsGiveNoCMap)
{
    const char* const cases[] = {
        "begincidrange <00> <01> 1 endcidrange",       // no count operand
        "1 begincidrange <00> <01> 1 endbfrange",      // the wrong end
        "1 begincidchar <0000000000> 1 endcidchar",    // a code of five bytes
        "1 beginbfchar <01> <> endbfchar",             // an empty destination
        "1 beginbfrange <00> <02> [<41>] endbfrange",  // array of the wrong size
        "usecmap",                                     // usecmap without operand
        "1 beginbfchar <> <41> endbfchar",             // an empty source code
    };
    for (const char* text : cases) EXPECT_EQ(Parse(text), nullptr) << text;
}

TEST(CMapParse, WritingMode)
{
    auto by_text = Parse("/WMode 1 def " + Block("begincidrange", "<00> <FF> 0", "endcidrange"));
    ASSERT_TRUE(by_text);
    EXPECT_FALSE(by_text->IsHorizontal());
    auto by_dict = Parse(Block("begincidrange", "<00> <FF> 0", "endcidrange"), "<< /WMode 1 >>");
    ASSERT_TRUE(by_dict);
    EXPECT_FALSE(by_dict->IsHorizontal());
    auto dict_wins = Parse("/WMode 1 def", "<< /WMode 0 >>");
    ASSERT_TRUE(dict_wins);
    EXPECT_TRUE(dict_wins->IsHorizontal());
}

TEST(CMapRead, CodesOfSeveralLengths)
{
    auto cmap =
        Parse(Block("begincidrange", "<81> <81> 5\n<8140> <81FF> 100\n<20> <7E> 1", "endcidrange"));
    ASSERT_TRUE(cmap);
    std::uint32_t code = 0;
    std::uint32_t value = 0;
    const std::uint8_t two[2] = {0x81, 0x40};
    EXPECT_EQ(cmap->ReadCharCode(two, 2, code, value), 1);  // <81> is tried first
    EXPECT_EQ(code, 0x81u);
    EXPECT_EQ(value, 5u);
    const std::uint8_t miss[3] = {0x90, 0x90, 0x90};
    code = value = 9;
    EXPECT_EQ(cmap->ReadCharCode(miss, 3, code, value), 1);  // one byte, as its code space says
    EXPECT_EQ(code, 0x90u);
    EXPECT_EQ(value, 0u);

    auto two_byte = Parse(Block("begincidrange", "<8140> <81FF> 100", "endcidrange"));
    // One byte given: a two-byte code is not read past it.
    EXPECT_EQ(two_byte->ReadCharCode(two, 1, code, value), 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(two_byte->ReadCharCode(two, 2, code, value), 2);
    EXPECT_EQ(value, 100u);
    EXPECT_EQ(two_byte->ReadCharCode(two, 0, code, value), 0);
}

// A code that no mapping holds is one code of the length its code-space range gives, and
// draws the CID of its notdef range.
TEST(CMapRead, UnmappedCodesTakeTheirCodeSpaceLengthAndNotdefCID)
{
    auto cmap = Parse(
        "begincmap\n2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
        "2 begincidrange <20> <7E> 1 <8140> <817E> 633 endcidrange\n"
        "1 beginnotdefrange <8180> <81FF> 3 endnotdefrange\n"
        "1 beginnotdefchar <05> 9 endnotdefchar\nendcmap\n");
    ASSERT_TRUE(cmap);
    const struct {
        std::vector<std::uint8_t> bytes;
        int consumed;
        std::uint32_t code;
        std::uint32_t cid;
    } cases[] = {
        {{0x41, 0x42}, 1, 0x41, 34},         // mapped
        {{0x81, 0x40}, 2, 0x8140, 633},      // mapped
        {{0x81, 0x90, 0x41}, 2, 0x8190, 3},  // a two-byte code of a notdef range
        {{0x95, 0x50}, 2, 0x9550, 0},        // a two-byte code without any mapping
        {{0x05}, 1, 0x05, 9},                // a notdef single code
        {{0x81, 0x20}, 2, 0x8120, 0},        // only the first byte lies in a range: its length
        {{0xE0, 0x41}, 1, 0xE0, 0},          // in no range: the shortest length
        {{0x95}, 1, 0x95, 0},                // never past the string's end
    };
    for (const auto& c : cases) {
        std::uint32_t code = 7;
        std::uint32_t cid = 7;
        EXPECT_EQ(cmap->ReadCharCode(c.bytes.data(), c.bytes.size(), code, cid), c.consumed)
            << std::hex << c.code;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(cid, c.cid) << std::hex << c.code;
    }
    EXPECT_EQ(cmap->MapToCID(0x81A0), 3u);
    EXPECT_EQ(cmap->MapToCID(0x05), 9u);
    EXPECT_EQ(cmap->MapToCID(0x9550), 0u);

    // A child without code-space ranges reads by its parent's.
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    pdf.AddStream("<< >>",
                  "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                  "1 beginnotdefrange <0000> <001F> 1 endnotdefrange endcmap");
    pdf.AddStream("<< /UseCMap 2 0 R >>", "begincmap 1 begincidchar <3000> 5 endcidchar endcmap");
    auto doc = pdf.Open();
    auto child = CMap::Create(doc->GetObj(3));
    ASSERT_TRUE(child);
    const std::uint8_t bytes[4] = {0x12, 0x34, 0x00, 0x03};
    std::uint32_t code = 0;
    std::uint32_t cid = 0;
    EXPECT_EQ(child->ReadCharCode(bytes, 4, code, cid), 2);
    EXPECT_EQ(code, 0x1234u);
    EXPECT_EQ(cid, 0u);
    EXPECT_EQ(child->ReadCharCode(bytes + 2, 2, code, cid), 2);
    EXPECT_EQ(cid, 1u);
    EXPECT_EQ(child->MapToCID(0x0003), 1u);

    // The predefined Korean map: U+4E02 is no character of its collection.
    Quintrel::LoadResourceDoc();
    if (!Quintrel::GetResourceDoc()) GTEST_SKIP() << "no resource document";
    auto korean = CMap::Create("UniKS-UCS2-H");
    ASSERT_TRUE(korean);
    const std::uint8_t text[4] = {0x4E, 0x02, 0xAC, 0x00};
    EXPECT_EQ(korean->ReadCharCode(text, 4, code, cid), 2);
    EXPECT_EQ(code, 0x4E02u);
    EXPECT_EQ(cid, 0u);
    EXPECT_EQ(korean->ReadCharCode(text + 2, 2, code, cid), 2);
    EXPECT_EQ(code, 0xAC00u);
    EXPECT_NE(cid, 0u);
    // A control code reads as the space of its notdef range.
    EXPECT_EQ(korean->ReadCharCode(bytes + 2, 2, code, cid), 2);
    EXPECT_EQ(cid, 1u);
}

TEST(CMapParents, UseCMapStreamsAndCyclesEnd)
{
    // A parent stream named by the child's UseCMap; and a stream naming itself.
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    pdf.AddStream("<< >>", Block("begincidrange", "<00> <0F> 10", "endcidrange"));
    pdf.AddStream("<< /UseCMap 2 0 R >>", Block("begincidrange", "<10> <1F> 50", "endcidrange"));
    pdf.AddStream("<< /UseCMap 4 0 R >>", Block("begincidrange", "<10> <1F> 50", "endcidrange"));
    auto doc = pdf.Open();
    auto child = CMap::Create(doc->GetObj(3));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->MapToCID(0x11), 51u);
    EXPECT_EQ(child->MapToCID(0x01), 11u);  // from the parent
    EXPECT_EQ(child->MapToCID(0x30), 0u);
    std::uint32_t code = 0;
    std::uint32_t value = 0;
    const std::uint8_t byte[1] = {0x02};
    EXPECT_EQ(child->ReadCharCode(byte, 1, code, value), 1);
    EXPECT_EQ(value, 12u);

    auto self = CMap::Create(doc->GetObj(4));  // ends after a few levels
    ASSERT_TRUE(self);
    EXPECT_EQ(self->MapToCID(0x10), 50u);
    EXPECT_EQ(self->MapToCID(0x05), 0u);
}

TEST(CMapIdentity, ReadsTwoBytes)
{
    for (bool horizontal : {true, false}) {
        PDF::Fnt::CMapIdentity cmap(horizontal);
        EXPECT_EQ(cmap.IsHorizontal(), horizontal);
        EXPECT_STREQ(cmap.GetName(), horizontal ? "Identity-H" : "Identity-V");
        const std::uint8_t bytes[3] = {0xAB, 0xCD, 0xEF};
        std::uint32_t code = 0;
        std::uint32_t value = 0;
        EXPECT_EQ(cmap.ReadCharCode(bytes, 3, code, value), 2);
        EXPECT_EQ(value, 0xABCDu);
        EXPECT_EQ(cmap.MapToCID(0x1234), 0x1234u);
    }
}

TEST(CMapPredefined, FromTheResourceDocument)
{
    Quintrel::UnloadResourceDoc();
    EXPECT_THROW(CMap::Create("UniJIS-UCS2-H"), CMap::CMapNotFoundExc);
    try {
        CMap::Create("UniJIS-UCS2-H");
    } catch (const CMap::CMapNotFoundExc& e) {
        EXPECT_STREQ(e.GetMessage(),
                     "Searching for 'quintrel.res'. Use "
                     "Quintrel::SetResourcesPath()\nto set the correct resource "
                     "path.");
        EXPECT_EQ(e.GetCondition(), "doc");
    }
    EXPECT_TRUE(CMap::Create("Identity-V"));  // needs no resource document

    Quintrel::LoadResourceDoc();
    ASSERT_NE(Quintrel::GetResourceDoc(), nullptr);
    auto ucs2 = CMap::Create("Adobe-Japan1-UCS2");
    ASSERT_TRUE(ucs2);
    EXPECT_STREQ(ucs2->GetName(), "Adobe-Japan1-UCS2");
    EXPECT_EQ(Unicode(*ucs2, 34), std::vector<std::uint16_t>{0x0041});  // CID 34 is "A"
    auto rksj = CMap::Create("90ms-RKSJ-H");  // uses a parent through usecmap
    ASSERT_TRUE(rksj);
    const std::uint8_t a[1] = {0x41};
    std::uint32_t code = 0;
    std::uint32_t cid = 0;
    EXPECT_EQ(rksj->ReadCharCode(a, 1, code, cid), 1);
    EXPECT_EQ(cid, 264u);                        // the half-width Roman CIDs
    const std::uint8_t kanji[2] = {0x88, 0x9F};  // the first level-1 kanji
    EXPECT_EQ(rksj->ReadCharCode(kanji, 2, code, cid), 2);
    EXPECT_EQ(cid, 1125u);
    EXPECT_EQ(CMap::Create("NoSuchCMap"), nullptr);
}

}  // namespace
}  // namespace mvn::test
