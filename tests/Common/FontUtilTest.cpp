/*
 * Exercises the font helpers: table checksums, the choice of a character map, the match of hinted
 * font names, and the extraction of one font from a TrueType collection. The first three run on
 * small hand-made inputs. The extraction tests share a fixture that loads a collection of three
 * fonts, pull fonts out by name or by index, and let FreeType open the result as an independent
 * check. The failure tests patch single header bytes in copies of the collection and expect an
 * exception, not a wrong font.
 */
#include "Common/FontUtil.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Support/SfntFixtures.h"

using mvn::Common::FontUtil;
using mvn::test::FixtureFontPath;
using mvn::test::ReadFileBytes;
using mvn::test::ReadSfntDirectory;

namespace {

// Returns a copy of the message, since the exception is gone once the handler ends. An empty
// string means that nothing was thrown, so comparing with an expected message also fails when the
// call succeeds. Exceptions of other types pass through and fail the test.
std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const mvn::Common::Exception& e) {
        return e.GetMessage();
    }
    return "";
}

TEST(CalcTableChecksum, SumsBigEndianWordsWithTheLastOnePadded)
{
    const std::uint8_t five[] = {0x00, 0x00, 0x00, 0x01, 0x02};
    // The fifth byte starts a second word that is filled with zeros on the right: 0x00000001 +
    // 0x02000000 = 0x02000001. Padding on the left would give 3.
    EXPECT_EQ(FontUtil::CalcTableChecksum(five, 5), 0x02000001u);
    const std::uint8_t wrap[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02};
    // The sum wraps modulo 2^32: 0xFFFFFFFF + 2 = 1.
    EXPECT_EQ(FontUtil::CalcTableChecksum(wrap, 8), 1u);
    EXPECT_EQ(FontUtil::CalcTableChecksum(wrap, 0), 0u);
}

// ChooseCMapSubtable reads only the charmap list of the face, so a face record with made-up
// charmaps shows every preference.
struct CMapCase {
    std::vector<std::pair<int, int>> charmaps;  // (platform, encoding) in face order
    int index;
    int kind;
};

class ChooseCMap : public ::testing::TestWithParam<CMapCase> {};

TEST_P(ChooseCMap, PrefersByPlatformAndEncoding)
{
    const CMapCase& c = GetParam();
    // Sized before the loop because the addresses of its elements are stored in `pointers`;
    // growing it along the way could move the records and leave those pointers dangling.
    std::vector<FT_CharMapRec> records(c.charmaps.size());
    std::vector<FT_CharMap> pointers;
    for (std::size_t i = 0; i < c.charmaps.size(); ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        records[i].platform_id = FT_UShort(c.charmaps[i].first);
        records[i].encoding_id = FT_UShort(c.charmaps[i].second);
        pointers.push_back(&records[i]);
    }
    FT_FaceRec face;
    std::memset(&face, 0, sizeof face);
    face.num_charmaps = FT_Int(pointers.size());
    // Taken after the last push_back, which may reallocate the array. For the case without
    // charmaps the count is 0.
    face.charmaps = pointers.data();
    // Starts at a value outside the expected kinds, so a call that leaves it unset is noticed even
    // when nothing matches.
    int kind = -1;
    EXPECT_EQ(FontUtil::ChooseCMapSubtable(&face, kind), c.index);
    EXPECT_EQ(kind, c.kind);
}

