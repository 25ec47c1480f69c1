#include "TType/Subset.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FlateDecode.h"
#include "Support/SfntFixtures.h"

using mvn::TType::Subset;
using namespace mvn::test;

namespace {

// glyphs-short.ttf and glyphs-long.ttf: 12 glyphs; 5 is a composite of 7 and 9, 8 a composite
// of 5 and 2 (word-sized offsets, a two-by-two transform), 10 is empty. The short one carries
// cvt, fpgm and prep; both carry a gasp table that is dropped.
constexpr int kGlyphs = 12;

struct Parsed {
    std::vector<SfntTable> tables;
    bool short_loca = false;
    std::vector<std::uint32_t> loca;  // in bytes
    std::vector<std::uint8_t> glyf;

    std::vector<std::uint8_t> Glyph(int g) const
    {
        return std::vector<std::uint8_t>(glyf.begin() + loca[g], glyf.begin() + loca[g + 1]);
    }
};

Parsed Parse(const std::vector<std::uint8_t>& font)
{
    Parsed p;
    p.tables = ReadSfntDirectory(font);
    const SfntTable* head = FindSfntTable(p.tables, "head");
    const SfntTable* loca = FindSfntTable(p.tables, "loca");
    const SfntTable* glyf = FindSfntTable(p.tables, "glyf");
    if (!head || !loca || !glyf) {
        ADD_FAILURE() << "head, loca or glyf missing";
        return p;
    }
    p.short_loca = BigEndian16(font.data() + head->offset + 50) == 0;
    const std::size_t entry = p.short_loca ? 2 : 4;
    for (std::size_t i = 0; i + entry <= loca->length; i += entry) {
        const std::uint8_t* q = font.data() + loca->offset + i;
        p.loca.push_back(p.short_loca ? BigEndian16(q) * 2u : BigEndian32(q));
    }
    p.glyf = SfntTableBytes(font, *glyf);
    return p;
}

std::vector<std::uint8_t> RunSubset(Subset& subset, const std::vector<std::uint8_t>& font,
                                    std::set<std::int32_t> glyphs, bool keep_cmap = true,
                                    std::size_t lead = 0)
{
    std::vector<std::uint8_t> buffer(lead, 0xEE);
    buffer.insert(buffer.end(), font.begin(), font.end());
    auto* input = new mvn::Filters::ExtBufInputFilter(buffer.data(), buffer.size());
    std::uint32_t size = 0;
    const std::uint8_t* out =
        subset.CreateSubset(size, input, std::move(glyphs), std::int32_t(lead), keep_cmap);
    return std::vector<std::uint8_t>(out, out + size);
}

std::vector<std::uint8_t> RunSubset(const std::vector<std::uint8_t>& font,
                                    std::set<std::int32_t> glyphs, bool keep_cmap = true)
{
    Subset subset;
    return RunSubset(subset, font, std::move(glyphs), keep_cmap);
}

std::string MessageOf(const std::vector<std::uint8_t>& font)
{
    try {
        RunSubset(font, {1});
    } catch (const mvn::Common::Exception& e) {
        return e.GetMessage();
    }
    return "";
}

// The outline of a glyph through FreeType, unscaled, as text; "" when FreeType refuses it.
class Outlines {
public:
    explicit Outlines(const std::vector<std::uint8_t>& font) : m_font(font)
    {
        EXPECT_EQ(FT_Init_FreeType(&m_library), 0);
        EXPECT_EQ(FT_New_Memory_Face(m_library, m_font.data(), FT_Long(m_font.size()), 0, &m_face),
                  0);
    }
    ~Outlines()
    {
        if (m_face) FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    bool Opened() const { return m_face != nullptr; }
    std::string FamilyName() const
    {
        return m_face && m_face->family_name ? m_face->family_name : "";
    }
    long NumGlyphs() const { return m_face ? m_face->num_glyphs : 0; }
    std::string Of(int g) const
    {
        if (!m_face || FT_Load_Glyph(m_face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) {
            return "";
        }
        const FT_Outline& o = m_face->glyph->outline;
        std::string text = std::to_string(o.n_contours) + ":";
        for (int i = 0; i < o.n_points; ++i) {
            text += std::to_string(o.points[i].x) + "," + std::to_string(o.points[i].y) + "," +
                    std::to_string(o.tags[i] & 1) + " ";
        }
        return text;
    }

private:
    std::vector<std::uint8_t> m_font;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// The name IDs of the records of a font's name table, in order.
std::vector<std::uint32_t> NameIds(const std::vector<std::uint8_t>& font)
{
    std::vector<std::uint32_t> ids;
    const auto tables = ReadSfntDirectory(font);
    const SfntTable* name = FindSfntTable(tables, "name");
    if (!name) return ids;
    const std::uint8_t* t = font.data() + name->offset;
    for (std::uint32_t i = 0, n = BigEndian16(t + 2); i < n; ++i)
        ids.push_back(BigEndian16(t + 6 + 12 * i + 6));
    return ids;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int k = bytes - 1; k >= 0; --k) out.push_back(std::uint8_t(v >> (8 * k)));
}

// `font` with the glyph data `glyf` and the loca `offsets` (in bytes, written in the font's
// format), its other tables as they are.
std::vector<std::uint8_t> WithGlyphData(const std::vector<std::uint8_t>& font,
                                        const std::vector<std::uint8_t>& glyf,
                                        const std::vector<std::uint32_t>& offsets)
{
    const auto tables = ReadSfntDirectory(font);
    const bool short_loca = Parse(font).short_loca;
    std::vector<std::uint8_t> loca;
    for (std::uint32_t offset : offsets)
        PutBigEndian(loca, short_loca ? offset / 2 : offset, short_loca ? 2 : 4);
    std::vector<std::uint8_t> out(font.begin(), font.begin() + 12 + 16 * tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::vector<std::uint8_t> bytes = tables[i].tag == "glyf" ? glyf
                                                : tables[i].tag == "loca"
                                                    ? loca
                                                    : SfntTableBytes(font, tables[i]);
        std::vector<std::uint8_t> record;
        PutBigEndian(record, std::uint32_t(out.size()), 4);
        PutBigEndian(record, std::uint32_t(bytes.size()), 4);
        std::copy(record.begin(), record.end(), out.begin() + 12 + 16 * i + 8);
        out.insert(out.end(), bytes.begin(), bytes.end());
        out.resize((out.size() + 3) & ~std::size_t(3), 0);
    }
    return out;
}

class SubsetTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        m_font = ReadFileBytes(FixtureFontPath(GetParam()));
        ASSERT_GT(m_font.size(), 200u);
        m_in = Parse(m_font);
        ASSERT_EQ(m_in.loca.size(), std::size_t(kGlyphs + 1));
    }

