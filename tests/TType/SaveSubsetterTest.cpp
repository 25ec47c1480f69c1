// Saves of documents of the PDF layer replace the TrueType programs of the fonts listed for
// subsetting by subsets made by the TrueType subsetter: read back by FreeType, the program
// keeps every glyph slot, and only the glyphs listed (with what composites are built from)
// have outlines.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"
#include "Support/SfntFixtures.h"

using namespace mvn;
using namespace mvn::test;

namespace {

// The number of outline points of each glyph of a TrueType program.
std::vector<int> OutlinePoints(const std::string& program)
{
    FT_Library lib = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    std::vector<int> points;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(program.data()),
                           static_cast<FT_Long>(program.size()), 0, &face) == 0) {
        for (FT_Long g = 0; g < face->num_glyphs; ++g) {
            const bool loaded = FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE) == 0;
            points.push_back(loaded ? face->glyph->outline.n_points : -1);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return points;
}

TEST(SaveSubsetterTest, ListedFontsGetSubsetPrograms)
{
    const std::vector<std::uint8_t> font = ReadFileBytes(FixtureFontPath("glyphs-short.ttf"));
    const std::string program(font.begin(), font.end());
    const std::vector<int> full = OutlinePoints(program);
    ASSERT_EQ(full.size(), 12u);

    const std::string z = Deflate(program);
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /__quintrel_private << /Subset [3 0 R] >> >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3,
          "<< /Type /Font /Subtype /Type0 /BaseFont /Glyphs /Encoding /Identity-H "
          "/DescendantFonts [4 0 R] /__quintrel_private << /Subset [8] >> >>");
    b.Obj(4, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Glyphs /FontDescriptor 5 0 R >>");
    b.Obj(5, "<< /Type /FontDescriptor /FontName /Glyphs /FontFile2 6 0 R >>");
    b.Obj(6, "<< /Filter /FlateDecode /Length1 " + std::to_string(program.size()) + " /Length " +
                 std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream");
    PDF::PDFDoc doc(MemoryInput(b.Build()));
    const std::string saved = SaveBytes(*doc.GetSDFDoc(), SDF::e_no_object_streams);
    auto back = OpenBytes(saved);
    SDF::Obj* fd = back->GetObj(5);
    const std::string name = fd->FindObj("FontName")->GetName();
    // A six-letter tag in front of the name.
    ASSERT_EQ(name.size(), 13u);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(name[i] >= 'A' && name[i] <= 'Z') << name;
    EXPECT_EQ(name.substr(6), "+Glyphs");
    SDF::Obj* file = fd->FindObj("FontFile2");
    ASSERT_NE(file->GetObjNum(), 6u);
    const std::string subset = StreamText(file);
    EXPECT_EQ(file->FindObj("Length1")->GetNumber(), subset.size());
    EXPECT_LT(subset.size(), program.size());

    // 8 is built from 5 and 2, and 5 from 7 and 9; glyph 0 is always kept.
    const std::vector<int> kept = OutlinePoints(subset);
    ASSERT_EQ(kept.size(), 12u);
    for (int g = 0; g < 12; ++g) {
        const bool wanted = g == 0 || g == 2 || g == 5 || g == 7 || g == 8 || g == 9;
        EXPECT_EQ(kept[g], wanted ? full[g] : 0) << "glyph " << g;
    }
}

}  // namespace
