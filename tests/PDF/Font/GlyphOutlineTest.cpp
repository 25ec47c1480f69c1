// Glyph outlines and glyph metrics of an embedded TrueType program (a fixture font built by
// fontTools when the tests run): contours, quadratic segments in both forms, hinted loads in
// font units, metrics by glyph index, the glyphs worth keeping and the charmap walk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Font.h"
#include "PDF/Font/CIDFont.h"
#include "PDF/Font/CharCodeIterator.h"
#include "PDF/Font/FontImpl.h"
#include "Support/FontDoc.h"

namespace mvn::test {
namespace {

using PDF::Font;

// The fixture fonts, built once per test program into a temporary folder that goes when the
// program ends; empty when they could not be made.
const std::string& FixtureDir()
{
    struct Folder {
        std::string made;
        std::string fonts;
        Folder()
        {
            char name[] = "/tmp/mvn-font-fixtures-XXXXXX";
            if (!mkdtemp(name)) return;
            made = name;
            const std::string command =
                "/usr/bin/python3 " MVN_TEST_DATA_DIR "/../PDF/Font/fixtures/make_fonts.py " + made;
            if (std::system(command.c_str()) == 0) fonts = made;
        }
        ~Folder()
        {
            std::error_code ignored;
            if (!made.empty()) std::filesystem::remove_all(made, ignored);
        }
    };
    static const Folder folder;
    return folder.fonts;
}

std::string QuadProgram() { return ReadBinaryFile(FixtureDir() + "/quad.ttf"); }

// A Type0 font over a CIDFontType2 descendant with the quad program; CIDs are glyph indices
// unless `map` (a CIDToGIDMap as bytes) is given.
class QuadFont {
public:
    explicit QuadFont(const std::string& name = "Quad", const std::string& map = "")
        : m_doc(
              "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                  " /Encoding /Identity-H /DescendantFonts [5 0 R] >>",
              "<< /Type /FontDescriptor /Flags 32 /FontFile2 %P >>", "<< >>", QuadProgram(),
              {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                   "/FontDescriptor 4 0 R " +
                   (map.empty() ? std::string("/CIDToGIDMap /Identity")
                                : std::string("/CIDToGIDMap 6 0 R")) +
                   " >>",
               "<< /Length " + std::to_string(map.size()) + " >>\nstream\n" + map + "\nendstream"})
    {
        m_font = m_doc.OpenFont();
    }
    const Font& Get() const { return m_font; }
    Font Descendant() const { return m_font.GetDescendant(); }

private:
    FontDoc m_doc;
    Font m_font;
};

class GlyphOutlines : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (FixtureDir().empty()) GTEST_SKIP() << "fontTools is not installed";
    }
};

TEST_F(GlyphOutlines, TwoContoursAreEachClosed)
{
    QuadFont quad;
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    ASSERT_TRUE(quad.Get().GetGlyphPath(1, ops, points, false, nullptr));
    ASSERT_EQ(std::count(ops.begin(), ops.end(), 1), 2);
    EXPECT_EQ(ops.front(), 1);
    EXPECT_EQ(ops.back(), 6);
    const auto second = std::find(ops.begin() + 1, ops.end(), 1);
    EXPECT_EQ(*(second - 1), 6);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 6), 2);
    // The outer square: (0,0) to (500,700) with y negated.
    EXPECT_EQ(*std::min_element(points.begin(), points.end()), -700);
    EXPECT_EQ(*std::max_element(points.begin(), points.end()), 500);
}

TEST_F(GlyphOutlines, QuadraticSegmentsInBothForms)
{
    QuadFont quad;
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    ASSERT_TRUE(quad.Get().GetGlyphPath(2, ops, points, true, nullptr));
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[0], 1);
    ASSERT_EQ(ops[1], 3);
    const std::vector<double> cubic(points.begin() + 2, points.begin() + 8);
    const std::vector<double> expected = {2, -2, 4, -2, 6, 0};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(cubic[i], expected[i], 1e-12) << i;

    ASSERT_TRUE(quad.Get().GetGlyphPath(2, ops, points, false, nullptr));
    ASSERT_EQ(ops[1], 4);
    EXPECT_EQ(std::vector<double>(points.begin() + 2, points.begin() + 6),
              (std::vector<double>{3, -3, 6, 0}));
}

