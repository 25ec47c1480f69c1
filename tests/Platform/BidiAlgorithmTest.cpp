// Unicode's bidirectional algorithm through the installed FriBidi, and what is left when the
// library is missing or is not the one whose calls are made.
#include "Platform/BidiAlgorithm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/FriBidiLibrary.h"

namespace {

namespace bidi = mvn::Platform::bidi;

// "AB 12 (x)" with Hebrew letters A and B.
const std::u32string kLine = U"\u05d0\u05d1 12 (x)";

TEST(BidiAlgorithm, LevelsAndOrderOfAParagraph)
{
    bool rtl = false;
    ASSERT_TRUE(bidi::ParagraphDirection(kLine, rtl));
    EXPECT_TRUE(rtl);
    ASSERT_TRUE(bidi::ParagraphDirection(U"12 x \u05d0", rtl));
    EXPECT_FALSE(rtl);
    ASSERT_TRUE(bidi::ParagraphDirection(U"12 .", rtl));
    EXPECT_FALSE(rtl);
    // Letters inside an isolate do not set the paragraph's direction, with its closing mark or
    // without (the isolate then runs to the end).
    for (const std::u32string& text :
         {std::u32string(U"\u2067\u05d0\u05d1\u2069 abc"), std::u32string(U"\u2068\u05d0\u2069 x"),
          std::u32string(U"12 \u2067\u05d0 abc")}) {
        ASSERT_TRUE(bidi::ParagraphDirection(text, rtl));
        EXPECT_FALSE(rtl);
    }
    ASSERT_TRUE(bidi::ParagraphDirection(U"\u2066abc\u2069 \u05d0", rtl));
    EXPECT_TRUE(rtl);

    std::vector<std::uint8_t> levels(kLine.size());
    ASSERT_TRUE(bidi::Levels(kLine, true, levels.data()));
    // The letters right to left, the number and the Latin word inside its brackets left to right.
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{1, 1, 1, 2, 2, 1, 1, 2, 1}));
    std::vector<std::uint32_t> order(kLine.size());
    ASSERT_TRUE(bidi::ReorderLine(kLine, true, levels.data(), order.data()));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{8, 7, 6, 5, 3, 4, 2, 1, 0}));

    char32_t mirrored = 0;
    ASSERT_TRUE(bidi::Mirror(U'(', mirrored));
    EXPECT_EQ(mirrored, U')');
    ASSERT_TRUE(bidi::Mirror(U'a', mirrored));
    EXPECT_EQ(mirrored, U'a');
}

// Where the library is missing, or is not the one whose calls are made, no call is made and
// the outputs are left alone; the installed one has them all and is loaded once.
TEST(BidiAlgorithm, WithoutTheLibraryNothingIsResolved)
{
    EXPECT_EQ(mvn::Platform::LoadFriBidi("libvistrel-no-such-library.so.0"), nullptr);
    EXPECT_EQ(mvn::Platform::LoadFriBidi("libc.so.6"), nullptr);
    bool rtl = false;
    std::vector<std::uint8_t> levels(kLine.size(), 7);
    std::vector<std::uint32_t> order(kLine.size(), 7);
    char32_t mirrored = 7;
    EXPECT_FALSE(bidi::ParagraphDirection(kLine, rtl, nullptr));
    EXPECT_FALSE(bidi::Levels(kLine, true, levels.data(), nullptr));
    EXPECT_FALSE(bidi::ReorderLine(kLine, true, levels.data(), order.data(), nullptr));
    EXPECT_FALSE(bidi::Mirror(U'(', mirrored, nullptr));
    EXPECT_FALSE(rtl);
    EXPECT_EQ(levels, std::vector<std::uint8_t>(kLine.size(), 7));
    EXPECT_EQ(order, std::vector<std::uint32_t>(kLine.size(), 7));
    EXPECT_EQ(mirrored, 7u);
    ASSERT_NE(mvn::Platform::FriBidi(), nullptr);
    EXPECT_EQ(mvn::Platform::FriBidi(), mvn::Platform::FriBidi());
}

}  // namespace
