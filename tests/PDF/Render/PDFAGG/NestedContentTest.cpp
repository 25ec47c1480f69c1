// Nested content through both rasterizers: Type 3 glyphs that show each other (the guard against
// a procedure drawn again inside itself and the page's bound on procedures), content nested up
// to the nesting bound through forms, glyphs, patterns (chains of patterns alone too) and soft
// masks, forms that draw nothing but leave a clip to the level that draws them, and clips set
// inside a glyph procedure or a form without a q/Q of their own, which end with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Common/Limits.h"
#include "PDF/ElementReader.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"
#include "PDF/Render/PDFAGG/RenderPage.h"

namespace {

using mvn::PDF::BuiltInRasterizer;
using mvn::PDF::GDIPlusRasterizer;
using mvn::test::CountingReader;
using mvn::test::DrawCounting;
using mvn::test::StreamObj;
using Rgb = std::vector<int>;

template <class Rasterizer>
class NestedContent : public ::testing::Test {
protected:
    using Page = mvn::test::BasicDocPage<Rasterizer>;
    static constexpr bool kDrawsSoftMasks = std::is_same_v<Rasterizer, BuiltInRasterizer>;
};
using Rasterizers = ::testing::Types<BuiltInRasterizer, GDIPlusRasterizer>;
TYPED_TEST_SUITE(NestedContent, Rasterizers);

// A Type 3 font whose codes a, b, ... are drawn by the procedures `procedures` (object
// references), glyph space 1/1000 of text space, with the resources `resources`.
std::string Type3Font(const std::vector<std::string>& procedures, const std::string& resources)
{
    std::string procs;
    std::string names;
    std::string widths;
    for (std::size_t i = 0; i < procedures.size(); ++i) {
        procs += "/g" + std::to_string(i) + " " + procedures[i] + " ";
        names += "/g" + std::to_string(i) + " ";
        widths += "1000 ";
    }
    return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
           "0.001 0 0] /CharProcs << " +
           procs + ">> /Encoding << /Differences [97 " + names + "] >> /FirstChar 97 /LastChar " +
           std::to_string(96 + procedures.size()) + " /Widths [" + widths + "] /Resources " +
           resources + " >>";
}

// A glyph that fills its lower left 400 x 400 units and shows `text` in font /F above it, a
// tenth of its size.
std::string ShowingGlyph(const std::string& text)
{
    return StreamObj(
        "", "1000 0 0 0 1000 1000 d1 0 0 400 400 re f BT /F 100 Tf 0 500 Td (" + text + ") Tj ET");
}

TYPED_TEST(NestedContent, Type3GlyphsThatShowEachOtherStopWhereAProcedureRepeats)
{
    // Font A (object 5) shows its glyph aaaa at 10 points; the glyph of A shows aaaa in B, the
    // glyph of B aaaa in A again: each of the four glyphs of A draws four of B, whose glyphs
    // of A are already being drawn further up. The cycle may also close through a form the
    // glyph draws or a tiling pattern it fills with.
    struct Case {
        const char* name;
        std::string a_resources;
        std::string a_glyph;
        std::vector<std::string> more;  // objects from 9 on
        std::uint64_t most;             // procedures entered (each pattern cell enters its own)
    };
    const std::string form = StreamObj(
        "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources << /Font << /F 6 0 R "
        ">> >>",
        "BT /F 100 Tf 0 500 Td (aaaa) Tj ET");
    const std::string pattern = StreamObj(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1000 1000] /XStep "
        "1000 /YStep 1000 /Resources << /Font << /F 6 0 R >> >>",
        "0 0 400 400 re f BT /F 100 Tf 0 500 Td (aaaa) Tj ET");
    const Case cases[] = {
        {"directly", "<< /Font << /F 6 0 R >> >>", ShowingGlyph("aaaa"), {}, 20},
        {"through a form",
         "<< /Font << /F 6 0 R >> /XObject << /X 9 0 R >> >>",
         StreamObj("", "1000 0 0 0 1000 1000 d1 0 0 400 400 re f /X Do"),
         {form},
         20},
        {"through a pattern",
         "<< /Pattern << /P 9 0 R >> >>",
         StreamObj("", "1000 0 0 0 1000 1000 d0 /Pattern cs /P scn 0 0 1000 1000 re f"),
         {pattern},
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> objects = {Type3Font({"7 0 R"}, c.a_resources),
                                            Type3Font({"8 0 R"}, "<< /Font << /F 5 0 R >> >>"),
                                            c.a_glyph, ShowingGlyph("aaaa")};
        objects.insert(objects.end(), c.more.begin(), c.more.end());
        typename TestFixture::Page p("BT /A 10 Tf 0 0 Td (aaaa) Tj ET",
                                     "/Resources << /Font << /A 5 0 R >> >>", objects, 40, 10);
        const std::uint64_t entered = DrawCounting(p, 10000);
        EXPECT_GE(entered, 20u);
        EXPECT_LE(entered, c.most);
        for (int x : {2, 12, 22, 32}) EXPECT_EQ(p.Rgb(x, 2), (Rgb{0, 0, 0})) << x;
        EXPECT_TRUE(p.errors.empty());
    }
}

TYPED_TEST(NestedContent, Type3FanOutsStopAtThePagesBoundWithTheOuterGlyphsDrawn)
{
    // Two fonts of eight glyphs each, every glyph with a procedure of its own that shows all
    // eight of the other font: no procedure repeats until sixteen are open, 8^16 ways down.
    std::vector<std::string> a_procs;
    std::vector<std::string> b_procs;
    std::vector<std::string> objects = {"", ""};
    for (int i = 0; i < 8; ++i) {
        a_procs.push_back(std::to_string(7 + i) + " 0 R");
        b_procs.push_back(std::to_string(15 + i) + " 0 R");
    }
    objects[0] = Type3Font(a_procs, "<< /Font << /F 6 0 R >> >>");
    objects[1] = Type3Font(b_procs, "<< /Font << /F 5 0 R >> >>");
    for (int i = 0; i < 16; ++i) objects.push_back(ShowingGlyph("abcdefgh"));
    typename TestFixture::Page p("BT /A 20 Tf 0 0 Td (abcdefgh) Tj ET",
                                 "/Resources << /Font << /A 5 0 R >> >>", objects, 160, 20);
    const std::uint64_t entered = DrawCounting(p, mvn::Limits::kMaxType3Procedures + 100);
    EXPECT_LE(entered, mvn::Limits::kMaxType3Procedures);
    // Every glyph of the page is drawn (its square 8 points wide), with the glyphs it shows
    // (squares of 0.8 points from 10 points up).
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p.Rgb(20 * i + 4, 4), (Rgb{0, 0, 0})) << i;
        EXPECT_FALSE(p.IsWhite(20 * i, 10)) << i;
    }
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_NE(p.errors[0].find("Too many Type 3 glyphs"), std::string::npos) << p.errors[0];

    // The bound is the page's: drawn again, the page is the same.
    const std::vector<std::uint8_t> first = p.out;
    p.out.assign(p.out.size(), 255);
    EXPECT_EQ(DrawCounting(p, mvn::Limits::kMaxType3Procedures + 100), entered);
    EXPECT_EQ(p.out, first);
}