TEST_F(GlyphOutlines, HintedLoadsAreInFontUnits)
{
    // "MingLiU" names a font whose glyphs are loaded hinted; the box must match the unhinted
    // one in font units.
    QuadFont hinted("MingLiU");
    QuadFont plain("Plain");
    ASSERT_TRUE(hinted.Descendant().GetImpl()->NeedsHintedGlyphs("MingLiU"));
    for (std::uint32_t glyph : {1u, 3u}) {
        std::vector<std::uint8_t> ops;
        std::vector<double> a;
        std::vector<double> b;
        ASSERT_TRUE(hinted.Get().GetGlyphPath(glyph, ops, a, true, nullptr));
        ASSERT_TRUE(plain.Get().GetGlyphPath(glyph, ops, b, true, nullptr));
        auto box = [](const std::vector<double>& p) {
            double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
            for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
                x0 = std::min(x0, p[i]);
                x1 = std::max(x1, p[i]);
                y0 = std::min(y0, p[i + 1]);
                y1 = std::max(y1, p[i + 1]);
            }
            return std::vector<double>{x0, y0, x1, y1};
        };
        const std::vector<double> hb = box(a);
        const std::vector<double> pb = box(b);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(hb[i], pb[i], 2.0) << "glyph " << glyph << " " << i;
    }
}

TEST_F(GlyphOutlines, MetricsByGlyphIndex)
{
    QuadFont quad;
    PDF::FontImpl* impl = quad.Get().GetImpl();
    EXPECT_EQ(impl->GetGIDHorzAdvance(1), 600);
    EXPECT_EQ(impl->GetGIDHorzAdvance(3), 700);
    EXPECT_EQ(impl->GetGIDVertAdvance(1), 1000);  // OS/2 typographic ascender - descender
    EXPECT_EQ(impl->GetGIDDescender(1), 200);
    EXPECT_THROW(impl->GetGIDHorzAdvance(99), Common::Exception);
    EXPECT_EQ(quad.Get().GetFontProgramAdvance(3), 700);
    EXPECT_EQ(quad.Get().GetUnitsPerEm(), 1000);
    EXPECT_EQ(quad.Get().GetAscent(), 800);
    EXPECT_EQ(quad.Get().GetDescent(), -200);
    int count = 0;
    int mask = 0;
    quad.Descendant().GetImpl()->GetCharMapInfo(count, mask);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(mask, 1);
    // A glyph index beyond the program draws nothing.
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    EXPECT_FALSE(quad.Get().GetGlyphPath(50, ops, points, true, nullptr));
}

TEST_F(GlyphOutlines, CharCodesOfTheCurrentCharmap)
{
    QuadFont quad;
    std::vector<std::int64_t> codes;
    for (auto it = quad.Get().GetCharCodeIterator(); it != quad.Get().GetCharCodeIteratorEnd();
         ++it)
        codes.push_back(*it);
    EXPECT_EQ(codes, (std::vector<std::int64_t>{0x41, 0x42, 0x51}));
}

TEST_F(GlyphOutlines, GlyphsWorthKeeping)
{
    QuadFont quad;
    auto* cid = static_cast<PDF::Fnt::CIDFont*>(quad.Descendant().GetImpl());
    std::set<std::uint32_t> all;
    cid->CollectGlyphs(all, quad.Get(), false);
    EXPECT_EQ(all, (std::set<std::uint32_t>{0, 1, 2, 3}));
    std::set<std::uint32_t> inked;
    cid->CollectGlyphs(inked, quad.Get(), true);
    EXPECT_EQ(inked, (std::set<std::uint32_t>{1, 2, 3}));

    // Only glyphs some CID maps to are kept.
    QuadFont mapped("Quad", std::string("\x00\x00\x00\x01\x00\x03", 6));
    auto* cid2 = static_cast<PDF::Fnt::CIDFont*>(mapped.Descendant().GetImpl());
    std::set<std::uint32_t> kept;
    cid2->CollectGlyphs(kept, mapped.Get(), false);
    EXPECT_EQ(kept, (std::set<std::uint32_t>{0, 1, 3}));
}

}  // namespace
}  // namespace mvn::test
