// The default Unicode font copied from the built-in font document, and file identifiers.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;

namespace {

// Each test opens a new document from the bytes built here, a catalog over an empty page tree, so
// it holds no font until CreateDefFont adds one. The first test follows the returned Type0
// dictionary down to its descendant font, looking up widths with WidthOf and parsing the ToUnicode
// text. The next two check that a repeated call adds no object and that the font is still found by
// number after a save. The last needs only two documents with identical bytes.
std::string CatalogFile()
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    return b.Build();
}

// The width the W array gives a CID, or -1.
double WidthOf(Obj* w, int cid)
{
    // W mixes two forms: a first CID with an array of consecutive widths, or first CID, last CID
    // and one shared width. In [32 [250 333] 65 70 600], CID 33 gives 333 from the array; CID 68
    // steps over those two elements and gives 600. The range form needs its third element present.
    for (std::size_t i = 0; i + 1 < w->Size();) {
        const int first = static_cast<int>(w->GetAt(i)->GetNumber());
        Obj* next = w->GetAt(i + 1);
        if (next->IsArray()) {
            if (cid >= first && cid < first + static_cast<int>(next->Size())) {
                return next->GetAt(cid - first)->GetNumber();
            }
            i += 2;
        } else {
            const int last = static_cast<int>(next->GetNumber());
            if (cid >= first && cid <= last) {
                return w->GetAt(i + 2)->GetNumber();
            }
            i += 3;
        }
    }
    return -1;
}

TEST(DefFontTest, CompositeFontOfUnicodeValues)
{
    auto doc = OpenBytes(CatalogFile());
    // Taken before the font is made, so that the later true can only come from CreateDefFont.
    EXPECT_FALSE(doc->IsModified());
    Obj* font = doc->CreateDefFont();
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->IsIndirect());
    EXPECT_EQ(font->GetDoc(), doc.get());
    EXPECT_TRUE(doc->IsModified());
    EXPECT_STREQ(font->FindObj("Subtype")->GetName(), "Type0");
    EXPECT_STREQ(font->FindObj("BaseFont")->GetName(), "ArialUnicodeMS");
    EXPECT_STREQ(font->FindObj("Encoding")->GetName(), "Identity-H");

    Obj* cid = font->FindObj("DescendantFonts")->GetAt(0);
    EXPECT_STREQ(cid->FindObj("Subtype")->GetName(), "CIDFontType2");
    Obj* info = cid->FindObj("CIDSystemInfo");
    EXPECT_EQ(StringText(info->FindObj("Registry")), "Adobe");
    EXPECT_EQ(StringText(info->FindObj("Ordering")), "Identity");
    EXPECT_EQ(info->FindObj("Supplement")->GetNumber(), 0);
    EXPECT_EQ(cid->FindObj("DW")->GetNumber(), 1000);
    Obj* fd = cid->FindObj("FontDescriptor");
    const std::pair<const char*, double> metrics[] = {
        {"Ascent", 1068},   {"CapHeight", 716}, {"Descent", -270}, {"Flags", 4},
        {"ItalicAngle", 0}, {"MaxWidth", 2259}, {"StemV", 89}};
    for (const auto& [key, value] : metrics) {
        EXPECT_EQ(fd->FindObj(key)->GetNumber(), value) << key;
    }
    Obj* bbox = fd->FindObj("FontBBox");
    ASSERT_EQ(bbox->Size(), 4u);
    EXPECT_EQ(bbox->GetAt(0)->GetNumber(), -1011);
    EXPECT_EQ(bbox->GetAt(3)->GetNumber(), 1078);
    EXPECT_EQ(fd->FindObj("FontFile2"), nullptr) << "no program is embedded";

    // Widths of the TrueType font the document was made from, in 1000 units per em: a space
    // is narrower than an M, and both are listed.
    Obj* w = cid->FindObj("W");
    const double space = WidthOf(w, ' ');
    const double m = WidthOf(w, 'M');
    // An unlisted CID gives -1 from WidthOf, not the DW default, so these bounds also fail when W
    // leaves the character out.
    EXPECT_GT(space, 100);
    EXPECT_GT(m, space);
    EXPECT_GT(WidthOf(w, 0x416), 0) << "Cyrillic is covered";

    // ToUnicode maps each CID to itself: every range starts at its own first code.
    const std::string cmap = StreamText(font->FindObj("ToUnicode"));
    EXPECT_NE(cmap.find("<0000> <FFFF>"), std::string::npos);
    std::set<unsigned> covered;
    std::size_t at = 0;
    int ranges = 0;
    while ((at = cmap.find("\n<", at)) != std::string::npos) {
        unsigned first = 0, last = 0, dest = 0;
        // Only lines with three hex codes count as ranges; the code space line has two, so sscanf
        // returns 2 and it is skipped.
        if (std::sscanf(cmap.c_str() + at + 1, "<%x> <%x> <%x>", &first, &last, &dest) == 3) {
            EXPECT_EQ(dest, first);
            EXPECT_EQ(first >> 8, last >> 8) << "a range stays within one high byte";
            for (unsigned c = first; c <= last; ++c) {
                covered.insert(c);
            }
            ++ranges;
        }
        // Moves past the newline just matched; otherwise find would return the same position
        // forever.
        ++at;
    }
    EXPECT_GT(ranges, 10);
    EXPECT_TRUE(covered.count('A'));
    EXPECT_TRUE(covered.count(0x416));
    EXPECT_FALSE(covered.count(0xE000)) << "private-use codes the font does not map";
}

TEST(DefFontTest, SecondCallFindsTheFirstCopy)
{
    auto doc = OpenBytes(CatalogFile());
    Obj* first = doc->CreateDefFont();
    // Measured after the first call, so any object the second one adds would show as growth.
    const std::size_t size = doc->XRefSize();
    EXPECT_EQ(doc->CreateDefFont(), first);
    EXPECT_EQ(doc->XRefSize(), size);
    EXPECT_EQ(doc->GetPrivateFont("ArialUni"), first);
}

TEST(DefFontTest, FontSurvivesASave)
{
    auto doc = OpenBytes(CatalogFile());
    Obj* font = doc->CreateDefFont();
    // The number, not the pointer, identifies the font in the reopened document, which has objects
    // of its own.
    const std::uint32_t num = font->GetObjNum();
    auto reopened = OpenBytes(SaveBytes(*doc, 0));
    Obj* copy = reopened->GetObj(num);
    EXPECT_STREQ(copy->FindObj("BaseFont")->GetName(), "ArialUnicodeMS");
    EXPECT_EQ(StreamText(copy->FindObj("ToUnicode")), StreamText(font->FindObj("ToUnicode")));
}

TEST(GenerateIDTest, IdentifiersDifferBetweenDocumentsAndCalls)
{
    auto a = OpenBytes(CatalogFile());
    auto b = OpenBytes(CatalogFile());
    std::set<std::string> ids;
    // Document a comes twice, so its second identifier must differ from its first as well as from
    // b's.
    for (SDFDoc* doc : {a.get(), b.get(), a.get()}) {
        std::uint8_t id[16];
        doc->GenerateID(id);
        ids.insert(ToHex(id, 16));
    }
    EXPECT_EQ(ids.size(), 3u);
}

}  // namespace