// Content nested `depth` levels below the page: level i paints the column x = i in grey (the
// page column 0) and then enters level i + 1 as `kinds` says for it ('F' a form, 'T' a Type 3
// glyph, 'P' a tiling pattern filling the row, 'M' the soft mask of a fill of the row; the last
// kind repeats). Every level keeps the page's user space. The page's content and resources, and
// the objects of the levels from 5 on.
struct Chain {
    std::string content;
    std::string resources;
    std::vector<std::string> objects;
};

Chain NestedChain(int depth, const std::string& kinds)
{
    const auto kind = [&kinds](int level) {
        return kinds[std::min<std::size_t>(static_cast<std::size_t>(level - 1), kinds.size() - 1)];
    };
    // A glyph and a soft mask take two objects: the font and its procedure, the graphics state
    // and its group.
    std::vector<int> first(static_cast<std::size_t>(depth) + 1, 0);
    for (int level = 1, n = 5; level <= depth; ++level) {
        first[level] = n;
        n += kind(level) == 'T' || kind(level) == 'M' ? 2 : 1;
    }
    std::vector<std::string> content(first.size());
    std::vector<std::string> resources(first.size(), "<< >>");
    for (int level = 0; level <= depth; ++level) {
        content[level] = "0.5 g " + std::to_string(level) + " 0 1 4 re f ";
        if (level == depth) break;
        const std::string next = std::to_string(first[level + 1]) + " 0 R";
        switch (kind(level + 1)) {
        case 'F':
            content[level] += "/L Do";
            resources[level] = "<< /XObject << /L " + next + " >> >>";
            break;
        case 'T':
            content[level] += "BT /L 1 Tf (a) Tj ET";
            resources[level] = "<< /Font << /L " + next + " >> >>";
            break;
        case 'P':
            content[level] += "q /Pattern cs /L scn 0 0 96 4 re f Q";
            resources[level] = "<< /Pattern << /L " + next + " >> >>";
            break;
        default:
            content[level] += "q /L gs 0 g 0 0 96 4 re f Q";
            resources[level] = "<< /ExtGState << /L " + next + " >> >>";
            break;
        }
    }
    Chain chain{content[0], "/Resources " + resources[0], {}};
    for (int level = 1; level <= depth; ++level) {
        const std::string second = std::to_string(first[level] + 1) + " 0 R";
        switch (kind(level)) {
        case 'F':
            chain.objects.push_back(StreamObj(
                "/Type /XObject /Subtype /Form /BBox [0 0 96 4] /Resources " + resources[level],
                content[level]));
            break;
        case 'T':
            chain.objects.push_back(
                "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 96 4] /FontMatrix [1 0 0 1 0 0] "
                "/CharProcs << /g " +
                second +
                " >> /Encoding << /Differences [97 /g] >> /FirstChar 97 /LastChar 97 /Widths "
                "[0] /Resources " +
                resources[level] + " >>");
            chain.objects.push_back(StreamObj("", "0 0 d0 " + content[level]));
            break;
        case 'P':
            chain.objects.push_back(
                StreamObj("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 "
                          "96 4] /XStep 96 /YStep 4 /Resources " +
                              resources[level],
                          content[level]));
            break;
        default:
            chain.objects.push_back("<< /Type /ExtGState /SMask << /S /Luminosity /G " + second +
                                    " >> >>");
            chain.objects.push_back(
                StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 96 4] /Group << /S "
                          "/Transparency /CS /DeviceRGB >> /Resources " +
                              resources[level],
                          content[level]));
            break;
        }
    }
    return chain;
}