// Index 0 is expected both for a match on the first charmap and for no match at all, so only the
// kind tells the two apart: {3,10} first gives 0 with e_cmap_unicode_full, while {2,1}, {1,1}
// gives 0 with e_cmap_none.
INSTANTIATE_TEST_SUITE_P(
    Charmaps, ChooseCMap,
    ::testing::Values(CMapCase{{{0, 3}, {3, 1}}, 1, FontUtil::e_cmap_unicode_bmp},
                      CMapCase{{{1, 0}, {3, 0}}, 1, FontUtil::e_cmap_symbol},
                      // (3,10) wins at once, even before a later (3,1).
                      CMapCase{{{3, 10}, {3, 1}}, 0, FontUtil::e_cmap_unicode_full},
                      CMapCase{{{3, 1}, {3, 10}}, 1, FontUtil::e_cmap_unicode_full},
                      // The last of several (3,1) subtables is taken.
                      CMapCase{{{3, 1}, {1, 0}, {3, 1}}, 2, FontUtil::e_cmap_unicode_bmp},
                      CMapCase{{{3, 2}, {3, 3}}, 1, FontUtil::e_cmap_prc},
                      CMapCase{{{3, 2}, {3, 4}}, 1, FontUtil::e_cmap_big5},
                      CMapCase{{{3, 2}, {3, 5}}, 1, FontUtil::e_cmap_wansung},
                      CMapCase{{{1, 0}, {3, 2}}, 1, FontUtil::e_cmap_shift_jis},
                      CMapCase{{{1, 0}, {0, 4}}, 1, FontUtil::e_cmap_unicode_any},
                      CMapCase{{{2, 1}, {1, 0}}, 1, FontUtil::e_cmap_mac_roman},
                      CMapCase{{{2, 1}, {1, 1}}, 0, FontUtil::e_cmap_none},
                      CMapCase{{}, 0, FontUtil::e_cmap_none}));

TEST(IsHintedFontName, MatchesTheNamesAnywhereInTheFontName)
{
    // The match is a case-sensitive substring search: "XATCY" contains "ATC" but "Atc" does not.
    // The question mark belongs to the name, so "HuaTianKaiTi" without it is not hinted.
    const std::pair<const char*, bool> cases[] = {
        {"PMingLiU-ExtB", true}, {"ABCDEF+MingLiU", true},
        {"MS-Mincho", true},     {"HuaTianKaiTi?", true},
        {"HuaTianKaiTi", false}, {"DFKai-SB", true},
        {"XATCY", true},         {"Atc", false},
        {"Arial", false},        {"", false},
    };
    for (const auto& [name, hinted] : cases)
        EXPECT_EQ(FontUtil::IsHintedFontName(name), hinted) << name;
    EXPECT_FALSE(FontUtil::IsHintedFontName(nullptr));
}

// The names of fonts whose glyphs are loaded hinted.
TEST(FontUtil, HintedFontNames)
{
    const struct {
        const char* name;
        bool hinted;
    } cases[] = {
        {"MingLiU", true},
        {"PMingLiU-ExtB", true},
        {"ABCDEF+MS-Mincho", true},
        {"DFKaiShu-SB-Estd-BF", true},
        {"HuaTianKaiTi?", true},
        {"HuaTianKaiTi", false},
        {"xxATCyy", true},
        {"Arial", false},
        {"", false},
        {"mingliu", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FontUtil::IsHintedFontName(c.name), c.hinted) << c.name;
    EXPECT_FALSE(FontUtil::IsHintedFontName(nullptr));
}

// Holds the collection's bytes and a FreeType library for each test. Tests that damage the data
// work on copies of m_ttc. TearDown runs even if SetUp stops early, which is why the library
// handle starts as null.
class TtcExtract : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ttc = ReadFileBytes(FixtureFontPath("collection.ttc"));
        ASSERT_GT(m_ttc.size(), 100u);
        ASSERT_EQ(FT_Init_FreeType(&m_library), 0);
    }
    void TearDown() override { FT_Done_FreeType(m_library); }

    // Checks that `font` is a standalone font whose tables are aligned, have correct
    // checksums and hold the bytes of the collection's tables; returns its family name.
    std::string CheckStandalone(const std::vector<std::uint8_t>& font)
    {
        // EXPECT is used here in place of ASSERT because the fatal form returns without a value
        // and does not compile in a function that returns a string.
        const auto tables = ReadSfntDirectory(font);
        EXPECT_FALSE(tables.empty());
        for (const auto& t : tables) {
            EXPECT_EQ(t.offset % 4, 0u) << t.tag;
            EXPECT_LE(std::size_t(t.offset) + t.length, font.size()) << t.tag;
            EXPECT_EQ(mvn::test::ExpectedSfntChecksum(font, t), t.checksum) << t.tag;
        }
        FT_Face face = nullptr;
        // FreeType reads the caller's buffer without copying it, so `font` has to outlive the
        // face. The family name is copied into a string before FT_Done_Face frees it.
        if (FT_New_Memory_Face(m_library, font.data(), FT_Long(font.size()), 0, &face) != 0) {
            ADD_FAILURE() << "FreeType cannot open the extracted font";
            return "";
        }
        std::string family = face->family_name ? face->family_name : "";
        EXPECT_EQ(face->num_faces, 1);
        FT_Done_Face(face);
        return family;
    }

    std::vector<std::uint8_t> m_ttc;
    FT_Library m_library = nullptr;
};

