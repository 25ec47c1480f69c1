/*
 * Checks how PDF::FindOrCreateFieldFont turns a font that a form field names but does not embed
 * into a usable font. Each test builds a small document around a font dictionary and its
 * descriptor, asks for the replacement, and reads BaseFont to see which face was chosen. Faces
 * come from files put in FontRegistry or from the pinned system fonts. The replacement is kept in
 * the document passed as first argument, so repeated requests there must return the same object.
 */
#include "PDF/FieldFont.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Common/Exception.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontRegistry.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/FontDoc.h"
#include "Support/PinnedSystemFonts.h"

using namespace mvn;
using mvn::PDF::FontRegistry;
using mvn::test::FontDoc;

namespace {

// A document whose object 2 is a non-embedded field font named `name` with the descriptor
// entries `extra` and Flags `flags`.
FontDoc FieldDoc(const std::string& name, int flags = 32, const std::string& extra = "")
{
    return FontDoc("<< /Type /Font /Subtype /TrueType /BaseFont /" + name +
                       " /FirstChar 65 /LastChar 65 /Widths [500] /FontDescriptor %D >>",
                   "<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
                       std::to_string(flags) + " " + extra + " >>");
}

std::string BaseFont(const PDF::Font& font)
{
    // The font must not be null, since its object is dereferenced here. A missing or non-name
    // BaseFont gives an empty string, so a comparison fails instead of the test crashing.
    SDF::Obj* name = font.GetSDFObj()->FindObj("BaseFont");
    return name && name->IsName() ? name->GetName() : "";
}

class FieldFontTest : public ::testing::Test {
protected:
    // The registry is static and outlives a test, so it is emptied on both sides: files added by
    // one test would otherwise answer lookups in the next.
    void SetUp() override { FontRegistry::Clear(); }
    void TearDown() override { FontRegistry::Clear(); }

    static UString Path(const std::string& name)
    {
        return UString(test::FixtureFontPath(name), UString::e_utf8_bytes);
    }