TYPED_TEST(NestedContent, ChainsOfFormsAsDeepAsOtherReadersDrawAreDrawnWhole)
{
    // Each form draws the next inside q ... Q; the innermost fills a square.
    for (int count : {33, 64}) {
        SCOPED_TRACE(count);
        std::vector<std::string> forms;
        for (int i = 0; i < count; ++i) {
            const bool last = i + 1 == count;
            forms.push_back(StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 40 40]" +
                                          (last ? std::string()
                                                : " /Resources << /XObject << /X " +
                                                      std::to_string(6 + i) + " 0 R >> >>"),
                                      last ? "10 10 20 20 re f" : "q /X Do Q"));
        }
        typename TestFixture::Page p("q /X Do Q", "/Resources << /XObject << /X 5 0 R >> >>",
                                     forms);
        p.Draw();
        EXPECT_EQ(p.Rgb(20, 20), (Rgb{0, 0, 0}));
        EXPECT_TRUE(p.errors.empty());
    }
}

TYPED_TEST(NestedContent, ChainsOfPatternsAreDrawnWholeAsOtherContentIs)
{
    // Each pattern's cell paints its own column and fills the next level with the next pattern.
    for (int depth : {9, 10, 12}) {
        SCOPED_TRACE(depth);
        const Chain chain = NestedChain(depth, "P");
        typename TestFixture::Page p(chain.content, chain.resources, chain.objects, 96, 4);
        p.Draw();
        for (int x = 0; x < 96; ++x) EXPECT_EQ(p.IsWhite(x, 1), x > depth) << x;
        EXPECT_TRUE(p.errors.empty());
    }
}

// A chain of `levels` tiling patterns, objects 5 on, the page filling with the first: each has
// the dictionary entries `entries` (the first `first` after them) and the resources
// `resources` beside /Q, the next pattern, which its content `content` uses; the last one's
// content is `last`. `@U` in the resources names the object after the chain.
Chain PatternChain(int levels, const std::string& page, const std::string& entries,
                   const std::string& first, const std::string& content, const std::string& last,
                   const std::string& resources)
{
    Chain chain{page, "/Resources << /Pattern << /P 5 0 R >> >>", {}};
    std::string own = resources;
    const std::size_t at = own.find("@U");
    if (at != std::string::npos) own.replace(at, 2, std::to_string(5 + levels) + " 0 R");
    for (int level = 1; level <= levels; ++level) {
        const bool end = level == levels;
        const std::string next = end ? "" : "/Q " + std::to_string(5 + level) + " 0 R";
        std::string res = own;
        const std::size_t pattern = res.find("/Pattern <<");
        if (pattern != std::string::npos)
            res.insert(pattern + 11, " " + next);
        else if (!end)
            res += " /Pattern << " + next + " >>";
        chain.objects.push_back(
            StreamObj("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 " + entries +
                          (level == 1 ? " " + first : "") + " /Resources << " + res + " >>",
                      end ? last : content));
    }
    return chain;
}

// A chain of `patterns` tiling patterns whose cells reach the next one through forms, objects 5
// on, the page filling with the first: each pattern has the dictionary entries `entries` and
// the content `cell`, which draws /X, the first of `depth` forms of the entries `form_entries`
// each drawing the next (`/X Do`); the last of them fills with /Q, the next pattern, as `form`
// says. The last pattern's content is `last`. Every pattern takes 1 + `depth` content levels.
Chain FormPatternChain(int patterns, const std::string& page, const std::string& entries,
                       const std::string& cell, int depth, const std::string& form_entries,
                       const std::string& form, const std::string& last)
{
    const auto ref = [](int object) { return std::to_string(object) + " 0 R"; };
    Chain chain{page, "/Resources << /Pattern << /P 5 0 R >> >>", {}};
    const int first_form = 5 + patterns;
    for (int k = 0; k < patterns; ++k) {
        const bool end = k + 1 == patterns;
        chain.objects.push_back(StreamObj(
            "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 " + entries +
                " /Resources << " +
                (end ? std::string() : "/XObject << /X " + ref(first_form + k * depth) + " >>") +
                " >>",
            end ? last : cell));
    }
    for (int k = 0; k + 1 < patterns; ++k) {
        for (int m = 0; m < depth; ++m) {
            const bool inner = m + 1 == depth;
            const int object = first_form + k * depth + m;
            chain.objects.push_back(
                StreamObj("/Type /XObject /Subtype /Form " + form_entries + " /Resources << " +
                              (inner ? "/Pattern << /Q " + ref(5 + k + 1) + " >>"
                                     : "/XObject << /X " + ref(object + 1) + " >>") +
                              " >>",
                          inner ? form : "/X Do"));
        }
    }
    return chain;
}

