// The preparation of a document before a save: catalog entries a changed file must not keep,
// TrueType programs replaced by subsets under tagged names, the toolkit's private data, and
// the Encrypt entry of a document saved without encryption.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/DocImpl.h"
#include "SDF/FontSubsetter.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SaveProgress.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;

namespace {

// What the subsetter was given, and "SUBSET" as every subset program.
struct SubsetCall {
    std::string program;
    std::set<std::int32_t> glyphs;
    bool from_save;
};
std::vector<SubsetCall> g_calls;

class RecordingSubsetter : public FontSubsetter {
public:
    const std::uint8_t* CreateSubset(std::uint32_t& size, Filters::Filter* input,
                                     std::set<std::int32_t> glyphs, std::int32_t base,
                                     bool from_save) override
    {
        std::unique_ptr<Filters::Filter> owned(input);
        if (owned->CanSeek()) {
            owned->Seek(base, Filters::Filter::e_begin);
        }
        Filters::FilterReader reader(*owned);
        std::vector<std::uint8_t> bytes;
        reader.ReadAll(bytes);
        g_calls.push_back({std::string(bytes.begin(), bytes.end()), std::move(glyphs), from_save});
        size = 6;
        return reinterpret_cast<const std::uint8_t*>("SUBSET");
    }
};

class SavePrepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        FontSubsetter::SetFactory([]() -> std::unique_ptr<FontSubsetter> {
            return std::make_unique<RecordingSubsetter>();
        });
    }
    void TearDown() override { FontSubsetter::SetFactory(nullptr); }
};

