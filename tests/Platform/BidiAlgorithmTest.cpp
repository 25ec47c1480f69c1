// Unicode's bidirectional algorithm through the installed ICU, and what is left when the library
// is missing or is not the one whose calls are made: nothing is resolved, and the caller is told
// which library is missing.
#include "Platform/BidiAlgorithm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "Common/Exception.h"

namespace {

namespace bidi = mvn::Platform::bidi;

// "AB 12 (x)" with Hebrew letters A and B.
const std::u32string kLine = U"\u05d0\u05d1 12 (x)";

TEST(BidiAlgorithm, LevelsAndOrderOfAParagraph)
{
    EXPECT_TRUE(bidi::IsRightToLeft(kLine));
    EXPECT_FALSE(bidi::IsRightToLeft(U"12 x \u05d0"));
    EXPECT_FALSE(bidi::IsRightToLeft(U"12 ."));
    EXPECT_FALSE(bidi::IsRightToLeft(U""));
    // Letters inside an isolate do not set the paragraph's direction, with its closing mark or
    // without (the isolate then runs to the end).
    for (const std::u32string& text :
         {std::u32string(U"\u2067\u05d0\u05d1\u2069 abc"), std::u32string(U"\u2068\u05d0\u2069 x"),
          std::u32string(U"12 \u2067\u05d0 abc")})
        EXPECT_FALSE(bidi::IsRightToLeft(text));
    EXPECT_TRUE(bidi::IsRightToLeft(U"\u2066abc\u2069 \u05d0"));
    // A letter beyond the first plane (Phoenician) reads right to left too.
    EXPECT_TRUE(bidi::IsRightToLeft(U"\U00010900 abc"));

    std::vector<std::uint8_t> levels = bidi::Levels(kLine, true);
    // The letters right to left, the number and the Latin word inside its brackets left to right.
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{1, 1, 1, 2, 2, 1, 1, 2, 1}));
    const bidi::Paragraph paragraph(kLine);
    EXPECT_TRUE(paragraph.IsRightToLeft());
    EXPECT_EQ(paragraph.GetLevels(), levels);
    EXPECT_EQ(paragraph.LineOrder(0, kLine.size(), levels),
              (std::vector<std::uint32_t>{8, 7, 6, 5, 3, 4, 2, 1, 0}));
    // Its lines, ordered from the one resolution: "AB 12 " and "(x)".
    EXPECT_EQ(paragraph.LineOrder(0, 6, levels), (std::vector<std::uint32_t>{5, 3, 4, 2, 1, 0}));
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{1, 1, 1, 2, 2, 1}));
    EXPECT_EQ(paragraph.LineOrder(6, kLine.size(), levels), (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{1, 2, 1}));

    EXPECT_EQ(bidi::Mirror(U'('), U')');
    EXPECT_EQ(bidi::Mirror(U'\u00ab'), U'\u00bb');
    EXPECT_EQ(bidi::Mirror(U'a'), U'a');
}

// Each character is one entry of the levels and of the order, those beyond the first plane too
// (two units of the library's text), and the blanks that end a line take the paragraph's level.
TEST(BidiAlgorithm, CharactersBeyondTheFirstPlaneAndBlanksThatEndALine)
{
    // Phoenician alf, bet, a blank, a Latin letter beyond the first plane (mathematical bold a).
    const std::u32string text = U"\U00010900\U00010901 \U0001D41A";
    std::vector<std::uint8_t> levels = bidi::Levels(text, true);
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{1, 1, 1, 2}));
    EXPECT_EQ(bidi::Paragraph(text, true).LineOrder(0, text.size(), levels),
              (std::vector<std::uint32_t>{3, 2, 1, 0}));
    // A line of it that ends in its second letter.
    EXPECT_EQ(bidi::Paragraph(text, true).LineOrder(1, 4, levels),
              (std::vector<std::uint32_t>{2, 1, 0}));

    // "a AB  " in a left-to-right paragraph: the Hebrew word's blanks before the line's end
    // read left to right.
    const std::u32string line = U"a \u05d0\u05d1  ";
    EXPECT_EQ(bidi::Paragraph(line, false).LineOrder(0, line.size(), levels),
              (std::vector<std::uint32_t>{0, 1, 3, 2, 4, 5}));
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{0, 0, 1, 1, 0, 0}));
    // Its first three characters as a line: the blank after the Hebrew letter, inside the
    // paragraph's right-to-left run, ends the line and reads left to right.
    const std::u32string words = U"a \u05d0 \u05d1";
    const bidi::Paragraph resolved(words, false);
    EXPECT_EQ(resolved.GetLevels(), (std::vector<std::uint8_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(resolved.LineOrder(0, 4, levels), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{0, 0, 1, 0}));
}

// The order ICU itself gives a paragraph of characters of the first plane drawn as one line.
std::vector<std::uint32_t> LibraryOrder(const std::u32string& text, bool rtl)
{
    const mvn::Platform::IcuLibrary& icu = *mvn::Platform::Icu();
    const std::u16string units(text.begin(), text.end());
    const std::int32_t n = std::int32_t(units.size());
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* const paragraph = icu.bidi_open(n, 0, &status);
    icu.bidi_set_paragraph(paragraph, units.data(), n, rtl ? 1 : 0, nullptr, &status);
    std::vector<std::int32_t> map(units.size());
    icu.bidi_visual_map(paragraph, map.data(), &status);
    icu.bidi_close(paragraph);
    EXPECT_TRUE(U_SUCCESS(status));
    return std::vector<std::uint32_t>(map.begin(), map.end());
}