TYPED_TEST(NestedContent, ChainsOfPatternsTakeWorkInProportionToTheirLevels)
{
    // Every level is drawn (the last level's colour reaches the page) while the cells drawn
    // grow with the number of levels, not with the tiles of one level to the power of the
    // levels: a cell that every tile of the level above shows is drawn once. A level whose one
    // tile covers what it fills takes no image of its own in the built-in rasterizer: the
    // chain of steps larger than the page takes one image of the page's size in all.
    const Rgb blue = {0, 0, 255};
    const Rgb red = {255, 0, 0};
    const std::string fill_page = "/Pattern cs /P scn 0 0 40 40 re f";
    const std::string overlapping = "/BBox [0 0 10 10] /XStep 9.5 /YStep 9.5";
    const std::string next_fills = "/Pattern cs /Q scn 0 0 10 10 re f";
    const std::string blue_cell = "0 0 1 rg 0 0 10 10 re f";
    struct Probe {
        int x, y;
        Rgb rgb;  // empty: not white
    };
    struct Case {
        const char* name;
        std::string page, entries, first, content, last, resources;
        std::vector<std::string> more;  // objects after the chain
        std::vector<Probe> probes;
        std::uint64_t image_bytes = 0;  // the most, when checked
    };
    const Case cases[] = {
        {"steps larger than the page, each level a quarter unit in",
         fill_page,
         "/BBox [0 0 50 50] /XStep 100 /YStep 100 /Matrix [1 0 0 1 0.25 0.25]",
         "",
         "0 0 1 rg 0 0 50 50 re f /Pattern cs /Q scn 0 0 50 50 re f",
         "1 0 0 rg 0 0 50 50 re f",
         "",
         {},
         {{20, 20, red}, {10, 10, blue}, {39, 39, red}},
         40 * 40 * 4},
        {"overlapping cells",
         fill_page,
         overlapping,
         "",
         next_fills,
         blue_cell,
         "",
         {},
         {{0, 0, blue}, {20, 20, blue}, {13, 27, blue}, {39, 39, blue}}},
        {"overlapping cells at 300 dpi",
         fill_page,
         overlapping,
         "/Matrix [4.166666666666667 0 0 4.166666666666667 0 0]",
         next_fills,
         blue_cell,
         "",
         {},
         {{20, 20, blue}, {39, 39, blue}}},
        {"overlapping cells, turned",
         fill_page,
         overlapping + " /Matrix [0.866 0.5 -0.5 0.866 0 0]",
         "",
         next_fills,
         blue_cell,
         "",
         {},
         {{20, 20, blue}, {30, 10, blue}}},
        {"overlapping cells clipped",
         fill_page,
         overlapping,
         "",
         "0 0 7 7 re W n " + next_fills,
         blue_cell,
         "",
         {},
         {{1, 1, blue}, {10, 1, blue}, {8, 8, {255, 255, 255}}}},
        {"overlapping cells stroked",
         "/Pattern CS /P SCN 2 w 2 2 36 36 re S",
         overlapping,
         "",
         "/Pattern CS /Q SCN 2 w 2 2 6 6 re S",
         blue_cell,
         "",
         {},
         {{2, 20, {}}, {20, 20, {255, 255, 255}}}},
        {"an uncoloured pattern in two colours in every cell",
         fill_page,
         overlapping,
         "",
         next_fills + " /C cs 1 0 0 /U scn 0 0 4 4 re f /C cs 0 0 1 /U scn 6 6 4 4 re f",
         "0 1 0 rg 0 0 10 10 re f",
         "/ColorSpace << /C [/Pattern /DeviceRGB] >> /Pattern << /U @U >>",
         {StreamObj("/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 2 2] "
                    "/XStep 2 /YStep 2",
                    "0 0 2 2 re f")},
         {{1, 1, red}, {7, 7, blue}, {11, 11, red}, {17, 17, blue}}},
        {"cells far apart",
         fill_page,
         "/BBox [0 0 30 30] /XStep 100 /YStep 100",
         "",
         "/Pattern cs /Q scn 0 0 30 30 re f",
         "0 0 1 rg 0 0 30 30 re f",
         "",
         {},
         {{10, 10, blue}, {35, 35, {255, 255, 255}}}},
    };
    const int bound = mvn::Limits::kMaxContentNesting;
    const std::uint64_t cap = 50000;
    for (const Case& c : cases) {
        for (int levels : {bound, bound + 8}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(levels) + " levels");
            Chain chain =
                PatternChain(levels, c.page, c.entries, c.first, c.content, c.last, c.resources);
            chain.objects.insert(chain.objects.end(), c.more.begin(), c.more.end());
            typename TestFixture::Page p(chain.content, chain.resources, chain.objects);
            const std::uint64_t cells = DrawCounting(p, cap, &CountingReader::patterns);
            EXPECT_LE(cells, 20u * static_cast<std::uint64_t>(levels)) << "cells drawn";
            if constexpr (std::is_same_v<TypeParam, BuiltInRasterizer>) {
                if (c.image_bytes) {
                    EXPECT_LE(p.rasterizer.GetRenderPage().GetPatternImageBytes(), c.image_bytes);
                }
            }
            if (levels > bound) {
                EXPECT_EQ(p.errors.size(), 1u);  // the levels past the bound
                continue;
            }
            for (const Probe& probe : c.probes) {
                if (probe.rgb.empty()) {
                    EXPECT_FALSE(p.IsWhite(probe.x, probe.y)) << probe.x << ", " << probe.y;
                } else {
                    EXPECT_EQ(p.Rgb(probe.x, probe.y), probe.rgb) << probe.x << ", " << probe.y;
                }
            }
            EXPECT_TRUE(p.errors.empty());
        }
    }
}

