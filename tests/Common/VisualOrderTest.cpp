#include "Common/VisualOrder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mvn::Common::Mirrored;
using mvn::Common::StartsRightToLeft;
using mvn::Common::VisualOrder;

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
    EXPECT_EQ(Mirrored(U'a'), U'a');
    EXPECT_EQ(Mirrored(A), A);
}

}  // namespace