    // Checks that exactly `kept` glyphs hold data, each the input's bytes, and that FreeType
    // draws them as the input's outlines.
    void ExpectKept(const std::vector<std::uint8_t>& out, const std::set<int>& kept)
    {
        const Parsed p = Parse(out);
        ASSERT_EQ(p.loca.size(), m_in.loca.size());
        EXPECT_EQ(p.short_loca, m_in.short_loca);
        Outlines before(m_font), after(out);
        ASSERT_TRUE(after.Opened());
        EXPECT_EQ(after.NumGlyphs(), kGlyphs);
        for (int g = 0; g < kGlyphs; ++g) {
            if (kept.count(g)) {
                EXPECT_EQ(p.Glyph(g), m_in.Glyph(g)) << g;
                EXPECT_EQ(after.Of(g), before.Of(g)) << g;
            } else {
                EXPECT_EQ(p.loca[g], p.loca[g + 1]) << g;
            }
        }
    }

    std::vector<std::uint8_t> m_font;
    Parsed m_in;
};

TEST_P(SubsetTest, KeepsCompositesWithTheirComponentsAndEmptiesTheRest)
{
    const std::pair<std::set<std::int32_t>, std::set<int>> cases[] = {
        {{5}, {0, 5, 7, 9}},
        {{8}, {0, 8, 5, 2, 7, 9}},  // a composite of a composite
        {{}, {0}},
        {{3, 10, 11}, {0, 3, 10, 11}},
        // Indices at or past the glyph count, and negative ones, are dropped.
        {{3, 12, 1000, -1}, {0, 3}},
    };
    for (const auto& [wanted, kept] : cases) {
        Subset subset;
        const auto out = RunSubset(subset, m_font, wanted);
        ExpectKept(out, kept);
        EXPECT_EQ(std::set<int>(subset.GetGlyphSet().begin(), subset.GetGlyphSet().end()), kept);
    }
}

TEST_P(SubsetTest, WritesTheListedTablesInListOrderWithValidChecksums)
{
    const bool instructions = std::string(GetParam()) == "glyphs-short.ttf";
    for (bool keep_cmap : {true, false}) {
        const auto out = RunSubset(m_font, {1, 5}, keep_cmap);
        const auto tables = ReadSfntDirectory(out);
        std::vector<std::string> tags;
        for (const auto& t : tables) tags.push_back(t.tag);
        std::vector<std::string> expected;
        for (const char* tag : {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca",
                                "maxp", "prep", "post", "name"}) {
            const bool instruction_table = std::string(tag) == "cvt " ||
                                           std::string(tag) == "fpgm" || std::string(tag) == "prep";
            if ((std::string(tag) == "cmap" && !keep_cmap) || (instruction_table && !instructions))
                continue;
            expected.push_back(tag);
        }
        EXPECT_EQ(tags, expected);
        // 12/11 tables with the instruction tables, 9/8 without.
        EXPECT_EQ(tables.size(), std::size_t(instructions ? 11 : 8) + keep_cmap);

        const std::uint16_t n = BigEndian16(out.data() + 4);
        EXPECT_EQ(n, tables.size());
        EXPECT_EQ(BigEndian32(out.data()), 0x00010000u);
        EXPECT_EQ(BigEndian16(out.data() + 6), 128);            // searchRange: 16 * 2^3
        EXPECT_EQ(BigEndian16(out.data() + 8), 3);              // entrySelector
        EXPECT_EQ(BigEndian16(out.data() + 10), 16 * (n - 8));  // rangeShift

        const auto in_tables = ReadSfntDirectory(m_font);
        std::size_t end = 12 + 16 * tables.size();
        for (const auto& t : tables) {
            EXPECT_EQ(t.offset, end) << t.tag;
            end += (t.length + 3) & ~3u;
            EXPECT_EQ(ExpectedSfntChecksum(out, t), t.checksum) << t.tag;
            if (t.tag != "glyf" && t.tag != "loca") {
                const SfntTable* in = FindSfntTable(in_tables, t.tag.c_str());
                ASSERT_TRUE(in);
                EXPECT_EQ(SfntTableBytes(out, t), SfntTableBytes(m_font, *in)) << t.tag;
                EXPECT_EQ(t.checksum, in->checksum) << t.tag;
            }
        }
        EXPECT_EQ(end, out.size());
    }
}

TEST_P(SubsetTest, ReadsTheProgramAtItsBaseAndServesSeveralFontsInTurn)
{
    Subset subset;
    const auto plain = RunSubset(subset, m_font, {5});
    const auto shifted = RunSubset(subset, m_font, {5}, true, 37);
    EXPECT_EQ(shifted, plain);
    const auto other = RunSubset(subset, m_font, {2});
    EXPECT_NE(other, plain);
    ExpectKept(other, {0, 2});
}

TEST_P(SubsetTest, ReadsADecodedStreamThatCannotSeek)
{
    uLongf packed_size = compressBound(uLong(m_font.size()));
    std::vector<std::uint8_t> packed(packed_size);
    ASSERT_EQ(compress(packed.data(), &packed_size, m_font.data(), uLong(m_font.size())), Z_OK);
    packed.resize(packed_size);
    auto* decoded = new mvn::Filters::FlateDecode(
        new mvn::Filters::ExtBufInputFilter(packed.data(), packed.size()));
    Subset subset;
    std::uint32_t size = 0;
    const std::uint8_t* out = subset.CreateSubset(size, decoded, {5}, 0, true);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + size), RunSubset(m_font, {5}));
}