TYPED_TEST(NestedContent, ChainsOfPatternsOnALetterPage)
{
    // Chains on a US-letter page at 72 dpi, each cell filling its box and the next level, of 20
    // patterns and of 64 content levels: 64 patterns of (a) cells of 800 units 2000 apart under
    // a rectangle 20 units in from the page's edges, (b) cells of 10 units 9.5 apart
    // (overlapping), (c) cells of 200 units 1000 apart, (d) cells of 5 units 10 apart (each tile
    // of a level shows one cell of the next); 32 patterns whose cells reach the next through a
    // form, with (e) cells of 20 units 10 apart, (f) cells of 5 units 10 apart. Every level is
    // drawn, the cells drawn are those of the page's own fill (the second rasterizer draws them
    // one by one) and a few more a level, and in the built-in rasterizer chain (a) takes one
    // image of the page's size in all. A chain through forms one pattern longer passes the
    // nesting bound: its last levels are left out, once reported.
    const Rgb grey = {127, 127, 127};
    const Rgb blue = {0, 0, 255};
    const Rgb white = {255, 255, 255};
    // The last cell of (d) to (f), painted at the origin of every 10-unit period.
    const std::string two_squares = "0.2 0.3 0.9 rg 0 0 3 3 re f 0.9 0.2 0.1 rg 3 3 2 2 re f";
    const Rgb slate = {51, 77, 230};
    const Rgb red = {230, 51, 26};
    const std::vector<std::pair<std::pair<int, int>, Rgb>> squares = {
        {{1, 1}, slate},     {{4, 4}, red},       {{7, 7}, white},     {{301, 401}, slate},
        {{304, 404}, red},   {{301, 406}, white}, {{601, 781}, slate}, {{604, 784}, red},
        {{608, 788}, white}, {{11, 781}, slate},  {{604, 4}, red},
    };
    struct Case {
        const char* name;
        double step;
        std::string page, entries, content, last;
        std::vector<std::pair<std::pair<int, int>, Rgb>> probes;
        // Through forms: the form's content, which fills with the next pattern, and entries.
        std::string form = {}, form_entries = {};
    };
    const Case cases[] = {
        {"(a) 800-unit cells 2000 apart",
         2000,
         "/Pattern cs /P scn 20 20 572 752 re f",
         "/BBox [0 0 800 800] /XStep 2000 /YStep 2000",
         "0.5 g 0 0 800 800 re f /Pattern cs /Q scn 1 1 798 798 re f",
         "0.5 g 0 0 800 800 re f",
         {{{300, 400}, grey}, {{21, 21}, grey}, {{10, 10}, white}, {{600, 780}, white}}},
        {"(b) 10-unit cells 9.5 apart",
         9.5,
         "/Pattern cs /P scn 0 0 612 792 re f",
         "/BBox [0 0 10 10] /XStep 9.5 /YStep 9.5",
         "/Pattern cs /Q scn 0 0 10 10 re f",
         "0 0 1 rg 0 0 10 10 re f",
         {{{0, 0}, blue}, {{300, 400}, blue}, {{611, 791}, blue}}},
        {"(c) 200-unit cells 1000 apart",
         1000,
         "/Pattern cs /P scn 0 0 612 792 re f",
         "/BBox [0 0 200 200] /XStep 1000 /YStep 1000",
         "0.5 g 0 0 200 200 re f /Pattern cs /Q scn 1 1 198 198 re f",
         "0.5 g 0 0 200 200 re f",
         {{{100, 100}, grey}, {{300, 400}, white}}},
        {"(d) 5-unit cells 10 apart", 10, "/Pattern cs /P scn 0 0 612 792 re f",
         "/BBox [0 0 5 5] /XStep 10 /YStep 10", "/Pattern cs /Q scn 0 0 5 5 re f", two_squares,
         squares},
        {"(e) 20-unit cells 10 apart through forms", 10, "/Pattern cs /P scn 0 0 612 792 re f",
         "/BBox [0 0 20 20] /XStep 10 /YStep 10", "/X Do", two_squares, squares,
         "/Pattern cs /Q scn 0 0 20 20 re f", "/BBox [0 0 20 20]"},
        {"(f) 5-unit cells 10 apart through forms", 10, "/Pattern cs /P scn 0 0 612 792 re f",
         "/BBox [0 0 5 5] /XStep 10 /YStep 10", "/X Do", two_squares, squares,
         "/Pattern cs /Q scn 0 0 5 5 re f", "/BBox [0 0 5 5]"},
    };
    const int levels = mvn::Limits::kMaxContentNesting;
    for (const Case& c : cases) {
        const bool through_forms = !c.form.empty();
        const int most = through_forms ? levels / 2 : levels;
        // 20 patterns, as many as the bound allows, and one more through forms.
        for (int patterns : {20, most, most + 1}) {
            const bool extra = patterns > most;
            if (extra && !through_forms) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(patterns) + " patterns");
            const Chain chain =
                through_forms
                    ? FormPatternChain(patterns, c.page, c.entries, c.content, 1, c.form_entries,
                                       c.form, c.last)
                    : PatternChain(patterns, c.page, c.entries, "", c.content, c.last, "");
            typename TestFixture::Page p(chain.content, chain.resources, chain.objects, 612, 792);
            const std::uint64_t cells = DrawCounting(p, 50000, &CountingReader::patterns);
            const double page_cells = (612 / c.step + 2) * (792 / c.step + 2);
            EXPECT_LE(cells, page_cells + 20.0 * levels) << "cells drawn";
            if (extra) {
                ASSERT_EQ(p.errors.size(), 1u);
                EXPECT_NE(p.errors[0].find("nested too deeply"), std::string::npos);
                continue;
            }
            for (const auto& [at, rgb] : c.probes) {
                const Rgb seen = p.Rgb(at.first, at.second);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(seen[k], rgb[k], 1) << at.first << ", " << at.second;
            }
            EXPECT_TRUE(p.errors.empty());
            if constexpr (std::is_same_v<TypeParam, BuiltInRasterizer>) {
                if (c.name[1] == 'a') {
                    EXPECT_LE(p.rasterizer.GetRenderPage().GetPatternImageBytes(),
                              612u * 792u * 4u);
                }
            }
        }
    }
}

