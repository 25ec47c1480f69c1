#include "PDF/Annots/VisualOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using mvn::PDF::Annots::MayReadRightToLeft;
using mvn::PDF::Annots::Mirrored;
using mvn::PDF::Annots::ParagraphDirections;
using mvn::PDF::Annots::StartsRightToLeft;
using mvn::PDF::Annots::VisualOrder;

// Hebrew alef, bet, gimel, dalet; an Arabic meem and Arabic-Indic one and two; a Hebrew vowel
// mark (qamats).
constexpr char32_t A = 0x05D0, B = 0x05D1, G = 0x05D2, D = 0x05D3, M = 0x0645;
constexpr char32_t ONE = 0x0661, TWO = 0x0662, QAMATS = 0x05B8;

// Printable form of a line: Hebrew letters as their Latin capitals, other right-to-left
// characters as '?'.
std::string Shown(const std::u32string& s)
{
    std::string out;
    for (const char32_t c : s) {
        if (c == A)
            out += "[A]";
        else if (c == B)
            out += "[B]";
        else if (c == G)
            out += "[G]";
        else if (c == D)
            out += "[D]";
        else if (c == M)
            out += "[M]";
        else if (c == ONE)
            out += "[1]";
        else if (c == TWO)
            out += "[2]";
        else if (c == QAMATS)
            out += "[q]";
        else if (c < 0x80)
            out += char(c);
        else
            out += "?";
    }
    return out;
}

TEST(VisualOrder, RightToLeftRunsAreDrawnFromTheRight)
{
    const struct {
        std::u32string logical;
        bool rtl;
        std::u32string visual;
    } cases[] = {
        // Left-to-right text stays as it is, in either paragraph.
        {U"Hello World", false, U"Hello World"},
        {U"\U0001F600 x", false, U"\U0001F600 x"},
        // A right-to-left word inside left-to-right text.
        {std::u32string(U"abc ") + A + B + G + U" def", false,
         std::u32string(U"abc ") + G + B + A + U" def"},
        // A right-to-left paragraph: its words from the right, a left-to-right word kept.
        {std::u32string{A, B, U' ', G, D}, true, std::u32string{D, G, U' ', B, A}},
        {std::u32string{A, B} + U" abc " + G, true, std::u32string{G} + U" abc " + B + A},
        // Numbers run from left to right inside right-to-left text.
        {std::u32string{A} + U" 123 " + B, true, std::u32string{B} + U" 123 " + A},
        {std::u32string{M, U' ', ONE, TWO}, true, std::u32string{ONE, TWO, U' ', M}},
        {std::u32string(U"abc ") + A + B + U" 12", false, std::u32string(U"abc 12 ") + B + A},
        // After left-to-right letters a number is part of their run.
        {std::u32string(U"x 12 ") + A, false, std::u32string(U"x 12 ") + A},
        // A mark goes with its letter: before it where the run is drawn from the right, after
        // it in left-to-right text.
        {std::u32string{A, QAMATS, B}, true, std::u32string{B, QAMATS, A}},
        {std::u32string{U'e', 0x0301, U' ', A, QAMATS}, false,
         std::u32string{U'e', 0x0301, U' ', QAMATS, A}},
        // Brackets of right-to-left text are mirrored.
        {std::u32string{A, U'(', B, U')'}, true, std::u32string{U'(', B, U')', A}},
        // Blanks that end the line end it in reading order.
        {std::u32string{A, B, U' ', U' '}, true, std::u32string{U' ', U' ', B, A}},
        {std::u32string{U'a', U' ', A, B, U' '}, false, std::u32string{U'a', U' ', B, A, U' '}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shown(VisualOrder(c.logical, c.rtl)), Shown(c.visual))
            << Shown(c.logical) << (c.rtl ? " (right to left)" : "");
    }
}