TEST_P(SubsetTest, DamagedLocaEntriesEmptyTheirGlyphsInsteadOfOverrunning)
{
    const auto tables = ReadSfntDirectory(m_font);
    const SfntTable* loca = FindSfntTable(tables, "loca");
    ASSERT_TRUE(loca);
    auto set_entry = [&](std::vector<std::uint8_t>& font, int i, std::uint32_t bytes) {
        std::uint8_t* q = font.data() + loca->offset + i * (m_in.short_loca ? 2 : 4);
        if (m_in.short_loca) {
            q[0] = std::uint8_t(bytes / 2 >> 8);
            q[1] = std::uint8_t(bytes / 2);
        } else {
            q[0] = std::uint8_t(bytes >> 24);
            q[1] = std::uint8_t(bytes >> 16);
            q[2] = std::uint8_t(bytes >> 8);
            q[3] = std::uint8_t(bytes);
        }
    };
    // Entry 4 below entry 3: glyph 4 starts 6 bytes into glyph 2, glyph 3 runs up to the
    // nearest start above its own (entry 5).
    std::vector<std::uint8_t> decreasing = m_font;
    set_entry(decreasing, 4, m_in.loca[3] - 6);
    // Entry 7 far past the glyf table: glyphs 6 and 7 lie outside it.
    std::vector<std::uint8_t> outside = m_font;
    set_entry(outside, 7, 0x1FFF0);
    for (const auto& font : {decreasing, outside}) {
        const auto out = RunSubset(font, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11});
        const Parsed p = Parse(out);
        ASSERT_EQ(p.loca.size(), std::size_t(kGlyphs + 1));
        for (int g = 0; g < kGlyphs; ++g) EXPECT_LE(p.loca[g], p.loca[g + 1]) << g;
        EXPECT_EQ(p.loca[kGlyphs], p.glyf.size());
    }
    EXPECT_EQ(Parse(RunSubset(decreasing, {3})).Glyph(3),
              std::vector<std::uint8_t>(m_in.glyf.begin() + m_in.loca[3],
                                        m_in.glyf.begin() + m_in.loca[5]));
    EXPECT_EQ(Parse(RunSubset(outside, {6, 7})).Glyph(6).size(), 0u);
    EXPECT_EQ(Parse(RunSubset(outside, {6, 7})).Glyph(7).size(), 0u);
}