TYPED_TEST(NestedContent, TilesInsideTilesAreBoundedOnAPage)
{
    // Overlapping cells whose content reaches the next pattern through forms (a form in a form,
    // a transparency group): every tile of a level shows the same cell of the level below,
    // drawn once, and a long chain is drawn whole in time in proportion to its levels. (The
    // built-in rasterizer draws a group into a buffer the size of its clip, where a larger cell
    // is drawn tile by tile: every tile of the group's chain covers the cell above whole.) A
    // cell that draws its form twice may show two different cells of the level below (the
    // state can change in between), so the tiles grow at least twice a level: a few levels are
    // drawn whole, and a long chain stops at the page's bound of tiles drawn inside other
    // patterns' tiles, once reported, instead of running for ever.
    const std::string overlapping = "/BBox [0 0 10 10] /XStep 9.5 /YStep 9.5";
    const std::string form = "/Pattern cs /Q scn 0 0 10 10 re f";
    const std::string blue_cell = "0 0 1 rg 0 0 10 10 re f";
    struct Case {
        const char* name;
        std::string entries, cell;
        int depth;  // forms a level
        std::string form_entries, form;
        bool bounded;  // the long chain stops at the bound
    };
    const Case cases[] = {
        {"through a form", overlapping, "/X Do", 1, "/BBox [0 0 10 10]", form, false},
        {"through a form in a form", overlapping, "/X Do", 2, "/BBox [0 0 10 10]", form, false},
        {"through a group", "/BBox [0 0 20 20] /XStep 10 /YStep 10", "/X Do", 1,
         "/BBox [0 0 20 20] /Group << /S /Transparency >>", "/Pattern cs /Q scn 0 0 20 20 re f",
         false},
        {"through a form drawn twice", overlapping, "/X Do /X Do", 1, "/BBox [0 0 10 10]", form,
         true},
    };
    const std::uint64_t bound = mvn::Limits::kMaxNestedTiles;
    for (const Case& c : cases) {
        for (int levels : {4, 16}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(levels) + " levels");
            const Chain chain =
                FormPatternChain(levels, "/Pattern cs /P scn 0 0 40 40 re f", c.entries, c.cell,
                                 c.depth, c.form_entries, c.form, blue_cell);
            typename TestFixture::Page p(chain.content, chain.resources, chain.objects);
            const std::uint64_t cells = DrawCounting(p, 4 * bound, &CountingReader::patterns);
            if (c.bounded && levels == 16) {
                EXPECT_LE(cells, bound + 1000) << "cells drawn";
                EXPECT_EQ(p.errors.size(), 1u);
                continue;
            }
            if (!c.bounded) {
                EXPECT_LE(cells, 20u * static_cast<std::uint64_t>(levels)) << "cells drawn";
            }
            for (int xy : {0, 13, 20, 39}) EXPECT_EQ(p.Rgb(xy, xy), (Rgb{0, 0, 255})) << xy;
            EXPECT_TRUE(p.errors.empty());
        }
    }
}