// Text nested to the deepest level isolates and embeddings reach (125) and past it is ordered
// as the library orders its paragraph, a left-to-right letter or number inside the deepest
// right-to-left level at level 126: such a line was not ordered at all, so that the field
// holding it drew nothing.
TEST(BidiAlgorithm, LinesNestedToTheDeepestLevelAreOrdered)
{
    // Right-to-left and left-to-right initiators by turns, `depth` of them, then `inner`.
    const auto nested = [](char32_t odd, char32_t even, int depth, const std::u32string& inner) {
        std::u32string text;
        for (int i = 0; i < depth; ++i) text += i % 2 == 0 ? odd : even;
        return text + inner;
    };
    const std::u32string cases[] = {
        nested(0x2067, 0x2066, 125, U"ab"),
        nested(0x2067, 0x2066, 125, U"12 "),
        nested(0x2067, 0x2066, 130, U"ab\u2069\u2069c"),
        U"\u05d0 " + nested(0x2067, 0x2066, 125, U"ab \u05d1"),
        nested(0x202B, 0x202A, 125, U"ab"),
        nested(0x202E, 0x202D, 125, U"ab\u05d0"),
        nested(0x202B, 0x202A, 124, U"\u202ba\u202cb1"),
    };
    for (const std::u32string& text : cases) {
        for (const bool rtl : {false, true}) {
            SCOPED_TRACE(testing::Message() << text.size() << (rtl ? " rtl" : " ltr"));
            std::vector<std::uint8_t> levels;
            std::vector<std::uint32_t> order;
            ASSERT_NO_THROW(order = bidi::Paragraph(text, rtl).LineOrder(0, text.size(), levels));
            EXPECT_EQ(order, LibraryOrder(text, rtl));
        }
    }
}

// Isolates, embeddings and marks by the ten thousand are resolved in time that grows with their
// number, not with its square: 200,000 pairs of a first-strong isolate and its closing mark took
// about two minutes where the resolution of 20,000 took a second.
TEST(BidiAlgorithm, ManyIsolatesAreResolvedInLinearTime)
{
    const struct {
        char32_t open;
        char32_t close;
    } pairs[] = {
        {0x2068, 0x2069}, {0x2066, 0x2069}, {0x2067, 0x2069}, {0x202B, 0x202C}, {0x200F, 0x200E}};
    // The processor time of this process, which other programs running beside it leave alone.
    double seconds = 0;
    for (const auto& pair : pairs) {
        std::u32string text;
        for (int i = 0; i < 200000; ++i) text += std::u32string{pair.open, pair.close};
        const std::clock_t start = std::clock();
        const bidi::Paragraph paragraph(text);
        std::vector<std::uint8_t> levels;
        const std::vector<std::uint32_t> order = paragraph.LineOrder(0, text.size(), levels);
        seconds += double(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_EQ(levels.size(), text.size());
        EXPECT_EQ(order.size(), text.size());
    }
    EXPECT_LT(seconds, 5.0);
}

// Where the library is missing, or is not the one whose calls are made, no call resolves
// anything: each throws, naming the library, so that no text is laid out in another order; the
// installed one has every call and is loaded once.
TEST(BidiAlgorithm, WithoutTheLibraryNothingIsResolved)
{
    EXPECT_EQ(mvn::Platform::LoadIcu("libvistrel-no-such-library.so.72"), nullptr);
    EXPECT_EQ(mvn::Platform::LoadIcu("libc.so.6"), nullptr);
    const auto names_the_library = [](const auto& call) {
        try {
            call();
        } catch (const mvn::Common::Exception& e) {
            return std::string(e.GetMessage()).find(mvn::Platform::kIcuLibraryName) !=
                   std::string::npos;
        }
        return false;
    };
    EXPECT_TRUE(names_the_library([] { bidi::IsRightToLeft(kLine, nullptr); }));
    EXPECT_TRUE(names_the_library([] { bidi::Levels(kLine, true, nullptr); }));
    EXPECT_TRUE(names_the_library([] { bidi::Paragraph(kLine, true, nullptr); }));
    EXPECT_TRUE(names_the_library([] { bidi::Mirror(U'(', nullptr); }));
    ASSERT_NE(mvn::Platform::Icu(), nullptr);
    EXPECT_EQ(mvn::Platform::Icu(), mvn::Platform::Icu());
    EXPECT_EQ(std::string(mvn::Platform::kIcuLibraryName).rfind("libicuuc.so.", 0), 0u);
    {
        // A program on a machine without it.
        const mvn::Platform::ReplacedIcu none(nullptr);
        EXPECT_EQ(mvn::Platform::Icu(), nullptr);
        EXPECT_TRUE(names_the_library([] { bidi::Levels(kLine, true); }));
    }
    EXPECT_NE(mvn::Platform::Icu(), nullptr);
}

}  // namespace