// Loca offsets that go down as well as up (glyphs stored out of their order), that reach past
// other glyphs or the table, or that share data: each glyph keeps the bytes from its offset to
// the nearest glyph start above it, or to the table's end, and draws as the glyph stored there.
TEST_P(SubsetTest, GlyphDataEndsWhereTheNextGlyphStarts)
{
    const std::uint32_t end = std::uint32_t(m_in.glyf.size());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> glyf;
        std::vector<std::uint32_t> loca;
        // The fixture's glyph each glyph draws (-1: empty), and the glyph data added to the
        // fixture's by glyphs that share their data.
        std::vector<int> draws;
        std::size_t extra;
    };
    std::vector<int> same(kGlyphs);
    for (int g = 0; g < kGlyphs; ++g) same[std::size_t(g)] = g;
    std::vector<Case> cases;
    {
        // Last glyph first; an empty glyph's offset is its successor's.
        Case c{"stored in reverse order", {}, std::vector<std::uint32_t>(kGlyphs + 1), same, 0};
        for (int g = kGlyphs - 1; g >= 0; --g) {
            const auto bytes = m_in.Glyph(g);
            c.loca[std::size_t(g)] = std::uint32_t(c.glyf.size());
            if (bytes.empty()) c.loca[std::size_t(g)] = c.loca[std::size_t(g) + 1];
            c.glyf.insert(c.glyf.end(), bytes.begin(), bytes.end());
        }
        c.loca[kGlyphs] = std::uint32_t(c.glyf.size());
        cases.push_back(c);
    }
    {
        // Glyphs 0, 2 and 5 ran to the end of the table.
        Case c{"entries at the table's end", m_in.glyf, m_in.loca, same, 0};
        for (int g : {1, 3, 6}) {
            c.loca[std::size_t(g)] = end;
            c.draws[std::size_t(g)] = -1;
        }
        cases.push_back(c);
    }
    {
        Case c{"last entry zero", m_in.glyf, m_in.loca, same, 0};
        c.loca[kGlyphs] = 0;
        cases.push_back(c);
    }
    {
        Case c{"last entry past the table", m_in.glyf, m_in.loca, same, 0};
        c.loca[kGlyphs] = end + 2;
        cases.push_back(c);
    }
    {
        Case c{"glyph 3 drawn from glyph 1's data", m_in.glyf, m_in.loca, same,
               m_in.Glyph(1).size()};
        c.loca[3] = m_in.loca[1];
        c.draws[3] = 1;
        cases.push_back(c);
    }
    const Outlines fixture(m_font);
    std::set<std::int32_t> all;
    for (int g = 1; g < kGlyphs; ++g) all.insert(g);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto font = WithGlyphData(m_font, c.glyf, c.loca);
        const auto out = RunSubset(font, all);
        const Parsed p = Parse(out);
        ASSERT_EQ(p.loca.size(), std::size_t(kGlyphs + 1));
        for (int g = 0; g < kGlyphs; ++g) EXPECT_LE(p.loca[g], p.loca[g + 1]) << g;
        EXPECT_EQ(p.loca[kGlyphs], p.glyf.size());
        EXPECT_EQ(p.glyf.size(), m_in.glyf.size() + c.extra);
        const Outlines after(out);
        ASSERT_TRUE(after.Opened());
        for (int g = 0; g < kGlyphs; ++g) {
            const int from = c.draws[std::size_t(g)];
            if (from < 0) {
                EXPECT_TRUE(p.Glyph(g).empty()) << g;
            } else {
                EXPECT_EQ(after.Of(g), fixture.Of(from)) << g;
                EXPECT_FALSE(after.Of(g).empty()) << g;
            }
        }
        // Renumbered, the same glyphs.
        Subset subset;
        std::uint32_t size = 0;
        const std::uint8_t* bytes =
            subset.CreateSubset(size, new mvn::Filters::ExtBufInputFilter(font.data(), font.size()),
                                all, 0, false, true);
        const Outlines renumbered(std::vector<std::uint8_t>(bytes, bytes + size));
        for (int g = 0; g < kGlyphs; ++g) {
            const int from = c.draws[std::size_t(g)];
            EXPECT_EQ(renumbered.Of(subset.GetNewIndex(g)), from < 0 ? "0:" : fixture.Of(from))
                << g;
        }
    }
    // In the reverse order, the glyph data is the fixture's again.
    const auto out = RunSubset(WithGlyphData(m_font, cases[0].glyf, cases[0].loca), all);
    EXPECT_EQ(Parse(out).glyf, m_in.glyf);
    EXPECT_EQ(Parse(out).loca, m_in.loca);
}