TYPED_TEST(NestedContent, ACellReachedTwiceInOneTileStartsFromWhereItIsReached)
{
    // The page's pattern P (object 5) has two tiles side by side. Its cell draws the form X
    // (object 6) twice: in green, then 5 units to the right in red (or with a thinner line),
    // and X paints its half of the cell with Q (object 7), defined in X's resources, which
    // starts from the state of P's content where X is drawn (as does a pattern Q fills with).
    // The two cells of Q differ while everything else about them is alike: the second is not
    // painted from the first, in either of P's tiles.
    const Rgb green = {0, 255, 0};
    const Rgb red = {255, 0, 0};
    const Rgb white = {255, 255, 255};
    const std::string twice = "0 1 0 rg 0 1 0 RG /X Do 1 0 0 rg 1 0 0 RG 1 0 0 1 5 0 cm /X Do";
    const std::string q_fills = "0 0 5 10 re f";
    const std::string fill_half = "/Pattern cs /Q scn 0 0 5 10 re f";
    const std::string x_box = "/Type /XObject /Subtype /Form /BBox [0 0 5 10]";
    const std::vector<std::pair<int, Rgb>> halves = {{1, green}, {4, green},  {6, red},
                                                     {9, red},   {11, green}, {16, red}};
    struct Case {
        const char* name;
        std::string p_content, x_entries, x_content, x_resources, q_content;
        std::vector<std::string> more;  // objects from 8 on
        std::vector<std::pair<int, Rgb>> probes;
        std::string q_resources = {};
    };
    const Case cases[] = {
        {"a fill in the colour Q starts with", twice, x_box, fill_half, "", q_fills, {}, halves},
        {"a pattern in Q's cell, which starts where Q's form is drawn",
         twice,
         x_box,
         fill_half,
         "",
         "/Pattern cs /R scn 0 0 5 10 re f",
         {StreamObj("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 10] "
                    "/XStep 5 /YStep 10",
                    q_fills)},
         halves,
         "/Resources << /Pattern << /R 8 0 R >> >>"},
        {"a stroke in the line width Q starts with",
         "0 1 0 RG 5 w /X Do 1 w 1 0 0 1 5 0 cm /X Do",
         x_box,
         fill_half,
         "",
         "2.5 0 m 2.5 10 l S",
         {},
         {{1, green},
          {3, green},
          {6, white},
          {7, green},
          {9, white},
          {11, green},
          {16, white},
          {17, green}}},
        {"a stroke painted with Q",
         twice,
         x_box,
         "/Pattern CS /Q SCN 10 w 2.5 0 m 2.5 10 l S",
         "",
         q_fills,
         {},
         halves},
        {"a form in X",
         twice,
         x_box,
         "/Y Do",
         "/XObject << /Y 8 0 R >>",
         q_fills,
         {StreamObj(x_box + " /Resources << /Pattern << /Q 7 0 R >> >>", fill_half)},
         halves},
        {"X a transparency group",
         twice,
         x_box + " /Group << /S /Transparency >>",
         fill_half,
         "",
         q_fills,
         {},
         halves},
        {"an image mask painted with Q",
         twice,
         x_box,
         "/Pattern cs /Q scn 5 0 0 10 0 0 cm /M Do",
         "/XObject << /M 8 0 R >>",
         q_fills,
         {StreamObj("/Type /XObject /Subtype /Image /ImageMask true /Width 1 /Height 1 "
                    "/Filter /ASCIIHexDecode",
                    "00>")},
         halves},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> objects = {
            StreamObj("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                      "/XStep 10 /YStep 10 /Resources << /XObject << /X 6 0 R >> >>",
                      c.p_content),
            StreamObj(
                c.x_entries + " /Resources << /Pattern << /Q 7 0 R >> " + c.x_resources + " >>",
                c.x_content),
            StreamObj("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 10] "
                      "/XStep 5 /YStep 10 " +
                          c.q_resources,
                      c.q_content)};
        std::vector<std::string> all = objects;
        all.insert(all.end(), c.more.begin(), c.more.end());
        typename TestFixture::Page p("/Pattern cs /P scn 0 0 20 10 re f",
                                     "/Resources << /Pattern << /P 5 0 R >> >>", all, 20, 10);
        p.Draw();
        for (const auto& [x, rgb] : c.probes) EXPECT_EQ(p.Rgb(x, 5), rgb) << x;
        EXPECT_TRUE(p.errors.empty());
    }
}

TYPED_TEST(NestedContent, ContentNestsUpToTheBoundAndOnlyTheLevelsPastItAreSkipped)
{
    // Forms alone, and forms with glyphs, a pattern or a soft mask among them or as the level
    // past the bound (the second rasterizer draws no soft masks). Past the bound the deepest
    // levels are left out, with one report, and every level above them is drawn.
    const int bound = mvn::Limits::kMaxContentNesting;
    const std::string forms(static_cast<std::size_t>(bound), 'F');
    struct Case {
        std::string kinds;
        bool soft_masks;
    };
    const Case cases[] = {
        {"F", false},         {"FFFFTFFFFT", false},   {"TF", false},
        {"FFFFPF", false},    {"FFFFMF", true},        {forms + "T", false},
        {forms + "P", false}, {forms + "M", true},     {forms.substr(1) + "PF", false},
        {"P", false},         {"FPPPPPPPPPPF", false},
    };
    for (const Case& c : cases) {
        if (c.soft_masks && !TestFixture::kDrawsSoftMasks) continue;
        for (int depth : {bound, bound + 1, bound + 8}) {
            SCOPED_TRACE(c.kinds + " " + std::to_string(depth));
            const Chain chain = NestedChain(depth, c.kinds);
            typename TestFixture::Page p(chain.content, chain.resources, chain.objects, 96, 4);
            p.Draw();
            int columns = 0;
            for (int x = 0; x < 96; ++x) columns += !p.IsWhite(x, 1);
            EXPECT_EQ(columns, std::min(depth, bound) + 1);
            EXPECT_FALSE(p.IsWhite(std::min(depth, bound), 1));
            EXPECT_EQ(p.errors.size(), depth > bound ? 1u : 0u);
        }
    }
}

TYPED_TEST(NestedContent, AFormThatDrawsNothingStillLeavesItsUnusedClip)
{
    // The form ends with a clip set and unused; the red fill after it paints and then clips,
    // and the green fill outside it is clipped away. The form itself shows nothing.
    struct Case {
        const char* name;
        std::string entries;  // of the form that leaves the clip
        bool inside_a_form;
    };
    const Case cases[] = {
        {"empty box", "/BBox [0 0 0 0]", false},
        {"box outside the page", "/BBox [100 100 110 110]", false},
        {"empty box, turned", "/BBox [0 0 0 0] /Matrix [0 1 -1 0 0 0]", false},
        {"group with an empty box", "/BBox [0 0 0 0] /Group << /S /Transparency >>", false},
        {"empty box inside a form", "/BBox [0 0 0 0]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string leaving = StreamObj("/Type /XObject /Subtype /Form " + c.entries,
                                              "q 0 0 1 rg 0 0 10 10 re f Q W");
        const std::string outer = StreamObj(
            "/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << /XObject "
            "<< /X 5 0 R >> >>",
            "/X Do");
        typename TestFixture::Page p(std::string("q ") + (c.inside_a_form ? "/Y" : "/X") +
                                         " Do Q 1 0 0 rg 5 5 10 10 re f 0 1 0 rg 25 25 10 10 re f",
                                     "/Resources << /XObject << /X 5 0 R /Y 6 0 R >> >>",
                                     {leaving, outer});
        p.Draw();
        EXPECT_EQ(p.Rgb(10, 10), (Rgb{255, 0, 0}));
        EXPECT_TRUE(p.IsWhite(30, 30));
        EXPECT_TRUE(p.IsWhite(2, 2));
        EXPECT_TRUE(p.errors.empty());
    }
}