// Numbers keep their digits' order with the separators inside them, and the brackets of a pair
// take one direction, by Unicode's rules: "AB (hello) world GD [1-2]" drew "[2-1]" and
// "hello) world)" where the pairs were taken one bracket at a time, and a decimal number in
// Arabic text had its digits reversed around the point.
TEST(VisualOrder, NumbersAndBracketPairsKeepTheirOrder)
{
    const struct {
        std::u32string logical;
        bool rtl;
        std::u32string visual;
    } cases[] = {
        {std::u32string{A, B} + U" (hello) world " + G + D + U" [1-2]", true,
         std::u32string(U"[1-2] ") + D + G + U" world (hello) " + B + A},
        {std::u32string{A, U' '} + U"1-2", true, std::u32string(U"1-2 ") + A},
        // After an Arabic letter a number is Arabic: its decimal point and comma stay inside
        // it, a hyphen between two such numbers does not (it reads from the right).
        {std::u32string{M, U' '} + U"45.6", true, std::u32string(U"45.6 ") + M},
        {std::u32string{M, U' '} + U"3,5 " + M, true, std::u32string{M} + U" 3,5 " + M},
        {std::u32string{M, U' '} + U"1-2", true, std::u32string(U"2-1 ") + M},
        // A left-to-right paragraph: the number after the Hebrew word stays with it.
        {std::u32string(U"x ") + A + U" 12.5 (y)", false, std::u32string(U"x 12.5 ") + A + U" (y)"},
        // A bracket pair around right-to-left text in a left-to-right paragraph reads with it.
        {std::u32string(U"x (") + A + B + U")", false, std::u32string(U"x (") + B + A + U")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shown(VisualOrder(c.logical, c.rtl)), Shown(c.visual))
            << Shown(c.logical) << (c.rtl ? " (right to left)" : "");
    }
}

// A paragraph's directions are resolved over the whole paragraph before its lines are ordered:
// the number that begins the second line of "M 1-2" follows the Arabic letter of the first.
TEST(VisualOrder, LinesAreOrderedAsPartsOfTheirParagraph)
{
    const std::u32string paragraph{M, U' ', U'1', U'-', U'2'};
    const ParagraphDirections directions(paragraph);
    ASSERT_TRUE(directions.IsOrdered());
    EXPECT_TRUE(directions.IsRightToLeft());
    ASSERT_EQ(directions.Levels().size(), paragraph.size());
    const std::u32string_view second = std::u32string_view(paragraph).substr(2);
    std::vector<std::size_t> in_paragraph;
    for (const auto& item : directions.LineItems(2, second.size()))
        in_paragraph.push_back(item.index);
    EXPECT_EQ(in_paragraph, (std::vector<std::size_t>{2, 1, 0}));
    // Alone, the line is a Western number.
    std::vector<std::size_t> alone;
    for (const auto& item : ParagraphDirections(second, true).LineItems(0, second.size()))
        alone.push_back(item.index);
    EXPECT_EQ(alone, (std::vector<std::size_t>{0, 1, 2}));
    // Left-to-right text in a left-to-right paragraph needs no levels.
    EXPECT_FALSE(ParagraphDirections(U"abc (12) def", false).IsOrdered());
    EXPECT_FALSE(ParagraphDirections(U"abc (12) def").IsOrdered());
    EXPECT_FALSE(MayReadRightToLeft(U"abc (12) \u00e9\u4e2d"));
    EXPECT_TRUE(MayReadRightToLeft(std::u32string(U"abc ") + ONE));
    EXPECT_TRUE(MayReadRightToLeft(U"\u202eabc"));  // a right-to-left override
}

TEST(VisualOrder, TheFirstLetterGivesTheDirection)
{
    EXPECT_TRUE(StartsRightToLeft(std::u32string(U"123 ") + A + U" abc"));
    EXPECT_TRUE(StartsRightToLeft(std::u32string{M}));
    EXPECT_TRUE(StartsRightToLeft(std::u32string{0x200F, U'a'}));  // a right-to-left mark
    EXPECT_FALSE(StartsRightToLeft(std::u32string(U" abc ") + A));
    EXPECT_FALSE(StartsRightToLeft(U"12 ."));
    EXPECT_FALSE(StartsRightToLeft(U""));
}

TEST(VisualOrder, MirroredPairs)
{
    for (const auto& [open, close] : {std::pair<char32_t, char32_t>{U'(', U')'},
                                      {U'[', U']'},
                                      {U'{', U'}'},
                                      {U'<', U'>'},
                                      {0xAB, 0xBB}}) {
        EXPECT_EQ(Mirrored(open), close);
        EXPECT_EQ(Mirrored(close), open);
    }
    EXPECT_EQ(Mirrored(0x2264), 0x2265);  // less-than or equal to
    EXPECT_EQ(Mirrored(U'a'), U'a');
    EXPECT_EQ(Mirrored(A), A);
}

}  // namespace