// The short loca format holds offsets up to 131070: a subset whose glyph data grows past that
// is written in the long format and says so in its head table; below it, a glyph of odd length
// is padded so that the next offset stays even.
TEST(SubsetLocaFormat, ShortOffsetsGrowIntoTheLongFormatPastTheirLimit)
{
    const auto font = ReadFileBytes(FixtureFontPath("glyphs-short.ttf"));
    const Parsed in = Parse(font);
    ASSERT_TRUE(in.short_loca);
    const Outlines fixture(font);
    struct Case {
        std::uint32_t table;  // the glyf table's length, the last glyph running to its end
        std::set<std::int32_t> glyphs;
        bool short_loca;
        std::size_t glyf;  // the subset's glyph data
    };
    const std::size_t small =
        in.Glyph(0).size() + in.Glyph(5).size() + in.Glyph(7).size() + in.Glyph(9).size();
    const std::set<std::int32_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // At 131069 and 131071 bytes the last glyph is padded to an even length, which at 131071
    // passes the short format's reach.
    const Case cases[] = {
        {131069, all, true, 131070},  {131070, all, true, 131070},  {131071, all, false, 131071},
        {131072, all, false, 131072}, {200000, all, false, 200000}, {200000, {5}, true, small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        std::vector<std::uint8_t> glyf = in.glyf;
        glyf.resize(c.table, 0);
        std::vector<std::uint32_t> loca = in.loca;
        loca[kGlyphs] = 0;  // past the short format's reach: glyph 11 ends at the table's end
        const auto damaged = WithGlyphData(font, glyf, loca);
        for (const bool renumber : {false, true}) {
            Subset subset;
            std::uint32_t size = 0;
            const std::uint8_t* bytes = subset.CreateSubset(
                size, new mvn::Filters::ExtBufInputFilter(damaged.data(), damaged.size()), c.glyphs,
                0, true, renumber);
            const std::vector<std::uint8_t> out(bytes, bytes + size);
            const Parsed p = Parse(out);
            EXPECT_EQ(p.short_loca, c.short_loca);
            EXPECT_EQ(p.glyf.size(), c.glyf);
            ASSERT_EQ(p.loca.size(),
                      renumber ? subset.GetGlyphSet().size() + 1 : std::size_t(kGlyphs + 1));
            for (std::size_t g = 0; g + 1 < p.loca.size(); ++g) EXPECT_LE(p.loca[g], p.loca[g + 1]);
            EXPECT_EQ(p.loca.back(), p.glyf.size());
            for (const auto& t : ReadSfntDirectory(out))
                EXPECT_EQ(ExpectedSfntChecksum(out, t), t.checksum) << t.tag;
            const Outlines after(out);
            ASSERT_TRUE(after.Opened());
            for (const std::int32_t g : subset.GetGlyphSet())
                EXPECT_EQ(after.Of(subset.GetNewIndex(g)), fixture.Of(g)) << g;
        }
    }
    // Entries 1, 3 and 6 at the end of a table of the short format's full reach: glyphs 0, 2
    // and 5 end where the next glyph starts, not at the table's end, and the subset stays short.
    std::vector<std::uint8_t> glyf = in.glyf;
    glyf.resize(131070, 0);
    std::vector<std::uint32_t> loca = in.loca;
    loca[kGlyphs] = 131070;
    for (std::size_t g : {1, 3, 6}) loca[g] = 131070;
    const auto out = RunSubset(WithGlyphData(font, glyf, loca), all);
    const Parsed p = Parse(out);
    EXPECT_TRUE(p.short_loca);
    EXPECT_EQ(p.glyf.size(), 131070u);
    for (int g = 0; g < kGlyphs; ++g) EXPECT_LE(p.loca[g], p.loca[g + 1]) << g;
    const Outlines after(out);
    for (int g : {0, 2, 4, 5, 7, 8, 9, 11}) EXPECT_EQ(after.Of(g), fixture.Of(g)) << g;
}

// `font` with the 16-bit number at `at` of its table `tag` set to `value` (and the table's
// checksum made anew).
std::vector<std::uint8_t> WithNumber(std::vector<std::uint8_t> font, const char* tag,
                                     std::size_t at, std::uint16_t value)
{
    const auto tables = ReadSfntDirectory(font);
    const auto table = std::find_if(tables.begin(), tables.end(),
                                    [&](const SfntTable& t) { return t.tag == tag; });
    EXPECT_NE(table, tables.end()) << tag;
    if (table == tables.end()) return font;
    font[table->offset + at] = std::uint8_t(value >> 8);
    font[table->offset + at + 1] = std::uint8_t(value);
    const std::uint32_t checksum = ExpectedSfntChecksum(font, *table);
    std::uint8_t* record = font.data() + 12 + 16 * (table - tables.begin()) + 4;
    for (int k = 0; k < 4; ++k) record[k] = std::uint8_t(checksum >> (24 - 8 * k));
    return font;
}

// The glyph count of maxp bounds the glyphs, whatever the loca holds past it; a loca that has
// the size of that count's entries in the format head does not name, and not in the one it
// names, is read as its size says, and the subset's head names the format written.
TEST(SubsetLocaFormat, TheLocaIsReadAsItsSizeAndTheGlyphCountSay)
{
    const auto short_font = ReadFileBytes(FixtureFontPath("glyphs-short.ttf"));
    const auto long_font = ReadFileBytes(FixtureFontPath("glyphs-long.ttf"));
    ASSERT_TRUE(Parse(short_font).short_loca);
    ASSERT_FALSE(Parse(long_font).short_loca);
    // One entry more than the glyphs: 2 bytes past the short format's entries, 4 past the long.
    auto with_entry_past = [](const std::vector<std::uint8_t>& font) {
        const Parsed p = Parse(font);
        std::vector<std::uint32_t> loca = p.loca;
        loca.push_back(loca.back());
        return WithGlyphData(font, p.glyf, loca);
    };
    constexpr std::size_t kFormat = 50;    // indexToLocFormat in head
    constexpr std::size_t kNumGlyphs = 4;  // in maxp
    const struct {
        const char* name;
        std::vector<std::uint8_t> font;
        const std::vector<std::uint8_t>& fixture;  // the same glyphs, rightly labelled
        int glyphs;
        bool short_loca;  // the subset's format
    } cases[] = {
        {"head names short offsets over long ones", WithNumber(long_font, "head", kFormat, 0),
         long_font, kGlyphs, false},
        {"head names long offsets over short ones", WithNumber(short_font, "head", kFormat, 1),
         short_font, kGlyphs, true},
        {"maxp counts fewer glyphs (short)", WithNumber(short_font, "maxp", kNumGlyphs, 10),
         short_font, 10, true},
        {"maxp counts fewer glyphs (long)", WithNumber(long_font, "maxp", kNumGlyphs, 10),
         long_font, 10, false},
        {"maxp counts more glyphs", WithNumber(short_font, "maxp", kNumGlyphs, 20), short_font,
         kGlyphs, true},
        {"an entry past the glyphs (short)", with_entry_past(short_font), short_font, kGlyphs,
         true},
        {"an entry past the glyphs (long)", with_entry_past(long_font), long_font, kGlyphs, false},
    };
    std::set<std::int32_t> all;
    for (int g = 0; g < 2 * kGlyphs + 4; ++g) all.insert(g);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outlines fixture(c.fixture);
        for (const bool renumber : {false, true}) {
            for (const std::set<std::int32_t>& wanted : {all, std::set<std::int32_t>{5, 8}}) {
                Subset subset;
                std::uint32_t size = 0;
                const std::uint8_t* bytes = subset.CreateSubset(
                    size, new mvn::Filters::ExtBufInputFilter(c.font.data(), c.font.size()), wanted,
                    0, true, renumber);
                const std::vector<std::uint8_t> out(bytes, bytes + size);
                const std::set<std::int32_t>& kept = subset.GetGlyphSet();
                ASSERT_FALSE(kept.empty());
                EXPECT_LT(*kept.rbegin(), c.glyphs);
                if (wanted == all) {
                    EXPECT_EQ(kept.size(), std::size_t(c.glyphs));
                }
                const Parsed p = Parse(out);
                EXPECT_EQ(p.short_loca, c.short_loca);
                EXPECT_EQ(p.loca.size(), (renumber ? kept.size() : std::size_t(c.glyphs)) + 1);
                EXPECT_EQ(p.loca.back(), p.glyf.size());
                for (const auto& t : ReadSfntDirectory(out))
                    EXPECT_EQ(ExpectedSfntChecksum(out, t), t.checksum) << t.tag;
                const Outlines after(out);
                ASSERT_TRUE(after.Opened());
                for (const std::int32_t g : kept) {
                    EXPECT_NE(fixture.Of(g), "") << g;
                    EXPECT_EQ(after.Of(subset.GetNewIndex(g)), fixture.Of(g)) << g;
                }
            }
        }
    }
}