TYPED_TEST(NestedContent, ClipsSetInsideAGlyphOrAFormEndWithIt)
{
    // Glyph a (object 6) paints a blue bar: it clips to its middle fifth without a q/Q of its
    // own, then fills its whole cell. Shown at 100 points at x 50 and 200 with a green fill
    // between them, the second bar and the green fill must be drawn whole: the clip of the
    // first glyph ends with it.
    const Rgb blue{0, 0, 255};
    const Rgb green{0, 255, 0};
    const Rgb white{255, 255, 255};
    struct Probe {
        int x;
        int y;
        Rgb rgb;
    };
    const std::vector<Probe> two_bars = {
        {100, 100, blue}, {60, 100, white}, {250, 100, blue}, {210, 100, white}, {300, 200, green}};
    const std::string bar = "1000 0 d0 0 0 1 rg 400 0 200 1000 re W n 0 0 1000 1000 re f";
    const std::string shown =
        "BT /T 100 Tf 50 50 Td (a) Tj ET 0 1 0 rg 200 150 150 100 re f BT /T 100 Tf 200 50 Td "
        "(a) Tj ET";
    struct Case {
        const char* name;
        std::string glyph;
        std::string content;
        std::string resources;           // of the page, besides font /T
        std::vector<std::string> more;   // objects from 8 on
        std::string b_glyph = "0 0 d0";  // glyph b, object 7
        std::vector<Probe> probes = {};
        std::string page_entries = "";  // besides the resources
    };
    const std::string own_resources = "/Resources << /Font << /T 5 0 R >> >>";
    const Case cases[] = {
        {"clip W", bar, shown, "", {}},
        {"clip W*", "1000 0 d0 0 0 1 rg 400 0 200 1000 re W* n 0 0 1000 1000 re f", shown, "", {}},
        {"a stroke before the clip",
         "1000 0 d0 0 0 1 rg 0 0 1 RG 10 w 0 0 m 1000 0 l S 400 0 200 1000 re W n 0 0 1000 1000 "
         "re f",
         shown,
         "",
         {}},
        {"its own q and Q",
         "1000 0 d0 q 0 0 1 rg 400 0 200 1000 re W n 0 0 1000 1000 re f Q",
         shown,
         "",
         {}},
        {"d1 glyphs in one string",
         "1000 0 0 0 1000 1000 d1 400 0 200 1000 re W n 0 0 1000 1000 re f",
         "0 0 1 rg BT /T 100 Tf 50 50 Td (aaa) Tj ET",
         "",
         {},
         "0 0 d0",
         {{100, 100, blue}, {200, 100, blue}, {300, 100, blue}, {150, 100, white}}},
        {"inside a form",
         bar,
         "/X Do",
         "/XObject << /X 8 0 R >>",
         {StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 400 300] " + own_resources, shown)}},
        {"inside a pattern cell",
         bar,
         "/Pattern cs /P scn 0 0 400 300 re f",
         "/Pattern << /P 8 0 R >>",
         {StreamObj("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 400 300] "
                    "/XStep 400 /YStep 300 " +
                        own_resources,
                    shown)}},
        {"inside a glyph",
         bar,
         "BT /T 100 Tf 50 50 Td (b) Tj ET 0 1 0 rg 200 150 150 100 re f BT /T 100 Tf 200 50 Td "
         "(b) Tj ET",
         "",
         {},
         "1000 0 d0 BT /T 1000 Tf (a) Tj ET 0 0 1 rg 0 0 1000 100 re f",
         {{100, 100, blue}, {60, 100, white}, {60, 55, blue}, {250, 100, blue}, {300, 200, green}}},
        {"a form without a box",
         bar,
         "/X Do 0 1 0 rg 200 150 150 100 re f",
         "/XObject << /X 8 0 R >>",
         {StreamObj("/Type /XObject /Subtype /Form",
                    "0 0 1 rg 0 0 100 100 re W n 0 0 400 300 re f")},
         "0 0 d0",
         {{50, 50, blue}, {150, 50, white}, {300, 200, green}}},
        {"inside an annotation's appearance",
         bar,
         "",
         "",
         {StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 400 300] " + own_resources, shown),
          "<< /Type /Annot /Subtype /Square /Rect [0 0 400 300] /AP << /N 8 0 R >> >>"},
         "0 0 d0",
         {},
         "/Annots [9 0 R]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> objects = {
            Type3Font({"6 0 R", "7 0 R"}, "<< /Font << /T 5 0 R >> >>"), StreamObj("", c.glyph),
            StreamObj("", c.b_glyph)};
        objects.insert(objects.end(), c.more.begin(), c.more.end());
        typename TestFixture::Page p(
            c.content,
            "/Resources << /Font << /T 5 0 R >> " + c.resources + " >> " + c.page_entries, objects,
            400, 300);
        p.Draw();
        for (const Probe& probe : c.probes.empty() ? two_bars : c.probes)
            EXPECT_EQ(p.Rgb(probe.x, probe.y), probe.rgb) << probe.x << ", " << probe.y;
        EXPECT_TRUE(p.errors.empty());
    }
}

}  // namespace