TEST_F(TtcExtract, TakesTheFontByItsWindowsFullName)
{
    // fontTools writes the full names with language 0x409, whose lengths count bytes.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", "Vistrel Alpha"},
        {u"Vistrel Alpha", "Vistrel Alpha"},
        {u"@Vistrel Gamma", "Vistrel Gamma"},
        {u"Vistrel Gamma", "Vistrel Gamma"},
    };
    // An empty name takes the first font, and a leading @ is ignored in the comparison, so
    // "@Vistrel Gamma" finds "Vistrel Gamma".
    for (const auto& [wanted, family] : cases) {
        std::vector<std::uint8_t> out;
        FontUtil::ExtractTtfFromTtc(m_ttc.data(), m_ttc.size(), out, wanted);
        EXPECT_EQ(CheckStandalone(out), family);
    }
}

TEST_F(TtcExtract, TakesTheFontByIndexWhateverItsOutlines)
{
    ASSERT_EQ(FontUtil::GetTtcFontCount(m_ttc.data(), m_ttc.size()), 3u);
    const char* families[] = {"Vistrel Alpha", "Vistrel Beta", "Vistrel Gamma"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> out;
        FontUtil::ExtractTtfFromTtc(m_ttc.data(), m_ttc.size(), out, i);
        EXPECT_EQ(CheckStandalone(out), families[i]);
    }
    std::vector<std::uint8_t> out;
    FontUtil::ExtractTtfFromTtc(m_ttc.data(), m_ttc.size(), out, 1);
    // OTTO is the sfnt tag for CFF outlines, so the extracted font must keep the version tag of
    // its own source and not receive the TrueType one.
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "OTTO");
}

TEST_F(TtcExtract, RaisesItsMessages)
{
    std::vector<std::uint8_t> out;
    // The CFF font is not examined by name, a prefix does not match, names are exact.
    for (const char16_t* wanted :
         {u"Vistrel Beta", u"Vistrel", u"Vistrel Alpha ", u"vistrel alpha"}) {
        EXPECT_EQ(MessageOf([&] {
                      FontUtil::ExtractTtfFromTtc(m_ttc.data(), m_ttc.size(), out, wanted);
                  }),
                  "Error: Did not find desired font in TTC data");
    }
    // The unsigned argument selects the overload that takes an index. Three fonts have the indices
    // 0 to 2, which makes 3 the first one out of range.
    EXPECT_EQ(MessageOf([&] { FontUtil::ExtractTtfFromTtc(m_ttc.data(), m_ttc.size(), out, 3u); }),
              "Error: Did not find desired font in TTC data");

    const std::vector<std::uint8_t> ttf = ReadFileBytes(FixtureFontPath("part-alpha.ttf"));
    EXPECT_EQ(MessageOf([&] { FontUtil::ExtractTtfFromTtc(ttf.data(), ttf.size(), out); }),
              "Font data does not have the TTCF tag.");
    for (std::uint8_t major : {0, 3}) {
        std::vector<std::uint8_t> bad = m_ttc;
        // The major version is the big-endian pair at bytes 4 and 5, after the four-byte tag; its
        // low byte is set to values on either side of 1 and 2. The minor version follows in bytes
        // 6 and 7.
        bad[5] = major;
        EXPECT_EQ(MessageOf([&] { FontUtil::ExtractTtfFromTtc(bad.data(), bad.size(), out); }),
                  "TTC font data is in an unsupported version.");
    }
    std::vector<std::uint8_t> minor = m_ttc;
    minor[7] = 1;
    EXPECT_EQ(MessageOf([&] { FontUtil::ExtractTtfFromTtc(minor.data(), minor.size(), out); }),
              "TTC font data is in an unsupported version.");
}