// A damaged entry of another glyph, or an entry past the glyph count, pointing inside a glyph
// whose own entries hold its outline: the glyph keeps all its bytes and draws as before.
TEST_P(SubsetTest, AnEntryPointingInsideAnotherGlyphLeavesThatGlyphWhole)
{
    const std::uint32_t inside = m_in.loca[3] + 12;  // glyph 3, a simple glyph of 32 bytes
    ASSERT_LT(inside + 10, m_in.loca[4]);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> loca;
    };
    std::vector<Case> cases = {{"glyph 6's entry", m_in.loca},
                               {"an entry past the glyphs", m_in.loca}};
    cases[0].loca[6] = inside;
    cases[1].loca.push_back(inside);
    const Outlines fixture(m_font);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto font = WithGlyphData(m_font, m_in.glyf, c.loca);
        for (const bool renumber : {false, true}) {
            for (const std::set<std::int32_t>& wanted :
                 {std::set<std::int32_t>{3}, std::set<std::int32_t>{1, 2, 3, 4, 5, 7, 8, 9}}) {
                Subset subset;
                std::uint32_t size = 0;
                const std::uint8_t* bytes = subset.CreateSubset(
                    size, new mvn::Filters::ExtBufInputFilter(font.data(), font.size()), wanted, 0,
                    true, renumber);
                const std::vector<std::uint8_t> out(bytes, bytes + size);
                EXPECT_EQ(Parse(out).Glyph(subset.GetNewIndex(3)), m_in.Glyph(3));
                const Outlines after(out);
                for (const std::int32_t g : subset.GetGlyphSet())
                    EXPECT_EQ(after.Of(subset.GetNewIndex(g)), fixture.Of(g)) << g;
            }
        }
    }
    // Glyph 6 starts inside glyph 3 and runs to the nearest start above it, glyph 4's.
    EXPECT_EQ(
        Parse(RunSubset(WithGlyphData(m_font, m_in.glyf, cases[0].loca), {6})).Glyph(6),
        std::vector<std::uint8_t>(m_in.glyf.begin() + inside, m_in.glyf.begin() + m_in.loca[4]));
}