    test::PinnedSystemFonts m_fonts;
};

TEST_F(FieldFontTest, RegisteredFilesServeTheNameWithItsStyle)
{
    ASSERT_TRUE(FontRegistry::AddFontFile(Path("system/VistrelSans-Regular.ttf"), "A"));
    ASSERT_TRUE(FontRegistry::AddFontFile(Path("system/VistrelSans-Bold.ttf"), "B"));
    // The bold name is tried first although the regular file was registered first, so simply
    // taking the first registered file of the family would fail.
    const std::pair<std::string, const char*> cases[] = {
        {"VistrelSans,Bold", "VistrelSans-Bold"},
        {"VistrelSans", "VistrelSans-Regular"},
    };
    for (const auto& [name, base] : cases) {
        FontDoc doc = FieldDoc(name);
        PDF::Font field = doc.OpenFont();
        PDF::Font font = PDF::FindOrCreateFieldFont(doc.Doc(), field);
        ASSERT_TRUE(font.IsNotNull()) << name;
        // The field's own font is TrueType, so a Type0 result shows that a new font was made.
        EXPECT_EQ(font.GetType(), PDF::Font::e_Type0);
        EXPECT_EQ(BaseFont(font), base) << name;
    }
    // ForceBold asks for the Bold style too; FontFamily names the family when the name fails.
    FontDoc forced = FieldDoc("VistrelSans", 32 | (1 << 18));
    EXPECT_EQ(BaseFont(PDF::FindOrCreateFieldFont(forced.Doc(), forced.OpenFont())),
              "VistrelSans-Bold");
    FontDoc family = FieldDoc("Whatever", 32, "/FontFamily (Vistrel Sans)");
    EXPECT_EQ(BaseFont(PDF::FindOrCreateFieldFont(family.Doc(), family.OpenFont())),
              "VistrelSans-Regular");
}

TEST_F(FieldFontTest, SystemFontsAreMadeOncePerDocument)
{
    FontDoc doc = FieldDoc("VistrelMono");
    PDF::Font field = doc.OpenFont();
    PDF::Font first = PDF::FindOrCreateFieldFont(doc.Doc(), field);
    ASSERT_TRUE(first.IsNotNull());
    EXPECT_EQ(BaseFont(first), "VistrelMono-Regular");
    // The private font is filed under the face name with its space, "Vistrel Mono", not under the
    // requested "VistrelMono" or the resulting "VistrelMono-Regular".
    EXPECT_EQ(doc.Doc().GetPrivateFont("Vistrel Mono"), first.GetSDFObj());
    PDF::Font second = PDF::FindOrCreateFieldFont(doc.Doc(), field);
    EXPECT_EQ(second.GetSDFObj(), first.GetSDFObj());
}

// The regular and the bold font of one family in one document are made apart, whichever
// comes first, and each once.
TEST_F(FieldFontTest, StylesOfAFamilyAreMadeApart)
{
    // This becomes object 4 and shares descriptor 3 with the regular font. With Flags 32 for both,
    // the ",Bold" suffix is the one thing that tells the styles apart.
    const std::string bold =
        "<< /Type /Font /Subtype /TrueType /BaseFont /VistrelSans,Bold /FirstChar 65 "
        "/LastChar 65 /Widths [500] /FontDescriptor 3 0 R >>";
    for (const bool regular_first : {true, false}) {
        SCOPED_TRACE(regular_first ? "regular first" : "bold first");
        // A fresh document for each order keeps fonts made in the first pass from answering the
        // second.
        FontDoc doc(
            "<< /Type /Font /Subtype /TrueType /BaseFont /VistrelSans /FirstChar 65 "
            "/LastChar 65 /Widths [500] /FontDescriptor %D >>",
            "<< /Type /FontDescriptor /FontName /VistrelSans /Flags 32 >>", "", "", {bold});
        PDF::Font regular_field = doc.OpenFont();
        PDF::Font bold_field(doc.Doc().GetObj(4));
        PDF::Font first =
            PDF::FindOrCreateFieldFont(doc.Doc(), regular_first ? regular_field : bold_field);
        PDF::Font second =
            PDF::FindOrCreateFieldFont(doc.Doc(), regular_first ? bold_field : regular_field);
        const PDF::Font& regular = regular_first ? first : second;
        const PDF::Font& heavy = regular_first ? second : first;
        EXPECT_EQ(BaseFont(regular), "VistrelSans-Regular");
        EXPECT_EQ(BaseFont(heavy), "VistrelSans-Bold");
        // Asking for bold again after both exist shows that the other style has not replaced its
        // entry.
        EXPECT_EQ(PDF::FindOrCreateFieldFont(doc.Doc(), bold_field).GetSDFObj(), heavy.GetSDFObj());
    }
}

TEST_F(FieldFontTest, FacesOfACollectionAreCutOutOfIt)
{
    FontDoc doc = FieldDoc("VistrelPairSecond");
    PDF::Font font = PDF::FindOrCreateFieldFont(doc.Doc(), doc.OpenFont());
    EXPECT_EQ(BaseFont(font), "VistrelPairSecond-Regular");
}

TEST_F(FieldFontTest, FaceNamesBeyondAsciiKeepTheirFontsApart)
{
    // Both names have a unit with a zero low byte after "Vistrel ".
    FontDoc doc = FieldDoc("X", 32, "/FontFamily <FEFF005600690073007400720065006C00204E00>");
    // The name X is no help here, so FontFamily decides. It is UTF-16BE: 4E00 is one unit whose
    // low byte is zero, and a key built from low bytes and ended at zero would be "Vistrel " for
    // both families.
    PDF::Font ichi = PDF::FindOrCreateFieldFont(doc.Doc(), doc.OpenFont());
    FontDoc other(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Y /FirstChar 65 /LastChar 65 "
        "/Widths [500] /FontDescriptor %D >>",
        "<< /Type /FontDescriptor /FontName /Y /Flags 32 "
        "/FontFamily <FEFF005600690073007400720065006C00205000> >>");
    PDF::Font field = other.OpenFont();
    // Both in one document: the second face must not be served the first one's font.
    PDF::Font tei = PDF::FindOrCreateFieldFont(doc.Doc(), field);
    ASSERT_TRUE(ichi.IsNotNull());
    ASSERT_TRUE(tei.IsNotNull());
    EXPECT_NE(ichi.GetSDFObj(), tei.GetSDFObj());
    // The keys are UTF-8: U+4E00 becomes E4 B8 80 and U+5000 becomes E5 80 80.
    EXPECT_EQ(doc.Doc().GetPrivateFont("Vistrel \xE4\xB8\x80"), ichi.GetSDFObj());
    EXPECT_EQ(doc.Doc().GetPrivateFont("Vistrel \xE5\x80\x80"), tei.GetSDFObj());
}

TEST_F(FieldFontTest, AFaceWithoutTrueTypeDataRaises)
{
    // A match may be a substitute from another family, so the family is compared too. The first
    // condition guards the dereference in the second.
    if (!Platform::MatchSystemFace({u"Nimbus Sans"}) ||
        Platform::MatchSystemFace({u"Nimbus Sans"})->family != u"Nimbus Sans") {
        GTEST_SKIP() << "no Type 1 fixture face";
    }
    FontDoc doc = FieldDoc("NimbusSans");
    std::string message;
    try {
        PDF::FindOrCreateFieldFont(doc.Doc(), doc.OpenFont());
    } catch (const Common::Exception& e) {
        message = e.GetMessage();
    }
    // If nothing is thrown, the message stays empty and this comparison fails.
    EXPECT_EQ(message,
              "Failed to extract GDI font data.  GetFontData call failed, possibly not a "
              "TrueType font.");
}

}  // namespace