TEST_F(TtcExtract, DamagedCountsAndOffsetsRaiseInsteadOfReadingPastTheData)
{
    std::vector<std::uint8_t> out;
    // A font count far beyond the data, and a first font offset past the end.
    std::vector<std::uint8_t> count = m_ttc;
    // The font count is the big-endian word at byte 8, so this sets its highest byte: a count of 3
    // becomes 0x7F000003.
    count[8] = 0x7F;
    EXPECT_THROW(FontUtil::ExtractTtfFromTtc(count.data(), count.size(), out),
                 mvn::Common::Exception);
    std::vector<std::uint8_t> offset = m_ttc;
    // The font offsets start at byte 12, and the first one now lies at 0x7F000000 or beyond.
    offset[12] = 0x7F;
    EXPECT_THROW(FontUtil::ExtractTtfFromTtc(offset.data(), offset.size(), out, 0u),
                 mvn::Common::Exception);
    // A search by name passes over the damaged font.
    FontUtil::ExtractTtfFromTtc(offset.data(), offset.size(), out, u"Vistrel Gamma");
    EXPECT_EQ(CheckStandalone(out), "Vistrel Gamma");
    // Every table record of the first font pointing at the whole collection.
    std::vector<std::uint8_t> overlap = m_ttc;
    const std::size_t font = mvn::test::BigEndian32(overlap.data() + 12);
    const std::size_t tables = mvn::test::BigEndian16(overlap.data() + font + 4);
    for (std::size_t t = 0; t < tables; ++t) {
        // The font's directory has a 12-byte header, with the table count at byte 4, followed by
        // 16-byte records of tag, checksum, offset and length. Offset 0 with the file size as
        // length keeps each table inside the data, so a bounds check alone accepts it; copying
        // them all would multiply the output by the table count.
        std::uint8_t* rec = overlap.data() + font + 12 + 16 * t;
        std::memset(rec + 8, 0, 4);
        rec[12] = std::uint8_t(overlap.size() >> 24);
        rec[13] = std::uint8_t(overlap.size() >> 16);
        rec[14] = std::uint8_t(overlap.size() >> 8);
        rec[15] = std::uint8_t(overlap.size());
    }
    EXPECT_EQ(
        MessageOf([&] { FontUtil::ExtractTtfFromTtc(overlap.data(), overlap.size(), out, 0u); }),
        "TTC font tables overlap");
    // Every truncation either extracts or raises; none reads outside the data.
    for (std::size_t n = 0; n < m_ttc.size(); ++n) {
        // The copy holds exactly n bytes, so that a read past the cut also leaves the vector,
        // where a memory checker can see it.
        std::vector<std::uint8_t> cut(m_ttc.begin(), m_ttc.begin() + n);
        for (int form = 0; form < 2; ++form) {
            try {
                if (form == 0) {
                    // Both forms ask for the last font, so the search by name has to get past the
                    // earlier fonts of the cut data first. Only the library's own exception is
                    // accepted; another type would escape and fail the test.
                    FontUtil::ExtractTtfFromTtc(cut.data(), cut.size(), out, u"Vistrel Gamma");
                } else {
                    FontUtil::ExtractTtfFromTtc(cut.data(), cut.size(), out, 2u);
                }
            } catch (const mvn::Common::Exception&) {
            }
        }
    }
}

}  // namespace