// A glyph with an entry pointing inside it is read no further than its own bytes; when its
// description does not fit in them, or leaves more than padding (3 bytes) behind, it ends at
// that entry.
TEST_P(SubsetTest, ADamagedGlyphWithAnEntryInsideItIsReadWithinItsBytes)
{
    const std::size_t size = m_in.Glyph(3).size();
    ASSERT_GE(size, 24u);
    // A glyph of `size` bytes: the number of contours, a zero bounding box, then `rest` repeated.
    const auto glyph = [size](std::uint16_t contours, const std::vector<std::uint8_t>& rest) {
        std::vector<std::uint8_t> bytes(10, 0);
        bytes[0] = std::uint8_t(contours >> 8);
        bytes[1] = std::uint8_t(contours);
        while (bytes.size() < size) bytes.insert(bytes.end(), rest.begin(), rest.end());
        bytes.resize(size);
        return bytes;
    };
    // One point of one-byte coordinates after `instructions` bytes of instructions.
    const auto point = [&](std::size_t instructions) {
        std::vector<std::uint8_t> bytes = glyph(1, {0});
        bytes[12] = std::uint8_t(instructions >> 8);
        bytes[13] = std::uint8_t(instructions);
        bytes[14 + instructions] = 0x37;
        return bytes;
    };
    // 4096 points, no instructions, flags of one point each but for the last byte, a repeat
    // whose count lies past the end.
    std::vector<std::uint8_t> repeat = glyph(1, {0x01});
    repeat[10] = 0x0F;
    repeat[11] = 0xFF;
    repeat[12] = repeat[13] = 0;
    repeat.back() = 0x09;
    const std::size_t inside = 12;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t kept;
    } cases[] = {
        {"contour count huge", glyph(0x7FFF, {0x00, 0x01}), inside},
        {"flags repeat past the end", repeat, inside},
        {"instructions length past the end", glyph(1, {0x00, 0x00, 0xFF, 0xFF}), inside},
        // 100 points, all repeats of a flag of two-byte coordinates.
        {"coordinates past the end", glyph(1, {0x00, 0x63, 0x00, 0x00, 0x09, 0x63}), inside},
        // Every record says more components follow.
        {"composite without end", glyph(0xFFFF, {0x00, 0x20, 0x00, 0x00, 0x01, 0x01}), inside},
        {"composite instructions length past the end",
         glyph(0xFFFF, {0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0xFF, 0xFF}), inside},
        {"three bytes past the description", point(size - 20), size},
        {"four bytes past the description", point(size - 21), inside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> glyf = m_in.glyf;
        std::copy(c.bytes.begin(), c.bytes.end(), glyf.begin() + m_in.loca[3]);
        std::vector<std::uint32_t> loca = m_in.loca;
        loca[6] = m_in.loca[3] + std::uint32_t(inside);
        const auto out = RunSubset(WithGlyphData(m_font, glyf, loca), {3, 6});
        EXPECT_EQ(Parse(out).Glyph(3),
                  std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + c.kept));
    }
}

TEST_P(SubsetTest, ComponentRecordsAreReadOnlyInsideTheirGlyph)
{
    // Glyph 9 (a simple box) marked composite: its points read as component records must not
    // reach into glyph 10 and beyond.
    const auto tables = ReadSfntDirectory(m_font);
    const SfntTable* glyf = FindSfntTable(tables, "glyf");
    ASSERT_TRUE(glyf);
    std::vector<std::uint8_t> font = m_font;
    font[glyf->offset + m_in.loca[9]] = 0xFF;
    font[glyf->offset + m_in.loca[9] + 1] = 0xFF;
    Subset subset;
    RunSubset(subset, font, {9});
    for (std::int32_t g : subset.GetGlyphSet()) EXPECT_LT(g, kGlyphs);
}

TEST_P(SubsetTest, EveryTruncationRaisesOrSubsets)
{
    for (std::size_t n = 0; n < m_font.size(); n += 3) {
        std::vector<std::uint8_t> cut(m_font.begin(), m_font.begin() + n);
        try {
            RunSubset(cut, {5, 8});
        } catch (const mvn::Common::Exception&) {
        }
    }
}