// Fonts listed for subsetting: a TrueType font (3) with its program stored plain, a Type0
// font (5) whose descendant (6) has a Flate-compressed program, a font (9) whose descriptor
// has only FontFile3, and a font (11) whose name already has a tag. The catalog also has Perm
// and ViewerPreferences with Rights.
std::string FontsFile()
{
    PdfBuilder b;
    b.Obj(1,
          "<< /Type /Catalog /Pages 2 0 R /Perm << /DocMDP 20 0 R >> "
          "/ViewerPreferences << /Rights 21 0 R /HideToolbar true >> "
          "/__quintrel_private << /Subset [3 0 R 5 0 R 9 0 R 11 0 R] /Other 1 >> >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3,
          "<< /Type /Font /Subtype /TrueType /BaseFont /Plain /FontDescriptor 4 0 R "
          "/__quintrel_private << /Subset [3 1 1 -1 70000 65535 2.9] >> >>");
    b.Obj(4, "<< /Type /FontDescriptor /FontName /Plain /FontFile2 13 0 R >>");
    b.Obj(5,
          "<< /Type /Font /Subtype /Type0 /BaseFont /Wide /DescendantFonts [6 0 R] "
          "/__quintrel_private << /Subset [7] >> >>");
    b.Obj(6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide /FontDescriptor 7 0 R >>");
    b.Obj(7, "<< /Type /FontDescriptor /FontName /Wide /FontFile2 8 0 R >>");
    const std::string z = Deflate("wide program");
    b.Obj(8, "<< /Filter /FlateDecode /Length " + std::to_string(z.size()) + " >>\nstream\n" + z +
                 "\nendstream");
    b.Obj(9,
          "<< /Type /Font /Subtype /Type1 /BaseFont /Other /FontDescriptor 10 0 R "
          "/__quintrel_private << /Subset [1] >> >>");
    b.Obj(10, "<< /Type /FontDescriptor /FontName /Other /FontFile3 13 0 R >>");
    b.Obj(11,
          "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Tagged /FontDescriptor 12 0 R "
          "/__quintrel_private << /Subset [5] >> >>");
    b.Obj(12, "<< /Type /FontDescriptor /FontName /ABCDEF+Tagged /FontFile2 13 0 R >>");
    b.Obj(13, "<< /Length 13 >>\nstream\nplain program\nendstream");
    b.Obj(20, "<< /Type /Sig >>");
    b.Obj(21, "<< /UR3 1 >>");
    return b.Build();
}

// True for "XXXXXX+" followed by `name`, X being capital letters.
bool Tagged(const std::string& text, const std::string& name)
{
    if (text.size() != 7 + name.size() || text[6] != '+' || text.substr(7) != name) return false;
    for (int i = 0; i < 6; ++i) {
        if (text[i] < 'A' || text[i] > 'Z') return false;
    }
    return true;
}

TEST_F(SavePrepTest, FontsAreSubsetAndTagged)
{
    auto doc = OpenBytes(FontsFile());
    EXPECT_EQ(doc->GetImpl()->PrepareForSave(nullptr), nullptr);
    ASSERT_EQ(g_calls.size(), 3u);
    // Glyph numbers as integers; those outside 0..65535 are dropped.
    EXPECT_EQ(g_calls[0].program, "plain program");
    EXPECT_EQ(g_calls[0].glyphs, (std::set<std::int32_t>{1, 2, 3, 65535}));
    EXPECT_TRUE(g_calls[0].from_save);
    // A compressed program reaches the subsetter decoded.
    EXPECT_EQ(g_calls[1].program, "wide program");
    EXPECT_EQ(g_calls[1].glyphs, (std::set<std::int32_t>{7}));

    Obj* plain = doc->GetObj(3);
    const std::string plain_name = plain->FindObj("BaseFont")->GetName();
    EXPECT_TRUE(Tagged(plain_name, "Plain")) << plain_name;
    Obj* fd = doc->GetObj(4);
    EXPECT_EQ(fd->FindObj("FontName")->GetName(), plain_name);
    Obj* program = fd->FindObj("FontFile2");
    EXPECT_NE(program->GetObjNum(), 13u);
    EXPECT_EQ(StreamText(program), "SUBSET");
    EXPECT_EQ(program->FindObj("Length1")->GetNumber(), 6);
    EXPECT_STREQ(program->FindObj("Filter")->GetName(), "FlateDecode");

    // Type0: the program and name go to the descendant and its descriptor, the name also to
    // the Type0 font.
    const std::string wide = doc->GetObj(5)->FindObj("BaseFont")->GetName();
    EXPECT_TRUE(Tagged(wide, "Wide")) << wide;
    EXPECT_EQ(doc->GetObj(6)->FindObj("BaseFont")->GetName(), wide);
    EXPECT_EQ(doc->GetObj(7)->FindObj("FontName")->GetName(), wide);
    EXPECT_EQ(StreamText(doc->GetObj(7)->FindObj("FontFile2")), "SUBSET");

    // Only FontFile3: program and name stay.
    EXPECT_STREQ(doc->GetObj(9)->FindObj("BaseFont")->GetName(), "Other");
    EXPECT_EQ(doc->GetObj(10)->FindObj("FontFile3")->GetObjNum(), 13u);
    // A tagged name gets a second tag in front.
    EXPECT_TRUE(Tagged(doc->GetObj(11)->FindObj("BaseFont")->GetName(), "ABCDEF+Tagged"));

    // The private entries, Perm and Rights are gone; other entries stay.
    for (int n : {3, 5, 9, 11}) {
        EXPECT_EQ(doc->GetObj(n)->FindObj("__quintrel_private"), nullptr) << n;
    }
    Obj* catalog = doc->GetRoot();
    EXPECT_EQ(catalog->FindObj("__quintrel_private"), nullptr);
    EXPECT_EQ(catalog->FindObj("Perm"), nullptr);
    EXPECT_EQ(catalog->FindObj("ViewerPreferences")->FindObj("Rights"), nullptr);
    EXPECT_TRUE(catalog->FindObj("ViewerPreferences")->FindObj("HideToolbar")->GetBool());
}

TEST_F(SavePrepTest, WithoutASubsetterFontsKeepTheirPrograms)
{
    FontSubsetter::SetFactory(nullptr);
    auto doc = OpenBytes(FontsFile());
    doc->GetImpl()->PrepareForSave(nullptr);
    EXPECT_STREQ(doc->GetObj(3)->FindObj("BaseFont")->GetName(), "Plain");
    EXPECT_EQ(doc->GetObj(4)->FindObj("FontFile2")->GetObjNum(), 13u);
    EXPECT_EQ(doc->GetObj(3)->FindObj("__quintrel_private"), nullptr);
    EXPECT_EQ(doc->GetRoot()->FindObj("__quintrel_private"), nullptr);
}

TEST_F(SavePrepTest, TagLettersRunFromAToZ)
{
    std::set<char> letters;
    for (int round = 0; round < 40; ++round) {
        auto doc = OpenBytes(FontsFile());
        doc->GetImpl()->PrepareForSave(nullptr);
        const std::string name = doc->GetObj(3)->FindObj("BaseFont")->GetName();
        ASSERT_TRUE(Tagged(name, "Plain")) << name;
        letters.insert(name.begin(), name.begin() + 6);
    }
    // 240 letters drawn: most of the alphabet shows up.
    EXPECT_GT(letters.size(), 18u);
}

TEST_F(SavePrepTest, EverySaveDropsPermAndRights)
{
    auto doc = OpenBytes(FontsFile());
    // No change was made by hand: the preparation alone changes the catalog.
    EXPECT_FALSE(doc->IsModified());
    const std::string out = SaveBytes(*doc, e_no_object_streams);
    EXPECT_EQ(out.find("/Perm"), std::string::npos);
    EXPECT_EQ(out.find("/Rights"), std::string::npos);
    EXPECT_EQ(out.find("__quintrel_private"), std::string::npos);
}

class Progress : public SaveProgress {
public:
    void SetRange(int, int hi) override { high = hi; }
    void SetFlag(int f) override { flag = f; }
    void Step() override {}
    int high = -1;
    int flag = -1;
};

TEST_F(SavePrepTest, DocumentWithoutCatalogIsStillPrepared)
{
    PdfBuilder b;
    b.Obj(1, "<< /Not /A /Catalog >>");
    auto doc = OpenBytes(b.Build("/Encrypt << /V 1 >>"));
    Progress progress;
    EXPECT_EQ(doc->GetImpl()->PrepareForSave(&progress), nullptr);
    EXPECT_EQ(progress.high, static_cast<int>(doc->XRefSize()));
    EXPECT_EQ(progress.flag, 1);
    EXPECT_EQ(doc->GetTrailer()->FindObj("Encrypt"), nullptr);
}

}  // namespace