// Renumbered, the kept glyphs become 0, 1, 2, ... in their old order; composites refer to the
// new numbers and draw as before; hmtx, loca, maxp and hhea count the kept glyphs alone, the
// post table keeps no names and there is no cmap.
TEST_P(SubsetTest, RenumberedSubsetsHoldTheKeptGlyphsAlone)
{
    const std::pair<std::set<std::int32_t>, std::vector<int>> cases[] = {
        {{5}, {0, 5, 7, 9}},
        {{8, 11}, {0, 2, 5, 7, 8, 9, 11}},
        {{10}, {0, 10}},  // an empty glyph keeps its slot
        {{}, {0}},
    };
    const auto in_tables = ReadSfntDirectory(m_font);
    const SfntTable* in_hmtx = FindSfntTable(in_tables, "hmtx");
    ASSERT_TRUE(in_hmtx);
    for (const auto& [wanted, kept] : cases) {
        SCOPED_TRACE(kept.size());
        Subset subset;
        std::vector<std::uint8_t> buffer = m_font;
        std::uint32_t size = 0;
        const std::uint8_t* bytes = subset.CreateSubset(
            size, new mvn::Filters::ExtBufInputFilter(buffer.data(), buffer.size()), wanted, 0,
            true, true);
        const std::vector<std::uint8_t> out(bytes, bytes + size);
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(subset.GetNewIndex(kept[i]), int(i)) << kept[i];
        EXPECT_EQ(subset.GetNewIndex(1), wanted.count(1) ? 1 : -1);

        const auto tables = ReadSfntDirectory(out);
        EXPECT_FALSE(FindSfntTable(tables, "cmap"));
        for (const auto& t : tables) EXPECT_EQ(ExpectedSfntChecksum(out, t), t.checksum) << t.tag;
        const SfntTable* maxp = FindSfntTable(tables, "maxp");
        const SfntTable* hhea = FindSfntTable(tables, "hhea");
        const SfntTable* hmtx = FindSfntTable(tables, "hmtx");
        const SfntTable* post = FindSfntTable(tables, "post");
        ASSERT_TRUE(maxp && hhea && hmtx && post);
        EXPECT_EQ(BigEndian16(out.data() + maxp->offset + 4), kept.size());
        EXPECT_EQ(BigEndian16(out.data() + hhea->offset + 34), kept.size());
        EXPECT_EQ(hmtx->length, 4 * kept.size());
        EXPECT_EQ(BigEndian32(out.data() + post->offset), 0x00030000u);
        EXPECT_EQ(post->length, 32u);
        // The names up to the PostScript name are kept, the licence text is not.
        const std::vector<std::uint32_t> in_names = NameIds(m_font);
        EXPECT_NE(std::find(in_names.begin(), in_names.end(), 13u), in_names.end());
        std::vector<std::uint32_t> kept_names;
        for (const std::uint32_t id : in_names)
            if (id <= 6) kept_names.push_back(id);
        EXPECT_EQ(NameIds(out), kept_names);
        EXPECT_EQ(Outlines(out).FamilyName(), "Vistrel Glyphs");

        const Parsed p = Parse(out);
        ASSERT_EQ(p.loca.size(), kept.size() + 1);
        Outlines before(m_font), after(out);
        ASSERT_TRUE(after.Opened());
        EXPECT_EQ(after.NumGlyphs(), long(kept.size()));
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const int g = kept[i];
            EXPECT_EQ(after.Of(int(i)), before.Of(g)) << g;
            // Each glyph keeps its advance and left side bearing.
            EXPECT_EQ(SfntTableBytes(out, *hmtx).size(), 4 * kept.size());
            const std::vector<std::uint8_t> old_metrics = SfntTableBytes(m_font, *in_hmtx);
            const std::vector<std::uint8_t> new_metrics = SfntTableBytes(out, *hmtx);
            EXPECT_EQ(BigEndian32(new_metrics.data() + 4 * i),
                      BigEndian32(old_metrics.data() + 4 * g))
                << g;
            // A simple glyph is the input's bytes; a composite differs in its component numbers.
            const std::vector<std::uint8_t> glyph = p.Glyph(int(i));
            if (glyph.size() >= 2 && std::int16_t(BigEndian16(glyph.data())) >= 0) {
                EXPECT_EQ(glyph, m_in.Glyph(g)) << g;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, SubsetTest,
                         ::testing::Values("glyphs-short.ttf", "glyphs-long.ttf"));

TEST(SubsetErrors, RaiseTheirMessages)
{
    const auto font = ReadFileBytes(FixtureFontPath("glyphs-short.ttf"));
    auto with_version = [&](const char* v) {
        std::vector<std::uint8_t> f = font;
        std::memcpy(f.data(), v, 4);
        return f;
    };
    EXPECT_EQ(MessageOf(with_version("ttcf")),
              "True Type Collections are not supported.  Needed to extract TTF from TTC.");
    EXPECT_EQ(MessageOf(with_version("wOFF")), "TrueType version is not recognized");
    for (const char* v : {"true", "OTTO"}) EXPECT_EQ(MessageOf(with_version(v)), "") << v;
    EXPECT_EQ(MessageOf(ReadFileBytes(FixtureFontPath("collection.ttc"))),
              "True Type Collections are not supported.  Needed to extract TTF from TTC.");

    const auto tables = ReadSfntDirectory(font);
    for (const char* tag : {"head", "loca", "glyf"}) {
        std::vector<std::uint8_t> f = font;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            if (tables[i].tag == tag) f[12 + 16 * i + 3] = '_';
        }
        EXPECT_EQ(MessageOf(f), std::string("TrueType font does not contain '") + tag + "' table");
    }
    // Ending inside a table record, and a table count far beyond the data.
    EXPECT_EQ(MessageOf(std::vector<std::uint8_t>(font.begin(), font.begin() + 12 + 16 * 2 + 7)),
              "EOF");
    std::vector<std::uint8_t> count = font;
    count[4] = 0xFF;
    EXPECT_EQ(MessageOf(count), "EOF");
    EXPECT_EQ(MessageOf({}), "EOF");

    // Even glyphs all at offset 0, each running to the end of the glyf table, the odd ones
    // there: kept together they would take more bytes than the font.
    const Parsed in = Parse(font);
    std::vector<std::uint32_t> shared(kGlyphs + 1);
    for (std::size_t g = 1; g < shared.size(); g += 2) shared[g] = std::uint32_t(in.glyf.size());
    const auto overlapping = WithGlyphData(font, in.glyf, shared);
    try {
        RunSubset(overlapping, {2, 4, 6, 8, 10});
        ADD_FAILURE() << "no error";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(),
                     "Glyph data overlaps: the subset would be larger than the font");
    }
    EXPECT_EQ(Parse(RunSubset(overlapping, {2})).glyf.size(), 2 * in.glyf.size());
}

}  // namespace
